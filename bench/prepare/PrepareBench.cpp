// Choosing an action to the first text delta, with the real claude CLI
// against a loopback Messages API server: a cold run (the child is spawned
// when the action is chosen) against a prepared one (spawned while the user
// reads the menu: 1.5 s before the choice, or the milliseconds given as the
// first argument). Both in each round, in turn, so that both meet the same
// machine; medians over the rounds. Then a prepared child left waiting as
// long as a popup left open (60 s, or the seconds given as the second
// argument): the children started meanwhile beyond the first (renewals), their
// CPU time per minute, and the choice to first delta at the end against the
// cold median.
#include "MessagesServer.h"

#include "assistant/ClaudeRunner.h"
#include "model/Log.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using tarvane::ClaudeRunner;

namespace {

constexpr int rounds = 20;

void spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds from the choice (the run call) to the first delta; -1 on failure.
double timeToFirstDelta(ClaudeRunner& runner, const QString& systemPrompt, const QString& message)
{
    double first = -1;
    bool ended = false;
    QElapsedTimer clock;
    clock.start();
    runner.run(systemPrompt, message, {}, "claude-sonnet-5", [&](const ClaudeRunner::Event& event) {
        if (event.kind == ClaudeRunner::Event::Kind::delta && first < 0)
            first = clock.nsecsElapsed() / 1e6;
        if (event.kind != ClaudeRunner::Event::Kind::delta)
            ended = true;
        if (event.kind == ClaudeRunner::Event::Kind::failed)
            std::fprintf(stderr, "run failed: %s\n", qPrintable(event.text));
    });
    spinUntil([&] { return ended; }, 60000);
    return first;
}

// Fields of /proc/PID/stat after the command's name, from the state on.
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

double ticksToSeconds(double ticks)
{
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

QList<qint64> children()
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> fields = statFields(entry.toLongLong());
        if (fields.size() > 1 && fields[1].toLongLong() == QCoreApplication::applicationPid())
            found << entry.toLongLong();
    }
    return found;
}

// CPU seconds of this process's children: those reaped, and those running.
double childrenCpuSeconds()
{
    const QList<QByteArray> own = statFields(QCoreApplication::applicationPid());
    double ticks = own.size() > 14 ? own[13].toDouble() + own[14].toDouble() : 0;
    for (const qint64 child : children()) {
        const QList<QByteArray> fields = statFields(child);
        if (fields.size() > 14)
            ticks += fields[11].toDouble() + fields[12].toDouble() + fields[13].toDouble() + fields[14].toDouble();
    }
    return ticksToSeconds(ticks);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int menuReadingMs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 1500;
    const int openSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    if (!QFileInfo(CLAUDE_CLI).isExecutable()) {
        std::fprintf(stderr, "the claude CLI is not installed at %s\n", CLAUDE_CLI);
        return 1;
    }
    QTemporaryDir root;
    QDir().mkpath(root.path() + "/home");
    qputenv("HOME", (root.path() + "/home").toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
        if (name.startsWith("ANTHROPIC_") || name.startsWith("CLAUDE_"))
            qunsetenv(name.toUtf8());
    }
    tarvane::Prefs::useStore(std::make_shared<tarvane::MemorySettingsStore>());
    tarvane::Prefs::d().setValue("claudePath", CLAUDE_CLI);

    tarvane::test::MessagesServer server;
    if (!server.listen())
        return 1;
    ClaudeRunner runner;
    QProcessEnvironment extra;
    extra.insert("DISABLE_TELEMETRY", "1");
    extra.insert("DISABLE_ERROR_REPORTING", "1");
    extra.insert("DISABLE_AUTOUPDATER", "1");
    extra.insert("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    extra.insert("ANTHROPIC_BASE_URL", server.baseUrl());
    extra.insert("ANTHROPIC_API_KEY", "sk-ant-test");
    runner.setExtraEnvironment(extra);

    const QString systemPrompt = QStringLiteral("Tu es le tarvane de Zoé. Ne renvoie QUE le texte demandé.");
    const QString message = QStringLiteral("CONSIGNE\nCorrige.\n\nTEXTE\nJ'ai manger.");
    // Once each first, so that the CLI's files are in the page cache.
    timeToFirstDelta(runner, systemPrompt, message);
    std::vector<double> cold;
    std::vector<double> prepared;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        const double c = timeToFirstDelta(runner, systemPrompt, message);
        runner.prepare(systemPrompt, {}, "claude-sonnet-5", QStringLiteral("CONSIGNE\n"));
        spinUntil([] { return false; }, menuReadingMs);
        const bool waiting = runner.hasPrepared();
        const double p = timeToFirstDelta(runner, systemPrompt, message);
        if (c < 0 || p < 0 || !waiting) {
            ++failures;
            continue;
        }
        cold.push_back(c);
        prepared.push_back(p);
    }
    tarvane::Log::flush();
    if (cold.empty()) {
        std::fprintf(stderr, "no round succeeded\n");
        return 1;
    }
    const double coldMedian = median(cold);
    const double preparedMedian = median(prepared);
    std::printf("choice to first delta, real claude CLI, loopback server, %zu rounds (%d failed)\n", cold.size(),
                failures);
    std::printf("  cold      median %7.1f ms   min %7.1f   max %7.1f\n", coldMedian,
                *std::min_element(cold.begin(), cold.end()), *std::max_element(cold.begin(), cold.end()));
    std::printf("  prepared  median %7.1f ms   min %7.1f   max %7.1f   (spawned %d ms before the choice)\n",
                preparedMedian, *std::min_element(prepared.begin(), prepared.end()),
                *std::max_element(prepared.begin(), prepared.end()), menuReadingMs);
    std::printf("  prepared / cold = %.2f (goal at most 0.55)\n", preparedMedian / coldMedian);

    // A popup left open: the child is started as the menu shows, then waits.
    const double cpuBefore = childrenCpuSeconds();
    runner.prepare(systemPrompt, {}, "claude-sonnet-5", QStringLiteral("CONSIGNE\n"));
    QSet<qint64> seen;
    QElapsedTimer open;
    open.start();
    while (open.elapsed() < openSeconds * 1000) {
        for (const qint64 child : children())
            seen.insert(child);
        spinUntil([] { return false; }, 100);
    }
    const bool waiting = runner.hasPrepared();
    const double cpu = childrenCpuSeconds() - cpuBefore;
    const double late = timeToFirstDelta(runner, systemPrompt, message);
    const double perMinute = 60.0 / openSeconds;
    std::printf("a prepared child left waiting %d s: %lld renewals, %.1f a minute (goal at most 1); "
                "%.3f CPU-seconds a minute, its start included (goal under 0.300); still waiting at the end: %s\n",
                openSeconds, static_cast<long long>(std::max<qsizetype>(0, seen.size() - 1)),
                std::max<qsizetype>(0, seen.size() - 1) * perMinute, cpu * perMinute, waiting ? "yes" : "no");
    std::printf("  then choice to first delta %.1f ms, / cold median = %.2f (goal at most 0.55)\n", late,
                late / coldMedian);
    tarvane::Log::flush();
    return 0;
}
