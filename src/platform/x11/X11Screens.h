#pragma once

#include "platform/Screens.h"

#include <QRect>

namespace tarvane {

class X11Windows;

// Screens as Qt sees them (RandR), with frames turned into the bottom-left
// origin of the primary screen: y' = primary bottom - rectangle bottom; the
// scale is Qt's device pixel ratio (QT_SCALE_FACTOR and the like).
class X11Screens final : public Screens {
public:
    explicit X11Screens(const X11Windows& windows);

    std::vector<ScreenInfo> screens() override;
    // The screen holding the centre of the active window, else the primary
    // screen, else the first.
    std::optional<ScreenInfo> mainScreen() override;
    QPointF pointerLocation() override;
    // The client window, without the window manager's frame.
    std::optional<QRectF> windowArea(std::uint64_t window) override;

    // Converts a rectangle in Qt's global coordinates (top-left origin).
    static QRectF toBottomLeft(const QRectF& rect, const QRect& primary);

private:
    const X11Windows& windows_;
};

} // namespace tarvane
