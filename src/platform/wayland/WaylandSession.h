#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace tarvane {

// The Wayland compositors whose own ways (scripting, IPC, D-Bus) the program
// knows; `other` gets the standard protocols only.
enum class Compositor { kwin, sway, gnome, other };

// A Wayland session as the environment describes it at start.
struct WaylandSession {
    Compositor compositor = Compositor::other;
    // The compositor's socket name or path.
    QString display;
    // Whether an Xwayland server is there for the program's own windows.
    bool xwayland = false;
    bool operator==(const WaylandSession&) const = default;

    // Nothing when the session is not Wayland's. A Wayland session type with
    // no socket named is not one the program can reach.
    static std::optional<WaylandSession> detect(const QProcessEnvironment& environment);
};

// The compositor's name as a person knows it, for the messages.
QString compositorName(Compositor compositor);

} // namespace tarvane
