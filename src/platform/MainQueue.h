#pragma once

#include <functional>

namespace tarvane {

// The main thread's queue of steps. Every delayed step of the program goes
// through it, so tests can swap in a virtual clock.
class MainQueue {
public:
    using Step = std::function<void()>;

    virtual ~MainQueue() = default;

    // Runs the step on the main thread, after the current one.
    virtual void post(Step step) = 0;
    // Runs the step on the main thread once `seconds` have passed.
    virtual void after(double seconds, Step step) = 0;
    // Seconds on a monotonic clock; only differences are meaningful.
    virtual double now() const = 0;
};

} // namespace tarvane
