#pragma once

#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>

namespace tarvane {

// Watches input meant for other applications without consuming it.
class GlobalEvents {
public:
    // Ends the observation when destroyed.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~GlobalEvents() = default;

    // Left-button releases anywhere, at the pointer's position (top-left origin).
    virtual std::unique_ptr<Observation> observeLeftMouseUp(std::function<void(QPointF)> handler) = 0;
    // Key presses anywhere, as virtual key codes.
    virtual std::unique_ptr<Observation> observeKeyDown(std::function<void(std::uint32_t)> handler) = 0;
};

} // namespace tarvane
