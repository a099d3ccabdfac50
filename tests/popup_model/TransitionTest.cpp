/*
 * Checks how the popup moves between menu, prompting, running, done, failed and closed, and what
 * the moves do to the output, the runs, the stops and the stored actions. A table covers single
 * steps: a row arranges a starting phase, fires one event and states the result, and one loop
 * checks them all. The other tests take what needs several steps: late events, reruns, signals and
 * the slow state. Runner events are delivered by hand and time is the simulated clock's, so
 * nothing here waits.
 */
#include "PopupModelFixture.h"

#include <QSignalSpy>

namespace tarvane::testing {
namespace {

using Event = AssistantRunner::Event;
using Phase = PopupPhase;

class TransitionTest : public PopupModelFixture {};

// One row of the table. The counts and the file flag cover the event alone, not the arranging
// before it. The functions receive the test as an argument because the table is built before any
// test object exists.
struct Transition {
    const char* name;
    // Brings a fresh popup to the row's starting phase.
    std::function<void(TransitionTest&)> arrange;
    std::function<void(TransitionTest&)> event;
    // Nothing when the popup must have closed.
    std::optional<Phase> expected;
    QString output;
    int newRuns = 0;
    int newStops = 0;
    // True when the event creates the actions file, which start() does and launch() does not.
    bool writesActions = false;
};

// Built during static initialisation, which is why action() is a static member. The table below
// copies these two, so they must stay above it: within one source file such constants are
// initialised in order.
const Action kRepondre = PopupModelFixture::action(QStringLiteral("repondre"));
const Action kLibre = PopupModelFixture::action(QStringLiteral("libre"));

// For rows that start from the menu of a popup just opened.
void nothing(TransitionTest&) {}
// Leaves "Oui, " as the output, and rows expect what follows to build on it: with "volontiers"
// streamed next, the output is "Oui, volontiers".
void running(TransitionTest& t)
{
    t.model->start(kRepondre);
    t.deliver(Event::delta(QStringLiteral("Oui, ")));
}
void done(TransitionTest& t)
{
    running(t);
    t.deliver(Event::finished(QStringLiteral("Oui, avec plaisir.")));
}
// Relies on the instruction field of a new popup being empty; with text in it, start() would run
// the action instead of asking.
void prompting(TransitionTest& t)
{
    t.model->start(kLibre);
}

// start() stores the actions even when it merely asks for an instruction. launch() stores nothing
// and does not ask: the last row runs the prompted action with an empty field.
const Transition kTransitions[] = {
    {"start of a prompted action with a blank instruction asks for it", nothing,
     [](TransitionTest& t) {
         // An instruction made of whitespace counts as none.
         t.model->setFreeText(QStringLiteral(" \n\t "));
         t.model->start(kLibre);
     },
     Phase::prompting(kLibre), {}, 0, 0, true},
    {"start of any other action runs it", nothing, [](TransitionTest& t) { t.model->start(kRepondre); },
     Phase::running(kRepondre), {}, 1, 0, true},
    {"start of a prompted action with an instruction typed runs it", nothing,
     [](TransitionTest& t) {
         t.model->setFreeText(QStringLiteral("en liste"));
         t.model->start(kLibre);
     },
     Phase::running(kLibre), {}, 1, 0, true},
    {"launch from prompting runs", prompting, [](TransitionTest& t) { t.model->launch(kLibre); },
     Phase::running(kLibre), {}, 1, 0, false},
    {"cancel of the instruction goes back to the menu", prompting,
     [](TransitionTest& t) { t.model->setPhase(Phase::menu()); }, Phase::menu(), {}, 0, 0, false},
    {"a delta is appended", running, [](TransitionTest& t) { t.deliver(Event::delta(QStringLiteral("volontiers"))); },
     Phase::running(kRepondre), QStringLiteral("Oui, volontiers"), 0, 0, false},
    {"an attempt given up takes back its text", running,
     [](TransitionTest& t) {
         // The output is now "Oui, moitié de répon". The rewound event carries the whole text to
         // keep, "Oui, ", and not the piece to take away.
         t.deliver(Event::delta(QStringLiteral("moitié de répon")));
         t.deliver(Event::rewound(QStringLiteral("Oui, ")));
     },
     Phase::running(kRepondre), QStringLiteral("Oui, "), 0, 0, false},
    {"finished replaces the streamed text", running,
     [](TransitionTest& t) { t.deliver(Event::finished(QStringLiteral("Oui."))); }, Phase::done(kRepondre),
     QStringLiteral("Oui."), 0, 0, false},
    {"failed carries the message and keeps the streamed text", running,
     [](TransitionTest& t) { t.deliver(Event::failed(QStringLiteral("Claude a échoué"))); },
     Phase::failed(QStringLiteral("Claude a échoué")), QStringLiteral("Oui, "), 0, 0, false},
    {"cancel stops the child and empties the answer", running, [](TransitionTest& t) { t.model->cancel(); },
     Phase::menu(), {}, 0, 1, false},
    {"launch from done runs again", done, [](TransitionTest& t) { t.model->launch(kRepondre); },
     Phase::running(kRepondre), {}, 1, 0, false},
    {"insert of a finished answer closes", done, [](TransitionTest& t) { t.model->insert(); }, std::nullopt, {},
     0, 0, false},
    {"copy of a finished answer closes", done, [](TransitionTest& t) { t.model->copy(); }, std::nullopt, {}, 0, 0,
     false},
    {"launch in a new popup runs without storing anything", nothing,
     [](TransitionTest& t) { t.model->launch(kLibre); }, Phase::running(kLibre), {}, 1, 0, false},
};

TEST_F(TransitionTest, EveryRowOfTheTable)
{
    for (const Transition& row : kTransitions) {
        SCOPED_TRACE(row.name);
        // Removed for each row, since a file left by an earlier start() would hide that this one
        // writes it.
        QFile::remove(actionsPath());
        runnerLog->runs.clear();
        runnerLog->stops = 0;
        closes = 0;
        open();
        row.arrange(*this);
        // Taken after the arranging, which may have started a run itself. For "cancel stops the
        // child" one run is already recorded here, so the row expects no new run and one new stop.
        const std::size_t runsBefore = runnerLog->runs.size();
        const int stopsBefore = runnerLog->stops;
        const bool fileBefore = QFile::exists(actionsPath());

        row.event(*this);

        EXPECT_EQ(int(runnerLog->runs.size() - runsBefore), row.newRuns);
        EXPECT_EQ(runnerLog->stops - stopsBefore, row.newStops);
        // Counts only the creation of the file. Where the arranging already called start(), the
        // file is there beforehand and the row expects false.
        EXPECT_EQ(!fileBefore && QFile::exists(actionsPath()), row.writesActions);
        // The popup closed and took its model along, so there is no phase or output left to read.
        if (!row.expected) {
            EXPECT_EQ(closes, 1);
            EXPECT_EQ(model, nullptr);
            continue;
        }
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(closes, 0);
        EXPECT_EQ(model->phase(), *row.expected);
        EXPECT_EQ(model->output(), row.output);
    }
}

TEST_F(TransitionTest, CreationStartsInTheMenuWithTheEnabledActionsAndTheRegisterSetting)
{
    settings->setValue(QStringLiteral("registre"), QStringLiteral("soutenu"));
    QList<Action> list = Action::defaults();
    // With indices 1 and 4 switched off, the list keeps 0, 2, 3, 5 and so on. Position 1 of the
    // menu is then the former 2, and position 3 the former 5.
    list[1].enabled = false;
    list[4].enabled = false;

    PopupModel& m = open(list);

    EXPECT_EQ(m.phase(), Phase::menu());
    EXPECT_EQ(m.output(), QString());
    EXPECT_EQ(m.freeText(), QString());
    EXPECT_EQ(m.highlighted(), 0);
    EXPECT_EQ(m.registre(), Registre::soutenu);
    ASSERT_EQ(m.actions().size(), 6);
    EXPECT_EQ(m.actions()[0].id, QStringLiteral("repondre"));
    EXPECT_EQ(m.actions()[1].id, QStringLiteral("corriger"));
    EXPECT_EQ(m.actions()[3].id, QStringLiteral("expliquer"));
    EXPECT_FALSE(m.runner().isRunning());
}

TEST_F(TransitionTest, CancelKeepsTheInstructionTheRegisterAndTheHighlight)
{
    PopupModel& m = open();
    m.setHighlighted(6);
    m.setRegistre(Registre::familier);
    // The leading spaces must survive the cancel as typed.
    m.setFreeText(QStringLiteral("  en trois points"));
    // The instruction is filled in, so this runs the action and the cancel below has a run to
    // stop.
    m.start(kLibre);

    m.cancel();

    EXPECT_EQ(m.phase(), Phase::menu());
    EXPECT_EQ(m.freeText(), QStringLiteral("  en trois points"));
    EXPECT_EQ(m.registre(), Registre::familier);
    EXPECT_EQ(m.highlighted(), 6);
    EXPECT_FALSE(m.runner().isRunning());
}

TEST_F(TransitionTest, FinishedWithAnEmptyTextKeepsTheStreamedAnswer)
{
    PopupModel& m = open();
    m.start(kRepondre);
    deliver(Event::delta(QStringLiteral("Bien ")));
    deliver(Event::delta(QStringLiteral("reçu.")));

    // A finished event normally replaces the streamed text. An empty one must not, or the answer
    // already on screen would be wiped out.
    deliver(Event::finished(QString()));

    EXPECT_EQ(m.phase(), Phase::done(kRepondre));
    EXPECT_EQ(m.output(), QStringLiteral("Bien reçu."));
}

// Events the runner had already queued when the run was stopped still count.
TEST_F(TransitionTest, LateEventsAfterCancelAreApplied)
{
    PopupModel& m = open();
    m.start(kRepondre);
    deliver(Event::delta(QStringLiteral("Bon")));
    m.cancel();

    // cancel() emptied the output, so the late piece stands alone: "jour", not "Bonjour". It does
    // not bring the phase back to running.
    deliver(Event::delta(QStringLiteral("jour")));
    EXPECT_EQ(m.phase(), Phase::menu());
    EXPECT_EQ(m.output(), QStringLiteral("jour"));

    // Unlike a late piece, a late failure does move the popup out of the menu.
    deliver(Event::failed(QStringLiteral("claude s'est arrêté")));
    EXPECT_EQ(m.phase(), Phase::failed(QStringLiteral("claude s'est arrêté")));

    // The menu after a stop offers no rerun, but the failed phase does, and it takes the last
    // action that ran.
    m.rerun();
    EXPECT_EQ(m.phase(), Phase::running(kRepondre));
    EXPECT_EQ(m.output(), QString());
}

TEST_F(TransitionTest, EventsForAClosedPopupAreDropped)
{
    open().start(kRepondre);
    // Copied, so that it can still be called once the model is gone. The handler has to notice by
    // itself that its popup no longer exists.
    const auto handler = lastRun().onEvent;
    // Destroyed directly and not through close(), which is why no close is counted below.
    model.reset();

    handler(Event::delta(QStringLiteral("perdu")));
    handler(Event::finished(QStringLiteral("perdu")));

    EXPECT_TRUE(pastes.empty());
    EXPECT_EQ(closes, 0);
}

TEST_F(TransitionTest, RetryAfterAFailureRunsTheLastActionAgainWithItsInstruction)
{
    PopupModel& m = open();
    // Nothing has run yet, so there is nothing to run again.
    EXPECT_EQ(m.rerunAction(), std::nullopt);
    m.setFreeText(QStringLiteral("en anglais"));
    m.start(kLibre);
    deliver(Event::delta(QStringLiteral("Hel")));
    deliver(Event::failed(QStringLiteral("Claude ne répond pas")));
    ASSERT_EQ(m.rerunAction(), kLibre);

    m.rerun();

    EXPECT_EQ(m.phase(), Phase::running(kLibre));
    EXPECT_EQ(m.output(), QString());
    ASSERT_EQ(runnerLog->runs.size(), 2u);
    // The instruction field was not touched in between, so both runs must send the same message.
    EXPECT_EQ(runnerLog->runs[1].user, runnerLog->runs[0].user);
    EXPECT_TRUE(runnerLog->runs[1].user.contains(QStringLiteral("en anglais")));
}

TEST_F(TransitionTest, ReRunFollowsThePhase)
{
    const Action traduire = action(QStringLiteral("traduire"));
    struct Case {
        const char* name;
        // Brings a new popup to the phase in question.
        std::function<void(PopupModel&)> reach;
        std::optional<Action> expected;
    };
    const Case cases[] = {
        {"menu of a new popup", [](PopupModel&) {}, std::nullopt},
        {"prompting", [](PopupModel& m) { m.start(kLibre); }, kLibre},
        {"running", [](PopupModel& m) { m.start(kRepondre); }, kRepondre},
        {"done",
         [this](PopupModel& m) {
             m.start(kRepondre);
             deliver(Event::finished(QStringLiteral("Oui.")));
         },
         kRepondre},
        {"failed after another action",
         [&](PopupModel& m) {
             // An earlier, stopped action must not be the one offered after the failure of a later
             // one.
             m.start(kRepondre);
             m.cancel();
             m.start(traduire);
             deliver(Event::failed(QStringLiteral("échec")));
         },
         traduire},
        {"menu after a stopped run",
         [](PopupModel& m) {
             m.start(kRepondre);
             m.cancel();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopupModel& m = open();
        c.reach(m);
        EXPECT_EQ(m.rerunAction(), c.expected);
        // Noted after `reach`, which may have started runs of its own.
        const std::size_t runs = runnerLog->runs.size();
        // Without an action to repeat, this must do nothing. From prompting it goes straight to
        // running, although no instruction was typed.
        m.rerun();
        EXPECT_EQ(runnerLog->runs.size(), runs + (c.expected ? 1 : 0));
        if (c.expected) {
            EXPECT_EQ(m.phase(), Phase::running(*c.expected));
        }
    }
}

TEST_F(TransitionTest, ObserversHearEveryChangeAndStreamedPiecesOnTheirOwn)
{
    PopupModel& m = open();
    // The spies are attached after the popup is opened, so signals sent during its construction
    // are not counted.
    QSignalSpy phase(&m, &PopupModel::phaseChanged);
    QSignalSpy output(&m, &PopupModel::outputChanged);
    QSignalSpy appended(&m, &PopupModel::appendedToOutput);
    QSignalSpy registre(&m, &PopupModel::registreChanged);
    QSignalSpy highlighted(&m, &PopupModel::highlightedChanged);
    QSignalSpy freeText(&m, &PopupModel::freeTextChanged);

    // The highlight starts at 0 and the register is set to its own value, so neither call changes
    // anything and both must stay silent.
    m.setHighlighted(0);
    m.setRegistre(m.registre());
    EXPECT_EQ(highlighted.count() + registre.count(), 0);

    m.setHighlighted(2);
    m.setRegistre(Registre::familier);
    m.setFreeText(QStringLiteral("x"));
    m.setFreeText(QString());
    m.start(kRepondre);
    deliver(Event::delta(QStringLiteral("Bon")));
    deliver(Event::delta(QStringLiteral("jour")));
    deliver(Event::finished(QStringLiteral("Bonjour !")));

    EXPECT_EQ(highlighted.count(), 1);
    EXPECT_EQ(registre.count(), 1);
    // One for "x" and one for clearing it again.
    EXPECT_EQ(freeText.count(), 2);
    // From menu to running, then from running to done; the pieces in between do not count as a
    // phase change.
    EXPECT_EQ(phase.count(), 2);
    ASSERT_EQ(appended.count(), 2);
    EXPECT_EQ(appended[0][0].toString(), QStringLiteral("Bon"));
    EXPECT_EQ(appended[1][0].toString(), QStringLiteral("jour"));
    EXPECT_EQ(output.count(), 3);
}

// A run that sends nothing for a while is said to be slow, until it sends
// again; the steps of each case are taken on the virtual clock.
TEST_F(TransitionTest, ARunThatSendsNothingForAWhileIsSlow)
{
    // The clock advances by `wait`, then `act` is called if there is one, and `slow` is the state
    // expected after both.
    struct Step {
        double wait;
        std::function<void(TransitionTest&)> act;
        bool slow;
    };
    const auto deltaIn = [](TransitionTest& t) { t.deliver(Event::delta(QStringLiteral("mot "))); };
    // The cases are written relative to the constant, so they follow it if it changes, provided it
    // stays above one second.
    const double slowAfter = PopupModel::kSlowSeconds;
    // The silence is measured from the last news. In the second case a piece arrives one second
    // before the limit, and the wait starts over: 0.1 s short of a full limit later the run is not
    // slow, and 0.1 s after that it is. Once a run has ended or been stopped, even 60 s more must
    // not make it slow, nor may a late piece start a new wait.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing comes at all", {{slowAfter - 0.1, {}, false}, {0.1, {}, true}, {60, {}, true}}},
        {"a piece makes it quick again, then it stalls",
         {{slowAfter, {}, true}, {0, deltaIn, false}, {slowAfter - 1, deltaIn, false}, {slowAfter - 0.1, {}, false},
          {0.1, {}, true}}},
        {"an attempt given up is news too",
         {{slowAfter - 1, [](TransitionTest& t) { t.deliver(Event::rewound(QString())); }, false},
          {slowAfter - 0.1, {}, false}, {0.1, {}, true}}},
        {"the end of the run", {{slowAfter, {}, true}, {0, [](TransitionTest& t) { t.deliver(Event::failed("x")); }, false},
                                {60, {}, false}}},
        {"a stop", {{slowAfter + 1, {}, true}, {0, [](TransitionTest& t) { t.model->cancel(); }, false}, {60, {}, false}}},
        {"a late piece after a stop", {{0, [](TransitionTest& t) { t.model->cancel(); }, false}, {1, deltaIn, false},
                                       {60, {}, false}}},
        {"a run again after a slow one",
         {{slowAfter, {}, true}, {0, [](TransitionTest& t) { t.model->launch(kRepondre); }, false},
          {slowAfter - 0.1, {}, false}, {0.1, {}, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        model->start(kRepondre);
        EXPECT_FALSE(model->slow());
        // Attached after the start, so that only changes caused by the steps are counted.
        QSignalSpy changes(model.get(), &PopupModel::slowChanged);
        bool slow = false;
        int expectedChanges = 0;
        for (const Step& step : c.steps) {
            sim.queue().advance(step.wait);
            if (step.act)
                step.act(*this);
            // Adds one when the expected state flips. For false, true, true that makes one change,
            // so a signal repeated while the run stays slow would fail the count.
            expectedChanges += step.slow != slow;
            slow = step.slow;
            EXPECT_EQ(model->slow(), step.slow) << "at " << sim.queue().now();
        }
        EXPECT_EQ(changes.count(), expectedChanges);
    }
}

} // namespace
} // namespace tarvane::testing
