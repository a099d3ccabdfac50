// A Qt window with one line edit, for the desktop tests of password fields
// and of slow applications. It reports on standard output:
//   ready PID
//   text TEXT            (the line's text, at each change)
//
// Options:
//   --echo normal|password|onedit   the line edit's echo mode
//   --text TEXT                     its text, selected whole and focused
//   --answer-delay-ms N             every accessibility call waits N ms
//   --labels N                      N labels around it, a larger tree to search
#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Calls from the accessibility bus reach the main thread as meta-call
// events; a busy application answers each one late, while its keyboard and
// clipboard, which come as X events, stay prompt.
class BusyApplication : public QApplication {
public:
    using QApplication::QApplication;
    int delayMs = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (delayMs > 0 && event->type() == QEvent::MetaCall)
            QThread::msleep(static_cast<unsigned long>(delayMs));
        return QApplication::notify(receiver, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    BusyApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption echo(QStringLiteral("echo"), QStringLiteral("Echo mode"), QStringLiteral("mode"),
                                  QStringLiteral("normal"));
    const QCommandLineOption text(QStringLiteral("text"), QStringLiteral("Text"), QStringLiteral("text"));
    const QCommandLineOption delay(QStringLiteral("answer-delay-ms"), QStringLiteral("Delay"), QStringLiteral("ms"),
                                   QStringLiteral("0"));
    const QCommandLineOption labels(QStringLiteral("labels"), QStringLiteral("Labels"), QStringLiteral("n"),
                                    QStringLiteral("0"));
    parser.addOptions({echo, text, delay, labels});
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tarvane champ"));
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit(parser.value(text), &window);
    const QString mode = parser.value(echo);
    line->setEchoMode(mode == QLatin1String("password") ? QLineEdit::Password
                      : mode == QLatin1String("onedit") ? QLineEdit::PasswordEchoOnEdit
                                                        : QLineEdit::Normal);
    layout->addWidget(line);
    for (int i = 0; i < parser.value(labels).toInt(); ++i)
        layout->addWidget(new QLabel(QStringLiteral("Étiquette %1").arg(i), &window));
    QObject::connect(line, &QLineEdit::textChanged, [](const QString& now) { say(QStringLiteral("text ") + now); });
    window.setGeometry(150, 150, 500, 120);
    window.show();
    line->setFocus();

    QTimer::singleShot(300, &window, [&] {
        window.activateWindow();
        line->selectAll();
        app.delayMs = parser.value(delay).toInt();
        say(QStringLiteral("ready %1").arg(QCoreApplication::applicationPid()));
    });
    return app.exec();
}
