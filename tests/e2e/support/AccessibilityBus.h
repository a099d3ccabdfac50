#pragma once

#include <QProcessEnvironment>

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

} // namespace tarvane::e2e
