/*
 * Turns virtual key codes and modifier flags into evdev codes and orders them as press and release
 * events for synthetic input. Letters are looked up through the layout first, other keys go by
 * position, and both end in evdevForVirtual().
 */
#include "platform/wayland/WaylandKeys.h"

#include "platform/KeyboardLayout.h"
#include "platform/SyntheticInput.h"
#include "platform/wayland/HeldKeys.h"
#include "platform/x11/KeyTable.h"

#include <QString>

#include <array>

namespace tarvane::WaylandKeys {

namespace {

// X keycodes are evdev codes plus 8: X keycode 54 is evdev 46.
constexpr std::uint32_t kEvdevToX = 8;

// The positions of the modifier keys among the virtual key codes.
struct ModifierKey {
    std::uint64_t flag;
    std::uint32_t virtualKeyCode;
};
constexpr std::array<ModifierKey, 4> kModifierKeys{{{EventFlags::Command, 55},
                                                    {EventFlags::Option, 58},
                                                    {EventFlags::Control, 59},
                                                    {EventFlags::Shift, 56}}};

struct LetterKey {
    std::uint32_t virtualKeyCode;
    char16_t letter;
};
constexpr std::array<LetterKey, 3> kLetterKeys{{{KeyCodes::C, u'c'}, {KeyCodes::V, u'v'}, {KeyCodes::Z, u'z'}}};

constexpr std::uint32_t kLastVirtualKey = 127;

} // namespace

std::optional<std::uint32_t> evdevForVirtual(std::uint32_t virtualKeyCode)
{
    const auto x = xKeycodeForVirtual(virtualKeyCode);
    // A smaller keycode would wrap round in the unsigned subtraction.
    if (!x || *x < kEvdevToX)
        return std::nullopt;
    return *x - kEvdevToX;
}

// The result follows the table's order, not the flags' bits; a modifier without a keycode is left
// out.
std::vector<std::uint32_t> modifierKeys(std::uint64_t flags)
{
    std::vector<std::uint32_t> keys;
    for (const ModifierKey& modifier : kModifierKeys) {
        if (flags & modifier.flag) {
            if (const auto evdev = evdevForVirtual(modifier.virtualKeyCode))
                keys.push_back(*evdev);
        }
    }
    return keys;
}

std::optional<std::uint32_t> evdevForPress(std::uint32_t virtualKeyCode, const KeyboardLayout& layout)
{
    for (const LetterKey& letter : kLetterKeys) {
        if (letter.virtualKeyCode != virtualKeyCode)
            continue;
        // The first key that types the letter wins, whatever its case. If no key does, as on a
        // non-Latin layout, the key's own position is used.
        for (std::uint32_t key = 0; key <= kLastVirtualKey; ++key) {
            const auto text = layout.translate(key);
            if (text && text->size() == 1 && text->front().toLower() == QChar(letter.letter))
                return evdevForVirtual(key);
        }
    }
    return evdevForVirtual(virtualKeyCode);
}

// Modifiers are released in reverse order: key 46 with {29, 42} gives 29, 42, 46 down, then 46,
// 42, 29 up.
std::vector<KeyEvent> chord(std::uint32_t evdev, const std::vector<std::uint32_t>& modifiers)
{
    std::vector<KeyEvent> events;
    for (std::uint32_t modifier : modifiers)
        events.push_back({modifier, true});
    events.push_back({evdev, true});
    events.push_back({evdev, false});
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        events.push_back({*it, false});
    return events;
}

// Still true for kChordTailSeconds after the release, that bound excluded; false when the desktop
// tells nothing of the keys.
bool shortcutHeld(const HeldKeys& held, double now)
{
    if (!held.known())
        return false;
    const std::optional<double> released = held.releasedAt();
    return held.held() || (released && now - *released < kChordTailSeconds);
}

} // namespace tarvane::WaylandKeys
