/*
 * Checks which paste shortcut a window's two names select, and that windows of other programs
 * select none. Both tests pass their rows to terminalByWindowClass; the first uses X11 names, the
 * second Wayland ones, where the first name is often empty.
 */
#include "platform/xdg/TerminalTable.h"

#include <gtest/gtest.h>

namespace tarvane {
namespace {

// One row for either test; an empty paste means the window must not be taken for a terminal.
struct ClassCase {
    const char* instance;
    const char* className;
    std::optional<TerminalPaste> paste;
};

// WM_CLASS as each emulator sets it.
TEST(TerminalTable, KnowsTheCommonEmulatorsByEitherName)
{
    // One known name of the two is enough, and they may differ: gnome-terminal-server comes with
    // Gnome-terminal. The shortcut depends on the emulator, as xterm and urxvt expect Shift+Insert
    // where the others here take Ctrl+Shift+V.
    const ClassCase cases[] = {
        {"xterm", "XTerm", TerminalPaste::shiftInsert},
        {"urxvt", "URxvt", TerminalPaste::shiftInsert},
        {"xfce4-terminal", "Xfce4-terminal", TerminalPaste::ctrlShiftV},
        {"gnome-terminal-server", "Gnome-terminal", TerminalPaste::ctrlShiftV},
        {"tilix", "Tilix", TerminalPaste::ctrlShiftV},
        {"terminator", "Terminator", TerminalPaste::ctrlShiftV},
        {"konsole", "konsole", TerminalPaste::ctrlShiftV},
        {"Alacritty", "Alacritty", TerminalPaste::ctrlShiftV},
        {"kitty", "kitty", TerminalPaste::ctrlShiftV},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", TerminalPaste::ctrlShiftV},
        {"foot", "foot", TerminalPaste::ctrlShiftV},
        {"mousepad", "Mousepad", std::nullopt},
        {"tarvane-testapp", "tarvane-testapp", std::nullopt},
        {"", "", std::nullopt},
        // A name that merely contains a terminal's is another program.
        {"xterm-log-viewer", "Xtermlog", std::nullopt},
    };
    for (const ClassCase& c : cases)
        EXPECT_EQ(terminalByWindowClass(QString::fromLatin1(c.instance), QString::fromLatin1(c.className)), c.paste)
            << c.instance << " / " << c.className;
}

// On Wayland the compositor names a window by its app id (a desktop file's
// name) and, for KWin, the desktop file it found.
TEST(TerminalTable, KnowsTheEmulatorsByTheirWaylandAppIds)
{
    // With an empty first name the second has to decide alone. The org.gnome. prefix proves
    // nothing: org.gnome.Terminal is a terminal, org.gnome.TextEditor is not, so the whole id
    // counts.
    const ClassCase cases[] = {
        {"", "org.gnome.Terminal", TerminalPaste::ctrlShiftV},
        {"org.kde.konsole", "konsole", TerminalPaste::ctrlShiftV},
        {"", "org.gnome.Console", TerminalPaste::ctrlShiftV},
        {"", "com.gexperts.Tilix", TerminalPaste::ctrlShiftV},
        {"", "org.gnome.Ptyxis", TerminalPaste::ctrlShiftV},
        {"", "foot", TerminalPaste::ctrlShiftV},
        {"", "Alacritty", TerminalPaste::ctrlShiftV},
        {"org.gnome.gedit", "gedit", std::nullopt},
        {"", "org.gnome.TextEditor", std::nullopt},
    };
    for (const ClassCase& c : cases)
        EXPECT_EQ(terminalByWindowClass(QString::fromLatin1(c.instance), QString::fromLatin1(c.className)), c.paste)
            << c.instance << " / " << c.className;
}

} // namespace
} // namespace tarvane
