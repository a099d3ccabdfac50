#include "platform/atspi/AtspiBus.h"

#include <QDBusError>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace tarvane {

namespace {

const QString kA11yService = QStringLiteral("org.a11y.Bus");
const QString kA11yPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The session bus answers for the launcher; a second is plenty.
constexpr int kSessionTimeoutMs = 1000;

QDBusMessage askSession(const QString& interface, const QString& method, const QVariantList& arguments = {})
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return {};
    QDBusMessage message = QDBusMessage::createMethodCall(kA11yService, kA11yPath, interface, method);
    message.setArguments(arguments);
    return session.call(message, QDBus::Block, kSessionTimeoutMs);
}

QString connectionName()
{
    static int made = 0;
    return QStringLiteral("tarvane-a11y-%1").arg(++made);
}

} // namespace

AtspiBus::AtspiBus(int slowMs)
    : slowMs_(slowMs)
{
}

AtspiBus::~AtspiBus()
{
    drop();
}

QString AtspiBus::address() const
{
    const QString fromEnvironment = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QDBusMessage reply = askSession(kA11yService, QStringLiteral("GetAddress"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("s"))
        return {};
    return reply.arguments().constFirst().toString();
}

bool AtspiBus::reachable() const
{
    const QDBusMessage reply = askSession(kA11yService, QStringLiteral("GetAddress"));
    return reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("s")
           && !reply.arguments().constFirst().toString().isEmpty();
}

bool AtspiBus::isEnabled() const
{
    const QDBusMessage reply = askSession(kProperties, QStringLiteral("Get"), {kStatus, kIsEnabled});
    return reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("v")
           && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

void AtspiBus::enable()
{
    askSession(kProperties, QStringLiteral("Set"), {kStatus, kIsEnabled, QVariant::fromValue(QDBusVariant(true))});
}

bool AtspiBus::connect()
{
    if (bus_ && bus_->isConnected())
        return true;
    drop();
    const QString address = this->address();
    if (address.isEmpty())
        return false;
    const QString name = connectionName();
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return false;
    }
    bus_ = bus;
    ++generation_;
    if (!watcher_ && QDBusConnection::sessionBus().isConnected()) {
        // A new launcher is a new bus, whatever address it gives.
        watcher_ = std::make_unique<QDBusServiceWatcher>(kA11yService, QDBusConnection::sessionBus(),
                                                         QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher_.get(),
                         [this] { drop(); });
    }
    return true;
}

void AtspiBus::drop()
{
    if (!bus_)
        return;
    const QString name = bus_->name();
    bus_.reset();
    QDBusConnection::disconnectFromBus(name);
}

void AtspiBus::post(const QDBusMessage& message)
{
    if (bus_)
        bus_->send(message);
}

std::optional<QDBusPendingCall> AtspiBus::send(const QDBusMessage& message, int timeoutMs)
{
    // Whether the connection is still open is not asked here: asking takes
    // its lock, which the answers streaming in hold; a closed connection
    // fails the call.
    if (!bus_)
        return std::nullopt;
    return bus_->asyncCall(message, timeoutMs);
}

AtspiBus::Reply AtspiBus::outcome(QDBusPendingCall& call, const QElapsedTimer& waited)
{
    call.waitForFinished();
    Reply reply{Outcome::Answered, call.reply()};
    if (reply.message.type() == QDBusMessage::ReplyMessage && waited.elapsed() < slowMs_)
        return reply;
    // A closed connection fails every call, the answering application is
    // not to blame: the next use connects again.
    if (!bus_ || !bus_->isConnected()) {
        drop();
        reply.outcome = Outcome::Failed;
        return reply;
    }
    const QDBusError::ErrorType error =
        reply.message.type() == QDBusMessage::ErrorMessage ? QDBusError(reply.message).type() : QDBusError::NoError;
    if (error == QDBusError::Disconnected) {
        drop();
        reply.outcome = Outcome::Failed;
    } else if (error == QDBusError::NoReply || error == QDBusError::Timeout || waited.elapsed() >= slowMs_) {
        reply.outcome = Outcome::TimedOut;
    } else if (reply.message.type() != QDBusMessage::ReplyMessage) {
        reply.outcome = Outcome::Failed;
    }
    return reply;
}

AtspiBus::Reply AtspiBus::call(const QDBusMessage& message, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    auto pending = send(message, timeoutMs);
    if (!pending)
        return {};
    return outcome(*pending, waited);
}

} // namespace tarvane
