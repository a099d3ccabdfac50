#pragma once

#include "platform/Terminals.h"

namespace tarvane {

class Accessibility;
class CompositorWindows;

// The active window is a terminal when its app id (or Xwayland class) is a
// known emulator's, or when its focused accessible object has the terminal
// role.
class WaylandTerminals final : public Terminals {
public:
    WaylandTerminals(CompositorWindows& windows, Accessibility& accessibility)
        : windows_(windows), accessibility_(accessibility)
    {
    }

    std::optional<TerminalPaste> activeTerminal() override;

private:
    CompositorWindows& windows_;
    Accessibility& accessibility_;
};

} // namespace tarvane
