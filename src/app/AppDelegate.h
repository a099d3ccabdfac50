#pragma once

#include "platform/Desktop.h"
#include "shortcut/Hotkey.h"
#include "shortcut/HotkeyManager.h"

#include <QString>

#include <memory>

namespace tarvane {

// The resident program's delegate: puts everything in place at launch and
// receives each press of the global shortcut.
class AppDelegate {
public:
    explicit AppDelegate(Desktop& desktop);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching();
    // A press of the shortcut.
    void invoke();

    HotkeyManager* hotkeys() const { return hotkeys_.get(); }

private:
    void registerHotkey();
    QString shortcutLabel() const;
    QString startupLine(bool trusted) const;
    void showShortcutRefused();
    void askForAccessibility();

    Desktop& desktop_;
    HotkeyRegistry hotkeyRegistry_;
    std::unique_ptr<HotkeyManager> hotkeys_;
    // Callbacks hold the delegate through this, weakly.
    std::shared_ptr<AppDelegate*> self_;
};

} // namespace tarvane
