/*
 * Converts a rectangle given in another application's units to points in two steps: first up to
 * device pixels, then down to the points of the screen that holds it. The first step takes its
 * scale from the application's window, the second from the screen under the rectangle's centre.
 * Device pixels have y running down from the primary screen's top and points have y running up, so
 * both directions flip about that top edge. Nothing is kept between calls.
 */
#include "platform/SourceGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvane::SourceGeometry {

namespace {

// Scales come in quarters; a reported frame may count the window manager's
// border and the real one not, a few pixels apart.
constexpr double kScaleStep = 0.25;
constexpr double kLeastScale = 0.5;
constexpr double kMostScale = 4;

double primaryTop(const std::vector<ScreenInfo>& screens)
{
    // The first entry is taken as the primary screen. The list must not be empty, which
    // sourceScale and toPoints check before they get here.
    return screens.front().frame.y() + screens.front().frame.height();
}

double scaleOf(const ScreenInfo& screen)
{
    return screen.scale > 0 ? screen.scale : 1;
}

QRectF inDevicePixels(const QRectF& rect, double scale, const SourceWindow& window)
{
    // A relative window whose real place is unknown gets a zero origin, so its rectangle is read
    // as measured from the screen.
    const QPointF origin = window.relative && window.real ? window.real->topLeft() : QPointF();
    return {origin + rect.topLeft() * scale, rect.size() * scale};
}

double distance(const QRectF& area, const QPointF& point)
{
    const double dx = std::max({area.left() - point.x(), 0.0, point.x() - area.right()});
    const double dy = std::max({area.top() - point.y(), 0.0, point.y() - area.bottom()});
    return std::hypot(dx, dy);
}

// The screen whose pixels hold the point, else the nearest one.
const ScreenInfo& screenAt(const QPointF& point, const std::vector<ScreenInfo>& screens)
{
    const ScreenInfo* best = &screens.front();
    double nearest = std::numeric_limits<double>::infinity();
    for (const ScreenInfo& screen : screens) {
        const QRectF area = devicePixels(screen, screens);
        // Right and bottom edges are excluded, so a point on the edge two screens share belongs to
        // one of them.
        const bool holds = point.x() >= area.left() && point.x() < area.right() && point.y() >= area.top()
                           && point.y() < area.bottom();
        if (holds)
            return screen;
        if (const double d = distance(area, point); d < nearest) {
            nearest = d;
            best = &screen;
        }
    }
    return *best;
}

QRectF clampedInto(const QRectF& rect, const QRectF& area)
{
    // Each edge is clamped by itself: in an area from 0 to 1000, a span from 990 to 1040 becomes
    // 990 to 1000, and one wholly outside shrinks to zero width at the border.
    const auto x = [&](double v) { return std::clamp(v, area.x(), area.x() + area.width()); };
    const auto y = [&](double v) { return std::clamp(v, area.y(), area.y() + area.height()); };
    const double left = x(rect.x());
    const double bottom = y(rect.y());
    return {left, bottom, x(rect.x() + rect.width()) - left, y(rect.y() + rect.height()) - bottom};
}

} // namespace

QRectF devicePixels(const ScreenInfo& screen, const std::vector<ScreenInfo>& screens)
{
    const QRectF& frame = screen.frame;
    const QPointF topLeft(frame.x(), primaryTop(screens) - frame.y() - frame.height());
    return {topLeft, frame.size() * scaleOf(screen)};
}

double sourceScale(const QRectF& rect, const SourceWindow& window, const std::vector<ScreenInfo>& screens)
{
    if (window.reported && window.real && window.reported->width() > 0 && window.real->width() > 0) {
        const double ratio = window.real->width() / window.reported->width();
        // 1928 real over 960 reported is 2.008, which rounds to 2.
        const double scale = std::round(ratio / kScaleStep) * kScaleStep;
        if (scale >= kLeastScale && scale <= kMostScale)
            return scale;
    }
    if (window.real && !screens.empty()) {
        // Without the application's own measure: the reading that puts the
        // selection inside its window, device pixels first.
        const double ours = scaleOf(screenAt(window.real->center(), screens));
        // When both readings fall inside the window, 1 wins; when neither does, the result is 1
        // too.
        for (const double scale : {1.0, ours}) {
            if (window.real->contains(inDevicePixels(rect, scale, window).center()))
                return scale;
        }
    }
    return 1;
}

QRectF toPoints(const QRectF& rect, const SourceWindow& window, const std::vector<ScreenInfo>& screens)
{
    if (screens.empty())
        return rect;
    const QRectF device = inDevicePixels(rect, sourceScale(rect, window, screens), window);
    const ScreenInfo& screen = screenAt(device.center(), screens);
    const QPointF origin = devicePixels(screen, screens).topLeft();
    const double scale = scaleOf(screen);
    // Only the offset within the screen shrinks: with the screen's left at 1920 and scale 2, x
    // 2120 becomes 2020.
    const QPointF topLeft = origin + (device.topLeft() - origin) / scale;
    const QSizeF size = device.size() / scale;
    // The new y is the bottom edge: under a primary top of 1080, a top of 100 and height of 20
    // give 960.
    const QRectF flipped(topLeft.x(), primaryTop(screens) - topLeft.y() - size.height(), size.width(), size.height());
    return clampedInto(flipped, screen.visibleFrame);
}

} // namespace tarvane::SourceGeometry
