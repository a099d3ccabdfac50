/*
 * Drives a real PopupController with real Qt widgets on top of a simulated desktop, simulated
 * window focus and an in-memory settings store. The fixture hands the controller runners that
 * start nothing and write what they see into a shared record. What is checked before settle() was
 * done inside the call itself; what is checked after it includes queued steps, Qt events and
 * deferred deletions, so moving a settle() changes what a test proves. The later tests feed answer
 * text or other screens through the same path and compare the resulting frames in the bottom-left
 * coordinates that placement uses.
 */
#include "WidgetApplication.h"
#include "model/Log.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWindowFocus.h"
#include "popup/PopupController.h"
#include "popup/PopupModel.h"
#include "popup/PopupPanel.h"
#include "popup/PopupViewParts.h"
#include "popup/PopupView.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace tarvane {
namespace {

// Initialising this variable registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::WidgetApplication);

// Runs that only record themselves, with what the log held at that moment.
class RecordingRunner final : public AssistantRunner {
public:
    // Shared by the fixture and each runner it makes, so the counts can still be read after a
    // runner is gone and its destructor has something to write to.
    struct Record {
        std::vector<QStringList> logAtRun;
        std::vector<QString> frameAtRun;
        int stops = 0;
        int destroyed = 0;
        // Both callbacks are filled in by the fixture's constructor and called without a check, so
        // they have to be set before the first run.
        std::function<QStringList()> readLog;
        std::function<QString()> frame;
    };
    explicit RecordingRunner(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    ~RecordingRunner() override { ++record_->destroyed; }
    void run(const QString&, const QString&, const QStringList&, const QString&, EventHandler) override
    {
        // Log and frame are read inside run(), which is what lets a test prove that the log line
        // was written before the run began.
        record_->logAtRun.push_back(record_->readLog());
        record_->frameAtRun.push_back(record_->frame());
        // No event is ever sent, so a started run stays in progress until stop() is called.
        running_ = true;
    }
    bool isRunning() const override { return running_; }
    void stop() override
    {
        running_ = false;
        // Counts calls, not ended runs: stopping a runner that never ran counts too.
        ++record_->stops;
    }

private:
    std::shared_ptr<Record> record_;
    bool running_ = false;
};

// Gives each test its own directory, settings, desktop and controller, so the log a test reads
// holds its own lines only.
class PopupControllerTest : public ::testing::Test {
protected:
    PopupControllerTest()
    {
        // Sends data and configuration into the temporary directory; logLines() looks for the log
        // under the same data path.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
        // The store is global to Prefs, which is why the destructor takes it out again before the
        // next test.
        Prefs::useStore(settings);
        record->readLog = [this] { return logLines(); };
        // The panel is looked up at the moment of the run, not now. Without a panel the frame is
        // an empty string.
        record->frame = [this] { return controller.panel() ? loggedFrame(controller.panel()) : QString(); };
    }
    ~PopupControllerTest() override
    {
        // Order matters: the popup is closed and its deferred deletions run while the settings are
        // still in place, and the log is flushed before the temporary directory goes with the
        // members.
        controller.close();
        settle();
        Prefs::useStore(nullptr);
        Log::flush();
    }

    PopupServices services()
    {
        PopupServices s;
        // The lambda copies the shared pointer, so the factory does not depend on the fixture
        // object.
        s.makeRunner = [record = record] { return std::make_unique<RecordingRunner>(record); };
        return s;
    }

    // Runs the steps that are due and Qt's own events, deferred deletions included.
    void settle()
    {
        // One round may not be enough: a queued step can post Qt events, and handling those can
        // queue another step or a deletion.
        for (int round = 0; round < 3; ++round) {
            sim.queue().runPending();
            QApplication::processEvents();
            // Needed on its own because processEvents() called outside a running event loop leaves
            // deferLater-style deletions waiting.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QStringList logLines()
    {
        // Pushes out pending lines first, or the file could lag behind what has been logged.
        Log::flush();
        QFile file(home.path() + QStringLiteral("/data/Tarvane/debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Removes the first word of a line and the blanks after it, so that "12:00:01 popup : x"
        // compares as "popup : x" whatever the time.
        static const QRegularExpression stamp(QStringLiteral("^\\S+\\s+"));
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << QString(line).remove(stamp);
        return lines;
    }

    Capture capture() const
    {
        // The origin is at the bottom left, so y = 500 is the lower edge of the selection and a
        // popup 8 points below it has its top at 492.
        return {QStringLiteral("Peux-tu venir demain ?"), QRectF(100, 500, 200, 18), std::nullopt, false};
    }

    // The panel's frame in the log's coordinates (origin bottom-left of the primary screen).
    static QString loggedFrame(const QWidget* panel)
    {
        // Qt counts y downward from the top. On a screen 1080 high, a panel with its top at 588
        // and a height of 236 ends at 824, so its logged y is 1080 - 824 = 256.
        const QRect g = panel->frameGeometry();
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        const int bottomLeftY = primary.y() + primary.height() - (g.y() + g.height());
        return QStringLiteral("(%1.0, %2.0, %3.0, %4.0)").arg(g.x()).arg(bottomLeftY).arg(g.width()).arg(g.height());
    }

    // Members are destroyed in reverse order: the controller goes first, while the desktop and
    // focus it was given still exist, and the directory goes last.
    QTemporaryDir home;
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    SimDesktop sim;
    SimWindowFocus focus;
    std::shared_ptr<RecordingRunner::Record> record = std::make_shared<RecordingRunner::Record>();
    // Has to stay below record: services() copies that pointer while this member is being
    // initialised.
    PopupController controller{sim.desktop(), focus, services()};
};

TEST_F(PopupControllerTest, ANormalPopupAsksForTheKeyboardThenLogsThenRuns)
{
    const Action repondre = Action::defaults().front();
    controller.show(capture(), Action::defaults(), false, repondre);
    QPointer<PopupPanel> panel = controller.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // Nothing has been settled yet, so this shows that show() itself prepares the window, while
    // the request for the keyboard is left to the deferred step.
    EXPECT_EQ(focus.prepared(), std::vector<std::uint64_t>{panel->winId()});
    EXPECT_TRUE(focus.requested().empty());
    EXPECT_TRUE(record->logAtRun.empty()) << "the run waits for the deferred step";

    settle();

    EXPECT_EQ(focus.requested(), std::vector<std::uint64_t>{panel->winId()});
    EXPECT_TRUE(panel->isActiveWindow());
    // The corner from the placement: 8 points below the selection.
    EXPECT_EQ(panel->frameGeometry().topLeft(),
              QPoint(100, QGuiApplication::primaryScreen()->geometry().height() - 492));
    ASSERT_EQ(record->logAtRun.size(), 1u);
    const QString line = QStringLiteral("popup : affiché=true clé=true cadre=") + record->frameAtRun[0]
                         + QStringLiteral(" actions=8");
    // Compares the whole log, not just its last line: any other entry written before the run would
    // fail here.
    EXPECT_EQ(record->logAtRun[0].join(u'\n').toStdString(), line.toStdString());
    EXPECT_EQ(controller.model()->phase(), PopupPhase::running(repondre));
}

TEST_F(PopupControllerTest, AnExpressPopupRunsAtOnceWithoutTheKeyboardAndIgnoresDeactivation)
{
    QList<Action> actions = Action::defaults();
    actions[2].enabled = false;
    controller.show(capture(), actions, true, actions[0], Registre::familier);
    QPointer<PopupPanel> panel = controller.panel();
    ASSERT_TRUE(panel);

    // There is no settle() before this check; a run left to a deferred step would not be recorded
    // yet.
    ASSERT_EQ(record->logAtRun.size(), 1u) << "the run starts within show";
    EXPECT_EQ(record->logAtRun[0].join(u'\n').toStdString(),
              (QStringLiteral("popup : affiché=true cadre=") + record->frameAtRun[0] + QStringLiteral(" EXPRESS")).toStdString());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(controller.model()->express());
    EXPECT_EQ(controller.model()->registre(), Registre::familier);

    // Delivers the loss of activation directly to the panel, then settles so that a close left for
    // later would show up in the checks below.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(panel, &deactivate);
    settle();

    EXPECT_TRUE(focus.prepared().empty());
    EXPECT_TRUE(focus.requested().empty());
    EXPECT_EQ(controller.panel(), panel.data());
}

TEST_F(PopupControllerTest, AClickIntoAnExpressPopupLetsItTakeTheKeyboard)
{
    controller.show(capture(), Action::defaults(), true);
    PopupPanel* panel = controller.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(panel->acceptsFocus());

    // The click goes to the native window's handle rather than to a child widget, so it enters
    // through the window as a real one would.
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(200, 12));
    settle();

    EXPECT_TRUE(panel->acceptsFocus());
    EXPECT_EQ(focus.prepared(), std::vector<std::uint64_t>{panel->winId()});
    EXPECT_EQ(focus.requested(), std::vector<std::uint64_t>{panel->winId()});
    EXPECT_TRUE(panel->isActiveWindow());

    // The panel accepts focus by now, so a second click must not lead to another request.
    QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, QPoint(200, 12));
    settle();
    EXPECT_EQ(focus.requested().size(), 1u) << "asked once";
    EXPECT_EQ(controller.panel(), panel);
}

TEST_F(PopupControllerTest, ANormalPopupClosesWhenItLosesActivation)
{
    controller.show(capture(), Action::defaults(), false);
    settle();
    QPointer<PopupPanel> panel = controller.panel();
    QPointer<PopupModel> model = controller.model();
    ASSERT_TRUE(panel && panel->isActiveWindow());

    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    settle();

    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_EQ(controller.model(), nullptr);
    // The guarded pointers turn null only when the objects are destroyed, which proves more than
    // the controller having let go of them.
    EXPECT_FALSE(panel);
    EXPECT_FALSE(model);
}

// While it maps the popup, openbox may take the keyboard from it and give
// it back within the same batch of events: that is no loss of activation.
TEST_F(PopupControllerTest, ANormalPopupStaysWhenItsActivationComesBackAtOnce)
{
    controller.show(capture(), Action::defaults(), false);
    settle();
    QPointer<PopupPanel> panel = controller.panel();
    ASSERT_TRUE(panel && panel->isActiveWindow());

    // Both changes happen before settle(), so a check made later finds the panel active again. A
    // controller that closed on the first event alone would fail here.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(panel);
    settle();

    EXPECT_EQ(controller.panel(), panel.data());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isActiveWindow());
    EXPECT_NE(controller.model(), nullptr);

    // A loss that lasts still closes it.
    QApplication::setActiveWindow(nullptr);
    // This time the queue runs while no window is active, so the same later check finds the loss
    // still there.
    settle();
    EXPECT_EQ(controller.panel(), nullptr);
}

// The program's controller goes after its event loop has ended: a deletion
// left for later never comes, and the runner would leave its children and
// their prompt files behind.
TEST_F(PopupControllerTest, AControllerThatGoesTakesItsPopupAndRunnerAlongAtOnce)
{
    for (const bool express : {false, true}) {
        SCOPED_TRACE(express ? "express" : "normal");
        // The record is shared by both passes, so the count is compared with its value at the
        // start of the pass.
        const int destroyedBefore = record->destroyed;
        QPointer<PopupPanel> panel;
        QPointer<PopupModel> model;
        {
            // Lives only in this inner block, so its destructor runs at the closing brace with the
            // popup still open.
            PopupController owner(sim.desktop(), focus, services());
            owner.show(capture(), Action::defaults(), express, Action::defaults().front());
            settle();
            panel = owner.panel();
            model = owner.model();
            ASSERT_TRUE(panel && model);
        }
        // Deliberately not preceded by settle(): a deletion merely posted to the event loop would
        // leave these pointers set.
        EXPECT_FALSE(panel);
        EXPECT_FALSE(model);
        EXPECT_EQ(record->destroyed, destroyedBefore + 1);
    }
}

TEST_F(PopupControllerTest, TheStartingRegisterComesFromTheCallerThenTheFirstActionThenTheSetting)
{
    settings->setValue(QStringLiteral("registre"), QStringLiteral("familier"));
    const QList<Action> defaults = Action::defaults();
    QList<Action> firstSoutenu = defaults;
    firstSoutenu[0].registre = Registre::soutenu;
    QList<Action> firstOff = firstSoutenu;
    // The first action still carries soutenu but is switched off, so the expected register is the
    // neutre of the second one. Picking simply the first in the list would give soutenu.
    firstOff[0].enabled = false;
    firstOff[1].registre = Registre::neutre;
    struct Case {
        const char* name;
        QList<Action> actions;
        std::optional<Registre> given;
        Registre expected;
    };
    const Case cases[] = {
        {"given", firstSoutenu, Registre::neutre, Registre::neutre},
        {"the first action's", firstSoutenu, std::nullopt, Registre::soutenu},
        {"the first enabled action's", firstOff, std::nullopt, Registre::neutre},
        {"first action without one: the setting", defaults, std::nullopt, Registre::familier},
        {"no action at all: the setting", {}, std::nullopt, Registre::familier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call replaces the popup of the previous case. The register is read without
        // settling, so it has to be set within show().
        controller.show(capture(), c.actions, false, std::nullopt, c.given);
        EXPECT_EQ(controller.model()->registre(), c.expected);
    }
}

TEST_F(PopupControllerTest, ShowReplacesTheOpenPopupAndItsDeferredStepActsOnItsOwnPopupOnly)
{
    const QList<Action> actions = Action::defaults();
    controller.show(capture(), actions, false, actions[0]);
    QPointer<PopupPanel> first = controller.panel();
    QPointer<PopupModel> firstModel = controller.model();

    // Comes before any settle(), so the deferred step of the first popup is still waiting when
    // that popup is replaced.
    controller.show(capture(), actions, false, actions[3]);
    settle();

    EXPECT_FALSE(first);
    EXPECT_FALSE(firstModel);
    // The first runner was stopped although it never ran; the single entry in logAtRun shows that
    // its waiting step launched nothing.
    EXPECT_EQ(record->stops, 1);
    ASSERT_EQ(record->logAtRun.size(), 1u);
    EXPECT_EQ(controller.model()->phase(), PopupPhase::running(actions[3]));
    EXPECT_EQ(focus.requested(), std::vector<std::uint64_t>{controller.panel()->winId()});
}

TEST_F(PopupControllerTest, TheModelClosesThePopupAndCloseIsSafeWhenNothingIsOpen)
{
    controller.close();
    controller.show(capture(), Action::defaults(), false, Action::defaults()[0]);
    settle();
    QPointer<PopupPanel> panel = controller.panel();

    // Closes from the model's side, the other way in besides the controller's own close().
    controller.model()->close();
    settle();

    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_FALSE(panel);
    EXPECT_EQ(record->stops, 1);
    controller.close();
    // Still one: a second close() no longer reaches a runner.
    EXPECT_EQ(record->stops, 1);
}

TEST_F(PopupControllerTest, WithoutACompositorThePanelIsOpaqueAndCutToItsRoundedShape)
{
    for (const bool compositing : {true, false}) {
        SCOPED_TRACE(compositing ? "compositor" : "no compositor");
        // Set before show(), since the panel's background and mask are checked right after it,
        // without settling.
        focus.setCompositing(compositing);
        controller.show(capture(), Action::defaults(), false);
        const PopupPanel* panel = controller.panel();
        ASSERT_NE(panel, nullptr);

        EXPECT_EQ(panel->testAttribute(Qt::WA_TranslucentBackground), compositing);
        const QRegion mask = panel->mask();
        if (compositing) {
            // An empty region from mask() means that no mask is set, not that everything is cut
            // away.
            EXPECT_TRUE(mask.isEmpty());
            continue;
        }
        const QRect r = panel->rect();
        EXPECT_TRUE(mask.contains(r.center()));
        // The middles of the edges belong to the shape while the corner pixels do not, which tells
        // a rounded shape from a full or a merely smaller rectangle.
        EXPECT_TRUE(mask.contains(QPoint(r.center().x(), 0)));
        EXPECT_TRUE(mask.contains(QPoint(0, r.center().y())));
        for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    }
}

// The popup as placement sees it: bottom-left origin, points.
QRectF placedFrame(const QWidget* panel)
{
    // The same flip as loggedFrame(), kept as numbers so that edges can be compared with the
    // selection's.
    const QRect g = panel->frameGeometry();
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    return QRectF(g.x(), primary.y() + primary.height() - (g.y() + g.height()), g.width(), g.height());
}

using AnswerEvent = AssistantRunner::Event;

class GrowingPopupTest : public PopupControllerTest {
protected:
    GrowingPopupTest()
    {
        sim.screens().setScreens({{QRectF(0, 0, 1024, 768), QRectF(0, 0, 1024, 768)}});
    }
    // Empty until a HandingRunner has run, and calling it then would throw; a test has to launch
    // an action first.
    std::function<void(const AnswerEvent&)> onEvent;
};

// Runs that hand their event handler to the test.
class HandingRunner final : public AssistantRunner {
public:
    // Keeps a reference to the test's slot, so the slot must outlive the runner.
    explicit HandingRunner(std::function<void(const AnswerEvent&)>& slot) : slot_(slot) {}
    void run(const QString&, const QString&, const QStringList&, const QString&, EventHandler onEvent) override
    {
        slot_ = onEvent;
        running_ = true;
    }
    bool isRunning() const override { return running_; }
    void stop() override { running_ = false; }

private:
    std::function<void(const AnswerEvent&)>& slot_;
    bool running_ = false;
};

// A popup above the selection grows upward, one below it downward; both stay
// whole on the screen, and a long answer scrolls rather than covering the
// selection or leaving the screen.
TEST_F(GrowingPopupTest, TheEdgeNextToTheSelectionStaysAndTheAnswerScrollsWithinTheRoom)
{
    struct Case {
        const char* name;
        QRectF selection;
        bool express;
        bool above;
    };
    // With 8 points kept free at the selection and at the screen edge, a selection at y = 60
    // leaves 60 - 16 = 44 below and 768 - 8 - 86 = 674 above. At y = 660 it is 644 below and 74
    // above; at y = 400, 384 below and 334 above.
    const Case cases[] = {
        {"near the bottom: above, growing up", {600, 60, 200, 18}, false, true},
        {"near the bottom, express", {600, 60, 200, 18}, true, true},
        {"near the top: below, growing down to the bottom", {600, 660, 200, 18}, false, false},
        {"in the middle, below", {100, 400, 200, 18}, false, false},
    };
    const QRectF visible(0, 0, 1024, 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopupServices s = services();
        // Replaces only the runner factory. The local controller is separate from the fixture's
        // own, which opens nothing in this test.
        s.makeRunner = [this] { return std::make_unique<HandingRunner>(onEvent); };
        PopupController popup(sim.desktop(), focus, s);
        popup.show(Capture{QStringLiteral("Peux-tu venir demain ?"), c.selection, std::nullopt, false}, Action::defaults(),
                   c.express);
        settle();
        PopupPanel* panel = popup.panel();
        ASSERT_TRUE(panel);
        const QRectF menu = placedFrame(panel);

        popup.model()->launch(Action::defaults().front());
        settle();
        QString text;
        for (int i = 1; i <= 80; ++i)
            text += QStringLiteral("Ligne %1 d'une longue réponse.\n").arg(i);
        // The handler was stored by the run that launch() started; the 80 lines are meant to need
        // more height than any of these cases has room for.
        onEvent(AnswerEvent::delta(text));
        settle();
        const QRectF grown = placedFrame(panel);

        // The answer view may come out a little shorter than the menu, but by less than 40 points.
        EXPECT_GT(grown.height(), menu.height() - 40) << "the answer has its room";
        EXPECT_TRUE(visible.adjusted(8, 8, -8, -8).contains(grown)) << "whole on screen";
        EXPECT_FALSE(grown.intersects(c.selection)) << "over the selection";
        if (c.above) {
            // For the selection at y = 60 the bottom edge is fixed at 60 + 18 + 8 = 86, however
            // tall the popup gets.
            EXPECT_EQ(grown.y(), c.selection.y() + c.selection.height() + 8) << "its bottom stays";
        } else {
            EXPECT_EQ(grown.y() + grown.height(), c.selection.y() - 8) << "its top stays";
        }
        const auto* area = panel->findChild<AnswerArea*>();
        ASSERT_TRUE(area);
        // A maximum of 0 would mean that the whole text fits and nothing was held back.
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "the rest scrolls";
        popup.close();
        settle();
    }
}

// Tarvane at scale 2 on a 3840 x 2160 screen: the source at scale 1 measures
// its selection in device pixels, one at scale 2 in points. Its window, as it
// reports it and as the window system has it, tells which.
TEST_F(PopupControllerTest, ASelectionMeasuredInTheSourcesPixelsIsPlacedInPoints)
{
    // The size is given in points: 1920 x 1080 at scale 2 is 3840 x 2160 device pixels.
    sim.screens().setScreens({{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 2}});
    constexpr std::uint64_t kWindow = 0x2a00007;
    // In device pixels, and the same in both cases; only the size the source reports for its
    // window changes.
    sim.screens().setWindowArea(kWindow, QRectF(0, 30, 3840, 2130));
    struct Case {
        const char* name;
        double sourceScale;
    };
    for (const Case c : {Case{"source at scale 1", 1}, Case{"source at scale 2", 2}}) {
        SCOPED_TRACE(c.name);
        SimApplication& editor = sim.addApplication(40 + static_cast<int>(c.sourceScale), QStringLiteral("Mousepad"));
        // The source reports a width of 3840 at scale 1 and 1920 at scale 2. Set against the 3840
        // pixels of the window area, that gives a ratio of 1 or 2.
        SimElement& window = editor.addWindow().setFrame(QRectF(0, 0, 3840 / c.sourceScale, 2160 / c.sourceScale));
        SimElement& text = window.addChild(QStringLiteral("AXTextArea")).setText(QStringLiteral("Bonjour"));
        editor.focus(&text);
        // In points, top-left origin: 12 characters at (200, 100).
        const QRectF selection = QRectF(200, 100, 96, 18);
        // The same spot in the source's own units: (400, 200) with 192 x 36 at scale 1, (200, 100)
        // with 96 x 18 at scale 2.
        const QRectF measured(selection.topLeft() * 2 / c.sourceScale, selection.size() * 2 / c.sourceScale);
        RunningApp app = editor.runningApp();
        // Ties the captured application to the window area registered above.
        app.window = kWindow;
        SelectionPlace place;
        place.focused = text.handle();
        // As the capture keeps it: flipped against the primary screen's 1080 points.
        const Capture capture{QStringLiteral("Bonjour tout"),
                              QRectF(measured.x(), 1080 - measured.y() - measured.height(), measured.width(),
                                     measured.height()),
                              app, false, place};

        // At scale 1 the capture holds (400, 844, 192, 36), at scale 2 (200, 962, 96, 18). Both
        // have to end up at the second rectangle, so the flip must be undone before the scale is
        // applied.
        controller.show(capture, Action::defaults(), false);
        settle();
        const QRectF frame = placedFrame(controller.panel());
        EXPECT_EQ(frame.x(), 200);
        // The selection's lower edge is 100 + 18 = 118 points from the top, so the popup's top
        // lies at 954 from the bottom.
        EXPECT_EQ(frame.y() + frame.height(), 1080 - 118 - 8) << "8 points under the selection";
        controller.close();
        settle();
    }
}

} // namespace
} // namespace tarvane
