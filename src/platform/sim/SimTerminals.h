#pragma once

#include "platform/Terminals.h"
#include "platform/sim/SimWorkspace.h"

namespace tarvane {

// The front application is a terminal when its behaviour says so.
class SimTerminals final : public Terminals {
public:
    explicit SimTerminals(SimWorkspace& workspace) : workspace_(workspace) {}

    std::optional<TerminalPaste> activeTerminal() override
    {
        const SimApplication* front = workspace_.front();
        return front ? front->behaviour().terminal : std::nullopt;
    }

private:
    SimWorkspace& workspace_;
};

} // namespace tarvane
