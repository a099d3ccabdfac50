/*
 * Works out where a popup goes, with y growing upwards, so that below means a smaller y. The
 * factories beside and at settle once the side, the edge that stays fixed and the room to grow;
 * topLeft then derives the corner for whatever size the popup has at the time, kept inside the
 * visible frame of the screen found at the start.
 */
#include "popup/PopupPlacement.h"

#include <algorithm>
#include <limits>

namespace tarvane {

namespace {

constexpr double kGap = 8;
constexpr double kPointerLeft = 40;
constexpr double kPointerBelow = 12;

// Half-open, like a screen's own pixels: a point on the edge between two
// screens belongs to one of them only.
bool holds(const QRectF& frame, const QPointF& point)
{
    return point.x() >= frame.x() && point.x() < frame.x() + frame.width() && point.y() >= frame.y()
           && point.y() < frame.y() + frame.height();
}

// A point on no screen falls back to the main screen, then to the first one; nothing only when
// there is neither.
std::optional<ScreenInfo> screenFor(const QPointF& point, const ScreenLayout& layout)
{
    for (const ScreenInfo& screen : layout.screens)
        if (holds(screen.frame, point))
            return screen;
    if (layout.main)
        return layout.main;
    if (!layout.screens.empty())
        return layout.screens.front();
    return std::nullopt;
}

double top(const QRectF& frame)
{
    return frame.y() + frame.height();
}

} // namespace

PopupPlacement PopupPlacement::beside(const std::optional<QRectF>& selection, const QSizeF& size,
                                      const ScreenLayout& layout)
{
    const QPointF start = selection ? QPointF(selection->x(), selection->y() - kGap)
                                    : layout.pointer - QPointF(kPointerLeft, kPointerBelow);
    const double aboveEdge = (selection ? top(*selection) : start.y()) + kGap;
    PopupPlacement placement;
    placement.left_ = start.x();
    placement.edge_ = start.y();
    const std::optional<ScreenInfo> screen = screenFor(start, layout);
    if (!screen) {
        placement.room_ = std::numeric_limits<double>::infinity();
        return placement;
    }
    const QRectF& v = screen->visibleFrame;
    placement.visible_ = v;
    const double below = start.y() - (v.y() + kGap);
    // In a visible frame from 0 to 1000, a selection from y 300 to 320 leaves 284 below and 664
    // above. A height of 250 goes below, 400 goes above, and 700 fits neither side and takes the
    // larger, above.
    const double above = top(v) - kGap - aboveEdge;
    // Below when it fits, else above when it fits there, else where there is more room.
    const bool goesAbove = size.height() > below && (size.height() <= above || above > below);
    if (goesAbove) {
        placement.side_ = Side::above;
        placement.edge_ = aboveEdge;
    }
    placement.room_ = std::max(goesAbove ? above : below, 0.0);
    return placement;
}

PopupPlacement PopupPlacement::at(const QPointF& topLeft, const ScreenLayout& layout)
{
    PopupPlacement placement;
    placement.left_ = topLeft.x();
    placement.edge_ = topLeft.y();
    const std::optional<ScreenInfo> screen = screenFor(topLeft, layout);
    placement.visible_ = screen ? std::optional<QRectF>(screen->visibleFrame) : std::nullopt;
    // The whole height less both gaps, not just the space under the corner, because topLeft pushes
    // a popup that grows too tall upwards.
    placement.room_ = screen ? std::max(screen->visibleFrame.height() - 2 * kGap, 0.0)
                             : std::numeric_limits<double>::infinity();
    return placement;
}

QPointF PopupPlacement::topLeft(const QSizeF& size) const
{
    const double w = size.width();
    const double h = size.height();
    double x = left_;
    // Above, the bottom edge is the fixed one: at 328, a height of 400 puts the top at 728.
    double y = side_ == Side::below ? edge_ : edge_ + h;
    if (!visible_)
        return {x, y};
    const QRectF& v = *visible_;
    x = std::max(x, v.x() + kGap);
    x = std::min(x, v.x() + v.width() - w - kGap);
    // The left limit is applied last, so a popup wider than the frame keeps its left side in
    // sight.
    x = std::max(x, v.x() + kGap);
    // The bottom first: when the popup is taller than the frame, its top
    // (the source, the header) stays in sight.
    y = std::max(y, v.y() + kGap + h);
    y = std::min(y, top(v) - kGap);
    return {x, y};
}

} // namespace tarvane
