#pragma once

#include "platform/wayland/CompositorWindows.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace tarvane {

// sway's layout tree (get_tree) as the program reads it.
struct SwayTree {
    struct View {
        CompositorWindow window;
        // The X11 id of an Xwayland window, 0 for a Wayland one.
        std::uint64_t x11Window = 0;
        // Where its content starts inside its container (a border, a title).
        QPointF contentOffset;
        bool floating = false;
        // The workspace it is on, whose middle sway centres floating windows on.
        QRectF workspace;
        bool operator==(const View&) const = default;
    };
    // The most recently focused first.
    std::vector<View> views;
    // The workspace of the focused view, else the one focused.
    std::optional<QRectF> focusedWorkspace;

    // Nothing when the text is not a tree. A Wayland view's accessible
    // origin is where its content starts (container plus window_rect); a
    // floating one may draw a shadow outside it (shadowUntold).
    static std::optional<SwayTree> parse(const QByteArray& json);
    const View* focused() const;
    const View* byX11Window(std::uint64_t window) const;
    // Whether sway put the floating view in the middle of its workspace, as
    // it does with one it maps or one that asked for a new size.
    static bool centred(const View& view);
};

} // namespace tarvane
