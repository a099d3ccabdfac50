#pragma once

#include <cstdint>
#include <optional>

namespace tarvane {

// The one table between the virtual key codes of a US ANSI keyboard (the
// codes the program stores and shows) and X keycodes (evdev key positions
// + 8). Both sides name physical positions, so the table is layout-free.
//
// Modifier keys follow the program's modifier mapping: Command is Ctrl,
// Option is Alt, Control is Super. Help sits where PC keyboards have
// Insert, and keypad Clear where they have Num Lock.
namespace KeyTable {

std::optional<std::uint32_t> xKeycodeForVirtual(std::uint32_t virtualKeyCode);
std::optional<std::uint32_t> virtualForXKeycode(std::uint32_t xKeycode);

} // namespace KeyTable

using KeyTable::virtualForXKeycode;
using KeyTable::xKeycodeForVirtual;

} // namespace tarvane
