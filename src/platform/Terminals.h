#pragma once

#include <optional>

namespace tarvane {

// The key a terminal emulator pastes with: Ctrl+Shift+V pastes the clipboard
// (VTE, Konsole, Alacritty, kitty, ...); Shift+Insert pastes PRIMARY (xterm,
// URxvt), so the text must be there too.
enum class TerminalPaste { ctrlShiftV, shiftInsert };

// Terminal emulators: there Ctrl+C interrupts the program in the foreground,
// Ctrl+V inserts the next key literally and Right Arrow moves the shell's cursor.
class Terminals {
public:
    virtual ~Terminals() = default;

    // How the active window pastes, when it is a terminal.
    virtual std::optional<TerminalPaste> activeTerminal() = 0;
};

} // namespace tarvane
