/*
 * Runs the application from its tray icon: joins the shortcut, the menu, the popup and the
 * settings window, and turns a press of the shortcut into a captured selection shown in the popup.
 * applicationDidFinishLaunching sets the parts up in an order that later steps rely on. A press
 * then goes through invoke and capture, which reads the selection in chained callbacks, and ends
 * in the popup or, for a quick second press, in launchExpress. lastInvoke_, capturing_ and
 * expressPending_ carry what one press must know of the one before. Whatever changes the
 * shortcut's state ends in showHotkeyState, which brings menu, tool tip and settings window into
 * line.
 */
#include "app/AppDelegate.h"

#include "app/StatusMenu.h"
#include "assistant/ClaudeRunner.h"
#include "bridge/Selection.h"
#include "insert/Toast.h"
#include "model/ActionStore.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/Graphemes.h"
#include "model/Prefs.h"
#include "platform/SettingsStore.h"
#include "popup/PopupController.h"
#include "popup/PopupModel.h"
#include "popup/PopupPanel.h"
#include "settings/SettingsWindowController.h"
#include "settings/VoiceProfile.h"
#include "shortcut/HotkeyWording.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>

namespace tarvane {

namespace {

const QString kNoTrayLine = QStringLiteral("démarrage — aucune zone de notification : Tarvane tourne sans icône");
const QString kBusTurnedOnLine = QStringLiteral("accessibilité : bus AT-SPI activé");
const QString kNothingSelected = QStringLiteral("Rien n'est surligné");
// Both how long a notice is shown and how long notifyInTurn waits before the next, so each gives
// way as its time ends.
constexpr double kNoticeSeconds = 1.8;

// Decoded by Qt's own PNG reader, named outright: a reader left to detect the
// format would load every image format plugin (and the SVG module) to ask it.
QIcon trayIcon()
{
    QIcon icon;
    // The sizes come from the build as a macro list. Both %1 take the same number: a size of 22
    // reads the resource under 22x22.
    for (const int size : {TARVANE_TRAY_ICON_SIZES}) {
        QImageReader reader(QStringLiteral(":/tarvane/tray/%1x%1/" TARVANE_APP_ID ".png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        // A size that cannot be read is left out; if none can, the icon is simply empty.
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// The popup's keys are held on the program's one hot-key registry, beside the shortcut.
PopupServices holdingKeysOn(HotkeyRegistry& registry, PopupServices services)
{
    // A holdKey given by the caller is kept. The one made here holds the registry by reference, so
    // the registry must outlive whoever keeps these services.
    if (!services.holdKey) {
        services.holdKey = [&registry](const Shortcut& key, Hotkey::Action onPress, HotkeyService::Status& status) {
            return Hotkey::create(registry, key, std::move(onPress), &status);
        };
    }
    return services;
}

} // namespace

// self_ owns a pointer to this object, not the object itself. Once the delegate is gone, weak
// references to self_ no longer lock, which is how a late callback can tell.
AppDelegate::AppDelegate(Desktop& desktop, WindowFocus& focus, PopupServices popupServices)
    : desktop_(desktop)
    , hotkeyRegistry_(desktop.hotkeys)
    , popup_(std::make_unique<PopupController>(desktop, focus,
                                               holdingKeysOn(hotkeyRegistry_, std::move(popupServices))))
    , self_(std::make_shared<AppDelegate*>(this))
{
    // Light again once a popup is gone, however long its answer was.
    QObject::connect(popup_.get(), &PopupController::closed, &memoryRelease_, &MemoryRelease::soon);
    // Asked of the popup at the moment of the call, so a popup opened again after closed was
    // emitted still counts as busy.
    memoryRelease_.setBusy([this] { return popup_->model() != nullptr; });
}

AppDelegate::~AppDelegate()
{
    // The desktop is held by reference and can outlive this object, so the handler set at start-up
    // is taken out of it.
    desktop_.keyboard.setChangeHandler({});
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The order matters: defaults before the shortcut is first read, the tray icon before
    // rebuildMenu gives it a menu, and registerHotkey before startupLine and the notices below,
    // which dereference its outcome.
    Prefs::registerDefaults(desktop_.keyboard);
    removeLeftoverPromptFiles();
    createStatusItem();
    rebuildMenu();
    registerHotkey();
    desktop_.keyboard.setChangeHandler(weakly([](AppDelegate& self) { self.keyboardLayoutChanged(); }));
    Log::write(startupLine(desktop_.accessibility.isTrusted(false)));
    // A settings file set aside may be why the shortcut is the default one.
    QStringList notices = Prefs::d().takeNotices();
    if (const auto refused = HotkeyWording::notice(*hotkeys_->outcome(), shortcutLabel()))
        notices << *refused;
    notifyInTurn(notices, QStringLiteral("exclamationmark.triangle"));
    // The answer is not used: without access, the user is told at the first press rather than
    // here.
    trustedAsking();
}

void AppDelegate::invoke()
{
    // The very first press has no earlier one to compare with, so it cannot be half of a double
    // press.
    const double now = desktop_.queue.now();
    const bool doublePress = lastInvoke_ && now - *lastInvoke_ < kDoublePressWindow;
    lastInvoke_ = now;
    Log::write(QStringLiteral("raccourci frappé (popup visible : %1%2)")
                   .arg(popupVisible() ? QStringLiteral("true") : QStringLiteral("false"),
                        doublePress ? QStringLiteral(", DOUBLE FRAPPE") : QString()));
    // With express off, a quick second press is an ordinary one: it is dropped while the first is
    // still reading, or closes the popup the first one opened.
    if (doublePress && Prefs::expressEnabled()) {
        // A third quick press starts a new count.
        lastInvoke_.reset();
        invokeExpress();
        return;
    }
    if (capturing_)
        return;
    // Comes before the access check, so an open popup can be closed even when access is missing.
    if (popupVisible()) {
        popup_->close();
        return;
    }
    if (!trustedAsking()) {
        askForAccess();
        return;
    }
    // A second press may arrive while this capture runs: it sets expressPending_, and the text
    // read for the first press then goes express. The flag is cleared here even when nothing was
    // read, or the next ordinary press would go express too.
    capture([](AppDelegate& self, std::optional<Capture> captured, std::optional<Selection::Refusal> refusal) {
        if (self.expressPending_) {
            self.expressPending_ = false;
            if (captured) {
                self.launchExpress(*captured);
                return;
            }
        } else if (captured) {
            self.popup_->show(*captured, ActionStore::load().actions, false);
            return;
        }
        self.notifyNothingRead(refusal);
    });
}

void AppDelegate::invokeExpress()
{
    // The model, not the panel's visibility, decides here. A running answer wins over all else,
    // then a capture under way; an open popup lends the text it already holds, and a new capture
    // starts when there is no popup at all.
    const PopupModel* model = popup_->model();
    if (model && model->phase().kind == PopupPhase::Kind::running) {
        // A running answer is never interrupted by the express path.
        Log::write(QStringLiteral("express : ignoré, une réponse est déjà en cours"));
        return;
    }
    if (capturing_) {
        // The first press of the pair is still reading; its completion goes express.
        expressPending_ = true;
        return;
    }
    if (model) {
        launchExpress(model->capture());
        return;
    }
    if (!trustedAsking()) {
        askForAccess();
        return;
    }
    capture([](AppDelegate& self, std::optional<Capture> captured, std::optional<Selection::Refusal> refusal) {
        if (captured)
            self.launchExpress(*captured);
        else
            self.notifyNothingRead(refusal);
    });
}

// Takes the preferred action if it is enabled, otherwise the first enabled one in the list's
// order. With A enabled, B disabled and B preferred, A is run; with none enabled, a notice is
// shown and the popup is left as it was.
void AppDelegate::launchExpress(const Capture& capture)
{
    const QList<Action> actions = ActionStore::load().actions;
    const QString wanted = Prefs::expressActionID();
    auto chosen = std::find_if(actions.cbegin(), actions.cend(),
                               [&](const Action& action) { return action.id == wanted && action.enabled; });
    if (chosen == actions.cend())
        chosen = std::find_if(actions.cbegin(), actions.cend(), [](const Action& action) { return action.enabled; });
    if (chosen == actions.cend()) {
        notify(QStringLiteral("Aucune action disponible"), QStringLiteral("exclamationmark.triangle"));
        return;
    }
    const Action action = *chosen;
    const Registre registre = Prefs::expressRegistre();
    Log::write(QStringLiteral("express : %1 en %2, %3 caractères")
                   .arg(action.id, rawValue(registre), QString::number(graphemeCount(capture.text))));
    // The source application is activated when another process is in front, or when the front one
    // is unknown; if it is already there, nothing is asked of the workspace.
    if (capture.sourceApp) {
        const auto front = desktop_.workspace.frontmostApplication();
        if (!front || front->pid != capture.sourceApp->pid)
            desktop_.workspace.activate(*capture.sourceApp);
    }
    popup_->show(capture, ActionStore::load().actions, true, action, registre);
}

bool AppDelegate::popupVisible() const
{
    // The panel may not exist yet, and one that exists but is hidden does not count as visible.
    const PopupPanel* panel = popup_->panel();
    return panel && panel->isVisible();
}

// Reads the selection in steps: wait for the keys to be let go where the shortcut holds the
// keyboard, wait for the source window to be back, then capture. Each step is a callback wrapped
// in weakly by itself, and done is handed down through them with the result or the refusal.
void AppDelegate::capture(CaptureDone done)
{
    // Set before the first wait, so that a press arriving during any step finds a capture under
    // way.
    capturing_ = true;
    auto read = weakly([done = std::move(done)](AppDelegate& self) {
        Selection::whenWindowIsBack(self.desktop_, self.weakly([done](AppDelegate& self) {
            Selection::capture(self.desktop_, self.weakly([done](AppDelegate& self, std::optional<Capture> captured,
                                                                 std::optional<Selection::Refusal> refusal) {
                // Cleared before done is called, so whatever done starts is not turned away as if
                // this capture were still running.
                self.capturing_ = false;
                done(self, std::move(captured), refusal);
            }));
        }));
    });
    // While an X11 shortcut is held its grab keeps the focus from the source
    // application, whose focused field then cannot be found; the grab ends
    // with the key, which may be let go after the modifiers. A compositor's
    // shortcut leaves the focus where it is.
    if (!desktop_.hotkeys.holdsKeyboardWhilePressed())
        return read();
    Selection::whenModifiersReleased(desktop_, std::move(read), Selection::kShortcutReleaseBound);
}

void AppDelegate::notifyNothingRead(std::optional<Selection::Refusal> refusal)
{
    // A capture that declined on purpose says why instead.
    if (refusal) {
        // A refusal brings its own symbol and duration, so it does not go through notify, which
        // has a fixed one.
        const Selection::Notice notice = Selection::noticeFor(*refusal);
        Toast::show(desktop_, notice.text, notice.symbol, notice.duration);
        return;
    }
    notify(kNothingSelected, QStringLiteral("text.cursor"));
}

void AppDelegate::askForAccess()
{
    notify(QStringLiteral("Tarvane a besoin de l'Accessibilité"), QStringLiteral("lock"));
    desktop_.workspace.openAccessibilitySettings();
}

void AppDelegate::notify(const QString& text, const QString& symbol)
{
    Toast::show(desktop_, text, symbol, kNoticeSeconds);
}

void AppDelegate::notifyInTurn(QStringList texts, const QString& symbol)
{
    // Shows the first text and schedules itself with the rest: three notices appear at 0, 1.8 and
    // 3.6 seconds. The list is taken by value because it is shortened at each turn.
    if (texts.isEmpty())
        return;
    notify(texts.takeFirst(), symbol);
    if (!texts.isEmpty())
        desktop_.queue.after(kNoticeSeconds, weakly([texts, symbol](AppDelegate& self) {
            self.notifyInTurn(texts, symbol);
        }));
}

void AppDelegate::removeLeftoverPromptFiles()
{
    // Only this process may run children now: the bus name is its own.
    const int removed = ClaudeRunner::removeLeftoverPromptFiles(Paths::workDir());
    if (removed == 1)
        Log::write(QStringLiteral("démarrage — 1 fichier de prompt laissé par une réponse interrompue, supprimé"));
    else if (removed > 1)
        Log::write(QStringLiteral("démarrage — %1 fichiers de prompt laissés par des réponses interrompues, supprimés")
                       .arg(removed));
}

void AppDelegate::menuInvoke()
{
    // The menu entry then takes the same path as a key press and counts towards a double press as
    // well.
    retryHotkey();
    invoke();
}

void AppDelegate::pickRegistre(const QVariant& representedValue)
{
    // The menu carries the value as a QVariant. Anything but a string that registreFromRaw knows
    // is dropped before it can reach the settings.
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
    retryHotkey();
    // The window and its callbacks are made once; later openings show the same window again.
    if (!settings_) {
        const auto self = std::weak_ptr<AppDelegate*>(self_);
        settings_ = std::make_unique<SettingsWindowController>(
            desktop_,
            [self](const Shortcut& shortcut) {
                // This callback owes an answer, so it locks the weak pointer itself. With the
                // delegate gone it answers true, and no refusal is reported.
                const auto delegate = self.lock();
                return !delegate || (*delegate)->tryShortcut(shortcut);
            },
            weakly([](AppDelegate& self) {
                self.hotkeys_->reload();
                self.rebuildMenu();
            }),
            weakly([](AppDelegate& self, bool suspend) {
                // The end of a suspension is a reload, which is why tryShortcut and
                // keyboardLayoutChanged leave the shortcut alone while it is suspended.
                if (suspend) {
                    self.hotkeys_->suspend();
                } else {
                    self.hotkeys_->reload();
                    // A refusal said under the recorder is over too.
                    self.showHotkeyState();
                }
            }));
        QObject::connect(settings_.get(), &SettingsWindowController::analysisEnded, &memoryRelease_,
                         &MemoryRelease::soon);
        settings_->onSetUpDesktopShortcut = weakly([](AppDelegate& self) { self.setUpDesktopShortcut(); });
    }
    // Must follow the creation above, since showHotkeyState passes over a window that does not
    // exist.
    showHotkeyState();
    // In front even while another application is active.
    settings_->showWindow();
    notifyInTurn(Prefs::d().takeNotices(), QStringLiteral("exclamationmark.triangle"));
}

void AppDelegate::openVoiceProfile()
{
    VoiceProfile::ensureFileExists();
    desktop_.workspace.openFile(VoiceProfile::filePath());
}

void AppDelegate::openActionsFile()
{
    const QString path = ActionStore::filePath();
    // Only a missing file is filled with the defaults; one that exists is opened as it is, even if
    // its contents are unusable.
    if (!QFileInfo::exists(path))
        ActionStore::save(Action::defaults());
    desktop_.workspace.openFile(path);
}

void AppDelegate::rebuildMenu()
{
    // Needs statusItem_, so createStatusItem must have run. Quitting uses nothing of this object
    // and therefore goes without weakly.
    StatusMenu::Actions actions{
        .invoke = weakly([](AppDelegate& self) { self.menuInvoke(); }),
        .pickRegistre = weakly([](AppDelegate& self, const QVariant& value) { self.pickRegistre(value); }),
        .openSettings = weakly([](AppDelegate& self) { self.openSettings(); }),
        .openVoiceProfile = weakly([](AppDelegate& self) { self.openVoiceProfile(); }),
        .openActionsFile = weakly([](AppDelegate& self) { self.openActionsFile(); }),
        .quit = [] { QCoreApplication::quit(); },
        .opening = weakly([](AppDelegate& self) { self.retryHotkey(); }),
    };
    // The pointer is handed over bare, so the menu is freed the way menu_'s own type lays down,
    // not that of the pointer build returned.
    menu_.reset(StatusMenu::build(menuShortcutKeys(), Prefs::registre(), actions).release());
    statusItem_->setContextMenu(menu_.get());
}

// A shortcut another application holds is not shown as if it worked.
QKeySequence AppDelegate::menuShortcutKeys() const
{
    // When start-up first builds the menu there is no hotkeys_ yet, so the stored shortcut is
    // shown; registerHotkey has it removed if registration fails.
    if (hotkeys_ && hotkeys_->failed())
        return {};
    return StatusMenu::keyEquivalent(Prefs::shortcut(desktop_.keyboard), desktop_.keyboard);
}

void AppDelegate::createStatusItem()
{
    statusItem_ = std::make_unique<QSystemTrayIcon>(trayIcon());
    statusItem_->setToolTip(QStringLiteral("Tarvane"));
    // A click opens the menu, as the right button does.
    QObject::connect(statusItem_.get(), &QSystemTrayIcon::activated, statusItem_.get(),
                     weakly([](AppDelegate& self, QSystemTrayIcon::ActivationReason reason) {
                         // Qt opens the context menu for the right button by itself, so the plain
                         // click is the one case handled here.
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
    // The shortcut is given as a function, so the manager can read the current setting rather than
    // a copy made at start-up.
    hotkeys_ = std::make_unique<HotkeyManager>(
        hotkeyRegistry_, [&keyboard] { return Prefs::shortcut(keyboard); },
        weakly([](AppDelegate& self) { self.invoke(); }));
    hotkeys_->reload();
    // The start-up outcome has a line and a notice of its own; later ones are told.
    hotkeys_->setOutcomeHandler(weakly([](AppDelegate& self, const HotkeyManager::Outcome& outcome) {
        self.hotkeyOutcome(outcome);
    }));
    if (hotkeys_->failed())
        showHotkeyState();
}

void AppDelegate::logShortcut(const HotkeyManager::Outcome& outcome) const
{
    Log::write(QStringLiteral("raccourci ") + outcome.shortcut.displayLabel(desktop_.keyboard) + QStringLiteral(" ")
               + HotkeyWording::logState(outcome));
}

void AppDelegate::hotkeyOutcome(const HotkeyManager::Outcome& outcome)
{
    logShortcut(outcome);
    // The label comes from the outcome, not from the settings, because the shortcut tried may not
    // be the one stored.
    if (const auto notice = HotkeyWording::notice(outcome, outcome.shortcut.displayLabel(desktop_.keyboard)))
        notify(*notice, QStringLiteral("exclamationmark.triangle"));
    showHotkeyState();
}

void AppDelegate::showHotkeyState()
{
    if (menu_)
        StatusMenu::showShortcutKeys(*menu_, menuShortcutKeys());
    // The two branches differ in type, so the conditional makes a temporary optional. Binding it
    // to a const reference keeps it alive to the end of the function, along with the shortcut
    // reference taken from it below.
    const std::optional<HotkeyManager::Outcome>& outcome = hotkeys_ ? hotkeys_->outcome() : std::nullopt;
    if (!outcome)
        return;
    // The shortcut tried, which the settings store once it is taken.
    const Shortcut& shortcut = outcome->shortcut;
    const QString label = shortcut.displayLabel(desktop_.keyboard);
    if (statusItem_)
        statusItem_->setToolTip(HotkeyWording::toolTip(*outcome, label));
    if (settings_) {
        HotkeyService& service = desktop_.hotkeys;
        // A desktop shortcut is offered only after a refusal. The window is told even when there
        // is neither problem nor offer.
        const auto offer =
            outcome->refused ? service.desktopShortcutOffer(shortcut.keyCode, shortcut.modifiers) : std::nullopt;
        settings_->showShortcut(HotkeyWording::problem(*outcome, label), offer);
    }
}

bool AppDelegate::tryShortcut(const Shortcut& shortcut)
{
    // Noted before the try, as it decides what follows a refusal: while recording, the shortcut
    // stays suspended until the recorder ends; otherwise the reload below puts the stored one
    // back.
    const bool recording = hotkeys_->suspended();
    if (hotkeys_->tryShortcut(shortcut))
        return true;
    // Dereferenced without a test: after a failed try the manager must hold the refused outcome.
    const HotkeyManager::Outcome refused = *hotkeys_->refusedTry();
    logShortcut(refused);
    if (settings_) {
        if (const auto why = HotkeyWording::problem(refused, shortcut.displayLabel(desktop_.keyboard)))
            settings_->showShortcutRefusal(*why);
    }
    if (!recording)
        hotkeys_->reload();
    return false;
}

void AppDelegate::setUpDesktopShortcut()
{
    // Works from the stored shortcut, not from one just refused in the recorder.
    const Shortcut stored = Prefs::shortcut(desktop_.keyboard);
    const HotkeyService::Status status = desktop_.hotkeys.createDesktopShortcut(stored.keyCode, stored.modifiers);
    if (status != HotkeyService::Status::Ok) {
        // The manager took no part in this attempt, so the outcome is put together by hand to
        // reuse the wording of a refusal. The manager's own outcome stays as it was.
        const HotkeyManager::Outcome failed{stored, true, status, desktop_.hotkeys.lastDetail()};
        logShortcut(failed);
        if (settings_) {
            if (const auto why = HotkeyWording::problem(failed, shortcutLabel()))
                settings_->showShortcutRefusal(*why);
        }
        return;
    }
    hotkeys_->reload();
    showHotkeyState();
}

// The keys now type other texts: the default shortcut is the key that types
// "a" in the new layout, and every label of the shortcut is read again.
void AppDelegate::keyboardLayoutChanged()
{
    // The default must be renewed before the reload, which may have to register it. While
    // suspended only the labels are refreshed.
    Prefs::registerShortcutDefault(desktop_.keyboard);
    if (!hotkeys_->suspended())
        hotkeys_->reload();
    showHotkeyState();
}

void AppDelegate::retryHotkey()
{
    // Called when the menu opens, from its invoke entry and when the settings open, so a refused
    // shortcut gets another chance without a restart.
    if (hotkeys_)
        hotkeys_->retry();
}

QString AppDelegate::shortcutLabel() const
{
    return Prefs::shortcut(desktop_.keyboard).displayLabel(desktop_.keyboard);
}

QString AppDelegate::startupLine(bool trusted) const
{
    // Dereferences the outcome, so it can be called only once registerHotkey has run.
    return QStringLiteral("démarrage — raccourci ") + shortcutLabel() + QStringLiteral(" ")
           + HotkeyWording::logState(*hotkeys_->outcome()) + QStringLiteral(", accessibilité=")
           + (trusted ? QStringLiteral("true") : QStringLiteral("false"));
}

bool AppDelegate::trustedAsking()
{
    // Looks without asking first, and asks only when access is missing. The line below is
    // therefore logged only when the asking itself brought access, not at every press.
    if (desktop_.accessibility.isTrusted(false))
        return true;
    // On this desktop the prompt turns the accessibility bus on; say so.
    const bool trusted = desktop_.accessibility.isTrusted(true);
    if (trusted)
        Log::write(kBusTurnedOnLine);
    return trusted;
}

} // namespace tarvane
