#include "app/AppDelegate.h"

#include "app/StatusMenu.h"
#include "insert/Toast.h"
#include "model/ActionStore.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/Prefs.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>

namespace tarvane {

namespace {

const QString kNoTrayLine = QStringLiteral("démarrage — aucune zone de notification : Tarvane tourne sans icône");
const QString kBusTurnedOnLine = QStringLiteral("accessibilité : bus AT-SPI activé");

QIcon trayIcon()
{
    QIcon icon;
    for (const int size : {TARVANE_TRAY_ICON_SIZES})
        icon.addFile(QStringLiteral(":/tarvane/tray/%1x%1/" TARVANE_APP_ID ".png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

AppDelegate::AppDelegate(Desktop& desktop)
    : desktop_(desktop), hotkeyRegistry_(desktop.hotkeys), self_(std::make_shared<AppDelegate*>(this))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    Prefs::registerDefaults(desktop_.keyboard);
    createStatusItem();
    rebuildMenu();
    registerHotkey();
    Log::write(startupLine(desktop_.accessibility.isTrusted(false)));
    if (hotkeys_->failed())
        showShortcutRefused();
    trustedAsking();
}

void AppDelegate::invoke()
{
    Log::write(QStringLiteral("raccourci frappé (popup visible : false)"));
}

void AppDelegate::menuInvoke()
{
    invoke();
}

void AppDelegate::pickRegistre(const QVariant& representedValue)
{
    if (representedValue.typeId() != QMetaType::QString)
        return;
    const QString text = representedValue.toString();
    if (!registreFromRaw(text))
        return;
    Prefs::d().setValue(QStringLiteral("registre"), text);
    rebuildMenu();
}

void AppDelegate::openSettings()
{
}

void AppDelegate::openVoiceProfile()
{
}

void AppDelegate::openActionsFile()
{
    const QString path = ActionStore::filePath();
    if (!QFileInfo::exists(path))
        ActionStore::save(Action::defaults());
    desktop_.workspace.openFile(path);
}

void AppDelegate::rebuildMenu()
{
    StatusMenu::Actions actions{
        .invoke = weakly([](AppDelegate& self) { self.menuInvoke(); }),
        .pickRegistre = weakly([](AppDelegate& self, const QVariant& value) { self.pickRegistre(value); }),
        .openSettings = weakly([](AppDelegate& self) { self.openSettings(); }),
        .openVoiceProfile = weakly([](AppDelegate& self) { self.openVoiceProfile(); }),
        .openActionsFile = weakly([](AppDelegate& self) { self.openActionsFile(); }),
        .quit = [] { QCoreApplication::quit(); },
    };
    const KeyboardLayout& keyboard = desktop_.keyboard;
    menu_.reset(StatusMenu::build(StatusMenu::keyEquivalent(Prefs::shortcut(keyboard), keyboard), Prefs::registre(),
                                  actions)
                    .release());
    statusItem_->setContextMenu(menu_.get());
}

void AppDelegate::createStatusItem()
{
    statusItem_ = std::make_unique<QSystemTrayIcon>(trayIcon());
    statusItem_->setToolTip(QStringLiteral("Tarvane"));
    // A click opens the menu, as the right button does.
    QObject::connect(statusItem_.get(), &QSystemTrayIcon::activated, statusItem_.get(),
                     weakly([](AppDelegate& self, QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && self.menu_)
                             self.menu_->popup(QCursor::pos());
                     }));
    statusItem_->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        Log::write(kNoTrayLine);
}

void AppDelegate::registerHotkey()
{
    const KeyboardLayout& keyboard = desktop_.keyboard;
    hotkeys_ = std::make_unique<HotkeyManager>(
        hotkeyRegistry_, [&keyboard] { return Prefs::shortcut(keyboard); },
        weakly([](AppDelegate& self) { self.invoke(); }));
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

bool AppDelegate::trustedAsking()
{
    if (desktop_.accessibility.isTrusted(false))
        return true;
    // On this desktop the prompt turns the accessibility bus on; say so.
    const bool trusted = desktop_.accessibility.isTrusted(true);
    if (trusted)
        Log::write(kBusTurnedOnLine);
    return trusted;
}

} // namespace tarvane
