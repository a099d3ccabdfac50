/*
 * Queues key presses as evdev events and replays them through a D-Bus session made on demand.
 * CreateSession and then Start run asynchronously; once Start is answered, the queue passes
 * through the seat gate and leaves as one NotifyKeyboardKeycode call per event. `state_` says how
 * far the session has come, and each reply checks it first, because the session may have been
 * given up meanwhile. The idle timer, a failed call and mutter's Closed signal all lead back to
 * State::none with an empty queue, from which the next key starts over.
 */
#include "platform/wayland/MutterRemoteDesktop.h"

#include "platform/wayland/SeatKeyboardGate.h"
#include "platform/wayland/WaylandKeys.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <linux/input-event-codes.h>

namespace tarvane {

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
// A call unanswered for this long finishes with an error, so silence ends in fail() just as a
// refusal does.
constexpr int kCallTimeoutMs = 2000;
// No layout gives this key a symbol: it wakes a session's keyboard and
// types nothing.
constexpr std::uint32_t kWakeKey = KEY_MACRO;

} // namespace

// The gate, the layout and the Xwayland input are kept by reference and must outlive this object.
MutterRemoteDesktop::MutterRemoteDesktop(QDBusConnection bus, SeatKeyboardGate& gate, const KeyboardLayout& layout,
                                         SyntheticInput& xwayland, std::function<bool()> modifiersHeld, Notice notice,
                                         QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , gate_(gate)
    , layout_(layout)
    , xwayland_(xwayland)
    , modifiersHeld_(std::move(modifiersHeld))
    , notice_(std::move(notice))
{
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleStopMs);
    connect(&idle_, &QTimer::timeout, this, [this] { stopSession(); });
}

MutterRemoteDesktop::~MutterRemoteDesktop()
{
    // Sends Stop when a session exists, so mutter is not left with one that nobody uses.
    stopSession();
}

bool MutterRemoteDesktop::offered(const QDBusConnection& bus)
{
    const QDBusConnectionInterface* interface = bus.interface();
    // The interface pointer can be null without a bus connection, hence the test before the call.
    // Only a service that has an owner on the bus counts.
    return interface && interface->isServiceRegistered(kService).value();
}

void MutterRemoteDesktop::keyPress(std::uint32_t keyCode, std::uint64_t flags)
{
    const auto key = WaylandKeys::evdevForPress(keyCode, layout_);
    // A key the layout cannot map is ignored before anything is queued, so it neither makes a
    // session nor prolongs one.
    if (!key)
        return;
    for (const WaylandKeys::KeyEvent& event : WaylandKeys::chord(*key, WaylandKeys::modifierKeys(flags)))
        pending_.emplace_back(event.evdev, event.pressed);
    // Restarts the countdown: with keys at 0 ms and 2000 ms, the session stops at 5000 ms, not at
    // 3000 ms.
    idle_.start();
    // While the state is creating or starting, the events just stay queued: the handler of Start's
    // reply sends them.
    if (state_ == State::none)
        createSession();
    else if (state_ == State::started)
        sendPending();
}

void MutterRemoteDesktop::createSession()
{
    state_ = State::creating;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CreateSession"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        // After stopSession() the state is none, and a late reply must not bring the session back.
        if (state_ != State::creating)
            return;
        if (reply.isError())
            return fail(reply.error().message());
        session_ = reply.value().path();
        // Subscribed before Start is called, so that a session mutter closes while starting is
        // noticed too.
        bus_.connect(kService, session_, kSessionInterface, QStringLiteral("Closed"), this, SLOT(sessionClosed()));
        startSession();
    });
}

void MutterRemoteDesktop::startSession()
{
    state_ = State::starting;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("Start"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<> reply = *w;
        if (state_ != State::starting)
            return;
        if (reply.isError())
            return fail(reply.error().message());
        state_ = State::started;
        sendPending();
    });
}

void MutterRemoteDesktop::sendPending()
{
    // Emptying the queue first hands each event over once, even when the gate keeps the batch for
    // later.
    auto events = std::exchange(pending_, {});
    if (events.empty())
        return;
    // True means send() has already run. On false the batch waits for a seat keyboard, which may
    // itself be waiting for this session's first key; the wake key therefore bypasses the gate,
    // once per session.
    const bool sent = gate_.whenReady([this, events = std::move(events)] { send(events); });
    if (!sent && !std::exchange(woken_, true))
        send({{kWakeKey, true}, {kWakeKey, false}});
}

void MutterRemoteDesktop::send(const std::vector<std::pair<std::uint32_t, bool>>& events)
{
    // A batch held at the gate can outlast its session; with no session started, its keys are
    // dropped here.
    if (state_ != State::started)
        return;
    woken_ = true;
    for (const auto& [evdev, pressed] : events) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("NotifyKeyboardKeycode"));
        call << evdev << pressed;
        // In order on the one connection; nobody waits for the answers.
        bus_.send(call);
    }
}

void MutterRemoteDesktop::stopSession()
{
    idle_.stop();
    pending_.clear();
    if (!session_.isEmpty()) {
        // Disconnected before Stop: sessionClosed() does not check which session closed, so a late
        // signal from this one could reset its successor.
        bus_.disconnect(kService, session_, kSessionInterface, QStringLiteral("Closed"), this, SLOT(sessionClosed()));
        bus_.send(QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("Stop")));
    }
    session_.clear();
    state_ = State::none;
    woken_ = false;
}

void MutterRemoteDesktop::sessionClosed()
{
    // Mutter ended it: the next key makes another.
    session_.clear();
    pending_.clear();
    state_ = State::none;
    woken_ = false;
}

void MutterRemoteDesktop::fail(const QString& why)
{
    // The queued keys are dropped, not retried. A later key tries a new session, but the notice is
    // given once in this object's life.
    session_.clear();
    pending_.clear();
    state_ = State::none;
    woken_ = false;
    if (!std::exchange(saidFailure_, true) && notice_)
        notice_(QStringLiteral("touches simulées : mutter refuse la session de bureau à distance (%1)").arg(why));
}

void MutterRemoteDesktop::mouse(MouseEventType, QPointF)
{
    // The flag is set before the handler is tested, so the one notice is used up even with no
    // handler.
    if (!std::exchange(saidNoMouse_, true) && notice_)
        notice_(QStringLiteral("souris simulée : indisponible sous GNOME (mutter demande un flux de capture d'écran "
                               "pour placer le pointeur)"));
}

QPointF MutterRemoteDesktop::pointerLocation()
{
    return xwayland_.pointerLocation();
}

bool MutterRemoteDesktop::modifiersHeld()
{
    // Mutter tells no client the keys held unless it has the keyboard.
    return modifiersHeld_();
}

} // namespace tarvane
