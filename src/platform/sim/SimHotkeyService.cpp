/*
 * Records hot key registrations and passes simulated presses to the one installed handler. A press
 * by combination is first resolved to an identifier, while a press by identifier skips the
 * registrations. Both run the handler before they return.
 */
#include "platform/sim/SimHotkeyService.h"

#include <algorithm>

namespace tarvane {

void SimHotkeyService::setHandler(Handler handler)
{
    handler_ = std::move(handler);
    // Clearing the handler is not counted as an installation.
    if (handler_)
        ++handlerInstallations_;
}

HotkeyService::Status SimHotkeyService::registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                                       Identifier identifier)
{
    const Registration registration{keyCode, carbonModifiers, identifier};
    // Logged before the refusal check, so refused attempts appear in calls() too.
    calls_.push_back({Call::Kind::Register, identifier});
    if (heldElsewhere_.contains({keyCode, carbonModifiers}))
        return Status::Refused;
    registrations_.push_back(registration);
    return Status::Ok;
}

void SimHotkeyService::unregisterHotkey(Identifier identifier)
{
    calls_.push_back({Call::Kind::Unregister, identifier});
    // Removes every registration with this identifier; an unknown one changes nothing but the log.
    std::erase_if(registrations_, [&](const Registration& r) { return r.identifier == identifier; });
}

void SimHotkeyService::holdElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers)
{
    heldElsewhere_.insert({keyCode, carbonModifiers});
}

void SimHotkeyService::releaseElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers)
{
    heldElsewhere_.erase({keyCode, carbonModifiers});
}

bool SimHotkeyService::pressCombination(std::uint32_t keyCode, std::uint32_t carbonModifiers)
{
    // If several registrations share a combination, the earliest wins. The result is true on a
    // match even when no handler is set.
    const auto match = std::find_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
        return r.keyCode == keyCode && r.modifiers == carbonModifiers;
    });
    if (match == registrations_.end())
        return false;
    press(match->identifier);
    return true;
}

void SimHotkeyService::press(Identifier identifier)
{
    // A copy: the handler may replace itself.
    if (const auto handler = handler_)
        handler(identifier);
}

} // namespace tarvane
