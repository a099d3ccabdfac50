#pragma once

#include "shortcut/Hotkey.h"

#include <functional>
#include <memory>
#include <optional>

namespace tarvane {

// The one owner of the global shortcut: registers the shortcut read from the
// settings whenever asked, and remembers whether the last attempt was refused.
class HotkeyManager {
public:
    using Handler = std::function<void()>;
    // Reads the shortcut from the settings, at each reload.
    using ShortcutSource = std::function<Shortcut()>;

    // What a reload gave.
    struct Outcome {
        Shortcut shortcut;
        // Not registered, whatever the reason.
        bool refused = false;
        // Why, and what the desktop said of it.
        HotkeyService::Status status = HotkeyService::Status::Ok;
        HotkeyService::Detail detail;
        bool operator==(const Outcome&) const = default;
    };
    using OutcomeHandler = std::function<void(const Outcome&)>;

    // Registers nothing by itself: the owner calls reload() next. Reloads by
    // itself, unless suspended, when the service says its registrations changed.
    HotkeyManager(HotkeyRegistry& registry, ShortcutSource shortcut, Handler handler);
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Releases the current registration, then registers the stored shortcut.
    void reload();
    // Releases the current registration; `failed` keeps its value.
    void suspend();
    // Releases the current registration and registers `shortcut` in its place,
    // before the caller stores it. Refused, it leaves nothing registered and
    // `failed` as it was, as suspend() does; a reload goes back to the stored one.
    // A desktop that passes no shortcut to programs refuses none: the shortcut
    // is taken, for the user to bind in the desktop, and the outcome says so.
    bool tryShortcut(const Shortcut& shortcut);
    // Reloads a refused shortcut, unless it is suspended: the application that
    // held it may have let it go. True when it is registered now.
    bool retry();

    // Told when an outcome differs from the one before: a shortcut refused
    // where it was registered, another shortcut refused, or one registered
    // after a refusal, or another reason for it.
    void setOutcomeHandler(OutcomeHandler handler) { onOutcome_ = std::move(handler); }

    bool failed() const { return failed_; }
    bool suspended() const { return suspended_; }
    // Nothing before the first reload.
    const std::optional<Outcome>& outcome() const { return outcome_; }
    // Of the last refused try, whose outcome is not kept.
    const std::optional<Outcome>& refusedTry() const { return refusedTry_; }
    const Hotkey* hotkey() const { return hotkey_.get(); }

private:
    Outcome attempt(const Shortcut& shortcut);
    void settle(const Outcome& outcome);

    HotkeyRegistry& registry_;
    ShortcutSource shortcut_;
    Handler handler_;
    OutcomeHandler onOutcome_;
    std::unique_ptr<Hotkey> hotkey_;
    std::optional<Outcome> outcome_;
    std::optional<Outcome> refusedTry_;
    bool failed_ = false;
    bool suspended_ = false;
};

} // namespace tarvane
