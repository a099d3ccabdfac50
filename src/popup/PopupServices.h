#pragma once

#include "insert/Insert.h"
#include "platform/Workspace.h"
#include "popup/AssistantRunner.h"
#include "shortcut/Hotkey.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvane {

// The services a popup reaches outside itself, each one replaceable in tests.
// They are copied into steps that outlive the popup (the insertion runs after
// it has closed), so each must stand on its own.
struct PopupServices {
    using MakeRunner = std::function<std::unique_ptr<AssistantRunner>()>;
    // Insert::paste on the program's desktop.
    using Paste = std::function<void(const QString& text, const Capture& capture, bool replacingSelection,
                                     Insert::Completion completion)>;
    // The click-to-paste countdown: `onFinish(true)` after the paste that
    // followed a click, `onFinish(false)` on Escape or when time ran out.
    using ArmCountdown = std::function<void(int seconds, std::function<void(bool pasted)> onFinish)>;
    // A transient notice: text, symbol name, seconds.
    using Notify = std::function<void(const QString& text, const QString& symbol, double duration)>;
    // Takes a key from every application while the hold lives, each press
    // calling `onPress`; nothing when the desktop did not give it, `status`
    // saying why.
    using HoldKey = std::function<std::unique_ptr<Hotkey>(const Shortcut& key, Hotkey::Action onPress,
                                                          HotkeyService::Status& status)>;

    MakeRunner makeRunner;
    Paste paste;
    ArmCountdown armCountdown;
    Notify notify;
    HoldKey holdKey;
};

} // namespace tarvane
