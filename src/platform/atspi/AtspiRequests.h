#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace tarvane {

// An object on the accessibility bus: the application's bus name and the path.
struct AtspiObjectId {
    QString bus;
    QString path;

    QString key() const { return bus + QLatin1Char(':') + path; }
    bool operator==(const AtspiObjectId&) const = default;
};

// Calls to org.a11y.atspi.Accessible over our own connection to the
// accessibility bus. Reads a search is about to make can be sent ahead, a few
// dozen at a time, so that the application answers them back to back instead
// of one round trip each. An answer sent ahead serves one read, and none
// older than kMaxAgeMs is used. Main thread only.
class AtspiRequests {
public:
    enum class Method { GetRole, GetState, GetChildren };
    enum class Outcome { Answered, Failed, TimedOut };
    struct Reply {
        Outcome outcome = Outcome::Failed;
        QDBusMessage message;
    };

    // Requests sent ahead and not answered yet, at most.
    static constexpr int kWindow = 48;
    // Requests waiting to be sent ahead, at most.
    static constexpr int kMaxWanted = 8192;
    static constexpr int kMaxAgeMs = 1500;

    // `isHung` tells which applications are not to be asked at all.
    AtspiRequests(int timeoutMs, std::function<bool(const QString& bus)> isHung);
    ~AtspiRequests();
    AtspiRequests(const AtspiRequests&) = delete;
    AtspiRequests& operator=(const AtspiRequests&) = delete;

    // Connects once; false while the bus cannot be reached.
    bool connect();
    bool connected() const { return connected_; }

    // The reply, waiting at most the time-out; an answer that took three
    // quarters of it counts as timed out.
    Reply call(const AtspiObjectId& object, Method method);
    void sendAhead(const AtspiObjectId& object, Method method);
    // Drops everything sent ahead, at the start of a lookup.
    void forget();

private:
    struct Sent {
        QDBusPendingCall call;
        QElapsedTimer age;
    };
    struct Wanted {
        AtspiObjectId object;
        Method method;
        QElapsedTimer age;
    };

    QDBusPendingCall send(const AtspiObjectId& object, Method method);
    std::optional<QDBusPendingCall> takeSent(const QString& key);
    void topUp();
    Reply outcome(QDBusPendingCall& call, const QElapsedTimer& waited) const;

    const int timeoutMs_;
    std::function<bool(const QString&)> isHung_;
    std::optional<QDBusConnection> bus_;
    bool connected_ = false;
    QHash<QString, Sent> sent_;
    std::deque<QString> inFlight_;
    std::deque<Wanted> wanted_;
    // Wanted requests a read already made directly, not to be sent again.
    QSet<QString> readDirectly_;
};

} // namespace tarvane
