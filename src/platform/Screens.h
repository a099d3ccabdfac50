#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace tarvane {

// Frames are in global coordinates with the origin at the bottom-left of the
// primary screen, y upward. The visible frame leaves out panels and docks.
struct ScreenInfo {
    QRectF frame;
    QRectF visibleFrame;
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
};

} // namespace tarvane
