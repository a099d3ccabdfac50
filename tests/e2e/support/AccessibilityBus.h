#pragma once

#include <QProcessEnvironment>
#include <QtGlobal>

#include <vector>

namespace tarvane::e2e {

// How a Qt program started by a test stands to the accessibility bus.
enum class QtAccessibility {
    on,          // always on, whatever the bus says
    off,         // as the bus's IsEnabled says
    unreachable, // no session bus, so no accessibility bus either
};

// The environment of a Qt application a test starts, on the xcb platform.
QProcessEnvironment qtAppEnvironment(QtAccessibility accessibility);

// Sets org.a11y.Status IsEnabled on the session bus.
void setAccessibilityEnabled(bool enabled);

// This desktop's accessibility bus: its launcher, its registry and the bus's
// own daemon, found by the desktop's TARVANE_DESKTOP_ID in their environment
// (never another desktop's, nor the session bus's daemon). None outside
// scripts/desktop.sh.
std::vector<qint64> accessibilityBusProcesses();

// Ends them and starts a new launcher, as a session that restarts its
// accessibility does; false when one of them would not end.
bool restartAccessibilityBus();

} // namespace tarvane::e2e
