#pragma once

#include "platform/Accessibility.h"
#include "platform/GlobalEvents.h"
#include "platform/HotkeyService.h"
#include "platform/KeyboardLayout.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/PrimarySelection.h"
#include "platform/Screens.h"
#include "platform/SyntheticInput.h"
#include "platform/Terminals.h"
#include "platform/Workspace.h"

namespace tarvane {

// The desktop services the program works through, handed to each subsystem.
// The real desktop (x11) and the simulated one (sim) both fill it.
struct Desktop {
    MainQueue& queue;
    Accessibility& accessibility;
    Pasteboard& pasteboard;
    SyntheticInput& input;
    Workspace& workspace;
    Screens& screens;
    KeyboardLayout& keyboard;
    HotkeyService& hotkeys;
    GlobalEvents& events;
    PrimarySelection& primary;
    Terminals& terminals;
};

} // namespace tarvane
