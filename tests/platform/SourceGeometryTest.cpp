/*
 * Checks how a rectangle given by another application, in its own scale and with y growing
 * downwards, is turned into our points with y growing upwards. One table drives one test: a row
 * holds the rectangle, what is known of the source's window, the screens, and the result toPoints
 * must give. The source's scale is not an input of its own; the rows expect it to be told from the
 * size of the reported frame against the window's, or from which reading falls inside the window.
 */
#include "platform/SourceGeometry.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds PrintTo through the namespace of the argument's type. These macros open Qt's
// namespace when Qt is built inside one and expand to nothing otherwise, so the overload is found
// either way.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
QT_END_NAMESPACE

namespace tarvane {
namespace {

// The panel's height comes off the visible frame while its y stays 0. As y grows upwards, the
// missing strip is at the top: height 1024 with a panel of 24 leaves 0 to 1000 visible.
ScreenInfo screen(double width, double height, double scale, double panel = 0)
{
    return {QRectF(0, 0, width, height), QRectF(0, 0, width, height - panel), scale};
}

// 3840 x 2160 pixels: 1920 x 1080 points at scale 2.
const ScreenInfo kUhdAt2 = screen(1920, 1080, 2);
const ScreenInfo kUhdAt1 = screen(3840, 2160, 1);

// A maximised window at (0, 30) under a 30-pixel title bar, reported with its
// frame and border by an application at scale 1 (pixels) or 2 (points).
const QRectF kMaximised(0, 30, 3840, 2130);
// The reported frame is about as large as the window's 3840 pixels, so this source speaks pixels.
const SourceWindow kAtScale1{QRectF(0, 0, 3842, 2162), kMaximised};
// Here 1921 is about half of 3840, so this source speaks points of two pixels.
const SourceWindow kAtScale2{QRectF(0, 0, 1921, 1081), kMaximised};

TEST(SourceGeometryTest, ASelectionComesInPointsInsideTheVisibleFrameWhateverTheSourcesScale)
{
    struct Case {
        const char* name;
        QRectF rect;
        SourceWindow window;
        std::vector<ScreenInfo> screens;
        QRectF expected;
    };
    // To the right of a 1920 x 1080 screen at scale 1, a 3840 x 2160 one at
    // scale 2 keeps its top-left corner at pixel (1920, 0).
    const std::vector<ScreenInfo> twoScreens{screen(1920, 1080, 1), {QRectF(1920, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080), 2}};
    const Case cases[] = {
        {"us at 2, the source at 1, bottom right: its pixels halved", {3174, 1987, 120, 36}, kAtScale1, {kUhdAt2},
         {1587, 1080 - 993.5 - 18, 60, 18}},
        {"us at 2, the source at 1, top left", {200, 150, 100, 36}, kAtScale1, {kUhdAt2}, {100, 1080 - 75 - 18, 50, 18}},
        {"both at 2: the source speaks points already", {1587, 993.5, 60, 18}, kAtScale2, {kUhdAt2},
         {1587, 1080 - 993.5 - 18, 60, 18}},
        {"us at 1, the source at 2: its points doubled", {600, 400, 50, 18}, {QRectF(480, 300, 801, 601), QRectF(960, 630, 1600, 1170)},
         {kUhdAt1}, {1200, 2160 - 800 - 36, 100, 36}},
        {"both at 1", {100, 200, 50, 18}, {QRectF(0, 0, 1024, 768), QRectF(0, 0, 1024, 768)}, {screen(1024, 768, 1)},
         {100, 768 - 200 - 18, 50, 18}},
        {"no frame reported: the reading that falls in its window, pixels", {2100, 1300, 100, 36},
         {std::nullopt, QRectF(2000, 1200, 1600, 900)}, {kUhdAt2}, {1050, 1080 - 650 - 18, 50, 18}},
        {"no frame reported: the reading that falls in its window, points", {1050, 650, 50, 18},
         {std::nullopt, QRectF(2000, 1200, 1600, 900)}, {kUhdAt2}, {1050, 1080 - 650 - 18, 50, 18}},
        {"an absurd frame is not believed", {2100, 1300, 100, 36}, {QRectF(0, 0, 10, 10), QRectF(2000, 1200, 1600, 900)},
         {kUhdAt2}, {1050, 1080 - 650 - 18, 50, 18}},
        {"nothing known of its window: pixels", {3174, 1987, 120, 36}, {}, {kUhdAt2}, {1587, 1080 - 993.5 - 18, 60, 18}},
        {"on the second screen, in its own scale", {2720, 400, 100, 36}, {}, twoScreens, {2320, 1080 - 200 - 18, 50, 18}},
        {"measured from its window, as where windows do not know their place", {100, 50, 60, 18},
         {QRectF(0, 0, 800, 500), QRectF(400, 300, 1600, 1000), true}, {kUhdAt2}, {300, 1080 - 200 - 18, 60, 18}},
        {"partly under the panel and off the right edge: what is on the visible frame", {1250, 10, 100, 30}, {},
         {screen(1280, 1024, 1, 24)}, {1250, 984, 30, 16}},
        {"wholly off the screen: brought to the edge of the visible frame", {1250, -50, 100, 30}, {},
         {screen(1280, 1024, 1, 24)}, {1250, 1000, 30, 0}},
        {"no screen: as it came", {10, 20, 30, 40}, {}, {}, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QRectF compares its figures approximately, so halves such as 1080 - 993.5 - 18 = 68.5
        // need no tolerance here.
        EXPECT_EQ(SourceGeometry::toPoints(c.rect, c.window, c.screens), c.expected);
    }
}

} // namespace
} // namespace tarvane
