#pragma once

#include "model/Action.h"
#include "shortcut/Shortcut.h"

#include <QKeySequence>
#include <QMenu>
#include <QVariant>

#include <functional>
#include <memory>

namespace tarvane {

class KeyboardLayout;

namespace StatusMenu {

// What each item does; the builder only wires them.
struct Actions {
    std::function<void()> invoke;
    // Receives the chosen item's represented value.
    std::function<void(const QVariant&)> pickRegistre;
    std::function<void()> openSettings;
    std::function<void()> openVoiceProfile;
    std::function<void()> openActionsFile;
    std::function<void()> quit;
    // The menu is about to open.
    std::function<void()> opening;
};

// The tray menu, top to bottom: the main command with the shortcut beside it,
// the default register submenu with `ticked` checked, the settings, the voice
// profile, the actions file and Quit.
std::unique_ptr<QMenu> build(const QKeySequence& shortcutKeys, Registre ticked, const Actions& actions);

// Replaces the keys shown beside the main command, in a menu that may be open.
void showShortcutKeys(QMenu& menu, const QKeySequence& keys);

// The shortcut as the menu shows it: its modifiers and its key when the key's
// label is a single character, otherwise empty (named keys are not shown).
QKeySequence keyEquivalent(const Shortcut& shortcut, const KeyboardLayout& layout);

} // namespace StatusMenu
} // namespace tarvane
