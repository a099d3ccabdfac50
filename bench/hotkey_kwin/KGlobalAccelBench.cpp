// Press-to-handler latency of the global shortcut on KWin (Wayland), over
// kglobalaccel: the time from KWin having taken a Ctrl+Alt+A typed through
// its fake input (the round trip done) to the handler running, over 100
// presses. Prints the median, the 90th percentile and the extremes.
// KWin offers fake input to a program its desktop file names: this one
// writes its own before it connects.
#include "fake-input-client-protocol.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/wayland/HeldKeys.h"
#include "platform/wayland/KGlobalAccelHotkeys.h"
#include "platform/x11/QtMainQueue.h"
#include "shortcut/Hotkey.h"
#include "shortcut/HotkeyManager.h"
#include "support/Spin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace tarvane;

namespace {

// The first bound of the run: presses that reach the handler and those that do not add up to this
// number.
constexpr int kPresses = 100;
// What gets registered, while kChord is what gets typed. The two must name the same keys: Command
// stands for the Ctrl key here and Option for Alt, so changing one without the other makes each
// press count as missed.
constexpr Shortcut kShortcut{0, CarbonModifiers::Command | CarbonModifiers::Option};
// evdev: left Ctrl, left Alt, A.
constexpr uint32_t kChord[] = {29, 56, 30};

// Set by global() during the first round trip in main. It stays null when the compositor does not
// announce the interface, so main tests it before the first request.
org_kde_kwin_fake_input* fake = nullptr;

// Called once per announced global while main waits in its round trip. Key requests exist from
// version 4 of the interface, and binding a version above the announced one is a protocol error,
// hence the test before the bind.
void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

// libwayland keeps the pointer to this table and does not copy it, so it has to live as long as
// the registry. Both entries must be filled, even the one that does nothing.
const wl_registry_listener registryListener{global, globalRemove};

void allowFakeInput()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    // QFile does not create missing folders, so opening the file would fail without this.
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/tarvane-hotkey-kwin-bench.desktop"));
    if (file.open(QIODevice::WriteOnly))
        file.write("[Desktop Entry]\nType=Application\nName=Tarvane bench\nNoDisplay=true\nExec="
                   + QCoreApplication::applicationFilePath().toUtf8()
                   + "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
}

// Sends the three keys in the same order for press and for release. The round trip flushes them
// and returns once the compositor has processed them, which is what lets main read the clock right
// after.
void typeChord(wl_display* display, uint32_t state)
{
    for (const uint32_t key : kChord)
        org_kde_kwin_fake_input_keyboard_key(fake, key, state);
    wl_display_roundtrip(display);
}

// Nearest rank on a sorted copy, so the caller's order is kept. With 100 values, 0.5 gives 0.5 *
// 99 + 0.5 = 50, index 50, and 0.9 gives 89.6, cut to index 89. The list must not be empty, since
// size() - 1 would wrap.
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
    if (!KGlobalAccelHotkeys::present()) {
        std::fprintf(stderr, "kwin hotkey bench: no kglobalaccel on the session bus\n");
        return 1;
    }
    allowFakeInput();
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwin hotkey bench: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fake) {
        std::fprintf(stderr, "kwin hotkey bench: KWin offers no fake input to this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "Tarvane bench", "typing the shortcut");
    wl_display_roundtrip(display);

    const SimKeyboardLayout layout = SimKeyboardLayout::us();
    QtMainQueue queue;
    // Shared between the service and the loop below, which waits on it to learn that the chord is
    // up again.
    HeldKeys held;
    KGlobalAccelHotkeys service(layout, queue, held, QStringLiteral("tarvane --invoke"));
    QElapsedTimer clock;
    qint64 handledAt = -1;
    HotkeyRegistry hotkeys(service);
    // The handler does nothing but stamp the clock, so the figure holds no work of its own.
    HotkeyManager manager(hotkeys, [] { return kShortcut; }, [&] { handledAt = clock.nsecsElapsed(); });
    manager.reload();
    if (manager.failed()) {
        std::fprintf(stderr, "kwin hotkey bench: Ctrl+Alt+A could not be registered\n");
        return 1;
    }

    std::vector<double> latencies;
    int missed = 0;
    clock.start();
    for (int i = 0; i < kPresses; ++i) {
        // Negative means not handled yet. Without this reset, the time of the previous press would
        // end the wait at once.
        handledAt = -1;
        typeChord(display, WL_KEYBOARD_KEY_STATE_PRESSED);
        const qint64 pressedAt = clock.nsecsElapsed();
        e2e::spinUntil([&] { return handledAt >= 0; }, 1);
        // The handler's stamp can precede pressedAt, which is read only after the round trip; such
        // a press counts as 0. Nanoseconds become milliseconds: 2,500,000 gives 2.5.
        if (handledAt < 0)
            ++missed;
        else
            latencies.push_back(static_cast<double>(std::max<qint64>(handledAt - pressedAt, 0)) / 1e6);
        // The keys must be up, and seen as up, before the next turn, or its chord would not be a
        // new press.
        typeChord(display, WL_KEYBOARD_KEY_STATE_RELEASED);
        e2e::spinUntil([&] { return !held.held(); }, 1);
        e2e::spinFor(0.02);
    }
    org_kde_kwin_fake_input_destroy(fake);
    wl_display_disconnect(display);
    // The percentiles and extremes below need at least one sample.
    if (latencies.empty()) {
        std::fprintf(stderr, "kwin hotkey bench: no press reached the handler\n");
        return 1;
    }
    std::printf("kglobalaccel press-to-handler latency over %zu presses (%d missed):\n", latencies.size(), missed);
    std::printf("  median %.3f ms, p90 %.3f ms, min %.3f ms, max %.3f ms\n", percentile(latencies, 0.5),
                percentile(latencies, 0.9), *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()));
    return missed == 0 ? 0 : 1;
}
