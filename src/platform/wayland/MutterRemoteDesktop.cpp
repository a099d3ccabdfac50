#include "platform/wayland/MutterRemoteDesktop.h"

#include "platform/wayland/WaylandKeys.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tarvane {

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kPath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
constexpr int kCallTimeoutMs = 2000;

} // namespace

MutterRemoteDesktop::MutterRemoteDesktop(QDBusConnection bus, const KeyboardLayout& layout, SyntheticInput& xwayland,
                                         Notice notice, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , layout_(layout)
    , xwayland_(xwayland)
    , notice_(std::move(notice))
{
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleStopMs);
    connect(&idle_, &QTimer::timeout, this, [this] { stopSession(); });
}

MutterRemoteDesktop::~MutterRemoteDesktop()
{
    stopSession();
}

bool MutterRemoteDesktop::offered(const QDBusConnection& bus)
{
    const QDBusConnectionInterface* interface = bus.interface();
    return interface && interface->isServiceRegistered(kService).value();
}

void MutterRemoteDesktop::keyPress(std::uint32_t keyCode, std::uint64_t flags)
{
    const auto key = WaylandKeys::evdevForPress(keyCode, layout_);
    if (!key)
        return;
    for (const WaylandKeys::KeyEvent& event : WaylandKeys::chord(*key, WaylandKeys::modifierKeys(flags)))
        pending_.emplace_back(event.evdev, event.pressed);
    idle_.start();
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
        if (state_ != State::creating)
            return;
        if (reply.isError())
            return fail(reply.error().message());
        session_ = reply.value().path();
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
    for (const auto& [evdev, pressed] : pending_) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("NotifyKeyboardKeycode"));
        call << evdev << pressed;
        // In order on the one connection; nobody waits for the answers.
        bus_.send(call);
    }
    pending_.clear();
}

void MutterRemoteDesktop::stopSession()
{
    idle_.stop();
    pending_.clear();
    if (!session_.isEmpty()) {
        bus_.disconnect(kService, session_, kSessionInterface, QStringLiteral("Closed"), this, SLOT(sessionClosed()));
        bus_.send(QDBusMessage::createMethodCall(kService, session_, kSessionInterface, QStringLiteral("Stop")));
    }
    session_.clear();
    state_ = State::none;
}

void MutterRemoteDesktop::sessionClosed()
{
    // Mutter ended it: the next key makes another.
    session_.clear();
    pending_.clear();
    state_ = State::none;
}

void MutterRemoteDesktop::fail(const QString& why)
{
    session_.clear();
    pending_.clear();
    state_ = State::none;
    if (!std::exchange(saidFailure_, true) && notice_)
        notice_(QStringLiteral("touches simulées : mutter refuse la session de bureau à distance (%1)").arg(why));
}

void MutterRemoteDesktop::mouse(MouseEventType, QPointF)
{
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
    // Mutter tells no client the keys held unless it has the keyboard: only
    // Xwayland (our own windows) knows, and only then.
    return xwayland_.modifiersHeld();
}

} // namespace tarvane
