// Press-to-handler latency of the global shortcut on the X server: the time
// from posting a synthetic Ctrl+Alt+A (XTest) to the handler running, over
// 100 presses. Prints the median, the 90th percentile and the extremes.
#include "platform/x11/X11Desktop.h"
#include "shortcut/Hotkey.h"
#include "shortcut/HotkeyManager.h"
#include "support/Spin.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvane;

namespace {

constexpr int kPresses = 100;
// Key code 0 is the A key in the Carbon numbering, and Command and Option play the part of Ctrl
// and Alt here. The synthetic press below spells the same modifiers as EventFlags, so a change
// here needs one there too.
constexpr Shortcut kShortcut{0, CarbonModifiers::Command | CarbonModifiers::Option};

// Nearest rank on a sorted copy. With 100 values, 0.9 gives 89.1 + 0.5, cut to index 89, the 90th
// smallest. The list must not be empty, as size() - 1 would wrap around.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    X11Desktop x11;
    Desktop& desktop = x11.desktop();

    QElapsedTimer clock;
    QEventLoop waiting;
    qint64 handledAt = -1;
    HotkeyRegistry registry(desktop.hotkeys);
    // The time is taken before anything else in the handler, on the clock that also stamps the
    // press, so the two can be subtracted.
    HotkeyManager manager(registry, [] { return kShortcut; }, [&] {
        handledAt = clock.nsecsElapsed();
        waiting.quit();
    });
    manager.reload();
    if (manager.failed()) {
        std::fprintf(stderr, "hotkey bench: Ctrl+Alt+A could not be registered\n");
        return 1;
    }

    std::vector<double> latencies;
    int missed = 0;
    clock.start();
    for (int i = 0; i < kPresses; ++i) {
        handledAt = -1;
        // A new timer for each press: it is destroyed at the end of the round, so an old timeout
        // cannot end the wait for a later press.
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &waiting, &QEventLoop::quit);
        const qint64 pressedAt = clock.nsecsElapsed();
        desktop.input.keyPress(kShortcut.keyCode, EventFlags::Command | EventFlags::Option);
        // The handler may already have run inside keyPress. Its quit() would then have found no
        // running loop, and entering the loop now would wait out the whole second.
        if (handledAt < 0) {
            timeout.start(1000);
            waiting.exec();
        }
        if (handledAt < 0)
            ++missed;
        else
            latencies.push_back(static_cast<double>(handledAt - pressedAt) / 1e6);
        e2e::spinFor(0.02); // the release and anything else settle
    }
    if (latencies.empty()) {
        std::fprintf(stderr, "hotkey bench: no press reached the handler\n");
        return 1;
    }
    std::printf("hotkey press-to-handler latency over %zu presses (%d missed):\n", latencies.size(), missed);
    std::printf("  median %.3f ms, p90 %.3f ms, min %.3f ms, max %.3f ms\n", percentile(latencies, 0.5),
                percentile(latencies, 0.9), *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()));
    // Any missed press makes the exit code 1, although the figures are printed.
    return missed == 0 ? 0 : 1;
}
