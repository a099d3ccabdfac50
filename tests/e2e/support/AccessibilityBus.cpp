/*
 * Prepares the environment of Qt programs under test, switches the accessibility flag over D-Bus,
 * and restarts one desktop's accessibility bus. The restart finds its processes through /proc: the
 * environment tells which desktop a process belongs to, the command line whether it serves
 * accessibility. It signals that set, waits until /proc shows each one ended, and only then starts
 * a new launcher.
 */
#include "support/AccessibilityBus.h"

#include "support/Spin.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <signal.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tarvane::e2e {

QProcessEnvironment qtAppEnvironment(QtAccessibility accessibility)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test's own environment may hold this variable; left in place it would force
    // accessibility on in the off case too.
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
    // Properties.Set takes a D-Bus variant as its third argument, so the bool is wrapped; a bare
    // bool would give another signature.
    bus.call(u"Set"_s, u"org.a11y.Status"_s, u"IsEnabled"_s, QVariant::fromValue(QDBusVariant(enabled)));
}

namespace {

QByteArray procFile(qint64 pid, const char* name)
{
    // A process can vanish between the listing and this read; the empty array then matches no
    // marker and counts as ended.
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isAccessibilityBusProgram(const QByteArray& commandLine)
{
    const QList<QByteArray> words = commandLine.split('\0');
    const QString program = QFileInfo(QString::fromLocal8Bit(words.value(0))).fileName();
    if (program == u"at-spi-bus-launcher"_s || program == u"at-spi2-registryd"_s)
        return true;
    // The session bus can run the same program, so the configuration file on the command line
    // tells the two daemons apart.
    return program == u"dbus-daemon"_s && commandLine.contains("at-spi2/accessibility.conf");
}

// Gone, or a zombie its parent has yet to reap.
bool ended(qint64 pid)
{
    const QByteArray stat = procFile(pid, "stat");
    // The name in parentheses may itself hold spaces or a parenthesis, so the last one counts: in
    // "4217 (a b) Z" it is at 9 and the state at 11.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

} // namespace

std::vector<qint64> accessibilityBusProcesses()
{
    std::vector<qint64> found;
    const QByteArray desktop = qgetenv("TARVANE_DESKTOP_ID");
    if (desktop.isEmpty())
        return found;
    // Whole entries are compared, so desktop 1 does not match a process of desktop 12.
    const QByteArray marker = "TARVANE_DESKTOP_ID=" + desktop;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        if (procFile(pid, "environ").split('\0').contains(marker) && isAccessibilityBusProgram(procFile(pid, "cmdline")))
            found.push_back(pid);
    }
    return found;
}

bool restartAccessibilityBus()
{
    const std::vector<qint64> running = accessibilityBusProcesses();
    if (running.empty())
        return false;
    for (const qint64 pid : running)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    const auto allEnded = [&] { return std::all_of(running.begin(), running.end(), ended); };
    if (!spinUntil(allEnded, 3)) {
        for (const qint64 pid : running)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        if (!spinUntil(allEnded, 2))
            return false;
    }
    QProcess launcher;
    launcher.setProgram(u"/usr/libexec/at-spi-bus-launcher"_s);
    launcher.setArguments({u"--launch-immediately"_s});
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.setStandardErrorFile(QProcess::nullDevice());
    // The launcher outlives this object. True says that it started, not that the bus already
    // answers.
    return launcher.startDetached();
}

} // namespace tarvane::e2e
