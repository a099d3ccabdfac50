#pragma once

#include "app/MemoryRelease.h"
#include "bridge/Selection.h"
#include "model/Capture.h"
#include "platform/Desktop.h"
#include "platform/WindowFocus.h"
#include "popup/PopupServices.h"
#include "shortcut/Hotkey.h"
#include "shortcut/HotkeyManager.h"

#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QVariant>

#include <memory>
#include <optional>

namespace tarvane {

class PopupController;
class SettingsWindowController;

// The resident program's delegate: puts everything in place at launch, owns
// the tray icon and its menu, and receives each press of the global shortcut:
// a press opens the popup on the selection (or closes the open one), a second
// press within 0.6 s takes the express path.
class AppDelegate {
public:
    // Seconds between two presses that make a double press, strictly less.
    static constexpr double kDoublePressWindow = 0.6;

    AppDelegate(Desktop& desktop, WindowFocus& focus, PopupServices popupServices);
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
    SettingsWindowController* settings() const { return settings_.get(); }
    PopupController& popup() const { return *popup_; }
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    QMenu* statusMenu() const { return menu_.get(); }

private:
    void invoke();
    void invokeExpress();
    void launchExpress(const Capture& capture);
    void rebuildMenu();

    bool popupVisible() const;
    // Starts a capture; `done` gets its result once, while the delegate lives.
    using CaptureDone =
        std::function<void(AppDelegate&, std::optional<Capture>, std::optional<Selection::Refusal>)>;
    void capture(CaptureDone done);
    void notifyNothingRead(std::optional<Selection::Refusal> refusal);
    void askForAccess();
    void notify(const QString& text, const QString& symbol);
    // Each notice for its time, one after the other.
    void notifyInTurn(QStringList texts, const QString& symbol);
    void removeLeftoverPromptFiles();

    void createStatusItem();
    void registerHotkey();
    QString shortcutLabel() const;
    QString startupLine(bool trusted) const;
    // A change of the hot key's state, said once: in the log, in a notice for
    // a refusal, and by the tray and the recorder.
    void hotkeyOutcome(const HotkeyManager::Outcome& outcome);
    void logShortcut(const HotkeyManager::Outcome& outcome) const;
    void showHotkeyState();
    QKeySequence menuShortcutKeys() const;
    // The settings' question before they store a shortcut; a refusal leaves
    // the stored shortcut registered, unless the recorder holds it off.
    bool tryShortcut(const Shortcut& shortcut);
    // The settings' button: the desktop runs the program for the stored
    // shortcut from now on (GNOME's custom shortcuts), at the user's request.
    void setUpDesktopShortcut();
    // A refused shortcut is asked for again when the user turns to the
    // program (tray menu, settings, a remote invocation): the application that
    // held it may have let it go. Nothing runs while the program is idle.
    void retryHotkey();
    void keyboardLayoutChanged();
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
    // Before what it hears from, which goes first.
    MemoryRelease memoryRelease_;
    std::unique_ptr<PopupController> popup_;
    std::unique_ptr<SettingsWindowController> settings_;
    std::optional<double> lastInvoke_;
    bool capturing_ = false;
    bool expressPending_ = false;
    // Callbacks hold the delegate through this, weakly.
    std::shared_ptr<AppDelegate*> self_;
};

} // namespace tarvane
