/*
 * Decides whether the active window is a terminal and how to paste into it: the window class is
 * tried first, and the accessibility tree only when the class is unknown.
 */
#include "platform/x11/X11Terminals.h"

#include "platform/Accessibility.h"
#include "platform/xdg/TerminalTable.h"
#include "platform/x11/X11Windows.h"

namespace tarvane {

std::optional<TerminalPaste> X11Terminals::activeTerminal()
{
    const auto window = windows_.activeWindow();
    if (!window)
        return std::nullopt;
    if (const auto names = windows_.windowClass(*window)) {
        if (auto known = terminalByWindowClass(names->first, names->second))
            return known;
    }
    const auto focused = axGet<AXElement>(accessibility_, accessibility_.systemWide(), QStringLiteral("AXFocusedUIElement"));
    // The role alone does not say which emulator this is, so Ctrl+Shift+V is assumed.
    if (focused && !focused->isNull()
        && axGet<QString>(accessibility_, *focused, QStringLiteral("AXRole")) == kTerminalRole)
        return TerminalPaste::ctrlShiftV;
    return std::nullopt;
}

} // namespace tarvane
