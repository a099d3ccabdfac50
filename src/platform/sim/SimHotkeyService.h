#pragma once

#include "platform/HotkeyService.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace tarvane {

// Hot keys in memory. Other applications' combinations are scripted with
// holdElsewhere(); presses are delivered at once, as from the event loop.
class SimHotkeyService final : public HotkeyService {
public:
    struct Registration {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        Identifier identifier;
        bool operator==(const Registration&) const = default;
    };

    void setHandler(Handler handler) override;
    Status registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier identifier) override;
    void unregisterHotkey(Identifier identifier) override;

    // Another application holds the combination: registering it is refused.
    void holdElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    void releaseElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers);

    // The user presses a combination; false when no live registration has it.
    bool pressCombination(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    // A press event carrying this identifier, whether or not it is registered.
    void press(Identifier identifier);

    const std::vector<Registration>& registrations() const { return registrations_; }
    // Every call that registered or released, refused ones included, in order.
    struct Call {
        enum class Kind { Register, Unregister } kind = Kind::Register;
        Identifier identifier;
        bool operator==(const Call&) const = default;
    };
    const std::vector<Call>& calls() const { return calls_; }
    int handlerInstallations() const { return handlerInstallations_; }
    bool hasHandler() const { return static_cast<bool>(handler_); }

private:
    Handler handler_;
    int handlerInstallations_ = 0;
    std::set<std::pair<std::uint32_t, std::uint32_t>> heldElsewhere_;
    std::vector<Registration> registrations_;
    std::vector<Call> calls_;
};

} // namespace tarvane
