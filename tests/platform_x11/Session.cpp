/*
 * Helpers for tests that drive other programs while this process keeps its own event loop turning.
 * The tool runner and the wait for an output line are both built on spinUntil, so this process can
 * still answer requests, such as those for its clipboard, while it waits. The rest controls a
 * started application and the accessibility switch on the session bus.
 */
#include "Session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>

#include <signal.h>

namespace tarvane::x11test {

bool spinUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it runs at least once, even with a limit of
    // zero.
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void spinFor(double seconds)
{
    spinUntil([] { return false; }, seconds);
}

std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, const QByteArray& input,
                                  double seconds)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(5000))
        return std::nullopt;
    // Null and empty differ here: an empty but non-null input still closes the channel, so the
    // tool sees the end of its input.
    if (!input.isNull()) {
        tool.write(input);
        tool.closeWriteChannel();
    }
    QByteArray output;
    const bool ended = spinUntil(
        [&] {
            output += tool.readAllStandardOutput();
            return tool.state() == QProcess::NotRunning;
        },
        seconds);
    if (!ended) {
        tool.kill();
        tool.waitForFinished(2000);
        return std::nullopt;
    }
    // Picks up what arrived between the last read in the loop and the end of the process.
    output += tool.readAllStandardOutput();
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return output;
}

App::App(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(program, arguments);
    process_.waitForStarted(5000);
}

App::~App()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // A process halted by SIGSTOP does not act on SIGTERM until it continues, so terminate() would
    // only run into its time limit.
    resume();
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

std::optional<QString> App::waitForLine(const QString& prefix, double seconds)
{
    std::optional<QString> found;
    spinUntil(
        [&] {
            // Output is collected and searched from the start each time, so a line that arrived
            // during an earlier wait for another prefix is still found.
            seen_ += process_.readAllStandardOutput();
            for (const QByteArray& line : seen_.split('\n')) {
                const QString text = QString::fromUtf8(line);
                if (text.startsWith(prefix)) {
                    found = text.mid(prefix.size()).trimmed();
                    return true;
                }
            }
            return process_.state() == QProcess::NotRunning;
        },
        seconds);
    return found;
}

void App::stop()
{
    if (process_.processId() > 0 && ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP) == 0)
        stopped_ = true;
}

void App::resume()
{
    if (stopped_ && process_.processId() > 0)
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
    stopped_ = false;
}

QProcessEnvironment qtAppEnvironment(bool accessible)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first, so that a value inherited from this process cannot switch accessibility on
    // for the child.
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    if (accessible)
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

void setAccessibilityEnabled(bool enabled)
{
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    bus.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
             QVariant::fromValue(QDBusVariant(enabled)));
}

} // namespace tarvane::x11test
