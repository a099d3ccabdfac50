#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvane {

// A top-level window as the compositor knows it.
struct CompositorWindow {
    // The compositor's own id, stable while the window is open.
    std::uint64_t id = 0;
    std::int64_t pid = 0;
    // The Wayland app id, or the X11 class of an Xwayland window.
    QString appId;
    QString caption;
    // As drawn, in screen coordinates (origin top-left, y downward).
    QRectF frame;
    // Where (0,0) of the window's accessible coordinates lies on screen: a
    // Wayland client reports its extents from its own surface; an Xwayland
    // client reports screen coordinates already, so (0,0).
    QPointF accessibleOrigin;
    bool xwayland = false;
    bool active = false;
    bool operator==(const CompositorWindow&) const = default;
};

// What the compositor tells of its windows, through its own interface
// (KWin's scripting, sway's IPC). A Wayland client cannot learn this from
// the protocol itself; where the compositor tells nothing, the lists are
// empty and `knowsWindows` says so.
class CompositorWindows {
public:
    virtual ~CompositorWindows() = default;

    virtual bool knowsWindows() const = 0;
    virtual std::vector<CompositorWindow> windows() = 0;
    virtual std::optional<CompositorWindow> active() = 0;
    // Asks for the window to come to the front with the keyboard.
    virtual bool activate(std::uint64_t id) = 0;
};

} // namespace tarvane
