/*
 * Checks how a session is recognised from environment variables alone: whether it is Wayland,
 * which compositor runs it, and which socket to use. Each case builds its own environment and
 * compares the whole result, nullopt meaning no Wayland session.
 */
#include "platform/wayland/WaylandSession.h"

#include <gtest/gtest.h>

namespace tarvane {
namespace {

QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> variables)
{
    // Starts empty rather than from the system's environment, so the desktop the tests run on
    // cannot change a result.
    QProcessEnvironment result;
    for (const auto& [name, value] : variables)
        result.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return result;
}

TEST(WaylandSession, TheEnvironmentNamesTheSessionAndItsCompositor)
{
    struct Case {
        const char* name;
        QProcessEnvironment environment;
        std::optional<WaylandSession> session;
    };
    // An x11 session type outweighs a Wayland socket, and a wayland type without a socket is not
    // enough. Plasma is found without any session type. The last field is true for the one Wayland
    // case that also sets DISPLAY.
    const Case cases[] = {
        {"an X11 session", environment({{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}), std::nullopt},
        {"a Wayland socket left over in an X11 session",
         environment({{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "x11"}}), std::nullopt},
        {"Plasma", environment({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}, {"XDG_CURRENT_DESKTOP", "KDE"}}),
         WaylandSession{Compositor::kwin, QStringLiteral("wayland-0"), true}},
        {"GNOME, named after its variant",
         environment({{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"},
                      {"XDG_SESSION_TYPE", "wayland"}}),
         WaylandSession{Compositor::gnome, QStringLiteral("wayland-0"), false}},
        {"sway by its socket", environment({{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/sway.sock"}}),
         WaylandSession{Compositor::sway, QStringLiteral("wayland-1"), false}},
        {"another compositor", environment({{"WAYLAND_DISPLAY", "/run/user/1000/wl"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}}),
         WaylandSession{Compositor::other, QStringLiteral("/run/user/1000/wl"), false}},
        {"a Wayland session type with no socket", environment({{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so an unexpected session fails just as a missing one does.
        EXPECT_EQ(WaylandSession::detect(c.environment), c.session);
    }
}

} // namespace
} // namespace tarvane
