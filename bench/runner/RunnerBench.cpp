// Figures of the assistant runner against a stand-in for claude:
//  - stream throughput: lines per second through read, split, parse and
//    delivery for 100 000 delta lines, against a bare reader of the same
//    pipe that only splits lines (the floor);
//  - overhead: time from run() to the first delta and to finished, against
//    the same stand-in spawned and read directly.
#include "assistant/ClaudeRunner.h"
#include "assistant/LineBuffer.h"
#include "model/Log.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using tarvane::ClaudeRunner;

namespace {

constexpr int streamLines = 100000;
constexpr int streamRounds = 9;
constexpr int latencyRuns = 40;

// A text delta as the CLI writes it: its own key order (not the sorted one of
// QJsonObject), no spaces.
QString deltaLine(const QString& text)
{
    const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).chopped(1).sliced(1);
    return QString::fromUtf8(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,)"
                             R"("delta":{"type":"text_delta","text":)" + quoted + R"(}},)"
                             R"("session_id":"0f9c7a52-6b1e-4a43-9d49-2b8c8a3f5e11","parent_tool_use_id":null,)"
                             R"("uuid":"5a1e3f8e-1c1b-4d0e-8a55-5b4f4a9a2d10","api_message_id":"msg_01XFDUDYJgAACzvnptvVoYEL"})");
}

void writeScript(const QString& path, const QStringList& steps)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(steps.join('\n').toUtf8() + '\n');
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Spawns the stand-in and reads its output with plain reads, splitting lines.
struct DirectTimes {
    double firstLine;
    double end;
    long lines;
};

DirectTimes readDirectly()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(RUNNER_STANDIN), nullptr};
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, RUNNER_STANDIN, &actions, nullptr, argv, environ) != 0)
        std::abort();
    ::close(pipeFds[1]);
    tarvane::LineBuffer buffer;
    DirectTimes times{-1, 0, 0};
    std::vector<char> chunk(65536);
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], chunk.data(), chunk.size());
        if (n <= 0)
            break;
        buffer.append(QByteArrayView(chunk.data(), n));
        while (buffer.nextLine()) {
            if (times.lines++ == 0)
                times.firstLine = clock.nsecsElapsed() / 1e6;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    times.end = clock.nsecsElapsed() / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return times;
}

// The same stand-in read through QProcess on the event loop, only splitting lines.
double readWithQProcess()
{
    QProcess process;
    tarvane::LineBuffer buffer;
    long lines = 0;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        buffer.append(process.readAllStandardOutput());
        while (buffer.nextLine())
            ++lines;
    });
    bool ended = false;
    QObject::connect(&process, &QProcess::finished, [&] { ended = true; });
    QElapsedTimer clock;
    clock.start();
    process.start(RUNNER_STANDIN, {});
    process.closeWriteChannel();
    QDeadlineTimer deadline(60000);
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (lines != streamLines)
        std::fprintf(stderr, "unexpected count: %ld lines through QProcess\n", lines);
    return clock.nsecsElapsed() / 1e6;
}

struct RunnerTimes {
    double firstDelta;
    double end;
    long deltas;
};

RunnerTimes readWithRunner(ClaudeRunner& runner)
{
    RunnerTimes times{-1, -1, 0};
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    runner.run("S", "U", {}, "claude-sonnet-5", [&](const ClaudeRunner::Event& event) {
        if (event.kind == ClaudeRunner::Event::Kind::delta) {
            if (times.deltas++ == 0)
                times.firstDelta = clock.nsecsElapsed() / 1e6;
            return;
        }
        times.end = clock.nsecsElapsed() / 1e6;
        ended = true;
    });
    QDeadlineTimer deadline(60000);
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    tarvane::Prefs::useStore(std::make_shared<tarvane::MemorySettingsStore>());
    tarvane::Prefs::d().setValue("claudePath", QString(RUNNER_STANDIN));
    const QString script = root.path() + "/script.txt";
    // The runner's child and the direct spawn read the same script.
    qputenv("CLAUDE_STANDIN_SCRIPT", script.toUtf8());
    ClaudeRunner runner;

    for (const char* verb : {"outbulk", "outeach"}) {
        writeScript(script, {QString(verb) + " " + deltaLine("mot ") + " " + QString::number(streamLines)});
        std::vector<double> floorRates, qprocessRates, runnerRates, ratios;
        for (int round = 0; round < streamRounds; ++round) {
            const DirectTimes direct = readDirectly();
            const RunnerTimes viaRunner = readWithRunner(runner);
            if (direct.lines != streamLines || viaRunner.deltas != streamLines)
                std::fprintf(stderr, "unexpected counts: %ld lines, %ld deltas\n", direct.lines, viaRunner.deltas);
            floorRates.push_back(streamLines / (direct.end / 1000.0));
            qprocessRates.push_back(streamLines / (readWithQProcess() / 1000.0));
            runnerRates.push_back(streamLines / (viaRunner.end / 1000.0));
            // Each round's pair ran back to back, under the same load.
            ratios.push_back(runnerRates.back() / floorRates.back());
        }
        const double floorRate = median(floorRates);
        const double runnerRate = median(runnerRates);
        std::printf("stream of %d delta lines, %s (median of %d)\n", streamLines,
                    verb == std::string("outbulk") ? "written in 60 kB blocks" : "one write per line", streamRounds);
        std::printf("  floor (read and split only):       %10.0f lines/s\n", floorRate);
        const double qprocessRate = median(qprocessRates);
        std::printf("  QProcess reader (read and split):  %10.0f lines/s\n", qprocessRate);
        std::printf("  runner (read, split, parse, post): %10.0f lines/s\n", runnerRate);
        std::printf("  ratio to the floor: %.2f of the medians, %.2f median of the rounds (%.2f to %.2f) "
                    "(target >= 0.5); to the QProcess reader: %.2f\n",
                    runnerRate / floorRate, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), runnerRate / qprocessRate);
    }

    writeScript(script, {"out " + deltaLine("Bonjour"), "out {\"type\":\"result\",\"is_error\":false,\"result\":\"Bonjour\"}"});
    std::vector<double> directFirst, directEnd, runnerFirst, runnerEnd;
    for (int i = 0; i < latencyRuns; ++i) {
        const DirectTimes direct = readDirectly();
        const RunnerTimes viaRunner = readWithRunner(runner);
        directFirst.push_back(direct.firstLine);
        directEnd.push_back(direct.end);
        runnerFirst.push_back(viaRunner.firstDelta);
        runnerEnd.push_back(viaRunner.end);
    }
    std::printf("overhead over %d runs (median, ms)\n", latencyRuns);
    std::printf("  first delta: direct %.3f, runner %.3f, added %.3f\n", median(directFirst), median(runnerFirst),
                median(runnerFirst) - median(directFirst));
    std::printf("  finished:    direct %.3f, runner %.3f, added %.3f (target < 5)\n", median(directEnd),
                median(runnerEnd), median(runnerEnd) - median(directEnd));
    tarvane::Log::flush();
    return 0;
}
