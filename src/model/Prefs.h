#pragma once

#include "model/Action.h"
#include "shortcut/Shortcut.h"

#include <QList>
#include <QString>

#include <memory>

namespace tarvane {
class KeyboardLayout;
class SettingsStore;
}

namespace tarvane::Prefs {

struct Model {
    QString identifier;
    QString title;
    bool operator==(const Model&) const = default;
};

// The process's settings store ($XDG_CONFIG_HOME/Tarvane/settings.json),
// opened on first use.
SettingsStore& d();
// Replaces the store (tests); nullptr goes back to the file store.
void useStore(std::shared_ptr<SettingsStore> store);

void registerDefaults(const KeyboardLayout& layout);
// The default shortcut again, from the layout current now.
void registerShortcutDefault(const KeyboardLayout& layout);

Shortcut shortcut(const KeyboardLayout& layout);
Registre registre();
Registre expressRegistre();
InsertMode insertMode();
bool expressEnabled();
bool expressAutoInsert();
int clickToPasteSeconds();
QString model();
QString agentModel();
QString userName();
QString expressActionID();
bool forceClipboardCapture();
// Empty when absent or empty.
QString claudePath();

const QList<Model>& models();

} // namespace tarvane::Prefs
