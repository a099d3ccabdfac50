/*
 * Runs the shortcut classes against a real X server: xdotool types the keys and the fixture counts
 * how often the manager's handler runs. X11HotkeyService, HotkeyRegistry and HotkeyManager are
 * built in that order and taken down in reverse, since each works on the one before. A typical
 * test sets the layout, calls reload() to register stored_, then presses keys and compares the
 * count. Locks, layout and modifier map belong to the server and outlast a test, so they have to
 * be put back. Events arrive through Qt's event loop, which the waits keep running.
 */
#include "platform/x11/X11HotkeyService.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "shortcut/Hotkey.h"
#include "shortcut/HotkeyManager.h"
#include "support/QtTestEnvironment.h"
#include "support/Tool.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tarvane {
namespace {

using e2e::haveDisplay;
using e2e::runCommand;
using e2e::ToolResult;

constexpr Shortcut kCtrlAltA{0, CarbonModifiers::Command | CarbonModifiers::Option};

// One QGuiApplication on the xcb platform for the whole run.
const auto* const kQtApplication = e2e::addQtTestEnvironment<QGuiApplication>("hotkey_e2e");

// ASSERT_TRUE leaves only this helper, not the test that called it; a caller that must stop wraps
// the call in ASSERT_NO_FATAL_FAILURE.
void xdotool(const QStringList& arguments)
{
    const ToolResult result = runCommand(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(result.succeeded()) << result.err.toStdString();
}

void xdotoolKey(const QString& keys)
{
    xdotool({QStringLiteral("key"), keys});
}

bool lockIsOn(const char* name)
{
    const QString query = QString::fromUtf8(runCommand(QStringLiteral("xset"), {QStringLiteral("q")}).out);
    const QRegularExpression field(QStringLiteral("%1:\\s*(on|off)").arg(QLatin1String(name)));
    // A name that xset does not print gives an empty capture and so counts as off.
    return field.match(query).captured(1) == QLatin1String("on");
}

// A lock key toggles, so it is pressed only when the state differs; the second reading proves that
// the press took effect.
void setLock(const char* name, const char* keysym, bool on)
{
    if (lockIsOn(name) != on)
        xdotoolKey(QLatin1String(keysym));
    ASSERT_EQ(lockIsOn(name), on) << name;
}

// Tarvane's own manager on the real X server; every test puts the locks and
// the layout back as it found them.
class HotkeyOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "no X server (DISPLAY is unset)";
        ASSERT_TRUE(qGuiApp);
        capsWasOn_ = lockIsOn("Caps Lock");
        numWasOn_ = lockIsOn("Num Lock");
        const QByteArray query = runCommand(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}).out;
        // Takes the whole value, such as "us,fr", so a list of layouts goes back as one. It stays
        // empty when nothing matches, and TearDown() then leaves the layout alone.
        layout_ = QRegularExpression(QStringLiteral("layout:\\s*(\\S+)")).match(QString::fromUtf8(query)).captured(1);
        service_ = std::make_unique<X11HotkeyService>();
        registry_ = std::make_unique<HotkeyRegistry>(*service_);
        // The manager asks for stored_ through the callback, so a test changes the shortcut by
        // assigning stored_ and calling reload(). Nothing is registered before the first reload().
        manager_ = std::make_unique<HotkeyManager>(*registry_, [this] { return stored_; }, [this] { ++presses_; });
    }

    void TearDown() override
    {
        // GTEST_SKIP() in SetUp() skips the test body but not TearDown().
        if (!haveDisplay())
            return;
        manager_.reset();
        registry_.reset();
        service_.reset();
        setLock("Caps Lock", "Caps_Lock", capsWasOn_);
        setLock("Num Lock", "Num_Lock", numWasOn_);
        if (!layout_.isEmpty())
            setLayout(layout_);
    }

    static void setLayout(const QString& layout)
    {
        const ToolResult result = runCommand(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout});
        ASSERT_TRUE(result.succeeded()) << result.err.toStdString();
        // Lets the mapping notifications reach the service.
        QTest::qWait(200);
    }

    // Presses the keys and waits for the handler to have run `expected` more times.
    void pressExpecting(const QString& keys, int expected)
    {
        // Counts are relative, since presses_ keeps growing during a test. The wait below ends as
        // soon as the count is reached, after 3 s at most; its result is dropped because the final
        // comparison reports a shortfall.
        const int before = presses_;
        xdotoolKey(keys);
        if (expected > 0)
            (void)QTest::qWaitFor([&] { return presses_ >= before + expected; }, 3000);
        QTest::qWait(150); // any extra press would have arrived by now
        EXPECT_EQ(presses_ - before, expected) << keys.toStdString();
    }

    Shortcut stored_ = kCtrlAltA;
    int presses_ = 0;
    bool capsWasOn_ = false;
    bool numWasOn_ = false;
    QString layout_;
    std::unique_ptr<X11HotkeyService> service_;
    std::unique_ptr<HotkeyRegistry> registry_;
    std::unique_ptr<HotkeyManager> manager_;
};

TEST_F(HotkeyOnX11, CtrlAltARunsTheHandlerWhateverTheLocks)
{
    setLayout(QStringLiteral("us"));
    manager_->reload();
    ASSERT_FALSE(manager_->failed());
    const struct {
        bool caps;
        bool num;
    } locks[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    // X compares the full modifier state with a key grab, Caps Lock and Num Lock included, so a
    // grab for Ctrl+Alt alone would catch only the first of these four.
    for (const auto& lock : locks) {
        SCOPED_TRACE(testing::Message() << "caps " << lock.caps << ", num " << lock.num);
        setLock("Caps Lock", "Caps_Lock", lock.caps);
        setLock("Num Lock", "Num_Lock", lock.num);
        pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
    }
}

TEST_F(HotkeyOnX11, OtherCombinationsAreLeftAlone)
{
    setLayout(QStringLiteral("us"));
    manager_->reload();
    for (const char* keys : {"a", "ctrl+a", "alt+a", "ctrl+alt+shift+a", "ctrl+alt+s", "super+ctrl+alt+a"})
        pressExpecting(QLatin1String(keys), 0);
    // Shows that the shortcut was registered all along; without this the zeros above would also
    // pass with no grab at all.
    pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
}

TEST_F(HotkeyOnX11, ModifiersMapToTheirKeys)
{
    setLayout(QStringLiteral("us"));
    // Command goes to ctrl and Control to super; 1, 2, 49 and 122 are the key codes of s, d, space
    // and F1.
    const struct {
        Shortcut shortcut;
        const char* keys;
    } cases[] = {
        {{1, CarbonModifiers::Control | CarbonModifiers::Shift}, "super+shift+s"},
        {{2, CarbonModifiers::Command | CarbonModifiers::Shift}, "ctrl+shift+d"},
        {{49, CarbonModifiers::Command | CarbonModifiers::Shift}, "ctrl+shift+space"},
        {{122, CarbonModifiers::Command}, "ctrl+F1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        stored_ = c.shortcut;
        manager_->reload();
        ASSERT_FALSE(manager_->failed());
        pressExpecting(QLatin1String(c.keys), 1);
    }
}

TEST_F(HotkeyOnX11, ACombinationAnotherClientHoldsIsRefusedUntilItLetsGo)
{
    setLayout(QStringLiteral("us"));
    manager_->reload();
    ASSERT_FALSE(manager_->failed());
    manager_->suspend(); // the other client can only take it while we do not hold it

    QProcess holder;
    holder.start(QStringLiteral(TARVANE_HOTKEY_HOLDER), {QStringLiteral("0"), QStringLiteral("2304")});
    // Waiting for the answer makes sure that the holder has its grab before reload() competes for
    // it.
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), "held");

    manager_->reload();
    EXPECT_TRUE(manager_->failed());
    EXPECT_EQ(manager_->hotkey(), nullptr);
    pressExpecting(QStringLiteral("ctrl+alt+a"), 0);

    // Closing its input is the holder's cue to exit. Waiting for the exit matters, as the server
    // drops a client's grabs when its connection ends.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(5000));
    manager_->reload();
    EXPECT_FALSE(manager_->failed());
    pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
}

TEST_F(HotkeyOnX11, WhileWeHoldItAnotherClientIsRefused)
{
    setLayout(QStringLiteral("us"));
    manager_->reload();
    QProcess holder;
    holder.start(QStringLiteral(TARVANE_HOTKEY_HOLDER), {QStringLiteral("0"), QStringLiteral("2304")});
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    EXPECT_EQ(holder.readAllStandardOutput().trimmed(), "refused");
    holder.closeWriteChannel();
    holder.waitForFinished(5000);
    // The refused attempt must not have disturbed our own registration.
    pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
}

TEST_F(HotkeyOnX11, SuspendedPressesDoNothingAndReloadBringsThemBack)
{
    setLayout(QStringLiteral("us"));
    manager_->reload();
    pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
    manager_->suspend();
    pressExpecting(QStringLiteral("ctrl+alt+a"), 0);
    manager_->reload();
    pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
}

TEST_F(HotkeyOnX11, OnAzertyTheDefaultIsTheKeyThatTypesA)
{
    setLayout(QStringLiteral("fr"));
    // Made after the switch to fr, so that it describes AZERTY: the key that types "a" there has
    // code 12, while code 0 types "q".
    const X11KeyboardLayout layout;
    stored_ = Shortcut::defaultShortcut(layout);
    ASSERT_EQ(stored_, (Shortcut{12, CarbonModifiers::Default}));
    manager_->reload();
    ASSERT_FALSE(manager_->failed());
    pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
    pressExpecting(QStringLiteral("ctrl+alt+q"), 0);
}

TEST_F(HotkeyOnX11, TheGrabFollowsTheKeyAcrossALayoutChange)
{
    setLayout(QStringLiteral("us"));
    // The test calls reload() only here, so after the switch to fr the grab has to be renewed
    // without its help.
    manager_->reload();
    setLayout(QStringLiteral("fr"));
    // Key code 0 is the key that types "q" on AZERTY.
    pressExpecting(QStringLiteral("ctrl+alt+q"), 1);
    // Flips the lock whichever way it stood, so that the two presses of "q" cover both states;
    // TearDown() puts it back.
    setLock("Num Lock", "Num_Lock", !numWasOn_);
    pressExpecting(QStringLiteral("ctrl+alt+q"), 1);
    pressExpecting(QStringLiteral("ctrl+alt+a"), 0);
}

TEST_F(HotkeyOnX11, TheGrabsAreMadeAgainWhenNumLockMovesToAnotherModifier)
{
    setLayout(QStringLiteral("us"));
    const auto xmodmap = [](const char* from, const char* to) {
        return runCommand(QStringLiteral("xmodmap"),
                          {QStringLiteral("-e"), QStringLiteral("remove %1 = Num_Lock").arg(QLatin1String(from)),
                           QStringLiteral("-e"), QStringLiteral("add %1 = Num_Lock").arg(QLatin1String(to))});
    };
    // Puts Num Lock back on Mod2 for the tests that follow, even on failure.
    const auto restore = std::shared_ptr<void>(nullptr, [&](void*) {
        // restore holds a null pointer, yet shared_ptr still calls its deleter when the last owner
        // goes. That covers a failed ASSERT, and it comes before TearDown(), which presses Num
        // Lock again.
        runCommand(QStringLiteral("xmodmap"), {QStringLiteral("-e"), QStringLiteral("clear mod3"),
                                               QStringLiteral("-e"), QStringLiteral("add mod2 = Num_Lock")});
    });
    manager_->reload();
    ASSERT_TRUE(xmodmap("mod2", "mod3").succeeded());
    // Runs the event loop so that the new mapping reaches the service before Num Lock is pressed.
    QTest::qWait(200);
    setLock("Num Lock", "Num_Lock", true);
    // Before the new mapping was picked up, the Num Lock variant was grabbed with Mod2.
    pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
    setLock("Num Lock", "Num_Lock", false);
    ASSERT_TRUE(xmodmap("mod3", "mod2").succeeded());
    QTest::qWait(200);
    setLock("Num Lock", "Num_Lock", true);
    pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
}

TEST_F(HotkeyOnX11, AHeldShortcutCountsOnce)
{
    setLayout(QStringLiteral("us"));
    manager_->reload();
    const int before = presses_;
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+a")}));
    // The server repeats a held key; only the first press counts.
    QTest::qWait(1200);
    // Without the release the keys would stay down on the server and spoil later presses. The
    // press at the end shows that a new one counts again after the release.
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+a")}));
    QTest::qWait(150);
    EXPECT_EQ(presses_ - before, 1);
    pressExpecting(QStringLiteral("ctrl+alt+a"), 1);
}

TEST(HotkeyOnX11Modifiers, CarbonBitsBecomeXMasks)
{
    // 2304 is 2048 + 256 and becomes 0x08 | 0x04 = 0x0c; the four bits together give 0x40 | 0x08 |
    // 0x04 | 0x01 = 0x4d. xModifiers() is static, so no service object is needed.
    const struct {
        std::uint32_t carbon;
        std::uint16_t mask;
    } cases[] = {
        {256, 0x04}, {512, 0x01}, {2048, 0x08}, {4096, 0x40}, {2304, 0x0c}, {256 | 512 | 2048 | 4096, 0x4d},
        {0x10000 | 256, 0x04}, // unknown bits are ignored
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11HotkeyService::xModifiers(c.carbon), c.mask) << c.carbon;
}

} // namespace
} // namespace tarvane
