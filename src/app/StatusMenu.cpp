/*
 * Builds the tray menu and turns a stored shortcut into the key sequence drawn beside its first
 * item. build() lays out the items and wires each one to a copy of the matching callback, so the
 * caller's Actions need not outlive the call. keyEquivalent() produces the keys, which build()
 * takes at creation and showShortcutKeys() replaces later. The latter finds its item by position,
 * so the main command has to stay first.
 */
#include "app/StatusMenu.h"

#include "platform/KeyboardLayout.h"

#include <QAction>
#include <QActionGroup>

namespace tarvane::StatusMenu {

namespace {

struct RegistreItem {
    Registre registre;
    const char* title;
    const char* toolTip;
};

constexpr RegistreItem kRegistreItems[] = {
    {Registre::familier, "Familier", "Tutoiement, ta façon d'écrire"},
    {Registre::soutenu, "Soutenu", "Vouvoiement, administration"},
    {Registre::neutre, "Neutre", "Calqué sur le texte source"},
};

// The menu shows the keys beside its items; they are not shortcuts of their
// own outside the open menu (the global one is the hot key's).
QAction* addItem(QMenu& menu, const QString& title, const QKeySequence& keys, const std::function<void()>& run)
{
    QAction* action = menu.addAction(title);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(action, &QAction::triggered, action, [run] { run(); });
    return action;
}

void addRegistreMenu(QMenu& menu, Registre ticked, const Actions& actions)
{
    QMenu* registres = menu.addMenu(QStringLiteral("Registre par défaut"));
    registres->setToolTipsVisible(true);
    // One choice of three: radio items, in the menu and in the tray host's.
    auto* group = new QActionGroup(registres);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const RegistreItem& item : kRegistreItems) {
        QAction* action = registres->addAction(QString::fromUtf8(item.title));
        group->addAction(action);
        action->setToolTip(QString::fromUtf8(item.toolTip));
        // The raw value travels with the item and is what pickRegistre receives on a click.
        action->setData(rawValue(item.registre));
        action->setCheckable(true);
        // Ticking here calls no handler: setChecked() does not emit triggered, only an activation
        // does.
        action->setChecked(item.registre == ticked);
        QObject::connect(action, &QAction::triggered, action,
                         [pick = actions.pickRegistre, action] { pick(action->data()); });
    }
}

// Maps each Carbon bit on its own and drops other bits: Command becomes Ctrl and Control becomes
// Meta, so Command with Shift gives Ctrl+Shift.
Qt::KeyboardModifiers qtModifiers(std::uint32_t carbon)
{
    Qt::KeyboardModifiers modifiers;
    if (carbon & CarbonModifiers::Command)
        modifiers |= Qt::ControlModifier;
    if (carbon & CarbonModifiers::Option)
        modifiers |= Qt::AltModifier;
    if (carbon & CarbonModifiers::Control)
        modifiers |= Qt::MetaModifier;
    if (carbon & CarbonModifiers::Shift)
        modifiers |= Qt::ShiftModifier;
    return modifiers;
}

} // namespace

std::unique_ptr<QMenu> build(const QKeySequence& shortcutKeys, Registre ticked, const Actions& actions)
{
    auto menu = std::make_unique<QMenu>();
    menu->setToolTipsVisible(true);
    addItem(*menu, QStringLiteral("Tarvaner sur la sélection"), shortcutKeys, actions.invoke);
    menu->addSeparator();
    addRegistreMenu(*menu, ticked, actions);
    menu->addSeparator();
    addItem(*menu, QStringLiteral("Réglages…"), QKeySequence(Qt::ControlModifier | Qt::Key_Comma),
            actions.openSettings);
    addItem(*menu, QStringLiteral("Profil de voix…"), {}, actions.openVoiceProfile);
    addItem(*menu, QStringLiteral("Actions (JSON)…"), {}, actions.openActionsFile);
    menu->addSeparator();
    addItem(*menu, QStringLiteral("Quitter Tarvane"), QKeySequence(Qt::ControlModifier | Qt::Key_Q), actions.quit);
    // Only this callback may be left empty; the others are called unchecked when their item is
    // triggered.
    if (actions.opening)
        QObject::connect(menu.get(), &QMenu::aboutToShow, menu.get(), [opening = actions.opening] { opening(); });
    return menu;
}

void showShortcutKeys(QMenu& menu, const QKeySequence& keys)
{
    // The front action is the one build() adds first; an empty menu is left alone.
    if (!menu.actions().isEmpty())
        menu.actions().front()->setShortcut(keys);
}

QKeySequence keyEquivalent(const Shortcut& shortcut, const KeyboardLayout& layout)
{
    const QString label = Shortcut::keyLabel(shortcut.keyCode, layout);
    // The size counts UTF-16 units, so an empty label, a name such as "F5" or a character outside
    // the basic plane gives an empty sequence.
    if (label.size() != 1)
        return {};
    // Qt names a character's key by its upper-case code point.
    const auto key = static_cast<Qt::Key>(label.at(0).toUpper().unicode());
    return QKeySequence(QKeyCombination(qtModifiers(shortcut.modifiers), key));
}

} // namespace tarvane::StatusMenu
