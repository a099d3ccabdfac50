/*
 * Shows real popups on a running X11 desktop and compares what the X server reports about them,
 * read through xdotool, xprop and xwininfo, with what Qt and the popup's model say. One fixture
 * puts a mousepad window in front as the source, so tests can see which of the two gets keys and
 * clicks. Another shows popups repeatedly over a fixed selection to catch misplacement, and a
 * third checks server timestamps. Both popup fixtures build a controller with its live services
 * but swap in a scripted runner, so answers arrive at a known pace. Everything runs on the Qt
 * event loop, so steps are separated by waits that let timers, X events and the window manager
 * catch up.
 */
#include "model/Log.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowFocus.h"
#include "popup/PopupController.h"
#include "popup/PopupModel.h"
#include "popup/PopupPanel.h"
#include "support/AppProcess.h"
#include "support/DesktopSuite.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tarvane::e2e {
namespace {

// Nothing reads this pointer: its initialiser runs before main, and that call is what matters.
[[maybe_unused]] const auto* const kQtEnvironment = addQtTestEnvironment<QApplication>("popup_e2e");

// An answer that streams in over a second, a line at a time.
class TricklingRunner final : public AssistantRunner {
public:
    void run(const QString&, const QString&, const QStringList&, const QString&, EventHandler onEvent) override
    {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(40);
        // onEvent is captured by copy because the parameter is gone by the first tick. The
        // connection ends with the timer that sends it.
        QObject::connect(timer_.get(), &QTimer::timeout, [this, onEvent] {
            // Silent for the first few ticks, as the assistant thinks.
            if (++sent_ <= 0)
                return;
            if (sent_ > 25) {
                // Stopped before the finished event goes out, so isRunning() is already false when
                // the handler sees it.
                timer_->stop();
                onEvent(Event::finished({}));
                return;
            }
            onEvent(Event::delta(u"Ligne %1 d'une réponse qui s'allonge.\n"_s.arg(sent_)));
        });
        timer_->start();
    }
    bool isRunning() const override { return timer_ && timer_->isActive(); }
    // Destroying the timer drops the ticks still to come, so no finished event follows a stop.
    void stop() override { timer_.reset(); }

private:
    std::unique_ptr<QTimer> timer_;
    // Negative values count the silent ticks, positive ones the lines sent. run() does not reset
    // it, so a runner is good for one answer.
    int sent_ = -8;
};

class PopupE2ETest : public DesktopSuite {
protected:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the rest
        // would still run on a desktop that cannot support it.
        if (IsSkipped())
            return;
        // Set before mousepad starts and before a controller exists, so that paths looked up from
        // these variables afterwards fall in this test's temporary directory.
        qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
        QFile note(home.path() + u"/note.txt"_s);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("Peux-tu venir demain ?\n");
        note.close();
        // Has to come before mousepad is started and clicked, so that this program's last input is
        // the older of the two.
        clickedAWhileAgo();
        // Without the server option, mousepad may hand the file to an instance already running;
        // the window would then not belong to the pid looked up below.
        mousepad = std::make_unique<AppProcess>(u"mousepad"_s, QStringList{u"--disable-server"_s, note.fileName()});
        ASSERT_TRUE(mousepad->started());
        const auto window = activateWindowOf(mousepad->pid());
        ASSERT_TRUE(window) << "mousepad showed no window";
        mousepadWindow = *window;
        // The key sent below names no window and goes to whichever one has the focus, so mousepad
        // must be active first.
        ASSERT_TRUE(spinUntil([&] { return activeWindow() == mousepadWindow; }, 5));
        // The user selected there a moment ago: focus-stealing prevention
        // weighs a new window against that.
        runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, mousepadWindow, u"40"_s, u"120"_s, u"click"_s, u"1"_s});
        runTool(u"xdotool"_s, {u"key"_s, u"End"_s});
        // Out of the popup's way, so no row is hovered.
        runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, mousepadWindow, u"620"_s, u"460"_s});
        spinFor(0.1);
    }
    void TearDown() override
    {
        // Null when SetUp skipped or failed early, or when a test made no controller.
        if (controller)
            controller->close();
        spinFor(0.1);
        Log::flush();
    }

    // The program's own last event is older than the user's typing in the
    // source: the toolkit then stamps a new window with that old time.
    void clickedAWhileAgo()
    {
        // Local on purpose: it is gone when this returns, leaving only its input time behind and
        // no second window to compete for the focus.
        QWidget window;
        window.setGeometry(700, 700, 120, 80);
        window.show();
        // A window not yet exposed could miss the click. On failure the assertion leaves only this
        // helper; the caller goes on.
        ASSERT_TRUE(spinUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }, 3));
        spinFor(0.2);
        runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, windowId(&window), u"20"_s, u"20"_s, u"click"_s, u"1"_s});
        spinFor(0.2);
    }

    // A press of Ctrl+Alt+A, grabbed globally while mousepad has the keyboard, runs `open`.
    void openOnShortcut(std::function<void()> open)
    {
        // The handler is set before the shortcut is registered, so a press finds it in place. It
        // holds references to locals of this function and must not outlive the call.
        HotkeyService& hotkeys = desktop().hotkeys;
        bool pressed = false;
        hotkeys.setHandler([&](HotkeyService::Identifier) {
            // As the copy read does, a key reaches the source between the
            // press and the popup: the source's user time is now newer than
            // the press.
            runTool(u"xdotool"_s, {u"key"_s, u"End"_s});
            spinFor(0.1);
            // open() runs inside the handler, so the popup has been asked for by the time the wait
            // below sees the flag.
            pressed = true;
            open();
        });
        const HotkeyService::Identifier id{0x54727676, 1};
        ASSERT_EQ(hotkeys.registerHotkey(0, 256 | 2048, id), HotkeyService::Status::Ok);
        runTool(u"xdotool"_s, {u"key"_s, u"ctrl+alt+a"_s});
        const bool came = spinUntil([&] { return pressed; }, 3);
        // Unregistered and cleared before the assertion, so that a press that never came does not
        // leave a handler pointing into this frame.
        hotkeys.unregisterHotkey(id);
        hotkeys.setHandler({});
        ASSERT_TRUE(came) << "the shortcut never came";
    }

    // Replaces any earlier controller, so a reference from a previous call is then dead. Only the
    // runner differs from the live services.
    PopupController& makeController()
    {
        PopupServices services = PopupController::liveServices(desktop());
        services.makeRunner = [] { return std::make_unique<TricklingRunner>(); };
        controller = std::make_unique<PopupController>(desktop(), focus, services);
        return *controller;
    }

    // On the first line of mousepad's text, in bottom-left coordinates.
    Capture capture()
    {
        // The server counts y from the top, a capture from the bottom. On a screen 1024 high with
        // the window at (0, 0), the rectangle's lower edge is 1024 - 110 = 914, so it spans 92 to
        // 110 from the top. The workspace is asked at this moment, so call this while mousepad is
        // still in front.
        const auto screens = desktop().screens.screens();
        const double height = screens.empty() ? 1024 : screens.front().frame.height();
        const QPoint window = serverPosition(mousepadWindow);
        return {u"Peux-tu venir demain ?"_s, QRectF(window.x() + 40, height - (window.y() + 110), 180, 18),
                desktop().workspace.frontmostApplication(), false};
    }

    // Returns the id in decimal, the form windowId() also gives, so the two compare as plain
    // strings. Empty if the tool fails.
    static QString activeWindow()
    {
        const auto out = runTool(u"xdotool"_s, {u"getactivewindow"_s});
        return out ? QString::fromUtf8(out->trimmed()) : QString();
    }
    static QString windowId(const QWidget* widget) { return QString::number(widget->winId()); }
    // As the window manager and a taskbar read it once the window is mapped,
    // with the states the toolkit set itself kept.
    static bool outOfTaskbar(const QWidget* widget)
    {
        const auto out = runTool(u"xprop"_s, {u"-id"_s, windowId(widget), u"_NET_WM_STATE"_s});
        return out && out->contains("_NET_WM_STATE_SKIP_TASKBAR") && out->contains("_NET_WM_STATE_SKIP_PAGER")
            && out->contains("_NET_WM_STATE_ABOVE");
    }
    // IsViewable requires the ancestors to be mapped too, so a window inside a frame the window
    // manager has not yet mapped does not count.
    static bool mapped(const QWidget* widget)
    {
        const auto out = runTool(u"xwininfo"_s, {u"-id"_s, windowId(widget)});
        return out && out->contains("IsViewable");
    }
    // Where the window really is, as the X server has it.
    static QPoint serverPosition(const QWidget* widget) { return serverPosition(windowId(widget)); }
    static QPoint serverPosition(const QString& window)
    {
        const auto out = runTool(u"xdotool"_s, {u"getwindowgeometry"_s, window});
        if (!out)
            return {};
        const QString text = QString::fromUtf8(*out);
        // The label is 10 characters long. From "Position: 10,20 (screen: 0)" the text after it is
        // cut at the first space to "10,20" and split into (10, 20). Output that does not split in
        // two gives (0, 0).
        const auto at = text.indexOf(u"Position: "_s);
        const QStringList xy = text.mid(at + 10).section(u' ', 0, 0).split(u',');
        return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
    }
    void clickMousepad()
    {
        // Right of the popup, which hangs from the text's first line.
        runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, mousepadWindow, u"620"_s, u"460"_s, u"click"_s, u"1"_s});
    }

    // Members are destroyed in reverse order: the controller goes before the focus helper it was
    // given, that helper before its connection, and mousepad before the directory holding its
    // file.
    QTemporaryDir home;
    X11Connection connection;
    X11WindowFocus focus{connection};
    std::unique_ptr<AppProcess> mousepad;
    QString mousepadWindow;
    std::unique_ptr<PopupController> controller;
};

TEST_F(PopupE2ETest, ANormalPopupTakesTheKeyboardFromTheSourceAndClosesWhenTheSourceIsClicked)
{
    PopupController& popup = makeController();
    openOnShortcut([&] { popup.show(capture(), Action::defaults(), false); });
    ASSERT_NE(popup.panel(), nullptr);
    // Turns null when the panel is destroyed, so the end of the test can tell a deleted panel from
    // one merely hidden.
    QPointer<PopupPanel> panel = popup.panel();
    ASSERT_TRUE(spinUntil([&] { return panel->isActiveWindow(); }, 3)) << "the popup never got the keyboard";
    EXPECT_EQ(activeWindow(), windowId(panel));
    EXPECT_TRUE(outOfTaskbar(panel));
    ASSERT_EQ(popup.model()->highlighted(), 0);

    // Sent to the focused window, not to a named one, so the highlight moving from 0 to 1 shows
    // where typed keys really go.
    runTool(u"xdotool"_s, {u"key"_s, u"Down"_s});
    EXPECT_TRUE(spinUntil([&] { return popup.model() && popup.model()->highlighted() == 1; }, 2))
        << "a key typed did not reach the popup";

    clickMousepad();
    // Waits both for the controller to let go of the panel and for the widget itself to be
    // deleted, which need not happen in the same turn of the event loop.
    EXPECT_TRUE(spinUntil([&] { return popup.panel() == nullptr && !panel; }, 3));
    EXPECT_TRUE(spinUntil([&] { return activeWindow() == mousepadWindow; }, 2));
}

TEST_F(PopupE2ETest, AnExpressPopupLeavesTheKeyboardWithTheSourceAndStaysWhenTheSourceIsClicked)
{
    PopupController& popup = makeController();
    popup.show(capture(), Action::defaults(), true);
    ASSERT_NE(popup.panel(), nullptr);
    QPointer<PopupPanel> panel = popup.panel();
    ASSERT_TRUE(spinUntil([&] { return mapped(panel); }, 3));
    // The checks that follow expect nothing to happen, so there is no condition to wait for: a
    // fixed pause gives a wrong focus change time to show up.
    spinFor(0.5);

    EXPECT_EQ(activeWindow(), mousepadWindow);
    EXPECT_TRUE(outOfTaskbar(panel));
    runTool(u"xdotool"_s, {u"key"_s, u"Down"_s});
    spinFor(0.3);
    EXPECT_EQ(popup.model()->highlighted(), 0) << "the key went to the popup, not to mousepad";

    clickMousepad();
    spinFor(0.5);
    EXPECT_EQ(popup.panel(), panel.data());
    EXPECT_TRUE(panel && panel->isVisible());
}

TEST_F(PopupE2ETest, AClickIntoAnExpressPopupGivesItTheKeyboard)
{
    PopupController& popup = makeController();
    popup.show(capture(), Action::defaults(), true);
    QPointer<PopupPanel> panel = popup.panel();
    ASSERT_TRUE(spinUntil([&] { return mapped(panel); }, 3));
    spinFor(0.3);
    // The starting point has to hold, or the popup having the keyboard later would prove nothing
    // about the click.
    ASSERT_EQ(activeWindow(), mousepadWindow);

    // On the header's source line, away from every button.
    runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, windowId(panel), u"120"_s, u"16"_s, u"click"_s, u"1"_s});
    ASSERT_TRUE(spinUntil([&] { return panel && panel->isActiveWindow(); }, 3)) << "the click gave no keyboard";
    EXPECT_EQ(activeWindow(), windowId(panel));
    runTool(u"xdotool"_s, {u"key"_s, u"Down"_s});
    EXPECT_TRUE(spinUntil([&] { return popup.model() && popup.model()->highlighted() == 1; }, 2));
}

TEST_F(PopupE2ETest, ANormalPopupKeepsItsTopLeftCornerWhileAStreamedAnswerGrowsIt)
{
    PopupController& popup = makeController();
    popup.show(capture(), Action::defaults(), false);
    QPointer<PopupPanel> panel = popup.panel();
    ASSERT_TRUE(spinUntil([&] { return panel && panel->isActiveWindow(); }, 3));
    const QPoint menuCorner = serverPosition(panel);
    popup.model()->launch(Action::defaults().front());
    // 150 ms falls within the runner's 320 ms of silence, so the corner and height are read in the
    // running phase before any line has arrived. Waiting longer would shrink the growth measured
    // below.
    spinFor(0.15);
    const QPoint corner = serverPosition(panel);
    EXPECT_EQ(corner, menuCorner) << "from the menu to the running answer";
    const int height = panel->height();

    // The answer takes about 1.4 s, well inside the limit. The model is checked first because it
    // is gone if the popup closes meanwhile.
    ASSERT_TRUE(spinUntil([&] { return popup.model() && popup.model()->phase().kind == PopupPhase::Kind::done; }, 5));
    spinFor(0.3);

    ASSERT_TRUE(panel);
    EXPECT_GT(panel->height(), height + 100);
    EXPECT_EQ(serverPosition(panel), corner);
    // TARVANE_SHOTS names a folder to keep the screenshot in, to look at.
    const QString shots = qEnvironmentVariable("TARVANE_SHOTS", home.path());
    // The compositing state is part of the name, so shots from both kinds of desktop can share a
    // folder.
    screenshot(shots + u"/popup-grown-"_s + (focus.isCompositing() ? u"composited"_s : u"opaque"_s) + u".png"_s);
}

// The user drags the popup away with Alt and the mouse, as window managers
// let one: it stays where it was dragged while the answer grows it.
TEST_F(PopupE2ETest, APopupDraggedAwayStaysWhereTheUserPutIt)
{
    PopupController& popup = makeController();
    popup.show(capture(), Action::defaults(), false);
    QPointer<PopupPanel> panel = popup.panel();
    ASSERT_TRUE(spinUntil([&] { return panel && panel->isActiveWindow(); }, 3));
    spinFor(0.6);
    const QPoint before = serverPosition(panel);
    const QPoint grip = before + QPoint(40, 20);
    const QPoint offset(-150, 120);
    // Alt goes down before the button, so the press reaches the window manager as the start of a
    // move and not the popup as a click.
    runCommand(u"xdotool"_s, {u"mousemove"_s, QString::number(grip.x()), QString::number(grip.y()), u"keydown"_s,
                              u"alt"_s, u"mousedown"_s, u"1"_s});
    // Moves in five steps with a pause after each, as a hand would, instead of one jump: (-30,
    // 24), (-60, 48) and so on to the full (-150, 120).
    for (int step = 1; step <= 5; ++step) {
        const QPoint at = grip + offset * step / 5;
        runCommand(u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y())});
        spinFor(0.05);
    }
    runCommand(u"xdotool"_s, {u"mouseup"_s, u"1"_s, u"keyup"_s, u"alt"_s});
    spinFor(0.3);
    ASSERT_TRUE(panel && popup.model()) << "the popup closed under the drag";
    const QPoint dragged = serverPosition(panel);
    // Fatal because the rest depends on it: if the window had not moved by the pointer's full
    // offset, staying put while growing would say nothing about a dragged popup.
    ASSERT_EQ(dragged, before + offset) << "the window manager moved it";

    popup.model()->launch(Action::defaults().front());
    ASSERT_TRUE(spinUntil([&] { return popup.model() && popup.model()->phase().kind == PopupPhase::Kind::done; }, 5));
    spinFor(0.3);
    ASSERT_TRUE(panel);
    EXPECT_EQ(serverPosition(panel), dragged) << "it stays where it was dragged as it grows";
}

// An answer that arrives all at once right after the run starts, and then
// goes on running: the popup stays in its running phase, grown.
class InstantRunner final : public AssistantRunner {
public:
    void run(const QString&, const QString&, const QStringList&, const QString&, EventHandler onEvent) override
    {
        running_ = true;
        // The zero delay lets run() return before the first event. With guard_ as context, a call
        // still pending when the runner is destroyed is dropped and never touches a dead object.
        QTimer::singleShot(0, &guard_, [this, onEvent] {
            // running_ is tested before each line, so a stop() made from inside the handler ends
            // the burst. No finished event is ever sent.
            for (int line = 1; line <= 30 && running_; ++line)
                onEvent(Event::delta(u"Ligne %1 d'une réponse qui s'allonge.\n"_s.arg(line)));
        });
    }
    bool isRunning() const override { return running_; }
    void stop() override { running_ = false; }

private:
    bool running_ = false;
    QObject guard_;
};

// Where the popup lands, shown many times over: the window manager reparents a
// new window into a frame it first makes at the top-left and places later, so a
// toolkit that reads the window's place in between takes it for (0, 0).
class PopupPlacementE2ETest : public DesktopSuite {
protected:
    void TearDown() override
    {
        if (controller)
            controller->close();
        spinFor(0.1);
    }

    PopupController& makeController()
    {
        PopupServices services = PopupController::liveServices(desktop());
        services.makeRunner = [] { return std::make_unique<InstantRunner>(); };
        controller = std::make_unique<PopupController>(desktop(), focus, services);
        return *controller;
    }

    // The window as the X server has it: top-left on the root window and size.
    static std::optional<QRect> serverGeometry(const QWidget* widget)
    {
        const auto out = runTool(u"xwininfo"_s, {u"-id"_s, QString::number(widget->winId())});
        if (!out)
            return std::nullopt;
        const QString text = QString::fromUtf8(*out);
        // Takes the rest of the line after a label, so "Width: 440" gives 440. A missing label
        // gives -1, not 0, which keeps it apart from a window really at the top-left.
        const auto field = [&](const QString& name) {
            const auto at = text.indexOf(name);
            return at < 0 ? -1 : text.mid(at + name.size()).section(u'\n', 0, 0).trimmed().toInt();
        };
        return QRect(field(u"Absolute upper-left X:"_s), field(u"Absolute upper-left Y:"_s), field(u"Width:"_s),
                     field(u"Height:"_s));
    }
    static bool viewable(const QWidget* widget)
    {
        const auto out = runTool(u"xwininfo"_s, {u"-id"_s, QString::number(widget->winId())});
        return out && out->contains("IsViewable");
    }

    X11Connection connection;
    X11WindowFocus focus{connection};
    std::unique_ptr<PopupController> controller;
};

TEST_F(PopupPlacementE2ETest, EveryPopupLandsBesideTheSelectionAtItsSizeAndGrowsDownFromThere)
{
    // 8 points below (100, 500, 200 x 18) in bottom-left coordinates, on a
    // 1280 x 1024 screen: the top-left corner at (100, 532) from the top.
    const QPoint corner(100, 532);
    // The selection's lower edge lies 1024 - 500 = 524 from the top, and the gap of 8 makes 532.
    // The expected corner therefore holds only for a screen of that height.
    const Capture capture{u"Peux-tu venir demain ?"_s, QRectF(100, 500, 200, 18), std::nullopt, false};
    PopupController& popup = makeController();
    int misplaced = 0;
    for (int round = 0; round < 60; ++round) {
        // Even rounds show a normal popup, odd ones an express popup, all on the same controller,
        // so state left over from one kind would show in the next.
        const bool express = round % 2 == 1;
        SCOPED_TRACE(testing::Message() << "show " << round << (express ? " (express)" : " (normal)"));
        bool ready = false;
        // Connected before show(), so a signal sent during that call is not lost.
        const auto connection = QObject::connect(&popup, &PopupController::ready, [&] { ready = true; });
        popup.show(capture, Action::defaults(), express);
        QPointer<PopupPanel> panel = popup.panel();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(spinUntil([&] { return express ? viewable(panel) : ready; }, 3));
        // The slot refers to this round's flag, which goes out of scope with the round.
        QObject::disconnect(connection);
        // What the window manager still had to say about it by now.
        spinFor(0.1);

        const auto shown = serverGeometry(panel);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->topLeft(), corner);
        EXPECT_EQ(shown->size(), panel->size()) << "the window has the content's own size";
        EXPECT_EQ(panel->geometry(), *shown) << "where the program believes its popup is";
        // The expectations do not stop the loop, so this tally runs over all the rounds and shows
        // at the end whether a misplacement is rare or constant.
        misplaced += shown->topLeft() != corner || panel->geometry() != *shown;

        const int menuHeight = panel->height();
        popup.model()->launch(Action::defaults().front());
        // Also ends when the panel is gone, so a popup that closed is reported by the next
        // assertion at once and not after a timeout.
        ASSERT_TRUE(spinUntil([&] { return !panel || panel->height() > menuHeight + 50; }, 2));
        ASSERT_TRUE(panel) << "the popup closed by itself";
        spinFor(0.2);
        const auto grown = serverGeometry(panel);
        ASSERT_TRUE(grown);
        EXPECT_EQ(grown->size(), panel->size());
        EXPECT_EQ(grown->topLeft(), corner) << "the top-left corner stays while it grows";
        EXPECT_EQ(panel->geometry(), *grown);
        misplaced += grown->topLeft() != corner;
        // Closed each round so that the next show() starts from a new popup back in its menu.
        popup.close();
        spinFor(0.05);
    }
    EXPECT_EQ(misplaced, 0);
}

TEST_F(PopupPlacementE2ETest, APanelShownManyTimesStaysWherePutAndGrowsDownFromThere)
{
    const QPoint corner(200, 150);
    int misplaced = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(testing::Message() << "show " << round);
        auto* content = new QLabel(u"Une ligne."_s);
        content->setFixedWidth(440);
        content->setMinimumHeight(300);
        // Uses the panel alone, without controller or runner, so a failure here points to the
        // panel's own placement. It lives on the stack and is destroyed at the end of each round.
        PopupPanel panel(content, false, false);
        panel.move(corner);
        panel.show();
        ASSERT_TRUE(spinUntil([&] { return viewable(&panel) && panel.isActiveWindow(); }, 3));
        spinFor(0.1);
        const auto shown = serverGeometry(&panel);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->topLeft(), corner);
        EXPECT_EQ(panel.geometry(), *shown) << "where the program believes its panel is";

        // Forty lines need far more than the 300 minimum, so passing 400 shows that the panel
        // followed its content.
        content->setText(u"Une ligne.\n"_s.repeated(40));
        ASSERT_TRUE(spinUntil([&] { return panel.height() > 400; }, 2));
        spinFor(0.2);
        const auto grown = serverGeometry(&panel);
        ASSERT_TRUE(grown);
        EXPECT_EQ(grown->topLeft(), corner) << "the top-left corner stays while it grows";
        EXPECT_EQ(grown->size(), panel.size());
        misplaced += shown->topLeft() != corner || panel.pos() != corner || grown->topLeft() != corner;
    }
    EXPECT_EQ(misplaced, 0);
}


// The X server's clock and the user time a window is stamped with.
class WindowFocusE2ETest : public DesktopSuite {
protected:
    // xprop prints "_NET_WM_USER_TIME(CARDINAL) = 12345"; the part after the equals sign, up to a
    // comma, gives 12345. A property that is not set prints no equals sign and gives nothing,
    // which keeps it apart from a time of 0.
    static std::optional<unsigned long> cardinal(const QString& window, const QString& property)
    {
        const auto out = runTool(u"xprop"_s, {u"-id"_s, window, property});
        if (!out || !out->contains("="))
            return std::nullopt;
        return QString::fromUtf8(out->mid(out->indexOf('=') + 1).trimmed()).section(u',', 0, 0).toULong();
    }
    // Where a window keeps its user time, as window managers read it.
    static QString userTimeWindow(const QWidget& widget)
    {
        const auto out = runTool(u"xprop"_s, {u"-id"_s, QString::number(widget.winId()), u"_NET_WM_USER_TIME_WINDOW"_s});
        if (out && out->contains("window id # "))
            return QString::fromUtf8(out->mid(out->indexOf("# ") + 2).trimmed());
        return QString::number(widget.winId());
    }

    X11Connection connection;
    X11WindowFocus focus{connection};
};

TEST_F(WindowFocusE2ETest, TheServerTimeRunsWithTheWallClock)
{
    const unsigned long before = focus.serverTime();
    QElapsedTimer wall;
    wall.start();
    spinFor(0.2);
    const unsigned long after = focus.serverTime();
    // Read after the second server time, while the clock started after the first, so the two spans
    // differ by the cost of the calls. For 200 ms elapsed, a server difference of 180 to 250
    // passes.
    const auto elapsed = static_cast<long>(wall.elapsed());

    ASSERT_NE(before, 0ul);
    EXPECT_GE(static_cast<long>(after - before), elapsed - 20);
    EXPECT_LE(static_cast<long>(after - before), elapsed + 50);
}

TEST_F(WindowFocusE2ETest, AWindowPreparedToTakeTheFocusCarriesTheTimeOfTheRequest)
{
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.resize(100, 60);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 3));
    // Puts time between showing the window and the request, so a stamp left from showing it is
    // older than `asked` and fails the lower bound.
    spinFor(0.3);
    const unsigned long asked = focus.serverTime();

    focus.prepareToTakeFocus(window.winId());

    const auto stamped = cardinal(userTimeWindow(window), u"_NET_WM_USER_TIME"_s);
    ASSERT_TRUE(stamped);
    EXPECT_GE(*stamped, asked);
    // The server is asked again after the stamp was read, so this bounds it from above: the stamp
    // must fall between the two readings.
    EXPECT_LE(*stamped, focus.serverTime());
}

} // namespace
} // namespace tarvane::e2e
