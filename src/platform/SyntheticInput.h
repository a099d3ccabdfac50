#pragma once

#include <QPointF>

#include <cstdint>

namespace tarvane {

// Key-event modifier flags of synthetic presses.
namespace EventFlags {
inline constexpr std::uint64_t None = 0;
inline constexpr std::uint64_t Shift = 0x20000;
inline constexpr std::uint64_t Control = 0x40000;
inline constexpr std::uint64_t Option = 0x80000;
inline constexpr std::uint64_t Command = 0x100000;
} // namespace EventFlags

// Virtual key codes of the presses the program sends.
namespace KeyCodes {
inline constexpr std::uint32_t Z = 6;
inline constexpr std::uint32_t C = 8;
inline constexpr std::uint32_t V = 9;
inline constexpr std::uint32_t RightArrow = 124;
// The Help key's position, Insert on a PC keyboard.
inline constexpr std::uint32_t Insert = 114;
} // namespace KeyCodes

enum class MouseEventType { LeftDown = 1, LeftUp = 2, Moved = 5 };

// Synthetic keyboard and mouse events, posted to whatever has the focus.
class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // A down then an up of the key, with exactly these modifiers (replacing
    // any the user holds). Command is Ctrl on Linux.
    virtual void keyPress(std::uint32_t keyCode, std::uint64_t flags) = 0;
    // Points in global coordinates, origin top-left of the primary screen.
    virtual void mouse(MouseEventType type, QPointF point) = 0;
    virtual QPointF pointerLocation() = 0;
    // Whether the user physically holds a modifier key now.
    virtual bool modifiersHeld() = 0;
};

} // namespace tarvane
