/*
 * Checks the corner that PopupController::anchorPoint picks for a panel, with no window and no
 * real screen. Each table row pairs a capture, a panel size and a screen layout with the expected
 * top-left corner, and one loop runs them all. Coordinates have y growing upwards, so a
 * rectangle's y is its bottom edge and a panel hangs down from the returned point.
 */
#include "popup/PopupController.h"

#include <gtest/gtest.h>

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
    // Takes the layout by value, so the shared layouts keep their own pointer for the other rows.
    auto pointer = [](QPointF at, ScreenLayout layout) {
        layout.pointer = at;
        return layout;
    };
    const ScreenLayout both{{kLaptop, kMonitor}, kLaptop, {}};
    const ScreenLayout bothOnMonitor{{kLaptop, kMonitor}, kMonitor, {}};
    // Flip example: for the selection at y 150 the corner would be 142, and 142 - 236 falls below
    // 0, so the panel goes above, at 150 + 18 + 8 + 236 = 412. With the pointer at (700, 100) the
    // start is (660, 88), and 88 + 236 + 8 = 332.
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
        {"pointer between the screens, the monitor being main", withoutRect(), kPanel,
         pointer({1500, 50}, bothOnMonitor), {1460, 38 + 236 + 8}},
        {"no main screen: the first one", withoutRect(), kPanel, pointer({3000, 50}, {{kMonitor, kLaptop}, {}, {}}),
         {2720 - 440 - 8, 38 + 236 + 8}},
        {"no screen at all: the starting point", withRect({100, 500, 200, 18}), kPanel, {}, {100, 492}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since every row shares the same assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PopupController::anchorPoint(c.capture, c.size, c.layout), c.expected);
    }
}

} // namespace
} // namespace tarvane
