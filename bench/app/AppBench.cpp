// The resident program as users start it, with a tray host on the desktop:
// - start-up: from starting the process to its icon registered with the
//   host's watcher, over 15 starts (median, extremes);
// - idle: resident memory (RSS, and the PSS and private part, since most of
//   the resident pages are the Qt libraries' shared code) 2 s after start-up,
//   and the wake-ups (context switches of all its threads) over 10 s idle,
//   then while keys are typed elsewhere on the desktop (nothing of ours has
//   the focus), which the program at rest has no reason to hear.
// For comparison it prints the same start-up and memory of a bare QApplication
// with a tray icon and a menu of nine items, when given its path: the floor of
// any Qt tray program on this desktop.
// Then, when the claude CLI is installed, the program in use, with mousepad
// in front and the CLI against a loopback Messages API server:
// - light again: resident memory once each of POPUPS popups (50) is closed,
//   their answers of 500, 5 000 and 50 000 characters in turn, beside the
//   idle figure;
// - a popup left open OPEN seconds (60) at its menu, then as long with its
//   answer shown: the renewals of the prepared claude child, and the CPU time
//   of the program and its children, per open minute.
//   tarvane_app_bench [FLOOR_PROGRAM [POPUPS [OPEN]]]
#include "MessagesServer.h"
#include "TarvaneApp.h"
#include "TrayMenu.h"

#include "support/AppProcess.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tarvane::e2e;

namespace {

constexpr int kStarts = 15;
constexpr double kIdleSeconds = 10;
constexpr int kTypedKeys = 40;

struct Memory {
    double rss = 0, pss = 0, privateKiB = 0;
};

Memory memoryOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    Memory memory;
    if (!file.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const double kib = parts[1].toDouble();
        if (parts[0] == "Rss:")
            memory.rss = kib;
        else if (parts[0] == "Pss:")
            memory.pss = kib;
        else if (parts[0] == "Private_Clean:" || parts[0] == "Private_Dirty:")
            memory.privateKiB += kib;
    }
    return memory;
}

long contextSwitches(qint64 pid)
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.split(':').at(1).trimmed().toLong();
        }
    }
    return total;
}

// Key presses (F12, which nothing here takes) sent to whatever has the focus.
bool typeElsewhere()
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")};
    for (int i = 0; i < kTypedKeys; ++i)
        arguments << QStringLiteral("F12");
    return runTool(QStringLiteral("xdotool"), arguments).has_value();
}

// utime, stime, cutime and cstime of /proc/PID/stat, in seconds: the
// process's own CPU time and that of the children it has reaped.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return 0;
    double ticks = 0;
    for (int i = 11; i <= 14; ++i)
        ticks += fields[i].toDouble();
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = file.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children << entry.toLongLong();
    }
    return children;
}

// The program's CPU time with that of its children, reaped or still running.
double familyCpuSeconds(qint64 pid)
{
    double total = cpuSeconds(pid);
    for (const qint64 child : childrenOf(pid))
        total += cpuSeconds(child);
    return total;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printMemory(const char* what, const Memory& memory)
{
    std::printf("%s: RSS %.1f MiB, PSS %.1f MiB, private %.1f MiB\n", what, memory.rss / 1024, memory.pss / 1024,
                memory.privateKiB / 1024);
}

// Mousepad in front with its first line selected.
std::unique_ptr<AppProcess> mousepadWithSelection(const QTemporaryDir& files)
{
    const QString note = files.filePath(QStringLiteral("note.txt"));
    QFile file(note);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write("Peux-tu venir demain matin avec les clés ?\nMerci.\n");
    file.close();
    auto mousepad = std::make_unique<AppProcess>(QStringLiteral("mousepad"), QStringList{"--disable-server", note});
    if (!activateWindowOf(mousepad->pid()))
        return nullptr;
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")});
    spinFor(0.5);
    return mousepad;
}

// An answer of about `characters` characters, in pieces of some fifty.
tarvane::test::MessagesServer::Reply answerOf(int characters)
{
    QStringList deltas;
    const QString piece = QStringLiteral("Une réponse qui s'allonge, phrase après phrase. ");
    for (int written = 0; written < characters; written += static_cast<int>(piece.size()))
        deltas << piece;
    return {deltas, 0, std::nullopt};
}

class InUse {
public:
    InUse(TarvaneApp& tarvane, qint64 mousepad) : tarvane_(tarvane), mousepad_(mousepad) {}

    // Hot key, the popup in front holding the keyboard.
    bool open()
    {
        if (!spinUntil([&] { return activePid() == mousepad_; }, 5))
            activateWindowOf(mousepad_);
        // Presses closer than 0.6 s would make a double press.
        spinFor(0.7);
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+a")});
        return spinUntil([&] { return activePid() == tarvane_.pid(); }, 5);
    }
    // The action "3" chosen, until its answer is in.
    bool answer()
    {
        const qsizetype ended = endedRuns();
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("3")});
        return spinUntil([&] { return endedRuns() > ended; }, 60);
    }
    bool close()
    {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        return spinUntil([&] { return activePid() == mousepad_; }, 5);
    }
    // Over `seconds`: the distinct children seen and the CPU seconds of the family.
    std::pair<int, double> watch(double seconds)
    {
        QSet<qint64> seen;
        const double before = familyCpuSeconds(tarvane_.pid());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            for (const qint64 child : childrenOf(tarvane_.pid()))
                seen.insert(child);
            spinFor(0.05);
        }
        return {static_cast<int>(seen.size()), familyCpuSeconds(tarvane_.pid()) - before};
    }

private:
    qint64 activePid()
    {
        const auto pid = runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"),
                                                            QStringLiteral("getwindowpid")});
        return pid ? pid->trimmed().toLongLong() : 0;
    }
    qsizetype endedRuns() const { return tarvane_.logLines().filter(QStringLiteral("claude : fin")).size(); }

    TarvaneApp& tarvane_;
    qint64 mousepad_;
};

bool inUse(int popups, double openSeconds)
{
    if (!QFileInfo(QStringLiteral(CLAUDE_CLI)).isExecutable()) {
        std::printf("in use: skipped, the claude CLI is not installed (scripts/install-claude.sh)\n");
        return true;
    }
    const int sizes[] = {500, 5000, 50000};
    tarvane::test::MessagesServer server;
    if (!server.listen())
        return false;
    QList<tarvane::test::MessagesServer::Reply> replies;
    for (int i = 0; i < popups; ++i)
        replies << answerOf(sizes[i % 3]);
    replies << answerOf(500);
    server.script(replies);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("ANTHROPIC_BASE_URL"), server.baseUrl());
    extra.insert(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("sk-ant-test"));
    for (const char* name : {"DISABLE_TELEMETRY", "DISABLE_ERROR_REPORTING", "DISABLE_AUTOUPDATER",
                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"})
        extra.insert(QString::fromLatin1(name), QStringLiteral("1"));

    QTemporaryDir files;
    const auto mousepad = mousepadWithSelection(files);
    if (!mousepad)
        return false;
    TarvaneApp tarvane(QJsonObject{{"claudePath", QStringLiteral(CLAUDE_CLI)}}, extra);
    if (!tarvane.start())
        return false;
    spinFor(2);
    const Memory idle = memoryOf(tarvane.pid());
    InUse use(tarvane, mousepad->pid());

    std::vector<double> after;
    std::vector<double> afterPss;
    for (int i = 0; i < popups; ++i) {
        if (!use.open() || !use.answer() || !use.close()) {
            std::fprintf(stderr, "in use: popup %d did not go through\n%s\n", i + 1,
                         qPrintable(tarvane.logLines().join(u'\n')));
            return false;
        }
        // The program gives back what it can 1.5 s after the popup is gone.
        spinFor(2.5);
        const Memory memory = memoryOf(tarvane.pid());
        after.push_back(memory.rss / 1024);
        afterPss.push_back(memory.pss / 1024);
    }
    std::printf("in use: idle RSS %.1f MiB (PSS %.1f); 2.5 s after each of %d popups closed (answers of 500 / "
                "5 000 / 50 000 characters in turn): RSS min %.1f, median %.1f, max %.1f MiB (PSS median %.1f); "
                "after the last %+.1f MiB of idle (goal at most +3.0)\n",
                idle.rss / 1024, idle.pss / 1024, popups, *std::min_element(after.begin(), after.end()),
                median(after), *std::max_element(after.begin(), after.end()), median(afterPss),
                after.back() - idle.rss / 1024);

    if (!use.open())
        return false;
    const auto [menuChildren, menuCpu] = use.watch(openSeconds);
    if (!use.answer())
        return false;
    const auto [answerChildren, answerCpu] = use.watch(openSeconds);
    use.close();
    // The child seen first was there when the watch began: the others renew it.
    const double perMinute = 60 / openSeconds;
    std::printf("a popup left open %.0f s at its menu: %d renewals of the prepared child, %.3f CPU-seconds a "
                "minute; as long with its answer shown: %d renewals, %.3f CPU-seconds a minute (goal: at most "
                "one renewal a minute, none with the answer, under 0.300 CPU-seconds a minute)\n",
                openSeconds, std::max(0, menuChildren - 1), menuCpu * perMinute, std::max(0, answerChildren - 1),
                answerCpu * perMinute);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (!TrayItem::hostRegistered()) {
        std::fprintf(stderr, "app bench: no tray host; run under TARVANE_DESKTOP_TRAY=1 scripts/desktop.sh\n");
        return 1;
    }

    // The first synthetic keys on a new X server wake every client that runs
    // then, once, whatever it asks for: typed before anything of ours runs.
    typeElsewhere();

    std::vector<double> startups;
    for (int i = 0; i < kStarts; ++i) {
        TarvaneApp tarvane;
        QElapsedTimer clock;
        clock.start();
        if (!tarvane.launch())
            return 1;
        const bool registered = spinUntil([&] { return TrayItem::of(tarvane.pid()).has_value(); }, 10);
        if (!registered) {
            std::fprintf(stderr, "app bench: the icon never registered\n");
            return 1;
        }
        startups.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(startups.begin(), startups.end());
    std::printf("start-up to tray icon registered, %d starts: median %.1f ms, min %.1f ms, max %.1f ms\n", kStarts,
                startups[startups.size() / 2], startups.front(), startups.back());

    Memory idle;
    {
        TarvaneApp tarvane;
        if (!tarvane.start())
            return 1;
        spinFor(2);
        printMemory("idle after start-up", memoryOf(tarvane.pid()));
        const long before = contextSwitches(tarvane.pid());
        spinFor(kIdleSeconds);
        std::printf("wake-ups over %.0f s idle: %ld\n", kIdleSeconds, contextSwitches(tarvane.pid()) - before);
        const long beforeTyping = contextSwitches(tarvane.pid());
        if (typeElsewhere()) {
            spinFor(1);
            std::printf("wake-ups while %d keys are typed elsewhere: %ld\n", kTypedKeys,
                        contextSwitches(tarvane.pid()) - beforeTyping);
        }
        idle = memoryOf(tarvane.pid());
        printMemory("idle after 12 s", idle);
    }

    Memory floorMemory;
    if (argc > 1) {
        std::vector<double> floorStartups;
        for (int i = 0; i < kStarts; ++i) {
            QProcess floor;
            QElapsedTimer clock;
            clock.start();
            floor.start(QString::fromLocal8Bit(argv[1]), {});
            if (!floor.waitForStarted(5000)
                || !spinUntil([&] { return TrayItem::of(floor.processId()).has_value(); }, 10))
                break;
            floorStartups.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            if (i == kStarts - 1) {
                spinFor(2);
                floorMemory = memoryOf(floor.processId());
            }
            floor.terminate();
            floor.waitForFinished(3000);
        }
        if (!floorStartups.empty()) {
            std::sort(floorStartups.begin(), floorStartups.end());
            const double floorMedian = floorStartups[floorStartups.size() / 2];
            std::printf("floor start-up to tray icon registered: median %.1f ms, min %.1f ms, max %.1f ms; "
                        "Tarvane / floor = %.2f (goal at most 1.30)\n",
                        floorMedian, floorStartups.front(), floorStartups.back(),
                        startups[startups.size() / 2] / floorMedian);
            printMemory("floor: a bare Qt tray program", floorMemory);
            std::printf("idle RSS above the floor: %+.1f MiB (goal at most 1.0)\n",
                        (idle.rss - floorMemory.rss) / 1024);
        }
    }
    const int popups = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const double openSeconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
    return inUse(popups, openSeconds) ? 0 : 1;
}
