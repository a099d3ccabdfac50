#pragma once

#include "platform/atspi/AtspiBus.h"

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

// Calls to org.a11y.atspi.Accessible that a search is about to make, sent
// ahead a few dozen at a time, so that the application answers them back to
// back instead of one round trip each. An answer sent ahead serves one read,
// and none older than kMaxAgeMs or from an earlier connection is used. Main
// thread only.
class AtspiRequests {
public:
    enum class Method { GetRole, GetState, GetChildren };
    using Outcome = AtspiBus::Outcome;
    using Reply = AtspiBus::Reply;

    // Requests sent ahead and not answered yet, at most.
    static constexpr int kWindow = 48;
    // Requests waiting to be sent ahead, at most.
    static constexpr int kMaxWanted = 8192;
    static constexpr int kMaxAgeMs = 1500;

    // `isHung` tells which applications are not to be asked at all.
    AtspiRequests(AtspiBus& bus, int timeoutMs, std::function<bool(const QString& bus)> isHung);
    AtspiRequests(const AtspiRequests&) = delete;
    AtspiRequests& operator=(const AtspiRequests&) = delete;

    // The reply, waiting at most `timeoutMs` (the time-out by default) for
    // what was not sent ahead.
    Reply call(const AtspiObjectId& object, Method method, std::optional<int> timeoutMs = std::nullopt);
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

    std::optional<QDBusPendingCall> send(const AtspiObjectId& object, Method method, int timeoutMs);
    std::optional<QDBusPendingCall> takeSent(const QString& key);
    void topUp();
    // Forgets what was sent on an earlier connection.
    void follow();

    AtspiBus& bus_;
    const int timeoutMs_;
    std::function<bool(const QString&)> isHung_;
    std::uint64_t generation_ = 0;
    QHash<QString, Sent> sent_;
    std::deque<QString> inFlight_;
    std::deque<Wanted> wanted_;
    // Wanted requests a read already made directly, not to be sent again.
    QSet<QString> readDirectly_;
};

} // namespace tarvane
