#pragma once

#include "platform/GlobalEvents.h"

#include <map>

namespace tarvane {

// Delivers the user's own clicks and key presses, as SimDesktop scripts
// them, to every live observation.
class SimGlobalEvents final : public GlobalEvents {
public:
    SimGlobalEvents() = default;
    SimGlobalEvents(const SimGlobalEvents&) = delete;
    SimGlobalEvents& operator=(const SimGlobalEvents&) = delete;

    std::unique_ptr<Observation> observeLeftMouseUp(std::function<void(QPointF)> handler) override;
    std::unique_ptr<Observation> observeKeyDown(std::function<void(std::uint32_t)> handler) override;

    void leftMouseUp(QPointF point);
    void keyDown(std::uint32_t keyCode);
    std::size_t observers() const { return mouseUp_.size() + keyDown_.size(); }

private:
    class Handle;
    template <typename Handler>
    void deliver(const std::map<std::uint64_t, Handler>& handlers, auto argument);

    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::function<void(QPointF)>> mouseUp_;
    std::map<std::uint64_t, std::function<void(std::uint32_t)>> keyDown_;
    // Lets a handle outlive this object safely.
    std::shared_ptr<SimGlobalEvents*> self_ = std::make_shared<SimGlobalEvents*>(this);
};

} // namespace tarvane
