#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

    // Work that must not be lost with the process (the user's clipboard put
    // back): the step runs once at quit, unless the handle was dropped first.
    using QuitHandle = std::shared_ptr<Step>;
    [[nodiscard]] QuitHandle atQuit(Step step)
    {
        std::erase_if(quitSteps_, [](const auto& weak) { return weak.expired(); });
        auto handle = std::make_shared<Step>(std::move(step));
        quitSteps_.push_back(handle);
        return handle;
    }
    // The program quits: runs, once each, the steps whose handles are still held.
    void runQuitSteps()
    {
        for (const auto& weak : std::exchange(quitSteps_, {})) {
            if (const QuitHandle handle = weak.lock())
                if (Step step = std::exchange(*handle, {}))
                    step();
        }
    }

private:
    std::vector<std::weak_ptr<Step>> quitSteps_;
};

} // namespace tarvane
