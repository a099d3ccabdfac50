#pragma once

#include "platform/HotkeyService.h"
#include "platform/wayland/WaylandSession.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace tarvane {

class HeldKeys;
class KeyboardLayout;
class MainQueue;

// The global shortcut of a Wayland session, by compositor: KDE's
// kglobalaccel on KWin; the desktop's own keybinding that runs --invoke on
// GNOME and sway, found in its settings; elsewhere none, with what to do.
// `program`: this program's path, for the command to bind.
std::unique_ptr<HotkeyService> createWaylandHotkeys(const WaylandSession& session,
                                                    const QProcessEnvironment& environment,
                                                    const KeyboardLayout& layout, MainQueue& queue, HeldKeys& held,
                                                    const QString& program);

// A desktop the program knows no way of: nothing is registered; the user
// binds the command in the desktop.
class UnboundHotkeys final : public HotkeyService {
public:
    // The compositor takes the chord; the application keeps the keyboard.
    bool holdsKeyboardWhilePressed() const override { return false; }

    explicit UnboundHotkeys(QString advice) : advice_(std::move(advice)) {}

    void setHandler(Handler handler) override { (void)handler; }
    Status registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier identifier) override;
    void unregisterHotkey(Identifier identifier) override { (void)identifier; }
    Detail lastDetail() const override { return detail_; }

private:
    const QString advice_;
    Detail detail_;
};

} // namespace tarvane
