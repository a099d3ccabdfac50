#pragma once

#include "shortcut/Hotkey.h"

#include <functional>
#include <memory>

namespace tarvane {

// The one owner of the global shortcut: registers the shortcut read from the
// settings whenever asked, and remembers whether the last attempt was refused.
class HotkeyManager {
public:
    using Handler = std::function<void()>;
    // Reads the shortcut from the settings, at each reload.
    using ShortcutSource = std::function<Shortcut()>;

    // Registers nothing by itself: the owner calls reload() next.
    HotkeyManager(HotkeyRegistry& registry, ShortcutSource shortcut, Handler handler);

    // Releases the current registration, then registers the stored shortcut.
    void reload();
    // Releases the current registration; `failed` keeps its value.
    void suspend();

    bool failed() const { return failed_; }
    const Hotkey* hotkey() const { return hotkey_.get(); }

private:
    HotkeyRegistry& registry_;
    ShortcutSource shortcut_;
    Handler handler_;
    std::unique_ptr<Hotkey> hotkey_;
    bool failed_ = false;
};

} // namespace tarvane
