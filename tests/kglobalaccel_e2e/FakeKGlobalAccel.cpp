// A stand-in for KDE's kglobalaccel on the session bus, with the calls the
// program makes: it keeps the keys it is given, prints each change
// ("set ACTION KEY", "unregister ACTION") once it owns the name ("ready"), and
// sends a press and release of an action when asked (org.tarvane.Test.press).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void emitSignal(const QString& name, const QString& component, const QString& action)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/component/") + component,
                                                     QStringLiteral("org.kde.kglobalaccel.Component"), name);
    signal << component << action << qlonglong(0);
    QDBusConnection::sessionBus().send(signal);
}

// The actions of one component, by name: their keys.
QMap<QString, QMap<QString, QList<int>>> components;

class Accel : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KGlobalAccel")

public Q_SLOTS:
    Q_SCRIPTABLE void doRegister(const QStringList& actionId) { components[actionId.value(0)][actionId.value(1)]; }
    Q_SCRIPTABLE QList<int> setShortcut(const QStringList& actionId, const QList<int>& keys, uint)
    {
        components[actionId.value(0)][actionId.value(1)] = keys;
        say(QStringLiteral("set %1 %2").arg(actionId.value(1)).arg(keys.value(0)));
        return keys;
    }
    Q_SCRIPTABLE bool unregister(const QString& component, const QString& action)
    {
        say(QStringLiteral("unregister %1").arg(action));
        return components[component].remove(action) > 0;
    }
};

class Component : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kglobalaccel.Component")

public:
    explicit Component(QString name) : name_(std::move(name)) {}

public Q_SLOTS:
    Q_SCRIPTABLE QStringList shortcutNames() { return components.value(name_).keys(); }

private:
    QString name_;
};

class Test : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarvane.Test")

public Q_SLOTS:
    Q_SCRIPTABLE void press(const QString& component, const QString& action)
    {
        emitSignal(QStringLiteral("globalShortcutPressed"), component, action);
        emitSignal(QStringLiteral("globalShortcutReleased"), component, action);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Accel accel;
    Component tarvane(QStringLiteral("tarvane"));
    Test test;
    bus.registerObject(QStringLiteral("/kglobalaccel"), &accel, QDBusConnection::ExportScriptableSlots);
    bus.registerObject(QStringLiteral("/component/tarvane"), &tarvane, QDBusConnection::ExportScriptableSlots);
    bus.registerObject(QStringLiteral("/test"), &test, QDBusConnection::ExportScriptableSlots);
    if (!bus.registerService(QStringLiteral("org.kde.kglobalaccel"))) {
        say(QStringLiteral("name taken"));
        return 1;
    }
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "FakeKGlobalAccel.moc"
