#include "platform/atspi/AtspiRequests.h"

namespace tarvane {

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

QString methodName(AtspiRequests::Method method)
{
    switch (method) {
    case AtspiRequests::Method::GetRole:
        return QStringLiteral("GetRole");
    case AtspiRequests::Method::GetState:
        return QStringLiteral("GetState");
    case AtspiRequests::Method::GetChildren:
        break;
    }
    return QStringLiteral("GetChildren");
}

QString requestKey(const AtspiObjectId& object, AtspiRequests::Method method)
{
    return QString::number(static_cast<int>(method)) + QLatin1Char('|') + object.key();
}

} // namespace

AtspiRequests::AtspiRequests(AtspiBus& bus, int timeoutMs, std::function<bool(const QString&)> isHung)
    : bus_(bus), timeoutMs_(timeoutMs), isHung_(std::move(isHung))
{
}

std::optional<QDBusPendingCall> AtspiRequests::send(const AtspiObjectId& object, Method method, int timeoutMs)
{
    const QDBusMessage message = QDBusMessage::createMethodCall(object.bus, object.path, kAccessible, methodName(method));
    return bus_.send(message, timeoutMs);
}

void AtspiRequests::follow()
{
    if (bus_.generation() == generation_)
        return;
    forget();
    generation_ = bus_.generation();
}

void AtspiRequests::sendAhead(const AtspiObjectId& object, Method method)
{
    follow();
    if (wanted_.size() >= static_cast<size_t>(kMaxWanted))
        return;
    Wanted wanted{object, method, {}};
    wanted.age.start();
    wanted_.push_back(std::move(wanted));
}

void AtspiRequests::forget()
{
    sent_.clear();
    inFlight_.clear();
    wanted_.clear();
    readDirectly_.clear();
}

std::optional<QDBusPendingCall> AtspiRequests::takeSent(const QString& key)
{
    const auto found = sent_.find(key);
    if (found == sent_.end())
        return std::nullopt;
    std::optional<QDBusPendingCall> call;
    if (found->age.elapsed() <= kMaxAgeMs)
        call = found->call;
    sent_.erase(found);
    return call;
}

// Keeps up to kWindow requests on their way, oldest wanted first.
void AtspiRequests::topUp()
{
    while (!inFlight_.empty()) {
        const auto sent = sent_.constFind(inFlight_.front());
        if (sent != sent_.constEnd() && !sent->call.isFinished())
            break;
        inFlight_.pop_front();
    }
    if (sent_.size() > kMaxWanted)
        sent_.removeIf([](const auto& entry) { return entry.value().age.elapsed() > kMaxAgeMs; });
    while (inFlight_.size() < static_cast<size_t>(kWindow) && !wanted_.empty()) {
        Wanted wanted = std::move(wanted_.front());
        wanted_.pop_front();
        if (wanted.age.elapsed() > kMaxAgeMs || isHung_(wanted.object.bus))
            continue;
        const QString key = requestKey(wanted.object, wanted.method);
        if (sent_.contains(key) || readDirectly_.remove(key))
            continue;
        auto call = send(wanted.object, wanted.method, timeoutMs_);
        if (!call)
            return;
        Sent sent{std::move(*call), {}};
        sent.age.start();
        sent_.insert(key, std::move(sent));
        inFlight_.push_back(key);
    }
}

AtspiRequests::Reply AtspiRequests::call(const AtspiObjectId& object, Method method, std::optional<int> timeoutMs)
{
    follow();
    if (isHung_(object.bus))
        return {};
    topUp();
    QElapsedTimer waited;
    waited.start();
    const QString key = requestKey(object, method);
    if (auto sent = takeSent(key)) {
        Reply reply = bus_.outcome(*sent, waited);
        // Refused rather than late (a limit of the bus, say): ask again.
        if (reply.outcome != Outcome::Failed)
            return reply;
        waited.restart();
    } else if (!wanted_.empty() && readDirectly_.size() < kMaxWanted) {
        readDirectly_.insert(key);
    }
    auto direct = send(object, method, timeoutMs.value_or(timeoutMs_));
    if (!direct)
        return {};
    return bus_.outcome(*direct, waited);
}

} // namespace tarvane
