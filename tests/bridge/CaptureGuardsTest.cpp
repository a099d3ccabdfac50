// What a press must never do to the application in front: interrupt a
// terminal's job, read a password, send an oversized selection, or hang on a
// slow application.
#include "CaptureFixture.h"


#include <QFile>

#include <gtest/gtest.h>

namespace tarvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using Selection::Refusal;

using Result = CaptureOutcome;

// One item offered under two types. Tests that let the copy run compare the whole list afterwards,
// so a restore that brought back the plain text but lost the HTML would fail.
const std::vector<PasteboardItem> kUserClipboard = {{{u"text/plain"_s, "avant"}, {u"text/html"_s, "<b>avant</b>"}}};

class CaptureGuards : public CaptureFixture {
public:
    CaptureGuards()
    {
        // Written before a test takes its changeCount(), so this write is not mistaken for one
        // made by the press. With an empty clipboard a missing restore could go unseen.
        sim.pasteboard().writeItems(kUserClipboard);
    }

    // An application whose focused element holds `text` with `selected`
    // characters selected from the start.
    SimElement& focusedText(SimApplication& app, const QString& role, const QString& text, qsizetype selected)
    {
        SimElement& field = app.addWindow().setFrame({0, 0, 800, 600}).addChild(role);
        // `selected` is a length counted from offset 0: 7 of "Bonjour le monde" gives "Bonjour",
        // and 0 leaves nothing selected.
        field.setText(text).select(0, selected).setSettable(true).setFrame({10, 10, 700, 18});
        // A press starts from the front application and its focused element, so both have to be
        // set.
        app.focus(&field);
        sim.bringToFront(&app);
        return field;
    }
};

// --- Terminals -------------------------------------------------------------

enum class PrimaryOwner { terminal, otherApplication, nobody };

// A terminal in one state of PRIMARY, the X11 selection that follows highlighting and is kept
// apart from the clipboard.
struct TerminalCase {
    const char* name;
    TerminalPaste paste;
    bool accessible;  // VTE terminals are on the bus, xterm is not
    bool forced;      // forceClipboardCapture
    PrimaryOwner owner;
    // Empty when the press should find nothing to read, which is logged as a failure and is not a
    // refusal.
    std::optional<QString> text;
};

// GoogleTest finds this through argument-dependent lookup and prints the case name in a failure
// instead of the bytes of the struct.
void PrintTo(const TerminalCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerminalCapture : public CaptureGuards, public ::testing::WithParamInterface<TerminalCase> {};

// Ctrl+C interrupts the running job in a terminal, so the copy that serves as a fallback elsewhere
// must stay off here, even when nothing is highlighted or the setting forces it. The text may come
// from PRIMARY alone, and just when this terminal owns it.
TEST_P(TerminalCapture, ReadsPrimaryAndNeverSendsTheCopy)
{
    const TerminalCase& c = GetParam();
    SimApplication& terminal = sim.addApplication(300, u"Terminal"_s);
    SimApplication& other = sim.addApplication(301, u"Mousepad"_s);
    terminal.behaviour().terminal = c.paste;
    terminal.behaviour().accessible = c.accessible;
    // Nothing highlighted as far as accessibility can tell.
    focusedText(terminal, u"terminal"_s, u"$ ls -la\nREADME\n$ "_s, 0);
    // With `nobody` neither branch runs and PRIMARY stays unowned. The other application's text is
    // there to be ignored: reading it would give a capture where none is expected.
    if (c.owner == PrimaryOwner::terminal)
        sim.primary().own(terminal.pid(), u"ls -la"_s);
    else if (c.owner == PrimaryOwner::otherApplication)
        sim.primary().own(other.pid(), u"ailleurs"_s);
    store->setValue(u"forceClipboardCapture"_s, c.forced);
    // The counter is compared rather than the content, because a copy followed by a perfect
    // restore leaves the same items behind but a different count.
    const auto changeCount = sim.pasteboard().changeCount();

    const Result result = run();

    ASSERT_EQ(result.calls, 1);
    EXPECT_TRUE(result.synchronous) << "no copy to wait for";
    EXPECT_EQ(terminal.interrupts(), 0);
    EXPECT_TRUE(sim.input().posted().empty());
    EXPECT_EQ(sim.pasteboard().changeCount(), changeCount);
    EXPECT_FALSE(result.refusal);
    if (!c.text) {
        EXPECT_FALSE(result.capture);
        EXPECT_EQ(logMessages(), QStringList{u"lecture : ÉCHEC — rien de surligné dans le terminal (Terminal)"_s});
        return;
    }
    ASSERT_TRUE(result.capture);
    EXPECT_EQ(result.capture->text, *c.text);
    EXPECT_FALSE(result.capture->viaClipboard);
    // PRIMARY hands over text without a position, so there is no rect to report, not even for the
    // terminals that are on the accessibility bus.
    EXPECT_FALSE(result.capture->rect);
    EXPECT_EQ(result.capture->sourceApp, terminal.runningApp());
    EXPECT_EQ(logMessages(), QStringList{u"lecture : 6 caractères par sélection primaire (Terminal)"_s});
}

// The three ownership states run once for a terminal off the bus and once for one on it. The two
// forced rows expect the same as their unforced counterparts, which shows that the setting does
// not reach terminals.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalCapture,
    ::testing::Values(
        TerminalCase{"xtermHighlighted", TerminalPaste::shiftInsert, false, false, PrimaryOwner::terminal, u"ls -la"_s},
        TerminalCase{"xtermNothingHighlighted", TerminalPaste::shiftInsert, false, false, PrimaryOwner::nobody, {}},
        TerminalCase{"xtermPrimaryElsewhere", TerminalPaste::shiftInsert, false, false, PrimaryOwner::otherApplication, {}},
        TerminalCase{"vteHighlighted", TerminalPaste::ctrlShiftV, true, false, PrimaryOwner::terminal, u"ls -la"_s},
        TerminalCase{"vteNothingHighlighted", TerminalPaste::ctrlShiftV, true, false, PrimaryOwner::nobody, {}},
        TerminalCase{"vtePrimaryElsewhere", TerminalPaste::ctrlShiftV, true, false, PrimaryOwner::otherApplication, {}},
        TerminalCase{"forcedCopyStillReadsPrimary", TerminalPaste::ctrlShiftV, true, true, PrimaryOwner::terminal, u"ls -la"_s},
        TerminalCase{"forcedCopyNothingHighlighted", TerminalPaste::shiftInsert, false, true, PrimaryOwner::nobody, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- PRIMARY beyond terminals ---------------------------------------------

struct PrimaryCase {
    const char* name;
    bool ownedByFront;
    bool forced;
    bool viaPrimary;
};

void PrintTo(const PrimaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class PrimaryCapture : public CaptureGuards, public ::testing::WithParamInterface<PrimaryCase> {};

// An editor off the accessibility bus (a Qt program started before it was on).
TEST_P(PrimaryCapture, UsesTheFrontApplicationsPrimaryBeforeTheCopy)
{
    const PrimaryCase& c = GetParam();
    SimApplication& editor = sim.addApplication(101, u"Éditeur"_s);
    SimApplication& other = sim.addApplication(102, u"Autre"_s);
    // Off the bus the accessibility read has no answer to give, which leaves the choice between
    // PRIMARY and the copy.
    editor.behaviour().accessible = false;
    focusedText(editor, u"AXTextArea"_s, u"Bonjour le monde"_s, 7);
    // The text is the same whoever owns it, and it equals what a copy would give. The text
    // assertion therefore cannot tell the two routes apart; viaClipboard, the posted events and
    // the log line do that.
    sim.primary().own(c.ownedByFront ? editor.pid() : other.pid(), u"Bonjour"_s);
    store->setValue(u"forceClipboardCapture"_s, c.forced);
    const auto changeCount = sim.pasteboard().changeCount();

    const Result result = run();

    ASSERT_TRUE(result.capture);
    EXPECT_EQ(result.capture->text, u"Bonjour"_s);
    EXPECT_EQ(result.capture->viaClipboard, !c.viaPrimary);
    if (c.viaPrimary) {
        EXPECT_TRUE(result.synchronous);
        EXPECT_EQ(result.at, 0) << "no 0.8 s wait";
        EXPECT_TRUE(sim.input().posted().empty());
        EXPECT_EQ(sim.pasteboard().changeCount(), changeCount);
        EXPECT_EQ(logMessages(), QStringList{u"lecture : 7 caractères par sélection primaire (Éditeur)"_s});
    } else {
        EXPECT_EQ(sim.input().posted().size(), 1u);
        // The copy has put "Bonjour" on the clipboard on its way. Both types of the user's item
        // have to be back once run() returns.
        EXPECT_EQ(sim.pasteboard().items(), kUserClipboard);
        EXPECT_EQ(logMessages(), QStringList{u"lecture : 7 caractères par Ctrl+C (Éditeur)"_s});
    }
}

// The last row sets the order between setting and source: a forced copy is made even though the
// front application owns PRIMARY.
INSTANTIATE_TEST_SUITE_P(Cases, PrimaryCapture,
                         ::testing::Values(PrimaryCase{"ownedByTheFront", true, false, true},
                                           PrimaryCase{"ownedElsewhere", false, false, false},
                                           PrimaryCase{"copyForcedBySetting", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// PRIMARY holds a different text on purpose. The read counter then shows that it was not
// consulted, which is more than showing that its text was not used.
TEST_F(CaptureGuards, AnAccessibleSelectionComesBeforePrimary)
{
    SimApplication& editor = sim.addApplication(101, u"Éditeur"_s);
    focusedText(editor, u"AXTextArea"_s, u"Bonjour le monde"_s, 7);
    sim.primary().own(editor.pid(), u"autre chose"_s);

    const Result result = run();

    ASSERT_TRUE(result.capture);
    EXPECT_EQ(result.capture->text, u"Bonjour"_s);
    EXPECT_EQ(sim.primary().reads(), 0);
}

// --- Password fields -------------------------------------------------------

struct ProtectedCase {
    const char* name;
    bool accessible;
    bool forced;
};

void PrintTo(const ProtectedCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProtectedCapture : public CaptureGuards, public ::testing::WithParamInterface<ProtectedCase> {};

// The sources are loaded: six selected characters in the field, PRIMARY owned by the dialog, and a
// forced copy in the second row. An empty result thus comes from the refusal and not from a lack
// of something to read.
TEST_P(ProtectedCapture, ReadsNothingCopiesNothingAndSaysWhy)
{
    SimApplication& dialog = sim.addApplication(200, u"Zenity"_s);
    SimElement& password = focusedText(dialog, u"AXTextField"_s, u"●●●●●●"_s, 6);
    // The role stays that of an ordinary text field; the subrole alone marks it as protected, so a
    // check of the role would miss it.
    password.override(u"AXSubrole"_s, u"AXSecureTextField"_s);
    sim.primary().own(dialog.pid(), u"hunter"_s);
    store->setValue(u"forceClipboardCapture"_s, GetParam().forced);
    const auto changeCount = sim.pasteboard().changeCount();

    const Result result = run();

    ASSERT_EQ(result.calls, 1);
    EXPECT_FALSE(result.capture);
    // The capture is empty here just as it is for a terminal with nothing highlighted. The refusal
    // is what lets a caller tell the two apart and show a notice.
    EXPECT_EQ(result.refusal, Refusal::protectedField);
    EXPECT_TRUE(sim.input().posted().empty()) << "no copy as a fallback";
    EXPECT_EQ(sim.pasteboard().changeCount(), changeCount);
    EXPECT_EQ(sim.primary().reads(), 0);
    EXPECT_EQ(logMessages(), QStringList{u"lecture : REFUS — champ protégé (Zenity)"_s});
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtectedCapture,
                         ::testing::Values(ProtectedCase{"accessibilityRead", true, false},
                                           ProtectedCase{"copyForcedBySetting", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureNotices, NameTheReasonWithTheirSymbol)
{
    EXPECT_EQ(Selection::noticeFor(Refusal::protectedField),
              (Selection::Notice{u"Champ protégé : rien n'est lu"_s, u"lock"_s, 1.8}));
    EXPECT_EQ(Selection::noticeFor(Refusal::tooLong),
              (Selection::Notice{u"Sélection trop longue"_s, u"exclamationmark.triangle"_s, 1.8}));
}

// --- Size budget -------------------------------------------------------------

enum class Way { accessibility, primary, copy };

struct SizeCase {
    const char* name;
    Way way;
    // Given in UTF-16 units, which equal characters here because the generated text is plain
    // digits and blanks.
    qsizetype length;
    qsizetype maxTextPerRead;  // 0: any read answers
    bool refused;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SizeBudget : public CaptureGuards, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeBudget, ReadsLongSelectionsInPiecesAndRefusesTheHugeOnes)
{
    const SizeCase& c = GetParam();
    SimApplication& editor = sim.addApplication(101, u"Mousepad"_s);
    // Varied text, so that pieces read out of order or twice would show.
    QString text;
    // At 5,000,000 characters the numbers have six digits, so the last one and its blank overshoot
    // by at most 6 before the cut. The 16 spare places cover that without a reallocation.
    text.reserve(c.length + 16);
    for (qsizetype i = 0; text.size() < c.length; ++i)
        text += QString::number(i) + u' ';
    // Makes the length exact, which the rows at 1,000,000 and 1,000,001 depend on.
    text.truncate(c.length);
    // The " fin" lies past the selection, so reading the whole text of the element would give 4
    // characters too many.
    focusedText(editor, u"AXTextArea"_s, text + u" fin"_s, c.length);
    editor.behaviour().maxTextPerRead = c.maxTextPerRead;
    // In the copy rows the editor is off the bus and PRIMARY has no owner, so the copy is what
    // remains.
    editor.behaviour().accessible = c.way == Way::accessibility;
    if (c.way == Way::primary)
        sim.primary().own(editor.pid(), text);

    const Result result = run();

    ASSERT_EQ(result.calls, 1);
    if (c.refused) {
        EXPECT_FALSE(result.capture);
        EXPECT_EQ(result.refusal, Refusal::tooLong);
        // In the copy row the oversized text has already replaced the clipboard when it is
        // refused, so a refusal has to restore the user's content as a success does.
        EXPECT_EQ(sim.pasteboard().items(), kUserClipboard);
        // The line states the limit and not the measured size, so it reads the same for 1,000,001
        // and for 5,000,000 characters.
        EXPECT_EQ(logMessages(), QStringList{u"lecture : REFUS — plus de 1000000 caractères (Mousepad)"_s});
        return;
    }
    ASSERT_TRUE(result.capture);
    EXPECT_EQ(result.capture->text.size(), text.size());
    // A plain boolean comparison, because EXPECT_EQ would print both texts on a failure, up to a
    // million characters each.
    EXPECT_TRUE(result.capture->text == text);
    EXPECT_EQ(result.capture->viaClipboard, c.way == Way::copy);
    if (c.way == Way::accessibility)
        EXPECT_EQ(result.capture->rect.has_value(), c.length <= Selection::kReadChunk)
            << "a range read in pieces is not measured";
}

// The limit is inclusive: 1,000,000 passes by accessibility and by copy, while 1,000,001 is
// refused. With reads capped at 150,000, the 350,000 row needs at least three of them, and the
// pieces have to join without a gap or an overlap.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeBudget,
    ::testing::Values(SizeCase{"oneRead", Way::accessibility, 90'000, 0, false},
                      SizeCase{"piecesWhereOneReadFails", Way::accessibility, 350'000, 150'000, false},
                      SizeCase{"exactlyTheLimit", Way::accessibility, 1'000'000, 150'000, false},
                      SizeCase{"oneOverTheLimit", Way::accessibility, 1'000'001, 0, true},
                      SizeCase{"twoMillion", Way::accessibility, 2'000'000, 0, true},
                      SizeCase{"fiveMegabytes", Way::accessibility, 5'000'000, 150'000, true},
                      SizeCase{"twoMillionFromPrimary", Way::primary, 2'000'000, 0, true},
                      SizeCase{"twoMillionByCopy", Way::copy, 2'000'000, 0, true},
                      SizeCase{"theLimitByCopy", Way::copy, 1'000'000, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureGuards, CountsCharactersNotUtf16UnitsAgainstTheLimit)
{
    SimApplication& editor = sim.addApplication(101, u"Mousepad"_s);
    editor.behaviour().accessible = false;
    // Nothing is selected in the element and it is off the bus, so the emoji can come from PRIMARY
    // alone.
    focusedText(editor, u"AXTextArea"_s, u"x"_s, 0);
    // 600 000 emoji are 1 200 000 UTF-16 units but 600 000 characters.
    QString emoji;
    // An emoji of this kind is a surrogate pair, so a limit applied to QString::size() would see
    // 1,200,000 and refuse the text.
    for (int i = 0; i < 600'000; ++i)
        emoji += u"😀"_s;
    sim.primary().own(editor.pid(), emoji);

    const Result result = run();

    ASSERT_TRUE(result.capture);
    EXPECT_EQ(result.capture->text.size(), emoji.size());
}

// --- Time budget -------------------------------------------------------------

struct SlowCase {
    const char* name;
    double answerDelay;
    bool viaClipboard;
    // Whether the application ends up marked as not answering. This can go together with a text
    // read through accessibility, as in the 0.24 s row.
    bool hung;
};

void PrintTo(const SlowCase& c, std::ostream* out)
{
    *out << c.name;
}

class TimeBudget : public CaptureGuards, public ::testing::WithParamInterface<SlowCase> {};

// The read has one budget for its questions together. With answers after 0.1 s it completes; after
// 0.24 s the text arrives but the bounds do not; from 0.4 s on not even the text arrives in time
// and the copy takes over.
TEST_P(TimeBudget, FallsBackOnceTheAccessibilityReadHasHadItsSecond)
{
    const SlowCase& c = GetParam();
    SimApplication& busy = sim.addApplication(101, u"Occupée"_s);
    busy.behaviour().answerDelay = c.answerDelay;
    focusedText(busy, u"AXTextArea"_s, u"Bonjour le monde"_s, 7);

    const Result result = run();

    ASSERT_TRUE(result.capture);
    EXPECT_EQ(result.capture->text, u"Bonjour"_s);
    EXPECT_EQ(result.capture->viaClipboard, c.viaClipboard);
    // Virtual time: the budget, then at most the copy's own wait.
    EXPECT_LE(result.at, Selection::kAccessibilityBudget + 0.5);
    EXPECT_EQ(sim.accessibility().isHung(busy.pid()), c.hung);
    if (c.hung && !c.viaClipboard)
        EXPECT_FALSE(result.capture->rect) << "the text came in time, its bounds did not";
    if (c.viaClipboard) {
        // Exactly two lines in this order: giving up on accessibility is logged first, the copy
        // once its text is there.
        EXPECT_EQ(logMessages(), (QStringList{u"lecture : l'accessibilité n'a pas répondu à temps (Occupée)"_s,
                                              u"lecture : 7 caractères par Ctrl+C (Occupée)"_s}));
        EXPECT_EQ(sim.pasteboard().items(), kUserClipboard);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeBudget,
                         ::testing::Values(SlowCase{"prompt", 0.0, false, false},
                                           SlowCase{"answersAfter100ms", 0.1, false, false},
                                           SlowCase{"answersAfter240msTextInTime", 0.24, false, true},
                                           SlowCase{"answersAfter400ms", 0.4, true, true},
                                           SlowCase{"answersAfter900ms", 0.9, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the first press learned has to last until the second, or a slow application would cost the
// user the accessibility budget again.
TEST_F(CaptureGuards, AHungApplicationIsNotAskedAgainAtTheNextPress)
{
    SimApplication& busy = sim.addApplication(101, u"Occupée"_s);
    busy.behaviour().answerDelay = 0.4;
    focusedText(busy, u"AXTextArea"_s, u"Bonjour le monde"_s, 7);
    run();
    // Taken after the first press, whose own result is not examined here. An equal count after the
    // second press means that it made no accessibility call, not even a short probe.
    const int calls = sim.accessibility().calls();

    const Result again = run();

    ASSERT_TRUE(again.capture);
    EXPECT_TRUE(again.capture->viaClipboard);
    EXPECT_EQ(sim.accessibility().calls(), calls);
}

} // namespace
} // namespace tarvane
