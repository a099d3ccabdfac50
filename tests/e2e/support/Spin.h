#pragma once

#include <functional>

namespace tarvane::e2e {

// Runs the Qt event loop (timers fire, the clipboard is served, deferred
// deletions happen) until `done` holds or `seconds` have passed; false on
// time-out.
bool spinUntil(const std::function<bool()>& done, double seconds);
void spinFor(double seconds);

} // namespace tarvane::e2e
