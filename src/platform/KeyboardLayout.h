#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvane {

// The keyboard layout that is current now. Key codes are the virtual key
// codes of a US ANSI keyboard (A = 0, S = 1, ... Q = 12, Return = 36 ...).
class KeyboardLayout {
public:
    using ChangeHandler = std::function<void()>;

    virtual ~KeyboardLayout() = default;

    // Runs on the main thread after the keys came to type other texts
    // (another layout, group or keymap); one handler, replaced by the next.
    virtual void setChangeHandler(ChangeHandler handler) = 0;

    // The text the key types with no modifier held, or nothing when the key
    // is unknown, types nothing, or no layout can be read.
    virtual std::optional<QString> translate(std::uint32_t keyCode) const = 0;
    // The virtual key code of a key event's native scan code (on X11 the
    // keycode), or nothing for a key with no place in the table.
    virtual std::optional<std::uint32_t> keyCodeForScanCode(std::uint32_t scanCode) const = 0;
};

} // namespace tarvane
