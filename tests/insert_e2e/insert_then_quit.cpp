// Pastes its argument into the application in front through the insertion
// library, then quits as soon as the insertion reports, as the tray's quit
// does: before the landing's own restore is due.
#include "insert/Insert.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QTextStream>

using namespace tarvane;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2)
        return 2;
    const QString text = QString::fromLocal8Bit(argv[1]);
    X11Desktop x11;
    Desktop& desktop = x11.desktop();
    QTextStream out(stdout);
    // No selection recorded: the field with the focus takes it.
    Insert::paste(desktop, text, Capture{{}, std::nullopt, desktop.workspace.frontmostApplication(), true, {}}, false,
                  [&out](Insert::Target target, const Insert::Restore&) {
                      out << Insert::describe(target) << Qt::endl;
                      QCoreApplication::quit();
                  });
    const int status = app.exec();
    // As the resident program does before the application object goes.
    desktop.queue.runQuitSteps();
    return status;
}
