// A window crowded with accessible objects, for the composer search: a line
// edit at the top, many rows of labels and check boxes, a text area at the
// bottom, and the focus on a push button. Options:
//   --rows N    rows of 29 widgets each (default 100, about 3000 objects)
//   --deep D    also bury a second text area D frames deep, below the first
//   --title T   the window title (default "Fenêtre chargée")
//   --nofocus   the text area refuses the keyboard focus
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("crowded_window"));
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("rows"), QStringLiteral("rows"), QStringLiteral("N"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("deep"), QStringLiteral("depth"), QStringLiteral("D"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("title"), QStringLiteral("title"), QStringLiteral("T"),
                      QStringLiteral("Fenêtre chargée")});
    parser.addOption({QStringLiteral("nofocus"), QStringLiteral("text area refuses focus")});
    parser.process(app);

    QWidget window;
    window.setWindowTitle(parser.value(QStringLiteral("title")));
    auto* layout = new QVBoxLayout(&window);

    auto* subject = new QLineEdit(&window);
    subject->setAccessibleName(QStringLiteral("Objet"));
    layout->addWidget(subject);
    auto* button = new QPushButton(QStringLiteral("Envoyer"), &window);
    layout->addWidget(button);

    auto* rowsBox = new QWidget(&window);
    auto* grid = new QGridLayout(rowsBox);
    grid->setSpacing(0);
    const int rows = parser.value(QStringLiteral("rows")).toInt();
    for (int row = 0; row < rows; ++row) {
        auto* line = new QWidget(rowsBox);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        for (int column = 0; column < 14; ++column) {
            lineLayout->addWidget(new QLabel(QStringLiteral("%1").arg(column), line));
            lineLayout->addWidget(new QCheckBox(line));
        }
        grid->addWidget(line, row, 0);
    }
    auto* scroll = new QScrollArea(&window);
    scroll->setWidget(rowsBox);
    scroll->setMaximumHeight(200);
    layout->addWidget(scroll);

    auto* body = new QPlainTextEdit(&window);
    body->setAccessibleName(QStringLiteral("Message"));
    if (parser.isSet(QStringLiteral("nofocus")))
        body->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(body);

    const int depth = parser.value(QStringLiteral("deep")).toInt();
    if (depth > 0) {
        QWidget* parent = &window;
        QVBoxLayout* parentLayout = layout;
        for (int level = 0; level < depth; ++level) {
            auto* frame = new QFrame(parent);
            auto* frameLayout = new QVBoxLayout(frame);
            frameLayout->setContentsMargins(0, 0, 0, 0);
            parentLayout->addWidget(frame);
            parent = frame;
            parentLayout = frameLayout;
        }
        auto* buried = new QPlainTextEdit(parent);
        buried->setAccessibleName(QStringLiteral("Enfoui"));
        buried->setMaximumHeight(40);
        parentLayout->addWidget(buried);
    }

    window.resize(900, 900);
    window.show();
    button->setFocus();
    std::printf("ready %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    return app.exec();
}
