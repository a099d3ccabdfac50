// The resident program as users start it, with a tray host on the desktop:
// - start-up: from starting the process to its icon registered with the
//   host's watcher, over 15 starts (median, extremes);
// - idle: resident memory (RSS, and the PSS and private part, since most of
//   the resident pages are the Qt libraries' shared code) 2 s after start-up,
//   and the wake-ups (context switches of all its threads) over 10 s idle,
//   then while keys are typed elsewhere on the desktop (nothing of ours has
//   the focus), which the program at rest has no reason to hear.
// For comparison it prints the same memory of a bare QApplication with a tray
// icon and a menu of nine items, when given its path: the floor of any Qt
// tray program on this desktop.
//   tarvane_app_bench [FLOOR_PROGRAM]
#include "TarvaneApp.h"
#include "TrayMenu.h"

#include "support/Spin.h"
#include "support/Tool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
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

void printMemory(const char* what, const Memory& memory)
{
    std::printf("%s: RSS %.1f MiB, PSS %.1f MiB, private %.1f MiB\n", what, memory.rss / 1024, memory.pss / 1024,
                memory.privateKiB / 1024);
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
    printMemory("idle after 12 s", memoryOf(tarvane.pid()));

    if (argc > 1) {
        QProcess floor;
        floor.start(QString::fromLocal8Bit(argv[1]), {});
        if (floor.waitForStarted(5000)) {
            spinFor(2);
            printMemory("floor: a bare Qt tray program", memoryOf(floor.processId()));
            floor.terminate();
            floor.waitForFinished(3000);
        }
    }
    return 0;
}
