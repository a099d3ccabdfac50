#include "platform/x11/X11Desktop.h"

#include "platform/x11/QtMainQueue.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11GlobalEvents.h"
#include "platform/x11/X11HotkeyService.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11PrimarySelection.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11SyntheticInput.h"
#include "platform/x11/X11Terminals.h"
#include "platform/x11/X11WindowFocus.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/X11Workspace.h"

namespace tarvane {

// Declared in dependency order: each part uses only those above it.
struct X11Desktop::Parts {
    QtMainQueue queue;
    X11Connection connection;
    X11Windows windows{connection};
    AtspiAccessibility accessibility{[this] { return windows.activePid(); }};
    X11Pasteboard pasteboard;
    X11KeyboardLayout keyboard;
    X11SyntheticInput input{connection, keyboard};
    X11Workspace workspace{windows, accessibility};
    X11Screens screens{windows};
    X11HotkeyService hotkeys;
    X11GlobalEvents events;
    X11PrimarySelection primary{windows};
    X11Terminals terminals{windows, accessibility};
    X11WindowFocus focus{connection};
};

X11Desktop::X11Desktop()
    : parts_(std::make_unique<Parts>())
    , desktop_{parts_->queue,     parts_->accessibility, parts_->pasteboard, parts_->input,  parts_->workspace,
               parts_->screens,   parts_->keyboard,      parts_->hotkeys,    parts_->events,
               parts_->primary,   parts_->terminals}
{
}

X11Desktop::~X11Desktop() = default;

WindowFocus& X11Desktop::windowFocus()
{
    return parts_->focus;
}

QString X11Desktop::sessionLine() const
{
    // The usual session: nothing to say.
    return {};
}

} // namespace tarvane
