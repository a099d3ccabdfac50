#pragma once

#include "platform/Terminals.h"

namespace tarvane {

class Accessibility;
class X11Windows;

// The active window is a terminal when its window class is a known
// emulator's, or when its focused accessible object has the terminal role.
class X11Terminals final : public Terminals {
public:
    X11Terminals(const X11Windows& windows, Accessibility& accessibility)
        : windows_(windows), accessibility_(accessibility)
    {
    }

    std::optional<TerminalPaste> activeTerminal() override;

private:
    const X11Windows& windows_;
    Accessibility& accessibility_;
};

} // namespace tarvane
