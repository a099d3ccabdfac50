#include "platform/wayland/WaylandDesktop.h"

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/wayland/GnomeWindows.h"
#include "platform/wayland/HeldKeys.h"
#include "platform/wayland/KWinFakeInput.h"
#include "platform/wayland/KWinWindows.h"
#include "platform/wayland/MutterRemoteDesktop.h"
#include "platform/wayland/SeatKeyboardGate.h"
#include "platform/wayland/SwayWindows.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDataControl.h"
#include "platform/wayland/WaylandHotkeys.h"
#include "platform/wayland/WaylandKeys.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/wayland/WaylandPrimarySelection.h"
#include "platform/wayland/WaylandTerminals.h"
#include "platform/wayland/WaylandWindowFocus.h"
#include "platform/wayland/WaylandWorkspace.h"
#include "platform/wayland/WlrVirtualKeyboard.h"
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
#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QStringList>

namespace tarvane {

namespace {

// Says what is said before anyone listens, then passes lines on.
class Notices {
public:
    void write(const QString& line)
    {
        if (handler_)
            handler_(line);
        else
            early_.push_back(line);
    }
    void setHandler(std::function<void(const QString&)> handler)
    {
        handler_ = std::move(handler);
        for (const QString& line : std::exchange(early_, {}))
            write(line);
    }

private:
    std::function<void(const QString&)> handler_;
    QStringList early_;
};

} // namespace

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

namespace {

AtspiAccessibility::WindowOrigin windowOrigin(CompositorWindows& compositor)
{
    if (!compositor.knowsWindows())
        return {};
    return [&compositor](const AtspiAccessibility::Window& window) {
        return compositor.originOf({window.pid, window.title, {}, std::nullopt});
    };
}

} // namespace

// Declared in dependency order: each part uses only those above it.
struct WaylandDesktop::Parts {
    explicit Parts(WaylandSession s);

    void choosePasteboard();
    void choosePrimary();
    void followSeat();
    void chooseInput();
    bool modifiersHeld();

    const WaylandSession session;
    Notices notices;
    QtMainQueue queue;
    // Xwayland: the program's own windows, the screens, the key map.
    X11Connection connection;
    X11Windows windows{connection};
    // The program's own Wayland connection, for what needs no window: the
    // selections and the synthetic keys.
    WaylandConnection wayland{session.display};
    WaylandDataControl dataControl{wayland};
    // Synthetic keys wait here while a keyboard of ours is new to the seat.
    SeatKeyboardGate keyGate{queue};
    // What the compositor tells of everyone's windows.
    std::unique_ptr<CompositorWindows> compositor = compositorWindows(session.compositor, windows);
    // No window system names the front process: the active frame does.
    // Applications measure within their windows; the compositor says where
    // those are, where it tells. Where it does not (GNOME), extents are taken
    // as the applications give them, so that fields keep a size and a place
    // to be found by, if not the right place on screen.
    AtspiAccessibility accessibility{{}, windowOrigin(*compositor)};
    X11KeyboardLayout keyboard;
    // XTest reaches Xwayland's windows only; it is also what knows the keys
    // held while one of ours has the keyboard.
    X11SyntheticInput xwaylandInput{connection, keyboard};
    WaylandWorkspace workspace{*compositor, accessibility};
    X11Screens screens{windows};
    // The shortcut's keys as the desktop told them, for the synthetic keys.
    HeldKeys heldKeys;
    const std::unique_ptr<HotkeyService> hotkeys =
        createWaylandHotkeys(session, QProcessEnvironment::systemEnvironment(), keyboard, queue, heldKeys,
                             QCoreApplication::applicationFilePath());
    X11GlobalEvents events;
    WaylandTerminals terminals{*compositor, accessibility};
    X11WindowFocus x11Focus{connection};
    WaylandWindowFocus focus{x11Focus, dynamic_cast<SwayWindows*>(compositor.get())};
    // Chosen from what the compositor offers.
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<PrimarySelection> primary;
    std::unique_ptr<SyntheticInput> ownInput;
    SyntheticInput* input = &xwaylandInput;
    // What the start-up line says of them.
    QStringList offers;
};

WaylandDesktop::Parts::Parts(WaylandSession s)
    : session(std::move(s))
{
    choosePasteboard();
    choosePrimary();
    followSeat();
    chooseInput();
}

bool WaylandDesktop::Parts::modifiersHeld()
{
    // Xwayland sees the keys only while one of our windows has the keyboard;
    // the shortcut's service, where the desktop tells it, sees its chord.
    return xwaylandInput.modifiersHeld() || WaylandKeys::shortcutHeld(heldKeys, queue.now());
}

void WaylandDesktop::Parts::choosePasteboard()
{
    if (dataControl.available()) {
        pasteboard = std::make_unique<WaylandPasteboard>(dataControl, [] { return klipperRuns(); });
        return;
    }
    // Mutter keeps Xwayland's clipboard in step with the Wayland one at all
    // times; elsewhere it follows only while an Xwayland window has the focus.
    pasteboard = std::make_unique<X11Pasteboard>();
    if (session.compositor == Compositor::gnome)
        offers << QStringLiteral("presse-papiers par Xwayland, que mutter tient à jour (GNOME n'offre pas "
                                 "data-control) ; la sélection primaire n'y dit pas quelle application la tient, "
                                 "elle ne sert donc pas à lire");
    else
        offers << QStringLiteral("presse-papiers et sélection primaire par Xwayland seulement (le compositeur n'offre "
                                 "pas data-control) : une copie faite dans une application Wayland peut ne pas s'y "
                                 "voir");
}

void WaylandDesktop::Parts::choosePrimary()
{
    if (dataControl.hasPrimary()) {
        primary = std::make_unique<WaylandPrimarySelection>(dataControl, [this]() -> std::optional<std::int64_t> {
            const auto front = workspace.frontmostApplication();
            return front ? std::optional(front->pid) : std::nullopt;
        });
        return;
    }
    primary = std::make_unique<X11PrimarySelection>(windows);
}

void WaylandDesktop::Parts::followSeat()
{
    // What the seat has before a keyboard of ours joins it.
    QObject::connect(&wayland, &WaylandConnection::seatKeyboardChanged, &wayland,
                     [this](bool present) { keyGate.setSeatKeyboard(present); });
    if (wayland.seat() && !wayland.seatHasKeyboard())
        wayland.roundTrip();
    if (const std::optional<bool> present = wayland.seatHasKeyboard())
        keyGate.setSeatKeyboard(*present);
    keyGate.setDroppedHandler([this] {
        notices.write(QStringLiteral("touches simulées abandonnées : aucun clavier n'est apparu sur le bureau"));
    });
}

void WaylandDesktop::Parts::chooseInput()
{
    auto held = [this] { return modifiersHeld(); };
    if (KWinFakeInput::offered(wayland)) {
        ownInput = std::make_unique<KWinFakeInput>(wayland, keyboard, xwaylandInput, held);
    } else if (WlrVirtualKeyboard::offered(wayland)) {
        ownInput = std::make_unique<WlrVirtualKeyboard>(
            wayland, keyGate, [this] { return xwaylandKeymap(connection.display()); }, xwaylandInput, held);
    } else if (session.compositor == Compositor::gnome && MutterRemoteDesktop::offered(QDBusConnection::sessionBus())) {
        ownInput = std::make_unique<MutterRemoteDesktop>(QDBusConnection::sessionBus(), keyGate, keyboard,
                                                         xwaylandInput, held,
                                                         [this](const QString& line) { notices.write(line); });
    } else if (session.compositor == Compositor::kwin) {
        offers << QStringLiteral("touches simulées refusées par KWin : aucun fichier .desktop ne les permet à ce "
                                 "programme (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input, Exec=%1) — Ctrl+C et "
                                 "Ctrl+V n'atteignent que les fenêtres Xwayland")
                      .arg(QCoreApplication::applicationFilePath());
    } else {
        offers << QStringLiteral("touches simulées : %1 n'en offre aucune voie — Ctrl+C et Ctrl+V n'atteignent que "
                                 "les fenêtres Xwayland")
                      .arg(compositorName(session.compositor));
    }
    if (ownInput)
        input = ownInput.get();
}


WaylandDesktop::WaylandDesktop(WaylandSession session)
    : parts_(std::make_unique<Parts>(std::move(session)))
    , desktop_{parts_->queue,     parts_->accessibility, *parts_->pasteboard, *parts_->input,  parts_->workspace,
               parts_->screens,   parts_->keyboard,      *parts_->hotkeys,    parts_->events,
               *parts_->primary,  parts_->terminals}
{
    if (!parts_->wayland.isOpen())
        parts_->offers.prepend(QStringLiteral("pas de connexion Wayland à %1 : presse-papiers et touches par "
                                              "Xwayland seulement")
                                   .arg(parts_->session.display));
    else if (!parts_->wayland.toldGlobals())
        parts_->offers.prepend(QStringLiteral("le compositeur n'a pas dit ses protocoles en %1 s : presse-papiers et "
                                              "touches par Xwayland seulement")
                                   .arg(WaylandConnection::kFirstRoundTripMs / 1000));
    parts_->wayland.setLostHandler([notices = &parts_->notices](const QString& why) {
        notices->write(QStringLiteral("Wayland : connexion au compositeur perdue (%1) — presse-papiers et touches "
                                      "simulées ne répondent plus")
                           .arg(why));
    });
}

WaylandDesktop::~WaylandDesktop() = default;

WindowFocus& WaylandDesktop::windowFocus()
{
    return parts_->focus;
}

void WaylandDesktop::setNoticeHandler(std::function<void(const QString&)> handler)
{
    parts_->notices.setHandler(std::move(handler));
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
    if (!parts_->offers.isEmpty())
        line += QStringLiteral(" ; ") + parts_->offers.join(QStringLiteral(" ; "));
    return line;
}

} // namespace tarvane
