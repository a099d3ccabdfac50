#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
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
    // The X11 instance name of an Xwayland window.
    QString instance;
    // The desktop file the compositor matched the window with (KWin).
    QString desktopFile;
    QString caption;
    // As drawn, in screen coordinates (origin top-left, y downward).
    QRectF frame;
    // Where (0,0) of the window's accessible coordinates lies on screen: a
    // Wayland client reports its extents from its own surface; an Xwayland
    // client reports screen coordinates already, so (0,0).
    QPointF accessibleOrigin;
    // The size of the client's surface as the compositor has it, to tell the
    // windows of one process apart by their accessible frames.
    QSizeF surfaceSize;
    // The client may draw a shadow around that surface that the compositor
    // leaves out of its geometry (GTK in a floating window on sway): its
    // accessible origin then lies up and left of accessibleOrigin by the
    // shadow's width, which only the accessible frame shows.
    bool shadowUntold = false;
    bool xwayland = false;
    bool active = false;
    bool operator==(const CompositorWindow&) const = default;
};

// A frame as accessibility shows it, to find the window it is drawn in: a
// process can show several windows.
struct AccessibleFrame {
    std::int64_t pid = 0;
    // Its accessible name, the window's title.
    QString name;
    // Its extents' size (shadows included, for a client that draws them).
    QSizeF size;
    // Where its visible children start inside it (the top-left of the union
    // of their extents), when the accessibility side read them: past a
    // shadow drawn around the window, where the window itself starts.
    std::optional<QPointF> contentOffset;
    bool operator==(const AccessibleFrame&) const = default;
};

// What the compositor tells of its windows, through its own interface
// (KWin's scripting, sway's IPC). A Wayland client cannot learn this from
// the protocol itself. Where the compositor tells nothing (GNOME),
// `knowsWindows` is false and the lists hold only the Xwayland windows,
// which the X server tells of.
class CompositorWindows {
public:
    virtual ~CompositorWindows() = default;

    virtual bool knowsWindows() const = 0;
    // The most recently active first, where the compositor tells that order.
    virtual std::vector<CompositorWindow> windows() = 0;
    virtual std::optional<CompositorWindow> active() = 0;
    // Asks for the window to come to the front with the keyboard.
    virtual bool activate(std::uint64_t id) = 0;

    // Where (0,0) of the frame's accessible coordinates lies on screen;
    // nothing when no known window shows it.
    std::optional<QPointF> originOf(const AccessibleFrame& frame);
};

// The window of `windows` that shows the frame: the process's only one, else
// the one titled as the frame is, and among several the one whose surface
// is closest to the frame in size.
std::optional<CompositorWindow> windowShowing(const std::vector<CompositorWindow>& windows,
                                              const AccessibleFrame& frame);

// Where (0,0) of the frame's accessible coordinates lies, in the window that
// shows it; past a shadow the compositor does not tell, from the frame's own
// content offset, else from its size against the surface's (half each side).
QPointF accessibleOriginIn(const CompositorWindow& window, const AccessibleFrame& frame);

} // namespace tarvane
