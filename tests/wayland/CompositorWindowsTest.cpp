/*
 * Feeds window lists in the forms sway and KWin report them to the parsers, and checks which
 * windows come out, in what order and with which coordinates. The sway trees come from a recorded
 * fixture or are put together by treeWith and view; the KWin report is the constant kReport or a
 * short literal. The last tests skip parsing: they fill CompositorWindow values by hand and check
 * which window an accessible frame is matched to, and where its accessible coordinates start on
 * the screen. Tables of cases stream the case name into each expectation, so a failure tells which
 * row broke.
 */
#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/KWinScript.h"
#include "platform/wayland/SwayTree.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tarvane {
namespace {

// The macro has to expand to a string literal, since it is joined to the slash at compile time. A
// file that cannot be opened is reported as a failure and gives an empty array, so the caller goes
// on until its own ASSERT on the parse result. ASSERT_TRUE cannot stand here, because it returns
// without a value.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(TARVANE_WAYLAND_FIXTURES "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A tree as sway 1.7 gave it: a tiled Qt window and a tiled gedit (focused,
// on the right) on workspace 1, a floating Xwayland Qt window with a border.
TEST(SwayTree, ReadsEveryViewMostRecentlyFocusedFirst)
{
    const auto tree = SwayTree::parse(fixture("sway-tree.json"));
    ASSERT_TRUE(tree);
    // An ASSERT, because the lines below index views up to 2 and would read past the end of a
    // shorter list.
    ASSERT_EQ(tree->views.size(), 3u);

    const SwayTree::View& gedit = tree->views[0];
    EXPECT_EQ(gedit.window.id, 7u);
    EXPECT_EQ(gedit.window.pid, 11599);
    EXPECT_EQ(gedit.window.appId, QStringLiteral("gedit"));
    EXPECT_EQ(gedit.window.caption, QStringLiteral("a.txt (/tmp/wl) - gedit"));
    EXPECT_EQ(gedit.window.frame, QRectF(640, 25, 640, 999));
    // The surface lies inside the frame's border: 2 on the left, on the right and at the bottom,
    // nothing on top. So x is 640 + 2 = 642 while y stays 25, and the size is 640 - 4 = 636 by 999
    // - 2 = 997.
    EXPECT_EQ(gedit.window.accessibleOrigin, QPointF(642, 25));
    EXPECT_EQ(gedit.window.surfaceSize, QSizeF(636, 997));
    EXPECT_TRUE(gedit.window.active);
    EXPECT_FALSE(gedit.window.xwayland);
    EXPECT_FALSE(gedit.window.shadowUntold);
    EXPECT_FALSE(gedit.floating);
    EXPECT_EQ(gedit.x11Window, 0u);
    EXPECT_EQ(gedit.workspace, QRectF(0, 0, 1280, 1024));

    const SwayTree::View& qt = tree->views[1];
    EXPECT_EQ(qt.window.appId, QStringLiteral("tarvane-testapp"));
    EXPECT_EQ(qt.window.accessibleOrigin, QPointF(2, 25));
    EXPECT_FALSE(qt.window.active);

    const SwayTree::View& x11 = tree->views[2];
    EXPECT_TRUE(x11.window.xwayland);
    EXPECT_TRUE(x11.floating);
    EXPECT_EQ(x11.x11Window, 4194310u);
    EXPECT_EQ(x11.window.appId, QStringLiteral("tarvane-testapp"));
    EXPECT_EQ(x11.window.frame, QRectF(338, 312, 604, 402));
    // The distance from the frame to the content is kept apart for this view, since its
    // accessibleOrigin below is (0,0) and no longer carries the 2 of the border.
    EXPECT_EQ(x11.contentOffset, QPointF(2, 0));
    // An Xwayland client reports screen coordinates.
    EXPECT_EQ(x11.window.accessibleOrigin, QPointF(0, 0));
    // Floating alone does not set the flag: this view floats too, but runs under Xwayland. The
    // floating Wayland view of the next test does get it.
    EXPECT_FALSE(x11.window.shadowUntold);

    // Addresses are compared, not contents: focused and byX11Window point into tree->views, so
    // their results last no longer than the tree and its vector.
    EXPECT_EQ(tree->focused(), &tree->views[0]);
    EXPECT_EQ(tree->byX11Window(4194310), &tree->views[2]);
    // Wayland views carry 0 as their x11Window, as gedit does above. Looking up 0 must therefore
    // find nothing, instead of the first Wayland view.
    EXPECT_EQ(tree->byX11Window(0), nullptr);
    EXPECT_EQ(tree->byX11Window(1234), nullptr);
    EXPECT_EQ(tree->focusedWorkspace, QRectF(0, 0, 1280, 1024));
}

// One view node as JSON, 900 by 747 at (100,80), with a window_rect that leaves no border. The
// extra text lands right before the closing brace, so it must be empty or begin with a comma. It
// is filled in last, so a percent sign in it is not taken for a placeholder.
QByteArray view(const char* type, int id, const char* extra)
{
    return QStringLiteral(R"({"type":"%1","id":%2,"pid":42,"rect":{"x":100,"y":80,"width":900,"height":747},)"
                          R"("window_rect":{"x":0,"y":0,"width":900,"height":747}%3})")
        .arg(QLatin1String(type))
        .arg(id)
        .arg(QLatin1String(extra))
        .toUtf8();
}

// Wraps the given lists in a root, one output and one focused workspace of 1280 by 1024. The
// arguments are pasted in as they are, which lets the tests below pass children that are no list
// or no node. The focus argument holds ids of the workspace's children, most recent first.
QByteArray treeWith(const QByteArray& nodes, const QByteArray& floating = "[]", const char* focus = "[]")
{
    return R"({"type":"root","id":1,"nodes":[{"type":"output","id":3,"nodes":[{"type":"workspace","id":4,)"
           R"("focused":true,"rect":{"x":0,"y":0,"width":1280,"height":1024},"focus":)"
           + QByteArray(focus) + R"(,"nodes":)" + nodes + R"(,"floating_nodes":)" + floating + "}]}]}";
}

TEST(SwayTree, AFloatingWaylandViewMayDrawAShadowSwayDoesNotTell)
{
    const auto tree = SwayTree::parse(treeWith("[]", "[" + view("floating_con", 9, R"(,"app_id":"gedit")") + "]"));
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->views.size(), 1u);
    EXPECT_TRUE(tree->views[0].floating);
    EXPECT_TRUE(tree->views[0].window.shadowUntold);
    EXPECT_EQ(tree->views[0].window.accessibleOrigin, QPointF(100, 80));
    // Nothing focused: the focused workspace still is.
    EXPECT_EQ(tree->focused(), nullptr);
    EXPECT_EQ(tree->focusedWorkspace, QRectF(0, 0, 1280, 1024));
}

TEST(SwayTree, TheFocusListsOrderTheViews)
{
    // The views stand in the tree as 5, 6, 7 and none is marked focused, so the order 6, 7, 5 can
    // only come from the workspace's focus list.
    const auto tree = SwayTree::parse(
        treeWith("[" + view("con", 5, "") + "," + view("con", 6, "") + "," + view("con", 7, "") + "]", "[]", "[6,7,5]"));
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->views.size(), 3u);
    EXPECT_EQ(tree->views[0].window.id, 6u);
    EXPECT_EQ(tree->views[1].window.id, 7u);
    EXPECT_EQ(tree->views[2].window.id, 5u);
}

TEST(SwayTree, AnythingElseIsNoTree)
{
    // A view that parses well on its own, wrapped in 100 containers with ids 100 to 199. Nothing
    // but the depth gives a reason to refuse it.
    QByteArray deep = view("con", 5, "");
    for (int i = 0; i < 100; ++i)
        deep = R"({"type":"con","id":)" + QByteArray::number(100 + i) + R"(,"nodes":[)" + deep + "]}";
    // One bad node refuses the whole tree, unlike a KWin report, where a bad entry is dropped and
    // the rest kept. The case cut short loses its last three characters, which leaves the output
    // and the root unclosed.
    const struct {
        const char* name;
        QByteArray json;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "i3-ipc"},
        {"cut short", treeWith("[" + view("con", 5, "") + "]").chopped(3)},
        {"an array", "[]"},
        {"a reply to a command", R"([{"success":true}])"},
        {"no root", R"({"type":"workspace","id":4,"nodes":[]})"},
        {"a view without its rectangle", treeWith(R"([{"type":"con","id":5,"pid":42}])")},
        {"a view with a rectangle of strings",
         treeWith(R"([{"type":"con","id":5,"pid":42,"rect":{"x":"1","y":0,"width":1,"height":1},)"
                  R"("window_rect":{"x":0,"y":0,"width":1,"height":1}}])")},
        {"a view without an id", treeWith(R"([{"type":"con","pid":42,"rect":{"x":1,"y":0,"width":1,"height":1},)"
                                          R"("window_rect":{"x":0,"y":0,"width":1,"height":1}}])")},
        {"children that are no list", treeWith(R"({"type":"con"})")},
        {"a child that is no node", treeWith("[3]")},
        {"nested far deeper than sway does", treeWith("[" + deep + "]")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(SwayTree::parse(c.json)) << c.name;
}

TEST(SwayTree, AnEmptyDesktopHasNoViews)
{
    // No views is a valid answer and differs from no tree: the optional holds a value whose list
    // is empty.
    const auto tree = SwayTree::parse(treeWith("[]"));
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->views.empty());
}

TEST(SwayTree, ACentredViewIsOneSwayPlaced)
{
    // On a workspace of 1280 by 1024, a frame of 300 by 80 is centred at (1280 - 300) / 2 = 490
    // and (1024 - 80) / 2 = 472. For 301 by 81 the exact place is (489.5, 471.5), so half a pixel
    // has to be tolerated. The last row has the right place but is tiled, and does not count.
    const struct {
        const char* name;
        QRectF frame;
        bool floating;
        bool centred;
    } cases[] = {
        {"in the middle", {490, 472, 300, 80}, true, true},
        {"half a pixel off (odd sizes)", {490, 472, 301, 81}, true, true},
        {"where the program put it", {700, 300, 300, 80}, true, false},
        {"tiled in the middle", {490, 472, 300, 80}, false, false},
    };
    for (const auto& c : cases) {
        // Inside the loop this variable hides the helper function view.
        SwayTree::View view;
        view.window.frame = c.frame;
        view.floating = c.floating;
        view.workspace = QRectF(0, 0, 1280, 1024);
        EXPECT_EQ(SwayTree::centred(view), c.centred) << c.name;
    }
}

// What the watcher script sends, as KWin 5.27 filled it: a gedit drawing its
// own shadows, an Xwayland window under KWin's decoration, stacked below.
const QByteArray kReport = R"([
 {"id":"{0b5e}","pid":11600,"caption":"Essai X","resourceClass":"tarvane-testapp","resourceName":"tarvane-testapp",
  "desktopFile":"","frame":[386,345,508,333],"buffer":[386,345,508,333],"x11":4194310,"active":false,"stacking":3},
 {"id":"{77aa}","pid":11599,"caption":"a.txt (/tmp) - gedit","resourceClass":"org.gnome.gedit","resourceName":"gedit",
  "desktopFile":"org.gnome.gedit","frame":[190,138,900,747],"buffer":[164,115,952,799],"x11":0,"active":true,"stacking":5}
])";

TEST(KWinReport, ReadsEachWindowTopmostFirst)
{
    // The Xwayland window comes first in the text but has stacking 3 against gedit's 5, so the
    // order of the result follows stacking and not the order of the entries.
    const auto reports = KWinScript::parseReport(kReport);
    ASSERT_TRUE(reports);
    ASSERT_EQ(reports->size(), 2u);

    const KWinWindowReport& gedit = (*reports)[0];
    EXPECT_EQ(gedit.uuid, QStringLiteral("{77aa}"));
    EXPECT_EQ(gedit.window.pid, 11599);
    EXPECT_EQ(gedit.window.appId, QStringLiteral("org.gnome.gedit"));
    EXPECT_EQ(gedit.window.desktopFile, QStringLiteral("org.gnome.gedit"));
    // The report gives gedit a resourceName, yet the instance stays empty for a Wayland window.
    // Only the Xwayland window below has its instance filled from it.
    EXPECT_EQ(gedit.window.instance, QString());
    EXPECT_EQ(gedit.window.frame, QRectF(190, 138, 900, 747));
    // Its accessible coordinates start at the buffer, shadows included.
    EXPECT_EQ(gedit.window.accessibleOrigin, QPointF(164, 115));
    // Size and origin both come from the buffer. It starts 190 - 164 = 26 left of the frame and
    // 138 - 115 = 23 above it, and is 52 larger in each direction.
    EXPECT_EQ(gedit.window.surfaceSize, QSizeF(952, 799));
    EXPECT_TRUE(gedit.window.active);
    EXPECT_FALSE(gedit.window.xwayland);

    const KWinWindowReport& x11 = (*reports)[1];
    // Told by the x11 field, which is 0 for gedit and a window number here.
    EXPECT_TRUE(x11.window.xwayland);
    EXPECT_EQ(x11.window.instance, QStringLiteral("tarvane-testapp"));
    EXPECT_EQ(x11.window.accessibleOrigin, QPointF(0, 0));
    EXPECT_FALSE(x11.window.active);
}

TEST(KWinReport, BrokenEntriesAreLeftOutAndBrokenReportsRefused)
{
    // In the windows column, nullopt means that the whole report is refused, and a number is how
    // many entries survive. The last row also shows that id, frame and buffer are enough for an
    // entry to be kept.
    const struct {
        const char* name;
        QByteArray json;
        std::optional<std::size_t> windows;
    } cases[] = {
        {"no window", "[]", 0},
        {"not JSON", "callDBus", std::nullopt},
        {"cut short", kReport.chopped(4), std::nullopt},
        {"an object", R"({"id":"{1}"})", std::nullopt},
        {"an entry without its id", R"([{"frame":[0,0,1,1],"buffer":[0,0,1,1]}])", 0},
        {"a frame of three numbers", R"([{"id":"{1}","frame":[0,0,1],"buffer":[0,0,1,1]}])", 0},
        {"a buffer of strings", R"([{"id":"{1}","frame":[0,0,1,1],"buffer":["0","0","1","1"]}])", 0},
        {"an entry that is no object, beside a good one",
         R"([7,{"id":"{1}","frame":[0,0,1,1],"buffer":[0,0,1,1]}])", 1},
    };
    for (const auto& c : cases) {
        const auto reports = KWinScript::parseReport(c.json);
        // Must stop the test on a mismatch: below, c.windows is dereferenced on the strength of
        // reports having a value.
        ASSERT_EQ(reports.has_value(), c.windows.has_value()) << c.name;
        if (reports)
            EXPECT_EQ(reports->size(), *c.windows) << c.name;
    }
}

TEST(KWinWindowList, AWindowKeepsItsIdAcrossReportsWhileOpen)
{
    const auto report = [](const char* uuid) {
        KWinWindowReport r;
        r.uuid = QString::fromLatin1(uuid);
        r.window.caption = r.uuid;
        return r;
    };
    KWinWindowList list;
    list.update({report("a"), report("b")});
    const std::uint64_t a = list.windows()[0].id, b = list.windows()[1].id;
    EXPECT_NE(a, b);
    EXPECT_NE(a, 0u);

    // The newcomer c takes the first place, where a was, and b stays second. An id kept by
    // position would give c the id of a; it has to follow the uuid.
    list.update({report("c"), report("b")});
    ASSERT_EQ(list.windows().size(), 2u);
    EXPECT_EQ(list.windows()[1].id, b);
    const std::uint64_t c = list.windows()[0].id;
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(list.uuidOf(b), QStringLiteral("b"));
    EXPECT_EQ(list.uuidOf(c), QStringLiteral("c"));
    // Closed: its id names nothing any more, not even after it comes back.
    EXPECT_EQ(list.uuidOf(a), std::nullopt);
    list.update({report("a")});
    EXPECT_NE(list.windows()[0].id, a);
}

// The origin is derived from the id, so that each window lies elsewhere: id 3 gives (300,30).
CompositorWindow windowOf(std::int64_t pid, const char* caption, QSizeF surface, std::uint64_t id)
{
    CompositorWindow window;
    window.id = id;
    window.pid = pid;
    window.caption = QString::fromUtf8(caption);
    window.surfaceSize = surface;
    window.accessibleOrigin = QPointF(100 * id, 10 * id);
    return window;
}

TEST(CompositorWindows, TheFrameIsFoundInItsOwnWindow)
{
    const std::vector<CompositorWindow> windows = {
        windowOf(7, "a.txt - gedit", {952, 799}, 1),
        windowOf(7, "b.txt - gedit", {952, 799}, 2),
        windowOf(7, "b.txt - gedit <2>", {500, 300}, 3),
        windowOf(8, "Essai", {500, 300}, 4),
        windowOf(9, "", {640, 480}, 5),
    };
    // A title outranks a size: the frame named a.txt has the size of window 3 and still finds
    // window 1. For b.txt, windows 2 and 3 both match once the number KWin adds is set aside, and
    // 500 by 300 decides for 3. For c.txt, windows 1 and 2 are equally close at 952 by 799, and
    // the first one wins.
    const struct {
        const char* name;
        AccessibleFrame frame;
        std::optional<std::uint64_t> window;
    } cases[] = {
        {"the process's only window, whatever its title", {8, QStringLiteral("Autre"), {1, 1}}, 4},
        {"the window titled as the frame", {7, QStringLiteral("a.txt - gedit"), {500, 300}}, 1},
        {"of two with one title (KWin numbers the second), the one of the frame's size",
         {7, QStringLiteral("b.txt - gedit"), {500, 300}}, 3},
        {"no title matches: the closest in size", {7, QStringLiteral("c.txt - gedit"), {950, 800}}, 1},
        {"a frame without a name", {9, QString(), {640, 480}}, 5},
        {"a process without a window", {10, QStringLiteral("Essai"), {500, 300}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = windowShowing(windows, c.frame);
        ASSERT_EQ(found.has_value(), c.window.has_value()) << c.name;
        if (found)
            EXPECT_EQ(found->id, *c.window) << c.name;
    }
}

TEST(CompositorWindows, AnUntoldShadowMovesTheOrigin)
{
    CompositorWindow told;
    told.accessibleOrigin = QPointF(100, 80);
    told.surfaceSize = QSizeF(900, 747);
    CompositorWindow untold = told;
    untold.shadowUntold = true;
    // With a usable content offset the origin moves by it: 100 - 26 = 74 and 80 - 23 = 57.
    // Otherwise half the extra size is taken: (952 - 900) / 2 = 26 gives 74, and (799 - 747) / 2 =
    // 26 gives 54. A height of 800 would give 53.5, and 54 is expected, a whole number. A negative
    // offset counts as unusable, and a frame of the surface's own size moves nothing.
    const struct {
        const char* name;
        CompositorWindow window;
        AccessibleFrame frame;
        QPointF origin;
    } cases[] = {
        {"the compositor's origin is the client's", told, {1, {}, {952, 799}, QPointF(26, 23)}, {100, 80}},
        // gedit floating on sway: its header bar starts at (26,23).
        {"the shadow from the frame's content", untold, {1, {}, {952, 799}, QPointF(26, 23)}, {74, 57}},
        {"without content, half the extra size on each side", untold, {1, {}, {952, 800}, std::nullopt}, {74, 54}},
        {"a content offset that makes no sense", untold, {1, {}, {952, 799}, QPointF(-5, 3)}, {74, 54}},
        {"a frame no larger than its surface", untold, {1, {}, {900, 747}, std::nullopt}, {100, 80}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accessibleOriginIn(c.window, c.frame), c.origin) << c.name;
}

} // namespace
} // namespace tarvane
