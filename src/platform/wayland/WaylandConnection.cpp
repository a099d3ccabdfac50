/*
 * Drives libwayland from the Qt loop: a read notifier leads to readAndDispatch(), which runs the
 * listeners, and a write notifier finishes what flush() could not send. roundTrip() runs that same
 * read step in a loop until its own callback fires or time runs out. Failures found on the way go
 * through checkError() or straight to lose(), which sets lost_; isOpen() then turns false and
 * later calls return early.
 */
#include "platform/wayland/WaylandConnection.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tarvane {

namespace {

void onSyncDone(void* data, wl_callback* callback, std::uint32_t)
{
    *static_cast<bool*>(data) = true;
    // The callback is destroyed here when it fires and in roundTrip() when it does not, so exactly
    // once.
    wl_callback_destroy(callback);
}

const wl_callback_listener kSyncListener{onSyncDone};

} // namespace

// An empty name passes null, which makes libwayland choose the socket from the environment.
WaylandConnection::WaylandConnection(const QString& socket, QObject* parent)
    : WaylandConnection(wl_display_connect(socket.isEmpty() ? nullptr : socket.toLocal8Bit().constData()), parent)
{
}

WaylandConnection::WaylandConnection(wl_display* display, QObject* parent)
    : QObject(parent)
    , display_(display)
{
    // A failed connection still gives an object, closed from the start. No handler can be set yet,
    // so the caller has to check isOpen().
    if (!display_) {
        lost_ = true;
        return;
    }
    start();
}

std::unique_ptr<WaylandConnection> WaylandConnection::fromFd(int fd)
{
    return std::unique_ptr<WaylandConnection>(new WaylandConnection(wl_display_connect_to_fd(fd), nullptr));
}

WaylandConnection::~WaylandConnection()
{
    // The notifiers go first because disconnecting closes the descriptor they watch, and the
    // proxies go before the display they belong to. Proxies returned by bind() are not tracked, so
    // their owners must destroy them before this runs.
    readable_.reset();
    writable_.reset();
    if (seat_)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(seat_));
    if (registry_)
        wl_registry_destroy(registry_);
    if (display_)
        wl_display_disconnect(display_);
}

void WaylandConnection::start()
{
    const int fd = wl_display_get_fd(display_);
    readable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(readable_.get(), &QSocketNotifier::activated, this, [this] { readAndDispatch(0); });
    writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // A socket is writable nearly all the time, so this notifier would fire without end if left
    // on; flush() enables it only when output is stuck.
    writable_->setEnabled(false);
    connect(writable_.get(), &QSocketNotifier::activated, this, [this] { flush(); });
    static const wl_registry_listener listener{&WaylandConnection::onGlobal, &WaylandConnection::onGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    // Both notifiers must exist by now, since the round trip calls flush(), which uses writable_.
    // The registry's globals arrive before the answer to the sync, so success means the list is
    // filled.
    toldGlobals_ = roundTrip(kFirstRoundTripMs);
}

bool WaylandConnection::isOpen() const
{
    return display_ && !lost_;
}

void WaylandConnection::onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
                                 std::uint32_t version)
{
    static_cast<WaylandConnection*>(data)->globals_.push_back({name, QString::fromLatin1(interface), version});
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, std::uint32_t name)
{
    auto& globals = static_cast<WaylandConnection*>(data)->globals_;
    globals.erase(std::remove_if(globals.begin(), globals.end(), [name](const Global& g) { return g.name == name; }),
                  globals.end());
}

std::optional<WaylandConnection::Global> WaylandConnection::global(const char* interface) const
{
    for (const Global& g : globals_) {
        if (g.interface == QLatin1String(interface))
            return g;
    }
    return std::nullopt;
}

void* WaylandConnection::bind(const wl_interface* interface, std::uint32_t maxVersion, std::uint32_t* bound)
{
    const auto found = global(interface->name);
    if (!found || !isOpen())
        return nullptr;
    // A global at version 7 with a maximum of 5 is bound at 5. Neither side may then use anything
    // newer than that version.
    const std::uint32_t version = std::min(found->version, maxVersion);
    if (bound)
        *bound = version;
    void* proxy = wl_registry_bind(registry_, found->name, interface, version);
    flush();
    return proxy;
}

wl_seat* WaylandConnection::seat()
{
    if (seat_)
        return seat_;
    // Version 1 brings the capabilities but not the name event, whose handler is therefore empty.
    // A failed bind leaves seat_ null, and the next call tries again.
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
    static const wl_seat_listener listener{&WaylandConnection::onSeatCapabilities, [](void*, wl_seat*, const char*) {}};
    if (seat_)
        wl_seat_add_listener(seat_, &listener, this);
    return seat_;
}

void WaylandConnection::onSeatCapabilities(void* data, wl_seat*, std::uint32_t capabilities)
{
    auto* self = static_cast<WaylandConnection*>(data);
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    // The old value is an optional, so the first report differs from it even when it says there is
    // no keyboard, and the signal is sent.
    if (std::exchange(self->seatKeyboard_, keyboard) != keyboard)
        Q_EMIT self->seatKeyboardChanged(keyboard);
}

void WaylandConnection::flush()
{
    if (!isOpen())
        return;
    if (wl_display_flush(display_) >= 0) {
        writable_->setEnabled(false);
    } else if (errno == EAGAIN) {
        // The socket is full: the rest goes once the compositor reads.
        writable_->setEnabled(true);
    } else {
        // checkError() gives the precise reason if the display recorded one; otherwise the
        // connection is still open here and is given up with a general reason.
        checkError();
        if (isOpen())
            lose(QStringLiteral("le compositeur ne lit plus ce qu'on lui envoie"));
    }
}

void WaylandConnection::dispatchPending()
{
    readAndDispatch(0);
}

void WaylandConnection::readAndDispatch(int timeoutMs)
{
    if (!isOpen())
        return;
    // libwayland refuses to prepare a read while events are queued, so these are dispatched until
    // none remain. Once it succeeds, it must be matched by either wl_display_read_events or
    // wl_display_cancel_read.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0)
            return checkError();
    }
    // Requests must leave before the poll, or it could wait for an answer to something not yet
    // sent.
    flush();
    pollfd input{wl_display_get_fd(display_), POLLIN, 0};
    const int ready = poll(&input, 1, timeoutMs);
    if (ready > 0) {
        if (wl_display_read_events(display_) < 0)
            return checkError();
    } else {
        // Reached on a time-out and also when a signal interrupts the poll; roundTrip() then comes
        // back with the time it has left.
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0)
        return checkError();
    // A hang-up with input still waiting is left for a later call, so that the last events are
    // handled first.
    if (ready > 0 && (input.revents & (POLLHUP | POLLERR)) && !(input.revents & POLLIN))
        lose(QStringLiteral("le compositeur a fermé la connexion"));
}

bool WaylandConnection::roundTrip(int timeoutMs)
{
    if (!isOpen())
        return false;
    // The listener writes to this local through a pointer, so the callback must not outlive the
    // function: hence its destruction below when no answer came.
    bool done = false;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    flush();
    QElapsedTimer timer;
    timer.start();
    while (!done && isOpen()) {
        // Each pass gets only the remainder: after 120 ms of 500, the next poll waits at most 380.
        // Running out returns false but leaves the connection open.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            break;
        readAndDispatch(static_cast<int>(left));
    }
    // An answer that comes later finds the callback gone, which is harmless.
    if (!done)
        wl_callback_destroy(callback);
    return done;
}

void WaylandConnection::checkError()
{
    const int error = wl_display_get_error(display_);
    if (error == 0)
        return;
    // Only a protocol error carries an interface and a code to report; other errors share one
    // reason.
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        lose(QStringLiteral("erreur de protocole %1 sur %2")
                 .arg(code)
                 .arg(interface ? QString::fromLatin1(interface->name) : QStringLiteral("?")));
        return;
    }
    lose(QStringLiteral("le compositeur a fermé la connexion"));
}

void WaylandConnection::lose(const QString& why)
{
    if (lost_)
        return;
    // Set before the handler runs, so a nested call returns at once and the handler already sees
    // the connection closed.
    lost_ = true;
    if (readable_)
        readable_->setEnabled(false);
    if (writable_)
        writable_->setEnabled(false);
    // The handler must not delete this object: flush(), readAndDispatch() and roundTrip() may
    // still be running and use its members afterwards.
    if (lostHandler_)
        lostHandler_(why);
}

void WaylandConnection::setLostHandler(std::function<void(const QString&)> handler)
{
    // A handler set after the loss is not called.
    lostHandler_ = std::move(handler);
}

} // namespace tarvane
