/*
 * Plays the desktop's side of hot keys in memory, answering registrations from scripted tables and
 * turning presses into handler calls. A combination goes live only when registerHotkey() passes
 * both the blanket answer and the combinations held elsewhere. pressCombination() then looks it up
 * and hands its identifier to press(), which calls the handler before returning.
 */
#include "platform/sim/SimHotkeyService.h"

#include <algorithm>

namespace tarvane {

void SimHotkeyService::setHandler(Handler handler)
{
    // Installing an empty handler removes the current one and is not counted as an installation.
    handler_ = std::move(handler);
    if (handler_)
        ++handlerInstallations_;
}

HotkeyService::Status SimHotkeyService::registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                                       Identifier identifier)
{
    const Registration registration{keyCode, carbonModifiers, identifier};
    // Logged before any answer is chosen, so refused calls appear in calls() too.
    calls_.push_back({Call::Kind::Register, identifier});
    lastDetail_ = {};
    const auto desktopShortcut = std::find(desktopShortcuts_.begin(), desktopShortcuts_.end(),
                                           std::pair{keyCode, carbonModifiers});
    // A desktop shortcut escapes only the blanket answer; the check for another holder below still
    // applies to it.
    if (every_ && desktopShortcut == desktopShortcuts_.end()) {
        lastDetail_.advice = every_->second;
        return every_->first;
    }
    if (const auto held = heldElsewhere_.find({keyCode, carbonModifiers}); held != heldElsewhere_.end()) {
        lastDetail_.holder = held->second;
        return Status::Refused;
    }
    registrations_.push_back(registration);
    return Status::Ok;
}

void SimHotkeyService::unregisterHotkey(Identifier identifier)
{
    calls_.push_back({Call::Kind::Unregister, identifier});
    // Removes every registration with this identifier, and does nothing when there is none, though
    // the call is logged either way.
    std::erase_if(registrations_, [&](const Registration& r) { return r.identifier == identifier; });
}

void SimHotkeyService::holdElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers, const QString& holder)
{
    heldElsewhere_[{keyCode, carbonModifiers}] = holder;
}

HotkeyService::Status SimHotkeyService::createDesktopShortcut(std::uint32_t keyCode, std::uint32_t carbonModifiers)
{
    if (!offer_)
        return Status::Unsupported;
    desktopShortcuts_.emplace_back(keyCode, carbonModifiers);
    return Status::Ok;
}

void SimHotkeyService::change()
{
    // Called through a copy, so the handler may replace itself through setChangeHandler() while it
    // runs.
    if (const auto handler = changeHandler_)
        handler();
}

void SimHotkeyService::releaseElsewhere(std::uint32_t keyCode, std::uint32_t carbonModifiers)
{
    heldElsewhere_.erase({keyCode, carbonModifiers});
}

bool SimHotkeyService::pressCombination(std::uint32_t keyCode, std::uint32_t carbonModifiers)
{
    // Modifiers must match exactly, and the earliest registration wins when several share a
    // combination.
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
