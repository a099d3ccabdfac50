// Hot key to popup, as a user meets it: mousepad in front with a line
// selected, Tarvane running, a synthetic Ctrl+Alt+A (XTest) posted; the time
// until Tarvane's popup is the active window (it holds the keyboard), the
// selection having been read through accessibility. Escape closes it and
// mousepad is in front again before the next press. 30 presses: median,
// 90th percentile and extremes, plus how the selection was read. The first
// argument is the pause in seconds before each press (0.7 by default); past
// 1.5 s the program has given back what the previous popup read in, as after
// any pause of a user's.
#include "TarvaneApp.h"

#include "platform/x11/X11Desktop.h"
#include "support/AppProcess.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tarvane;
using namespace tarvane::e2e;

namespace {

constexpr int kPresses = 30;
constexpr std::uint32_t kEscape = 53;

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const double pause = argc > 1 ? std::max(0.7, std::atof(argv[1])) : 0.7;
    X11Desktop x11;
    Desktop& desktop = x11.desktop();
    auto frontPid = [&]() -> qint64 {
        const auto front = desktop.workspace.frontmostApplication();
        return front ? front->pid : 0;
    };

    QTemporaryDir files;
    const QString note = files.filePath(QStringLiteral("note.txt"));
    QFile file(note);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("Peux-tu venir demain matin avec les clés ?\nMerci.\n");
    file.close();
    AppProcess mousepad(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), note});
    if (!activateWindowOf(mousepad.pid()))
        return 1;
    TarvaneApp tarvane;
    if (!tarvane.start())
        return 1;
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")});
    spinFor(0.5);

    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < kPresses; ++i) {
        if (!spinUntil([&] { return frontPid() == mousepad.pid(); }, 5)) {
            activateWindowOf(mousepad.pid());
        }
        // Presses closer than 0.6 s would make a double press.
        spinFor(pause);
        QElapsedTimer clock;
        clock.start();
        desktop.input.keyPress(0, EventFlags::Command | EventFlags::Option);
        if (!spinUntil([&] { return frontPid() == tarvane.pid(); }, 3)) {
            ++missed;
            continue;
        }
        latencies.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        spinFor(0.15);
        desktop.input.keyPress(kEscape, EventFlags::None);
    }
    const QStringList lines = tarvane.logLines();
    if (qEnvironmentVariableIsSet("BENCH_LOG"))
        for (const QString& line : lines) std::fprintf(stderr, "%s\n", qPrintable(line));
    const int byAccessibility = lines.filter(QStringLiteral("par accessibilité")).size();
    const int reads = lines.filter(QStringLiteral("lecture : ")).size();
    if (latencies.empty()) {
        std::fprintf(stderr, "popup bench: the popup never held the keyboard\n%s\n", qPrintable(lines.join(u'\n')));
        return 1;
    }
    std::printf("%.1f s before each press: ", pause);
    std::printf("hot key to popup holding the keyboard, %zu presses (%d missed): median %.1f ms, p90 %.1f ms, "
                "min %.1f ms, max %.1f ms; %d of %d reads through accessibility\n",
                latencies.size(), missed, percentile(latencies, 0.5), percentile(latencies, 0.9),
                *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()), byAccessibility, reads);
    return 0;
}
