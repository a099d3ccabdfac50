/*
 * Checks that a keyboard layout object bound to an X server follows keymap changes made by another
 * program, and that shortcut labels, key lookups and the stored default come from the keymap in
 * force. The fixture notes the server's layout and variant, each test switches the layout with
 * setxkbmap and queries a layout object, and TearDown puts the noted one back. The keymap belongs
 * to the whole server, so these tests must not run in parallel on one display.
 */
#include "platform/x11/X11KeyboardLayout.h"
#include "shortcut/Shortcut.h"
#include "support/QtTestEnvironment.h"
#include "support/Tool.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace tarvane {
namespace {

using e2e::runCommand;
using e2e::ToolResult;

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
        original_ = {QStringLiteral("-layout"), field(query, "layout")};
        if (const QString variant = field(query, "variant"); !variant.isEmpty())
            original_ << QStringLiteral("-variant") << variant;
        restore_ = true;
        // A server started without -noreset resets its keymap when its last
        // client leaves; this connection stays for the whole test.
        keepAlive_ = std::make_unique<X11KeyboardLayout>();
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped or failed SetUp too. restore_ is then still
        // false unless the original layout was read, so no empty layout is sent to the server.
        if (restore_)
            setLayout(original_);
    }

    static QString field(const QString& query, const char* name)
    {
        // For a line such as "layout:     fr" the capture is "fr". MultilineOption lets ^ match at
        // each line start, and a field that is absent gives an empty string, which SetUp takes as
        // no variant.
        const QRegularExpression line(QStringLiteral("^%1:\\s*(\\S*)").arg(QLatin1String(name)),
                                      QRegularExpression::MultilineOption);
        return line.match(query).captured(1);
    }

    static void setLayout(const QStringList& arguments)
    {
        const ToolResult result = runCommand(QStringLiteral("setxkbmap"), arguments);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(result.succeeded()) << result.err.toStdString();
    }

    QStringList original_;
    bool restore_ = false;
    std::unique_ptr<X11KeyboardLayout> keepAlive_;
};

TEST_F(X11KeyboardLayoutTest, FollowsSetxkbmapWithoutBeingRecreated)
{
    setLayout({QStringLiteral("-layout"), QStringLiteral("us")});
    // Created once, before the loop: the switches to fr and back to us must be noticed by this
    // same object.
    const X11KeyboardLayout layout;
    ASSERT_TRUE(layout.followsServer());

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
        // The part before the colon follows the key that types "a": 0 on us, 12 on fr. The part
        // after it stays the same.
        EXPECT_EQ(Shortcut::defaultStorageValue(layout), step.defaultValue);
        EXPECT_EQ(Shortcut::keyLabel(49, layout), QStringLiteral("Espace"));
    }
}

TEST_F(X11KeyboardLayoutTest, FrenchDigitRowAndDeadKey)
{
    setLayout({QStringLiteral("-layout"), QStringLiteral("fr")});
    const X11KeyboardLayout layout;
    EXPECT_EQ(Shortcut::keyCodeForCharacter(QStringLiteral("a"), layout), 12u);
    EXPECT_EQ(layout.translate(18), QStringLiteral("&"));
    EXPECT_EQ(layout.translate(19), QStringLiteral("é"));
    EXPECT_EQ(Shortcut::keyLabel(19, layout), QStringLiteral("É"));
    // The lookup ignores case: key 19 types "é", yet "É", the form used as its label, finds it
    // too.
    EXPECT_EQ(Shortcut::keyCodeForCharacter(QStringLiteral("É"), layout), 19u);
    // The circumflex beside P is a dead key: no text, so the "#" label.
    EXPECT_EQ(layout.translate(33), std::nullopt);
    EXPECT_EQ(Shortcut::keyLabel(33, layout), QStringLiteral("#33"));
}

} // namespace
} // namespace tarvane
