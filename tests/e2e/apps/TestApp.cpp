// A Qt Widgets window for the desktop tests: a multi-line text field, a
// one-line field, a button and a label. It reports where it draws things on
// standard output, one line per fact, so a test can compare them with what
// the accessibility bus says:
//   ready PID
//   selection X Y W H     (global coordinates of the selected text's first line)
//   clipboard-owned       (after --own-clipboard has put its formats)
//
// Options:
//   --title TEXT          window title (default "Tarvane test")
//   --text TEXT           content of the multi-line field
//   --line TEXT           content of the one-line field
//   --select WORD         select the first WORD in the field that has focus
//   --focus text|line|button
//   --own-clipboard       offer image/png, text/html and text/plain on CLIPBOARD
//   --refuse-type TYPE    with --own-clipboard, also list TYPE but refuse its data
//   --copy-delay MS       Ctrl+C in the text field copies only MS ms later
//   --geometry X,Y,W,H    window geometry
//   --sized-field W,H[,refuse]
//                         one more one-line field of exactly W x H, named
//                         "champ WxH" (may be repeated); with "refuse" it
//                         takes no input, so a paste into it never lands
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCommandLineParser>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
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

QRect selectionRect(QTextEdit* edit)
{
    QTextCursor start = edit->textCursor();
    const int end = start.selectionEnd();
    start.setPosition(start.selectionStart());
    QTextCursor stop = start;
    stop.setPosition(end);
    const QRect first = edit->cursorRect(start);
    const QRect last = edit->cursorRect(stop);
    const QRect local(first.left(), first.top(), last.left() - first.left(), first.height());
    return QRect(edit->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QRect selectionRect(QLineEdit* line)
{
    const QRect field = line->rect();
    return QRect(line->mapToGlobal(field.topLeft()), field.size());
}

// Lists one type more than it gives: a request for that one is refused.
class RefusingMimeData final : public QMimeData {
public:
    explicit RefusingMimeData(QString refused) : refused_(std::move(refused)) {}
    QStringList formats() const override
    {
        QStringList all = QMimeData::formats();
        if (!refused_.isEmpty())
            all << refused_;
        return all;
    }
    bool hasFormat(const QString& type) const override { return type != refused_ && QMimeData::hasFormat(type); }

private:
    QString refused_;
};

// A copy that reaches the clipboard only after a delay, as a slow program's.
class DelayedCopy final : public QObject {
public:
    DelayedCopy(QTextEdit* edit, int delayMs) : QObject(edit), edit_(edit), delayMs_(delayMs)
    {
        edit->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
            return false;
        QTimer::singleShot(delayMs_, edit_, [edit = edit_] {
            edit->copy();
            say(QStringLiteral("copied"));
        });
        return true;
    }

private:
    QTextEdit* edit_;
    int delayMs_;
};

QMimeData* clipboardFormats(const QString& refused)
{
    auto* data = new RefusingMimeData(refused);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    data->setData(QStringLiteral("image/png"), png);
    data->setData(QStringLiteral("text/html"), QByteArrayLiteral("<p>Bonjour <b>le monde</b></p>"));
    data->setData(QStringLiteral("text/plain"), QStringLiteral("Bonjour le monde — é").toUtf8());
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Window title"), QStringLiteral("text"),
                                   QStringLiteral("Tarvane test"));
    const QCommandLineOption text(QStringLiteral("text"), QStringLiteral("Multi-line text"), QStringLiteral("text"));
    const QCommandLineOption line(QStringLiteral("line"), QStringLiteral("One-line text"), QStringLiteral("text"));
    const QCommandLineOption select(QStringLiteral("select"), QStringLiteral("Word to select"),
                                    QStringLiteral("word"));
    const QCommandLineOption focus(QStringLiteral("focus"), QStringLiteral("Widget with focus"),
                                   QStringLiteral("text|line|button"), QStringLiteral("text"));
    const QCommandLineOption ownClipboard(QStringLiteral("own-clipboard"), QStringLiteral("Offer clipboard formats"));
    const QCommandLineOption geometry(QStringLiteral("geometry"), QStringLiteral("Window geometry"),
                                      QStringLiteral("x,y,w,h"), QStringLiteral("100,100,600,400"));
    const QCommandLineOption refuseType(QStringLiteral("refuse-type"), QStringLiteral("Listed but refused type"),
                                        QStringLiteral("type"));
    const QCommandLineOption copyDelay(QStringLiteral("copy-delay"), QStringLiteral("Delay of Ctrl+C"),
                                       QStringLiteral("ms"));
    const QCommandLineOption sizedField(QStringLiteral("sized-field"), QStringLiteral("Field of a fixed size"),
                                        QStringLiteral("w,h"));
    parser.addOptions({title, text, line, select, focus, ownClipboard, geometry, refuseType, copyDelay, sizedField});
    parser.addHelpOption();
    parser.process(app);

    QWidget window;
    window.setWindowTitle(parser.value(title));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Étiquette"), &window);
    auto* lineEdit = new QLineEdit(parser.value(line), &window);
    lineEdit->setPlaceholderText(QStringLiteral("Une ligne"));
    auto* textEdit = new QTextEdit(&window);
    textEdit->setPlainText(parser.value(text));
    auto* button = new QPushButton(QStringLiteral("Bouton"), &window);
    layout->addWidget(label);
    layout->addWidget(lineEdit);
    layout->addWidget(textEdit);
    layout->addWidget(button);
    for (const QString& size : parser.values(sizedField)) {
        const QStringList sides = size.split(QLatin1Char(','));
        if (sides.size() < 2)
            continue;
        auto* field = new QLineEdit(&window);
        field->setFixedSize(sides[0].toInt(), sides[1].toInt());
        if (sides.size() > 2 && sides[2] == QLatin1String("refuse"))
            field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^$")), field));
        field->setAccessibleName(QStringLiteral("champ %1x%2").arg(sides[0], sides[1]));
        layout->addWidget(field);
    }
    if (parser.isSet(copyDelay))
        new DelayedCopy(textEdit, parser.value(copyDelay).toInt());

    const QStringList box = parser.value(geometry).split(QLatin1Char(','));
    if (box.size() == 4)
        window.setGeometry(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
    window.show();

    const QString focusName = parser.value(focus);
    QWidget* focused = focusName == QLatin1String("line")     ? static_cast<QWidget*>(lineEdit)
                       : focusName == QLatin1String("button") ? static_cast<QWidget*>(button)
                                                              : static_cast<QWidget*>(textEdit);
    focused->setFocus();

    // Once the window is mapped and laid out.
    QTimer::singleShot(300, &window, [&] {
        window.activateWindow();
        const QString word = parser.value(select);
        if (!word.isEmpty() && focused == textEdit) {
            QTextCursor cursor = textEdit->document()->find(word);
            if (!cursor.isNull()) {
                textEdit->setTextCursor(cursor);
                const QRect r = selectionRect(textEdit);
                say(QStringLiteral("selection %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
            }
        } else if (!word.isEmpty() && focused == lineEdit) {
            const int at = lineEdit->text().indexOf(word);
            if (at >= 0) {
                lineEdit->setSelection(at, static_cast<int>(word.size()));
                const QRect r = selectionRect(lineEdit);
                say(QStringLiteral("selection %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
            }
        }
        if (parser.isSet(ownClipboard)) {
            QApplication::clipboard()->setMimeData(clipboardFormats(parser.value(refuseType)));
            say(QStringLiteral("clipboard-owned"));
        }
        say(QStringLiteral("ready %1").arg(QCoreApplication::applicationPid()));
    });
    return app.exec();
}
