#pragma once

#include "platform/Screens.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tarvane {

// The screens as placement sees them, all in bottom-left-origin coordinates.
struct ScreenLayout {
    std::vector<ScreenInfo> screens;
    std::optional<ScreenInfo> main;
    QPointF pointer;
    bool operator==(const ScreenLayout&) const = default;
};

// Where the popup stands, in bottom-left-origin points: 8 below the
// selection (or beside the pointer), above it when there is no room below.
// As the popup's height changes, the edge next to the selection stays (it
// grows down when below, up when above) and the whole is kept 8 points inside
// the visible frame; `room` is the tallest it may grow on its side.
class PopupPlacement {
public:
    enum class Side { below, above };

    // For a popup of `size`; the selection in points, when known.
    static PopupPlacement beside(const std::optional<QRectF>& selection, const QSizeF& size,
                                 const ScreenLayout& layout);
    // Where the user put it: its top edge stays there.
    static PopupPlacement at(const QPointF& topLeft, const ScreenLayout& layout);

    // The top-left corner for a popup of `size`.
    QPointF topLeft(const QSizeF& size) const;
    double room() const { return room_; }
    Side side() const { return side_; }

    bool operator==(const PopupPlacement&) const = default;

private:
    std::optional<QRectF> visible_;
    double left_ = 0;
    // The y of the edge next to the selection: the top when below, the bottom when above.
    double edge_ = 0;
    Side side_ = Side::below;
    double room_ = 0;
};

} // namespace tarvane
