#include "shortcut/HotkeyManager.h"

namespace tarvane {

HotkeyManager::HotkeyManager(HotkeyRegistry& registry, ShortcutSource shortcut, Handler handler)
    : registry_(registry), shortcut_(std::move(shortcut)), handler_(std::move(handler))
{
}

void HotkeyManager::reload()
{
    // Released first, so the same combination can be registered again.
    hotkey_.reset();
    hotkey_ = Hotkey::create(registry_, shortcut_(), handler_);
    failed_ = !hotkey_;
}

void HotkeyManager::suspend()
{
    hotkey_.reset();
}

} // namespace tarvane
