#pragma once

#include "platform/MainQueue.h"

#include <cstdint>
#include <map>
#include <utility>

namespace tarvane {

// A main queue on a virtual clock. Nothing runs until the test advances the
// clock; steps due at the same time run in the order they were queued.
class SimQueue final : public MainQueue {
public:
    void post(Step step) override;
    void after(double seconds, Step step) override;
    double now() const override { return now_; }

    // Runs every step due up to now + seconds, moving the clock to each step's time.
    void advance(double seconds);
    // Time passes without running anything, as during a call that blocks
    // the main thread; what fell due runs at the next advance.
    void elapse(double seconds) { now_ += seconds > 0 ? seconds : 0; }
    // Runs steps that are due now (posted ones included), without moving the clock.
    void runPending();
    // Runs until nothing is queued or the limit is reached; false when steps remain.
    bool runUntilIdle(double maxSeconds = 3600);
    bool empty() const { return steps_.empty(); }
    std::size_t pending() const { return steps_.size(); }

private:
    bool runNextDueBy(double deadline);

    double now_ = 0;
    std::uint64_t sequence_ = 0;
    std::map<std::pair<double, std::uint64_t>, Step> steps_;
};

} // namespace tarvane
