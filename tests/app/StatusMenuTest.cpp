#include "AppFixture.h"
#include "model/Action.h"
#include "model/ActionStore.h"
#include "model/Paths.h"
#include "model/Prefs.h"
#include "settings/SettingsWindowController.h"
#include "settings/VoiceProfile.h"
#include "shortcut/ShortcutRecorderView.h"

#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QPointer>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace tarvane {
namespace {

using StatusMenu = testing::AppFixture;

TEST_F(StatusMenu, ItemsInOrder)
{
    launch();
    EXPECT_EQ(menuTitles(), (QStringList{"Tarvaner sur la sélection", "—", "Registre par défaut", "—", "Réglages…",
                                         "Profil de voix…", "Actions (JSON)…", "—", "Quitter Tarvane"}));
    EXPECT_EQ(delegate_->statusItem()->toolTip(), QStringLiteral("Tarvane"));
    EXPECT_FALSE(delegate_->statusItem()->icon().isNull());
    EXPECT_EQ(delegate_->statusItem()->contextMenu(), delegate_->statusMenu());

    struct Register {
        QString title;
        QString toolTip;
        QVariant value;
    };
    QList<Register> registers;
    for (const QAction* item : registreItems())
        registers.append({item->text(), item->toolTip(), item->data()});
    ASSERT_EQ(registers.size(), 3);
    const Register expected[] = {
        {"Familier", "Tutoiement, ta façon d'écrire", QStringLiteral("familier")},
        {"Soutenu", "Vouvoiement, administration", QStringLiteral("soutenu")},
        {"Neutre", "Calqué sur le texte source", QStringLiteral("neutre")},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(registers[i].title, expected[i].title);
        EXPECT_EQ(registers[i].toolTip, expected[i].toolTip);
        EXPECT_EQ(registers[i].value, expected[i].value);
    }
    EXPECT_TRUE(menuItem(QStringLiteral("Registre par défaut"))->menu<QMenu*>()->toolTipsVisible());
}

TEST_F(StatusMenu, TicksTheRegisterTheSettingGives)
{
    const struct {
        std::optional<QString> stored;
        QString ticked;
    } cases[] = {
        {std::nullopt, "Neutre"},
        {QStringLiteral("familier"), "Familier"},
        {QStringLiteral("soutenu"), "Soutenu"},
        {QStringLiteral("neutre"), "Neutre"},
        {QStringLiteral("Soutenu"), "Neutre"},
        {QStringLiteral("tutoiement"), "Neutre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(absent)")).toStdString());
        store_->remove(QStringLiteral("registre"));
        if (c.stored)
            store_->setValue(QStringLiteral("registre"), *c.stored);
        launch();
        QStringList ticked;
        for (const QAction* item : registreItems()) {
            EXPECT_TRUE(item->isCheckable());
            // One choice of three: radio items, as the tray host draws an exclusive group.
            ASSERT_TRUE(item->actionGroup());
            EXPECT_TRUE(item->actionGroup()->isExclusive());
            EXPECT_EQ(item->actionGroup(), registreItems().front()->actionGroup());
            if (item->isChecked())
                ticked << item->text();
        }
        EXPECT_EQ(ticked, QStringList{c.ticked});
    }
}

TEST_F(StatusMenu, ShowsTheShortcutBesideTheMainCommand)
{
    const struct {
        const char* name;
        bool azerty;
        QString stored;
        QString shown;
    } cases[] = {
        {"default", false, {}, "Ctrl+Alt+A"},
        {"AZERTY default", true, {}, "Ctrl+Alt+A"},
        {"stored", false, QStringLiteral("1:4352"), "Meta+Ctrl+S"},
        {"with Shift", false, QStringLiteral("0:2816"), "Ctrl+Alt+Shift+A"},
        {"space bar", false, QStringLiteral("49:256"), ""},
        {"function key", false, QStringLiteral("96:2304"), ""},
        {"Return, a named key", false, QStringLiteral("36:2304"), ""},
        {"Escape, a named key", false, QStringLiteral("53:2304"), ""},
        {"no text in the layout", false, QStringLiteral("130:2304"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.keyboard().replaceWith(c.azerty ? SimKeyboardLayout::azerty() : SimKeyboardLayout::us());
        store_->remove(QStringLiteral("shortcut"));
        if (!c.stored.isEmpty())
            store_->setValue(QStringLiteral("shortcut"), c.stored);
        launch();
        const QAction* item = menuItem(QStringLiteral("Tarvaner sur la sélection"));
        EXPECT_EQ(item->shortcut().toString(QKeySequence::NativeText), c.shown);
    }
    EXPECT_EQ(menuItem(QStringLiteral("Réglages…"))->shortcut().toString(QKeySequence::NativeText),
              QStringLiteral("Ctrl+,"));
    EXPECT_EQ(menuItem(QStringLiteral("Quitter Tarvane"))->shortcut().toString(QKeySequence::NativeText),
              QStringLiteral("Ctrl+Q"));
}

// The shortcut beside the item is shown, not a second shortcut: the same keys
// in one of the program's own windows do not run the item.
TEST_F(StatusMenu, TheShownShortcutIsNotLiveOutsideTheMenu)
{
    launch();
    const int before = logMessages().size();
    QWidget window;
    window.addActions(delegate_->statusMenu()->actions());
    window.show();
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(logMessages().size(), before);
    menuItem(QStringLiteral("Tarvaner sur la sélection"))->trigger();
    EXPECT_EQ(logMessages().size(), before + 1) << "the item itself still runs";
}

TEST_F(StatusMenu, ChoosingARegisterStoresItAndMovesTheMark)
{
    launch();
    for (const QString title : {"Soutenu", "Familier", "Familier", "Neutre"}) {
        SCOPED_TRACE(title.toStdString());
        QAction* chosen = nullptr;
        for (QAction* item : registreItems()) {
            if (item->text() == title)
                chosen = item;
        }
        ASSERT_TRUE(chosen);
        chosen->trigger();
        EXPECT_EQ(store_->stored().value(QStringLiteral("registre")).toString(), title.toLower());
        QStringList ticked;
        for (const QAction* item : registreItems()) {
            if (item->isChecked())
                ticked << item->text();
        }
        EXPECT_EQ(ticked, QStringList{title}) << "the menu is rebuilt with the new mark";
    }
}

TEST_F(StatusMenu, PickingAnythingButARawValueDoesNothing)
{
    launch();
    const QMenu* menu = delegate_->statusMenu();
    for (const QVariant& value : {QVariant(), QVariant(1), QVariant(QStringLiteral("Soutenu")),
                                  QVariant(QStringLiteral("")), QVariant(QByteArray("soutenu"))}) {
        SCOPED_TRACE(value.toString().toStdString());
        delegate_->pickRegistre(value);
        EXPECT_FALSE(store_->stored().contains(QStringLiteral("registre")));
        EXPECT_EQ(delegate_->statusMenu(), menu) << "nothing to rebuild";
    }
}

TEST_F(StatusMenu, ActionsFileIsCreatedWhenMissingThenOpened)
{
    launch();
    const QString path = supportFile(QStringLiteral("actions.json"));
    ASSERT_FALSE(QFile::exists(path));
    menuItem(QStringLiteral("Actions (JSON)…"))->trigger();
    const ActionStore::Loaded loaded = ActionStore::load();
    EXPECT_EQ(loaded.source, ActionStore::Source::file);
    EXPECT_EQ(loaded.actions, Action::defaults());
    EXPECT_EQ(loaded.actions.size(), 8);
    EXPECT_EQ(sim_.workspace().openedFiles(), QStringList{path});
}

TEST_F(StatusMenu, AnExistingActionsFileIsOpenedUntouched)
{
    launch();
    const QString path = Paths::support() + QStringLiteral("/actions.json");
    for (const QByteArray& bytes : {QByteArray("[{\"id\": broken"), QByteArray("[]"), QByteArray()}) {
        SCOPED_TRACE(bytes.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        menuItem(QStringLiteral("Actions (JSON)…"))->trigger();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
        EXPECT_EQ(sim_.workspace().openedFiles().last(), path);
    }
}

TEST_F(StatusMenu, QuitEndsTheEventLoop)
{
    launch();
    QAction* quit = menuItem(QStringLiteral("Quitter Tarvane"));
    bool timedOut = false;
    QTimer::singleShot(0, quit, &QAction::trigger);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

TEST_F(StatusMenu, MenuItemsDoNothingOnceTheDelegateIsGone)
{
    launch();
    // The tray and its menu go with the delegate; an item kept elsewhere
    // (a queued trigger) finds nobody.
    QMenu detached;
    detached.addActions(delegate_->statusMenu()->actions());
    const QList<QAction*> items = detached.actions();
    const int before = logMessages().size();
    QPointer<QAction> invoke = items.front();
    delegate_.reset();
    if (invoke)
        invoke->trigger();
    EXPECT_EQ(logMessages().size(), before);
}

TEST_F(StatusMenu, SettingsOpenOnceAndComeBackToTheFront)
{
    launch();
    EXPECT_EQ(delegate_->settings(), nullptr) << "no settings window before it is asked for";
    menuItem(QStringLiteral("Réglages…"))->trigger();
    SettingsWindowController* first = delegate_->settings();
    ASSERT_TRUE(first);
    QWidget* window = first->window();
    EXPECT_TRUE(window->isVisible());
    window->hide();
    menuItem(QStringLiteral("Réglages…"))->trigger();
    EXPECT_EQ(delegate_->settings(), first);
    EXPECT_EQ(delegate_->settings()->window(), window);
    EXPECT_TRUE(window->isVisible());
}

// The recorder in the settings window reaches the hot key and the menu
// through the delegate.
TEST_F(StatusMenu, RecordingSuspendsTheShortcutAndANewOneIsShownAndRegistered)
{
    launch();
    menuItem(QStringLiteral("Réglages…"))->trigger();
    auto* recorder = delegate_->settings()->window()->findChild<ShortcutRecorderView*>(QStringLiteral("shortcut"));
    ASSERT_TRUE(recorder);
    EXPECT_EQ(sim_.hotkeys().registrations().size(), 1u);

    recorder->onRecordingChanged(true);
    EXPECT_TRUE(sim_.hotkeys().registrations().empty()) << "the old shortcut is let go while recording";
    EXPECT_FALSE(sim_.hotkeys().pressCombination(0, 2304));

    ASSERT_TRUE(recorder->onChange(Shortcut{1, 4352}));
    recorder->onRecordingChanged(false);
    const auto registrations = sim_.hotkeys().registrations();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations.front().keyCode, 1u);
    EXPECT_EQ(registrations.front().modifiers, 4352u);
    EXPECT_EQ(menuItem(QStringLiteral("Tarvaner sur la sélection"))->shortcut().toString(QKeySequence::NativeText),
              QStringLiteral("Meta+Ctrl+S"));
    const int before = logMessages().size();
    EXPECT_TRUE(sim_.hotkeys().pressCombination(1, 4352));
    EXPECT_EQ(logMessages().size(), before + 1);
    EXPECT_EQ(logMessages().last().left(16), QStringLiteral("raccourci frappé"));
}

TEST_F(StatusMenu, VoiceProfileIsWrittenFromTheTemplateWhenMissingThenOpened)
{
    launch();
    const QString path = VoiceProfile::filePath();
    ASSERT_FALSE(QFile::exists(path));
    menuItem(QStringLiteral("Profil de voix…"))->trigger();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), VoiceProfile::templateText());
    file.close();
    EXPECT_EQ(sim_.workspace().openedFiles(), QStringList{path});

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("Mon style à moi.");
    file.close();
    menuItem(QStringLiteral("Profil de voix…"))->trigger();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Mon style à moi."));
    EXPECT_EQ(sim_.workspace().openedFiles().size(), 2);
}

} // namespace
} // namespace tarvane
