#pragma once

#include "platform/Screens.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace tarvane {

// A window of another application, measured twice: as the application
// reports it through accessibility (in the units of its text's rectangles)
// and as the window system has it, in device pixels with the origin at the
// top-left of the primary screen. Either may be unknown.
struct SourceWindow {
    std::optional<QRectF> reported;
    std::optional<QRectF> real;
    // The application measures from its window's top-left corner rather than
    // from the screen's, as it does where it may not know where it is.
    bool relative = false;

    bool operator==(const SourceWindow&) const = default;
};

// Turns a rectangle another application reports (top-left origin, y down,
// in that application's own pixels) into the points in which our windows are
// placed (bottom-left origin, y up). An application scaled as we are speaks
// points already; one at scale 1 next to us at scale 2 speaks device pixels,
// twice as large. Which one it speaks is read from its window: the size it
// reports against the size the window system gives.
namespace SourceGeometry {

// Device pixels per unit of the application.
double sourceScale(const QRectF& rect, const SourceWindow& window, const std::vector<ScreenInfo>& screens);

// In points, kept inside the visible frame of the screen that holds it; as it
// came when there is no screen.
QRectF toPoints(const QRectF& rect, const SourceWindow& window, const std::vector<ScreenInfo>& screens);

// A screen's area in device pixels, top-left origin: Qt and X11 keep each
// screen's top-left corner and scale its size.
QRectF devicePixels(const ScreenInfo& screen, const std::vector<ScreenInfo>& screens);

} // namespace SourceGeometry

} // namespace tarvane
