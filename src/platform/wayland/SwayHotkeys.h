#pragma once

#include "platform/HotkeyService.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvane {

class KeyboardLayout;

// sway passes no shortcut to programs; its configuration binds a key to a
// command (bindsym … exec). A registration of the shortcut is Ok when the
// configuration sway runs binds that chord to this program's --invoke, and
// Unsupported otherwise, with the exact line to add. Nothing is bound over
// IPC: such a binding would be gone at sway's next reload without a word.
class SwayHotkeys final : public HotkeyService {
public:
    // The compositor takes the chord; the application keeps the keyboard.
    bool holdsKeyboardWhilePressed() const override { return false; }

    // sway's configuration as it runs it (IPC get_config), or nothing when
    // sway could not be asked.
    using ConfigSource = std::function<std::optional<QString>()>;
    // Over $SWAYSOCK, bounded.
    static ConfigSource ipcConfig(QString socketPath);

    SwayHotkeys(const KeyboardLayout& layout, QString program, ConfigSource config);

    void setHandler(Handler handler) override { (void)handler; }
    Status registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier identifier) override;
    void unregisterHotkey(Identifier identifier) override { (void)identifier; }
    Detail lastDetail() const override { return detail_; }

    // Whether a configuration's bindsym lines bind the chord (Carbon
    // modifiers, keysym name) to `program` --invoke; $variables set in it
    // are followed.
    static bool bindsInvoke(const QString& config, std::uint32_t carbonModifiers, const QString& keysymName,
                            const QString& program);

private:
    const KeyboardLayout& layout_;
    const QString program_;
    ConfigSource config_;
    Detail detail_;
};

} // namespace tarvane
