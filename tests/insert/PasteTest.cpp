/*
 * Drives an insertion of text on a simulated desktop and checks where it landed, what the
 * clipboard holds and what was logged. An insertion puts the answer on the clipboard, sends ⌘V,
 * compares the field before and after, then either restores the clipboard or falls back to the
 * next strategy: focused field, composer focused by accessibility, composer clicked. Tests advance
 * the simulated queue themselves, so checks can sit just before and just after a deadline. The
 * result records the callback's calls, its target and a restore function, which the caller needs
 * after a failure.
 */
#include "InsertFixture.h"

namespace tarvane::testing {
namespace {

using Insert::Target;

// Every test starts with Courrier in front and its body focused, holding "Bonjour Paul" with the
// last four characters selected. The parameterised suites further down build on this class too.
class PasteTest : public InsertFixture {};

// Append keeps "Paul": the selection is collapsed to its end before the paste, so 12 characters
// become 21 with the 9 of the answer. The clock stops at 0.62, 0.64, 1.02 and 1.04 s, one stop on
// each side of the verification at 0.63 s and of the restore at 1.03 s.
TEST_F(PasteTest, AppendPutsTheTextAfterTheSelectionAndRestoresTheClipboardLater)
{
    auto result = paste(QStringLiteral(" et Marie"), false);
    sim.queue().advance(0.62);
    EXPECT_FALSE(result->target) << "the verification comes 0.63 s after the start";
    sim.queue().advance(0.02);
    // An ASSERT, because the next line reads the optional target, which is empty until the
    // callback has run.
    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul et Marie"));
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie")) << "restored only 0.4 s after the landing";

    sim.queue().advance(0.38);
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie"));
    sim.queue().advance(0.02);
    EXPECT_EQ(sim.pasteboard().items(), userClipboard);
    // Ten more seconds would bring out a second callback or a late fallback paste.
    sim.queue().advance(10);
    EXPECT_EQ(result->calls, 1);
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
    EXPECT_EQ(logLines(), (QStringList{
                              QStringLiteral("insertion : devant=Courrier cible=Courrier active=true"),
                              QStringLiteral("insertion : vérification — texte présent (12 → 21 caractères)"),
                          }));
}

// The selection is not collapsed here, so the paste overwrites "Paul": 12 - 4 + 12 = 20
// characters.
TEST_F(PasteTest, ReplaceOverwritesTheSelection)
{
    auto result = pasteAndSettle(QStringLiteral("Marie-Hélène"), true);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Marie-Hélène"));
    EXPECT_EQ(sim.pasteboard().items(), userClipboard);
}

// The Right Arrow belongs to the focused strategy in append mode, and only
// leaves a selection: with a bare caret it would push the answer one character on.
TEST_F(PasteTest, RightArrowOnlyForASelectionInTheFocusedFieldInAppendMode)
{
    // A row sets the strategy, the mode and the selection, and gives the arrows, the target and
    // the text they must lead to.
    struct Case {
        const char* name;
        bool replacing;
        // False puts the focus on the button, which takes no text, so the text area has to be
        // found by the composer search.
        bool focusOnArea;
        // Characters selected from offset 0: 1 selects the a of "abc", 0 leaves a bare caret in
        // front of it.
        std::int64_t selected;
        // When the selection cannot be read it cannot be ruled out either, so the arrow is sent as
        // if there were one.
        bool selectionReadable;
        // Checked besides the text, because both rows with a bare caret expect "XYZabc" and only
        // this count tells them apart.
        int rightArrows;
        Target target;
        QString text;
    };
    const Target composer = Target::composer(QStringLiteral("AXTextArea"));
    const Case cases[] = {
        {"focused, append", false, true, 1, true, 1, Target::focused(), QStringLiteral("aXYZbc")},
        {"focused, append at the caret", false, true, 0, true, 0, Target::focused(), QStringLiteral("XYZabc")},
        {"focused, append, selection unreadable", false, true, 0, false, 1, Target::focused(), QStringLiteral("XYZabc")},
        {"focused, replace", true, true, 1, true, 0, Target::focused(), QStringLiteral("XYZbc")},
        {"composer, append", false, false, 1, true, 0, composer, QStringLiteral("XYZbc")},
        {"composer, replace", true, false, 1, true, 0, composer, QStringLiteral("XYZbc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desktop for each row keeps the posted events and the clipboard of one row out of
        // the next. The fixture's own desktop is not used here.
        SimDesktop other;
        SimApplication& app = other.addApplication(7, QStringLiteral("Notes"));
        SimElement& win = app.addWindow();
        win.setFrame({0, 0, 500, 500});
        SimElement& button = win.addChild(QStringLiteral("AXButton"));
        button.setFrame({0, 0, 50, 20});
        SimElement& area = win.addChild(QStringLiteral("AXTextArea"));
        area.setText(QStringLiteral("abc")).setSettable(true).setFrame({0, 100, 400, 300});
        area.select(0, c.selected);
        if (!c.selectionReadable)
            area.fail(QStringLiteral("AXSelectedTextRange")).fail(QStringLiteral("AXSelectedText"));
        app.focus(c.focusOnArea ? &area : &button);
        other.bringToFront(&app);
        // Stays empty if the callback never runs, and an empty optional equals no target, so the
        // comparison below then fails.
        std::optional<Target> got;
        Insert::paste(other.desktop(), QStringLiteral("XYZ"), app.runningApp(), c.replacing,
                      [&](Target target, Insert::Restore) { got = target; });
        other.queue().advance(10);
        int arrows = 0;
        // The comparison adds 1 for a Right Arrow and 0 for another event.
        for (const auto& event : other.input().posted())
            arrows += event.kind == SimEvent::Kind::Key && event.keyCode == KeyCodes::RightArrow;
        EXPECT_EQ(arrows, c.rightArrows);
        EXPECT_EQ(got, c.target);
        EXPECT_EQ(area.text(), c.text);
    }
}

// Replacing a selection with an answer that is not longer than it must count
// as a landing, or the next strategy pastes the answer a second time.
TEST_F(PasteTest, ReplaceVerifiesAgainstTheExpectedLength)
{
    struct Case {
        const char* name;
        QString answer;
        QString expectedText;
    };
    const Case cases[] = {
        {"shorter", QStringLiteral("Al"), QStringLiteral("Bonjour Al")},
        {"same length", QStringLiteral("Jean"), QStringLiteral("Bonjour Jean")},
        {"same text", QStringLiteral("Paul"), QStringLiteral("Bonjour Paul")},
        {"empty", QString(), QStringLiteral("Bonjour ")},
        {"longer", QStringLiteral("Paul-Henri"), QStringLiteral("Bonjour Paul-Henri")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so text, selection and focus go back to the start. The
        // recorded events are cleared too, because exactly one paste is counted per row.
        body.setText(QStringLiteral("Bonjour Paul"));
        body.select(8, 4);
        mail.focus(&body);
        sim.input().clearPosted();
        auto result = pasteAndSettle(c.answer, true);
        EXPECT_EQ(*result->target, Target::focused());
        EXPECT_EQ(body.text(), c.expectedText);
        EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
        EXPECT_EQ(sim.pasteboard().items(), userClipboard);
    }
}

// "Jean" is as long as the selected "Paul", so the expected length is 12 and the field still has
// 12 characters although it refused the paste. Length alone would pass for a landing; the
// unchanged text has to decide. The answer is still on the clipboard because a failure does not
// restore anything by itself.
TEST_F(PasteTest, ReplaceThatChangesNothingIsNotALanding)
{
    mail.behaviour().refusesPaste = true;
    auto result = pasteAndSettle(QStringLiteral("Jean"), true);
    EXPECT_EQ(*result->target, Target::none());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul"));
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral("Jean"));
}

// Without a readable selection the length must simply grow: a shorter answer
// then fails in the focused field and the composer gets it again.
TEST_F(PasteTest, ReplaceWithUnreadableSelectionKeepsTheGrowthRule)
{
    body.fail(QStringLiteral("AXSelectedText")).fail(QStringLiteral("AXSelectedTextRange"));
    auto result = pasteAndSettle(QStringLiteral("Al"), true);
    EXPECT_EQ(*result->target, Target::composer(QStringLiteral("AXTextArea")));
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 2);
    EXPECT_TRUE(logLines().contains(QStringLiteral("insertion : vérification — RIEN dans le champ (12 → 10 caractères)")));
}

// With AXValue failing, the length still comes from AXNumberOfCharacters, but 12 before and 12
// after fit a landing as well as a refused paste. The outcome is then unverified, which ends the
// chain: a fallback could insert the answer twice. The clipboard keeps the answer in case it did
// not arrive.
TEST_F(PasteTest, SameLengthReplaceInAFieldWithoutValueCannotBeTold)
{
    body.fail(QStringLiteral("AXValue"));
    auto result = pasteAndSettle(QStringLiteral("Jean"), true);
    EXPECT_EQ(*result->target, Target::unverified());
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral("Jean"));
}

// The refused pastes make each strategy fail in turn, so the whole chain runs: the focused field,
// the accessibility focus, the click, then giving up. The log must name each step.
TEST_F(PasteTest, AppendKeepsTheGrowthRule)
{
    mail.behaviour().refusesPaste = true;
    auto result = pasteAndSettle(QStringLiteral("!"), false);
    EXPECT_EQ(*result->target, Target::none());
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 3) << "each strategy pastes once";
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral("!")) << "the answer stays on the clipboard";
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : rien n'a atterri, on essaie « focus par accessibilité »")));
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : rien n'a atterri, on essaie « clic dans le champ »")));
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : ABANDON — le texte reste dans le presse-papiers")));

    // After a failure the clipboard is left alone until the caller uses the function it was
    // handed.
    result->restore();
    EXPECT_EQ(sim.pasteboard().items(), userClipboard) << "the caller's restore puts the user's content back";
}

// AXNumberOfCharacters gives 12 and then 21, and for an append growth is enough to count as a
// landing.
TEST_F(PasteTest, LengthFromNumberOfCharactersWhenTheValueIsUnreadable)
{
    body.fail(QStringLiteral("AXValue"));
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(sim.pasteboard().items(), userClipboard);
}

// With neither a value nor a count there is nothing to compare. As the paste may well have landed,
// no other strategy is tried and the answer stays on the clipboard.
TEST_F(PasteTest, NoLengthAtAllEndsUnverifiedWithoutFallback)
{
    body.fail(QStringLiteral("AXValue")).fail(QStringLiteral("AXNumberOfCharacters"));
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    EXPECT_EQ(*result->target, Target::unverified());
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie"));
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : longueur illisible, vérification impossible")));
    EXPECT_EQ(lines.last(), QStringLiteral("insertion : issue inconnue — le texte reste dans le presse-papiers"));
}

// The start text has five UTF-16 units, since its first é is an e with a combining accent, but
// four characters as a reader sees them. The thumb with its skin tone is four units and one
// character. Counting units would log 5 → 9 instead of 4 → 5.
TEST_F(PasteTest, GraphemesCountAsOneCharacter)
{
    body.setText(QStringLiteral("e\u0301t\u00e9 "));
    body.select(4, 0);
    auto result = pasteAndSettle(QStringLiteral("👍🏽"), false);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_TRUE(logLines().contains(QStringLiteral("insertion : vérification — texte présent (4 → 5 caractères)")));
}

// The refusal comes before the clipboard or the queue is used. The callback runs inside paste, so
// its count is checked without advancing the clock. The restore function it hands over must still
// be callable and leave the clipboard as it was.
TEST_F(PasteTest, WithoutAccessibilityNothingIsTouched)
{
    sim.accessibility().setTrusted(false);
    auto result = paste(QStringLiteral("texte"), false);
    ASSERT_EQ(result->calls, 1) << "called before paste returns";
    EXPECT_EQ(*result->target, Target::none());
    result->restore();
    EXPECT_EQ(sim.pasteboard().items(), userClipboard);
    EXPECT_TRUE(sim.queue().empty());
    EXPECT_EQ(sim.accessibility().prompts(), 1);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("insertion : refusée, pas d'accessibilité")});
}

// Courrier is in front already, so the workspace must not record a request to activate it.
TEST_F(PasteTest, AnActiveTargetIsNotActivatedAgain)
{
    pasteAndSettle(QStringLiteral("x"), false);
    EXPECT_TRUE(sim.workspace().activations().empty());
}

// Activation takes 0.1 s, so the polls at 0.03, 0.06 and 0.09 s miss it and the one at 0.12 s sees
// it. The usual 0.63 s follow, which puts the callback at 0.75 s.
TEST_F(PasteTest, ABackgroundTargetIsBroughtToTheFrontFirst)
{
    SimApplication& terminal = sim.addApplication(3, QStringLiteral("Terminal"));
    sim.bringToFront(&terminal);
    mail.behaviour().activationDelay = 0.1;
    auto result = paste(QStringLiteral(" et Marie"), false);
    sim.queue().advance(10);
    EXPECT_EQ(sim.workspace().activations(), std::vector<std::int64_t>{101});
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_NEAR(result->time, 0.12 + 0.63, 1e-6) << "polled every 0.03 s, then settle and verification";
    EXPECT_EQ(logLines().first(), QStringLiteral("insertion : devant=Terminal cible=Courrier active=false"));
}

// The wait for the target is bounded: at 1.49 s it has not been given up, later the log says so
// and the insertion goes on. The test fixes that it ends once and with some target, not with which
// one.
TEST_F(PasteTest, ATargetThatNeverComesBackIsTriedAnyway)
{
    SimApplication& terminal = sim.addApplication(3, QStringLiteral("Terminal"));
    terminal.addWindow();
    sim.bringToFront(&terminal);
    mail.behaviour().neverActivates = true;
    auto result = paste(QStringLiteral("x"), false);
    sim.queue().advance(1.49);
    EXPECT_FALSE(logLines().contains(QStringLiteral("insertion : Courrier n'est pas revenue devant")));
    sim.queue().advance(10);
    EXPECT_TRUE(logLines().contains(QStringLiteral("insertion : Courrier n'est pas revenue devant")));
    EXPECT_TRUE(result->target.has_value());
    EXPECT_EQ(result->calls, 1);
}

// Without a target application there is nowhere to search for a composer, so only the focused
// strategy is left. The first answer lands in the focused body. Then the focus moves to the
// window, which is not editable, and the second insertion ends with nothing.
TEST_F(PasteTest, WithoutTargetOnlyTheFocusedFieldCanTakeIt)
{
    auto result = paste(QStringLiteral(" et Marie"), false, std::nullopt, false);
    sim.queue().advance(10);
    EXPECT_EQ(*result->target, Target::focused());

    mail.focus(&window);
    auto second = paste(QStringLiteral("x"), false, std::nullopt, false);
    sim.queue().advance(10);
    EXPECT_EQ(*second->target, Target::none());
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : devant=Courrier cible=? active=false")));
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : aucun champ éditable au focus")));
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : aucune zone de saisie dans ?")));
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("clic simulé")));
    // The count covers both insertions: the first sent its ⌘V, the second sent none.
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
}

// The composer search finds the body and focuses it by accessibility. "Paul" is still selected
// there and is overwritten, even in append mode. The single posted event is ⌘V itself.
TEST_F(PasteTest, FocusOnAButtonFallsBackToTheComposerByAccessibility)
{
    SimElement& send = window.addChild(QStringLiteral("AXButton"));
    send.setFrame({10, 500, 80, 20});
    mail.focus(&send);
    auto result = pasteAndSettle(QStringLiteral("Salut"), false);
    EXPECT_EQ(*result->target, Target::composer(QStringLiteral("AXTextArea")));
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Salut")) << "no Right Arrow outside the focused strategy";
    EXPECT_EQ(sim.input().posted().size(), 1u) << "no click when the accessibility focus works";
    EXPECT_TRUE(logLines().contains(QStringLiteral("insertion : focus par accessibilité sur AXTextArea (accepté)")));
}

// Takes the chain to its last strategy. The body refuses the focus both times, so neither ⌘V
// reaches it: one is sent after the accessibility attempt, one after the click.
TEST_F(PasteTest, AFieldThatRefusesFocusIsClickedInto)
{
    SimElement& send = window.addChild(QStringLiteral("AXButton"));
    send.setFrame({10, 500, 80, 20});
    mail.focus(&send);
    body.setAcceptsFocus(false);
    // The fractions are dropped, not rounded: the click is logged at 300,250, where rounding would
    // give 301 for the first number.
    body.setActivationPoint({300.7, 250.2});
    // The click moves the pointer, so it starts from a known place that it must be returned to.
    sim.input().movePointer({5, 5});
    auto result = pasteAndSettle(QStringLiteral("Salut"), false);
    EXPECT_EQ(*result->target, Target::none()) << "the click cannot focus it either";
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : focus par accessibilité sur AXTextArea (refusé)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("insertion : clic simulé dans AXTextArea à 300,250")));
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 2) << "⌘V is sent although the focus was refused";
    EXPECT_EQ(sim.input().pointerLocation(), QPointF(5, 5));
}

// A frame only 1 wide yields no point to click. The focus on the window rules out the first
// strategy and the refused focus makes the second fail, so the insertion ends here with no target
// instead of clicking somewhere else.
TEST_F(PasteTest, AComposerWithoutClickPointEndsTheChain)
{
    mail.focus(&window);
    body.setAcceptsFocus(false);
    body.override(QStringLiteral("AXFrame"), QRectF(10, 100, 1, 40));
    auto result = pasteAndSettle(QStringLiteral("Salut"), false);
    EXPECT_EQ(*result->target, Target::none());
    EXPECT_TRUE(logLines().contains(QStringLiteral("insertion : pas de point de clic sur AXTextArea")));
}

// A modifier still held down would combine with ⌘V into another shortcut. The first key is
// normally due about 0.18 s after the start, so holding for 0.3 s has to delay it.
TEST_F(PasteTest, PasteWaitsForTheUsersModifiersToBeReleased)
{
    sim.holdModifiersFor(0.3);
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    EXPECT_EQ(*result->target, Target::focused());
    ASSERT_FALSE(sim.input().posted().empty());
    EXPECT_GE(sim.input().posted().front().time, 0.3);
}

TEST_F(PasteTest, ModifiersHeldTooLongDoNotBlockThePaste)
{
    sim.input().setModifiersHeld(true);
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    ASSERT_TRUE(result->target);
    ASSERT_FALSE(sim.input().posted().empty());
    EXPECT_NEAR(sim.input().posted().front().time, 0.18 + 0.5, 0.03);
}

// At 0.3 s the paste has been sent and the verification at 0.63 s is still to come. The field can
// then no longer be read, so the answer may have landed or not: no retry, and it stays on the
// clipboard.
TEST_F(PasteTest, ATargetThatQuitsDuringTheWaitEndsUnverified)
{
    auto result = paste(QStringLiteral(" et Marie"), false);
    sim.queue().advance(0.3);
    mail.behaviour().accessible = false;
    sim.bringToFront(nullptr);
    sim.queue().advance(10);
    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, Target::unverified());
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie"));
}

// The second insertion starts while the first is still waiting. Where each text ends up is left
// open; the overlap must cost neither its callback nor give it two.
TEST_F(PasteTest, TwoPastesEachCompleteOnce)
{
    auto first = paste(QStringLiteral("A"), false);
    auto second = paste(QStringLiteral("B"), false);
    sim.queue().advance(10);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
}

// The description depends on the target alone, so no desktop is needed. For a composer it carries
// the role in brackets.
TEST(InsertDescribe, FrenchTexts)
{
    EXPECT_EQ(Insert::describe(Target::composer(QStringLiteral("AXTextArea"))), QStringLiteral("zone de saisie (AXTextArea)"));
    EXPECT_EQ(Insert::describe(Target::focused()), QStringLiteral("champ déjà au focus"));
    EXPECT_EQ(Insert::describe(Target::none()), QStringLiteral("aucune"));
    EXPECT_EQ(Insert::describe(Target::unverified()), QStringLiteral("issue inconnue"));
}

// The copy at 0.1 s replaces the answer while the composer attempt is still waiting to paste.
// Before ⌘V the answer is put back, and the newer copy becomes the content to restore. Otherwise
// ⌘V would paste the other application's text, or the restore would overwrite it with older
// content.
TEST_F(PasteTest, ACopyBeforeAFallbackPasteIsNeitherPastedNorLost)
{
    SimElement& send = window.addChild(QStringLiteral("AXButton"));
    send.setFrame({10, 500, 80, 20});
    mail.focus(&send);
    const std::vector<PasteboardItem> newer{{{kPlainTextType, QByteArray("copié ailleurs")}}};
    // Between the start of the composer attempt and its paste.
    sim.queue().after(0.1, [&] { sim.pasteboard().copyFromApplication(newer); });

    auto result = pasteAndSettle(QStringLiteral("Salut"), false);

    EXPECT_EQ(*result->target, Target::composer(QStringLiteral("AXTextArea")));
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Salut")) << "only the answer is ever pasted";
    EXPECT_EQ(sim.pasteboard().items(), newer) << "the newer copy is what comes back after the landing";
    EXPECT_TRUE(logLines().contains(
        QStringLiteral("insertion : presse-papiers changé entre-temps, la réponse y est remise")));
}

// Whatever happens around an insertion, the newest content is what the
// clipboard holds in the end; the user's content comes back only over the
// answer this program put there.
enum class Survivor { answer, newerCopy, user };

// One event around an insertion and the content that must win in the end.
struct SurvivalCase {
    // Becomes part of the test's name, where gtest takes only letters, digits and underscores,
    // hence no spaces.
    const char* name;
    // Runs just before the insertion at the same simulated instant, so the delays it queues count
    // from the start of the insertion.
    std::function<void(SimDesktop&)> arrange;
    // True makes the field refuse every paste, so the insertion fails and the restore is left to
    // the caller.
    bool refused;
    // What the clipboard must hold once everything has settled, the caller's
    // restore included.
    Survivor survivor;
    QString logLine;
};

// At namespace scope, so that the lambdas in both tables can use it without a capture.
const std::vector<PasteboardItem> kNewerCopy{{{kPlainTextType, QByteArray("copié ailleurs")}}};

class ClipboardSurvivalTest : public PasteTest, public ::testing::WithParamInterface<SurvivalCase> {};

// The restore function is called even after a landing. Once the clipboard has been restored, or a
// newer copy was found there, that call must change nothing.
TEST_P(ClipboardSurvivalTest, NewestContentSurvivesTheInsertion)
{
    mail.behaviour().refusesPaste = GetParam().refused;
    GetParam().arrange(sim);
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    ASSERT_EQ(result->calls, 1);
    result->restore();
    // The silent owner answers again before the clipboard is read for the comparison.
    sim.pasteboard().setOwnerAnswers(true);

    const std::vector<PasteboardItem> answer{{{kPlainTextType, QByteArray(" et Marie")}}};
    const auto& survivor = GetParam().survivor == Survivor::answer      ? answer
                           : GetParam().survivor == Survivor::newerCopy ? kNewerCopy
                                                                        : userClipboard;
    EXPECT_EQ(sim.pasteboard().items(), survivor);
    EXPECT_TRUE(logLines().contains(GetParam().logLine)) << qPrintable(logLines().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardSurvivalTest,
    ::testing::Values(
        SurvivalCase{"pausedOwnerIsNotCleared",
                     [](SimDesktop& sim) {
                         // The content is copied first and its owner falls silent afterwards, so
                         // the clipboard holds something that cannot be read. Nothing could be
                         // saved, so there is nothing to put back and the answer stays.
                         sim.pasteboard().copyFromApplication({{{kPlainTextType, QByteArray("injoignable")}}});
                         sim.pasteboard().setOwnerAnswers(false);
                     },
                     false, Survivor::answer, QStringLiteral("insertion : presse-papiers illisible, il ne sera pas remis")},
        SurvivalCase{"copyByAnotherApplicationDuringTheInsertion",
                     [](SimDesktop& sim) {
                         // 0.755 s lies between the landing at 0.63 s and the restore due at 1.03
                         // s. That restore must notice that the answer is no longer there.
                         sim.queue().after(0.755, [&sim] { sim.pasteboard().copyFromApplication(kNewerCopy); });
                     },
                     false, Survivor::newerCopy,
                     QStringLiteral("insertion : presse-papiers changé entre-temps, il reste tel quel")},
        SurvivalCase{"copyBeforeTheCallersRestoreAfterAFailure",
                     [](SimDesktop& sim) {
                         // By 5 s the strategies have all failed, and the copy arrives before the
                         // caller's restore, which must then leave it in place.
                         sim.queue().after(5, [&sim] { sim.pasteboard().copyFromApplication(kNewerCopy); });
                     },
                     true, Survivor::newerCopy,
                     QStringLiteral("insertion : presse-papiers changé entre-temps, il reste tel quel")},
        SurvivalCase{"landingRestoresOnceAndTheCallersRestoreChangesNothing", [](SimDesktop&) {}, false,
                     Survivor::user, QStringLiteral("insertion : vérification — texte présent (12 → 21 caractères)")}),
    [](const auto& info) { return std::string(info.param.name); });


// The program quits at some point of an insertion: the clipboard it hands
// over holds the user's content again, unless something newer was copied.
struct QuitCase {
    const char* name;
    bool refused;
    // Seconds after the start of the insertion.
    double quitAt;
    std::function<void(SimDesktop&)> arrange;
    Survivor survivor;
    // Whether the quit itself writes to the clipboard. False where it already holds the right
    // content, so that a needless write shows up as well.
    bool writesAtQuit;
};

class QuitDuringInsertionTest : public PasteTest, public ::testing::WithParamInterface<QuitCase> {};

// The clock stops in the middle of an insertion and does not move again, so the quit steps must do
// their work at once and cannot wait for the restore that is still queued.
TEST_P(QuitDuringInsertionTest, TheClipboardIsPutBackBeforeTheProgramEnds)
{
    mail.behaviour().refusesPaste = GetParam().refused;
    GetParam().arrange(sim);
    auto result = paste(QStringLiteral(" et Marie"), false);
    sim.queue().advance(GetParam().quitAt);
    // Read right before the quit, so that only writes by the quit steps count and not those of the
    // insertion.
    const std::int64_t before = sim.pasteboard().changeCount();
    sim.queue().runQuitSteps();

    const std::vector<PasteboardItem> answer{{{kPlainTextType, QByteArray(" et Marie")}}};
    const auto& survivor = GetParam().survivor == Survivor::answer      ? answer
                           : GetParam().survivor == Survivor::newerCopy ? kNewerCopy
                                                                        : userClipboard;
    EXPECT_EQ(sim.pasteboard().items(), survivor);
    EXPECT_EQ(sim.pasteboard().changeCount() != before, GetParam().writesAtQuit);
    sim.queue().runQuitSteps();
    EXPECT_EQ(sim.pasteboard().items(), survivor) << "a second quit changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuitDuringInsertionTest,
    ::testing::Values(
        // The landing is verified at 0.63 s and restored at 1.03 s.
        QuitCase{"betweenTheLandingAndItsRestore", false, 0.8, [](SimDesktop&) {}, Survivor::user, true},
        QuitCase{"afterThePasteBeforeItsVerification", false, 0.3, [](SimDesktop&) {}, Survivor::user, true},
        QuitCase{"whileTheCallerStillHoldsTheRestoreAfterAFailure", true, 5, [](SimDesktop&) {}, Survivor::user, true},
        QuitCase{"afterAnotherApplicationCopiedOverTheAnswer", false, 0.8,
                 [](SimDesktop& sim) {
                     // Copied at 0.7 s, after the landing and before the quit at 0.8 s, which then
                     // finds content other than the answer and must not write.
                     sim.queue().after(0.7, [&sim] { sim.pasteboard().copyFromApplication(kNewerCopy); });
                 },
                 Survivor::newerCopy, false},
        QuitCase{"afterTheRestore", false, 2, [](SimDesktop&) {}, Survivor::user, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller that drops the restore leaves the answer on the clipboard, quit or not.
TEST_F(PasteTest, AnAnswerTheCallerLeftOnTheClipboardStaysAtQuit)
{
    mail.behaviour().refusesPaste = true;
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    // Emptying the function gives up the restore, so the quit steps have nothing left to put back.
    result->restore = {};
    sim.queue().runQuitSteps();
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie"));
}

} // namespace
} // namespace tarvane::testing
