#include "platform/SourceGeometry.h"
#include "popup/PopupController.h"
#include "popup/PopupPlacement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tarvane {
namespace {

// The second rectangle is the visible frame: its top is 875 instead of 900, so the highest corner
// allowed is 875 - 8 = 867.
const ScreenInfo kLaptop{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)};
// To the right of the laptop, its bottom 100 points higher.
const ScreenInfo kMonitor{QRectF(1440, 100, 1280, 800), QRectF(1440, 100, 1280, 780)};
const QSizeF kPanel(440, 236);

Capture withRect(QRectF rect)
{
    return {QStringLiteral("texte"), rect, std::nullopt, false};
}
// Without a rectangle the placement has to fall back on the layout's pointer.
Capture withoutRect()
{
    return {QStringLiteral("texte"), std::nullopt, std::nullopt, true};
}

TEST(AnchorPointTest, PlacesTheTopLeftCornerBesideTheSelectionOrThePointerInsideTheVisibleFrame)
{
    struct Case {
        const char* name;
        Capture capture;
        QSizeF size;
        ScreenLayout layout;
        QPointF expected;
    };
    const ScreenLayout laptop{{kLaptop}, kLaptop, QPointF(0, 0)};
    auto pointer = [](QPointF at, ScreenLayout layout) {
        layout.pointer = at;
        return layout;
    };
    const ScreenLayout both{{kLaptop, kMonitor}, kLaptop, {}};
    const ScreenLayout bothOnMonitor{{kLaptop, kMonitor}, kMonitor, {}};
    const Case cases[] = {
        {"hangs 8 below the selection", withRect({100, 500, 200, 18}), kPanel, laptop, {100, 492}},
        {"above when there is no room below", withRect({100, 150, 200, 18}), kPanel, laptop, {100, 412}},
        {"kept off the right edge", withRect({1300, 500, 200, 18}), kPanel, laptop, {992, 492}},
        {"kept off the left edge", withRect({2, 500, 200, 18}), kPanel, laptop, {8, 492}},
        {"beside the pointer without a rectangle", withoutRect(), kPanel, pointer({700, 400}, laptop), {660, 388}},
        {"above the pointer near the bottom", withoutRect(), kPanel, pointer({700, 100}, laptop), {660, 332}},
        {"below the top of the visible frame", withRect({100, 880, 200, 18}), kPanel, laptop, {100, 867}},
        {"taller than the screen: the top is clamped, the bottom runs off", withRect({100, 500, 200, 18}),
         QSizeF(440, 1000), laptop, {100, 867}},
        {"wider than the screen: the left margin wins", withRect({300, 500, 200, 18}), QSizeF(1500, 236), laptop,
         {8, 492}},
        {"on the second screen", withRect({2000, 600, 200, 18}), kPanel, both, {2000, 592}},
        {"on the second screen, near its right edge", withRect({2600, 600, 100, 18}), kPanel, both,
         {2720 - 440 - 8, 592}},
        {"a point on the shared edge belongs to the screen on its right", withRect({1440, 600, 100, 18}), kPanel,
         both, {1448, 592}},
        {"pointer between the screens: brought onto the main screen", withoutRect(), kPanel,
         pointer({1500, 50}, both), {992, 38 + 236 + 8}},
        // Brought whole onto the monitor's visible frame, which starts 100 up.
        {"pointer between the screens, the monitor being main", withoutRect(), kPanel,
         pointer({1500, 50}, bothOnMonitor), {1460, 100 + 8 + 236}},
        {"no main screen: the first one", withoutRect(), kPanel, pointer({3000, 50}, {{kMonitor, kLaptop}, {}, {}}),
         {2720 - 440 - 8, 100 + 8 + 236}},
        {"no screen at all: the starting point", withRect({100, 500, 200, 18}), kPanel, {}, {100, 492}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PopupController::anchorPoint(c.capture, c.size, c.layout), c.expected);
    }
}

// The popup's rectangle (bottom-left origin) for its top-left corner and size.
QRectF frameAt(const QPointF& topLeft, const QSizeF& size)
{
    return {topLeft.x(), topLeft.y() - size.height(), size.width(), size.height()};
}

bool inside(const QRectF& frame, const QRectF& area, double margin)
{
    return area.adjusted(margin, margin, -margin, -margin).contains(frame);
}

// Every screen from 1024 x 768 to 3840 x 2160, at scale 1 and 2, the source
// application at our scale or at 1 beside us at 2; a selection near each
// corner and in the middle; the menu, then an answer that grows and grows.
// The popup is whole on the visible frame, never over the selection, 8
// points from it, and the edge next to it stays while it grows.
TEST(PopupPlacementTest, ThePopupStaysWholeOnScreenAndOffTheSelectionWhileItGrows)
{
    struct Screen {
        int width;
        int height;
        double scale;
    };
    const Screen screens[] = {{1024, 768, 1}, {1280, 1024, 1}, {1920, 1080, 1}, {2560, 1440, 2},
                              {3840, 2160, 1}, {3840, 2160, 2}};
    // Where the selection starts, as a share of the screen's pixels.
    const QPointF corners[] = {{0.02, 0.03}, {0.9, 0.03}, {0.02, 0.92}, {0.88, 0.94}, {0.45, 0.5}};
    const QSizeF menu(440, 336);
    const double heights[] = {336, 420, 520, 900, 3000};
    for (const Screen& s : screens) {
        const double panel = 24; // at the top, in points
        const QSizeF points(s.width / s.scale, s.height / s.scale);
        const ScreenInfo info{QRectF(QPointF(), points), QRectF(0, 0, points.width(), points.height() - panel),
                              s.scale};
        const ScreenLayout layout{{info}, info, {}};
        for (const double sourceScale : {s.scale, 1.0}) {
            for (const QPointF& corner : corners) {
                SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " at " << s.scale << ", source at "
                                                << sourceScale << ", selection at " << corner.x() << "," << corner.y());
                // 12 characters of a 14-point line, in the source's own units,
                // in a window as large as the screen under a 24-point bar.
                const QRectF device(corner.x() * s.width, corner.y() * s.height, 96 * s.scale, 18 * s.scale);
                const QRectF window(0, panel * s.scale, s.width, s.height - panel * s.scale);
                const SourceWindow source{QRectF(window.topLeft() / sourceScale, window.size() / sourceScale), window};
                const QRectF measured(device.topLeft() / sourceScale, device.size() / sourceScale);
                const QRectF selection = SourceGeometry::toPoints(measured, source, {info});
                EXPECT_EQ(selection, QRectF(device.x() / s.scale, points.height() - device.bottom() / s.scale,
                                            96, 18).intersected(info.visibleFrame));

                const PopupPlacement placement = PopupPlacement::beside(selection, menu, layout);
                EXPECT_TRUE(placement.room() >= menu.height() || (s.height / s.scale < 800 && corner.y() == 0.5));
                const QRectF first = frameAt(placement.topLeft(menu), menu);
                const bool below = placement.side() == PopupPlacement::Side::below;
                // In the middle of 1280 x 720 points the menu fits on neither
                // side: it stays whole on screen, on the side with more room.
                const bool fits = placement.room() >= menu.height();
                for (const double wanted : heights) {
                    SCOPED_TRACE(testing::Message() << "wanting " << wanted);
                    // The view gives the answer no more than the room.
                    const QSizeF size(440, std::max(menu.height(), std::min(wanted, placement.room())));
                    const QRectF frame = frameAt(placement.topLeft(size), size);
                    EXPECT_TRUE(inside(frame, info.visibleFrame, 8 - 1e-9));
                    if (!fits)
                        continue;
                    EXPECT_FALSE(frame.intersects(selection));
                    if (below) {
                        EXPECT_EQ(frame.y() + frame.height(), first.y() + first.height()) << "its top stays";
                        EXPECT_EQ(frame.y() + frame.height(), selection.y() - 8);
                    } else {
                        EXPECT_EQ(frame.y(), first.y()) << "its bottom stays";
                        EXPECT_EQ(frame.y(), selection.y() + selection.height() + 8);
                    }
                }
            }
        }
    }
}

TEST(PopupPlacementTest, AMovedPopupKeepsItsTopUntilItWouldLeaveTheScreen)
{
    const ScreenLayout laptop{{kLaptop}, kLaptop, {}};
    const PopupPlacement moved = PopupPlacement::at({300, 700}, laptop);
    EXPECT_EQ(moved.topLeft(kPanel), QPointF(300, 700));
    EXPECT_EQ(moved.room(), 875 - 16);
    EXPECT_EQ(moved.topLeft(QSizeF(440, 800)), QPointF(300, 808)) << "pushed up to stay whole";
}

} // namespace
} // namespace tarvane

QT_BEGIN_NAMESPACE
inline void PrintTo(const QPointF& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
QT_END_NAMESPACE
