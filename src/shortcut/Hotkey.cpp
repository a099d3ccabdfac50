/*
 * Turns a shortcut into a live registration with the service and routes each press back, by
 * number, to the callback stored in the registry. A Hotkey and its registry entry share one
 * lifetime: create() adds the entry once the service accepts, and the destructor removes both, so
 * the registry has to outlive its hotkeys.
 */
#include "shortcut/Hotkey.h"

namespace tarvane {

HotkeyRegistry::~HotkeyRegistry()
{
    if (installed_)
        service_.setHandler({});
}

void HotkeyRegistry::dispatch(HotkeyService::Identifier identifier)
{
    const auto entry = actions_.find(identifier.id);
    if (entry == actions_.end())
        return;
    // A copy: the action may reload the shortcut and so discard its own entry.
    const auto action = entry->second;
    if (action)
        action();
}

std::unique_ptr<Hotkey> Hotkey::create(HotkeyRegistry& registry, const Shortcut& shortcut, Action action,
                                       HotkeyService::Status* status)
{
    std::unique_ptr<Hotkey> hotkey(new Hotkey(registry, registry.nextID_++));
    if (!registry.installed_) {
        registry.installed_ = true;
        registry.service_.setHandler([&registry](HotkeyService::Identifier identifier) {
            registry.dispatch(identifier);
        });
    }
    const HotkeyService::Identifier identifier{signature, hotkey->id_};
    const HotkeyService::Status answer =
        registry.service_.registerHotkey(shortcut.keyCode, shortcut.modifiers, identifier);
    if (status)
        *status = answer;
    if (answer != HotkeyService::Status::Ok)
        return nullptr;
    hotkey->ref_ = identifier;
    registry.actions_[hotkey->id_] = std::move(action);
    return hotkey;
}

Hotkey::~Hotkey()
{
    // Empty when the service refused: create() then destroys an object that holds a number but no
    // registration.
    if (ref_)
        registry_.service_.unregisterHotkey(*ref_);
    registry_.actions_.erase(id_);
}

} // namespace tarvane
