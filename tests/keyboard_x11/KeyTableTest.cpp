#include "platform/sim/SimKeyboardLayout.h"
#include "platform/x11/KeyTable.h"
#include "platform/x11/X11KeyboardLayout.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace tarvane {
namespace {

struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

// The evdev keymap names every physical position; the table must land on
// the position the virtual key code stands for.
class KeyTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        ASSERT_TRUE(context_);
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        keymap_.reset(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        ASSERT_TRUE(keymap_);
    }

    std::string positionName(std::uint32_t virtualKeyCode) const
    {
        const auto x = xKeycodeForVirtual(virtualKeyCode);
        if (!x)
            return "(none)";
        const char* name = xkb_keymap_key_get_name(keymap_.get(), *x);
        return name ? name : "(unnamed)";
    }

    std::unique_ptr<xkb_context, KeymapDeleter> context_;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap_;
};

TEST_F(KeyTableTest, VirtualCodesLandOnTheirPositions)
{
    const struct {
        std::uint32_t virtualKeyCode;
        const char* position;
    } cases[] = {
        {0, "AC01"},   {1, "AC02"},   {2, "AC03"},   {6, "AB01"},   {10, "LSGT"},  {12, "AD01"},
        {18, "AE01"},  {29, "AE10"},  {24, "AE12"},  {50, "TLDE"},  {42, "BKSL"},  {41, "AC10"},
        {39, "AC11"},  {44, "AB10"},  {36, "RTRN"},  {48, "TAB"},   {49, "SPCE"},  {51, "BKSP"},
        {53, "ESC"},   {55, "LCTL"},  {58, "LALT"},  {59, "LWIN"},  {56, "LFSH"},  {57, "CAPS"},
        {122, "FK01"}, {120, "FK02"}, {111, "FK12"}, {105, "FK13"}, {90, "FK20"},  {114, "INS"},
        {115, "HOME"}, {116, "PGUP"}, {117, "DELE"}, {119, "END"},  {121, "PGDN"}, {123, "LEFT"},
        {124, "RGHT"}, {125, "DOWN"}, {126, "UP"},   {82, "KP0"},   {92, "KP9"},   {65, "KPDL"},
        {76, "KPEN"},  {81, "KPEQ"},  {71, "NMLK"},  {75, "KPDV"},  {67, "KPMU"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(positionName(c.virtualKeyCode), c.position) << "virtual key " << c.virtualKeyCode;
}

TEST_F(KeyTableTest, EveryMappedCodeComesBackAndNamesARealKey)
{
    std::set<std::uint32_t> xKeycodes;
    int mapped = 0;
    for (std::uint32_t v = 0; v < 128; ++v) {
        const auto x = xKeycodeForVirtual(v);
        if (!x)
            continue;
        ++mapped;
        EXPECT_TRUE(xKeycodes.insert(*x).second) << "two virtual keys on X keycode " << *x;
        EXPECT_EQ(virtualForXKeycode(*x), v);
        EXPECT_NE(xkb_keymap_key_get_name(keymap_.get(), *x), nullptr) << "virtual key " << v;
    }
    EXPECT_GT(mapped, 100);
}

TEST(KeyTable, CodesOutsideTheTableHaveNoCounterpart)
{
    for (std::uint32_t v : {52u, 63u, 128u, 999u, 65536u, 0xFFFFFFFFu})
        EXPECT_FALSE(xKeycodeForVirtual(v)) << v;
    for (std::uint32_t x : {0u, 7u, 256u, 0xFFFFFFFFu})
        EXPECT_FALSE(virtualForXKeycode(x)) << x;
    // The Help key itself reaches the Help code even though Insert is its position.
    EXPECT_EQ(virtualForXKeycode(138 + 8), 114u);
}

// Without an X server the layout is the one the environment names. Through
// the table, the evdev keymaps must type what the two test layouts say.
class EnvironmentLayoutTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ::unsetenv("DISPLAY");
        ::setenv("XKB_DEFAULT_RULES", "evdev", 1);
        ::setenv("XKB_DEFAULT_LAYOUT", GetParam(), 1);
        ::unsetenv("XKB_DEFAULT_VARIANT");
        ::unsetenv("XKB_DEFAULT_OPTIONS");
    }
};

TEST_P(EnvironmentLayoutTest, TypesWhatTheLayoutPrints)
{
    const bool french = std::string(GetParam()) == "fr";
    SimKeyboardLayout expected = french ? SimKeyboardLayout::azerty() : SimKeyboardLayout::us();
    // Keys the test layouts leave out: the ISO key and the keypad operators.
    for (const auto& [v, text] : {std::pair{10u, "<"}, {67u, "*"}, {69u, "+"}, {75u, "/"}, {78u, "-"}, {81u, "="}})
        expected.set(v, QString::fromLatin1(text));
    const X11KeyboardLayout layout;
    EXPECT_FALSE(layout.followsServer());
    for (std::uint32_t v = 0; v < 128; ++v) {
        // The key beside P is a dead circumflex on AZERTY: it types nothing by itself.
        const std::optional<QString> want = french && v == 33 ? std::nullopt : expected.translate(v);
        EXPECT_EQ(layout.translate(v), want) << "virtual key " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(UsAndFrench, EnvironmentLayoutTest, ::testing::Values("us", "fr"));

TEST(EnvironmentLayout, ControlKeysAndUnknownCodesTypeNothing)
{
    ::setenv("XKB_DEFAULT_LAYOUT", "us", 1);
    const X11KeyboardLayout layout(":987"); // no server there
    EXPECT_FALSE(layout.followsServer());
    for (std::uint32_t v : {36u, 48u, 51u, 53u, 76u, 117u, 123u, 122u, 52u, 200u, 70000u})
        EXPECT_EQ(layout.translate(v), std::nullopt) << "virtual key " << v;
    EXPECT_EQ(layout.translate(49), QStringLiteral(" "));
}

} // namespace
} // namespace tarvane
