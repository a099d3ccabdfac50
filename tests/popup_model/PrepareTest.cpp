/*
 * Checks when the popup asks its runner to prepare a run ahead of time, and that what was prepared
 * equals the inputs of the run that follows. Opening prepares a plain action's run, the end of a
 * run prepares its rerun, a new register prepares again unless a run is going, and closing drops
 * what was prepared. Since the script keeps its records from one popup to the next, the tests
 * count from a value noted just before the step they look at.
 */
#include "PopupModelFixture.h"

#include "assistant/Prompt.h"

namespace tarvane::testing {
namespace {

using Prepared = ScriptedRunner::Prepared;
using Event = AssistantRunner::Event;

class PrepareTest : public PopupModelFixture {
protected:
    Prepared lastPrepared() const { return runnerLog->prepares.back(); }
    // The run's inputs, with the part of its message that `prepared` held.
    static Prepared inputsOf(const ScriptedRunner::Run& run, const Prepared& prepared)
    {
        // Cuts the message to the length of the prepared head: with a head of 30 characters, the
        // first 30 of the message are compared. A shorter message comes back whole and so compares
        // unequal.
        return {run.system, run.tools, run.model, run.user.left(prepared.head.size())};
    }
    QString systemFor(Registre registre)
    {
        return Prompt::system(registre, Prompt::voiceProfile(), sim.desktop().workspace.fullUserName());
    }
};

TEST_F(PrepareTest, OpeningPreparesExactlyTheRunOfAPlainActionInThePopupsRegister)
{
    settings->setValue(QStringLiteral("model"), QStringLiteral("claude-opus-5"));
    // Differs from the plain model, so a menu run prepared with the agent's model would be caught.
    settings->setValue(QStringLiteral("agentModel"), QStringLiteral("claude-haiku-4-5-20251001"));
    open();
    ASSERT_EQ(runnerLog->prepares.size(), 1u);
    const Prepared prepared = lastPrepared();
    EXPECT_EQ(prepared.tools, QStringList());
    EXPECT_EQ(prepared.model, QStringLiteral("claude-opus-5"));
    EXPECT_EQ(prepared.head, Prompt::userHead(mailCapture().sourceApp->localizedName));
    // The prepared child is of use only when the run's inputs are the same.
    model->start(action(QStringLiteral("corriger")));
    ASSERT_EQ(runnerLog->runs.size(), 1u);
    EXPECT_EQ(inputsOf(lastRun(), prepared), prepared);
}

struct EndCase {
    const char* name;
    QString actionId;
    Event end;
};

TEST_F(PrepareTest, AfterARunEndsTheRerunOfItsActionIsPrepared)
{
    // Without a "model" setting the plain action keeps the default model while the web actions
    // take this one, so the rows prepare different inputs.
    settings->setValue(QStringLiteral("agentModel"), QStringLiteral("claude-haiku-4-5-20251001"));
    const EndCase cases[] = {
        {"plain action, finished", QStringLiteral("corriger"), Event::finished(QStringLiteral("Texte"))},
        {"web action, finished", QStringLiteral("chercher"), Event::finished(QStringLiteral("Texte"))},
        {"web action, failed", QStringLiteral("chercher"), Event::failed(QStringLiteral("Erreur"))},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        open().launch(action(c.actionId));
        // Noted after the launch, so that only what the end of the run prepares is counted.
        const size_t before = runnerLog->prepares.size();
        deliver(c.end);
        ASSERT_EQ(runnerLog->prepares.size(), before + 1);
        const Prepared prepared = lastPrepared();
        EXPECT_EQ(prepared, inputsOf(lastRun(), prepared));
        // "Relancer" and "Réessayer" run with those very inputs.
        model->rerun();
        EXPECT_EQ(inputsOf(lastRun(), prepared), prepared);
    }
}

TEST_F(PrepareTest, ARegisterChangeRepreparesAndNothingIsPreparedWhileRunning)
{
    // Has to differ from the register the popup opens with, because setting the same one again
    // prepares nothing.
    Registre other = Registre::soutenu;
    open();
    if (model->registre() == other)
        other = Registre::neutre;
    const size_t opened = runnerLog->prepares.size();
    model->setRegistre(model->registre());
    EXPECT_EQ(runnerLog->prepares.size(), opened) << "the same register again prepares nothing";
    model->setRegistre(other);
    ASSERT_EQ(runnerLog->prepares.size(), opened + 1);
    EXPECT_EQ(lastPrepared().system, systemFor(other));

    model->launch(action(QStringLiteral("corriger")));
    // Picks a register other than the current one; with `other` at soutenu this is familier.
    // Repeating the current one would prepare nothing even without a run, and the check below
    // would prove nothing.
    model->setRegistre(Registre::familier == other ? Registre::neutre : Registre::familier);
    EXPECT_EQ(runnerLog->prepares.size(), opened + 1);
    // Back in the menu, the menu's run.
    model->cancel();
    EXPECT_EQ(lastPrepared(), (Prepared{systemFor(model->registre()), {}, QStringLiteral("claude-sonnet-5"),
                                        Prompt::userHead(mailCapture().sourceApp->localizedName)}));
}

TEST_F(PrepareTest, EveryWayOfClosingDropsThePreparedChild)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they get the
        // fixture as an argument to deliver events.
        void (*close)(PopupModel&, PopupModelFixture&);
    };
    const Case cases[] = {
        {"close", [](PopupModel& m, PopupModelFixture&) { m.close(); }},
        {"copy", [](PopupModel& m, PopupModelFixture& f) {
             m.launch(action(QStringLiteral("corriger")));
             f.deliver(Event::finished(QStringLiteral("Texte")));
             m.copy();
         }},
        {"insert", [](PopupModel& m, PopupModelFixture& f) {
             m.launch(action(QStringLiteral("corriger")));
             f.deliver(Event::finished(QStringLiteral("Texte")));
             m.insert();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int drops = runnerLog->drops;
        c.close(open(), *this);
        EXPECT_FALSE(model) << "the popup did not close";
        // Exactly one drop for the whole life of the popup, whether or not a run took place in it.
        EXPECT_EQ(runnerLog->drops, drops + 1);
    }
}

TEST_F(PrepareTest, AnExpressRunThatInsertsPreparesNothingAfterIt)
{
    settings->setValue(QStringLiteral("expressAutoInsert"), true);
    open(Action::defaults(), true).launch(action(QStringLiteral("corriger")));
    // A finished run normally prepares its rerun. Here the popup inserts and closes on that same
    // event, so the count must not move.
    const size_t before = runnerLog->prepares.size();
    deliver(Event::finished(QStringLiteral("Texte")));
    EXPECT_FALSE(model);
    EXPECT_EQ(runnerLog->prepares.size(), before);
}

} // namespace
} // namespace tarvane::testing
