/*
 * Keeps callbacks in the order asked and runs them once the seat's keyboard has settled.
 * whenReady() runs a callback at once or stores it with a deadline; timers set by checkAt() lead
 * to check(), which runs what is ready, then drops what has expired.
 */
#include "platform/wayland/SeatKeyboardGate.h"

#include <algorithm>
#include <utility>

namespace tarvane {

SeatKeyboardGate::SeatKeyboardGate(MainQueue& queue)
    : queue_(queue)
{
}

SeatKeyboardGate::~SeatKeyboardGate() = default;

void SeatKeyboardGate::setSeatKeyboard(bool present)
{
    const bool first = !std::exchange(told_, true);
    if (!first && present == present_)
        return;
    present_ = present;
    if (!present)
        return;
    // A keyboard that appears at 10.0 s is ready from 10.15 s; one present at the first report is
    // ready at once.
    since_ = first ? -1e9 : queue_.now();
    if (first)
        check();
    else
        checkAt(since_ + kSettleSeconds);
}

bool SeatKeyboardGate::ready() const
{
    // A check set for the settling time may land a hair before it.
    constexpr double kSlack = 1e-6;
    return present_ && queue_.now() - since_ >= kSettleSeconds - kSlack;
}

bool SeatKeyboardGate::whenReady(std::function<void()> send)
{
    if (waiting_.empty() && ready()) {
        send();
        return true;
    }
    const double deadline = queue_.now() + kGiveUpSeconds;
    waiting_.push_back({std::move(send), deadline});
    checkAt(deadline);
    if (present_)
        checkAt(since_ + kSettleSeconds);
    return false;
}

void SeatKeyboardGate::checkAt(double when)
{
    // The timer may fire after the gate is destroyed; the weak pointer then fails to lock and
    // `this` stays untouched.
    queue_.after(std::max(0.0, when - queue_.now()), [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            check();
    });
}

void SeatKeyboardGate::check()
{
    // One at a time: keys a send asks for go after those already waiting.
    while (!waiting_.empty() && ready()) {
        // Moved out before it runs, since the callback may call whenReady() and change the vector.
        Waiting next = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        next.send();
    }
    const double now = queue_.now();
    const auto before = waiting_.size();
    std::erase_if(waiting_, [now](const Waiting& w) { return w.deadline <= now; });
    if (waiting_.size() != before && dropped_)
        dropped_();
}

} // namespace tarvane
