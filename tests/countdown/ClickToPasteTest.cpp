/*
 * Exercises the click-to-paste countdown against a simulated desktop whose time moves when a test
 * advances its queue. Arming shows a small HUD and starts two event observations; a click ends the
 * countdown at once, the paste key follows 0.2 s later, and the callback hears true after a
 * further Insert::kRestoreDelay. Escape or the deadline reports false instead. The Countdown
 * fixture holds the desktop, the mail window and the recorded callbacks, and a parameterised
 * fixture built on it adds clipboard changes around the click. The HUD's placement and window
 * properties are checked separately, without a countdown.
 */
#include "ShownTexts.h"
#include "WidgetApplication.h"
#include "insert/BorrowedClipboard.h"
#include "insert/ClickToPaste.h"
#include "insert/CountdownHUD.h"
#include "insert/Insert.h"
#include "model/Log.h"
#include "platform/sim/SimDesktop.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarvane {
namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. The constant exists
// to make the registration run during static initialisation, ahead of the tests.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::WidgetApplication);

// The simulated desktop's key number for Escape. Presses sent to our own Qt widgets use
// Qt::Key_Escape instead; the two are not interchangeable.
constexpr std::uint32_t kEscape = 53;

// Spelled out here rather than taken from the countdown, so a changed wording or spacing fails the
// comparisons.
QString label(int seconds)
{
    return QStringLiteral("Cliquez dans le champ · %1 s   (Échap annule)").arg(seconds);
}

// A mail window whose body field takes the paste, the answer on the
// pasteboard, and one countdown on the simulated desktop.
class Countdown : public ::testing::Test {
protected:
    Countdown()
    {
        // Flush before the data directory moves: logLines() reads this test's log whole, and lines
        // pending from an earlier test must not land in it.
        Log::flush();
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        window.setFrame({0, 0, 800, 600});
        subject.setText(QStringLiteral("Objet")).setSettable(true).setFrame({10, 40, 600, 20});
        body.setText(QStringLiteral("Bonjour")).setSettable(true).setFrame({10, 100, 600, 300});
        // Caret after the seven letters of "Bonjour", nothing selected. With the leading space of
        // " Paul", a paste gives "Bonjour Paul".
        body.select(7, 0);
        // The subject has the focus at first, so text arriving in the body shows that the paste
        // followed the click and not the earlier focus.
        mail.focus(&subject);
        sim.bringToFront(&mail);
        sim.pasteboard().setString(QStringLiteral(" Paul"));
    }

    void arm(int seconds)
    {
        // Every call is appended, so comparing the whole vector checks the outcome and that it was
        // told exactly once.
        countdown->arm(seconds, [this](bool pasted) { finishes.push_back(pasted); });
    }

    // The HUD may not exist yet; an empty string then differs from any label().
    QString shown() const { return countdown->hud() ? countdown->hud()->label()->text() : QString(); }
    bool hudVisible() const { return countdown->hud() && countdown->hud()->isVisible(); }

    // Counts the Command chord on key 9 among all events posted so far. Each event is compared
    // with one built from its own time, so the moment of posting cannot make a match fail. The
    // terminals' pastes use other flags and are not counted.
    int pastes()
    {
        int count = 0;
        for (const SimEvent& event : sim.input().posted())
            count += event == SimEvent::key(9, EventFlags::Command, event.time);
        return count;
    }

    // Idle means that the countdown has ended, not that the work is done: it already holds right
    // after a click, while the paste and the callback are still to come.
    void expectIdle()
    {
        EXPECT_FALSE(countdown->isArmed());
        EXPECT_FALSE(hudVisible());
        EXPECT_EQ(sim.events().observers(), 0u) << "an event observation outlived the countdown";
    }

    // Returns the messages without their time, so "12:34:56.789  clic-pour-coller : expiré"
    // becomes "clic-pour-coller : expiré". The flush brings pending lines to the file first; a
    // file that cannot be opened counts as no lines.
    QStringList logLines()
    {
        Log::flush();
        QFile file(home.path() + QStringLiteral("/Tarvane/debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << QString(line).remove(stamp);
        return lines;
    }

    QTemporaryDir home;
    // Declaration order matters from here: the references below are bound to objects obtained from
    // sim, and the countdown, declared later, is destroyed before the desktop it works on.
    SimDesktop sim;
    SimApplication& mail = sim.addApplication(101, QStringLiteral("Courrier"));
    SimElement& window = mail.addWindow();
    SimElement& subject = window.addChild(QStringLiteral("AXTextField"));
    SimElement& body = window.addChild(QStringLiteral("AXTextArea"));
    // Held by pointer so that a test can destroy it while a paste is pending.
    std::unique_ptr<ClickToPaste> countdown = std::make_unique<ClickToPaste>(sim.desktop());
    std::vector<bool> finishes;
};

TEST_F(Countdown, CountsDownInWholeSecondsAndExpiresOnTheFirstTickAtTheDeadline)
{
    arm(5);
    EXPECT_TRUE(countdown->isArmed());
    EXPECT_TRUE(hudVisible());
    EXPECT_EQ(shown(), label(5)) << "shown at once";

    // The label shows the remaining time rounded up: at 1.2 s, 3.8 s remain and it reads 4; at 4.8
    // s the last 0.2 s still read 1.
    const struct {
        double time;
        int seconds;  // 0: expired
    } steps[] = {{0.2, 5}, {0.8, 5}, {1.0, 4}, {1.2, 4}, {2.0, 3}, {3.0, 2}, {4.0, 1}, {4.8, 1}, {5.0, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.time);
        // advance() takes a duration while the table holds absolute times: going from 0.8 to 1.0
        // advances by 0.2.
        sim.queue().advance(step.time - sim.queue().now());
        if (step.seconds > 0) {
            EXPECT_TRUE(countdown->isArmed());
            EXPECT_EQ(shown(), label(step.seconds));
            EXPECT_TRUE(finishes.empty());
        } else {
            expectIdle();
            EXPECT_EQ(finishes, std::vector<bool>{false});
        }
    }
    // Drains whatever is still queued, so a leftover tick would show up as a second callback.
    sim.queue().runUntilIdle();
    EXPECT_EQ(finishes, std::vector<bool>{false}) << "told more than once";
    EXPECT_EQ(pastes(), 0);
    EXPECT_EQ(logLines(), (QStringList{"clic-pour-coller : armé 5 s", "clic-pour-coller : expiré"}));
}

TEST_F(Countdown, AClickPastesIntoTheClickedFieldAFifthOfASecondLater)
{
    arm(5);
    sim.queue().advance(1.3);
    sim.userClick(QPointF(100, 200));  // in the body
    expectIdle();
    EXPECT_EQ(pastes(), 0) << "the application places its caret first";

    // 0.19 s and then 0.02 s more bracket the delay: nothing yet at 0.19, pasted by 0.21.
    sim.queue().advance(0.19);
    EXPECT_EQ(pastes(), 0);
    EXPECT_TRUE(finishes.empty());
    sim.queue().advance(0.02);
    EXPECT_EQ(pastes(), 1);
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul"));
    EXPECT_TRUE(finishes.empty()) << "told only once the application has had the time to take the paste";
    sim.queue().advance(Insert::kRestoreDelay);
    EXPECT_EQ(finishes, std::vector<bool>{true});
    EXPECT_EQ(subject.text(), QStringLiteral("Objet"));

    // This point lies in the subject, whose frame spans y 40 to 60; a click still being observed
    // would start another paste.
    sim.userClick(QPointF(100, 50));
    sim.userKeyDown(kEscape);
    sim.queue().runUntilIdle();
    EXPECT_EQ(pastes(), 1) << "no further click counts";
    EXPECT_EQ(finishes, std::vector<bool>{true});
    EXPECT_EQ(logLines(), (QStringList{"clic-pour-coller : armé 5 s", "clic-pour-coller : collé après clic"}));
}

// The click went to a terminal: Ctrl+V would type a literal there.
TEST_F(Countdown, AClickIntoATerminalPastesWithItsOwnKey)
{
    const struct {
        const char* name;
        TerminalPaste paste;
        std::uint32_t keyCode;
        std::uint64_t flags;
    } cases[] = {
        {"vte", TerminalPaste::ctrlShiftV, KeyCodes::V, EventFlags::Command | EventFlags::Shift},
        {"xterm", TerminalPaste::shiftInsert, KeyCodes::Insert, EventFlags::Shift},
    };
    // The pid also spaces the windows out: 300 puts the first at x 1000, 301 the second at 1500.
    // At 400 wide they overlap neither each other nor the mail window.
    std::int64_t pid = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& terminal = sim.addApplication(pid, QStringLiteral("Terminal"));
        terminal.behaviour().terminal = c.paste;
        const QRectF frame(1000 + 500 * double(pid - 300), 0, 400, 300);
        SimElement& screen = terminal.addWindow().setFrame(frame).addChild(QStringLiteral("terminal"));
        // The caret sits after the prompt's space, so the expected text has two spaces: the
        // prompt's and the answer's own.
        screen.setText(QStringLiteral("$ ")).select(2, 0).setFrame(frame);
        // Drops the previous case's events, so the single event expected below belongs to this
        // terminal.
        sim.input().clearPosted();
        arm(5);
        sim.userClick(frame.center());
        sim.queue().advance(0.3);

        ASSERT_EQ(sim.input().posted().size(), 1u);
        EXPECT_EQ(sim.input().posted().front(), SimEvent::key(c.keyCode, c.flags, sim.input().posted().front().time));
        EXPECT_EQ(screen.text(), QStringLiteral("$  Paul"));
        EXPECT_EQ(terminal.interrupts(), 0);
        ++pid;
    }
}

TEST_F(Countdown, EscapeCancelsOtherKeysDoNot)
{
    arm(5);
    for (const std::uint32_t key : {36u, 12u, 0u, 49u, 51u, 48u})
        sim.userKeyDown(key);
    EXPECT_TRUE(countdown->isArmed());
    EXPECT_TRUE(finishes.empty());

    // Half of the five seconds remain, so the false below comes from Escape and not from the
    // deadline.
    sim.queue().advance(2.5);
    sim.userKeyDown(kEscape);
    expectIdle();
    EXPECT_EQ(finishes, std::vector<bool>{false});
    sim.userClick(QPointF(100, 200));
    sim.queue().runUntilIdle();
    EXPECT_EQ(pastes(), 0);
    EXPECT_EQ(finishes, std::vector<bool>{false});
    EXPECT_EQ(logLines(), QStringList{"clic-pour-coller : armé 5 s"}) << "Escape logs nothing";
}

// Escape arrives 0.1 s after the click, halfway to the paste. The click has already ended the
// countdown, so there is nothing left to cancel.
TEST_F(Countdown, EscapeRightAfterTheClickStillPastes)
{
    arm(3);
    sim.userClick(QPointF(100, 200));
    sim.queue().advance(0.1);
    sim.userKeyDown(kEscape);
    sim.queue().advance(0.2);
    EXPECT_EQ(pastes(), 1);
    sim.queue().advance(Insert::kRestoreDelay);
    EXPECT_EQ(finishes, std::vector<bool>{true});
}

TEST_F(Countdown, ArmingAgainReplacesTheCountdownAndDropsTheFirstCallback)
{
    int first = 0;
    countdown->arm(5, [&](bool) { ++first; });
    sim.queue().advance(3.0);
    arm(2);
    EXPECT_EQ(shown(), label(2));
    // One arming holds two observations; four would mean that the first pair is still there.
    EXPECT_EQ(sim.events().observers(), 2u) << "the first arming's observations were not ended";

    sim.queue().advance(1.9);
    EXPECT_TRUE(countdown->isArmed()) << "the first arming's deadline or ticks still count";
    EXPECT_EQ(shown(), label(1));
    // Both armings point at 5.0 s: 0 + 5 and 3 + 2. Whichever callback fires here shows which
    // arming is alive, hence first staying 0.
    sim.queue().advance(0.1);
    expectIdle();
    sim.queue().runUntilIdle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(finishes, std::vector<bool>{false});
}

// The callback arms again from inside the expiry, so the countdown must have finished its own
// clean-up before calling it; otherwise it would tear down the new arming. The second one runs
// from 1.0 to 3.0 s.
TEST_F(Countdown, ACallbackMayArmTheNextCountdown)
{
    countdown->arm(1, [&](bool pasted) {
        finishes.push_back(pasted);
        arm(2);
    });
    sim.queue().advance(1.0);
    EXPECT_EQ(finishes, std::vector<bool>{false});
    EXPECT_TRUE(countdown->isArmed());
    EXPECT_EQ(shown(), label(2));
    sim.queue().advance(2.0);
    EXPECT_EQ(finishes, (std::vector<bool>{false, false}));
    expectIdle();
}

TEST_F(Countdown, WithoutAnyScreenItRunsUnseen)
{
    // With neither a screen nor a main screen the HUD has no place to go, yet the click and the
    // paste must work as usual.
    sim.screens().setScreens({});
    sim.screens().setMainScreen(std::nullopt);
    arm(2);
    EXPECT_FALSE(hudVisible());
    sim.userClick(QPointF(100, 200));
    sim.queue().advance(0.2 + Insert::kRestoreDelay);
    EXPECT_EQ(finishes, std::vector<bool>{true});
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour Paul"));
}

// The click has queued a paste for 0.2 s later. That step must do nothing once its countdown is
// destroyed, and the callback is not called either.
TEST_F(Countdown, GoneBeforeThePasteItPastesNothing)
{
    arm(5);
    sim.userClick(QPointF(100, 200));
    countdown.reset();
    sim.queue().runUntilIdle();
    EXPECT_EQ(pastes(), 0);
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(sim.events().observers(), 0u);
}

TEST_F(Countdown, EscapeInOneOfOurWindowsEndsItAndGoesNoFurther)
{
    QWidget own;
    auto* field = new QLineEdit(&own);
    int escapesSeen = 0;
    // Sits on the field as an event filter and counts the Escape presses that get that far. It
    // returns false, so the field still handles what it sees.
    struct Recorder : QObject {
        int& count;
        explicit Recorder(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                ++count;
            return false;
        }
    } recorder(escapesSeen);
    field->installEventFilter(&recorder);
    own.show();
    own.activateWindow();
    field->setFocus();
    // The window has to be active for the rest to mean anything: that is what makes a desktop
    // Escape ours.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&own));

    arm(5);
    // The desktop reports the same press too; it belongs to our window.
    sim.userKeyDown(kEscape);
    EXPECT_TRUE(countdown->isArmed());
    QTest::keyClick(field, Qt::Key_Escape);
    expectIdle();
    EXPECT_EQ(finishes, std::vector<bool>{false});
    EXPECT_EQ(escapesSeen, 0) << "Escape reached our window";

    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(field->text(), QStringLiteral("a")) << "other keys are untouched";
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(escapesSeen, 1) << "after the countdown Escape reaches the window again";
}

TEST_F(Countdown, AClickOnOurOwnFocusedWindowIsNotAField)
{
    // In the simulated desktop this window lies over the mail body, its centre near (399, 214).
    // Taken for a field, the click would paste into the body underneath.
    QLineEdit own;
    own.setGeometry(300, 200, 200, 30);
    own.show();
    own.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&own));
    arm(5);
    sim.userClick(QPointF(own.geometry().center()));
    sim.queue().advance(0.5);
    EXPECT_TRUE(countdown->isArmed());
    EXPECT_EQ(pastes(), 0);

    // Twenty pixels past the right edge, near x 519, is outside our window but still in the body,
    // which ends at x 610.
    sim.userClick(QPointF(own.geometry().right() + 20, own.geometry().center().y()));
    sim.queue().advance(0.2 + Insert::kRestoreDelay);
    EXPECT_EQ(finishes, std::vector<bool>{true});
}

TEST_F(Countdown, OtherKeysInOurWindowsPassWhileArmed)
{
    QLineEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    arm(5);
    QTest::keyClicks(&field, QStringLiteral("ok"));
    EXPECT_EQ(field.text(), QStringLiteral("ok"));
    EXPECT_TRUE(countdown->isArmed());
}


// What the click pastes, and what the clipboard holds afterwards, when the
// clipboard changes around the countdown. The caller's own restore runs when
// it is told of the paste, as the popup's does.
struct AroundCase {
    // Becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Runs one second after arming, one second before the click.
    std::function<void(SimDesktop&)> duringCountdown;
    // Runs once the paste is posted but before the caller is told and gives the clipboard back.
    std::function<void(SimDesktop&)> afterThePaste;
    QString pasted;
    QString survivor;
};

// Countdown already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ClipboardAroundTheClick : public Countdown, public ::testing::WithParamInterface<AroundCase> {};

TEST_P(ClipboardAroundTheClick, TheAnswerIsPastedAndTheNewestContentStays)
{
    // Replaces the fixture's " Paul" with the user's own content. It must come before the
    // borrowing, since this is what giveBack() returns when nothing else was copied.
    sim.pasteboard().copyFromApplication({{{kPlainTextType, QByteArray("du presse-papiers")}}});
    // The insertion that failed left the answer on the clipboard.
    Insert::BorrowedClipboard borrowed(sim.pasteboard(), sim.primary(), sim.queue(), QStringLiteral(" Paul"));
    borrowed.holdAnswer();
    // Armed directly rather than through arm(), because the callback must also give the clipboard
    // back. It refers to borrowed, so the queue is drained while that is still in scope.
    countdown->arm(5, [&](bool pasted) {
        finishes.push_back(pasted);
        borrowed.giveBack();
    });
    sim.queue().advance(1);
    GetParam().duringCountdown(sim);
    sim.queue().advance(1);
    sim.userClick(QPointF(100, 200));
    sim.queue().advance(ClickToPaste::pasteDelay);
    GetParam().afterThePaste(sim);
    sim.queue().runUntilIdle();

    EXPECT_EQ(finishes, std::vector<bool>{true});
    EXPECT_EQ(body.text(), QStringLiteral("Bonjour") + GetParam().pasted);
    EXPECT_EQ(sim.pasteboard().string(), GetParam().survivor);
}

const auto nothing = [](SimDesktop&) {};
const auto copyElsewhere = [](SimDesktop& sim) {
    sim.pasteboard().copyFromApplication({{{kPlainTextType, QByteArray("copié ailleurs")}}});
};

// The answer is pasted in all four cases; what varies is the survivor, the newest content that is
// not the answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardAroundTheClick,
    ::testing::Values(
        AroundCase{"unchangedTheCallerGivesTheUsersContentBack", nothing, nothing, " Paul", "du presse-papiers"},
        AroundCase{"aCopyDuringTheCountdownComesBackAfterThePaste", copyElsewhere, nothing, " Paul", "copié ailleurs"},
        AroundCase{"aCopyRightAfterThePasteStays", nothing,
                   [](SimDesktop& sim) {
                       sim.pasteboard().copyFromApplication({{{kPlainTextType, QByteArray("encore plus récent")}}});
                   },
                   " Paul", "encore plus récent"},
        AroundCase{"aCopyDuringTheCountdownThenAnotherAfterThePaste", copyElsewhere,
                   [](SimDesktop& sim) {
                       sim.pasteboard().copyFromApplication({{{kPlainTextType, QByteArray("encore plus récent")}}});
                   },
                   " Paul", "encore plus récent"}),
    [](const auto& info) { return std::string(info.param.name); });

// An xterm pastes PRIMARY: that is where the answer goes, not the newer copy.
TEST_F(Countdown, AClickIntoXtermAfterACopyElsewherePastesTheAnswer)
{
    SimApplication& terminal = sim.addApplication(300, QStringLiteral("xterm"));
    terminal.behaviour().terminal = TerminalPaste::shiftInsert;
    const QRectF frame(1000, 0, 400, 300);
    SimElement& screen = terminal.addWindow().setFrame(frame).addChild(QStringLiteral("terminal"));
    screen.setText(QStringLiteral("$ ")).select(2, 0).setFrame(frame);
    arm(5);
    // This overwrites " Paul" on the pasteboard after arming, so the paste depends on the answer
    // having been kept from before.
    copyElsewhere(sim);
    sim.userClick(frame.center());
    sim.queue().runUntilIdle();
    EXPECT_EQ(screen.text(), QStringLiteral("$  Paul"));
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral("copié ailleurs"));
}

// The HUD is 340 by 40, centred, with its lower edge 120 above the screen's bottom; y grows
// upwards. On the second screen x is 1920 + (1280 - 340) / 2 = 2390 and y is -200 + 120 = -80. The
// first two cases name the other screen as main, so the pointer has to win.
TEST(CountdownHUDFrame, LowInTheMiddleOfTheScreenUnderThePointer)
{
    const ScreenInfo left{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1055)};
    const ScreenInfo right{QRectF(1920, -200, 1280, 1024), QRectF(1920, -200, 1280, 1000)};
    const struct {
        const char* name;
        std::vector<ScreenInfo> screens;
        std::optional<ScreenInfo> main;
        QPointF pointer;
        std::optional<QRectF> frame;
    } cases[] = {
        {"pointer on the first screen", {left, right}, right, QPointF(400, 300), QRectF(790, 120, 340, 40)},
        {"pointer on the second screen", {left, right}, left, QPointF(2500, 0), QRectF(2390, -80, 340, 40)},
        {"the frame counts, not the visible frame", {left, right}, left, QPointF(100, 1070),
         QRectF(790, 120, 340, 40)},
        {"pointer on no screen: the main one", {left, right}, right, QPointF(-50, -50), QRectF(2390, -80, 340, 40)},
        {"no screen holds it and no main screen", {left}, std::nullopt, QPointF(-50, -50), std::nullopt},
        {"no screen at all", {}, std::nullopt, QPointF(0, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountdownHUD::frame(c.screens, c.main, c.pointer), c.frame);
    }
}

TEST(CountdownHUDWindow, ClickThroughNeverFocusedLabelCentred)
{
    SimDesktop sim;
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // The simulated screen takes the real one's size, so the geometry Qt reports can be compared
    // directly.
    sim.screens().setScreens({{QRectF(0, 0, primary.width(), primary.height()),
                               QRectF(0, 0, primary.width(), primary.height() - 25)}});
    sim.input().movePointer(QPointF(10, 10));
    CountdownHUD hud;
    hud.setText(label(5));
    hud.present(sim.screens());
    ASSERT_TRUE(hud.isVisible());
    // Qt counts y from the top, so the 120 from the bottom and the height of 40 are both
    // subtracted: on an 800 by 600 screen the corner is (230, 440).
    EXPECT_EQ(hud.geometry(), QRect(primary.width() / 2 - 170, primary.height() - 120 - 40, 340, 40));
    EXPECT_TRUE(hud.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(hud.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(hud.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(hud.focusPolicy(), Qt::NoFocus);

    const QLabel* text = hud.label();
    // The label keeps its natural height and is centred by integer division: a height of 17 gives
    // y = 23 / 2 = 11.
    const int natural = text->sizeHint().height();
    EXPECT_EQ(text->geometry(), QRect(0, (40 - natural) / 2, 340, natural));
    EXPECT_EQ(text->alignment(), Qt::AlignCenter);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(label(5))) << "the line fits";
}

TEST_F(Countdown, TheLineNamesEscapeAsTheDesktopDoes)
{
    arm(12);
    // The HUD is dereferenced below, so its absence has to stop the test here.
    ASSERT_TRUE(countdown->hud());
    const QStringList texts = testing::shownTexts(*countdown->hud());
    EXPECT_TRUE(texts.contains(label(12))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(testing::noMacKeySymbols(texts));
}

} // namespace
} // namespace tarvane
