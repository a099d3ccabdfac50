/*
 * Drives ShortcutRecorderView with mouse and key events inside a real Qt window and checks its
 * state, text, colours and the order of its callbacks. RecorderRig builds the window around a
 * simulated keyboard layout and queue. The callbacks append strings to one log and answer with the
 * shared accept flag, so a test sets the flag, sends input, then compares the log. Errors expire
 * on simulated time, which moves when a test runs the queue. Input is sent once the window is
 * active, because focus and the keyboard grab depend on it. Each case starts from a new rig, so
 * nothing carries over.
 */
#include "WidgetApplication.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimQueue.h"
#include "platform/x11/KeyTable.h"
#include "shortcut/ShortcutRecorderView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvane {
namespace {

// Registered during static initialisation, so gtest sets the environment up ahead of the first
// test. gtest takes ownership of the object and deletes it; the pointer must not be deleted here.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::WidgetApplication);

// X keycodes (evdev + 8) of the keys the tests press.
enum XKey : int {
    // Escape, for instance, has evdev code 1 and is therefore 9. These numbers differ from the key
    // codes a Shortcut stores: pressing kA (38) has to give key code 0.
    kEscape = 9, kBackspace = 22, kTab = 23, kQ = 24, kA = 38, kS = 39, kShiftL = 50,
    kControlL = 37, kAltL = 64, kSuperL = 133, kDelete = 119, kF1 = 67,
};

// Key code 0 is a real key, A on the US layout, and not a mark for "no key". With the default
// modifiers it reads "Ctrl+Alt+A".
constexpr Shortcut kInitial{0, CarbonModifiers::Default};

// A window that notes the keys that reach it, i.e. that its children let through.
class Window : public QWidget {
public:
    // Qt key values in order of arrival. An empty list after a press means that a child consumed
    // the key or a shortcut took it.
    std::vector<int> keys;

protected:
    // The base class handler is not called, so a key that arrives is noted and goes no further.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// A window with a line edit and the recorder, whose callbacks write to `log`.
// The US layout, reached from the X keycodes a real key event carries.
SimKeyboardLayout usWithXKeycodes()
{
    SimKeyboardLayout layout = SimKeyboardLayout::us();
    // Inverse of xKeycodeForVirtual: X keycode to virtual key code. F1, for instance, gives
    // scanCodes[67] = 122.
    std::map<std::uint32_t, std::uint32_t> scanCodes;
    for (std::uint32_t keyCode = 0; keyCode < 128; ++keyCode) {
        // Key codes with no X counterpart are left out, so a scan code missing from the map leads
        // to no key at all.
        if (const auto xKeycode = xKeycodeForVirtual(keyCode))
            scanCodes[*xKeycode] = keyCode;
    }
    layout.setScanCodes(std::move(scanCodes));
    return layout;
}

// The member order matters. Members are destroyed in reverse, so the window and its child recorder
// go first, while the log and the queue that the recorder uses still exist. The callbacks capture
// this, so a rig must stay where it was built.
struct RecorderRig {
    RecorderRig()
    {
        auto* layout = new QVBoxLayout(&window);
        // Both widgets are children of the window, which deletes them; the rig keeps plain
        // pointers.
        other = new QLineEdit(&window);
        recorder = new ShortcutRecorderView(kInitial, keyboard, queue, &window);
        layout->addWidget(other);
        layout->addWidget(recorder);
        // The answer is read from accept at the moment of the call, so a test may change it after
        // recording has started. The log entry has the form "change key:modifiers", as in "change
        // 1:4352".
        recorder->onChange = [this](Shortcut shortcut) {
            log.push_back("change " + shortcut.storageValue().toStdString());
            return accept;
        };
        recorder->onReset = [this] {
            log.push_back("reset");
            return accept;
        };
        recorder->onRecordingChanged = [this](bool recording) {
            log.push_back(recording ? "recording true" : "recording false");
        };
        window.show();
        window.activateWindow();
        // Activation is asynchronous, so the event loop has to run until it happens. The result is
        // stored because gtest's ASSERT macros cannot be used in a constructor; whoever builds the
        // rig checks it.
        active = QTest::qWaitForWindowActive(&window);
        // Focus starts on the line edit, so the recorder has to take it when clicked.
        other->setFocus();
    }

    void click(QWidget* widget = nullptr) { QTest::mouseClick(widget ? widget : recorder, Qt::LeftButton); }

    // A key as the window system delivers it: shortcut override first, then
    // the event, with its native scan code, to the focused widget.
    void key(QEvent::Type type, int xKeycode, int qtKey, Qt::KeyboardModifiers modifiers = {},
             const QString& text = {})
    {
        // With no focused widget, as after a finished recording, the key goes to the window
        // itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        // A true result means a QShortcut took the key, and the widget then gets no key press, as
        // in normal delivery. A widget that accepts the override keeps the key from the shortcuts.
        // Releases skip this step.
        if (type == QEvent::KeyPress && qt_sendShortcutOverrideEvent(target, 0, qtKey, modifiers, text))
            return;
        QKeyEvent event(type, qtKey, modifiers, static_cast<quint32>(xKeycode), 0, 0, text);
        QApplication::sendEvent(target, &event);
    }
    // Sends the press alone, with no release after it.
    void press(int xKeycode, int qtKey, Qt::KeyboardModifiers modifiers = {}, const QString& text = {})
    {
        key(QEvent::KeyPress, xKeycode, qtKey, modifiers, text);
    }
    bool startRecording()
    {
        // The click itself logs "recording true". Clearing the log afterwards lets tests list just
        // what follows the start.
        click();
        log.clear();
        return recorder->recording();
    }

    // Declared before the window: closing it while recording still reports.
    std::vector<std::string> log;
    // What onChange and onReset answer.
    bool accept = true;
    // Stands in for the main queue; advance() takes seconds, so no test has to wait for an error
    // to expire.
    SimQueue queue;
    SimKeyboardLayout keyboard = usWithXKeycodes();
    Window window;
    QLineEdit* other = nullptr;
    ShortcutRecorderView* recorder = nullptr;
    bool active = false;
};

class Recorder : public ::testing::Test, protected RecorderRig {
protected:
    // gtest skips the test body when this fails, so no test sends keys to an inactive window.
    void SetUp() override { ASSERT_TRUE(active); }
    void startRecording() { ASSERT_TRUE(RecorderRig::startRecording()); }
};

using Log = std::vector<std::string>;

TEST_F(Recorder, IdleShowsTheShortcutAtItsPreferredSize)
{
    EXPECT_EQ(recorder->sizeHint(), QSize(150, 24));
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Ctrl+Alt+A"));
    EXPECT_EQ(recorder->textColor(), recorder->palette().color(QPalette::WindowText));
}

// Every transition, each from a fresh window.
TEST(RecorderTransitions, EveryRow)
{
    enum class Focus { Recorder, Nothing, Other, Hidden };
    // One transition: whether to record first, what the callbacks answer, the input, then the
    // expected state. The rows also fix the callback order: an accepted key logs "change" before
    // "recording false", while Delete logs "recording false" before "reset".
    const struct Row {
        const char* name;
        bool startRecording;
        bool accept;
        std::function<void(RecorderRig&)> event;
        bool recording;
        // Entries made after the start of recording, whose own entry was cleared. A second click
        // while recording therefore shows up as another "recording true".
        Log log;
        // Empty means no error. An error can outlive the recording: when the default is refused,
        // recording has ended but the message is set.
        std::optional<QString> error;
        Shortcut shortcut;
        // Where focus must end up. A recording ended by a key leaves focus on nothing; one ended
        // by a move to another widget leaves it there.
        Focus focus;
    } rows[] = {
        {"idle, mouse down", false, true, [](RecorderRig& t) { t.click(); }, true, {"recording true"}, {},
         kInitial, Focus::Recorder},
        {"recording, mouse down", true, true, [](RecorderRig& t) { t.click(); }, true, {"recording true"}, {},
         kInitial, Focus::Recorder},
        {"key without modifier", true, true, [](RecorderRig& t) { t.press(kS, Qt::Key_S, {}, "s"); }, true, {},
         QStringLiteral("Ajoutez Ctrl, Alt ou Meta"), kInitial, Focus::Recorder},
        {"key with modifiers, accepted", true, true,
         [](RecorderRig& t) { t.press(kS, Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier); }, false,
         {"change 1:4352", "recording false"}, {}, Shortcut{1, 4352}, Focus::Nothing},
        {"key with modifiers, refused", true, false,
         [](RecorderRig& t) { t.press(kS, Qt::Key_S, Qt::AltModifier); }, true, {"change 1:2048"},
         QStringLiteral("Combinaison indisponible"), kInitial, Focus::Recorder},
        {"Escape", true, true, [](RecorderRig& t) { t.press(kEscape, Qt::Key_Escape); }, false,
         {"recording false"}, {}, kInitial, Focus::Nothing},
        {"Escape with modifiers", true, true,
         [](RecorderRig& t) { t.press(kEscape, Qt::Key_Escape, Qt::ControlModifier); }, false,
         {"recording false"}, {}, kInitial, Focus::Nothing},
        {"Delete", true, true, [](RecorderRig& t) { t.press(kBackspace, Qt::Key_Backspace); }, false,
         {"recording false", "reset"}, {}, kInitial, Focus::Nothing},
        {"Forward Delete", true, true, [](RecorderRig& t) { t.press(kDelete, Qt::Key_Delete); }, false,
         {"recording false", "reset"}, {}, kInitial, Focus::Nothing},
        {"Delete, the default refused", true, false, [](RecorderRig& t) { t.press(kBackspace, Qt::Key_Backspace); },
         false, {"recording false", "reset"}, QStringLiteral("Combinaison indisponible"), kInitial, Focus::Nothing},
        {"focus lost to a click elsewhere", true, true, [](RecorderRig& t) { t.click(t.other); }, false,
         {"recording false"}, {}, kInitial, Focus::Other},
        {"focus moved by Tab elsewhere", true, true,
         [](RecorderRig& t) { t.other->setFocus(Qt::TabFocusReason); }, false, {"recording false"}, {},
         kInitial, Focus::Other},
        {"window closed", true, true, [](RecorderRig& t) { t.window.close(); }, false, {"recording false"}, {},
         kInitial, Focus::Hidden},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecorderRig t;
        // An ASSERT ends the whole test, so later rows do not run; the EXPECT checks below let the
        // loop go on.
        ASSERT_TRUE(t.active);
        if (row.startRecording) {
            ASSERT_TRUE(t.startRecording());
        }
        t.accept = row.accept;
        row.event(t);
        EXPECT_EQ(t.recorder->recording(), row.recording);
        EXPECT_EQ(t.log, row.log);
        EXPECT_EQ(t.recorder->errorMessage(), row.error);
        EXPECT_EQ(t.recorder->shortcut(), row.shortcut);
        // Compares both ways: the grab must be there while recording and gone in every other case.
        EXPECT_EQ(QWidget::keyboardGrabber() == t.recorder, row.recording)
            << "the keyboard is held exactly while recording";
        switch (row.focus) {
        case Focus::Recorder: EXPECT_TRUE(t.recorder->hasFocus()); break;
        // Asks the window for its own focus child, so null means the recorder gave up focus and no
        // sibling received it.
        case Focus::Nothing: EXPECT_EQ(t.window.focusWidget(), nullptr); break;
        case Focus::Other: EXPECT_TRUE(t.other->hasFocus()); break;
        case Focus::Hidden: EXPECT_FALSE(t.window.isVisible()); break;
        }
    }
}

TEST_F(Recorder, AcceptedShortcutIsShownWhenIdle)
{
    startRecording();
    press(kF1, Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    // 122 is F1's key code; 768 is 256 for Ctrl plus 512 for Shift.
    EXPECT_EQ(recorder->shortcut(), (Shortcut{122, 768}));
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Ctrl+Shift+F1"));
}

TEST_F(Recorder, ShiftAloneCountsAsAModifier)
{
    startRecording();
    press(kA, Qt::Key_A, Qt::ShiftModifier, "A");
    // 512 is Shift by itself, enough for the key to be proposed instead of rejected with the
    // missing modifier error.
    EXPECT_EQ(log, (Log{"change 0:512", "recording false"}));
    EXPECT_EQ(recorder->shortcut(), (Shortcut{0, 512}));
}

TEST_F(Recorder, AKeyWithoutModifierKeepsRecordingWithItsError)
{
    startRecording();
    press(kA, Qt::Key_A, {}, "a");
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Ajoutez Ctrl, Alt ou Meta"));
    EXPECT_EQ(recorder->textColor(), QColor(255, 59, 48));
    EXPECT_TRUE(log.empty());
}

// With no callback to accept the shortcut, the view must keep the old one and go on recording,
// just as when onChange returns false.
TEST_F(Recorder, MissingOnChangeCountsAsARefusal)
{
    recorder->onChange = nullptr;
    startRecording();
    press(kA, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(recorder->errorMessage(), QStringLiteral("Combinaison indisponible"));
    EXPECT_EQ(recorder->shortcut(), kInitial);
}

TEST_F(Recorder, MissingCallbacksAreNotCalled)
{
    recorder->onReset = nullptr;
    recorder->onRecordingChanged = nullptr;
    click();
    press(kBackspace, Qt::Key_Backspace);
    EXPECT_FALSE(recorder->recording());
}

TEST_F(Recorder, ErrorShowsForItsTimeOnTheMainQueue)
{
    startRecording();
    press(kA, Qt::Key_A);
    // An error lasts 1.4 s: it still shows at 1.39 and is gone at 1.41, while recording goes on.
    queue.advance(1.39);
    EXPECT_TRUE(recorder->errorMessage());
    queue.advance(0.02);
    EXPECT_FALSE(recorder->errorMessage());
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Tapez un raccourci…"));
    EXPECT_TRUE(recorder->recording());
}

// Each error schedules its own clearing, and a new error does not cancel the earlier one. The
// clearing due at 1.4 s therefore also removes the error set at 1.0 s.
TEST_F(Recorder, AnEarlierClearingCutsALaterErrorShort)
{
    // Refusals keep the recording going, which lets the second press raise its own error.
    accept = false;
    startRecording();
    press(kA, Qt::Key_A, Qt::ControlModifier);
    queue.advance(1.0);
    press(kA, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(recorder->errorMessage(), QStringLiteral("Combinaison indisponible"));
    queue.advance(0.39);
    EXPECT_TRUE(recorder->errorMessage());
    queue.advance(0.02); // 1.4 s after the first flash, 0.41 s after the second
    EXPECT_FALSE(recorder->errorMessage());
}

TEST_F(Recorder, AClickClearsTheErrorAtOnce)
{
    startRecording();
    press(kA, Qt::Key_A);
    ASSERT_TRUE(recorder->errorMessage());
    click();
    EXPECT_FALSE(recorder->errorMessage());
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Tapez un raccourci…"));
}

TEST_F(Recorder, TheClearingOfAGoneViewDoesNothing)
{
    startRecording();
    press(kA, Qt::Key_A);
    // Deleting the child also removes it from the window, so the rig's teardown does not delete it
    // twice. The clearing is still pending in the queue at this point.
    delete recorder;
    recorder = nullptr;
    queue.runUntilIdle(); // must not touch the deleted view
    SUCCEED();
}

TEST_F(Recorder, HeldModifiersAreShownUntilReleased)
{
    startRecording();
    const struct {
        QEvent::Type type;
        int xKeycode;
        int qtKey;
        // For Super the reported state lags: its press comes without MetaModifier and its release
        // still carries it. The view must therefore take the key itself into account. The text has
        // a fixed order, so Alt followed by Ctrl reads "Ctrl+Alt+…".
        Qt::KeyboardModifiers modifiers; // as Qt reports them with the event
        QString shown;
    } steps[] = {
        {QEvent::KeyPress, kAltL, Qt::Key_Alt, Qt::AltModifier, QStringLiteral("Alt+…")},
        {QEvent::KeyPress, kControlL, Qt::Key_Control, Qt::AltModifier | Qt::ControlModifier, QStringLiteral("Ctrl+Alt+…")},
        {QEvent::KeyPress, kSuperL, Qt::Key_Super_L, Qt::AltModifier | Qt::ControlModifier,
         QStringLiteral("Meta+Ctrl+Alt+…")},
        {QEvent::KeyRelease, kSuperL, Qt::Key_Super_L, Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier,
         QStringLiteral("Ctrl+Alt+…")},
        {QEvent::KeyRelease, kControlL, Qt::Key_Control, Qt::AltModifier, QStringLiteral("Alt+…")},
        {QEvent::KeyRelease, kAltL, Qt::Key_Alt, {}, QStringLiteral("Tapez un raccourci…")},
        {QEvent::KeyPress, kShiftL, Qt::Key_Shift, Qt::ShiftModifier, QStringLiteral("Shift+…")},
    };
    for (const auto& step : steps) {
        key(step.type, step.xKeycode, step.qtKey, step.modifiers);
        EXPECT_EQ(recorder->displayText(), step.shown) << step.shown.toStdString();
        EXPECT_TRUE(recorder->recording());
    }
    EXPECT_TRUE(log.empty()) << "modifier keys alone propose nothing";
}

TEST_F(Recorder, OptionCommandHeldThenAKey)
{
    startRecording();
    key(QEvent::KeyPress, kAltL, Qt::Key_Alt, Qt::AltModifier);
    key(QEvent::KeyPress, kControlL, Qt::Key_Control, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Ctrl+Alt+…"));
    EXPECT_EQ(recorder->textColor(), recorder->palette().color(QPalette::PlaceholderText));
    press(kQ, Qt::Key_Q, Qt::AltModifier | Qt::ControlModifier);
    // 12 is Q; 2304 is 256 for Ctrl plus 2048 for Alt.
    EXPECT_EQ(recorder->shortcut(), (Shortcut{12, 2304}));
    // No release was sent, so accepting the shortcut must itself forget the held modifiers.
    EXPECT_EQ(recorder->liveModifiers(), 0u);
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Ctrl+Alt+Q"));
}

TEST_F(Recorder, IdleKeysAreNotConsumed)
{
    // Focus gained by Tab does not start recording; keys then pass through to the parent window,
    // Escape included.
    recorder->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(recorder->hasFocus());
    press(kA, Qt::Key_A, Qt::ControlModifier);
    press(kEscape, Qt::Key_Escape);
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_A, Qt::Key_Escape}));
    EXPECT_FALSE(recorder->recording());
    EXPECT_TRUE(log.empty());
}

TEST_F(Recorder, KeysWhileRecordingAreConsumedTabAndKeyEquivalentsIncluded)
{
    int shortcutRuns = 0;
    // Belongs to the window, so it would fire on Ctrl+Q unless the recorder accepts the shortcut
    // override first.
    QShortcut quit(QKeySequence(Qt::CTRL | Qt::Key_Q), &window);
    QObject::connect(&quit, &QShortcut::activated, [&] { ++shortcutRuns; });

    startRecording();
    // Tab is treated like any other key without a modifier: it raises the error and stays in the
    // recorder.
    press(kTab, Qt::Key_Tab);
    EXPECT_TRUE(recorder->hasFocus()) << "Tab does not move the focus away while recording";
    EXPECT_EQ(recorder->errorMessage(), QStringLiteral("Ajoutez Ctrl, Alt ou Meta"));
    press(kQ, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(shortcutRuns, 0);
    EXPECT_EQ(recorder->shortcut(), (Shortcut{12, 256}));
    EXPECT_TRUE(window.keys.empty());

    // Idle again: the window's own shortcut works.
    recorder->setFocus();
    press(kQ, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(shortcutRuns, 1);
}

TEST_F(Recorder, AKeyWithNoKnownPositionChangesNothing)
{
    startRecording();
    // Scan code 0 maps to no key, so the press is dropped despite its valid Qt key and modifier,
    // without even an error.
    press(0, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(recorder->recording());
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(recorder->errorMessage());
}

TEST_F(Recorder, FocusLossIsReportedOnce)
{
    startRecording();
    other->setFocus(Qt::MouseFocusReason);
    // Regaining focus must not resume recording; otherwise the second loss would log another
    // "recording false".
    recorder->setFocus();
    other->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(log, (Log{"recording false"}));
}

// Losing focus to another window differs from losing it to a sibling widget: recording goes on and
// nothing is reported, but the grab is released until the window is active again.
TEST_F(Recorder, TheWindowGoingToTheBackgroundKeepsRecording)
{
    startRecording();
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    if (!QTest::qWaitForWindowActive(&elsewhere))
        GTEST_SKIP() << "this platform does not switch the active window";
    EXPECT_TRUE(recorder->recording());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "keys typed in another window are not taken";
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QWidget::keyboardGrabber(), recorder) << "back in front, it holds the keyboard again";
}

// A shortcut another application holds: shown in red, with why, when idle.
TEST_F(Recorder, AnUnavailableShortcutIsShownInRedWithWhy)
{
    const QColor red(255, 59, 48);
    recorder->setUnavailable(true);
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Ctrl+Alt+A"));
    EXPECT_EQ(recorder->textColor(), red);
    EXPECT_EQ(recorder->toolTip(), QStringLiteral("Raccourci Ctrl+Alt+A déjà pris"));
    // Changing the shortcut keeps the unavailable mark and rebuilds the tooltip around the new
    // name.
    recorder->setShortcut(Shortcut{1, 4352});
    EXPECT_EQ(recorder->toolTip(), QStringLiteral("Raccourci Meta+Ctrl+S déjà pris"));
    startRecording();
    // Recording hides the red but does not clear the mark, so Escape brings the red back.
    EXPECT_EQ(recorder->textColor(), recorder->palette().color(QPalette::PlaceholderText));
    press(kEscape, Qt::Key_Escape);
    EXPECT_EQ(recorder->textColor(), red);
    recorder->setUnavailable(false);
    EXPECT_EQ(recorder->textColor(), recorder->palette().color(QPalette::WindowText));
    EXPECT_TRUE(recorder->toolTip().isEmpty());
    // Not held by anyone: the owner says what stands in the way instead.
    const QString why = QStringLiteral("Raccourci Meta+Ctrl+S non enregistré : associez-lui la commande « tarvane --invoke »");
    // A reason given by the caller replaces the default tooltip text word for word.
    recorder->setUnavailable(true, why);
    EXPECT_EQ(recorder->textColor(), red);
    EXPECT_EQ(recorder->toolTip(), why);
}

// Drawing: the fill while recording is the accent at 12 %, with a 2-point accent stroke.
TEST_F(Recorder, DrawsTheRecordingStateInTheAccentColour)
{
    const auto at = [](const QImage& image, int x, int y) { return image.pixelColor(x, y); };
    // The sample points below assume this size: 12 is the middle of the 24-point height.
    recorder->resize(150, 24);
    const QImage idle = recorder->grab().toImage();
    startRecording();
    const QImage recording = recorder->grab().toImage();
    // Grabbed images are in device pixels, so coordinates in points are multiplied by the ratio.
    const qreal scale = idle.devicePixelRatio();
    const int inside = static_cast<int>(8 * scale), middle = static_cast<int>(12 * scale);

    const QColor base = recorder->palette().color(QPalette::Base);
    EXPECT_EQ(at(idle, inside, middle), base);
    const QColor accent = recorder->palette().color(QPalette::Highlight);
    const QColor background = recorder->palette().color(QPalette::Window);
    // The accent is laid over the window colour, not over the idle base colour. An accent channel
    // of 0 over 240 gives 211; the checks allow a difference of 3.
    const auto blend = [&](int a, int b) { return qRound(a * 0.12 + b * 0.88); };
    const QColor fill = at(recording, inside, middle);
    EXPECT_NEAR(fill.red(), blend(accent.red(), background.red()), 3);
    EXPECT_NEAR(fill.green(), blend(accent.green(), background.green()), 3);
    EXPECT_NEAR(fill.blue(), blend(accent.blue(), background.blue()), 3);
    // The left edge: separator colour when idle, accent while recording, and
    // the 2-point stroke still covers half of the next pixel.
    const auto near = [](const QColor& a, const QColor& b) {
        // Sums the differences of the three channels: 5, 4 and 2 make 11 and pass, while 4, 4 and
        // 4 make 12 and fail.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
    };
    EXPECT_TRUE(near(at(idle, 0, middle), recorder->palette().color(QPalette::Mid)));
    EXPECT_TRUE(near(at(recording, 0, middle), accent));
    EXPECT_TRUE(near(at(idle, static_cast<int>(1 * scale), middle), base));
    // One point in, the idle view already shows its plain base, while the wider recording stroke
    // must still tint the fill.
    EXPECT_FALSE(near(at(recording, static_cast<int>(1 * scale), middle), fill));
    // Rounded corners: the very corner pixel is left unpainted.
    EXPECT_NE(at(idle, 0, 0), base);
}

} // namespace
} // namespace tarvane
