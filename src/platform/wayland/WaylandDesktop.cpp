#include "platform/wayland/WaylandDesktop.h"

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/x11/QtMainQueue.h"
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
struct WaylandDesktop::Parts {
    explicit Parts(WaylandSession s) : session(std::move(s)) {}

    const WaylandSession session;
    QtMainQueue queue;
    // Xwayland: the program's own windows, the screens, the key map.
    X11Connection connection;
    X11Windows windows{connection};
    // No window system names the front process: the active frame does.
    AtspiAccessibility accessibility;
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

WaylandDesktop::WaylandDesktop(WaylandSession session)
    : parts_(std::make_unique<Parts>(std::move(session)))
    , desktop_{parts_->queue,     parts_->accessibility, parts_->pasteboard, parts_->input,  parts_->workspace,
               parts_->screens,   parts_->keyboard,      parts_->hotkeys,    parts_->events,
               parts_->primary,   parts_->terminals}
{
}

WaylandDesktop::~WaylandDesktop() = default;

WindowFocus& WaylandDesktop::windowFocus()
{
    return parts_->focus;
}

QString WaylandDesktop::sessionLine() const
{
    const WaylandSession& session = parts_->session;
    return QStringLiteral("session Wayland (%1)%2")
        .arg(compositorName(session.compositor),
             session.xwayland ? QString() : QStringLiteral(" sans Xwayland : la fenêtre ne peut pas être placée "
                                                           "près de la sélection"));
}

} // namespace tarvane
