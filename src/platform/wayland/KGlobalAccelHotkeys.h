#pragma once

#include "platform/HotkeyService.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace tarvane {

class HeldKeys;
class KeyboardLayout;
class MainQueue;

// Global shortcuts from KDE's kglobalaccel over D-Bus (inside KWin on Plasma
// Wayland): the component "tarvane" with one action per registration, its
// key written as kglobalaccel keeps it (a Qt key code, so it follows the
// layout when written again). A key another component holds comes back
// without it: refused, with the holder as kglobalaccel names it. Presses and
// releases come as the component's signals; a held chord's repeats are one
// press, and the chord's state goes to HeldKeys. Every call is bounded: a
// kglobalaccel that does not answer in time fails the registration, and the
// next ones at once for a while, or until its owner changes; a new owner
// (KWin restarted) has the registrations made again. Registrations are released
// when discarded and at the end, so nothing stays in kglobalshortcutsrc.
class KGlobalAccelHotkeys final : public QObject, public HotkeyService {
    Q_OBJECT

public:
    // The compositor takes the chord; the application keeps the keyboard.
    bool holdsKeyboardWhilePressed() const override { return false; }

    static const QString kService;
    static const QString kComponent;

    KGlobalAccelHotkeys(const KeyboardLayout& layout, MainQueue& queue, HeldKeys& held, QString invokeCommand);
    ~KGlobalAccelHotkeys() override;

    // Someone owns kglobalaccel's name on the session bus now.
    static bool present();

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    Status registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier identifier) override;
    void unregisterHotkey(Identifier identifier) override;
    Detail lastDetail() const override { return detail_; }
    void setChangeHandler(std::function<void()> handler) override { onChange_ = std::move(handler); }

    // The action a registration takes in the component: the shortcut (with
    // modifiers) is "ouvrir"; a key held alone during a run is named by its
    // code. Their friendly names, in French, are what KDE's settings show.
    static QString actionName(std::uint32_t keyCode, std::uint32_t carbonModifiers);
    static QString friendlyName(std::uint32_t keyCode, std::uint32_t carbonModifiers);

private Q_SLOTS:
    void shortcutPressed(const QString& component, const QString& action, qlonglong timestamp);
    void shortcutReleased(const QString& component, const QString& action, qlonglong timestamp);

private:
    struct Registration {
        Identifier identifier;
        QString action;
        bool down = false;
    };

    bool prepare();
    void forgetStaleActions();
    QString holderOf(int key);
    void release(const QString& action);
    void ownerChanged();
    Status fail(Status status, Detail detail);
    bool silent() const;
    void noteAnswer(const QDBusMessage& reply);

    const KeyboardLayout& layout_;
    MainQueue& queue_;
    HeldKeys& held_;
    const QString invokeCommand_;
    Handler handler_;
    std::function<void()> onChange_;
    Detail detail_;
    std::map<std::uint32_t, Registration> registrations_; // by identifier number
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    bool prepared_ = false;
    // When kglobalaccel last did not answer in time: it is not asked again
    // for a while, unless its owner changes.
    std::optional<double> silentSince_;
};

} // namespace tarvane
