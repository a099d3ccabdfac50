/*
 * Runs queued steps by due time on a clock that moves without real waiting.
 */
#include "platform/sim/SimQueue.h"

namespace tarvane {

void SimQueue::post(Step step)
{
    after(0, std::move(step));
}

void SimQueue::after(double seconds, Step step)
{
    const double due = now_ + (seconds > 0 ? seconds : 0);
    // The sequence number keeps keys unique, so steps due together do not replace each other.
    steps_.emplace(std::make_pair(due, sequence_++), std::move(step));
}

bool SimQueue::runNextDueBy(double deadline)
{
    if (steps_.empty() || steps_.begin()->first.first > deadline)
        return false;
    // Taken out before it runs, because the step may queue more.
    auto node = steps_.extract(steps_.begin());
    // After elapse() a step can be overdue, and the clock must not go back.
    if (node.key().first > now_)
        now_ = node.key().first;
    node.mapped()();
    return true;
}

void SimQueue::advance(double seconds)
{
    const double deadline = now_ + seconds;
    while (runNextDueBy(deadline)) {
    }
    now_ = deadline;
}

void SimQueue::runPending()
{
    while (runNextDueBy(now_)) {
    }
}

bool SimQueue::runUntilIdle(double maxSeconds)
{
    const double deadline = now_ + maxSeconds;
    while (runNextDueBy(deadline)) {
    }
    return steps_.empty();
}

} // namespace tarvane
