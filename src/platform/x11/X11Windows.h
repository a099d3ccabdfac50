#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarvane {

class X11Connection;

// The window manager's view of the top-level windows (EWMH): which one is
// active, which process owns each, and asking for one to be activated.
class X11Windows {
public:
    using Window = unsigned long;

    explicit X11Windows(X11Connection& connection);

    std::optional<Window> activeWindow() const;
    std::optional<std::int64_t> pidOf(Window window) const;
    // The managed client windows, in the window manager's order.
    std::vector<Window> clients() const;
    // The process's window highest in the stacking order (the most recently
    // active one under a window manager that raises on activation), else its
    // first managed window.
    std::optional<Window> latestWindowOf(std::int64_t pid) const;
    // Whether the window is still managed and belongs to the process.
    bool isWindowOf(Window window, std::int64_t pid) const;
    // A pager-style request (source 2) to bring the window to the front.
    bool activate(Window window) const;

    std::optional<std::int64_t> activePid() const;
    // The window's area in root coordinates.
    std::optional<QRect> geometry(Window window) const;
    // WM_CLASS: the instance name and the class name.
    std::optional<std::pair<QString, QString>> windowClass(Window window) const;

private:
    std::vector<unsigned long> cardinals(Window window, const char* property) const;

    X11Connection& connection_;
};

} // namespace tarvane
