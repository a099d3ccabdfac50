// From PopupController::show to the popup mapped and holding the keyboard,
// with mousepad in front beforehand as after a press of the shortcut: the
// first show of the process (styles, fonts and the first window made), then
// the median, 90th percentile and extremes over 50 more. Runs under
// scripts/desktop.sh (TARVANE_DESKTOP_WM=xfwm4 for xfwm4).
#include "model/Log.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11WindowFocus.h"
#include "popup/PopupController.h"
#include "support/AppProcess.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// Shows after the first one, which is reported apart and not part of the median.
constexpr int kShows = 50;

// Runs that never answer: only the window is measured.
class SilentRunner final : public AssistantRunner {
public:
    // Drops the event handler, so no answer event ever reaches the popup and its drawing stays out
    // of the figures.
    void run(const QString&, const QString&, const QStringList&, const QString&, EventHandler) override {}
    bool isRunning() const override { return false; }
    void stop() override {}
};

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// The identifier comes with a line end, trimmed so that it can be compared with mousepad's. When
// the tool fails the string is empty and matches no window.
QString activeWindow()
{
    const auto out = e2e::runTool(u"xdotool"_s, {u"getactivewindow"_s});
    return out ? QString::fromUtf8(out->trimmed()) : QString();
}

// Milliseconds spent inside show() itself, for each show.
std::vector<double> inShow;

// Milliseconds from show() until the panel holds the keyboard; negative when it never did.
double timeOneShow(PopupController& controller, const Capture& capture)
{
    QElapsedTimer clock;
    clock.start();
    controller.show(capture, Action::defaults(), false);
    // Recorded before the wait, so a show that times out has its entry too. The list thus holds
    // one entry per call, the first show in front, which the last figures in main count on.
    inShow.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    const PopupPanel* panel = controller.panel();
    // No event loop runs in main, so events have to be processed here for the panel to learn that
    // it became active. The wait is given up after 3000 ms.
    while (!panel->isActiveWindow()) {
        if (clock.elapsed() > 3000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Started before everything else: the start-up figure covers the application, the desktop
    // connection and also the launch of mousepad.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTemporaryDir home;
    // Set before the application object exists, so that whatever looks up its data or
    // configuration folder later gets the temporary one.
    qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
    QApplication app(argc, argv);
    X11Desktop x11;
    Desktop& desktop = x11.desktop();
    X11Connection connection;
    X11WindowFocus focus(connection);

    QFile note(home.path() + u"/note.txt"_s);
    note.open(QIODevice::WriteOnly);
    note.write("Peux-tu venir demain ?\n");
    // Closing writes out the buffered text before mousepad opens the file.
    note.close();
    // Without its own server, mousepad does not hand the file to an instance already running,
    // whose window would not belong to this process id.
    e2e::AppProcess mousepad(u"mousepad"_s, {u"--disable-server"_s, note.fileName()});
    const auto window = mousepad.started() ? e2e::activateWindowOf(mousepad.pid()) : std::nullopt;
    if (!window) {
        std::fprintf(stderr, "mousepad showed no window (run under scripts/desktop.sh)\n");
        return 1;
    }

    PopupServices services = PopupController::liveServices(desktop);
    // Replaces one service of the live set; the rest stays as in the program.
    services.makeRunner = [] { return std::make_unique<SilentRunner>(); };
    PopupController controller(desktop, focus, services);
    // Built after mousepad was activated, so the application recorded as frontmost is the one the
    // popup will take the keyboard from.
    const Capture capture{u"Peux-tu venir demain ?"_s, QRectF(360, 600, 180, 18),
                          desktop.workspace.frontmostApplication(), false};
    const double startup = static_cast<double>(sinceStart.nsecsElapsed()) / 1e6;

    // Restores the starting state of each show. The popup is closed first, then mousepad is
    // activated and polled until it really is the active window, and a short pause lets things
    // settle before the clock starts again.
    auto giveBackToMousepad = [&] {
        controller.close();
        e2e::runTool(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, *window});
        e2e::spinUntil([&] { return activeWindow() == *window; }, 3);
        e2e::spinFor(0.05);
    };

    const double first = timeOneShow(controller, capture);
    std::vector<double> times;
    int refused = first < 0 ? 1 : 0;
    for (int i = 0; i < kShows; ++i) {
        giveBackToMousepad();
        const double ms = timeOneShow(controller, capture);
        // A timed-out show is counted apart; its -1 would otherwise pull down the median and the
        // minimum.
        if (ms < 0)
            ++refused;
        else
            times.push_back(ms);
    }
    controller.close();
    e2e::spinFor(0.1);
    Log::flush();

    std::printf("popup show to mapped and holding the keyboard (mousepad in front before each)\n");
    std::printf("  start-up of this program before the first show: %.1f ms\n", startup);
    std::printf("  first show: %.2f ms (target < 120 ms)\n", first);
    // When all later shows timed out there is nothing to take a percentile or minimum of.
    if (!times.empty()) {
        std::printf("  next %zu shows: median %.2f ms (target < 30 ms), p90 %.2f ms, min %.2f ms, max %.2f ms\n",
                    times.size(), percentile(times, 0.5), percentile(times, 0.9),
                    *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
    }
    // Skips the first entry. The rest holds kShows values even when some shows timed out, so this
    // median can rest on more samples than the one above.
    std::printf("  of which inside show() itself: first %.2f ms, median of the next %.2f ms\n", inShow.front(),
                percentile(std::vector<double>(inShow.begin() + 1, inShow.end()), 0.5));
    std::printf("  shows that never got the keyboard within 3 s: %d\n", refused);
    // 2 tells shows that missed the keyboard from 1, a mousepad that never appeared.
    return refused == 0 ? 0 : 2;
}
