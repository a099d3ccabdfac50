/*
 * Prepares the environment of Qt programs under test and switches the session's accessibility flag
 * over D-Bus.
 */
#include "support/AccessibilityBus.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>

using namespace Qt::Literals::StringLiterals;

namespace tarvane::e2e {

QProcessEnvironment qtAppEnvironment(QtAccessibility accessibility)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first, since a value inherited from the test run would turn `off` into `on`.
    environment.remove(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s);
    if (accessibility == QtAccessibility::on)
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    if (accessibility == QtAccessibility::unreachable)
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    return environment;
}

void setAccessibilityEnabled(bool enabled)
{
    QDBusInterface bus(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s,
                       QDBusConnection::sessionBus());
    // Properties.Set takes its value as a D-Bus variant; a bare bool would have another signature.
    bus.call(u"Set"_s, u"org.a11y.Status"_s, u"IsEnabled"_s, QVariant::fromValue(QDBusVariant(enabled)));
}

} // namespace tarvane::e2e
