/*
 * Claims the application ID on the session bus and carries requests to whichever process owns it.
 * claim takes the name and then exports this object's scriptable slots; call, made from another
 * process, blocks on a method call to that name, and the slot of the same name runs its handler.
 * The ID serves as both bus name and interface, and the object path derives from it, so the two
 * sides agree without further setup.
 */
#include "app/InstanceBus.h"

#include "model/ApplicationId.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include <string_view>

namespace tarvane {

// Q_CLASSINFO takes a literal, so the compiler checks it against the constant that call sends as
// the interface.
static_assert(std::string_view(applicationId) == "org.tarvane.Tarvane",
    "the D-Bus interface name above must follow the application ID");

namespace {

QString service()
{
    return QString::fromLatin1(applicationId);
}

void run(const std::function<void()>& handler)
{
    if (handler)
        handler();
}

} // namespace

// Dots become slashes after a leading one: org.tarvane.Tarvane gives /org/tarvane/Tarvane.
QString InstanceBus::objectPath()
{
    return QLatin1Char('/') + service().replace(QLatin1Char('.'), QLatin1Char('/'));
}

InstanceBus::~InstanceBus()
{
    // A process whose claim came back as taken has nothing to withdraw here.
    if (!registered_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath());
    bus.unregisterService(service());
}

InstanceBus::Claim InstanceBus::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Claim::noBus;
    // Without queueing, a second instance learns at once that the name is taken instead of
    // becoming its owner later; without replacement, the first keeps it.
    const auto reply = bus.interface()->registerService(
        service(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return Claim::noBus;
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return Claim::taken;
    registered_ = bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
    return Claim::owned;
}

InstanceBus::Call InstanceBus::call(const QString& method, QString* error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Call::noBus;
    // A failed query reads as false, so it ends as noInstance too.
    if (!bus.interface()->isServiceRegistered(service()).value())
        return Call::noInstance;
    const auto message = QDBusMessage::createMethodCall(service(), objectPath(), service(), method);
    const QDBusMessage reply = bus.call(message, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        // These three mean that something answered under the name but lacks our path, interface or
        // method. The error text is passed on in the other cases as well.
        switch (QDBusError(reply).type()) {
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
            return Call::foreign;
        default:
            // The owner went away between the two calls, or does not answer.
            return Call::noInstance;
        }
    }
    return Call::done;
}

std::optional<quint32> InstanceBus::ownerPid()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    const QDBusReply<uint> pid = bus.interface()->servicePid(service());
    if (!pid.isValid())
        return std::nullopt;
    return pid.value();
}

// The slot names are the D-Bus method names, so callers must pass them to call with the same
// capitals.
void InstanceBus::Activate()
{
    run(handlers_.activate);
}

void InstanceBus::Invoke()
{
    run(handlers_.invoke);
}

void InstanceBus::Express()
{
    run(handlers_.express);
}

} // namespace tarvane
