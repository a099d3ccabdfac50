// The x11 layer on the headless desktop (scripts/desktop.sh), against
// mousepad (GTK 3) and the project's Qt test application.
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11SyntheticInput.h"
#include "support/AccessibilityBus.h"
#include "support/AppProcess.h"
#include "support/DesktopSuite.h"
#include "support/QtTestEnvironment.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>

// Readable texts in failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace tarvane;
using namespace tarvane::e2e;

namespace {

// The programs to start come from the build as macros. QStringLiteral takes a string literal, so
// each macro has to expand to a quoted one.
const QString kTestApp = QStringLiteral(TARVANE_TESTAPP);
const QString kCrowdedWindow = QStringLiteral(TARVANE_CROWDED_WINDOW);
// Tests count positions in this text: "Hello world" is characters 0 to 10, and the first line
// takes 31 characters with its newline, so "Second" is the range {31, 6}. A change here must be
// carried over to those ranges. It is plain ASCII, so bytes and characters agree in number.
const QString kMousepadText = QStringLiteral("Hello world, this is mousepad.\nSecond line here.\n");

// On the accessibility bus itself, as Tarvane is whenever accessibility is on.
const bool kOnTheBus = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
// Variables of one source file are initialised from top to bottom, so the environment variable
// above is set before this call. Swapping the two would register the Qt environment first.
const auto* const kQtEnvironment = addQtTestEnvironment<QApplication>("x11-tests");

// Fixture for the tests that need the live desktop. Its helpers are static and keep nothing
// between calls. A test usually starts a program, waits in waitForFocus until that program has the
// keyboard, and then reads or drives it through desktop() and ax().
class X11DesktopTest : public DesktopSuite {
protected:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be looked for
        // here before the desktop is used.
        if (IsSkipped())
            return;
        // A fatal failure in SetUp keeps the test body from running, so the bodies can count on
        // accessibility being available.
        ASSERT_TRUE(ax().isTrusted(true));
    }

    static Accessibility& ax() { return desktop().accessibility; }

    // Asks the system-wide element rather than one application, so the answer may belong to
    // whichever program has the focus. waitForFocus therefore checks the frontmost process first.
    static std::optional<AXElement> focused()
    {
        return axGet<AXElement>(ax(), ax().systemWide(), QStringLiteral("AXFocusedUIElement"));
    }

    // An attribute that could not be read gives an empty optional, which is unequal to every
    // string. Callers can thus compare the result directly: a missing answer fails the comparison
    // as a wrong one does. The name is read as Latin-1.
    static std::optional<QString> text(const AXElement& element, const char* name)
    {
        return axGet<QString>(ax(), element, QString::fromLatin1(name));
    }

    // Waits until the process is frontmost and its focused element has this role.
    static std::optional<AXElement> waitForFocus(qint64 pid, const QString& role, double seconds = 15)
    {
        // Kept outside the lambda because each turn of the wait overwrites it and the last value
        // is the result.
        std::optional<AXElement> found;
        spinUntil(
            [&] {
                // The process is checked before the focus. Otherwise a field with the same role in
                // a window that was in front earlier could be taken for the one of the program
                // just started.
                const auto front = desktop().workspace.frontmostApplication();
                if (!front || front->pid != pid)
                    return false;
                found = focused();
                return found && text(*found, "AXRole") == role;
            },
            seconds);
        // When the time runs out, the last turn may have left an element with another role here.
        // It is dropped, so that a caller gets either an element of the wanted role or nothing.
        if (found && text(*found, "AXRole") != role)
            found.reset();
        return found;
    }

    // The file lives in the caller's folder, which is deleted with `dir`. Callers declare `dir`
    // before the process, so the process object is destroyed first and the folder after it.
    static std::unique_ptr<AppProcess> startMousepad(QTemporaryDir& dir)
    {
        const QString path = dir.filePath(QStringLiteral("hello.txt"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(kMousepadText.toUtf8());
        // Closing writes out what is still buffered. Mousepad is started after that and finds the
        // whole text.
        file.close();
        return std::make_unique<AppProcess>(QStringLiteral("mousepad"), QStringList{path});
    }

    // The keys go to whichever window has the focus, so waitForFocus has to come first. Ctrl+Home
    // puts the caret at 0, and two extensions by a word select "Hello" and then " world", 11
    // characters together. The tool's result is not looked at: a failure shows when
    // waitForSelection runs out of time.
    static void selectFirstTwoWords()
    {
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+ctrl+Right"),
                 QStringLiteral("shift+ctrl+Right")});
    }

    // The keys are handled by another process, so its selection changes some time after the tool
    // has ended. Reading once would race with it.
    static bool waitForSelection(const AXElement& element, const QString& expected)
    {
        return spinUntil([&] { return text(element, "AXSelectedText") == expected; }, 5);
    }

    // An element reached through children lists, with the one whose list held it.
    struct Walked {
        AXElement element;
        // Left as a default element for the application itself, which was not reached through a
        // list.
        AXElement parent;
    };

    // Breadth first from the application, as the composer search reads it.
    static std::vector<Walked> walk(qint64 pid, size_t limit)
    {
        // Starts from the application element and follows AXChildren alone, so an element that the
        // focus lookup knows but no children list names does not turn up here.
        const AXElement root = ax().application(pid);
        std::vector<Walked> walked;
        std::deque<Walked> pending{{root, {}}};
        // The limit counts the elements already read, not those still queued. It is also what ends
        // the walk if the lists should form a circle, since no record of visited elements is kept.
        while (!pending.empty() && walked.size() < limit) {
            Walked next = std::move(pending.front());
            pending.pop_front();
            (void)text(next.element, "AXRole");
            // An element whose children cannot be read is treated as a leaf. It stays in the
            // result, and the walk goes on with the others.
            if (auto children = axGet<std::vector<AXElement>>(ax(), next.element, QStringLiteral("AXChildren")))
                for (const AXElement& child : *children)
                    pending.push_back({child, next.element});
            // Moved as the last step, because the loop above still copies next.element as the
            // parent of each child.
            walked.push_back(std::move(next));
        }
        return walked;
    }
};

// --- accessibility ---------------------------------------------------------

TEST_F(X11DesktopTest, ReadsMousepadsFocusedTextAreaAndSelection)
{
    // Declared before the process so that it is destroyed after it: the folder must outlast the
    // program that has the file open.
    QTemporaryDir dir;
    auto mousepad = startMousepad(dir);
    const auto area = waitForFocus(mousepad->pid(), QStringLiteral("AXTextArea"));
    ASSERT_TRUE(area) << "mousepad's text view never had the focus";

    EXPECT_EQ(text(*area, "AXValue"), kMousepadText);
    // 49 characters with both newlines, the same as QString's length because the text is ASCII.
    EXPECT_EQ(axGet<std::int64_t>(ax(), *area, QStringLiteral("AXNumberOfCharacters")), kMousepadText.size());
    EXPECT_TRUE(ax().isSettable(*area, QStringLiteral("AXValue")));
    // Handles are compared by value. Later tests look for the focused element in lists and compare
    // it with other lookups, which works because two lookups of one object are equal.
    EXPECT_EQ(focused(), area) << "the same object must give equal handles";

    selectFirstTwoWords();
    ASSERT_TRUE(waitForSelection(*area, QStringLiteral("Hello world")));
    // A range is a start and a length, not a start and an end: {0, 11} is "Hello world" without
    // the comma at position 11.
    EXPECT_EQ(axGet<AXRange>(ax(), *area, QStringLiteral("AXSelectedTextRange")), (AXRange{0, 11}));

    // The selection lies inside the text view, on its first line, and a
    // range on the second line is drawn one line lower.
    const auto frame = axGet<QRectF>(ax(), *area, QStringLiteral("AXFrame"));
    const auto first = ax().parameterizedAttribute(*area, QStringLiteral("AXBoundsForRange"), AXRange{0, 11});
    // Position 31 is the first character after the first newline, and 6 is the length of "Second".
    const auto second = ax().parameterizedAttribute(*area, QStringLiteral("AXBoundsForRange"), AXRange{31, 6});
    // Tested before the values are opened below, as dereferencing an empty optional is undefined.
    ASSERT_TRUE(frame && first && second);
    const QRectF word = std::get<QRectF>(*first);
    const QRectF below = std::get<QRectF>(*second);
    EXPECT_TRUE(frame->contains(word)) << "selection outside the text view";
    // The selection starts at character 0, so its left and top edges should lie within a small
    // margin of the view's own.
    EXPECT_LT(word.left() - frame->left(), 10);
    EXPECT_LT(word.top() - frame->top(), 10);
    EXPECT_GT(word.width(), 40);
    EXPECT_GT(word.height(), 8);
    EXPECT_LT(word.height(), 40);
    // The second line begins where the first one ends, and both ranges start in the first column,
    // hence the same left edge within 2.
    EXPECT_NEAR(below.top(), word.bottom(), 4);
    EXPECT_NEAR(below.left(), word.left(), 2);
}

// A Qt program is on the bus itself while accessibility is on; its own
// objects answer on the main thread, which a read of them would block until
// the time-out.
TEST_F(X11DesktopTest, OurOwnProcessIsNeverAmongTheApplicationsAsked)
{
    // Gives our own process a real top-level window, so that it has what an application in the
    // list would have.
    QWidget window;
    window.setWindowTitle(QStringLiteral("ours"));
    window.show();
    QTemporaryDir dir;
    auto mousepad = startMousepad(dir);
    ASSERT_TRUE(waitForFocus(mousepad->pid(), QStringLiteral("AXTextArea")));
    window.hide();
    const std::vector<RunningApp> running = desktop().workspace.runningApplications();
    const auto listed = [&](std::int64_t pid) {
        return std::any_of(running.begin(), running.end(), [&](const RunningApp& app) { return app.pid == pid; });
    };
    // Mousepad has to be listed as well. With an empty list the next check would pass and show
    // nothing.
    EXPECT_TRUE(listed(mousepad->pid()));
    EXPECT_FALSE(listed(QCoreApplication::applicationPid()));
}

// Compares two accounts of one selection: the box the test application prints on its standard
// output and the bounds accessibility gives. Each turn starts a new process, once for the
// many-line text and once for the one-line field.
TEST_F(X11DesktopTest, ReadsTheAccessibleQtApplication)
{
    struct Case {
        const char* focus;
        const char* role;
        const char* selected;
    };
    // The selected word is the end of the line field's text but lies in the middle of the text
    // field, so there the bounds must begin at the right character and not at the field's edge.
    const Case cases[] = {{"text", "AXTextArea", "monde"}, {"line", "AXTextField", "seule"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        AppProcess app(kTestApp,
                       {QStringLiteral("--text"), QStringLiteral("Bonjour le monde entier\ndeuxième ligne"),
                        QStringLiteral("--line"), QStringLiteral("ligne seule"), QStringLiteral("--focus"),
                        QString::fromLatin1(c.focus), QStringLiteral("--select"), QString::fromLatin1(c.selected)},
                       qtAppEnvironment(QtAccessibility::on));
        // Four numbers follow the prefix: left, top, width and height. The line is checked after
        // "ready " has come, so a program that fails to start is reported as that first.
        const auto drawn = app.waitForLine(QStringLiteral("selection "));
        ASSERT_TRUE(app.waitForLine(QStringLiteral("ready ")));
        ASSERT_TRUE(drawn);
        const auto field = waitForFocus(app.pid(), QString::fromLatin1(c.role));
        ASSERT_TRUE(field);
        // Without this wait the range read next could still be the one from before the selection
        // was seen on the bus.
        ASSERT_TRUE(waitForSelection(*field, QString::fromLatin1(c.selected)));

        const auto range = axGet<AXRange>(ax(), *field, QStringLiteral("AXSelectedTextRange"));
        ASSERT_TRUE(range);
        const auto bounds = ax().parameterizedAttribute(*field, QStringLiteral("AXBoundsForRange"), *range);
        ASSERT_TRUE(bounds);
        const QRectF rect = std::get<QRectF>(*bounds);
        const QStringList box = drawn->split(QLatin1Char(' '));
        // A line with other than four parts ends the test here, before box[3] is read.
        ASSERT_EQ(box.size(), 4);
        const QRectF own(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
        // The printed box has a different meaning in each case. For the text it surrounds the word
        // and is compared edge by edge; for the line it surrounds the whole field, so only
        // containment can be asked.
        if (QLatin1String(c.focus) == QLatin1String("text")) {
            // Where the application itself draws the selected word.
            EXPECT_NEAR(rect.left(), own.left(), 3);
            EXPECT_NEAR(rect.top(), own.top(), 3);
            EXPECT_NEAR(rect.width(), own.width(), 8);
            EXPECT_NEAR(rect.height(), own.height(), 4);
        } else {
            // The application reports its one-line field: the word is inside it.
            EXPECT_TRUE(own.adjusted(-1, -1, 1, 1).contains(rect)) << "word outside its field";
            // A box with next to no width would pass the containment check, so the word must also
            // have a real extent.
            EXPECT_GT(rect.width(), 10);
        }
    }
}

// Where the window system knows only where windows are (Wayland), the
// extents an application gives within its window are moved by the window's
// origin; none when that origin is unknown, rather than a wrong place. GTK
// measures from its window's client area (Qt on X11 answers in screen
// coordinates whatever is asked).
TEST_F(X11DesktopTest, ExtentsWithinTheWindowAreMovedByItsOrigin)
{
    QTemporaryDir dir;
    auto mousepad = startMousepad(dir);
    const auto area = waitForFocus(mousepad->pid(), QStringLiteral("AXTextArea"));
    ASSERT_TRUE(area);
    // waitForFocus has just seen mousepad in front, so the active window is mousepad's.
    const auto active = runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    ASSERT_TRUE(active);
    const auto info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromLatin1(active->trimmed())});
    ASSERT_TRUE(info);
    // Takes the rest of the line after the label, so "Absolute upper-left X:  120" gives 120. A
    // missing label gives -1, which the checks on the origin below turn into a failure.
    const auto corner = [&](const char* axis) {
        const QString label = QStringLiteral("Absolute upper-left %1:").arg(QLatin1String(axis));
        const QString all = QString::fromLatin1(*info);
        const qsizetype at = all.indexOf(label);
        return at < 0 ? -1.0 : all.mid(at + label.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toDouble();
    };
    const QPointF origin(corner("X"), corner("Y"));
    // At the corner, figures within the window and figures on the screen would be the same, and
    // the test would pass without anything being moved.
    ASSERT_GT(origin.x(), 0) << "the window must not be at the screen's corner";
    ASSERT_GT(origin.y(), 0);

    // Takes the reader as an argument so that the same question, the bounds of "Hello", goes both
    // to the desktop's reader and to the one built for each case. A value of another kind counts
    // as no bounds.
    const auto boundsOf = [](Accessibility& reader, const AXElement& element) {
        const auto value = reader.parameterizedAttribute(element, QStringLiteral("AXBoundsForRange"), AXRange{0, 5});
        const QRectF* rect = value ? std::get_if<QRectF>(&*value) : nullptr;
        return rect ? std::optional<QRectF>(*rect) : std::nullopt;
    };
    // The desktop's own answers, in screen coordinates, are the reference that the cases below are
    // measured against.
    const auto word = boundsOf(ax(), *area);
    const auto frame = axGet<QRectF>(ax(), *area, QStringLiteral("AXFrame"));
    const auto window = axGet<AXElement>(ax(), *area, QStringLiteral("AXWindow"));
    const auto title = window ? text(*window, "AXTitle") : std::nullopt;
    ASSERT_TRUE(word && frame && title);

    // `given` is the origin told to the reader, and `moved` is how far the result must then lie
    // from the screen's figures. With a true origin of (120, 90), a given one of (420, -10) must
    // shift it by (300, -100).
    struct Case {
        const char* name;
        std::optional<QPointF> given;
        std::optional<QPointF> moved; // from the screen's figures; none: no place
    };
    const Case cases[] = {
        {"the window's own origin", origin, QPointF()},
        {"an origin elsewhere", origin + QPointF(300, -100), QPointF(300, -100)},
        {"no origin known", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AtspiAccessibility::Window> asked;
        // The callback stands in for the window system: it notes which window was asked about and
        // answers with this case's origin. It captures by reference, so `asked` and `c` have to
        // outlive the reader.
        AtspiAccessibility placed({}, [&](const AtspiAccessibility::Window& window) {
            asked.push_back(window);
            return c.given;
        });
        // The element is looked up again through this reader, starting from the application, so
        // that the reads below rest on its own handle.
        const auto mine =
            axGet<AXElement>(placed, placed.application(mousepad->pid()), QStringLiteral("AXFocusedUIElement"));
        ASSERT_TRUE(mine);
        const auto placedWord = boundsOf(placed, *mine);
        const auto placedFrame = axGet<QRectF>(placed, *mine, QStringLiteral("AXFrame"));
        // An empty optional differs from any rectangle, so the first branch also fails if no place
        // came back at all.
        if (c.moved) {
            EXPECT_EQ(placedWord, word->translated(*c.moved));
            EXPECT_EQ(placedFrame, frame->translated(*c.moved));
        } else {
            EXPECT_FALSE(placedWord);
            EXPECT_FALSE(placedFrame);
        }
        // A size is the same wherever the window is.
        EXPECT_EQ(axGet<QPointF>(placed, *mine, QStringLiteral("AXSize")), QPointF(frame->width(), frame->height()));
        // The loop below passes on an empty list, so there must have been at least one question.
        ASSERT_FALSE(asked.empty());
        // Process and title together tell which window is meant. Every question must name
        // mousepad's window, even in the case where no origin is given.
        for (const AtspiAccessibility::Window& seen : asked)
            EXPECT_EQ(seen, (AtspiAccessibility::Window{mousepad->pid(), *title})) << qPrintable(seen.title);
    }
}

// The tree can be reached in two ways, by asking for the focus and by following children lists.
// Both must lead to equal handles with the same title and frame, and AXParent must lead back to
// the element whose list held the child.
TEST_F(X11DesktopTest, ElementsFromChildrenListsAreTheApplicationsOwn)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<AppProcess>(QTemporaryDir&)> start;
        // Text roles come under AX names, while the button's role comes as AT-SPI's "push button".
        const char* focusedRole;
    };
    const Case cases[] = {
        {"mousepad", [](QTemporaryDir& dir) { return startMousepad(dir); }, "AXTextArea"},
        {"crowded Qt window",
         [](QTemporaryDir&) {
             return std::make_unique<AppProcess>(kCrowdedWindow,
                                                 QStringList{QStringLiteral("--rows"), QStringLiteral("3")},
                                                 qtAppEnvironment(QtAccessibility::on));
         },
         "push button"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto app = c.start(dir);
        const auto focus = waitForFocus(app->pid(), QString::fromLatin1(c.focusedRole));
        ASSERT_TRUE(focus);

        const std::vector<Walked> walked = walk(app->pid(), 3000);
        // Shows that the walk got into the window at all. It also makes begin() + 1 below a valid
        // start, which leaves out the application, as the walk knows no parent for it.
        ASSERT_GT(walked.size(), 20u);
        // The focus lookup and the children lists name the same element.
        const auto same = std::find_if(walked.begin(), walked.end(), [&](const Walked& w) { return w.element == *focus; });
        // Ends the test before `same` is dereferenced, which would be undefined at end().
        ASSERT_NE(same, walked.end()) << "focused element not among the children";
        EXPECT_EQ(text(same->element, "AXTitle"), text(*focus, "AXTitle"));
        EXPECT_EQ(axGet<QRectF>(ax(), same->element, QStringLiteral("AXFrame")),
                  axGet<QRectF>(ax(), *focus, QStringLiteral("AXFrame")));
        // Every element answers the other reads as itself.
        for (auto it = walked.begin() + 1; it != walked.end(); ++it)
            ASSERT_EQ(axGet<AXElement>(ax(), it->element, QStringLiteral("AXParent")), it->parent)
                << qPrintable(it->element.key);
    }
}

// The order is judged by position on the screen: within a row, the children as listed must go from
// left to right. The rows are recognised by their number of children, 14 + 14 = 28.
TEST_F(X11DesktopTest, ChildrenListsKeepTheApplicationsOrder)
{
    AppProcess app(kCrowdedWindow, {QStringLiteral("--rows"), QStringLiteral("3")},
                   qtAppEnvironment(QtAccessibility::on));
    ASSERT_TRUE(waitForFocus(app.pid(), QStringLiteral("push button")));
    // Each row holds 14 labels and 14 check boxes side by side.
    int rows = 0;
    for (const Walked& w : walk(app.pid(), 3000)) {
        const auto children = axGet<std::vector<AXElement>>(ax(), w.element, QStringLiteral("AXChildren"));
        if (!children || children->size() != 28)
            continue;
        ++rows;
        std::vector<double> lefts;
        // A child whose position cannot be read counts as 0, so behind one already placed further
        // right it breaks the order and shows up as a failure.
        for (const AXElement& child : *children)
            lefts.push_back(axGet<QPointF>(ax(), child, QStringLiteral("AXPosition")).value_or(QPointF()).x());
        EXPECT_TRUE(std::is_sorted(lefts.begin(), lefts.end(), std::less_equal<>()) && lefts.front() < lefts.back())
            << "row " << rows << " out of order";
    }
    // The loop skips whatever does not look like a row, so without this count it would also pass
    // when no row was found.
    EXPECT_EQ(rows, 3);
}

// A stopped process keeps its connection to the bus but answers nothing. The test sees to it that
// a whole series of reads ends early, not just the first, and that the application is read again
// once it runs.
TEST_F(X11DesktopTest, StoppedApplicationDoesNotFreezeTreeReads)
{
    AppProcess app(kCrowdedWindow, {QStringLiteral("--rows"), QStringLiteral("100")},
                   qtAppEnvironment(QtAccessibility::on));
    ASSERT_TRUE(waitForFocus(app.pid(), QStringLiteral("push button")));
    // Fetched while the application still answers, so that the reads after the stop begin with
    // valid handles.
    const auto window = axGet<AXElement>(ax(), ax().application(app.pid()), QStringLiteral("AXFocusedWindow"));
    ASSERT_TRUE(window);
    // Reading the window's children sends for the next level's ahead.
    const auto children = axGet<std::vector<AXElement>>(ax(), *window, QStringLiteral("AXChildren"));
    ASSERT_TRUE(children && !children->empty());

    app.stop();
    QElapsedTimer timer;
    timer.start();
    int answered = 0;
    // Two reads for each child share the 3 seconds allowed below. With 100 children that would be
    // 200 reads, or 15 ms for each, so they cannot all wait for a time-out of their own.
    for (const AXElement& child : *children) {
        answered += text(child, "AXRole").has_value();
        const auto grandchildren = axGet<std::vector<AXElement>>(ax(), child, QStringLiteral("AXChildren"));
        // An empty list is not counted as an answer; only grandchildren that really came over are.
        answered += grandchildren && !grandchildren->empty();
    }
    const double elapsed = timer.elapsed() / 1000.0;
    EXPECT_EQ(answered, 0);
    EXPECT_LT(elapsed, 3.0) << "tree reads from a stopped application took " << elapsed << " s";

    // The reader leaves a hung application alone for kHungPauseSeconds, so the wait has to be
    // longer than that. The handle from before the stop must then work again.
    app.resume();
    EXPECT_TRUE(spinUntil([&] { return text(children->front(), "AXRole").has_value(); },
                          AtspiAccessibility::kHungPauseSeconds + 5));
}

// The window system still knows such a program while accessibility does not. The reads must then
// come back empty instead of giving another program's element, and the name has to come from the
// process.
TEST_F(X11DesktopTest, QtApplicationStartedWithoutAccessibilityIsNotOnTheBus)
{
    // Switched off before the program starts, so that it comes up with accessibility off on the
    // session bus too.
    setAccessibilityEnabled(false);
    AppProcess app(kTestApp, {QStringLiteral("--text"), QStringLiteral("invisible")},
                   qtAppEnvironment(QtAccessibility::off));
    // The result is kept and checked after the switch is back on. An assertion at this point would
    // leave the test with accessibility off for the ones that follow.
    const bool ready = app.waitForLine(QStringLiteral("ready ")).has_value();
    setAccessibilityEnabled(true);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto front = desktop().workspace.frontmostApplication();
            return front && front->pid == app.pid();
        },
        10));

    // The cast to a reference throws if the desktop's reader is of another type, so the test
    // cannot pass quietly on an empty pointer.
    for (const auto& [pid, name] : dynamic_cast<AtspiAccessibility&>(ax()).applications())
        EXPECT_NE(pid, app.pid()) << qPrintable(name);
    EXPECT_FALSE(focused()) << "nothing is focused for an application the bus does not know";
    EXPECT_FALSE(ax().attribute(ax().application(app.pid()), QStringLiteral("AXRole")));
    const auto front = desktop().workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->localizedName, QStringLiteral("tarvane-testapp")) << "named after its process";
}

// Writes through accessibility and then reads back until the change is seen, since a request that
// was accepted is carried out in the other process a little later.
TEST_F(X11DesktopTest, SettingValueFocusAndSelectionReachTheQtApplication)
{
    AppProcess app(kTestApp, {QStringLiteral("--text"), QStringLiteral("avant"), QStringLiteral("--line"),
                              QStringLiteral("ligne")},
                   qtAppEnvironment(QtAccessibility::on));
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready ")));
    const auto area = waitForFocus(app.pid(), QStringLiteral("AXTextArea"));
    ASSERT_TRUE(area);

    EXPECT_TRUE(ax().setAttribute(*area, QStringLiteral("AXValue"), QStringLiteral("après")));
    EXPECT_TRUE(spinUntil([&] { return text(*area, "AXValue") == QStringLiteral("après"); }, 5));
    // Start 1 and length 3 in "après" give "prè". The accented letter counts as one character
    // though it takes two bytes in UTF-8, so a range counted in bytes would fall short.
    EXPECT_TRUE(ax().setAttribute(*area, QStringLiteral("AXSelectedTextRange"), AXRange{1, 3}));
    EXPECT_TRUE(waitForSelection(*area, QStringLiteral("prè")));

    // The one-line field, found among the window's children, takes the focus.
    const auto window = axGet<AXElement>(ax(), ax().application(app.pid()), QStringLiteral("AXFocusedWindow"));
    ASSERT_TRUE(window);
    const auto children = axGet<std::vector<AXElement>>(ax(), *window, QStringLiteral("AXChildren"));
    ASSERT_TRUE(children);
    std::optional<AXElement> line;
    // The window's own list is enough, as the field is a direct child. Were there several text
    // fields, the last would be kept.
    for (const AXElement& child : *children) {
        if (text(child, "AXRole") == QStringLiteral("AXTextField"))
            line = child;
    }
    ASSERT_TRUE(line);
    // Focus can be given but not taken away, so false is refused. It is tried first, while the
    // text area has the focus.
    EXPECT_FALSE(ax().setAttribute(*line, QStringLiteral("AXFocused"), false));
    EXPECT_TRUE(ax().setAttribute(*line, QStringLiteral("AXFocused"), true));
    // `line` is known to hold an element here, so an empty lookup is unequal to it and the wait
    // goes on.
    EXPECT_TRUE(spinUntil([&] { return focused() == line; }, 5));
    EXPECT_EQ(axGet<bool>(ax(), *line, QStringLiteral("AXFocused")), true);

    // Wrongly typed or unknown requests are refused, not misapplied.
    EXPECT_FALSE(ax().setAttribute(*area, QStringLiteral("AXValue"), std::int64_t{3}));
    EXPECT_FALSE(ax().setAttribute(*area, QStringLiteral("AXTitle"), QStringLiteral("x")));
    EXPECT_FALSE(ax().parameterizedAttribute(*area, QStringLiteral("AXBoundsForRange"), QStringLiteral("0")));
    EXPECT_FALSE(ax().parameterizedAttribute(*area, QStringLiteral("AXBoundsForRange"), AXRange{-1, 2}));
    // A refused write must leave the text as it was: the value set at the beginning is still there
    // after the number was turned down.
    EXPECT_EQ(text(*area, "AXValue"), QStringLiteral("après"));
}

// A long text is read in pieces, the next piece sent for while one comes
// over: whatever the order the pieces are asked in, each is the text of its
// own range.
TEST_F(X11DesktopTest, PiecesOfALongTextAreEachTheirOwnRange)
{
    QString whole;
    for (int line = 0; whole.size() < 250'000; ++line)
        whole += QStringLiteral("%1 é ").arg(line, 6, 10, QLatin1Char('0')) + QString(90, QChar(u'a' + line % 26))
                 + u'\n';
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("long.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(whole.toUtf8());
    file.close();
    AppProcess mousepad(QStringLiteral("mousepad"), {file.fileName()});
    const auto area = waitForFocus(mousepad.pid(), QStringLiteral("AXTextArea"));
    ASSERT_TRUE(area);
    const auto count = [&] { return axGet<std::int64_t>(ax(), *area, QStringLiteral("AXNumberOfCharacters")); };
    // The text may come into the view bit by bit. Ranges near the end exist only once the full
    // count is there.
    ASSERT_TRUE(spinUntil([&] { return count() == whole.size(); }, 10)) << "mousepad never showed the whole file";

    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> pieces; // start, length
    };
    const int n = static_cast<int>(whole.size());
    // The first two rows ask for what a reader would expect next. The others break that: after 0
    // and 60,000 the next piece would be 120,000, but 30,000 is asked for, and what was sent for
    // ahead must not be handed out in its place.
    const Case cases[] = {
        {"in order, the last piece shorter", {{0, 100'000}, {100'000, 100'000}, {200'000, n - 200'000}}},
        {"in order, pieces of one size", {{0, 50'000}, {50'000, 50'000}, {100'000, 50'000}, {150'000, 50'000}}},
        {"a series broken off", {{0, 60'000}, {60'000, 60'000}, {30'000, 60'000}, {90'000, 60'000}}},
        {"backwards", {{150'000, 50'000}, {100'000, 50'000}, {50'000, 50'000}}},
        {"the same piece twice", {{10'000, 40'000}, {50'000, 40'000}, {50'000, 40'000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and kept until its last piece has been read.
        const AXBudget budget(ax(), 5);
        for (const auto& [start, length] : c.pieces) {
            const auto text =
                ax().parameterizedAttribute(*area, QStringLiteral("AXStringForRange"), AXRange{start, length});
            const QString* read = text ? std::get_if<QString>(&*text) : nullptr;
            ASSERT_TRUE(read) << start;
            // Compared inside EXPECT_TRUE, so a failure prints the start and length and not two
            // texts of up to 100,000 characters.
            EXPECT_TRUE(*read == whole.mid(start, length)) << "piece at " << start << " of " << length;
        }
    }
}

// Covers single reads and the focus lookup, where the test on the crowded window covers a long
// series. The handle is taken before the stop, because none could be had afterwards.
TEST_F(X11DesktopTest, StoppedApplicationDoesNotFreezeReads)
{
    QTemporaryDir dir;
    auto mousepad = startMousepad(dir);
    const auto area = waitForFocus(mousepad->pid(), QStringLiteral("AXTextArea"));
    ASSERT_TRUE(area);

    mousepad->stop();
    // A bound on how long a call may hang, far below the bus's own 25 s.
    const double limit = 3.0;
    QElapsedTimer timer;
    timer.start();
    const auto value = ax().attribute(*area, QStringLiteral("AXValue"));
    const auto lookup = focused();
    const auto selection = ax().attribute(*area, QStringLiteral("AXSelectedText"));
    // Taken before the checks, as one of them reads from the stopped application again and would
    // add to the time.
    const double elapsed = timer.elapsed() / 1000.0;
    EXPECT_FALSE(value);
    EXPECT_FALSE(selection);
    // The lookup itself may still return an element, but no text may come with it.
    EXPECT_FALSE(lookup && text(*lookup, "AXValue"));
    EXPECT_LT(elapsed, limit) << "reads from a stopped application took " << elapsed << " s";

    // Once it runs again, it is asked again after the pause.
    mousepad->resume();
    EXPECT_TRUE(spinUntil([&] { return text(*area, "AXValue") == kMousepadText; },
                          AtspiAccessibility::kHungPauseSeconds + 5));
}

// --- synthetic input and clipboard ----------------------------------------

TEST_F(X11DesktopTest, SyntheticCopyTakesMousepadsSelectionInEveryLayout)
{
    QTemporaryDir dir;
    auto mousepad = startMousepad(dir);
    const auto area = waitForFocus(mousepad->pid(), QStringLiteral("AXTextArea"));
    ASSERT_TRUE(area);
    selectFirstTwoWords();
    ASSERT_TRUE(waitForSelection(*area, QStringLiteral("Hello world")));

    // "ru" has no Latin letters: the copy then goes through a borrowed keycode.
    for (const char* layout : {"us", "fr", "ru", "us"}) {
        SCOPED_TRACE(layout);
        // The layout belongs to the whole display and not to this test. The list ends with "us"
        // again, which also tries the ordinary way once more after the borrowed keycode.
        ASSERT_TRUE(runTool(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout)}));
        // Lets the event loop take in the change of layout before a keycode is looked up.
        spinFor(0.2);
        const bool latin = QLatin1String(layout) != QLatin1String("ru");
        EXPECT_EQ(dynamic_cast<X11SyntheticInput&>(desktop().input).keycodeForLetter(u'c').has_value(), latin);
        // Each layout copies the same words, so the clipboard is first given another text. "Hello
        // world" can then come only from this turn's copy.
        desktop().pasteboard.setString(QStringLiteral("before"));
        // Our own write raises the change count too. It has to be taken in before the count is
        // read, or it would be mistaken for the copy.
        spinFor(0.1);
        const auto count = desktop().pasteboard.changeCount();
        // A modifier left down would join the key press below and make it another shortcut.
        ASSERT_FALSE(desktop().input.modifiersHeld());
        desktop().input.keyPress(KeyCodes::C, EventFlags::Command);
        EXPECT_TRUE(spinUntil([&] { return desktop().pasteboard.changeCount() != count; }, 3));
        EXPECT_EQ(desktop().pasteboard.string(), QStringLiteral("Hello world"));
        // The text itself is untouched: no stray "c" was typed.
        EXPECT_EQ(text(*area, "AXValue"), kMousepadText);
    }
}

// A real press is imitated with xdotool, key by key. The four modifiers must be reported while
// they are down, and an ordinary letter must not.
TEST_F(X11DesktopTest, ModifiersHeldFollowsThePhysicalKeys)
{
    struct Case {
        const char* key;
        bool counts;
    };
    for (const Case& c : {Case{"ctrl", true}, Case{"alt", true}, Case{"shift", true}, Case{"super", true},
                          Case{"a", false}}) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QString::fromLatin1(c.key)}));
        EXPECT_EQ(desktop().input.modifiersHeld(), c.counts);
        // Each key is released before the next turn, as one left down would make the later checks,
        // and other tests, see a held modifier.
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QString::fromLatin1(c.key)}));
        EXPECT_FALSE(desktop().input.modifiersHeld());
    }
}

TEST_F(X11DesktopTest, ClickFocusesTheFieldUnderThePointAndIsSeenGlobally)
{
    AppProcess app(kTestApp, {QStringLiteral("--line"), QStringLiteral("ligne")},
                   qtAppEnvironment(QtAccessibility::on));
    ASSERT_TRUE(app.waitForLine(QStringLiteral("ready ")));
    // The focus begins in the other field, so its arrival in the one-line field below is the
    // click's doing.
    ASSERT_TRUE(waitForFocus(app.pid(), QStringLiteral("AXTextArea")));
    const auto window = axGet<AXElement>(ax(), ax().application(app.pid()), QStringLiteral("AXFocusedWindow"));
    ASSERT_TRUE(window);
    std::optional<QPointF> target;
    // On a temporary optional, value_or returns the vector by value, so the loop keeps it alive to
    // its end. No answer gives an empty list, and the check on `target` then fails.
    for (const AXElement& child : axGet<std::vector<AXElement>>(ax(), *window, QStringLiteral("AXChildren"))
                                      .value_or(std::vector<AXElement>{})) {
        if (text(child, "AXRole") == QStringLiteral("AXTextField"))
            if (const auto frame = axGet<QRectF>(ax(), child, QStringLiteral("AXFrame")))
                target = frame->center();
    }
    ASSERT_TRUE(target);

    // The observers write into these two lists by reference. Declared first, they are destroyed
    // after the observers.
    std::vector<QPointF> releases;
    std::vector<std::uint32_t> keys;
    auto mouseWatch = desktop().events.observeLeftMouseUp([&](QPointF at) { releases.push_back(at); });
    auto keyWatch = desktop().events.observeKeyDown([&](std::uint32_t key) { keys.push_back(key); });

    // The pointer is brought to the place before the button goes down, as with a real mouse.
    desktop().input.mouse(MouseEventType::Moved, *target);
    desktop().input.mouse(MouseEventType::LeftDown, *target);
    desktop().input.mouse(MouseEventType::LeftUp, *target);
    EXPECT_TRUE(waitForFocus(app.pid(), QStringLiteral("AXTextField"), 5));
    // The pointer's place comes in whole pixels, while a centre may fall on a half, so the target
    // is rounded for the comparison.
    EXPECT_TRUE(spinUntil([&] { return desktop().input.pointerLocation() == target->toPoint(); }, 2));
    ASSERT_TRUE(spinUntil([&] { return !releases.empty(); }, 2));
    EXPECT_NEAR(releases.front().x(), target->x(), 1);
    EXPECT_NEAR(releases.front().y(), target->y(), 1);

    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(spinUntil([&] { return !keys.empty(); }, 2));
    EXPECT_EQ(keys.front(), 53u) << "Escape as its virtual key code";

    // An ended observation hears nothing more.
    keyWatch.reset();
    keys.clear();
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    // Gives a wrongly delivered key the time to arrive. Checked at once, the empty list would
    // prove nothing.
    spinFor(0.3);
    EXPECT_TRUE(keys.empty());
}

// The content whose data could be read; none when the owner did not answer.
std::optional<std::vector<PasteboardItem>> readableItems(Pasteboard& board)
{
    const auto read = board.readItems();
    if (!read)
        return std::nullopt;
    std::vector<PasteboardItem> items;
    for (const PasteboardItemRead& item : *read) {
        // The item is added before its types are looked at, so one with no readable type stays as
        // an empty item and the number of items is kept.
        PasteboardItem& entry = items.emplace_back();
        for (const auto& [type, bytes] : item) {
            if (bytes)
                entry.emplace_back(type, *bytes);
        }
    }
    return items;
}

// Goes the whole way of a saved clipboard: another program owns it, we read it, that program ends,
// and we offer the saved copy. What xclip reads before and after is the independent measure.
TEST_F(X11DesktopTest, ForeignClipboardIsSnapshottedAndRestoredByteForByte)
{
    Pasteboard& board = desktop().pasteboard;
    std::vector<PasteboardItem> snapshot;
    std::map<QString, QByteArray> offered;
    {
        // The block is the owner's lifetime. At its closing brace the process ends, so what is
        // served afterwards can come only from the snapshot.
        AppProcess owner(kTestApp, {QStringLiteral("--own-clipboard"), QStringLiteral("--geometry"),
                                    QStringLiteral("900,600,300,200")},
                         qtAppEnvironment(QtAccessibility::off));
        ASSERT_TRUE(owner.waitForLine(QStringLiteral("clipboard-owned")));
        for (const char* type : {"image/png", "text/html", "text/plain"}) {
            const auto bytes = runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"),
                                                                 QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                                 QString::fromLatin1(type), QStringLiteral("-o")});
            ASSERT_TRUE(bytes && !bytes->isEmpty()) << type;
            offered[QString::fromLatin1(type)] = *bytes;
        }
        const auto before = board.changeCount();
        // A read without an answer becomes an empty snapshot here, which the check on its size
        // after the block reports.
        snapshot = readableItems(board).value_or(std::vector<PasteboardItem>{});
        EXPECT_EQ(board.changeCount(), before) << "reading is not a change";
    }
    ASSERT_EQ(snapshot.size(), 1u);
    std::map<QString, QByteArray> saved(snapshot.front().begin(), snapshot.front().end());
    for (const auto& [type, bytes] : offered) {
        // Asked with count first, because operator[] would add an empty entry for a missing type.
        ASSERT_TRUE(saved.count(type)) << qPrintable(type);
        EXPECT_EQ(saved[type], bytes) << qPrintable(type);
    }
    // These names are part of the clipboard's machinery and not content. Saved and written back,
    // they would be offered as if they were data.
    for (const char* pseudo : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "application/x-qt-image"})
        EXPECT_FALSE(saved.count(QString::fromLatin1(pseudo))) << pseudo;

    // The owner is gone; we serve the saved content from now on.
    const auto count = board.changeCount();
    board.writeItems(snapshot);
    EXPECT_TRUE(spinUntil([&] { return board.changeCount() != count; }, 2)) << "our own write counts";
    // We are the owner now, so xclip's request is answered by our own process. That needs the
    // event loop to turn while the tool runs.
    for (const auto& [type, bytes] : offered) {
        const auto served = runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                              QStringLiteral("-t"), type, QStringLiteral("-o")});
        ASSERT_TRUE(served) << qPrintable(type);
        EXPECT_EQ(*served, bytes) << qPrintable(type);
    }
    EXPECT_EQ(board.string(), QString::fromUtf8(offered[QStringLiteral("text/plain")]));
}

// The bytes must come through as they are, even where they are not valid text. STRING is the
// exception: it is Latin-1 by definition and is turned into UTF-8.
TEST_F(X11DesktopTest, ForeignTypesAreReadAsTheOwnerSendsThem)
{
    Pasteboard& board = desktop().pasteboard;
    QTemporaryDir dir;
    auto offer = [&](const QByteArray& bytes, const QString& target) {
        QFile file(dir.filePath(QStringLiteral("offered")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Read before the tool runs, so that the wait below sees the change of owner even if it
        // happens before the tool returns.
        const auto count = board.changeCount();
        EXPECT_TRUE(runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                      QStringLiteral("-t"), target, QStringLiteral("-i"),
                                                      file.fileName()}));
        EXPECT_TRUE(spinUntil([&] { return board.changeCount() != count; }, 3));
    };
    // Several megabytes come in chunks (an incremental transfer).
    QByteArray large(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The bytes run through all 256 values in turn, and each block of 4096 begins one higher than
    // the last: 0, 1, 2. A chunk lost or swapped with its neighbour therefore shows. The 17 extra
    // bytes make the last chunk an odd size.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 131 + i / 4096) & 0xff);
    // `target` is the name the owner offers and `type` the one we must list it under: UTF8_STRING
    // and STRING both become plain text. The byte arrays are given with their lengths, as a NUL
    // would otherwise end them.
    const struct {
        const char* name;
        QByteArray bytes;
        QString target;
        QString type;
    } cases[] = {
        {"invalid UTF-8 as UTF8_STRING", QByteArray("\xff\xfe", 2), QStringLiteral("UTF8_STRING"), kPlainTextType},
        {"invalid UTF-8 as text/plain", QByteArray("\xff\xfe", 2), kPlainTextType, kPlainTextType},
        {"a trailing NUL", QByteArray("fin\0", 4), kPlainTextType, kPlainTextType},
        {"Latin-1 STRING becomes UTF-8", QByteArray("caf\xe9", 4), QStringLiteral("STRING"), kPlainTextType},
        {"binary in chunks", large, QStringLiteral("application/octet-stream"), QStringLiteral("application/octet-stream")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offer(c.bytes, c.target);
        const auto items = board.readItems();
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 1u);
        ASSERT_EQ(items->front().size(), 1u);
        EXPECT_EQ(items->front().front().first, c.type);
        // In Latin-1 "é" is the single byte e9, which becomes the two bytes c3 a9. In the other
        // rows what was offered is what is expected.
        const QByteArray expected = c.target == QLatin1String("STRING") ? QByteArray("caf\xc3\xa9") : c.bytes;
        ASSERT_TRUE(items->front().front().second);
        EXPECT_TRUE(*items->front().front().second == expected)
            << items->front().front().second->size() << " bytes read of " << expected.size();
    }
}

// A type that is announced but not delivered must stay visible as a gap. A caller can then tell it
// from a type that was not offered, and the rest is still read.
TEST_F(X11DesktopTest, ATypeTheOwnerRefusesIsListedWithoutData)
{
    AppProcess owner(kTestApp, {QStringLiteral("--own-clipboard"), QStringLiteral("--refuse-type"),
                                QStringLiteral("image/jpeg"), QStringLiteral("--geometry"),
                                QStringLiteral("900,600,300,200")},
                     qtAppEnvironment(QtAccessibility::off));
    ASSERT_TRUE(owner.waitForLine(QStringLiteral("clipboard-owned")));
    const auto items = desktop().pasteboard.readItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    std::map<QString, std::optional<QByteArray>> read(items->front().begin(), items->front().end());
    // Needed before the lookup: operator[] on a missing type would insert an empty value, and the
    // next check would then pass for the wrong reason.
    ASSERT_TRUE(read.count(QStringLiteral("image/jpeg")));
    EXPECT_EQ(read[QStringLiteral("image/jpeg")], std::nullopt);
    ASSERT_TRUE(read[QStringLiteral("image/png")]);
    EXPECT_TRUE(read[QStringLiteral("image/png")]->startsWith("\x89PNG"));
    EXPECT_EQ(read[kPlainTextType], QStringLiteral("Bonjour le monde — é").toUtf8());
}

// One type the owner never sends, or sends without end: that type is left
// out, every other one is kept, and the read ends.
TEST_F(X11DesktopTest, ATypeTheOwnerIsTooSlowWithOrSendsWithoutEndIsLeftOut)
{
    struct Case {
        const char* option;
        const char* type;
    };
    for (const Case& c : {Case{"--silent", "image/png"}, Case{"--endless", "application/x-sans-fin"}}) {
        SCOPED_TRACE(c.option);
        AppProcess owner(QStringLiteral(TARVANE_CLIPBOARD_OWNER), {QString::fromLatin1(c.option), QString::fromLatin1(c.type)});
        ASSERT_TRUE(owner.waitForLine(QStringLiteral("ready")));
        const auto items = desktop().pasteboard.readItems();
        // Two failures are kept apart here: an owner that answers nothing gives no list at all,
        // while one bad type gives a list with a gap in it.
        ASSERT_TRUE(items) << "a slow type is not a silent owner";
        ASSERT_EQ(items->size(), 1u);
        std::map<QString, std::optional<QByteArray>> read(items->front().begin(), items->front().end());
        EXPECT_EQ(read[kPlainTextType], QByteArray("presse-papiers de l'utilisateur"));
        EXPECT_EQ(read[QStringLiteral("text/html")], QByteArray("<b>presse-papiers</b>"));
        ASSERT_TRUE(read.count(QString::fromLatin1(c.type)));
        EXPECT_EQ(read[QString::fromLatin1(c.type)], std::nullopt);
    }
}

TEST_F(X11DesktopTest, StoppedClipboardOwnerDoesNotFreezeReads)
{
    AppProcess owner(kTestApp, {QStringLiteral("--own-clipboard"), QStringLiteral("--geometry"),
                                QStringLiteral("900,600,300,200")},
                     qtAppEnvironment(QtAccessibility::off));
    ASSERT_TRUE(owner.waitForLine(QStringLiteral("clipboard-owned")));
    // Shows that this owner does answer while it runs, so the failure below is due to the stop.
    const auto answering = desktop().pasteboard.readItems();
    ASSERT_TRUE(answering && !answering->empty());

    owner.stop();
    QElapsedTimer timer;
    timer.start();
    // Both reads fall under the one limit of 3 seconds, so the second may not begin a long wait of
    // its own.
    const auto items = desktop().pasteboard.readItems();
    const auto plain = desktop().pasteboard.string();
    const double elapsed = timer.elapsed() / 1000.0;
    EXPECT_FALSE(items) << "a silent owner is not an empty clipboard";
    EXPECT_FALSE(plain);
    // Qt alone would wait 5 s for each read.
    EXPECT_LT(elapsed, 3.0) << "reads from a stopped owner took " << elapsed << " s";

    owner.resume();
    // Read once and without waiting: a clipboard owner that runs again is asked at once, with no
    // pause as for accessibility.
    EXPECT_EQ(desktop().pasteboard.string(), QStringLiteral("Bonjour le monde — é"));
}

// The count stands for acts of copying and not for different contents, so the same text copied
// again must move it, whether by us or by another program.
TEST_F(X11DesktopTest, ChangeCountFollowsEveryOwnerAndContent)
{
    Pasteboard& board = desktop().pasteboard;
    // Takes the count, makes the change, then waits for the count to differ. A change that goes
    // unnoticed gives false after 3 seconds.
    auto advances = [&](const std::function<void()>& change) {
        const auto count = board.changeCount();
        change();
        return spinUntil([&] { return board.changeCount() != count; }, 3);
    };
    auto xclipIn = [](const QByteArray& bytes) {
        runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-i")},
                {.input = bytes});
    };
    EXPECT_TRUE(advances([&] { board.setString(QStringLiteral("un")); }));
    EXPECT_TRUE(advances([&] { board.setString(QStringLiteral("un")); })) << "same text again";
    EXPECT_TRUE(advances([&] { xclipIn("deux"); }));
    EXPECT_TRUE(spinUntil([&] { return board.string() == QStringLiteral("deux"); }, 2));
    EXPECT_TRUE(advances([&] { xclipIn("deux"); })) << "the same owner copying again";
    EXPECT_TRUE(advances([&] { board.clear(); }));
    EXPECT_FALSE(board.string());
    // An emptied clipboard is an empty list, not a missing one; nothing at all is the answer kept
    // for an owner that is silent.
    EXPECT_EQ(board.readItems(), std::vector<PasteboardItemRead>{});
    // Puts something on the clipboard first, so that writing nothing has content to remove.
    board.setString(QStringLiteral("trois"));
    EXPECT_TRUE(advances([&] { board.writeItems({}); })) << "writing nothing empties";
    EXPECT_EQ(board.readItems(), std::vector<PasteboardItemRead>{});
}

// --- workspace and screens ---------------------------------------------------

TEST_F(X11DesktopTest, ActivateBringsABackgroundWindowToTheFront)
{
    AppProcess first(kTestApp, {QStringLiteral("--title"), QStringLiteral("Premier"), QStringLiteral("--geometry"),
                                QStringLiteral("50,50,400,300")},
                     qtAppEnvironment(QtAccessibility::on));
    // The second program is started once the first is ready, which fixes the order of their
    // windows.
    ASSERT_TRUE(first.waitForLine(QStringLiteral("ready ")));
    AppProcess second(kTestApp, {QStringLiteral("--title"), QStringLiteral("Second"), QStringLiteral("--geometry"),
                                 QStringLiteral("300,300,400,300")},
                      qtAppEnvironment(QtAccessibility::on));
    ASSERT_TRUE(second.waitForLine(QStringLiteral("ready ")));
    // Gives 0 when nothing is in front, which matches neither program, so the waits simply go on.
    auto frontPid = [&] {
        const auto front = desktop().workspace.frontmostApplication();
        return front ? front->pid : 0;
    };
    ASSERT_TRUE(spinUntil([&] { return frontPid() == second.pid(); }, 10));

    const auto running = desktop().workspace.runningApplications();
    auto listed = [&](qint64 pid) {
        return std::find_if(running.begin(), running.end(), [&](const RunningApp& app) { return app.pid == pid; });
    };
    // Has to hold before the iterator is dereferenced below, since a pid that is not found gives
    // end().
    ASSERT_NE(listed(first.pid()), running.end());
    EXPECT_EQ(listed(first.pid())->activationPolicy, ActivationPolicy::Regular);
    EXPECT_LT(listed(first.pid()) - running.begin(), listed(second.pid()) - running.begin()) << "window order";

    EXPECT_TRUE(desktop().workspace.activate(*listed(first.pid())));
    EXPECT_TRUE(spinUntil([&] { return frontPid() == first.pid(); }, 5));
    // A process that is not on the desktop must be reported as a failure and not as brought to the
    // front.
    EXPECT_FALSE(desktop().workspace.activate(RunningApp{999999, {}, ActivationPolicy::Regular}));
}

// Two sets of coordinates meet here: input takes and gives places with y growing downwards, while
// screens has it growing upwards from the bottom of the primary screen.
TEST_F(X11DesktopTest, ScreensUseTheBottomLeftOrigin)
{
    const auto screens = desktop().screens.screens();
    ASSERT_FALSE(screens.empty());
    const QRectF frame = screens.front().frame;
    EXPECT_EQ(frame, QRectF(0, 0, 1280, 1024)) << "the desktop script's one screen";
    EXPECT_TRUE(frame.contains(screens.front().visibleFrame));

    // The pointer at the top-left of the primary screen is at its top in y-up terms.
    desktop().input.mouse(MouseEventType::Moved, QPointF(10, 20));
    ASSERT_TRUE(spinUntil([&] { return desktop().input.pointerLocation() == QPointF(10, 20); }, 2));
    // The same place in the other direction: 1024 - 20 = 1004.
    EXPECT_TRUE(spinUntil([&] { return desktop().screens.pointerLocation() == QPointF(10, 1004); }, 2));
}

// The new y is the primary screen's lower edge less the rectangle's lower edge. In the second row
// that is 1080 - (50 + 30) = 1000, and in the last 1024 - (200 + 1080) = -256. Sizes stay as they
// are.
TEST(X11Conversions, BottomLeftFrames)
{
    struct Case {
        QRect primary;
        QRectF rect;
        QRectF expected;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {{0, 0, 1920, 1080}, {100, 50, 200, 30}, {100, 1000, 200, 30}},
        // A second screen above the primary one has a y beyond its height.
        {{0, 1080, 1920, 1080}, {0, 0, 1920, 1080}, {0, 1080, 1920, 1080}},
        // One to the right and lower than the primary's top goes negative.
        {{0, 0, 1280, 1024}, {1280, 200, 1920, 1080}, {1280, -256, 1920, 1080}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11Screens::toBottomLeft(c.rect, c.primary), c.expected);
}

TEST(X11Conversions, PseudoTargetsAreNotContent)
{
    for (const char* pseudo : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "application/x-qt-image"})
        EXPECT_TRUE(X11Pasteboard::isPseudoTarget(QString::fromLatin1(pseudo))) << pseudo;
    // "targets" in small letters is content: the names are compared with regard to case.
    for (const char* content : {"text/plain", "image/png", "text/html", "UTF8_STRING", "targets"})
        EXPECT_FALSE(X11Pasteboard::isPseudoTarget(QString::fromLatin1(content))) << content;
}

// Last: it leaves the desktop with another accessibility bus. A restarted
// bus is another bus, though at the same address and handing out the same
// unique names again: the same accessibility object reads the applications
// on it, and a handle from before the restart reads nothing.
TEST_F(X11DesktopTest, ReadsTheApplicationsOfARestartedAccessibilityBus)
{
    if (qEnvironmentVariableIsEmpty("TARVANE_DESKTOP_ID"))
        GTEST_SKIP() << "ends the accessibility bus of the desktop: only under scripts/desktop.sh";
    // Outlives the block below, so that the old handle can be tried on the new bus at the end.
    std::optional<AXElement> before;
    {
        // The first mousepad ends with this block, before the bus is taken away from under it.
        QTemporaryDir dir;
        auto mousepad = startMousepad(dir);
        before = waitForFocus(mousepad->pid(), QStringLiteral("AXTextArea"));
        ASSERT_TRUE(before) << "mousepad's text view never had the focus";
        ASSERT_EQ(text(*before, "AXValue"), kMousepadText);
    }

    // The process ids are noted so that the end can show real replacements, as a count of three
    // would look the same before and after.
    const std::vector<qint64> ended = accessibilityBusProcesses();
    ASSERT_EQ(ended.size(), 3u) << "a launcher, a registry and a bus daemon";
    ASSERT_TRUE(restartAccessibilityBus());
    // A new bus needs a while to come up, so the question is repeated. Mousepad is started only
    // after it has been answered.
    ASSERT_TRUE(spinUntil([] { return ax().isTrusted(true); }, 15)) << "the new bus never answered";

    QTemporaryDir dir;
    auto mousepad = startMousepad(dir);
    const auto area = waitForFocus(mousepad->pid(), QStringLiteral("AXTextArea"), 20);
    ASSERT_TRUE(area) << "mousepad's text view on the new bus never had the focus";
    EXPECT_EQ(text(*area, "AXValue"), kMousepadText);
    selectFirstTwoWords();
    EXPECT_TRUE(waitForSelection(*area, QStringLiteral("Hello world")));
    EXPECT_TRUE(ax().isSettable(*area, QStringLiteral("AXValue")));
    // The new bus can give the old unique name to another program. The old handle must therefore
    // read nothing, even though its name may be in use again.
    EXPECT_EQ(ax().attribute(*before, QStringLiteral("AXValue")), std::nullopt);

    const std::vector<qint64> running = accessibilityBusProcesses();
    EXPECT_EQ(running.size(), 3u);
    for (const qint64 pid : running)
        EXPECT_EQ(std::count(ended.begin(), ended.end(), pid), 0) << "still running from before: " << pid;
}

} // namespace
