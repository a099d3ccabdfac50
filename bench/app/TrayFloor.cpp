// The floor of a Qt tray program on this desktop: a QApplication with a tray
// icon (the same PNGs) and a menu of nine items, nothing else. The app bench
// measures it beside Tarvane.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(TARVANE_ICONS "/%1x%1/" TARVANE_APP_ID ".png").arg(size), QSize(size, size));
    QSystemTrayIcon tray(icon);
    QMenu menu;
    for (int i = 0; i < 9; ++i)
        menu.addAction(QStringLiteral("Item %1").arg(i));
    tray.setContextMenu(&menu);
    tray.show();
    return app.exec();
}
