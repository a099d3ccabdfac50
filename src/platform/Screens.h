#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvane {

// Frames are in global coordinates with the origin at the bottom-left of the
// primary screen, y upward. The visible frame leaves out panels and docks.
// `scale` is the number of device pixels per point.
struct ScreenInfo {
    QRectF frame;
    QRectF visibleFrame;
    double scale = 1;
    bool operator==(const ScreenInfo&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;

    // The primary screen first.
    virtual std::vector<ScreenInfo> screens() = 0;
    // The screen with the keyboard focus; with nothing focused the primary
    // screen; nothing when there is no screen.
    virtual std::optional<ScreenInfo> mainScreen() = 0;
    // Bottom-left origin, like the frames.
    virtual QPointF pointerLocation() = 0;
    // A top-level window's area as the window system has it, in device
    // pixels with the origin at the top-left of the primary screen; nothing
    // when it is gone or the platform cannot tell.
    virtual std::optional<QRectF> windowArea(std::uint64_t window)
    {
        (void)window;
        return std::nullopt;
    }
};

} // namespace tarvane
