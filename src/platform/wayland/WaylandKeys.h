#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvane {

class HeldKeys;
class KeyboardLayout;

// The keys of a synthetic press as the compositors take them: Linux evdev
// codes, from the one table of key positions (an X keycode is the evdev code
// + 8).
namespace WaylandKeys {

std::optional<std::uint32_t> evdevForVirtual(std::uint32_t virtualKeyCode);
// The modifier keys of the event flags, in the order they go down: Command
// as Ctrl, Option as Alt, Control as Super, then Shift.
std::vector<std::uint32_t> modifierKeys(std::uint64_t flags);
// The key to send for a virtual key code: C, V and Z by the letter they type
// in the layout now (as on X11), the others by position.
std::optional<std::uint32_t> evdevForPress(std::uint32_t virtualKeyCode, const KeyboardLayout& layout);

struct KeyEvent {
    std::uint32_t evdev = 0;
    bool pressed = false;
    bool operator==(const KeyEvent&) const = default;
};
// Modifiers down, the key down and up, modifiers up in reverse.
std::vector<KeyEvent> chord(std::uint32_t evdev, const std::vector<std::uint32_t>& modifiers);

// The desktop tells the first key of the shortcut's chord let go; the others
// follow within a few tens of milliseconds.
inline constexpr double kChordTailSeconds = 0.1;
// Whether the shortcut's chord may still be down at `now`, as far as the
// desktop told; false where it tells nothing.
bool shortcutHeld(const HeldKeys& held, double now);

} // namespace WaylandKeys

} // namespace tarvane
