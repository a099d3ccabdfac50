/*
 * Finds the paste shortcut of a terminal from its window's class, by a linear search through a
 * fixed table that needs no setup.
 */
#include "platform/xdg/TerminalTable.h"

#include <array>

namespace tarvane {

namespace {

// The table's stated size must follow its rows: one row too many does not compile, while a missing
// one leaves a null windowClass that would match an empty instance or class name.
struct KnownTerminal {
    const char* windowClass;
    TerminalPaste paste;
};

// xterm and URxvt paste PRIMARY with Shift+Insert and have no clipboard key
// by default; the others paste the clipboard with Ctrl+Shift+V.
constexpr std::array<KnownTerminal, 25> kKnownTerminals{{
    {"xterm", TerminalPaste::shiftInsert},
    {"uxterm", TerminalPaste::shiftInsert},
    {"urxvt", TerminalPaste::shiftInsert},
    {"rxvt", TerminalPaste::shiftInsert},
    {"xfce4-terminal", TerminalPaste::ctrlShiftV},
    {"gnome-terminal", TerminalPaste::ctrlShiftV},
    {"gnome-terminal-server", TerminalPaste::ctrlShiftV},
    {"mate-terminal", TerminalPaste::ctrlShiftV},
    {"lxterminal", TerminalPaste::ctrlShiftV},
    {"tilix", TerminalPaste::ctrlShiftV},
    {"terminator", TerminalPaste::ctrlShiftV},
    {"guake", TerminalPaste::ctrlShiftV},
    {"konsole", TerminalPaste::ctrlShiftV},
    {"alacritty", TerminalPaste::ctrlShiftV},
    {"kitty", TerminalPaste::ctrlShiftV},
    {"org.wezfurlong.wezterm", TerminalPaste::ctrlShiftV},
    {"wezterm", TerminalPaste::ctrlShiftV},
    {"foot", TerminalPaste::ctrlShiftV},
    {"footclient", TerminalPaste::ctrlShiftV},
    {"kgx", TerminalPaste::ctrlShiftV},
    // Wayland app ids, reverse-DNS where the X11 class was not.
    {"org.gnome.Terminal", TerminalPaste::ctrlShiftV},
    {"org.kde.konsole", TerminalPaste::ctrlShiftV},
    {"org.gnome.Console", TerminalPaste::ctrlShiftV},
    {"com.gexperts.Tilix", TerminalPaste::ctrlShiftV},
    {"org.gnome.Ptyxis", TerminalPaste::ctrlShiftV},
}};

} // namespace

// The first row that matches either name wins, so with instance "kitty" and class "xterm" the
// earlier xterm row gives shiftInsert.
std::optional<TerminalPaste> terminalByWindowClass(const QString& instance, const QString& className)
{
    for (const KnownTerminal& known : kKnownTerminals) {
        // Names are compared whole: "XTerm" matches "xterm", but "xterm-dev" does not.
        const QLatin1String name(known.windowClass);
        if (instance.compare(name, Qt::CaseInsensitive) == 0 || className.compare(name, Qt::CaseInsensitive) == 0)
            return known.paste;
    }
    // An unlisted class may still belong to a terminal, so an empty result does not rule one out.
    return std::nullopt;
}

} // namespace tarvane
