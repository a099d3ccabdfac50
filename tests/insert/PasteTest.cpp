/*
 * Drives an insertion of an answer into a simulated mail program and checks where the text lands,
 * what the caller is told and what the clipboard holds in the end. A test records the selection as
 * a Capture, disturbs the desktop, calls paste, then advances the simulated queue, so each delay
 * is exact and nothing really sleeps. PasteTest forces the route through the clipboard and a
 * posted key, while DirectWriteTest leaves the body writable through accessibility. The order
 * capture, disturb, paste, advance matters: a capture taken after the disturbance would record the
 * wrong place. Most checks read the shared fixture state: body, subject, posted events, pasteboard
 * and log.
 */
#include "InsertFixture.h"

namespace tarvane::testing {
namespace {

using Insert::Target;
using Reason = Insert::Target::Reason;

// The body takes typing and pastes but cannot be written through
// accessibility (Chromium, KWrite): the answer goes through the clipboard.
class PasteTest : public InsertFixture {
protected:
    // Both switches matter. A settable body would be written directly, with no key posted, as in
    // DirectWrites; a body that is not editable gets no paste at all. Derived test classes inherit
    // this setup, and a test that needs another body changes it afterwards.
    PasteTest() { body.setSettable(false).setEditable(true); }
};

// The selected word is "Paul", characters 8 to 12 of "Bonjour Paul", so appending starts at 12 and
// gives 12 + 9 = 21 characters, the figures found in the log.
TEST_F(PasteTest, AppendPutsTheTextAfterTheSelectionAndRestoresTheClipboardLater)
{
    auto result = paste(QStringLiteral(" et Marie"), false);
    // The two steps enclose the verification: at 0.62 s there is no result yet, at 0.64 s there is
    // one. A change to the delays of the insertion must move these numbers too.
    sim.queue().advance(0.62);
    EXPECT_FALSE(result->target) << "the verification comes 0.63 s after the start";
    sim.queue().advance(0.02);
    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul et Marie"));
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie")) << "restored only 0.4 s after the landing";

    // The clock goes from 0.64 to 1.02 s, then to 1.04 s, on either side of the restore at 0.63 +
    // 0.4 = 1.03 s. Restoring earlier could hand the user's old content to an application that is
    // slow to read the clipboard.
    sim.queue().advance(0.38);
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie"));
    sim.queue().advance(0.02);
    EXPECT_EQ(sim.pasteboard().items(), userClipboard);
    // Ten more seconds give a late retry or a second callback the time to show up in the counts
    // below.
    sim.queue().advance(10);
    EXPECT_EQ(result->calls, 1);
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
    EXPECT_EQ(countPosted(KeyCodes::RightArrow, EventFlags::None), 0) << "the caret is placed through accessibility";
    EXPECT_EQ(logLines(), (QStringList{
                              QStringLiteral("insertion : devant=Courrier cible=Courrier active=true"),
                              QStringLiteral("insertion : vérification — texte présent (12 → 21 caractères)"),
                          }));
}

// With true as the second argument the selection stays in place for the paste to run over, so the
// four characters of "Paul" go and the eight before them stay.
TEST_F(PasteTest, ReplaceOverwritesTheSelection)
{
    auto result = pasteAndSettle(QStringLiteral("Marie-Hélène"), true);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Marie-Hélène"));
    EXPECT_EQ(sim.pasteboard().items(), userClipboard);
}

// The user moved the caret or the selection while the answer was written:
// the paste still goes where the selection was when it was read.
TEST_F(PasteTest, TheSelectionOrTheCaretAfterItIsPutBackBeforeThePaste)
{
    struct Case {
        // Shown by SCOPED_TRACE, so spaces and commas are fine here, unlike in the names of the
        // parameterized cases.
        const char* name;
        bool replacing;
        // Location and length of what is selected when the paste starts, as opposed to the {8, 4}
        // recorded in the capture.
        AXRange userLeft;
        QString answer;
        QString expected;
    };
    const Case cases[] = {
        {"replace, caret moved away", true, {0, 0}, QStringLiteral("Marie"), QStringLiteral("Bonjour Marie")},
        {"replace, another word selected", true, {0, 7}, QStringLiteral("Marie"), QStringLiteral("Bonjour Marie")},
        {"append, selection kept", false, {8, 4}, QStringLiteral(" et Marie"), QStringLiteral("Bonjour Paul et Marie")},
        {"append, caret at the start", false, {0, 0}, QStringLiteral(" et Marie"),
         QStringLiteral("Bonjour Paul et Marie")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so text, selection and posted keys are set again for each.
        // Without clearPosted the second case would count two pastes.
        body.setText(QStringLiteral("Bonjour Paul")).select(8, 4);
        const Capture capture = selectionIn(body, mail.runningApp());
        // Must come after the capture: the difference between the recorded range and this one is
        // what the case is about.
        body.select(c.userLeft.location, c.userLeft.length);
        sim.input().clearPosted();
        auto result = paste(c.answer, c.replacing, capture);
        sim.queue().advance(10);
        EXPECT_EQ(*result->target, Target::focused());
        EXPECT_EQ(body.text(), c.expected);
        EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
    }
}

// Only the expected text is a landing, and nothing is ever pasted twice:
// an application that misplaces the paste, takes it late or not at all.
struct LandingCase {
    // Becomes part of the test's name, so GoogleTest accepts only letters, digits and underscores,
    // and each name must be unique within its suite.
    const char* name;
    // Applied after the capture and before the paste, so it changes how the application reacts but
    // not what was recorded.
    std::function<void(SimApplication&, SimElement&)> arrange;
    Target target;
    QString text;
    // The log line that must be present. The character counts in it tell apart a text that grew
    // from one that did not move.
    QString verdict;
};

class LandingTest : public PasteTest, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(LandingTest, OnlyTheExpectedTextCountsAndNothingIsPastedTwice)
{
    const LandingCase& c = GetParam();
    // Taken before arrange, because pasteLandsElsewhere falsifies the reported range and moves the
    // real caret to 0.
    const Capture capture = selectionIn(body, mail.runningApp());
    c.arrange(mail, body);
    auto result = paste(QStringLiteral(" et Marie"), false, capture);
    sim.queue().advance(10);
    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, c.target);
    EXPECT_EQ(body.text(), c.text);
    // The other field of the window is checked too: a paste that went astray there would leave the
    // body looking merely untouched.
    EXPECT_EQ(subject.text(), QStringLiteral("Objet"));
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
    // Looks for one line among the others, since the cases do not log the same sequence. The whole
    // log is printed on failure.
    EXPECT_TRUE(logLines().contains(c.verdict)) << logLines().join(u'\n').toStdString();
    // After a failure the clipboard is not restored by itself. The answer stays there until the
    // caller runs the restore it was handed, so the user can still paste it by hand.
    if (c.target.kind != Target::Kind::focused)
        EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie")) << "the answer stays at hand";
}

// In slowApplication the text arrives 0.7 s after the key, later than the usual check at 0.63 s,
// so the landing is seen only by looking again. The single paste key counted by the test shows
// that waiting does not turn into pasting again.
INSTANTIATE_TEST_SUITE_P(
    Cases, LandingTest,
    ::testing::Values(
        LandingCase{"slowApplication", [](SimApplication& app, SimElement&) { app.behaviour().pasteDelay = 0.7; },
                    Target::focused(), QStringLiteral("Bonjour Paul et Marie"),
                    QStringLiteral("insertion : vérification — texte présent (12 → 21 caractères)")},
        // The application reports the caret where asked, but pastes at the start.
        LandingCase{"pasteLandsElsewhere",
                    [](SimApplication&, SimElement& field) {
                        // The falsified range passes the check of the caret, so the key is posted.
                        // The result has 21 characters, as many as a good landing: comparing
                        // lengths would accept it, and only comparing the text reveals the
                        // mismatch.
                        field.override(QStringLiteral("AXSelectedTextRange"), AXValue{AXRange{12, 0}});
                        field.select(0, 0);
                    },
                    Target::mismatch(), QStringLiteral(" et MarieBonjour Paul"),
                    QStringLiteral("insertion : vérification — le texte a changé autrement que prévu (12 → 21 caractères)")},
        LandingCase{"nothingTakesIt", [](SimApplication& app, SimElement&) { app.behaviour().refusesPaste = true; },
                    Target::none(), QStringLiteral("Bonjour Paul"),
                    QStringLiteral("insertion : vérification — RIEN dans le champ (12 → 12 caractères)")}),
    [](const auto& info) { return std::string(info.param.name); });

// An editor that moves its caret when asked but keeps the selection (KWrite):
// Right Arrow leaves the selection, and only once the caret is after it does
// the paste go.
TEST_F(PasteTest, AppendingLeavesASelectionThatAccessibilityCannotLeaveWithRightArrow)
{
    // Stays on for the second half of the test as well, where it keeps accessibility from putting
    // the recorded selection right.
    mail.behaviour().caretKeepsSelection = true;
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul et Marie"));
    // An assertion that stops the test, because front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(countPosted(KeyCodes::RightArrow, EventFlags::None), 1);
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
    const auto& events = sim.input().posted();
    // The times must differ: a paste sent together with the arrow could arrive while "Paul" is
    // still selected and overwrite it.
    EXPECT_LT(events.front().time, events.back().time) << "Right Arrow, then the paste";

    // A selection that is not the one read is not left with a key either.
    body.setText(QStringLiteral("Bonjour Paul")).select(8, 4);
    const Capture capture = selectionIn(body, mail.runningApp());
    // Selects "Bon". Right Arrow would leave the caret at 3, inside "Bonjour", and the paste would
    // split the word, so the insertion gives up with no key posted.
    body.select(0, 3);
    sim.input().clearPosted();
    auto second = paste(QStringLiteral(" et Marie"), false, capture);
    sim.queue().advance(10);
    EXPECT_EQ(*second->target, Target::none(Reason::placeChanged));
    EXPECT_TRUE(sim.input().posted().empty());
}

// A selection in text that cannot be edited (a web page, a received mail):
// nothing is pasted, the answer is at hand for a field the user chooses.
TEST_F(PasteTest, ASelectionInTextThatCannotBeEditedGetsNothing)
{
    // Undoes half of the PasteTest constructor: the body can now neither be written through
    // accessibility nor take typing.
    body.setEditable(false);
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    EXPECT_EQ(*result->target, Target::none());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul"));
    EXPECT_TRUE(sim.input().posted().empty());
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie"));
}

// Replacing "Paul" by "Paul" leaves the same text, so waiting for a change would end as a failure.
// The expected text is what counts, and it is present at the first look; the key is still posted
// once.
TEST_F(PasteTest, AnAnswerLikeTheSelectionIsALandingAtOnce)
{
    auto result = pasteAndSettle(QStringLiteral("Paul"), true);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul"));
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
}

TEST_F(PasteTest, AFieldWhoseTextCannotBeReadIsNeitherPastedInto)
{
    // Makes reading the text fail while the field keeps its focus and its selection. With no text
    // to search, the recorded place cannot be confirmed, and a paste could not be verified either.
    body.fail(QStringLiteral("AXValue"));
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    EXPECT_EQ(*result->target, Target::none(Reason::placeChanged)) << "the selection cannot be found in it";
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 0);
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie"));
}

// The text is five UTF-16 units but four characters, since e and its combining accent count as
// one. The insertion adds a space and an emoji of four units: ten units, but six characters, hence
// "4 → 6".
TEST_F(PasteTest, GraphemesCountAsOneCharacter)
{
    body.setText(QStringLiteral("e\u0301t\u00e9 "));
    // Ranges count UTF-16 units, not characters: 4 is just after the second é and before the final
    // space.
    body.select(4, 0);
    auto result = pasteAndSettle(QStringLiteral("👍🏽"), false);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), QStringLiteral("e\u0301t\u00e9 👍🏽 "));
    EXPECT_TRUE(logLines().contains(QStringLiteral("insertion : vérification — texte présent (4 → 6 caractères)")));
}

TEST_F(PasteTest, WithoutAccessibilityNothingIsTouched)
{
    // The refusal comes before any work is queued, so the callback runs inside paste. Callers must
    // be ready for a result before paste returns.
    sim.accessibility().setTrusted(false);
    auto result = paste(QStringLiteral("texte"), false);
    ASSERT_EQ(result->calls, 1) << "called before paste returns";
    EXPECT_EQ(*result->target, Target::none());
    // The caller may run the restore even when no answer was put on the clipboard; it then changes
    // nothing.
    result->restore();
    EXPECT_EQ(sim.pasteboard().items(), userClipboard);
    EXPECT_TRUE(sim.queue().empty());
    EXPECT_EQ(sim.accessibility().prompts(), 1);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("insertion : refusée, pas d'accessibilité")});
}

TEST_F(PasteTest, AnActiveTargetIsNotActivatedAgain)
{
    pasteAndSettle(QStringLiteral("x"), false);
    EXPECT_TRUE(sim.workspace().activations().empty());
}

// The other application must be in front before the paste starts, otherwise the target counts as
// active and no activation is asked for.
TEST_F(PasteTest, ABackgroundTargetIsBroughtToTheFrontFirst)
{
    SimApplication& terminal = sim.addApplication(3, QStringLiteral("Terminal"));
    sim.bringToFront(&terminal);
    mail.behaviour().activationDelay = 0.1;
    auto result = paste(QStringLiteral(" et Marie"), false);
    sim.queue().advance(10);
    EXPECT_EQ(sim.workspace().activations(), std::vector<std::int64_t>{101});
    EXPECT_EQ(*result->target, Target::focused());
    // The front application is looked at after 0.03, 0.06, 0.09 and 0.12 s. With an activation
    // delay of 0.1 s the fourth look is the first to succeed, and the usual 0.63 s start from
    // there.
    EXPECT_NEAR(result->time, 0.12 + 0.63, 1e-6) << "polled every 0.03 s, then settle and verification";
    EXPECT_EQ(logLines().first(), QStringLiteral("insertion : devant=Terminal cible=Courrier active=false"));
}

// The selection's window is gone, or does not come back: whatever else is in
// front, with whatever field, gets nothing.
struct WindowCase {
    const char* name;
    // Chooses how the window is lost: the program ends, or it keeps running but does not come to
    // the front when asked.
    bool quits;
    Reason reason;
    QString line;
};

class WindowGoneTest : public PasteTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowGoneTest, NothingIsPastedUnlessTheSelectionsWindowIsInFront)
{
    const WindowCase& c = GetParam();
    // Has the same name as the target but another process number, so an insertion that recognized
    // its target by name would paste here.
    SimApplication& other = sim.addApplication(202, QStringLiteral("Courrier"));
    SimElement& draft = other.addWindow().addChild(QStringLiteral("AXTextArea"));
    // An editable field with its caret at the end and the focus: a paste key sent blindly would
    // succeed in it, which is what makes the unchanged draft a real check.
    draft.setText(QStringLiteral("Brouillon")).setEditable(true).select(9, 0);
    other.focus(&draft);
    const Capture capture = selectionIn(body, mail.runningApp());
    if (c.quits)
        sim.workspace().quit(mail);
    else
        mail.behaviour().neverActivates = true;
    // After the capture, which still points at the first program, and after the quit, so that this
    // application is surely the one in front.
    sim.bringToFront(&other);

    auto result = paste(QStringLiteral(" et Marie"), false, capture);
    sim.queue().advance(10);

    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, Target::none(c.reason));
    EXPECT_EQ(draft.text(), QStringLiteral("Brouillon"));
    EXPECT_TRUE(sim.input().posted().empty());
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie")) << "the answer is at hand";
    EXPECT_TRUE(logLines().contains(c.line)) << logLines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowGoneTest,
    ::testing::Values(WindowCase{"closed", true, Reason::windowClosed,
                                 QStringLiteral("insertion : la fenêtre de Courrier est fermée, rien n'est collé")},
                      WindowCase{"neverBack", false, Reason::notBack,
                                 QStringLiteral("insertion : Courrier n'est pas revenue devant, rien n'est collé")}),
    [](const auto& info) { return std::string(info.param.name); });

// After the window came back the focus is in another field: accessibility
// gives it back to the selection's field, and to no other.
struct FocusCase {
    const char* name;
    // Puts the focus in an extra field that is not shown and has an empty frame, instead of in the
    // subject.
    bool hiddenField;
    std::function<void(SimElement& body)> arrange;
    Target target;
    // The text expected in the body at the end, not the one it starts with.
    QString body;
};

class FocusBackTest : public PasteTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusBackTest, TheFocusIsGivenBackToTheSelectionsFieldAndNoOther)
{
    const FocusCase& c = GetParam();
    const Capture capture = selectionIn(body, mail.runningApp());
    SimElement* elsewhere = &subject;
    if (c.hiddenField) {
        // Editable on purpose: it would take the paste if the insertion were content with any
        // focused field that accepts text.
        elsewhere = &window.addChild(QStringLiteral("AXTextField"));
        elsewhere->setText(QString()).setEditable(true).setShowing(false).setFrame({0, 0, 0, 0});
    }
    const QString elsewhereText = elsewhere->text().value_or(QString());
    // The capture above still names the body, so from here the recorded field and the focused one
    // differ.
    mail.focus(elsewhere);
    c.arrange(body);

    auto result = paste(QStringLiteral(" et Marie"), false, capture);
    sim.queue().advance(10);

    // The result is composer when the insertion had to move the focus itself, and focused when the
    // field already had it.
    EXPECT_EQ(*result->target, c.target);
    EXPECT_EQ(body.text(), c.body);
    EXPECT_EQ(elsewhere->text().value_or(QString()), elsewhereText);
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), c.target.kind == Target::Kind::none ? 0 : 1);
}

// In the last two cases the body cannot be given the focus back. The insertion then reports
// notBack and posts no paste key, rather than use the field that has the focus.
INSTANTIATE_TEST_SUITE_P(
    Cases, FocusBackTest,
    ::testing::Values(
        FocusCase{"fromTheSubject", false, [](SimElement&) {}, Target::composer(QStringLiteral("AXTextArea")),
                  QStringLiteral("Bonjour Paul et Marie")},
        FocusCase{"fromAHiddenField", true, [](SimElement&) {}, Target::composer(QStringLiteral("AXTextArea")),
                  QStringLiteral("Bonjour Paul et Marie")},
        FocusCase{"bodyOffScreen", false, [](SimElement& body) { body.setShowing(false); },
                  Target::none(Reason::notBack), QStringLiteral("Bonjour Paul")},
        FocusCase{"bodyRefusesTheFocus", false, [](SimElement& body) { body.setAcceptsFocus(false); },
                  Target::none(Reason::notBack), QStringLiteral("Bonjour Paul")}),
    [](const auto& info) { return std::string(info.param.name); });

// The text moved while the answer was written: the text around the
// selection finds it; once the selection itself is gone, nothing is written.
TEST_F(PasteTest, ASelectionThatMovedIsFoundAgainAndOneThatIsGoneIsNot)
{
    struct Case {
        const char* name;
        QString edited;
        Target target;
        QString expected;
    };
    // In the first case ten characters are typed in front, so "Paul" moves from 8 to 18. In the
    // second it stands at 0 and at 15, and the "Bonjour " before it picks the one at 15. In the
    // last "Paul" is still there, but without that neighbour it is not taken for the selection.
    const Case cases[] = {
        {"text typed before it", QStringLiteral("Cher ami, Bonjour Paul"), Target::focused(),
         QStringLiteral("Cher ami, Bonjour Marie")},
        {"the same word earlier", QStringLiteral("Paul ? Bonjour Paul"), Target::focused(),
         QStringLiteral("Paul ? Bonjour Marie")},
        {"the selected word edited", QStringLiteral("Bonjour Pierre"), Target::none(Reason::placeChanged),
         QStringLiteral("Bonjour Pierre")},
        {"everything around rewritten", QStringLiteral("Salut Paul"), Target::none(Reason::placeChanged),
         QStringLiteral("Salut Paul")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body.setText(QStringLiteral("Bonjour Paul")).select(8, 4);
        const Capture capture = selectionIn(body, mail.runningApp());
        // The caret goes to the start so that a right result can only come from finding the
        // recorded selection again, not from a live one that happens to fit.
        body.setText(c.edited).select(0, 0);
        sim.input().clearPosted();
        auto result = paste(QStringLiteral("Marie"), true, capture);
        sim.queue().advance(10);
        EXPECT_EQ(*result->target, c.target);
        EXPECT_EQ(body.text(), c.expected);
    }
}

// A copy read records no range: the field focused at the press takes the
// answer at its selection, checked against the text copied.
TEST_F(PasteTest, WithoutARecordedRangeTheFieldFocusedAtThePressTakesIt)
{
    // Only the text and the focused field are filled in. The body still has "Paul" selected, so
    // the live selection agrees with the copied text and may be replaced.
    Capture copied = appOnly(mail.runningApp());
    copied.text = QStringLiteral("Paul");
    copied.place.focused = body.handle();

    auto result = paste(QStringLiteral("Marie"), true, copied);
    sim.queue().advance(10);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Marie"));

    // With nothing focused that takes text, nothing goes anywhere.
    mail.focus(&window);
    // Neither text nor field is recorded and the window itself has the focus, so there is nowhere
    // to paste. The count of one at the end is the key of the first half.
    Capture none = appOnly(mail.runningApp());
    auto second = paste(QStringLiteral("x"), false, none);
    sim.queue().advance(10);
    EXPECT_EQ(*second->target, Target::none());
    EXPECT_TRUE(logLines().contains(QStringLiteral("insertion : aucun champ éditable au focus")));
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
}

TEST_F(PasteTest, PasteWaitsForTheUsersModifiersToBeReleased)
{
    // Longer than the 0.18 s after which the paste would otherwise go. A modifier still held down
    // would combine with Command+V and make another shortcut of it.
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
    // The wait starts at 0.18 s and is given up after 0.5 s, so the key goes at about 0.68 s. The
    // tolerance leaves room for one polling step.
    EXPECT_NEAR(sim.input().posted().front().time, 0.18 + 0.5, 0.03);
}

TEST_F(PasteTest, ATargetThatLeavesTheBusDuringTheWaitEndsUnverified)
{
    auto result = paste(QStringLiteral(" et Marie"), false);
    // At 0.3 s the key has been posted but the check at 0.63 s has not run. The text may well have
    // landed, so the result is neither focused nor none, and the answer stays on the clipboard.
    sim.queue().advance(0.3);
    mail.behaviour().accessible = false;
    sim.bringToFront(nullptr);
    sim.queue().advance(10);
    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, Target::unverified());
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie"));
}

// The second paste starts before the queue advances, so the two overlap. What is promised here is
// one callback for each, not where the texts land.
TEST_F(PasteTest, TwoPastesEachCompleteOnce)
{
    auto first = paste(QStringLiteral("A"), false);
    auto second = paste(QStringLiteral("B"), false);
    sim.queue().advance(10);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
}

TEST(InsertDescribe, FrenchTexts)
{
    EXPECT_EQ(Insert::describe(Target::composer(QStringLiteral("AXTextArea"))), QStringLiteral("zone de saisie (AXTextArea)"));
    EXPECT_EQ(Insert::describe(Target::focused()), QStringLiteral("champ déjà au focus"));
    EXPECT_EQ(Insert::describe(Target::written(QStringLiteral("AXTextArea"))),
              QStringLiteral("écrite par accessibilité (AXTextArea)"));
    EXPECT_EQ(Insert::describe(Target::none()), QStringLiteral("aucune"));
    EXPECT_EQ(Insert::describe(Target::unverified()), QStringLiteral("issue inconnue"));
    EXPECT_EQ(Insert::describe(Target::mismatch()), QStringLiteral("texte changé autrement que prévu"));
}

// The copy at 0.1 s comes before the answer is put on the clipboard at 0.18 s. The content to
// restore must therefore be saved just before it is replaced: saved at the start, it would bring
// back older content and lose the copy.
TEST_F(PasteTest, ACopyBeforeThePasteIsNeitherPastedNorLost)
{
    const std::vector<PasteboardItem> newer{{{kPlainTextType, QByteArray("copié ailleurs")}}};
    sim.queue().after(0.1, [&] { sim.pasteboard().copyFromApplication(newer); });

    auto result = pasteAndSettle(QStringLiteral("Salut"), false);

    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul\nSalut")) << "only the answer is ever pasted";
    EXPECT_EQ(sim.pasteboard().items(), newer) << "the newer copy is what comes back after the landing";
}

// Whatever happens around an insertion, the newest content is what the
// clipboard holds in the end; the user's content comes back only over the
// answer this program put there.
enum class Survivor { answer, newerCopy, user };

struct SurvivalCase {
    const char* name;
    std::function<void(SimDesktop&)> arrange;
    // Makes the application ignore the paste, so the insertion fails and the restore is left to
    // the caller.
    bool refused;
    // What the clipboard must hold once everything has settled, the caller's
    // restore included.
    Survivor survivor;
    QString logLine;
};

// Shared by the cases that make the copy and the tests that look for it, so both sides compare the
// same content.
const std::vector<PasteboardItem> kNewerCopy{{{kPlainTextType, QByteArray("copié ailleurs")}}};

class ClipboardSurvivalTest : public PasteTest, public ::testing::WithParamInterface<SurvivalCase> {};

TEST_P(ClipboardSurvivalTest, NewestContentSurvivesTheInsertion)
{
    mail.behaviour().refusesPaste = GetParam().refused;
    GetParam().arrange(sim);
    auto result = pasteAndSettle(QStringLiteral(" et Marie"), false);
    ASSERT_EQ(result->calls, 1);
    // Runs in every case, after a landing too, where the clipboard has already been dealt with: a
    // second restore must not overwrite anything.
    result->restore();
    // Lets the clipboard be read again for the check below; pausedOwnerIsNotCleared had silenced
    // its owner.
    sim.pasteboard().setOwnerAnswers(true);

    const std::vector<PasteboardItem> answer{{{kPlainTextType, QByteArray(" et Marie")}}};
    const auto& survivor = GetParam().survivor == Survivor::answer      ? answer
                           : GetParam().survivor == Survivor::newerCopy ? kNewerCopy
                                                                        : userClipboard;
    EXPECT_EQ(sim.pasteboard().items(), survivor);
    EXPECT_TRUE(logLines().contains(GetParam().logLine)) << qPrintable(logLines().join(u'\n'));
}

// A restore writes only if the clipboard still holds the answer and the earlier content could be
// read. Each of the first three cases breaks one of these conditions at a different moment; the
// last breaks neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardSurvivalTest,
    ::testing::Values(
        SurvivalCase{"pausedOwnerIsNotCleared",
                     [](SimDesktop& sim) {
                         // The copy comes first and the silence after it, so there is content on
                         // the clipboard that cannot be read. It cannot be saved, hence the answer
                         // is what remains.
                         sim.pasteboard().copyFromApplication({{{kPlainTextType, QByteArray("injoignable")}}});
                         sim.pasteboard().setOwnerAnswers(false);
                     },
                     false, Survivor::answer, QStringLiteral("insertion : presse-papiers illisible, il ne sera pas remis")},
        SurvivalCase{"copyByAnotherApplicationDuringTheInsertion",
                     [](SimDesktop& sim) {
                         // Falls between the verification at 0.63 s and the restore at 1.03 s, so
                         // the restore finds a clipboard that is no longer its own.
                         sim.queue().after(0.755, [&sim] { sim.pasteboard().copyFromApplication(kNewerCopy); });
                     },
                     false, Survivor::newerCopy,
                     QStringLiteral("insertion : presse-papiers changé entre-temps, il reste tel quel")},
        SurvivalCase{"copyBeforeTheCallersRestoreAfterAFailure",
                     [](SimDesktop& sim) {
                         // Long after the failed paste was reported, but before the test calls
                         // restore: the check for newer content must be made when restore runs,
                         // not when it is handed out.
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
    // Whether quitting itself must write to the clipboard. The content alone would not show a
    // needless write of what is already there.
    bool writesAtQuit;
};

class QuitDuringInsertionTest : public PasteTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitDuringInsertionTest, TheClipboardIsPutBackBeforeTheProgramEnds)
{
    mail.behaviour().refusesPaste = GetParam().refused;
    GetParam().arrange(sim);
    auto result = paste(QStringLiteral(" et Marie"), false);
    sim.queue().advance(GetParam().quitAt);
    // Read after the clock has advanced and just before quitting, so that the writes of the
    // insertion itself are not counted.
    const std::int64_t before = sim.pasteboard().changeCount();
    sim.queue().runQuitSteps();

    const std::vector<PasteboardItem> answer{{{kPlainTextType, QByteArray(" et Marie")}}};
    const auto& survivor = GetParam().survivor == Survivor::answer      ? answer
                           : GetParam().survivor == Survivor::newerCopy ? kNewerCopy
                                                                        : userClipboard;
    EXPECT_EQ(sim.pasteboard().items(), survivor);
    EXPECT_EQ(sim.pasteboard().changeCount() != before, GetParam().writesAtQuit);
    // The first run must use up the pending restore, otherwise this one could write again over
    // whatever has come since.
    sim.queue().runQuitSteps();
    EXPECT_EQ(sim.pasteboard().items(), survivor) << "a second quit changes nothing";
}

// Quitting writes only while the answer is still on the clipboard and its restore is pending. At
// 0.1 s it is not there yet, at 2 s it has been replaced, and in the case with a copy at 0.7 s the
// newer content already covers it.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuitDuringInsertionTest,
    ::testing::Values(
        // The answer is put on the clipboard at 0.18 s, the landing is
        // verified at 0.63 s and the clipboard restored at 1.03 s.
        QuitCase{"beforeTheAnswerIsOnTheClipboard", false, 0.1, [](SimDesktop&) {}, Survivor::user, false},
        QuitCase{"betweenTheLandingAndItsRestore", false, 0.8, [](SimDesktop&) {}, Survivor::user, true},
        QuitCase{"afterThePasteBeforeItsVerification", false, 0.3, [](SimDesktop&) {}, Survivor::user, true},
        QuitCase{"whileTheCallerStillHoldsTheRestoreAfterAFailure", true, 5, [](SimDesktop&) {}, Survivor::user, true},
        QuitCase{"afterAnotherApplicationCopiedOverTheAnswer", false, 0.8,
                 [](SimDesktop& sim) {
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
    // Destroying the restore is how a caller gives it up. Compare the quit case at 5 s, where the
    // caller still holds it and quitting puts the user's content back.
    result->restore = {};
    sim.queue().runQuitSteps();
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral(" et Marie"));
}

// The body can be written through accessibility: at the selection's range,
// with no key, no focus change and the clipboard untouched.
class DirectWriteTest : public InsertFixture {};

struct DirectCase {
    const char* name;
    bool replacing;
    QString answer;
    QString expected;
    // Where the caret must end up, in UTF-16 units: 8 + 5 = 13 after replacing, 12 + 9 = 21 after
    // appending.
    AXRange caret;
};

class DirectWrites : public DirectWriteTest, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(DirectWrites, TheAnswerIsWrittenAtTheSelectionWithoutKeysNorClipboard)
{
    const DirectCase& c = GetParam();
    // The count of changes is compared, not the content: a clipboard that was replaced and then
    // put back would hold the right items and still have been touched.
    const std::int64_t clipboardChanges = sim.pasteboard().changeCount();
    auto result = paste(c.answer, c.replacing);
    sim.queue().advance(10);
    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, Target::written(QStringLiteral("AXTextArea")));
    // Sooner than the 0.63 s of a paste, because no key has to travel through the application
    // before the text can be checked.
    EXPECT_NEAR(result->time, 0.1, 1e-6);
    EXPECT_EQ(body.text(), c.expected);
    EXPECT_EQ(body.selection(), c.caret) << "the caret after the answer, nothing left selected";
    EXPECT_EQ(subject.text(), QStringLiteral("Objet"));
    EXPECT_TRUE(sim.input().posted().empty());
    EXPECT_EQ(sim.pasteboard().changeCount(), clipboardChanges) << "the clipboard is never touched";
    // The second log line; the first tells which application is in front and which is the target.
    EXPECT_EQ(logLines().at(1), QStringLiteral("insertion : écriture par accessibilité dans AXTextArea (acceptée)"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectWrites,
    ::testing::Values(DirectCase{"replace", true, QStringLiteral("Marie"), QStringLiteral("Bonjour Marie"), {13, 0}},
                      DirectCase{"append", false, QStringLiteral(" et Marie"), QStringLiteral("Bonjour Paul et Marie"),
                                 {21, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A field that says yes to the write but keeps its text (Firefox), and an
// answer of several lines (a word processor would make line breaks of them):
// the application's own paste writes it, once.
struct ThroughPasteCase {
    const char* name;
    // The field reports success for the write and keeps its text, so the insertion has to read the
    // text back before it believes the answer.
    bool ignoresWrites;
    QString answer;
    QString expected;
};

class ThroughPaste : public DirectWriteTest, public ::testing::WithParamInterface<ThroughPasteCase> {};

// Focused as the result, and not written, shows which route was taken. For an ignored write the
// expected text also shows that the failed attempt left nothing behind.
TEST_P(ThroughPaste, WhatAccessibilityCannotWriteWellGoesThroughThePasteOnce)
{
    const ThroughPasteCase& c = GetParam();
    body.setAcceptsValueWrites(!c.ignoresWrites);
    auto result = paste(c.answer, true);
    sim.queue().advance(10);
    EXPECT_EQ(*result->target, Target::focused());
    EXPECT_EQ(body.text(), c.expected);
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
}

// In severalLines the field would accept the write: the line break in the answer is enough to
// choose the paste.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThroughPaste,
    ::testing::Values(ThroughPasteCase{"writeChangesNothing", true, QStringLiteral("Marie"), QStringLiteral("Bonjour Marie")},
                      ThroughPasteCase{"severalLines", false, QStringLiteral("Marie,\nà bientôt"),
                                       QStringLiteral("Bonjour Marie,\nà bientôt")}),
    [](const auto& info) { return std::string(info.param.name); });

// The user went to another field of the window meanwhile: the answer still
// goes at the selection, and the keyboard comes back after it.
TEST_F(DirectWriteTest, TheKeyboardComesBackToTheFieldWrittenInto)
{
    const Capture capture = selectionIn(body, mail.runningApp());
    // A direct write does not need the focus, so the answer reaches the body while the subject has
    // the keyboard. The focus is then moved to the body, where the user goes on typing after the
    // answer.
    mail.focus(&subject);
    auto result = paste(QStringLiteral("Marie"), true, capture);
    sim.queue().advance(10);
    EXPECT_EQ(*result->target, Target::written(QStringLiteral("AXTextArea")));
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Marie"));
    EXPECT_EQ(subject.text(), QStringLiteral("Objet"));
    EXPECT_EQ(mail.focused(), &body);
}

TEST_F(DirectWriteTest, NothingIsWrittenWhereTheSelectionIsGone)
{
    const Capture capture = selectionIn(body, mail.runningApp());
    // Neither "Paul" nor the words around it remain. A write at the recorded range {8, 4} would
    // still be possible, and would destroy four characters of the new text.
    body.setText(QStringLiteral("Bonsoir à tous"));
    auto result = paste(QStringLiteral("Marie"), true, capture);
    sim.queue().advance(10);
    EXPECT_EQ(*result->target, Target::none(Reason::placeChanged));
    EXPECT_EQ(body.text(), QStringLiteral("Bonsoir à tous"));
    EXPECT_TRUE(sim.input().posted().empty());
    // Success leaves the clipboard alone on this route, but a failure puts the answer there.
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral("Marie")) << "the answer is at hand for a manual paste";
}

} // namespace
} // namespace tarvane::testing
