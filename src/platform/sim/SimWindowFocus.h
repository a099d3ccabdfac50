/*
 * Stands in for the window system's focus handling by logging each request in call order, repeats
 * included. Requests change nothing else: a window holds the activation only once the test names
 * it with setManagerActive.
 */
#pragma once

#include "platform/WindowFocus.h"

#include <vector>

namespace tarvane {

// Records what the windows asked for; the compositing answer is the test's.
class SimWindowFocus final : public WindowFocus {
public:
    bool isCompositing() override { return compositing_; }
    void prepareToTakeFocus(std::uint64_t window) override { prepared_.push_back(window); }
    void requestFocus(std::uint64_t window) override { requested_.push_back(window); }
    void keepOutOfTaskbar(std::uint64_t window) override { keptOut_.push_back(window); }
    // 0 means no window. Without the first test, asking about window 0 would give true while no
    // window is active, since managerActive_ starts at 0.
    bool holdsActivation(std::uint64_t window) override { return window && window == managerActive_; }
    // The window the window manager counts as active.
    void setManagerActive(std::uint64_t window) { managerActive_ = window; }

    void setCompositing(bool compositing) { compositing_ = compositing; }
    const std::vector<std::uint64_t>& prepared() const { return prepared_; }
    const std::vector<std::uint64_t>& requested() const { return requested_; }
    const std::vector<std::uint64_t>& keptOut() const { return keptOut_; }

private:
    bool compositing_ = true;
    std::uint64_t managerActive_ = 0;
    std::vector<std::uint64_t> prepared_;
    std::vector<std::uint64_t> requested_;
    std::vector<std::uint64_t> keptOut_;
};

} // namespace tarvane
