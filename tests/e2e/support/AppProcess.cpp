/*
 * Runs one child process and gathers its standard output in seen_, where waitForLine looks for
 * whole lines while the event loop turns. The destructor ends the child, and resumes it first if
 * stop() had suspended it.
 */
#include "support/AppProcess.h"

#include "support/Spin.h"

#include <csignal>

namespace tarvane::e2e {

AppProcess::AppProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                       Errors errors)
{
    process_.setProcessEnvironment(environment);
    if (errors == Errors::forwarded)
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(program, arguments);
    // Blocks for up to 5 seconds; a failed start shows only in started().
    started_ = process_.waitForStarted(5000);
}

AppProcess::~AppProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // A stopped process does not act on SIGTERM until it is continued.
    resume();
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

std::optional<QString> AppProcess::waitForLine(const QString& prefix, double seconds)
{
    std::optional<QString> found;
    spinUntil(
        [&] {
            seen_ += process_.readAllStandardOutput();
            found = seenLine(prefix);
            // Also ends when the process has quit, as no further line can come.
            return found || process_.state() == QProcess::NotRunning;
        },
        seconds);
    return found;
}

std::optional<QString> AppProcess::seenLine(const QString& prefix) const
{
    // A line still being written may not hold all of its value yet.
    const qsizetype end = seen_.lastIndexOf('\n');
    if (end < 0)
        return std::nullopt;
    // With "ready 42\nte" received, only "ready 42" is searched. The first match wins, so a
    // repeated call with the same prefix returns the same line.
    for (const QByteArray& line : seen_.left(end).split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(prefix))
            return text.mid(prefix.size()).trimmed();
    }
    return std::nullopt;
}

void AppProcess::stop()
{
    // The pid is 0 when nothing runs, and kill with 0 would signal the tests' own process group.
    if (pid() > 0 && ::kill(static_cast<pid_t>(pid()), SIGSTOP) == 0)
        stopped_ = true;
}

void AppProcess::resume()
{
    if (stopped_ && pid() > 0)
        ::kill(static_cast<pid_t>(pid()), SIGCONT);
    stopped_ = false;
}

} // namespace tarvane::e2e
