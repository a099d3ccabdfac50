#include "platform/atspi/AtspiRequests.h"

#include <QDBusError>
#include <QDBusInterface>
#include <QDBusReply>

#include <atomic>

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

// Where libatspi finds the bus: the environment first, then the session bus.
QString busAddress()
{
    const QString fromEnvironment = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (!QDBusConnection::sessionBus().isConnected())
        return {};
    QDBusInterface a11y(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                        QDBusConnection::sessionBus());
    a11y.setTimeout(1000);
    const QDBusReply<QString> address = a11y.call(QStringLiteral("GetAddress"));
    return address.isValid() ? address.value() : QString();
}

} // namespace

AtspiRequests::AtspiRequests(int timeoutMs, std::function<bool(const QString&)> isHung)
    : timeoutMs_(timeoutMs), isHung_(std::move(isHung))
{
}

AtspiRequests::~AtspiRequests()
{
    forget();
    if (bus_)
        QDBusConnection::disconnectFromBus(bus_->name());
}

bool AtspiRequests::connect()
{
    if (connected_)
        return true;
    const QString address = busAddress();
    if (address.isEmpty())
        return false;
    static std::atomic<int> instances{0};
    const QString name = QStringLiteral("tarvane-a11y-%1").arg(++instances);
    bus_ = QDBusConnection::connectToBus(address, name);
    connected_ = bus_->isConnected();
    if (!connected_) {
        QDBusConnection::disconnectFromBus(name);
        bus_.reset();
    }
    return connected_;
}

QDBusPendingCall AtspiRequests::send(const AtspiObjectId& object, Method method)
{
    const QDBusMessage message = QDBusMessage::createMethodCall(object.bus, object.path, kAccessible, methodName(method));
    return bus_->asyncCall(message, timeoutMs_);
}

void AtspiRequests::sendAhead(const AtspiObjectId& object, Method method)
{
    if (!connected_ || wanted_.size() >= static_cast<size_t>(kMaxWanted))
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
        Sent sent{send(wanted.object, wanted.method), {}};
        sent.age.start();
        sent_.insert(key, std::move(sent));
        inFlight_.push_back(key);
    }
}

AtspiRequests::Reply AtspiRequests::outcome(QDBusPendingCall& call, const QElapsedTimer& waited) const
{
    call.waitForFinished();
    Reply reply{Outcome::Answered, call.reply()};
    const QDBusError::ErrorType error =
        reply.message.type() == QDBusMessage::ErrorMessage ? QDBusError(reply.message).type() : QDBusError::NoError;
    if (error == QDBusError::NoReply || error == QDBusError::Timeout || waited.elapsed() >= timeoutMs_ * 3 / 4)
        reply.outcome = Outcome::TimedOut;
    else if (reply.message.type() != QDBusMessage::ReplyMessage)
        reply.outcome = Outcome::Failed;
    return reply;
}

AtspiRequests::Reply AtspiRequests::call(const AtspiObjectId& object, Method method)
{
    if (!connected_ || isHung_(object.bus))
        return {};
    topUp();
    QElapsedTimer waited;
    waited.start();
    const QString key = requestKey(object, method);
    if (auto sent = takeSent(key)) {
        Reply reply = outcome(*sent, waited);
        // Refused rather than late (a limit of the bus, say): ask again.
        if (reply.outcome != Outcome::Failed)
            return reply;
        waited.restart();
    } else if (!wanted_.empty() && readDirectly_.size() < kMaxWanted) {
        readDirectly_.insert(key);
    }
    QDBusPendingCall direct = send(object, method);
    return outcome(direct, waited);
}

} // namespace tarvane
