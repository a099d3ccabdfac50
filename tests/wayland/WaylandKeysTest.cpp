/*
 * Checks the two halves of typing a shortcut on Wayland: choosing evdev key codes for virtual keys
 * and modifier flags, and finding letters and building chords in an xkb keymap. The WaylandKeys
 * tests need no keymap and take the layout from a small fake, while the VirtualKeymap tests build
 * real keymaps from layout names. Both halves speak in evdev codes, so 46 is the c key of a US
 * keyboard throughout. Nothing here needs a compositor.
 */
#include "platform/KeyboardLayout.h"
#include "platform/SyntheticInput.h"
#include "platform/wayland/HeldKeys.h"
#include "platform/wayland/VirtualKeymap.h"
#include "platform/wayland/WaylandKeys.h"

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace tarvane {
namespace {

using Request = VirtualKeymap::Request;

// A layout that types the letters given, key by key, and nothing else.
class FakeLayout final : public KeyboardLayout {
public:
    explicit FakeLayout(std::map<std::uint32_t, QString> keys) : keys_(std::move(keys)) {}
    void setChangeHandler(ChangeHandler) override {}
    // A key outside the map gives nullopt rather than an empty string, which is how a test states
    // that the layout lacks a letter.
    std::optional<QString> translate(std::uint32_t keyCode) const override
    {
        const auto found = keys_.find(keyCode);
        return found == keys_.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::uint32_t> keyCodeForScanCode(std::uint32_t) const override { return std::nullopt; }

private:
    std::map<std::uint32_t, QString> keys_;
};

TEST(WaylandKeys, VirtualKeysGoByPositionAsEvdevCodes)
{
    struct Case {
        std::uint32_t virtualKey;
        std::optional<std::uint32_t> evdev;
    };
    // Positions are those of a US keyboard, whatever the layout types there. Virtual key 52 has no
    // evdev code here and must give nullopt, not a code of 0.
    const Case cases[] = {{KeyCodes::C, 46},   {KeyCodes::V, 47},      {KeyCodes::Z, 44}, {KeyCodes::RightArrow, 106},
                          {KeyCodes::Insert, 110}, {36, 28} /* Return */, {53, 1} /* Escape */, {52, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(WaylandKeys::evdevForVirtual(c.virtualKey), c.evdev) << c.virtualKey;
}

TEST(WaylandKeys, ModifierFlagsBecomeTheirKeysInPressingOrder)
{
    EXPECT_EQ(WaylandKeys::modifierKeys(EventFlags::None), std::vector<std::uint32_t>{});
    // Command is Ctrl, Option Alt, Control Super.
    EXPECT_EQ(WaylandKeys::modifierKeys(EventFlags::Command), std::vector<std::uint32_t>{29});
    // The order is fixed by the function, not by how the flags are combined: Shift is named first
    // here, yet Ctrl (29) comes before Shift (42).
    EXPECT_EQ(WaylandKeys::modifierKeys(EventFlags::Shift | EventFlags::Command), (std::vector<std::uint32_t>{29, 42}));
    EXPECT_EQ(WaylandKeys::modifierKeys(EventFlags::Control | EventFlags::Option), (std::vector<std::uint32_t>{56, 125}));
    using E = WaylandKeys::KeyEvent;
    // The modifiers enclose the key and come up in reverse order, so 47 goes down and up while
    // both 29 and 42 are held.
    EXPECT_EQ(WaylandKeys::chord(47, {29, 42}),
              (std::vector<E>{{29, true}, {42, true}, {47, true}, {47, false}, {42, false}, {29, false}}));
}

TEST(WaylandKeys, LettersGoByWhatTheyTypeInTheLayoutNow)
{
    // A German layout: z is where a US keyboard has y (virtual key 16).
    const FakeLayout german({{16, QStringLiteral("z")}, {6, QStringLiteral("y")}, {8, QStringLiteral("c")}});
    // The layout types z at virtual key 16, whose position is evdev 21. Going by position alone
    // would give 44, the key that types y here.
    EXPECT_EQ(WaylandKeys::evdevForPress(KeyCodes::Z, german), 21u);
    EXPECT_EQ(WaylandKeys::evdevForPress(KeyCodes::C, german), 46u);
    // A layout without the letter, and keys that are not letters: by position.
    EXPECT_EQ(WaylandKeys::evdevForPress(KeyCodes::V, german), 47u);
    EXPECT_EQ(WaylandKeys::evdevForPress(KeyCodes::RightArrow, german), 106u);
}

TEST(WaylandKeys, TheShortcutCountsAsHeldUntilItsChordIsLetGoAndItsLastKeysFollow)
{
    struct Case {
        const char* name;
        bool known;
        bool pressed;
        std::optional<double> releasedAt;
        double now;
        bool held;
    };
    // Times are in seconds on one clock, with the first release at 10. Half a tail later the
    // shortcut still counts as held, two tails later it does not. The first case is pressed too,
    // so only the unknown state can make it false.
    const Case cases[] = {
        {"a desktop that tells nothing", false, true, std::nullopt, 10, false},
        {"never pressed", true, false, std::nullopt, 10, false},
        {"pressed and down", true, true, std::nullopt, 10, true},
        // The first key up: the others of the chord are still coming.
        {"just let go", true, true, 10, 10 + WaylandKeys::kChordTailSeconds / 2, true},
        {"let go a while ago", true, true, 10, 10 + WaylandKeys::kChordTailSeconds * 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldKeys keys;
        keys.setKnown(c.known);
        if (c.pressed)
            keys.press();
        if (c.releasedAt)
            keys.release(*c.releasedAt);
        EXPECT_EQ(WaylandKeys::shortcutHeld(keys, c.now), c.held);
    }
}

TEST(VirtualKeymap, FindsTheKeyOfALetterInTheFirstLayoutThatHasIt)
{
    struct Case {
        const char* layout;
        std::uint32_t keysym;
        // The evdev code, then the index of the layout in the comma-separated list, counted from
        // 0.
        VirtualKeymap::Key key;
    };
    const Case cases[] = {
        {"us", XKB_KEY_c, {46, 0}},
        {"fr", XKB_KEY_z, {17, 0}}, // AZERTY: z where QWERTY has w
        {"fr", XKB_KEY_c, {46, 0}},
        {"de", XKB_KEY_z, {21, 0}},
        {"ru,us", XKB_KEY_c, {46, 1}}, // only the second layout types a Latin c
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const auto keymap = VirtualKeymap::fromNames(c.layout);
        ASSERT_TRUE(keymap);
        // For "ru,us" the Russian layout has no Latin c, so the search goes on to index 1 and
        // finds the same position, 46. The chord must then be sent in that group, or the key would
        // type a Cyrillic letter.
        EXPECT_EQ(keymap->keyFor(c.keysym), c.key);
        EXPECT_TRUE(keymap->text().endsWith('\0')) << "uploaded with its NUL";
    }
}

TEST(VirtualKeymap, AKeymapThatCannotTypeTheLettersIsRefused)
{
    // What wtype uploads: a few symbols on made-up keycodes.
    const QByteArray minimal = R"km(xkb_keymap {
xkb_keycodes "(unnamed)" { minimum = 8; maximum = 10; <K1> = 9; <K2> = 10; };
xkb_types "(unnamed)" { include "complete" };
xkb_compatibility "(unnamed)" { include "complete" };
xkb_symbols "(unnamed)" { key <K1> {[x]}; key <K2> {[y]}; };
};)km";
    // Neither text may yield a keymap: this one has keys for x and y alone, the next is no keymap
    // at all.
    EXPECT_FALSE(VirtualKeymap::fromText(minimal));
    EXPECT_FALSE(VirtualKeymap::fromText("not a keymap"));
    const auto us = VirtualKeymap::fromNames("us");
    ASSERT_TRUE(us);
    // Text taken from a keymap includes its final NUL, so fromText has to accept that byte for the
    // round trip to work.
    const auto again = VirtualKeymap::fromText(us->text());
    ASSERT_TRUE(again) << "a keymap's own text, NUL and all";
    EXPECT_EQ(again->keyFor(XKB_KEY_v), (VirtualKeymap::Key{47, 0}));
}

TEST(VirtualKeymap, AChordTellsTheModifierStateAfterEachModifierKey)
{
    const auto keymap = VirtualKeymap::fromNames("us");
    ASSERT_TRUE(keymap);
    // The masks are read from the keymap, so the expected chord below rests on no fixed bit
    // positions. They must be nonzero and distinct, or a missing modifier state would go unnoticed
    // in it.
    const std::uint32_t shift = keymap->modifierMask(42);
    const std::uint32_t ctrl = keymap->modifierMask(29);
    EXPECT_NE(ctrl, 0u);
    EXPECT_NE(shift, 0u);
    EXPECT_NE(ctrl, shift);
    EXPECT_NE(keymap->modifierMask(56), 0u) << "Alt";
    EXPECT_NE(keymap->modifierMask(125), 0u) << "Super";
    EXPECT_EQ(keymap->modifierMask(46), 0u) << "c is no modifier";

    // Key requests leave the mask and group at 0, and modifier requests leave the code and pressed
    // flag unset, so that whole requests can be compared.
    auto key = [](std::uint32_t code, bool pressed) { return Request{Request::Kind::key, code, pressed, 0, 0}; };
    // The mask is everything held at that moment, not the change: after Ctrl and then Shift it is
    // ctrl | shift, and after Shift comes up it is ctrl again. The group is repeated each time.
    auto state = [](std::uint32_t depressed, std::uint32_t group) {
        return Request{Request::Kind::modifiers, 0, false, depressed, group};
    };
    // Ctrl+Shift+V in the second layout.
    EXPECT_EQ(keymap->chord(47, 1, {29, 42}),
              (std::vector<Request>{state(0, 1), key(29, true), state(ctrl, 1), key(42, true), state(ctrl | shift, 1),
                                    key(47, true), key(47, false), key(42, false), state(ctrl, 1), key(29, false),
                                    state(0, 1)}));
    // A key alone still says no modifier is down, whatever the last chord left.
    EXPECT_EQ(keymap->chord(106, 0, {}), (std::vector<Request>{state(0, 0), key(106, true), key(106, false)}));
}

} // namespace
} // namespace tarvane
