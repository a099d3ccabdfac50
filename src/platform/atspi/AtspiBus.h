#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace tarvane {

// Our own connection to the accessibility bus, whose address org.a11y.Bus
// gives on the session bus. That bus can be restarted under us (its launcher
// replaced, its daemon gone): the connection is dropped when org.a11y.Bus
// changes owner or a call finds it closed, and made again at the next use.
// Bus names and object paths mean nothing from one connection to the next
// (a new daemon gives out the same unique names again), so each connection
// has a generation of its own. Main thread only.
class AtspiBus {
public:
    enum class Outcome { Answered, Failed, TimedOut };
    struct Reply {
        Outcome outcome = Outcome::Failed;
        QDBusMessage message;
    };

    // An answer that took `slowMs` or more counts as timed out.
    explicit AtspiBus(int slowMs);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // On the session bus: whether org.a11y.Bus gives an address, and its
    // org.a11y.Status IsEnabled.
    bool reachable() const;
    bool isEnabled() const;
    void enable();

    // Connects unless connected; false while the bus cannot be reached.
    bool connect();
    // Whether there is a connection, open or not: no call made on it yet
    // found it closed.
    bool connected() const { return bus_.has_value(); }
    // The current connection's; it changes with every new connection.
    std::uint64_t generation() const { return generation_; }

    // Waits at most `timeoutMs` for the answer; false when not connected.
    Reply call(const QDBusMessage& message, int timeoutMs);
    // Sends a call whose answer nobody waits for.
    void post(const QDBusMessage& message);
    // Sends without waiting; the outcome comes from outcome().
    std::optional<QDBusPendingCall> send(const QDBusMessage& message, int timeoutMs);
    // Waits for a call sent earlier; `waited` started when its answer began
    // to be waited for.
    Reply outcome(QDBusPendingCall& call, const QElapsedTimer& waited);

private:
    QString address() const;
    void drop();

    const int slowMs_;
    std::optional<QDBusConnection> bus_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
};

} // namespace tarvane
