#pragma once

#include "platform/Desktop.h"
#include "shortcut/Hotkey.h"
#include "shortcut/HotkeyManager.h"

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QVariant>

#include <memory>

namespace tarvane {

// The resident program's delegate: puts everything in place at launch, owns
// the tray icon and its menu, and receives each press of the global shortcut.
class AppDelegate {
public:
    explicit AppDelegate(Desktop& desktop);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching();

    // The tray menu's actions.
    void menuInvoke();
    void pickRegistre(const QVariant& representedValue);
    void openSettings();
    void openVoiceProfile();
    void openActionsFile();

    HotkeyManager* hotkeys() const { return hotkeys_.get(); }
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    QMenu* statusMenu() const { return menu_.get(); }

private:
    void invoke();
    void rebuildMenu();

    void createStatusItem();
    void registerHotkey();
    QString shortcutLabel() const;
    QString startupLine(bool trusted) const;
    void showShortcutRefused();
    // Trust, asking with the prompt when not trusted yet.
    bool trustedAsking();

    // A callable that runs `step` on the delegate while it lives.
    template <typename Step>
    auto weakly(Step step) const
    {
        return [weak = std::weak_ptr<AppDelegate*>(self_), step](auto&&... arguments) {
            if (const auto self = weak.lock())
                step(**self, std::forward<decltype(arguments)>(arguments)...);
        };
    }

    // Deleted later: the old menu may be the one whose item is running.
    struct LaterDeleter {
        void operator()(QMenu* menu) const { menu->deleteLater(); }
    };

    Desktop& desktop_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu, LaterDeleter> menu_;
    HotkeyRegistry hotkeyRegistry_;
    std::unique_ptr<HotkeyManager> hotkeys_;
    // Callbacks hold the delegate through this, weakly.
    std::shared_ptr<AppDelegate*> self_;
};

} // namespace tarvane
