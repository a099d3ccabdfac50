// Presses of the shortcut on the simulated desktop and its virtual clock:
// the popup, the double press and the express path, the notices.
#include "AppFixture.h"
#include "model/Action.h"
#include "model/ActionStore.h"
#include "model/Prefs.h"
#include "popup/PopupController.h"
#include "popup/PopupModel.h"
#include "popup/PopupPanel.h"

#include <QFile>
#include <QPointer>
#include <QTest>

#include <algorithm>

namespace tarvane {
namespace {

// Log lines are compared word for word. Each constant pins both what the press found, a popup
// visible or not, and whether its timing made it the second of a pair; a change in the app's
// wording has to be made here too.
const QString kPlainPress = QStringLiteral("raccourci frappé (popup visible : false)");
const QString kPressOverPopup = QStringLiteral("raccourci frappé (popup visible : true)");
const QString kDoublePress = QStringLiteral("raccourci frappé (popup visible : false, DOUBLE FRAPPE)");
const QString kDoublePressOverPopup = QStringLiteral("raccourci frappé (popup visible : true, DOUBLE FRAPPE)");
// Starts with "express : " like the other express lines, so flowLines() keeps it in the sequence.
const QString kIgnored = QStringLiteral("express : ignoré, une réponse est déjà en cours");

// Mousepad in front, "Bonjour le monde" in its text area with "le" selected;
// the delegate launched with the default shortcut.
class Invoke : public testing::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Offsets count from 0: "Bonjour " fills 0 to 7, so select(8, 2) covers "le". The later
        // log lines that end in "2 caractères" depend on this selection.
        field_ = &editor_.addWindow()
                      .setFrame({0, 0, 800, 600})
                      .addChild(QStringLiteral("AXTextArea"))
                      .setText(QStringLiteral("Bonjour le monde"))
                      .select(8, 2)
                      .setSettable(true)
                      .setFrame({100, 200, 400, 18});
        editor_.focus(field_);
        sim_.bringToFront(&editor_);
        launch();
    }

    // A press of Ctrl+Alt+A at `at` seconds on the virtual clock.
    void pressAt(double at)
    {
        // The queue advances by a duration, not to a moment, so the wanted time is turned into a
        // difference: pressAt(1.3) after pressAt(1) moves the clock by 0.3 s. Times must therefore
        // never decrease within a test.
        sim_.queue().advance(at - sim_.queue().now());
        // A failed ASSERT leaves this helper only, not the test that called it; the test then goes
        // on to its own checks.
        ASSERT_TRUE(sim_.hotkeys().pressCombination(0, 2304));
        settle();
    }
    // The presses, the express lines and the popups' own lines, in order.
    QStringList flowLines()
    {
        // Press and express lines are kept whole, while a line for a shown popup is cut down to
        // "popup" or "popup express", so its other details are not compared. Reads ("lecture : ")
        // are left out, and tests that care about them filter logMessages() themselves. The log is
        // cumulative, so a test with several cases has to skip what earlier ones wrote.
        QStringList lines;
        for (const QString& line : logMessages()) {
            if (line.startsWith(QStringLiteral("raccourci frappé")) || line.startsWith(QStringLiteral("express : ")))
                lines << line;
            else if (line.startsWith(QStringLiteral("popup : affiché")))
                lines << (line.contains(QStringLiteral("EXPRESS")) ? QStringLiteral("popup express")
                                                                    : QStringLiteral("popup"));
        }
        return lines;
    }
    // Null while no popup is open, and a different object for an express popup that replaces a
    // normal one. Tests ask for it again after each press rather than keep the pointer.
    PopupModel* model() { return delegate_->popup().model(); }
    bool popupVisible()
    {
        // There may be no panel at all, which counts as not visible.
        const PopupPanel* panel = delegate_->popup().panel();
        return panel && panel->isVisible();
    }
    // The copy read, which waits while the shortcut's keys are still held:
    // the capture is in flight for 0.45 s.
    void slowCapture()
    {
        // Call this before the press: the hold runs on the virtual clock from here. With the press
        // at 0 the keys go up at 0.45, so a press at 0.4 still finds the capture unfinished.
        store_->setValue(QStringLiteral("forceClipboardCapture"), true);
        sim_.holdModifiersFor(0.45);
    }
    // Saved to the store while the delegate is already running; the tests expect the next press to
    // take the new list without a relaunch.
    void useActions(QList<Action> actions) { ActionStore::save(actions); }

    // Built from the base fixture's sim_, which exists before this class's members are
    // initialised. The number 101 is what the activation list shows when the source is brought
    // back.
    SimApplication& editor_ = sim_.addApplication(101, QStringLiteral("Mousepad"));
    // Points at the text area added in SetUp(). Tests move the selection through it to tell a
    // fresh read from a reused capture.
    SimElement* field_ = nullptr;
};

TEST_F(Invoke, APressOpensThePopupOnTheSelection)
{
    pressAt(0);
    ASSERT_TRUE(model());
    EXPECT_TRUE(popupVisible());
    EXPECT_FALSE(model()->express());
    EXPECT_EQ(model()->phase().kind, PopupPhase::Kind::menu);
    EXPECT_EQ(model()->capture().text, QStringLiteral("le"));
    EXPECT_EQ(model()->capture().sourceApp, editor_.runningApp());
    EXPECT_EQ(model()->actions().size(), Action::defaults().size());
    // A little more time passes to show that nothing else is logged after the popup opens.
    sim_.queue().advance(0.3);
    settle();
    EXPECT_EQ(flowLines(), (QStringList{kPlainPress, "popup"}));
}

// The shortcut's grab keeps the focus from the source application while its
// keys are down: the selection is read once they are up, however long a
// person holds them.
TEST_F(Invoke, TheSelectionIsReadOnceTheShortcutIsReleased)
{
    for (const double held : {0.3, 1.5}) {
        SCOPED_TRACE(held);
        sim_.holdModifiersFor(held);
        pressAt(sim_.queue().now());
        // Stops 0.05 s short of the release, then the next step goes 0.05 s past it. For a hold of
        // 0.3 the popup is looked for at 0.25 and at 0.35; for 1.5, at 1.45 and 1.55.
        sim_.queue().advance(held - 0.05);
        settle();
        EXPECT_EQ(model(), nullptr);
        sim_.queue().advance(0.1);
        settle();
        ASSERT_TRUE(model());
        EXPECT_EQ(model()->capture().text, QStringLiteral("le"));
        EXPECT_FALSE(model()->capture().viaClipboard) << "read through accessibility, not copied";
        model()->close();
        // Keeps the two rounds apart. Without this second, the next press would come 0.35 s after
        // the first one and count as a double press.
        sim_.queue().advance(1);
        settle();
    }
}

// The shortcut's grab leaves the front application without an active window
// until it has seen the key go up, which may come after the modifiers: the
// selection is read once the window is back, or at the bound without it.
struct WindowBack {
    const char* name;
    // Seconds the grab lasts from just before the press, and below it the moment the read is
    // expected. A grab of 0.2 gives a read at 0.2; a grab of 5 outlasts the wait, which ends at
    // 0.5.
    double grab;
    double readAt;
    // True when the text had to come from a copy because the window was not back in time.
    bool viaClipboard;
};

class InvokeAfterGrab : public Invoke, public ::testing::WithParamInterface<WindowBack> {};

TEST_P(InvokeAfterGrab, TheSelectionIsReadOnceTheSourceHasItsWindowBack)
{
    sim_.grabKeyboardFor(GetParam().grab);
    pressAt(0);
    // Checks on both sides of the expected moment, 0.03 s before and 0.03 s after: 0.17 and 0.23
    // for the short grab, 0.47 and 0.53 for the long one.
    sim_.queue().advance(GetParam().readAt - 0.03);
    settle();
    EXPECT_EQ(model(), nullptr);
    // A missing popup alone could mean a read that is finished but not yet shown; the log proves
    // that no read took place.
    EXPECT_TRUE(logMessages().filter(QStringLiteral("lecture : ")).isEmpty());
    sim_.queue().advance(0.06);
    settle();
    ASSERT_TRUE(model());
    EXPECT_EQ(model()->capture().text, QStringLiteral("le"));
    EXPECT_EQ(model()->capture().viaClipboard, GetParam().viaClipboard);
    // Only the accessibility read gives the place of the selection. A copy gives the text without
    // a rectangle, so exactly one of the two holds.
    EXPECT_EQ(model()->capture().rect.has_value(), !GetParam().viaClipboard) << logMessages().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Grabs, InvokeAfterGrab,
                         ::testing::Values(WindowBack{"back_after_0_2_s", 0.2, 0.2, false},
                                           WindowBack{"never_back_in_time", 5, 0.5, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The modifiers still down for a while after the press: an X11 grab keeps the
// application's field out of sight until they go up; a compositor's shortcut
// leaves it in sight, and the selection is read at once.
TEST_F(Invoke, TheSelectionIsReadWhileTheModifiersAreDownOnlyWhereNoGrabHidesTheField)
{
    for (const bool grab : {true, false}) {
        SCOPED_TRACE(grab ? "an X11 grab" : "a compositor's shortcut");
        sim_.hotkeys().setHoldsKeyboardWhilePressed(grab);
        // Puts more than the double press window between the two rounds, so each press counts as a
        // single one.
        sim_.queue().advance(2);
        sim_.holdModifiersFor(0.3);
        pressAt(sim_.queue().now());
        // The keys are still down for 0.3 s here. With the grab nothing has been read yet; without
        // it the popup is already open, before the clock moves again.
        EXPECT_EQ(model() != nullptr, !grab);
        sim_.queue().advance(0.4);
        settle();
        ASSERT_TRUE(model());
        EXPECT_EQ(model()->capture().text, QStringLiteral("le"));
        EXPECT_FALSE(model()->capture().viaClipboard);
        delegate_->popup().close();
        settle();
    }
}

TEST_F(Invoke, TheDoublePressWindowIsStrictlyLessThanSixTenths)
{
    // With express off, the second press closes the popup whatever the gap, so the log line is the
    // only thing that differs between the cases.
    store_->setValue(QStringLiteral("expressEnabled"), false);
    const struct {
        double gap;
        // What the second press must log. The limit itself is outside the window: 0.599 s makes a
        // double press, 0.6 s does not.
        QString second;
    } cases[] = {
        // First, from 0, so that the clock reads exactly 0.6 between them.
        {0.6, kPressOverPopup},
        {0.3, kDoublePressOverPopup},
        {0.599, kDoublePressOverPopup},
        {0.61, kPressOverPopup},
        {2.0, kPressOverPopup},
    };
    double at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        const int before = flowLines().size();
        pressAt(at);
        ASSERT_TRUE(popupVisible());
        pressAt(at + c.gap);
        // The log runs on through all the cases, so only the part written since this one began is
        // looked at. value() gives an empty string for a missing line, which fails the comparison
        // instead of reading past the end.
        const QStringList lines = flowLines().mid(before).filter(QStringLiteral("raccourci frappé"));
        EXPECT_EQ(lines.value(0), kPlainPress);
        EXPECT_EQ(lines.value(1), c.second);
        EXPECT_FALSE(popupVisible()) << "the second press closed the popup";
        // The next case starts 5 s after this one's second press, too late to pair with it.
        at += c.gap + 5;
    }
}

TEST_F(Invoke, WithThePopupVisibleAPressClosesItAndReadsNothing)
{
    pressAt(0);
    ASSERT_TRUE(popupVisible());
    // Taken after the popup opened, so that a read caused by the closing press would show as a
    // higher count.
    const int reads = logMessages().filter(QStringLiteral("lecture : ")).size();
    pressAt(1);
    EXPECT_FALSE(popupVisible());
    EXPECT_EQ(model(), nullptr);
    EXPECT_EQ(logMessages().filter(QStringLiteral("lecture : ")).size(), reads);
    EXPECT_EQ(flowLines(), (QStringList{kPlainPress, "popup", kPressOverPopup}));
}

// The first press still reads the selection when the second comes: the
// express path waits for that capture and shows no menu.
TEST_F(Invoke, ADoublePressDuringTheCaptureTakesTheExpressPathOnIt)
{
    slowCapture();
    pressAt(0);
    EXPECT_EQ(model(), nullptr);
    // Two limits matter here: 0.4 is under the 0.6 s of a double press and under the 0.45 s for
    // which the keys are held, so the press pairs up while the first capture is still waiting.
    pressAt(0.4);
    EXPECT_EQ(model(), nullptr) << "nothing shown before the capture ends";
    sim_.queue().advance(1);
    settle();
    ASSERT_TRUE(model());
    EXPECT_TRUE(model()->express());
    EXPECT_EQ(model()->capture().text, QStringLiteral("le"));
    EXPECT_EQ(model()->phase().kind, PopupPhase::Kind::running);
    EXPECT_EQ(model()->phase().action->id, QStringLiteral("repondre"));
    EXPECT_EQ(model()->registre(), Registre::familier);
    EXPECT_EQ(runs_->runs.size(), 1u);
    // The express line gives the action's id, the register and the length of the text, 2 for "le".
    // There is no plain "popup" entry, which shows that the menu never appeared in between.
    EXPECT_EQ(flowLines(), (QStringList{kPlainPress, kDoublePress, "express : repondre en familier, 2 caractères",
                                        "popup express"}));
}

TEST_F(Invoke, WithoutExpressTheSecondPressDuringTheCaptureIsAbsorbed)
{
    store_->setValue(QStringLiteral("expressEnabled"), false);
    slowCapture();
    pressAt(0);
    pressAt(0.4);
    sim_.queue().advance(1);
    settle();
    ASSERT_TRUE(model());
    EXPECT_FALSE(model()->express());
    EXPECT_EQ(model()->phase().kind, PopupPhase::Kind::menu);
    EXPECT_TRUE(runs_->runs.empty());
    // The press is still logged as a double one: its timing alone decides that, and the express
    // setting only decides what follows.
    EXPECT_EQ(flowLines(), (QStringList{kPlainPress, kDoublePress, "popup"}));
    EXPECT_EQ(logMessages().filter(QStringLiteral("lecture : ")).size(), 1) << "one capture only";
}

// The first press has already opened the popup: the second runs the express
// action on that popup's capture, in a new express popup, reading nothing.
TEST_F(Invoke, ADoublePressOverTheOpenPopupUsesItsCapture)
{
    pressAt(0);
    // A QPointer turns null if the popup's model is destroyed when the express popup replaces it,
    // so the comparison further down never uses a dangling pointer.
    QPointer<PopupModel> first = model();
    ASSERT_TRUE(first);
    // A copy, since the first model may be gone by the time the two captures are compared.
    const Capture captured = first->capture();
    // The selection is now "Bonjour". A second read would yield 7 characters, so the expected 2
    // prove that the first capture was reused.
    field_->select(0, 7);
    pressAt(0.3);
    settle();
    ASSERT_TRUE(model());
    EXPECT_NE(model(), first.data());
    EXPECT_TRUE(model()->express());
    EXPECT_EQ(model()->capture(), captured);
    EXPECT_EQ(model()->phase().kind, PopupPhase::Kind::running);
    EXPECT_EQ(logMessages().filter(QStringLiteral("lecture : ")).size(), 1);
    EXPECT_EQ(flowLines(), (QStringList{kPlainPress, "popup", kDoublePressOverPopup,
                                        "express : repondre en familier, 2 caractères", "popup express"}));
}

TEST_F(Invoke, ThreeQuickPressesMakeOneDoublePress)
{
    pressAt(0);
    pressAt(0.3);
    ASSERT_TRUE(model());
    ASSERT_TRUE(model()->express());
    // Only 0.3 s after the second press, yet not a double press: a completed pair is used up, and
    // the third press starts a new count. Otherwise it would be taken as another express request.
    pressAt(0.6);
    const QStringList lines = flowLines();
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.filter(QStringLiteral("DOUBLE FRAPPE")).size(), 1);
    EXPECT_EQ(lines.last(), kPressOverPopup) << "the third press counts anew and closes the express popup";
    EXPECT_FALSE(popupVisible());
}

TEST_F(Invoke, ADoublePressWhileAnAnswerStreamsIsLoggedAndIgnored)
{
    pressAt(0);
    QPointer<PopupModel> running = model();
    ASSERT_TRUE(running);
    // Starts an answer in the normal popup, opened by one press, so that the second press finds a
    // run in progress.
    running->start(Action::defaults().at(2));
    ASSERT_EQ(running->phase().kind, PopupPhase::Kind::running);
    // Close enough to the first press to be a double one. It neither closes the popup, as a single
    // press would, nor replaces the run.
    pressAt(0.4);
    EXPECT_EQ(model(), running.data());
    EXPECT_TRUE(popupVisible());
    EXPECT_EQ(running->phase().kind, PopupPhase::Kind::running);
    EXPECT_EQ(runs_->runs.size(), 1u);
    EXPECT_TRUE(runs_->runs.front()->running) << "the run was not stopped";
    EXPECT_EQ(flowLines(), (QStringList{kPlainPress, "popup", kDoublePressOverPopup, kIgnored}));
}

// The first press of the pair closes the popup; the second finds no popup
// and no capture, so it reads the selection again.
TEST_F(Invoke, ADoublePressStartingOverAVisiblePopupCapturesAgain)
{
    pressAt(0);
    // Marks the later read: "Bonjour" has 7 characters where the first popup had captured 2.
    field_->select(0, 7);
    // One second after the first press, so a single press that closes the popup. It still opens a
    // new pair, which the press at 1.3 completes 0.3 s later.
    pressAt(1);
    EXPECT_FALSE(popupVisible());
    pressAt(1.3);
    settle();
    ASSERT_TRUE(model());
    EXPECT_TRUE(model()->express());
    EXPECT_EQ(model()->capture().text, QStringLiteral("Bonjour"));
    EXPECT_EQ(flowLines(), (QStringList{kPlainPress, "popup", kPressOverPopup, kDoublePress,
                                        "express : repondre en familier, 7 caractères", "popup express"}));
}

// Escape, whatever application has the keyboard, while the express answer runs.
constexpr std::uint32_t kEscape = 53;

// Looks at what is registered at this very moment, so it can be asked before and after a popup
// closes. The shortcut, registered with modifiers, does not match.
bool holdsEscape(SimHotkeyService& hotkeys)
{
    const auto& all = hotkeys.registrations();
    return std::any_of(all.begin(), all.end(), [](const auto& r) { return r.keyCode == kEscape && r.modifiers == 0; });
}

// The express popup keeps the keyboard with the source, yet says that Escape
// stops it: Escape is taken while its answer runs, and the answer that comes
// after it is written nowhere.
TEST_F(Invoke, EscapeStopsAnExpressAnswerThatRunsAndNothingIsInserted)
{
    const struct {
        const char* name;
        // Pieces of the answer delivered before Escape is pressed.
        QStringList before;
    } cases[] = {
        {"nothing received yet", {}},
        {"halfway through", {QStringLiteral("Salut "), QStringLiteral("à toi")}},
    };
    double at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps the lines of the earlier case, so the check is for one more than before,
        // not for one.
        const qsizetype stops = logMessages().filter(QStringLiteral("express : arrêté par Échap")).size();
        pressAt(at);
        pressAt(at + 0.3);
        ASSERT_TRUE(model() && model()->express());
        ASSERT_EQ(model()->phase().kind, PopupPhase::Kind::running);
        // Shared ownership keeps the run usable after the popup has closed, which lets the test
        // send it a late answer.
        const std::shared_ptr<testing::Runs::Run> run = runs_->runs.back();
        for (const QString& piece : c.before)
            run->onEvent(AssistantRunner::Event::delta(piece));
        EXPECT_TRUE(holdsEscape(sim_.hotkeys()));

        ASSERT_TRUE(sim_.hotkeys().pressCombination(kEscape, 0)) << "Escape is not held";
        settle();
        EXPECT_FALSE(popupVisible());
        EXPECT_EQ(model(), nullptr);
        EXPECT_FALSE(run->running) << "the run goes on";
        EXPECT_FALSE(holdsEscape(sim_.hotkeys())) << "held after the popup closed";
        EXPECT_EQ(logMessages().filter(QStringLiteral("express : arrêté par Échap")).size(), stops + 1);

        // An answer the child still wrote before it went changes nothing.
        run->onEvent(AssistantRunner::Event::finished(QStringLiteral("Salut à toi")));
        // Leaves time for an insertion that is put off rather than done at once; without it, the
        // empty list would prove little.
        sim_.queue().advance(1);
        settle();
        EXPECT_TRUE(pasted_->isEmpty()) << pasted_->join(u'|').toStdString();
        at += 5;
    }
}

// Escape is the application's again as soon as the answer stops running,
// however it stops; a normal popup, which has the keyboard, never takes it.
TEST_F(Invoke, EscapeIsHeldOnlyWhileAnExpressAnswerRuns)
{
    enum class End { finished, failed, shortcut };
    const struct {
        const char* name;
        // Value of the setting that writes a finished answer without waiting for the user.
        bool autoInsert;
        End end;
        // What must be left after the ending: the popup stays for an answer not inserted or for a
        // failure, and goes once the text is pasted or the shortcut closes it.
        bool stillOpen;
        QStringList pasted;
    } cases[] = {
        {"inserted by itself", true, End::finished, false, {"Salut"}},
        {"waiting to be inserted", false, End::finished, true, {}},
        {"failed", true, End::failed, true, {}},
        {"closed by the shortcut", true, End::shortcut, false, {}},
    };
    double at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_->setValue(QStringLiteral("expressAutoInsert"), c.autoInsert);
        // Pasted texts add up over the cases; clearing them lets each row list only its own.
        pasted_->clear();
        pressAt(at);
        pressAt(at + 0.3);
        ASSERT_TRUE(model() && model()->express());
        EXPECT_TRUE(holdsEscape(sim_.hotkeys()));
        switch (c.end) {
        case End::finished: runs_->runs.back()->onEvent(AssistantRunner::Event::finished("Salut")); break;
        case End::failed: runs_->runs.back()->onEvent(AssistantRunner::Event::failed("Erreur")); break;
        // Pressed 1.7 s after the pair, hence a single press, which closes the popup and ends the
        // run with it.
        case End::shortcut: pressAt(at + 2); break;
        }
        sim_.queue().advance(1);
        settle();
        EXPECT_FALSE(holdsEscape(sim_.hotkeys()));
        EXPECT_EQ(popupVisible(), c.stillOpen);
        EXPECT_EQ(*pasted_, c.pasted);
        // Counts everything registered, so a leftover key other than Escape would be caught as
        // well.
        EXPECT_EQ(sim_.hotkeys().registrations().size(), 1u) << "the shortcut alone";
        // Two of the endings leave the popup open. It has to go, or the next case's first press
        // would close it instead of opening a new one.
        delegate_->popup().close();
        settle();
        at += 5;
    }

    // A single press opens a normal popup. Its answer runs too, so the kind of popup, not the
    // running answer alone, decides whether Escape is taken.
    pressAt(at);
    ASSERT_TRUE(model() && !model()->express());
    model()->start(Action::defaults().at(2));
    ASSERT_EQ(model()->phase().kind, PopupPhase::Kind::running);
    EXPECT_FALSE(holdsEscape(sim_.hotkeys()));
}

// Clicked into, the express popup has the keyboard: Escape is its own key
// there, and stops the run as its "Arrêter" does, back to the menu.
TEST_F(Invoke, EscapeInAnExpressPopupClickedIntoStopsItsRunAsItsOwnKey)
{
    pressAt(0);
    pressAt(0.3);
    ASSERT_TRUE(model() && model()->express());
    PopupPanel* panel = delegate_->popup().panel();
    // The click goes to the window itself, so that the popup becomes the active window, as checked
    // below.
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(200, 12));
    settle();
    ASSERT_TRUE(panel->isActiveWindow());
    ASSERT_EQ(model()->phase().kind, PopupPhase::Kind::running);

    ASSERT_TRUE(sim_.hotkeys().pressCombination(kEscape, 0));
    settle();
    ASSERT_TRUE(model());
    // Without the click the same key would have closed the popup and left no model; here the run
    // stops but the popup stays open on its menu.
    EXPECT_EQ(model()->phase().kind, PopupPhase::Kind::menu);
    EXPECT_TRUE(popupVisible());
    EXPECT_FALSE(runs_->runs.back()->running);
    EXPECT_FALSE(holdsEscape(sim_.hotkeys()));
}

struct EscapeNotGiven {
    const char* name;
    // Sets up the refusal on the simulated service. A plain function pointer is enough because the
    // lambdas below capture nothing.
    void (*desktop)(SimHotkeyService&);
    const char* line;
};

class InvokeWithoutEscape : public Invoke, public ::testing::WithParamInterface<EscapeNotGiven> {};

// Escape not given (another program holds it, or the desktop lends no key to
// programs): the express answer runs and is written as before, and the log
// says which it was and how to stop it anyway.
TEST_P(InvokeWithoutEscape, LeavesTheExpressAnswerAsItWas)
{
    pressAt(0);
    // Placed between the two presses: the shortcut was registered at launch, so it is unaffected,
    // and the refusal meets the request for Escape made when the express answer starts.
    GetParam().desktop(sim_.hotkeys());
    pressAt(0.3);
    ASSERT_TRUE(model() && model()->express());
    // The filter matches the words both messages share, and the comparison with a single entry
    // rejects a second warning as well as the wrong wording.
    EXPECT_EQ(logMessages().filter(QStringLiteral("il n'arrêtera pas la réponse")),
              QStringList{QString::fromUtf8(GetParam().line)});
    runs_->runs.back()->onEvent(AssistantRunner::Event::finished(QStringLiteral("Salut")));
    sim_.queue().advance(1);
    settle();
    EXPECT_EQ(*pasted_, QStringList{"Salut"});
}

// The first refusal concerns Escape alone, the second answers every request the same way. Each has
// its own explanation in the log, with the same way out for the user.
const EscapeNotGiven kEscapeNotGiven[] = {
    {"HeldElsewhere", [](SimHotkeyService& keys) { keys.holdElsewhere(kEscape, 0); },
     "express : Échap est pris par un autre programme, il n'arrêtera pas la réponse (un clic dans le popup, puis "
     "Échap, l'arrête)"},
    {"DesktopLendsNoKey",
     [](SimHotkeyService& keys) { keys.answerEvery(HotkeyService::Status::Unsupported, QString()); },
     "express : le bureau ne prête pas Échap aux programmes, il n'arrêtera pas la réponse (un clic dans le popup, "
     "puis Échap, l'arrête)"},
};

INSTANTIATE_TEST_SUITE_P(Desktops, InvokeWithoutEscape, ::testing::ValuesIn(kEscapeNotGiven),
                         [](const auto& info) { return std::string(info.param.name); });

QStringList allIds()
{
    QStringList ids;
    for (const Action& action : Action::defaults())
        ids << action.id;
    return ids;
}

TEST_F(Invoke, TheExpressActionIsTheConfiguredOneWhenItIsOn)
{
    // Sets the flag on every action, so those not listed are on whatever their default is.
    auto withDisabled = [](const QStringList& ids) {
        QList<Action> actions = Action::defaults();
        for (Action& action : actions)
            action.enabled = !ids.contains(action.id);
        return actions;
    };
    const struct {
        const char* name;
        // Empty means that the setting is absent, not that it is an empty text.
        std::optional<QString> wanted;
        QList<Action> actions;
        // The action expected to run, empty when none can. "corriger" switched off falls back to
        // "repondre"; an unknown id with "repondre" off falls back to "reformuler".
        std::optional<QString> ran;
    } cases[] = {
        {"absent", std::nullopt, Action::defaults(), QStringLiteral("repondre")},
        {"configured", QStringLiteral("corriger"), Action::defaults(), QStringLiteral("corriger")},
        {"switched off", QStringLiteral("corriger"), withDisabled({"corriger"}), QStringLiteral("repondre")},
        {"unknown id", QStringLiteral("inconnue"), withDisabled({"repondre"}), QStringLiteral("reformuler")},
        {"none on", QStringLiteral("repondre"), withDisabled(allIds()), std::nullopt},
    };
    double at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first so that no row inherits the id set by the one before.
        store_->remove(QStringLiteral("expressActionID"));
        if (c.wanted)
            store_->setValue(QStringLiteral("expressActionID"), *c.wanted);
        useActions(c.actions);
        // Runs add up over the rows, so each row is measured against the count at its start.
        const int runsBefore = static_cast<int>(runs_->runs.size());
        pressAt(at);
        pressAt(at + 0.2);
        if (c.ran) {
            ASSERT_TRUE(model());
            EXPECT_TRUE(model()->express());
            ASSERT_TRUE(model()->phase().action);
            EXPECT_EQ(model()->phase().action->id, *c.ran);
            EXPECT_EQ(flowLines().filter(QStringLiteral("express : ")).last(),
                      QStringLiteral("express : %1 en familier, 2 caractères").arg(*c.ran));
            EXPECT_EQ(static_cast<int>(runs_->runs.size()), runsBefore + 1);
        } else {
            // Leaves room for the first press's normal menu: only an express popup is ruled out.
            EXPECT_FALSE(model() && model()->express()) << "no express popup";
            EXPECT_TRUE(visibleNotices().contains(QStringLiteral("Aucune action disponible")));
            EXPECT_EQ(static_cast<int>(runs_->runs.size()), runsBefore);
        }
        delegate_->popup().close();
        settle();
        at += 5;
    }
}

TEST_F(Invoke, TheExpressPopupStartsInTheExpressRegister)
{
    // The two settings differ on purpose: the normal popup must show "familier" and the express
    // one "soutenu", so a mix-up between them would be seen.
    store_->setValue(QStringLiteral("expressRegistre"), QStringLiteral("soutenu"));
    store_->setValue(QStringLiteral("registre"), QStringLiteral("familier"));
    pressAt(0);
    EXPECT_EQ(model()->registre(), Registre::familier);
    pressAt(0.2);
    ASSERT_TRUE(model());
    EXPECT_EQ(model()->registre(), Registre::soutenu);
    EXPECT_EQ(flowLines().filter(QStringLiteral("express : ")), QStringList{"express : repondre en soutenu, 2 caractères"});
}

TEST_F(Invoke, TheExpressPathBringsTheSourceBackOnlyWhenItIsNotInFront)
{
    SimApplication& other = sim_.addApplication(202, QStringLiteral("Terminal"));
    const struct {
        const char* name;
        // Null stands for a desktop with no application in front.
        SimApplication* front;
        // Applications expected to be activated by the second press, by number; 101 is the editor.
        std::vector<std::int64_t> activations;
    } cases[] = {
        {"source in front", &editor_, {}},
        {"another in front", &other, {101}},
        {"nothing in front", nullptr, {101}},
    };
    double at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.bringToFront(&editor_);
        pressAt(at);
        ASSERT_TRUE(model());
        // A copy, taken after the first press. The list keeps growing, and its old length marks
        // where the activations of the express path begin.
        const auto before = sim_.workspace().activations();
        // Switched between the two presses: the capture already belongs to the editor, and only
        // then does another application, or none, come to the front.
        sim_.bringToFront(c.front);
        pressAt(at + 0.3);
        ASSERT_TRUE(model() && model()->express());
        const auto& all = sim_.workspace().activations();
        EXPECT_EQ(std::vector<std::int64_t>(all.begin() + static_cast<long>(before.size()), all.end()), c.activations);
        delegate_->popup().close();
        settle();
        at += 5;
    }
}

TEST_F(Invoke, NothingSelectedIsNoticedAndOpensNothing)
{
    // A length of 0 is a bare caret, not a selection.
    field_->select(3, 0);
    pressAt(0);
    sim_.queue().advance(2);
    settle();
    EXPECT_EQ(model(), nullptr);
    EXPECT_EQ(visibleNotices(), QStringList{"Rien n'est surligné"});
    // The notice is up at 2 s and must be gone by 3.8 s.
    sim_.queue().advance(1.8);
    settle();
    EXPECT_TRUE(visibleNotices().isEmpty()) << "gone after 1.8 s";
    // An express request that reads nothing says the same.
    pressAt(10);
    pressAt(10.2);
    sim_.queue().advance(2);
    settle();
    EXPECT_EQ(model(), nullptr);
    // One entry for two presses: the pair shows a single notice, not one each.
    EXPECT_EQ(visibleNotices(), QStringList{"Rien n'est surligné"});
}

TEST_F(Invoke, WithoutAccessibilityEachPressAsksForItAndReadsNothing)
{
    sim_.accessibility().setTrusted(false);
    // Prompts may already have been counted before this point, so the presses are measured against
    // this number.
    const int prompts = sim_.accessibility().prompts();
    for (const double at : {0.0, 5.0}) {
        pressAt(at);
        EXPECT_EQ(model(), nullptr);
        EXPECT_EQ(visibleNotices(), QStringList{"Tarvane a besoin de l'Accessibilité"});
    }
    EXPECT_EQ(sim_.workspace().settingsOpened(), 2);
    EXPECT_EQ(sim_.accessibility().prompts(), prompts + 2) << "each press asks with the prompt";
    EXPECT_TRUE(logMessages().filter(QStringLiteral("lecture : ")).isEmpty());
    // The express path asks the same way.
    pressAt(10);
    pressAt(10.2);
    // Both presses of the pair count, even so close together: 2 from before and 2 more make 4.
    EXPECT_EQ(sim_.workspace().settingsOpened(), 4);
}

TEST_F(Invoke, TheMenusFirstItemIsAPress)
{
    // Goes through no key at all, yet must log the same line and read the same selection as the
    // shortcut.
    delegate_->menuInvoke();
    settle();
    ASSERT_TRUE(model());
    EXPECT_EQ(model()->capture().text, QStringLiteral("le"));
    EXPECT_EQ(flowLines().first(), kPlainPress);
}

TEST_F(Invoke, ACaptureThatEndsAfterTheDelegateDoesNothing)
{
    slowCapture();
    pressAt(0);
    // Only lines written after this point count; the press itself has already been logged.
    const int lines = logMessages().size();
    // The capture is still waiting for the keys to go up at 0.45 s. Advancing 2 s lets its end
    // come due with the delegate already destroyed, so anything it calls back must cope with that.
    delegate_.reset();
    sim_.queue().advance(2);
    settle();
    EXPECT_TRUE(visibleNotices().isEmpty());
    const QStringList after = logMessages().mid(lines);
    EXPECT_TRUE(after.filter(QStringLiteral("popup : ")).isEmpty()) << after.join(u'\n').toStdString();
    EXPECT_TRUE(after.filter(QStringLiteral("express : ")).isEmpty());
}

} // namespace
} // namespace tarvane
