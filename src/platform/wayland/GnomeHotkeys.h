#pragma once

#include "platform/HotkeyService.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvane {

class KeyboardLayout;

// GNOME passes no shortcut to programs (version 43 has no GlobalShortcuts
// portal); it runs a command for a key of its own, a custom keybinding in
// gnome-settings-daemon's settings. A registration of the shortcut is Ok
// when such a keybinding runs this program's --invoke for that chord, and
// Unsupported otherwise, saying what to do. The settings' button writes the
// keybinding (ours again when there is one), only at the user's request.
class GnomeHotkeys final : public HotkeyService {
public:
    // The compositor takes the chord; the application keeps the keyboard.
    bool holdsKeyboardWhilePressed() const override { return false; }

    // Runs gsettings with these arguments: its standard output, or nothing
    // when it failed or did not end in time.
    using Gsettings = std::function<std::optional<QString>(const QStringList& arguments)>;
    static Gsettings realGsettings();

    static const QString kListSchema;
    static const QString kEntrySchema;
    static const QString kOurPath;

    GnomeHotkeys(const KeyboardLayout& layout, QString program, Gsettings gsettings = realGsettings());

    void setHandler(Handler handler) override { (void)handler; }
    Status registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier identifier) override;
    void unregisterHotkey(Identifier identifier) override { (void)identifier; }
    Detail lastDetail() const override { return detail_; }
    std::optional<QString> desktopShortcutOffer(std::uint32_t keyCode, std::uint32_t carbonModifiers) const override;
    Status createDesktopShortcut(std::uint32_t keyCode, std::uint32_t carbonModifiers) override;

private:
    struct Keybinding {
        QString path;
        QString binding;
    };
    // The keybindings listed, and the first of them that runs our command.
    struct Read {
        QStringList paths;
        std::optional<Keybinding> ours;
    };
    std::optional<Read> read() const;
    std::optional<QString> entryValue(const QString& path, const QString& key) const;

    const KeyboardLayout& layout_;
    const QString program_;
    Gsettings gsettings_;
    Detail detail_;
};

// GVariant's text form of a string and of a list of strings, as gsettings
// prints and reads them.
namespace GVariantText {
std::optional<QString> parseString(QStringView text);
std::optional<QStringList> parseStringList(QStringView text);
QString string(const QString& value);
QString stringList(const QStringList& values);
} // namespace GVariantText

} // namespace tarvane
