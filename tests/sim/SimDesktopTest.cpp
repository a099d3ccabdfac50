/*
 * Exercises the simulated desktop that stands in for a real one, covering accessibility reads,
 * copy and paste keys, clicks, activation, held modifiers and pointer coordinates. A fixture
 * builds one front application with a focused text field; a test then changes the behaviour flags
 * or the elements, sends input, and reads the result from the field, the pasteboard or the focus.
 * Delays run on simulated time that moves when a test calls advance() on the queue, so nothing
 * sleeps. Two parameterized suites apply an arrange function to the same fixture before pressing
 * the copy or paste key.
 */
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace tarvane {
namespace {

using namespace Qt::Literals::StringLiterals;

// One editor in front with a text area holding "Bonjour le monde", "le" selected.
class SimDesktopTest : public ::testing::Test {
public:
    // The setters return the element they were called on, so a whole chain can initialise a
    // reference. "Bonjour " takes indices 0 to 7, so select(8, 2) covers "le".
    SimDesktopTest()
        : editor(sim.addApplication(101, u"Mousepad"_s)),
          window(editor.addWindow().setFrame({0, 0, 800, 600})),
          field(window.addChild(u"AXTextArea"_s).setText(u"Bonjour le monde"_s).select(8, 2).setSettable(true).setFrame(
              {100, 200, 400, 18}))
    {
        // Copy and paste keys act on the focused element of the front application, so the tests
        // need both the focus and the front position set.
        editor.focus(&field);
        sim.bringToFront(&editor);
    }

    // Reads in two steps, as a client would: the system-wide element gives the focused element,
    // which then gives the attribute. The result is empty if either step fails, so an empty answer
    // alone does not tell a missing focus from an unreadable attribute.
    std::optional<AXValue> focusedAttribute(const QString& name)
    {
        Accessibility& ax = sim.desktop().accessibility;
        auto focused = axGet<AXElement>(ax, ax.systemWide(), u"AXFocusedUIElement"_s);
        return focused ? ax.attribute(*focused, name) : std::nullopt;
    }

    // Must stay the first member: the references below are initialised from it in declaration
    // order. Tests add more applications and elements while still using these references, so the
    // simulation has to keep existing ones in place.
    SimDesktop sim;
    SimApplication& editor;
    SimElement& window;
    SimElement& field;
};

TEST_F(SimDesktopTest, FocusedElementAnswersTheTextAttributes)
{
    EXPECT_EQ(focusedAttribute(u"AXRole"_s), AXValue(u"AXTextArea"_s));
    EXPECT_EQ(focusedAttribute(u"AXSelectedText"_s), AXValue(u"le"_s));
    EXPECT_EQ(focusedAttribute(u"AXSelectedTextRange"_s), AXValue(AXRange{8, 2}));
    // Seven letters, a space, two letters, a space and five letters make 16.
    EXPECT_EQ(focusedAttribute(u"AXNumberOfCharacters"_s), AXValue(std::int64_t(16)));
    EXPECT_EQ(focusedAttribute(u"AXPosition"_s), AXValue(QPointF(100, 200)));
    Accessibility& ax = sim.desktop().accessibility;
    // The selection starts 8 character widths right of the field's left edge at 100 and is 2
    // widths wide; the height is one line's.
    EXPECT_EQ(ax.parameterizedAttribute(field.handle(), u"AXBoundsForRange"_s, AXRange{8, 2}),
              AXValue(QRectF(100 + 8 * SimElement::kCharWidth, 200, 2 * SimElement::kCharWidth, SimElement::kLineHeight)));
    // The range would end at 60 in a text of 16 characters. It gives no value rather than a
    // clipped rectangle.
    EXPECT_FALSE(ax.parameterizedAttribute(field.handle(), u"AXBoundsForRange"_s, AXRange{10, 50}));
    EXPECT_TRUE(ax.isSettable(field.handle(), u"AXValue"_s));
}

TEST_F(SimDesktopTest, BrokenAttributesReadNothingOrTheirOverride)
{
    // By default a failing attribute is still listed among the names; passing false removes it
    // from the list too. The override deliberately has another type, an integer where a range is
    // expected.
    field.fail(u"AXSelectedText"_s).fail(u"AXValue"_s, false).override(u"AXSelectedTextRange"_s, std::int64_t(3));
    EXPECT_FALSE(focusedAttribute(u"AXSelectedText"_s));
    EXPECT_FALSE(focusedAttribute(u"AXValue"_s));
    EXPECT_EQ(focusedAttribute(u"AXSelectedTextRange"_s), AXValue(std::int64_t(3)));
    const QStringList names = sim.accessibility().attributeNames(field.handle());
    EXPECT_TRUE(names.contains(u"AXSelectedText"_s));
    EXPECT_FALSE(names.contains(u"AXValue"_s));
    // An override also puts the attribute's name in the list.
    field.override(u"AXPlaceholderValue"_s, u"Écrire ici"_s);
    EXPECT_TRUE(sim.accessibility().attributeNames(field.handle()).contains(u"AXPlaceholderValue"_s));
    // After restore() the answer again comes from the element's own text and selection.
    field.restore(u"AXSelectedText"_s);
    EXPECT_EQ(focusedAttribute(u"AXSelectedText"_s), AXValue(u"le"_s));
}

TEST_F(SimDesktopTest, NothingIsReachableWhenUntrustedOrOffTheBus)
{
    sim.accessibility().setTrusted(false);
    // Passing true asks for the permission prompt, which the simulation counts instead of showing.
    EXPECT_FALSE(sim.accessibility().isTrusted(true));
    EXPECT_EQ(sim.accessibility().prompts(), 1);
    EXPECT_FALSE(sim.accessibility().attribute(field.handle(), u"AXRole"_s));
    // Trust is given back first, so that the failures below can only come from the application
    // being inaccessible.
    sim.accessibility().setTrusted(true);
    editor.behaviour().accessible = false;
    EXPECT_FALSE(focusedAttribute(u"AXRole"_s));
    // Holding the element's handle already does not help: the read fails without going through the
    // focus lookup.
    EXPECT_FALSE(sim.accessibility().attribute(field.handle(), u"AXRole"_s));
}

TEST_F(SimDesktopTest, ApplicationElementLeadsToItsWindowAndFocus)
{
    Accessibility& ax = sim.desktop().accessibility;
    // The process id given to addApplication() is what finds the application here.
    const AXElement app = ax.application(101);
    EXPECT_EQ(axGet<AXElement>(ax, app, u"AXFocusedWindow"_s), window.handle());
    EXPECT_EQ(axGet<AXElement>(ax, app, u"AXFocusedUIElement"_s), field.handle());
    EXPECT_EQ(axGet<std::vector<AXElement>>(ax, window.handle(), u"AXChildren"_s),
              std::vector<AXElement>{field.handle()});
    // Asking for an unknown process still yields an element; it is reading from it that gives
    // nothing.
    EXPECT_FALSE(ax.attribute(ax.application(999), u"AXRole"_s));
}

TEST_F(SimDesktopTest, CopyWritesTheSelectionAsPlainText)
{
    const auto before = sim.pasteboard().changeCount();
    // With no copyDelay set, the copy is complete when keyPress() returns, so the queue need not
    // advance.
    sim.input().keyPress(KeyCodes::C, EventFlags::Command);
    EXPECT_NE(sim.pasteboard().changeCount(), before);
    // The whole list is compared, so an extra item or an extra format would fail as well.
    EXPECT_EQ(sim.pasteboard().items(), (std::vector<PasteboardItem>{{{kPlainTextType, "le"}}}));
}

// One copy scenario. The name becomes part of the test's name, so it must hold only characters
// that GoogleTest accepts there, without spaces.
struct CopyCase {
    const char* name;
    // Receives the fixture as an argument because the cases are built before any fixture exists.
    // This is also why the fixture's members are public.
    std::function<void(SimDesktopTest&)> arrange;
    // Simulated seconds that pass between the key press and the check.
    double advance;
    bool copies;
};

class SimCopyTest : public SimDesktopTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(SimCopyTest, CopiesOnlyWhenTheApplicationAndTheUserLetIt)
{
    GetParam().arrange(*this);
    // A known text is put in place first, so a copy that does not happen shows as "avant" still
    // being there.
    sim.pasteboard().setString(u"avant"_s);
    sim.input().keyPress(KeyCodes::C, EventFlags::Command);
    sim.queue().advance(GetParam().advance);
    EXPECT_EQ(sim.pasteboard().string(), GetParam().copies ? u"le"_s : u"avant"_s);
}

// The first two cases bracket a delay of 0.3: nothing at 0.29, copied at exactly 0.3. Cases that
// must not copy wait a full second, so that a late copy would be noticed. In the last one the
// editor keeps its selection, but the application in front has nothing to copy.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimCopyTest,
    ::testing::Values(
        CopyCase{"delayedNotYet", [](SimDesktopTest& t) { t.editor.behaviour().copyDelay = 0.3; }, 0.29, false},
        CopyCase{"delayedDone", [](SimDesktopTest& t) { t.editor.behaviour().copyDelay = 0.3; }, 0.3, true},
        CopyCase{"copiesNothing", [](SimDesktopTest& t) { t.editor.behaviour().copiesNothing = true; }, 1, false},
        CopyCase{"emptySelection", [](SimDesktopTest& t) { t.field.select(3, 0); }, 1, false},
        CopyCase{"modifiersHeld", [](SimDesktopTest& t) { t.sim.input().setModifiersHeld(true); }, 1, false},
        CopyCase{"noFrontApp", [](SimDesktopTest& t) { t.sim.bringToFront(nullptr); }, 1, false},
        CopyCase{"otherAppInFront",
                 [](SimDesktopTest& t) { t.sim.bringToFront(&t.sim.addApplication(7, u"Autre"_s)); }, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimDesktopTest, CopiedItemsReplaceTheText)
{
    // The length is given explicitly: four bytes, the first of them outside ASCII.
    editor.behaviour().copiedItems = std::vector<PasteboardItem>{{{u"image/png"_s, QByteArray("\x89PNG", 4)}}};
    sim.input().keyPress(KeyCodes::C, EventFlags::Command);
    // The pasteboard holds an item, but no plain text, so string() has nothing to return.
    EXPECT_FALSE(sim.pasteboard().string());
    EXPECT_EQ(sim.pasteboard().items().size(), 1u);
}

struct PasteCase {
    const char* name;
    std::function<void(SimDesktopTest&)> arrange;
    // The field's whole text after the paste, not just the inserted part.
    QString expected;
};

class SimPasteTest : public SimDesktopTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(SimPasteTest, PastesThePlainTextOverTheSelection)
{
    sim.pasteboard().setString(u"ton"_s);
    // Runs after the pasteboard is filled, the reverse of the copy test, because the "noPlainText"
    // case replaces that content with an image.
    GetParam().arrange(*this);
    sim.input().keyPress(KeyCodes::V, EventFlags::Command);
    // Long enough for the "delayed" case, whose paste lands after 0.5.
    sim.queue().advance(1);
    EXPECT_EQ(field.text(), GetParam().expected);
}

// In "afterRight" the arrow key collapses the selection to its end, index 10, so "ton" is inserted
// after "le" instead of replacing it. The cases that block the paste expect the original text
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimPasteTest,
    ::testing::Values(
        PasteCase{"overSelection", [](SimDesktopTest&) {}, u"Bonjour ton monde"_s},
        PasteCase{"afterRight",
                  [](SimDesktopTest& t) { t.sim.input().keyPress(KeyCodes::RightArrow, EventFlags::None); },
                  u"Bonjour leton monde"_s},
        PasteCase{"refused", [](SimDesktopTest& t) { t.editor.behaviour().refusesPaste = true; }, u"Bonjour le monde"_s},
        PasteCase{"notEditable", [](SimDesktopTest& t) { t.field.setSettable(false); }, u"Bonjour le monde"_s},
        PasteCase{"noPlainText",
                  [](SimDesktopTest& t) { t.sim.pasteboard().writeItems({{{u"image/png"_s, "x"}}}); },
                  u"Bonjour le monde"_s},
        PasteCase{"delayed", [](SimDesktopTest& t) { t.editor.behaviour().pasteDelay = 0.5; }, u"Bonjour ton monde"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimDesktopTest, DelayedPasteLandsOnlyAfterItsDelay)
{
    editor.behaviour().pasteDelay = 0.5;
    sim.pasteboard().setString(u"ton"_s);
    sim.input().keyPress(KeyCodes::V, EventFlags::Command);
    sim.queue().advance(0.49);
    EXPECT_EQ(field.text(), u"Bonjour le monde"_s);
    sim.queue().advance(0.01);
    EXPECT_EQ(field.text(), u"Bonjour ton monde"_s);
    // The caret sits behind the inserted text with nothing selected: 8 + 3 = 11.
    EXPECT_EQ(field.selection(), (AXRange{11, 0}));
}

TEST_F(SimDesktopTest, ClickFocusesTheDeepestElementAndBringsItsApplicationForward)
{
    // Lies inside the window, spanning y 500 to 520, so a click at (120, 510) hits both and must
    // pick the child. The first field ends at y 218 and is not hit.
    SimElement& other = window.addChild(u"AXTextField"_s).setText({}).setFrame({100, 500, 400, 20});
    SimApplication& back = sim.addApplication(202, u"Notes"_s);
    // The chain ends on the child, so the reference is to the text area and not to its window.
    // This window starts at x 900, clear of the editor's, which ends at 800.
    SimElement& notes = back.addWindow().setFrame({900, 0, 300, 300}).addChild(u"AXTextArea"_s).setFrame({910, 10, 200, 100});

    sim.input().mouse(MouseEventType::LeftDown, {120, 510});
    sim.input().mouse(MouseEventType::LeftUp, {120, 510});
    EXPECT_EQ(editor.focused(), &other);
    EXPECT_EQ(sim.input().pointerLocation(), QPointF(120, 510));

    // Only the press is sent: focus and front application change on button down, without waiting
    // for the release.
    sim.input().mouse(MouseEventType::LeftDown, {950, 50});
    EXPECT_EQ(sim.workspace().front(), &back);
    EXPECT_EQ(back.focused(), &notes);
    EXPECT_EQ(sim.input().posted().size(), 3u);
    EXPECT_EQ(sim.input().posted().back(), SimEvent::mouseAt(MouseEventType::LeftDown, {950, 50}));
}

TEST_F(SimDesktopTest, ActivationFollowsTheBehaviour)
{
    SimApplication& slow = sim.addApplication(5, u"Lent"_s);
    slow.behaviour().activationDelay = 0.2;
    SimApplication& stuck = sim.addApplication(6, u"Figé"_s);
    stuck.behaviour().neverActivates = true;
    Workspace& workspace = sim.desktop().workspace;

    // A true result means the request was accepted, not that the application is in front yet. The
    // stuck application below returns true as well.
    EXPECT_TRUE(workspace.activate(slow.runningApp()));
    sim.queue().advance(0.19);
    EXPECT_EQ(workspace.frontmostApplication(), editor.runningApp());
    sim.queue().advance(0.01);
    EXPECT_EQ(workspace.frontmostApplication(), slow.runningApp());

    EXPECT_TRUE(workspace.activate(stuck.runningApp()));
    // Far longer than the other delay, to show that the activation does not come late either.
    sim.queue().advance(10);
    EXPECT_EQ(workspace.frontmostApplication(), slow.runningApp());
    EXPECT_FALSE(workspace.activate(RunningApp{999, u"absent"_s}));
    // Accepted requests are recorded even when they have no effect; the refused one for process
    // 999 is not.
    EXPECT_EQ(sim.workspace().activations(), (std::vector<std::int64_t>{5, 6}));
}

TEST_F(SimDesktopTest, FocusThroughAccessibilityHonoursAcceptsFocus)
{
    SimElement& label = window.addChild(u"AXStaticText"_s).setAcceptsFocus(false);
    Accessibility& ax = sim.desktop().accessibility;
    EXPECT_FALSE(ax.setAttribute(label.handle(), u"AXFocused"_s, true));
    // A refused request leaves the earlier focus untouched.
    EXPECT_EQ(editor.focused(), &field);
    SimElement& entry = window.addChild(u"AXTextField"_s);
    EXPECT_TRUE(ax.setAttribute(entry.handle(), u"AXFocused"_s, true));
    EXPECT_EQ(editor.focused(), &entry);
}

TEST_F(SimDesktopTest, HeldModifiersAreReleasedOnTime)
{
    sim.holdModifiersFor(0.3);
    EXPECT_TRUE(sim.desktop().input.modifiersHeld());
    // The release is scheduled on the simulated queue and is due at exactly 0.3.
    sim.queue().advance(0.3);
    EXPECT_FALSE(sim.desktop().input.modifiersHeld());
}

TEST_F(SimDesktopTest, ScreensReportThePointerBottomUp)
{
    // Input counts y from the top and the screens interface from the bottom: on a main screen 1080
    // high, 1080 - 100 = 980.
    sim.input().movePointer({10, 100});
    EXPECT_EQ(sim.desktop().screens.pointerLocation(), QPointF(10, 980));
}

TEST_F(SimDesktopTest, UserClicksReachObserversUntilTheObservationEnds)
{
    // Declared before the observation, which holds a reference to it and so must be destroyed
    // first.
    std::vector<QPointF> seen;
    auto observation = sim.desktop().events.observeLeftMouseUp([&](QPointF p) { seen.push_back(p); });
    sim.userClick({120, 205});
    // The observation lasts as long as the returned object, so the second click goes unrecorded.
    observation.reset();
    sim.userClick({130, 205});
    EXPECT_EQ(seen, std::vector<QPointF>{QPointF(120, 205)});
    EXPECT_EQ(editor.focused(), &field);
    // posted() lists the events sent through the input interface; clicks made by the simulated
    // user do not appear there.
    EXPECT_TRUE(sim.input().posted().empty());
}

} // namespace
} // namespace tarvane
