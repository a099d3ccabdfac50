#pragma once

#include "platform/MainQueue.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarvane {

// Holds synthetic keys until the seat has had a keyboard for a moment. An
// application takes its keyboard when the seat first shows one, and a key
// sent before that is lost: so it goes where the program's own device is
// the seat's first keyboard (a session with none of its own, headless or
// remote), just after the device appears. Where the seat has a keyboard,
// keys pass at once.
class SeatKeyboardGate {
public:
    // Time for the applications to take a keyboard the seat has just shown.
    static constexpr double kSettleSeconds = 0.15;
    // Keys wait no longer than this for a keyboard; then they are dropped.
    static constexpr double kGiveUpSeconds = 2.0;

    explicit SeatKeyboardGate(MainQueue& queue);
    ~SeatKeyboardGate();
    SeatKeyboardGate(const SeatKeyboardGate&) = delete;
    SeatKeyboardGate& operator=(const SeatKeyboardGate&) = delete;

    // What the seat says. Until it is told, the seat counts as having one;
    // a keyboard there when first told has long been taken.
    void setSeatKeyboard(bool present);
    bool ready() const;
    // Runs `send` now when ready and nothing waits, else once ready, in the
    // order asked. False when it has to wait: the caller's device may need
    // a key of its own to appear on the seat.
    bool whenReady(std::function<void()> send);
    // Runs once for each batch of keys dropped.
    void setDroppedHandler(std::function<void()> handler) { dropped_ = std::move(handler); }

private:
    struct Waiting {
        std::function<void()> send;
        double deadline = 0;
    };

    void checkAt(double when);
    void check();

    MainQueue& queue_;
    bool told_ = false;
    bool present_ = true;
    // When the keyboard appeared; far in the past for one already there.
    double since_ = -1e9;
    std::vector<Waiting> waiting_;
    std::function<void()> dropped_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarvane
