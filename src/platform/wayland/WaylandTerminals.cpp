#include "platform/wayland/WaylandTerminals.h"

#include "platform/Accessibility.h"
#include "platform/wayland/CompositorWindows.h"
#include "platform/xdg/TerminalTable.h"

namespace tarvane {

std::optional<TerminalPaste> WaylandTerminals::activeTerminal()
{
    if (const auto window = windows_.active()) {
        if (auto known = terminalByWindowClass(window->instance, window->appId))
            return known;
    }
    const auto focused = axGet<AXElement>(accessibility_, accessibility_.systemWide(), QStringLiteral("AXFocusedUIElement"));
    if (focused && !focused->isNull()
        && axGet<QString>(accessibility_, *focused, QStringLiteral("AXRole")) == kTerminalRole)
        return TerminalPaste::ctrlShiftV;
    return std::nullopt;
}

} // namespace tarvane
