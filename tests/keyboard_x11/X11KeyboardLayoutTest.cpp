/*
 * Checks X11KeyboardLayout against a running X server by changing the server's keymap under it and
 * comparing what it answers. setxkbmap loads a layout and lockGroup switches between the groups of
 * a loaded one; key lookups then go straight to the layout or through Shortcut's labels and
 * default value. The fixture reads the session's layout before a test and puts it back afterwards,
 * and skips when there is no display. Change notices come through the Qt event loop, so the test
 * that counts them spins the loop before it trusts a count.
 */
#include "platform/x11/X11KeyboardLayout.h"
#include "shortcut/Shortcut.h"
#include "support/QtTestEnvironment.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QStringList>

#include <xcb/xcb.h>
// xcb/xkb.h names a field "explicit", a keyword in C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace tarvane {
namespace {

using e2e::runCommand;
using e2e::spinFor;
using e2e::spinUntil;
using e2e::ToolResult;

// The event loop that tells the layout's changes.
const auto* const kQtApplication = e2e::addQtTestEnvironment<QGuiApplication>("keyboard_x11_e2e");

// Locks the core keyboard in `group`, as a layout switch key does.
bool lockGroup(std::uint8_t group)
{
    // xcb_connect gives back a connection object even when it fails, and that object must be
    // disconnected too, so the owner is set up before the error check.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto disconnect = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>(c, xcb_disconnect);
    // The server refuses XKB requests from a client that has not negotiated the extension, so this
    // comes before the lock request, on the same connection.
    if (xcb_connection_has_error(c)
        || !xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return false;
    // The 1 says that the group is to be locked, and `group` counts from zero: with "us,fr"
    // loaded, 0 is us and 1 is fr. The zeros around them leave modifiers and latches alone.
    const auto cookie = xcb_xkb_latch_lock_state_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    // The check waits for the server's answer, so the group has already changed when the function
    // returns true. A null error means success; a real one was allocated with malloc, hence free.
    std::unique_ptr<xcb_generic_error_t, void (*)(void*)> error(xcb_request_check(c, cookie), std::free);
    return !error;
}

// Drives the X server's keymap with setxkbmap and puts the layout the
// session had back at the end.
class X11KeyboardLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::haveDisplay())
            GTEST_SKIP() << "no X server (DISPLAY is unset)";
        const ToolResult result = runCommand(QStringLiteral("setxkbmap"), {QStringLiteral("-query")});
        ASSERT_TRUE(result.succeeded()) << result.err.toStdString();
        const QString query = QString::fromUtf8(result.out);
        // Kept as setxkbmap arguments, ready for TearDown: a "layout: us,fr" line becomes -layout
        // us,fr.
        original_ = {QStringLiteral("-layout"), field(query, "layout")};
        if (const QString variant = field(query, "variant"); !variant.isEmpty())
            original_ << QStringLiteral("-variant") << variant;
        // googletest calls TearDown even after a skip or a failed assertion here. The flag is set
        // once the old layout is known, so TearDown never runs setxkbmap with an empty list.
        restore_ = true;
        // A server started without -noreset resets its keymap when its last
        // client leaves; this connection stays for the whole test.
        keepAlive_ = std::make_unique<X11KeyboardLayout>();
    }

    void TearDown() override
    {
        // keepAlive_ is still connected at this point, as members are destroyed after TearDown, so
        // the restored keymap does not go with the last client.
        if (restore_)
            setLayout(original_);
    }

    static QString field(const QString& query, const char* name)
    {
        // The multiline option lets ^ match at the start of any line of the output. When the line
        // is missing the capture is empty, which SetUp takes as "no variant".
        const QRegularExpression line(QStringLiteral("^%1:\\s*(\\S*)").arg(QLatin1String(name)),
                                      QRegularExpression::MultilineOption);
        return line.match(query).captured(1);
    }

    // Static so that the captureless lambdas in the steps below can call it. A failed assertion
    // leaves this function only; the caller goes on with its next line.
    static void setLayout(const QStringList& arguments)
    {
        const ToolResult result = runCommand(QStringLiteral("setxkbmap"), arguments);
        ASSERT_TRUE(result.succeeded()) << result.err.toStdString();
    }

    QStringList original_;
    bool restore_ = false;
    std::unique_ptr<X11KeyboardLayout> keepAlive_;
};

TEST_F(X11KeyboardLayoutTest, FollowsSetxkbmapWithoutBeingRecreated)
{
    setLayout({QStringLiteral("-layout"), QStringLiteral("us")});
    // One object serves every step. Made anew inside the loop, it would only show that a fresh
    // layout reads the current keymap.
    const X11KeyboardLayout layout;
    ASSERT_TRUE(layout.followsServer());

    // Position 12 types q on us and a on fr, and position 0 the reverse. The default shortcut
    // stays on the letter a, so the number before the colon moves from 0 to 12 while the rest is
    // unchanged. The last step checks the way back.
    const struct {
        const char* layout;
        std::uint32_t keyOfA;
        QString labelOf12;
        QString labelOf0;
        QString defaultValue;
    } steps[] = {
        {"us", 0, QStringLiteral("Q"), QStringLiteral("A"), QStringLiteral("0:2304")},
        {"fr", 12, QStringLiteral("A"), QStringLiteral("Q"), QStringLiteral("12:2304")},
        {"us", 0, QStringLiteral("Q"), QStringLiteral("A"), QStringLiteral("0:2304")},
    };
    for (const auto& step : steps) {
        setLayout({QStringLiteral("-layout"), QLatin1String(step.layout)});
        SCOPED_TRACE(step.layout);
        EXPECT_EQ(Shortcut::keyCodeForCharacter(QStringLiteral("a"), layout), step.keyOfA);
        EXPECT_EQ(Shortcut::keyLabel(12, layout), step.labelOf12);
        EXPECT_EQ(Shortcut::keyLabel(0, layout), step.labelOf0);
        EXPECT_EQ(Shortcut::defaultStorageValue(layout), step.defaultValue);
        EXPECT_EQ(Shortcut::keyLabel(49, layout), QStringLiteral("Espace"));
    }
}

// Each change is told once it has happened, from the event loop, and a
// lookup made then already sees the new layout; nothing is told otherwise.
TEST_F(X11KeyboardLayoutTest, TellsEachChangeOfLayoutOrGroup)
{
    setLayout({QStringLiteral("-layout"), QStringLiteral("us")});
    X11KeyboardLayout layout;
    int told = 0;
    std::optional<QString> typedBy12;
    layout.setChangeHandler([&] {
        ++told;
        typedBy12 = layout.translate(12);
    });
    // The us layout was set before the object existed, so even events that arrive late must not
    // count as a change.
    spinFor(0.3);
    EXPECT_EQ(told, 0) << "nothing changed";

    // The order matters: the group steps need the two groups loaded by "us,fr". That step itself
    // leaves key 12 on q, since us is still the active group, yet it must be told as a new keymap.
    const struct {
        const char* name;
        std::function<void()> change;
        QString typedBy12;
    } steps[] = {
        {"setxkbmap fr", [] { setLayout({QStringLiteral("-layout"), QStringLiteral("fr")}); }, QStringLiteral("a")},
        {"setxkbmap us", [] { setLayout({QStringLiteral("-layout"), QStringLiteral("us")}); }, QStringLiteral("q")},
        {"setxkbmap us,fr", [] { setLayout({QStringLiteral("-layout"), QStringLiteral("us,fr")}); },
         QStringLiteral("q")},
        {"second group", [] { ASSERT_TRUE(lockGroup(1)); }, QStringLiteral("a")},
        {"first group", [] { ASSERT_TRUE(lockGroup(0)); }, QStringLiteral("q")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        told = 0;
        typedBy12.reset();
        step.change();
        EXPECT_TRUE(spinUntil([&] { return told > 0; }, 5));
        EXPECT_EQ(typedBy12, step.typedBy12);
        // One change may be told more than once, so the count is not compared with 1; it only has
        // to stay still afterwards.
        const int afterChange = told;
        spinFor(0.3);
        EXPECT_EQ(told, afterChange) << "telling does not feed itself";
    }
    layout.setChangeHandler({});
    told = 0;
    setLayout({QStringLiteral("-layout"), QStringLiteral("fr")});
    spinFor(0.3);
    EXPECT_EQ(told, 0) << "a handler taken away is not told";
}

TEST_F(X11KeyboardLayoutTest, FrenchDigitRowAndDeadKey)
{
    setLayout({QStringLiteral("-layout"), QStringLiteral("fr")});
    const X11KeyboardLayout layout;
    EXPECT_EQ(Shortcut::keyCodeForCharacter(QStringLiteral("a"), layout), 12u);
    EXPECT_EQ(layout.translate(18), QStringLiteral("&"));
    EXPECT_EQ(layout.translate(19), QStringLiteral("é"));
    EXPECT_EQ(Shortcut::keyLabel(19, layout), QStringLiteral("É"));
    // The capital finds key 19 although that key types the lowercase é.
    EXPECT_EQ(Shortcut::keyCodeForCharacter(QStringLiteral("É"), layout), 19u);
    // The circumflex beside P is a dead key: no text, so the "#" label.
    EXPECT_EQ(layout.translate(33), std::nullopt);
    EXPECT_EQ(Shortcut::keyLabel(33, layout), QStringLiteral("#33"));
}

} // namespace
} // namespace tarvane
