/*
 * Keeps click and key handlers in two maps and calls them in order of registration. Both maps draw
 * their ids from one counter, so a handle can erase its id from both without ending another
 * observation.
 */
#include "platform/sim/SimGlobalEvents.h"

namespace tarvane {

class SimGlobalEvents::Handle final : public GlobalEvents::Observation {
public:
    Handle(std::weak_ptr<SimGlobalEvents*> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    ~Handle() override
    {
        // The lock fails once the service is gone, and then there is nothing left to erase.
        if (auto owner = owner_.lock()) {
            (*owner)->mouseUp_.erase(id_);
            (*owner)->keyDown_.erase(id_);
        }
    }

private:
    std::weak_ptr<SimGlobalEvents*> owner_;
    std::uint64_t id_;
};

std::unique_ptr<GlobalEvents::Observation> SimGlobalEvents::observeLeftMouseUp(std::function<void(QPointF)> handler)
{
    mouseUp_[next_] = std::move(handler);
    return std::make_unique<Handle>(self_, next_++);
}

std::unique_ptr<GlobalEvents::Observation> SimGlobalEvents::observeKeyDown(std::function<void(std::uint32_t)> handler)
{
    keyDown_[next_] = std::move(handler);
    return std::make_unique<Handle>(self_, next_++);
}

template <typename Handler>
void SimGlobalEvents::deliver(const std::map<std::uint64_t, Handler>& handlers, auto argument)
{
    // A handler may end its own or another observation: call a copy.
    const auto current = handlers;
    for (const auto& [id, handler] : current) {
        // Checks the live map: a handler removed earlier in this round is skipped, and one added
        // during it waits for the next event.
        if (handlers.contains(id))
            handler(argument);
    }
}

void SimGlobalEvents::leftMouseUp(QPointF point)
{
    deliver(mouseUp_, point);
}

void SimGlobalEvents::keyDown(std::uint32_t keyCode)
{
    deliver(keyDown_, keyCode);
}

} // namespace tarvane
