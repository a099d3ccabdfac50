/*
 * Keeps at most one registration alive and records how the last settled attempt ended. Reloads,
 * asked for or set off by the service's change notice, go through attempt() and then settle(),
 * which alone lifts a suspension and tells the outcome handler. A refused try stops before
 * settle(), so the earlier outcome stays in place.
 */
#include "shortcut/HotkeyManager.h"

namespace tarvane {

HotkeyManager::HotkeyManager(HotkeyRegistry& registry, ShortcutSource shortcut, Handler handler)
    : registry_(registry), shortcut_(std::move(shortcut)), handler_(std::move(handler))
{
    registry_.service().setChangeHandler([this] {
        if (!suspended_)
            reload();
    });
}

HotkeyManager::~HotkeyManager()
{
    registry_.service().setChangeHandler({});
}

HotkeyManager::Outcome HotkeyManager::attempt(const Shortcut& shortcut)
{
    HotkeyService::Status status = HotkeyService::Status::Failed;
    hotkey_ = Hotkey::create(registry_, shortcut, handler_, &status);
    Outcome outcome{shortcut, !hotkey_, status, {}};
    if (!hotkey_)
        outcome.detail = registry_.service().lastDetail();
    return outcome;
}

void HotkeyManager::reload()
{
    // Released first, so the same combination can be registered again.
    hotkey_.reset();
    settle(attempt(shortcut_()));
}

void HotkeyManager::suspend()
{
    hotkey_.reset();
    suspended_ = true;
}

bool HotkeyManager::tryShortcut(const Shortcut& shortcut)
{
    hotkey_.reset();
    const Outcome outcome = attempt(shortcut);
    // Unsupported goes on to settle(), which sets failed_ although this call returns true.
    if (outcome.refused && outcome.status != HotkeyService::Status::Unsupported) {
        refusedTry_ = outcome;
        suspended_ = true;
        return false;
    }
    refusedTry_.reset();
    settle(outcome);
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
    // The first outcome counts as a change, even a success. Two successes in a row do not, even
    // with different shortcuts.
    const bool changed = !outcome_ || outcome_->refused != outcome.refused
                         || (outcome.refused && (outcome_->shortcut != outcome.shortcut
                                                 || outcome_->status != outcome.status
                                                 || outcome_->detail != outcome.detail));
    // Stored before the handler runs, so outcome() already gives the new value there.
    outcome_ = outcome;
    if (changed && onOutcome_) {
        // A copy: the handler may replace itself.
        const auto told = onOutcome_;
        told(outcome);
    }
}

} // namespace tarvane
