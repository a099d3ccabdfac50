#include "platform/wayland/WaylandDesktop.h"

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/wayland/GnomeWindows.h"
#include "platform/wayland/HeldKeys.h"
#include "platform/wayland/KWinWindows.h"
#include "platform/wayland/SwayWindows.h"
#include "platform/wayland/WaylandHotkeys.h"
#include "platform/wayland/WaylandTerminals.h"
#include "platform/wayland/WaylandWindowFocus.h"
#include "platform/wayland/WaylandWorkspace.h"
#include "platform/x11/QtMainQueue.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11GlobalEvents.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11PrimarySelection.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11SyntheticInput.h"
#include "platform/x11/X11WindowFocus.h"
#include "platform/x11/X11Windows.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

namespace tarvane {

std::unique_ptr<CompositorWindows> compositorWindows(Compositor compositor, const X11Windows& x11)
{
    switch (compositor) {
    case Compositor::kwin:
        return std::make_unique<KWinWindows>();
    case Compositor::sway:
        return std::make_unique<SwayWindows>(QProcessEnvironment::systemEnvironment().value(QStringLiteral("SWAYSOCK")));
    case Compositor::gnome:
    case Compositor::other:
        break;
    }
    return std::make_unique<GnomeWindows>(x11);
}

// Declared in dependency order: each part uses only those above it.
struct WaylandDesktop::Parts {
    explicit Parts(WaylandSession s) : session(std::move(s)) {}

    const WaylandSession session;
    QtMainQueue queue;
    // Xwayland: the program's own windows, the screens, the key map.
    X11Connection connection;
    X11Windows windows{connection};
    // What the compositor tells of everyone's windows.
    std::unique_ptr<CompositorWindows> compositor = compositorWindows(session.compositor, windows);
    // No window system names the front process: the active frame does.
    AtspiAccessibility accessibility;
    X11Pasteboard pasteboard;
    X11KeyboardLayout keyboard;
    X11SyntheticInput input{connection, keyboard};
    WaylandWorkspace workspace{*compositor, accessibility};
    X11Screens screens{windows};
    // The shortcut's keys as the desktop told them, for the synthetic keys.
    HeldKeys heldKeys;
    const std::unique_ptr<HotkeyService> hotkeys =
        createWaylandHotkeys(session, QProcessEnvironment::systemEnvironment(), keyboard, queue, heldKeys,
                             QCoreApplication::applicationFilePath());
    X11GlobalEvents events;
    X11PrimarySelection primary{windows};
    WaylandTerminals terminals{*compositor, accessibility};
    X11WindowFocus x11Focus{connection};
    WaylandWindowFocus focus{x11Focus, dynamic_cast<SwayWindows*>(compositor.get())};
};

WaylandDesktop::WaylandDesktop(WaylandSession session)
    : parts_(std::make_unique<Parts>(std::move(session)))
    , desktop_{parts_->queue,     parts_->accessibility, parts_->pasteboard, parts_->input,  parts_->workspace,
               parts_->screens,   parts_->keyboard,      *parts_->hotkeys,   parts_->events,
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
    QString line = QStringLiteral("session Wayland (%1)%2")
                       .arg(compositorName(session.compositor),
                            session.xwayland ? QString()
                                             : QStringLiteral(" sans Xwayland : la fenêtre ne peut pas être placée "
                                                              "près de la sélection"));
    if (!parts_->compositor->knowsWindows())
        line += QStringLiteral(" ; ") + GnomeWindows::limitLine(compositorName(session.compositor));
    return line;
}

} // namespace tarvane
