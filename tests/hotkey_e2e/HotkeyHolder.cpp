// Holds one global combination from a separate X client until its standard
// input closes. Prints "held" or "refused" once the server has answered.
//   tarvane-hotkey-holder KEYCODE CARBON_MODIFIERS
#include "platform/x11/X11HotkeyService.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s KEYCODE CARBON_MODIFIERS\n", argv[0]);
        return 2;
    }
    const auto keyCode = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto modifiers = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    QGuiApplication app(argc, argv);
    tarvane::X11HotkeyService hotkeys;
    const auto status = hotkeys.registerHotkey(keyCode, modifiers, {0x484f4c44, 1});
    std::printf("%s\n", status == tarvane::HotkeyService::Status::Ok ? "held" : "refused");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return app.exec();
}
