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
    const Shortcut shortcut = shortcut_();
    hotkey_ = Hotkey::create(registry_, shortcut, handler_);
    settle({shortcut, !hotkey_});
}

void HotkeyManager::suspend()
{
    hotkey_.reset();
    suspended_ = true;
}

bool HotkeyManager::tryShortcut(const Shortcut& shortcut)
{
    hotkey_.reset();
    hotkey_ = Hotkey::create(registry_, shortcut, handler_);
    if (!hotkey_) {
        suspended_ = true;
        return false;
    }
    settle({shortcut, false});
    return true;
}

bool HotkeyManager::retry()
{
    if (!failed_ || suspended_)
        return false;
    reload();
    return !failed_;
}

void HotkeyManager::settle(const Outcome& outcome)
{
    failed_ = outcome.refused;
    suspended_ = false;
    const bool changed = !outcome_ || outcome_->refused != outcome.refused
                         || (outcome.refused && outcome_->shortcut != outcome.shortcut);
    outcome_ = outcome;
    if (changed && onOutcome_) {
        // A copy: the handler may replace itself.
        const auto told = onOutcome_;
        told(outcome);
    }
}

} // namespace tarvane
