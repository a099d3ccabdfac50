/*
 * Checks the reading of the front application's selection from end to end. Accessibility is tried
 * first; where it gives no usable text, or a setting forces it, a copy is posted, the pasteboard
 * is polled for the change, and the user's content is put back. The fixture sets up an editor and
 * a clipboard, each case alters one condition, and simulated time is run until the result or a
 * chosen moment. What must hold throughout is that the clipboard ends with the newest content the
 * user meant to keep, even when a copy lands after the result was given.
 */
#include "CaptureFixture.h"

#include "Printers.h"


#include <QFile>

#include <gtest/gtest.h>

namespace tarvane {
namespace {

using namespace Qt::Literals::StringLiterals;

// Two items, one with two types and one with NULs in its data, so that a restore losing an item, a
// type or the bytes after a NUL does not compare equal.
const std::vector<PasteboardItem> kUserClipboard = {
    {{u"text/plain"_s, "avant"}, {u"text/html"_s, "<b>avant</b>"}},
    {{u"image/png"_s, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}},
};

using Outcome = CaptureOutcome;

// Mousepad in front, its text area focused with "le" of "Bonjour le monde"
// selected, and a user clipboard holding two items.
class SelectionTest : public CaptureFixture {
public:
    SelectionTest()
        : editor(sim.addApplication(101, u"Mousepad"_s)),
          field(editor.addWindow()
                    .setFrame({0, 0, 800, 600})
                    .addChild(u"AXTextArea"_s)
                    .setText(u"Bonjour le monde"_s)
                    .select(8, 2)
                    .setSettable(true)
                    .setFrame({100, 200, 400, 18}))
    {
        editor.focus(&field);
        sim.bringToFront(&editor);
        sim.pasteboard().writeItems(kUserClipboard);
    }

    // The posted events with their times set to zero, so they can be compared with a fixed list
    // whatever moment they were posted at.
    std::vector<SimEvent> postedKeys()
    {
        std::vector<SimEvent> keys = sim.input().posted();
        for (SimEvent& key : keys)
            key.time = 0;
        return keys;
    }

    // Declared before `field`, whose initializer adds its window to this application; members are
    // initialized in the order of declaration.
    SimApplication& editor;
    SimElement& field;
};

// The whole list of keys a copy read posts. Comparing lists rather than looking for the key also
// fails on a copy posted twice.
const std::vector<SimEvent> kCopyPress = {SimEvent::key(KeyCodes::C, EventFlags::Command)};

struct AccessibilityCase {
    const char* name;
    QString text;
    // Characters as a reader counts them, which is what the log reports. The flag is 4 UTF-16
    // units but 1 here.
    qsizetype graphemes;
};

class AccessibilityReadTest : public SelectionTest, public ::testing::WithParamInterface<AccessibilityCase> {};

TEST_P(AccessibilityReadTest, GivesTheUntrimmedTextAndCountsGraphemes)
{
    const QString text = GetParam().text;
    // The text begins at offset 2, behind the opening quote and its space. The selection length is
    // in UTF-16 units, unlike the count in the log line.
    field.setText(u"« "_s + text + u" »"_s).select(2, text.size());
    const auto changeCount = sim.pasteboard().changeCount();

    const Outcome outcome = run();

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.synchronous);
    ASSERT_TRUE(outcome.capture);
    EXPECT_EQ(outcome.capture->text, text);
    EXPECT_FALSE(outcome.capture->viaClipboard);
    EXPECT_TRUE(outcome.capture->rect);
    EXPECT_EQ(outcome.capture->sourceApp, editor.runningApp());
    EXPECT_EQ(logMessages(), QStringList{u"lecture : %1 caractères par accessibilité (Mousepad)"_s.arg(GetParam().graphemes)});
    EXPECT_TRUE(sim.input().posted().empty());
    // An unchanged count shows more than equal items would: the clipboard was not written and put
    // back, but left alone.
    EXPECT_EQ(sim.pasteboard().changeCount(), changeCount);
}

// Blanks count as characters and are kept: two spaces, "le monde", a space and a newline make 12.
// A letter with its combining accent is one, so "cafe" with an accent after it gives 4 out of 5
// units.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessibilityReadTest,
    ::testing::Values(AccessibilityCase{"plain", u"le"_s, 2},
                      AccessibilityCase{"blanksKept", u"  le monde \n"_s, 12},
                      AccessibilityCase{"emojiWithSkinTone", u"ok 👍🏽"_s, 4},
                      AccessibilityCase{"flag", u"🇫🇷"_s, 1},
                      AccessibilityCase{"familyEmoji", u"👨‍👩‍👧"_s, 1},
                      AccessibilityCase{"combiningAccent", u"cafe\u0301"_s, 4},
                      AccessibilityCase{"blankInsideText", u"a\u00a0b"_s, 3}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoundsCase {
    const char* name;
    std::function<void(SimElement&)> arrange;
    std::optional<QRectF> expected;  // bottom-left coordinates
};

class BoundsTest : public SelectionTest, public ::testing::WithParamInterface<BoundsCase> {};

// The rectangle serves only to place the result, so failing or useless bounds must cost neither
// the text nor the accessibility route.
TEST_P(BoundsTest, RectIsFlippedOrNoneButTheTextIsKept)
{
    GetParam().arrange(field);
    const Outcome outcome = run();
    ASSERT_TRUE(outcome.capture);
    EXPECT_EQ(outcome.capture->text, u"le"_s);
    EXPECT_FALSE(outcome.capture->viaClipboard);
    EXPECT_EQ(outcome.capture->rect, GetParam().expected);
}

// Gives the rectangle the type an attribute override takes. Its y counts down from the top, as
// accessibility reports it.
AXValue rect(double x, double y, double w, double h)
{
    return QRectF(x, y, w, h);
}

// The expected y is the screen height minus the top and the height: 1080 - 100 - 20 = 960.
// Unaltered, "le" starts 8 characters of width 8 into a field at x 100, so at 164, and is 16 wide.
// One side of zero is accepted, both zero or a negative width are not. An override answers for the
// first and the last character alike, so joining the two changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundsTest,
    ::testing::Values(
        BoundsCase{"derivedFromTheField", [](SimElement&) {}, QRectF(164, 1080 - 200 - 18, 16, 18)},
        BoundsCase{"flippedOn1080", [](SimElement& e) { e.override(u"AXBoundsForRange"_s, rect(40, 100, 60, 20)); },
                   QRectF(40, 960, 60, 20)},
        BoundsCase{"caretOfWidthZero", [](SimElement& e) { e.override(u"AXBoundsForRange"_s, rect(40, 100, 0, 18)); },
                   QRectF(40, 962, 0, 18)},
        BoundsCase{"lineOfHeightZero", [](SimElement& e) { e.override(u"AXBoundsForRange"_s, rect(40, 100, 30, 0)); },
                   QRectF(40, 980, 30, 0)},
        BoundsCase{"zeroByZero", [](SimElement& e) { e.override(u"AXBoundsForRange"_s, rect(40, 100, 0, 0)); },
                   std::nullopt},
        BoundsCase{"negativeSides", [](SimElement& e) { e.override(u"AXBoundsForRange"_s, rect(40, 100, -5, 0)); },
                   std::nullopt},
        BoundsCase{"boundsFail", [](SimElement& e) { e.fail(u"AXBoundsForRange"_s); }, std::nullopt},
        BoundsCase{"boundsNotARect",
                   [](SimElement& e) { e.override(u"AXBoundsForRange"_s, QPointF(3, 4)); }, std::nullopt},
        BoundsCase{"rangeFails", [](SimElement& e) { e.fail(u"AXSelectedTextRange"_s); }, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Placing the popup needs where the selection starts and ends, not the
// extents of every selected character, which an editor works out on its own
// main thread (mousepad: 60 µs a character).
TEST_F(SelectionTest, OnlyTheFirstAndLastCharactersAreMeasured)
{
    field.setText(QString(10'000, u'a')).select(0, 10'000);
    const Outcome outcome = run();
    ASSERT_TRUE(outcome.capture);
    EXPECT_TRUE(outcome.capture->rect);
    int measured = 0;
    for (const auto& [name, range] : sim.accessibility().rangesAsked()) {
        // Other attributes may be asked for the full range; the cost this test limits is that of
        // the bounds.
        if (name != u"AXBoundsForRange"_s)
            continue;
        ++measured;
        EXPECT_EQ(range.length, 1) << "measured " << range.location << "+" << range.length;
    }
    EXPECT_EQ(measured, 2);
}

TEST_F(SelectionTest, BoundsAreReadForTheRangeTheElementGave)
{
    // The range goes to "AXBoundsForRange" as the element gave it.
    field.override(u"AXSelectedTextRange"_s, AXRange{0, 7});
    const Outcome outcome = run();
    ASSERT_TRUE(outcome.capture);
    // The field itself still has 8, 2 selected. The left edge at 100 instead of 164 and the width
    // of 7 characters show that the given range was used; 218 is the field's top of 200 plus its
    // height of 18.
    EXPECT_EQ(outcome.capture->rect, QRectF(100, 1080 - 218, 7 * SimElement::kCharWidth, 18));
}

TEST(FlipToAppKit, UsesTheFirstScreenOnly)
{
    SimDesktop sim;
    const QRectF top(10, 100, 50, 20);
    // Without a screen there is no height to flip by, and the rectangle comes back unchanged.
    sim.screens().setScreens({});
    EXPECT_EQ(Selection::flipToAppKit(top, sim.screens()), top);
    sim.screens().setScreens({{QRectF(0, 0, 1280, 1024), QRectF(0, 0, 1280, 1000)},
                              {QRectF(1280, 0, 1920, 1080), QRectF(1280, 0, 1920, 1080)}});
    // The height is the 1024 of the first screen's first rectangle, not the 1000 of its second:
    // 1024 - 100 - 20 = 904.
    EXPECT_EQ(Selection::flipToAppKit(top, sim.screens()), QRectF(10, 904, 50, 20));
    // The point lies over the second screen but is still flipped by the first one's height. A top
    // of -50 ends up above it: 1024 + 50 - 10 = 1064.
    EXPECT_EQ(Selection::flipToAppKit(QRectF(1300, -50, 10, 10), sim.screens()), QRectF(1300, 1064, 10, 10));
}

struct FallbackCase {
    const char* name;
    std::function<void(SelectionTest&)> arrange;
    // Whether accessibility could still say which field had the focus.
    bool focusKnown = true;
};

class CopyFallbackTest : public SelectionTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(CopyFallbackTest, CopyReadGivesTheTextAndRestoresTheClipboard)
{
    GetParam().arrange(*this);
    const Outcome outcome = run();

    ASSERT_EQ(outcome.calls, 1);
    // A copy does not tell where its text stood, so the expected place is a default one with at
    // most the focus filled in. Off the bus or untrusted, even that is unknown.
    SelectionPlace place;
    if (GetParam().focusKnown)
        place.focused = field.handle();
    EXPECT_EQ(outcome.capture, (Capture{u"le"_s, std::nullopt, editor.runningApp(), true, place}))
        << "no range, the focused field only";
    EXPECT_EQ(logMessages(), QStringList{u"lecture : 2 caractères par Ctrl+C (Mousepad)"_s});
    EXPECT_EQ(postedKeys(), kCopyPress);
    // The clipboard is compared as soon as the run returns, with no further time allowed for
    // putting the content back.
    EXPECT_EQ(sim.pasteboard().items(), kUserClipboard);
}

// These cases all end in the same result. A selection of blanks counts as none, no-break and wide
// spaces included, and so does a value that is not text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyFallbackTest,
    ::testing::Values(
        FallbackCase{"forced", [](SelectionTest& t) { t.store->setValue(u"forceClipboardCapture"_s, true); }},
        FallbackCase{"blankSelection",
                     [](SelectionTest& t) { t.field.override(u"AXSelectedText"_s, u" \n\t\u00a0\u2003"_s); }},
        FallbackCase{"emptySelection", [](SelectionTest& t) { t.field.override(u"AXSelectedText"_s, QString()); }},
        FallbackCase{"selectionFails", [](SelectionTest& t) { t.field.fail(u"AXSelectedText"_s); }},
        FallbackCase{"selectionNotText",
                     [](SelectionTest& t) { t.field.override(u"AXSelectedText"_s, std::int64_t(2)); }},
        FallbackCase{"offTheBus", [](SelectionTest& t) { t.editor.behaviour().accessible = false; }, false},
        FallbackCase{"untrusted", [](SelectionTest& t) { t.sim.accessibility().setTrusted(false); }, false},
        FallbackCase{"copiedLater",
                     [](SelectionTest& t) {
                         t.field.fail(u"AXSelectedText"_s);
                         // Half a second is within the 0.8 s after which a copy read gives up, as
                         // the timing cases further down show.
                         t.editor.behaviour().copyDelay = 0.5;
                     }},
        FallbackCase{"forcedIgnoresGoodBounds",
                     [](SelectionTest& t) {
                         t.store->setValue(u"forceClipboardCapture"_s, true);
                         // Usable bounds are on offer, yet the expected capture has no rectangle:
                         // a forced copy read does not ask for them.
                         t.field.override(u"AXBoundsForRange"_s, rect(1, 2, 3, 4));
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, ForcedCaptureSetToFalseStillReadsAccessibility)
{
    // The value decides, not the presence of the key.
    store->setValue(u"forceClipboardCapture"_s, false);
    const Outcome outcome = run();
    ASSERT_TRUE(outcome.capture);
    EXPECT_FALSE(outcome.capture->viaClipboard);
}

struct CopyTimingCase {
    const char* name;
    double copyDelay;
    bool captured;
    double completedAtLeast;
    double completedAtMost;
};

class CopyTimingTest : public SelectionTest, public ::testing::WithParamInterface<CopyTimingCase> {};

// The fixture's clock starts at zero and the copy is posted at once, so the completion time is
// also the time waited.
TEST_P(CopyTimingTest, PollsUntilTheChangeOrTheDeadline)
{
    field.fail(u"AXSelectedText"_s);
    editor.behaviour().copyDelay = GetParam().copyDelay;
    const Outcome outcome = run();

    ASSERT_EQ(outcome.calls, 1);
    // A copy that lands at once is seen within the call itself; with a delay the result has to
    // come from a later poll.
    EXPECT_EQ(outcome.synchronous, GetParam().copyDelay == 0);
    EXPECT_EQ(outcome.capture.has_value(), GetParam().captured);
    // The tiny tolerance absorbs rounding from adding up poll intervals.
    EXPECT_GE(outcome.at, GetParam().completedAtLeast - 1e-9);
    EXPECT_LE(outcome.at, GetParam().completedAtMost + 1e-9);
}

// Polling every 20 ms sees a copy made at 0.05 s at the next poll, hence the upper bound of 0.07.
// At 0.79 it is still caught. A copy due at 0.9 is given up at the deadline of 0.8, or one poll
// later.
INSTANTIATE_TEST_SUITE_P(Cases, CopyTimingTest,
                         ::testing::Values(CopyTimingCase{"atOnce", 0, true, 0, 0},
                                           CopyTimingCase{"soon", 0.05, true, 0.05, 0.07},
                                           CopyTimingCase{"justInTime", 0.79, true, 0.79, 0.81},
                                           CopyTimingCase{"tooLate", 0.9, false, 0.8, 0.82}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::function<void(SelectionTest&)> arrange;
};

class CopyFailureTest : public SelectionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CopyFailureTest, NothingIsCapturedAndTheClipboardIsBackByteForByte)
{
    // Blanks send the read on to the copy. It comes before the arrangement because one case takes
    // it away again.
    field.override(u"AXSelectedText"_s, u"   "_s);
    GetParam().arrange(*this);
    // Read after the arrangement, since some cases empty the clipboard and it then has to end up
    // empty, not with the fixture's items.
    const auto before = sim.pasteboard().items();

    const Outcome outcome = run();

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.capture);
    EXPECT_EQ(logMessages(), QStringList{u"lecture : ÉCHEC — ni accessibilité ni Ctrl+C (Mousepad)"_s});
    EXPECT_EQ(sim.pasteboard().items(), before);
}

// A copy can fail by not coming at all or by bringing nothing usable, such as blanks or an image
// without text. In the second situation the clipboard did change, so it must be put back although
// there is no result.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyFailureTest,
    ::testing::Values(
        FailureCase{"ignoresCopy", [](SelectionTest& t) { t.editor.behaviour().copiesNothing = true; }},
        FailureCase{"copiesBlanks", [](SelectionTest& t) { t.field.setText(u" \n "_s).select(0, 3); }},
        FailureCase{"copiesAnImage",
                    [](SelectionTest& t) {
                        t.editor.behaviour().copiedItems =
                            std::vector<PasteboardItem>{{{u"image/png"_s, QByteArray("\x89PNG\0", 5)}}};
                    }},
        FailureCase{"emptyClipboardTimesOut",
                    [](SelectionTest& t) {
                        t.sim.pasteboard().clear();
                        t.editor.behaviour().copiesNothing = true;
                    }},
        FailureCase{"emptyClipboardGetsBlanks",
                    [](SelectionTest& t) {
                        t.sim.pasteboard().clear();
                        t.field.setText(u"\t"_s).select(0, 1);
                    }},
        FailureCase{"forcedAndIgnored",
                    [](SelectionTest& t) {
                        t.store->setValue(u"forceClipboardCapture"_s, true);
                        // Accessibility has its good text back here. The forced copy still fails
                        // as a whole, without turning to that text.
                        t.field.restore(u"AXSelectedText"_s);
                        t.editor.behaviour().copiesNothing = true;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever happens around a copy read, the newest content the user meant to
// keep is what the clipboard holds in the end.
struct SurvivalCase {
    const char* name;
    std::function<void(SelectionTest&)> arrange;
    // What the clipboard must hold once the late-copy watch is over, not just when the result
    // comes.
    std::vector<PasteboardItem> survivor;
    bool copyPosted;
    // Left empty where the case makes no demand on the log.
    QString logLine;
};

class ClipboardSurvivalTest : public SelectionTest, public ::testing::WithParamInterface<SurvivalCase> {};

TEST_P(ClipboardSurvivalTest, NewestContentSurvivesTheCopyRead)
{
    field.fail(u"AXSelectedText"_s);
    GetParam().arrange(*this);

    const Outcome outcome = run();
    // The result arrives at the deadline, but a late copy is still watched for after it. Time goes
    // on past the end of that watch so that whatever it does to the clipboard has happened before
    // the check.
    sim.queue().advance(Selection::kCopyDeadline + Selection::kLateCopyWatch + 5);
    // Undoes the pause of the first case, so the items are compared with an owner that answers.
    sim.pasteboard().setOwnerAnswers(true);

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.capture);
    EXPECT_EQ(sim.pasteboard().items(), GetParam().survivor);
    EXPECT_EQ(postedKeys(), GetParam().copyPosted ? kCopyPress : std::vector<SimEvent>{});
    if (!GetParam().logLine.isEmpty())
        EXPECT_TRUE(logMessages().contains(GetParam().logLine)) << qPrintable(logMessages().join(u'\n'));
}

const std::vector<PasteboardItem> kNewerCopy = {{{u"text/plain"_s, "copié ailleurs"}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardSurvivalTest,
    ::testing::Values(
        SurvivalCase{"pausedOwnerIsNeitherCopiedOverNorCleared",
                     [](SelectionTest& t) {
                         t.sim.pasteboard().copyFromApplication(kUserClipboard);
                         // With an owner that does not answer there is no snapshot, and a copy
                         // would replace content that could not be put back. So the read must end
                         // without posting a key.
                         t.sim.pasteboard().setOwnerAnswers(false);
                     },
                     kUserClipboard, false, u"lecture : presse-papiers illisible, pas de copie"_s},
        SurvivalCase{"copyLandingAfterTheDeadlineIsPutBack",
                     [](SelectionTest& t) { t.editor.behaviour().copyDelay = Selection::kCopyDeadline + 2; },
                     kUserClipboard, true, u"lecture : copie arrivée en retard, presse-papiers remis"_s},
        SurvivalCase{"copyInAnotherApplicationAfterTheDeadlineStays",
                     [](SelectionTest& t) {
                         t.editor.behaviour().copiesNothing = true;
                         SimApplication& other = t.sim.addApplication(202, u"Autre"_s);
                         // 1.5 s is past the deadline of 0.8 s and before the 2.8 s at which the
                         // previous case still has its late copy put back, so this write happens
                         // while the watch is on.
                         t.sim.queue().after(1.5, [&t, &other] {
                             // The other application is in front before it writes, as it would be
                             // when the user copies there.
                             t.sim.bringToFront(&other);
                             t.sim.pasteboard().copyFromApplication(kNewerCopy);
                         });
                     },
                     kNewerCopy, true, {}},
        SurvivalCase{"ownWriteAfterTheDeadlineStays",
                     [](SelectionTest& t) {
                         t.editor.behaviour().copiesNothing = true;
                         // The editor stays in front, unlike in the case above, so a change of
                         // front application cannot be what protects this write.
                         t.sim.queue().after(1.5, [&t] { t.sim.pasteboard().writeItems(kNewerCopy); });
                     },
                     kNewerCopy, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy read that missed its deadline watches for its late copy. A second
// press meanwhile makes a copy read of its own, whose copy the first one's
// watch must not take for its own and put the old content back over, at
// whatever point of the polling period it lands.
TEST_F(SelectionTest, ASecondCopyReadDuringTheLateCopyWatchGetsItsOwnText)
{
    // The poll interval is 20 ms; quarter steps move the second press across one period of the
    // first read's watch.
    for (const double offset : {0.0, 0.005, 0.01, 0.015}) {
        SCOPED_TRACE(offset);
        // A desktop of its own for each offset, so that no clock, watch or clipboard content
        // carries over from the round before.
        SimDesktop desktop;
        SimApplication& app = desktop.addApplication(101, u"Mousepad"_s);
        SimElement& text = app.addWindow().addChild(u"AXTextArea"_s).setText(u"Bonjour le monde"_s).select(8, 2);
        text.fail(u"AXSelectedText"_s);
        app.focus(&text);
        desktop.bringToFront(&app);
        desktop.pasteboard().writeItems(kUserClipboard);

        std::vector<std::optional<Capture>> captures;
        const auto press = [&] {
            Selection::capture(desktop.desktop(), [&](std::optional<Capture> capture, auto) {
                captures.push_back(std::move(capture));
            });
        };
        app.behaviour().copiesNothing = true;
        press();
        // Just past the deadline: the first read has reported nothing and its watch has begun.
        desktop.queue().advance(Selection::kCopyDeadline + 0.1);
        ASSERT_EQ(captures.size(), 1u);
        EXPECT_FALSE(captures[0]);

        // The user tries again; this time the copy comes, a little later.
        desktop.queue().advance(1 + offset);
        app.behaviour().copiesNothing = false;
        // 45 ms falls between two polls. The second read sees its copy about 15 ms after it lands,
        // and in that gap the first read's watch can come upon it.
        app.behaviour().copyDelay = 0.045;
        press();
        // Runs both reads and the remaining watch to their end, so a late put-back would show in
        // the checks below.
        desktop.queue().runUntilIdle();

        ASSERT_EQ(captures.size(), 2u);
        ASSERT_TRUE(captures[1]);
        EXPECT_EQ(captures[1]->text, u"le"_s);
        // The user's content comes back, neither the text just copied nor an empty clipboard.
        EXPECT_EQ(desktop.pasteboard().items(), kUserClipboard);
    }
}

// The program quits while a copy read is in flight: a copy that has landed
// goes back to the user's content before the clipboard is handed over.
struct QuitCase {
    const char* name;
    double copyDelay;
    double quitAt;
    std::function<void(SelectionTest&)> arrange;
    std::vector<PasteboardItem> survivor;
    // Whether the quit steps themselves must write. False means the content was already right and
    // has to be left alone.
    bool writesAtQuit;
};

class QuitDuringCopyReadTest : public SelectionTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitDuringCopyReadTest, TheUsersContentIsBackBeforeTheProgramEnds)
{
    field.fail(u"AXSelectedText"_s);
    editor.behaviour().copyDelay = GetParam().copyDelay;
    GetParam().arrange(*this);
    // Started directly, with a callback that ignores the result, so that the test decides how far
    // time moves and can stop in the middle of the read.
    Selection::capture(sim.desktop(), [](std::optional<Capture>, std::optional<Selection::Refusal>) {});
    sim.queue().advance(GetParam().quitAt);
    // Counted after any copy has landed and before the quit steps, so a difference is their doing
    // alone.
    const std::int64_t before = sim.pasteboard().changeCount();

    sim.queue().runQuitSteps();

    EXPECT_EQ(sim.pasteboard().items(), GetParam().survivor);
    EXPECT_EQ(sim.pasteboard().changeCount() != before, GetParam().writesAtQuit);
}

// With polls at 0.30 and 0.32, a copy at 0.31 is on the clipboard but unseen when the program
// quits at 0.315, so the quit has to put the content back. The late case does the same during the
// watch, at 1.51 and 1.515. A copy due at 2 s has not landed at 1 s, and one made at 0.1 s is long
// undone at 0.5, so neither needs a write.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuitDuringCopyReadTest,
    ::testing::Values(
        // The reads poll every 20 ms; the copy lands between two of them.
        QuitCase{"copyLandedNotYetRead", 0.31, 0.315, [](SelectionTest&) {}, kUserClipboard, true},
        QuitCase{"lateCopyLandedNotYetSeen", Selection::kCopyDeadline + 0.71, Selection::kCopyDeadline + 0.715,
                 [](SelectionTest&) {}, kUserClipboard, true},
        QuitCase{"copyNotLandedYet", 2, 1, [](SelectionTest&) {}, kUserClipboard, false},
        QuitCase{"copyReadAndPutBack", 0.1, 0.5, [](SelectionTest&) {}, kUserClipboard, false},
        QuitCase{"copyInAnotherApplicationStays", 30, 1.505,
                 [](SelectionTest& t) {
                     SimApplication& other = t.sim.addApplication(202, u"Autre"_s);
                     // The quit follows 5 ms later, before the next poll, so the quit steps must
                     // tell by themselves that this content is the user's newer copy. The editor's
                     // own copy, due after 30 s, plays no part.
                     t.sim.queue().after(1.5, [&t, &other] {
                         t.sim.bringToFront(&other);
                         t.sim.pasteboard().copyFromApplication(kNewerCopy);
                     });
                 },
                 kNewerCopy, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, EmptyClipboardIsEmptyAgainAfterACopy)
{
    field.fail(u"AXSelectedText"_s);
    // The content to put back is nothing at all, which means removing the copied text rather than
    // skipping the restore.
    sim.pasteboard().clear();
    const Outcome outcome = run();
    ASSERT_TRUE(outcome.capture);
    EXPECT_EQ(outcome.capture->text, u"le"_s);
    EXPECT_TRUE(sim.pasteboard().items().empty());
}

TEST_F(SelectionTest, CopiedTextKeepsItsBlanks)
{
    field.fail(u"AXSelectedText"_s);
    // The selection leaves out the "x" and takes 8 UTF-16 units. The log counts 7, because the
    // first accent is a combining one and belongs to its letter.
    field.setText(u"x  e\u0301t\u00e9 \n"_s).select(1, 8);
    const Outcome outcome = run();
    ASSERT_TRUE(outcome.capture);
    EXPECT_EQ(outcome.capture->text, u"  e\u0301t\u00e9 \n"_s);
    EXPECT_EQ(logMessages(), QStringList{u"lecture : 7 caractères par Ctrl+C (Mousepad)"_s});
}

TEST_F(SelectionTest, NoFrontApplicationReadsAsQuestionMark)
{
    // There is then no application to read from or to name; the failure is still reported and the
    // clipboard keeps its content.
    sim.bringToFront(nullptr);
    const Outcome outcome = run();
    EXPECT_FALSE(outcome.capture);
    EXPECT_EQ(logMessages(), QStringList{u"lecture : ÉCHEC — ni accessibilité ni Ctrl+C (?)"_s});
    EXPECT_EQ(sim.pasteboard().items(), kUserClipboard);
}

TEST_F(SelectionTest, NamelessFrontApplicationReadsAsQuestionMarkButIsKept)
{
    SimApplication& nameless = sim.addApplication(7, QString());
    SimElement& entry = nameless.addWindow().addChild(u"AXTextField"_s).setText(u"abc"_s).select(0, 3);
    nameless.focus(&entry);
    sim.bringToFront(&nameless);
    const Outcome outcome = run();
    ASSERT_TRUE(outcome.capture);
    // Only the log replaces the empty name by a question mark; the capture still refers to the
    // application itself.
    EXPECT_EQ(outcome.capture->sourceApp, nameless.runningApp());
    EXPECT_EQ(logMessages(), QStringList{u"lecture : 3 caractères par accessibilité (?)"_s});
}

TEST_F(SelectionTest, FrontApplicationIsTheOneOfTheStart)
{
    field.fail(u"AXSelectedText"_s);
    editor.behaviour().copyDelay = 0.1;
    SimApplication& other = sim.addApplication(202, u"Notes"_s);
    // The switch falls between the posting of the copy and its arrival at 0.1 s. An application
    // looked up on completion would be "Notes".
    sim.queue().after(0.05, [&] { sim.bringToFront(&other); });
    const Outcome outcome = run();
    ASSERT_TRUE(outcome.capture);
    EXPECT_EQ(outcome.capture->sourceApp, editor.runningApp());
    EXPECT_EQ(logMessages(), QStringList{u"lecture : 2 caractères par Ctrl+C (Mousepad)"_s});
}

struct ModifierCase {
    const char* name;
    double heldFor;
    // Counted from the posting of the copy, not from the press.
    double copyDelay;
    // When the copy is posted; none: it never is.
    std::optional<double> postedAt;
    bool captured;
};

class ModifierWaitTest : public SelectionTest, public ::testing::WithParamInterface<ModifierCase> {};

TEST_P(ModifierWaitTest, CopyIsPostedOnlyOnceTheModifiersAreUp)
{
    field.fail(u"AXSelectedText"_s);
    editor.behaviour().copyDelay = GetParam().copyDelay;
    // Zero stands for keys that were never down, so nothing is held at all.
    if (GetParam().heldFor > 0)
        sim.holdModifiersFor(GetParam().heldFor);

    const Outcome outcome = run();

    if (GetParam().postedAt) {
        ASSERT_EQ(sim.input().posted().size(), 1u);
        // The release is noticed at a poll, so the copy may go out up to one interval after it.
        EXPECT_NEAR(sim.input().posted().front().time, *GetParam().postedAt, Selection::kPollInterval + 1e-9);
        EXPECT_GE(sim.input().posted().front().time, GetParam().heldFor - 1e-9) << "never with the keys down";
    } else {
        EXPECT_TRUE(sim.input().posted().empty());
        EXPECT_TRUE(logMessages().contains(u"lecture : touches du raccourci encore tenues, pas de copie"_s));
    }
    EXPECT_EQ(outcome.capture.has_value(), GetParam().captured);
    // Holds whether or not a copy was made: either the content was put back or it was never
    // touched.
    EXPECT_EQ(sim.pasteboard().items(), kUserClipboard);
}

// In the third case the copy lands 1.05 s after the call, which is past a deadline counted from
// there, but 0.75 s after the post and so within the 0.8 s allowed. The last two show that the
// wait for the keys has a bound somewhere between 2 and 20 s.
INSTANTIATE_TEST_SUITE_P(Cases, ModifierWaitTest,
                         ::testing::Values(ModifierCase{"notHeld", 0, 0, 0.0, true},
                                           ModifierCase{"releasedSoon", 0.1, 0, 0.1, true},
                                           // The deadline runs from the post, not from the call.
                                           ModifierCase{"deadlineAfterPosting", 0.3, 0.75, 0.3, true},
                                           // Held two seconds: the copy waits for the keys to be up.
                                           ModifierCase{"heldTwoSeconds", 2, 0, 2.0, true},
                                           // Held past the bound: no copy at all.
                                           ModifierCase{"heldOnAndOn", 20, 0, std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, AccessibilityReadDoesNotWaitForModifiers)
{
    // Held keys matter only to a posted copy, with which they would combine. Reading through
    // accessibility posts none and completes within the call.
    sim.holdModifiersFor(1);
    const Outcome outcome = run();
    EXPECT_TRUE(outcome.synchronous);
    ASSERT_TRUE(outcome.capture);
    EXPECT_FALSE(outcome.capture->viaClipboard);
}

TEST_F(SelectionTest, SnapshotIsTakenWhenTheCopyIsPosted)
{
    // The user's own copy while the shortcut is still held must be the
    // content that comes back, not what was there at the press.
    field.fail(u"AXSelectedText"_s);
    // The keys are down from 0 to 0.2 s and the user's copy comes at 0.1 s. A snapshot taken at
    // the press would bring back the fixture's items and lose that copy.
    sim.holdModifiersFor(0.2);
    const std::vector<PasteboardItem> later = {{{u"text/plain"_s, "copié entre-temps"}}};
    sim.queue().after(0.1, [&] { sim.pasteboard().writeItems(later); });
    const Outcome outcome = run();
    ASSERT_TRUE(outcome.capture);
    EXPECT_EQ(outcome.capture->text, u"le"_s);
    EXPECT_EQ(sim.pasteboard().items(), later);
}

} // namespace
} // namespace tarvane
