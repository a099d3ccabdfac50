#include "app/AppDelegate.h"

#include "insert/Toast.h"
#include "model/Log.h"
#include "model/Prefs.h"

namespace tarvane {

AppDelegate::AppDelegate(Desktop& desktop)
    : desktop_(desktop), hotkeyRegistry_(desktop.hotkeys), self_(std::make_shared<AppDelegate*>(this))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    Prefs::registerDefaults(desktop_.keyboard);
    registerHotkey();
    Log::write(startupLine(desktop_.accessibility.isTrusted(false)));
    if (hotkeys_->failed())
        showShortcutRefused();
    askForAccessibility();
}

void AppDelegate::invoke()
{
    Log::write(QStringLiteral("raccourci frappé (popup visible : false)"));
}

void AppDelegate::registerHotkey()
{
    const KeyboardLayout& keyboard = desktop_.keyboard;
    auto handler = [weak = std::weak_ptr<AppDelegate*>(self_)] {
        if (const auto self = weak.lock())
            (*self)->invoke();
    };
    hotkeys_ = std::make_unique<HotkeyManager>(
        hotkeyRegistry_, [&keyboard] { return Prefs::shortcut(keyboard); }, std::move(handler));
    hotkeys_->reload();
}

QString AppDelegate::shortcutLabel() const
{
    return Prefs::shortcut(desktop_.keyboard).displayLabel(desktop_.keyboard);
}

QString AppDelegate::startupLine(bool trusted) const
{
    return QStringLiteral("démarrage — raccourci ") + shortcutLabel() + QStringLiteral(" ")
           + (hotkeys_->failed() ? QStringLiteral("REFUSÉ (déjà pris)") : QStringLiteral("enregistré"))
           + QStringLiteral(", accessibilité=") + (trusted ? QStringLiteral("true") : QStringLiteral("false"));
}

void AppDelegate::showShortcutRefused()
{
    Toast::show(desktop_, QStringLiteral("Raccourci ") + shortcutLabel() + QStringLiteral(" déjà pris"),
                QStringLiteral("exclamationmark.triangle"), 1.8);
}

void AppDelegate::askForAccessibility()
{
    // Asked again without the prompt; only when that fails is the user invited.
    if (!desktop_.accessibility.isTrusted(false))
        desktop_.accessibility.isTrusted(true);
}

} // namespace tarvane
