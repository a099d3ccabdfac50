/*
 * Checks what becomes of an answer: pasted, copied, held back because it is blank, or inserted
 * unasked by an express popup. A test opens a popup, plays runner events into it by hand, then
 * moves the simulated clock, since a paste comes 0.05 s after insert(). By then the model is
 * destroyed, so the assertions read what the fixture recorded: pastes, armed countdowns, notices
 * and closes. These records and the settings store last for a whole test, so a loop has to reset
 * what an earlier row may have left.
 */
#include "PopupModelFixture.h"

namespace tarvane::testing {
namespace {

using Event = AssistantRunner::Event;
using Kind = Insert::Target::Kind;

class InsertionTest : public PopupModelFixture {
protected:
    // Takes a new popup straight to the end of its run, with nothing streamed before the final
    // text. An express popup may insert and close itself inside deliver(), so `model` can be null
    // on return and must be tested before use in that case.
    void finishWith(const QString& answer, bool express = false)
    {
        open(Action::defaults(), express).start(action(QStringLiteral("repondre")));
        deliver(Event::finished(answer));
    }
};

const QString kSymbol = QStringLiteral("doc.on.clipboard");

TEST_F(InsertionTest, InsertClosesFirstThenPastesTheTrimmedAnswerAFewHundredthsLater)
{
    struct Case {
        const char* name;
        std::optional<QString> insertMode;
        bool replacing;
    };
    const Case cases[] = {{"append by default", std::nullopt, false},
                          {"replace", QStringLiteral("replace"), true},
                          {"append", QStringLiteral("append"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pastes.clear();
        closes = 0;
        settings->remove(QStringLiteral("insertMode"));
        if (c.insertMode)
            settings->setValue(QStringLiteral("insertMode"), *c.insertMode);
        finishWith(QStringLiteral("\n  Oui, avec plaisir.\t\n"));
        // Earlier rows have already moved the clock, so the delay is measured from here and not
        // from zero.
        const double insertedAt = sim.queue().now();

        model->insert();
        EXPECT_EQ(closes, 1);
        // The close callback destroyed the model during insert(), so the paste still to come
        // cannot depend on it.
        EXPECT_EQ(model, nullptr);
        sim.queue().advance(0.049);
        EXPECT_TRUE(pastes.empty());
        // 0.049 s was just short of the delay; this brings the total to 0.051 s, past it. The time
        // recorded must still be 0.05 s after insert(), when the paste was due, and not the moment
        // the clock stops.
        sim.queue().advance(0.002);

        ASSERT_EQ(pastes.size(), 1u);
        EXPECT_EQ(pastes[0].text, QStringLiteral("Oui, avec plaisir."));
        EXPECT_EQ(pastes[0].app, mail.runningApp());
        EXPECT_EQ(pastes[0].capture, mailCapture()) << "where the selection was goes with the answer";
        EXPECT_EQ(pastes[0].replacing, c.replacing);
        EXPECT_DOUBLE_EQ(pastes[0].time - insertedAt, 0.05);
    }
}

TEST_F(InsertionTest, WithoutASourceApplicationThePasteHasNoTarget)
{
    // The third field is the source application. Left empty, it does not hold the paste back: the
    // paste goes out with an empty target.
    open(Action::defaults(), false, Capture{QStringLiteral("texte"), std::nullopt, std::nullopt, true})
        .start(action(QStringLiteral("corriger")));
    deliver(Event::finished(QStringLiteral("Texte.")));

    model->insert();
    sim.queue().advance(1);

    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_EQ(pastes[0].app, std::nullopt);
}

TEST_F(InsertionTest, ABlankAnswerIsNotInsertedAndThePopupStays)
{
    // A null text and one made of whitespace, U+2028 included, both trim to nothing.
    for (const QString& answer : {QString(), QStringLiteral(" \n\t\u2028 ")}) {
        SCOPED_TRACE(answer.toStdString());
        open().start(action(QStringLiteral("repondre")));
        deliver(Event::delta(answer));
        // The first pass inserts while the run is still going, with the blank text merely
        // streamed; the second inserts after the end. Neither may close the popup, so both use the
        // same model.
        for (const bool finished : {false, true}) {
            if (finished)
                deliver(Event::finished(answer));
            model->insert();
            sim.queue().advance(1);
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(closes, 0);
            EXPECT_TRUE(pastes.empty());
        }
        EXPECT_EQ(model->phase(), PopupPhase::done(action(QStringLiteral("repondre"))));
    }
}

TEST_F(InsertionTest, EachOutcomeOfTheInsertionTellsTheUserOrHandsOverToTheCountdown)
{
    struct Case {
        const char* name;
        Insert::Target target;
        std::optional<QVariant> seconds;
        // What the countdown reports, when one is armed.
        std::optional<bool> countdownPasted;
        // The seconds the countdown must be armed with; no value means that none is armed.
        std::optional<int> armedFor;
        // How often the callback handed over with the outcome must run: once when the countdown
        // pasted, otherwise not at all.
        int restores;
        std::vector<QString> notices;
    };
    // A countdown is armed only for a missing field with no stated reason. An absent setting gives
    // 5 seconds, while 0 and -2 both turn the countdown off, and the notice then asks for a click
    // in the field first. The written, focused and composer outcomes give no notice.
    const Case cases[] = {
        {"no field, countdown pastes", Insert::Target::none(), QVariant(5), true, 5, 1, {}},
        {"no field, countdown ends unpasted", Insert::Target::none(), QVariant(3), false, 3, 0,
         {QStringLiteral("Réponse copiée — Ctrl+V pour la coller")}},
        {"no field, default seconds", Insert::Target::none(), std::nullopt, true, 5, 1, {}},
        {"no field, countdown off", Insert::Target::none(), QVariant(0), std::nullopt, std::nullopt, 0,
         {QStringLiteral("Réponse copiée — cliquez dans le champ, puis Ctrl+V")}},
        {"no field, negative seconds", Insert::Target::none(), QVariant(-2), std::nullopt, std::nullopt, 0,
         {QStringLiteral("Réponse copiée — cliquez dans le champ, puis Ctrl+V")}},
        {"unverified", Insert::Target::unverified(), QVariant(5), std::nullopt, std::nullopt, 0,
         {QStringLiteral("Réponse copiée — Ctrl+V si elle n'est pas apparue")}},
        // A terminal's paste key is not Ctrl+V: the notice names the one to press.
        {"terminal, unverified", Insert::Target::unverified(TerminalPaste::ctrlShiftV), QVariant(5), std::nullopt,
         std::nullopt, 0, {QStringLiteral("Réponse copiée — Ctrl+Shift+V si elle n'est pas apparue")}},
        {"xterm, unverified", Insert::Target::unverified(TerminalPaste::shiftInsert), QVariant(5), std::nullopt,
         std::nullopt, 0, {QStringLiteral("Réponse copiée — Shift+Insert si elle n'est pas apparue")}},
        {"terminal, countdown ends unpasted", Insert::Target::none(TerminalPaste::ctrlShiftV), QVariant(3), false, 3,
         0, {QStringLiteral("Réponse copiée — Ctrl+Shift+V pour la coller")}},
        {"terminal, countdown off", Insert::Target::none(TerminalPaste::shiftInsert), QVariant(0), std::nullopt,
         std::nullopt, 0, {QStringLiteral("Réponse copiée — cliquez dans le champ, puis Shift+Insert")}},
        // Nothing was written for a reason the user is told; no countdown
        // would help there.
        {"window closed", Insert::Target::none(Insert::Target::Reason::windowClosed), QVariant(5), std::nullopt,
         std::nullopt, 0, {QStringLiteral("Réponse copiée — la fenêtre d'origine est fermée")}},
        {"window not back", Insert::Target::none(Insert::Target::Reason::notBack), QVariant(5), std::nullopt,
         std::nullopt, 0, {QStringLiteral("Réponse copiée — la fenêtre d'origine n'a pas repris la main")}},
        {"selection changed", Insert::Target::none(Insert::Target::Reason::placeChanged), QVariant(5), std::nullopt,
         std::nullopt, 0, {QStringLiteral("Réponse copiée — le texte sélectionné a changé entre-temps")}},
        {"changed otherwise", Insert::Target::mismatch(), QVariant(5), std::nullopt, std::nullopt, 0,
         {QStringLiteral("Le texte a changé autrement que prévu — Ctrl+Z pour annuler")}},
        {"written through accessibility", Insert::Target::written(QStringLiteral("AXTextArea")), QVariant(5),
         std::nullopt, std::nullopt, 0, {}},
        {"focused field", Insert::Target::focused(), QVariant(5), std::nullopt, std::nullopt, 0, {}},
        {"composer", Insert::Target::composer(QStringLiteral("AXTextArea")), QVariant(5), std::nullopt,
         std::nullopt, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pastes.clear();
        arms.clear();
        notices.clear();
        settings->remove(QStringLiteral("clickToPasteSeconds"));
        if (c.seconds)
            settings->setValue(QStringLiteral("clickToPasteSeconds"), *c.seconds);
        finishWith(QStringLiteral("Oui."));
        model->insert();
        sim.queue().advance(1);
        ASSERT_EQ(pastes.size(), 1u);
        int restores = 0;

        // Stands in for the pasting code, which reports its outcome after the popup has closed.
        // Whatever this callback needs for notices and countdowns must therefore outlive the
        // model.
        pastes[0].completion(c.target, [&restores] { ++restores; });
        ASSERT_EQ(arms.size(), c.armedFor ? 1u : 0u);
        if (c.armedFor) {
            EXPECT_EQ(arms[0].seconds, *c.armedFor);
            EXPECT_TRUE(notices.empty()) << "nothing is said while the countdown runs";
            // The end of the countdown settles the rest: true runs the restore and stays silent,
            // false gives the notice and leaves the restore undone.
            arms[0].onFinish(*c.countdownPasted);
        }

        EXPECT_EQ(restores, c.restores);
        std::vector<Notice> expected;
        for (const QString& text : c.notices)
            expected.push_back({text, c.target.kind == Kind::mismatch ? QStringLiteral("exclamationmark.triangle") : kSymbol,
                                3.5});
        EXPECT_EQ(notices, expected);
    }
}

TEST_F(InsertionTest, CopyPutsTheTrimmedAnswerOnThePasteboardEvenWhenEmptyAndCloses)
{
    for (const QString& answer : {QStringLiteral("  Merci !\n"), QString()}) {
        SCOPED_TRACE(answer.toStdString());
        closes = 0;
        // Old content, so that copying the empty answer is seen to overwrite it; a copy that
        // skipped empty text would leave this string in place.
        sim.pasteboard().setString(QStringLiteral("ancien contenu"));
        finishWith(answer);

        model->copy();

        EXPECT_EQ(closes, 1);
        EXPECT_EQ(sim.pasteboard().string(), answer.trimmed());
        EXPECT_EQ(sim.pasteboard().items().size(), 1u);
    }
}

TEST_F(InsertionTest, AnExpressPopupInsertsByItselfOnlyWithTheAutoInsertSetting)
{
    struct Case {
        const char* name;
        bool express;
        // Absent counts as on. A normal popup does not insert by itself even when the setting is
        // on.
        std::optional<bool> autoInsert;
        bool inserts;
    };
    const Case cases[] = {
        {"express, setting absent", true, std::nullopt, true},
        {"express, setting on", true, true, true},
        {"express, setting off", true, false, false},
        {"normal popup", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pastes.clear();
        closes = 0;
        settings->remove(QStringLiteral("expressAutoInsert"));
        if (c.autoInsert)
            settings->setValue(QStringLiteral("expressAutoInsert"), *c.autoInsert);

        finishWith(QStringLiteral("Oui."), c.express);
        sim.queue().advance(0.05);

        EXPECT_EQ(closes, c.inserts ? 1 : 0);
        EXPECT_EQ(pastes.size(), c.inserts ? 1u : 0u);
        if (!c.inserts) {
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->phase(), PopupPhase::done(action(QStringLiteral("repondre"))));
        }
    }
}

} // namespace
} // namespace tarvane::testing
