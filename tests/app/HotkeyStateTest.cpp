// The global shortcut when another application holds it: said where the user
// acts, and taken again when the user next turns to the program.
#include "AppFixture.h"
#include "model/Log.h"
#include "model/Prefs.h"
#include "settings/SettingsWindowController.h"
#include "shortcut/ShortcutRecorderView.h"

#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <functional>
#include <string>

namespace tarvane {
namespace {

const QString kDefaultRefused = QStringLiteral("raccourci Ctrl+Alt+A REFUSÉ (déjà pris)");
const QString kDefaultRegistered = QStringLiteral("raccourci Ctrl+Alt+A enregistré");
const QString kDefaultTaken = QStringLiteral("Raccourci Ctrl+Alt+A déjà pris");
constexpr Shortcut kMetaCtrlS{1, 4352};

class HotkeyState : public testing::AppFixture {
protected:
    SimHotkeyService& hotkeys() { return sim_.hotkeys(); }

    ShortcutRecorderView* openRecorder()
    {
        delegate_->openSettings();
        return delegate_->settings()->recorder();
    }

    QString shownKeys() const
    {
        return delegate_->statusMenu()->actions().front()->shortcut().toString(QKeySequence::NativeText);
    }

    // The shortcut lines of the log after the start-up line.
    QStringList shortcutLines()
    {
        QStringList lines;
        for (const QString& line : logMessages()) {
            if (line.startsWith(QStringLiteral("raccourci ")) && !line.startsWith(QStringLiteral("raccourci frappé")))
                lines << line;
        }
        return lines;
    }

    bool registered(const Shortcut& shortcut)
    {
        const auto& registrations = sim_.hotkeys().registrations();
        return registrations.size() == 1 && registrations.front().keyCode == shortcut.keyCode
               && registrations.front().modifiers == shortcut.modifiers;
    }

    // The next case starts afresh: no delegate, no log.
    void endCase()
    {
        delegate_.reset();
        settle();
        Log::flush();
        QFile::remove(supportFile(QStringLiteral("debug.log")));
    }

    void dismissNotices()
    {
        sim_.queue().advance(2);
        settle();
    }
};

// A combination another application holds cannot be recorded, nor restored
// with Delete: the recorder says so, the log too, and the shortcut that works
// stays stored and registered.
TEST_F(HotkeyState, TheSettingsRefuseAShortcutTheHotKeyCannotHave)
{
    const struct {
        const char* name;
        std::function<bool(ShortcutRecorderView&)> act; // what the recorder's owner answers
        QString line;
    } cases[] = {
        {"a recorded combination",
         [](ShortcutRecorderView& recorder) {
             recorder.onRecordingChanged(true);
             const bool accepted = recorder.onChange(Shortcut{0, 2304});
             recorder.onRecordingChanged(false); // Escape, after the refusal
             return accepted;
         },
         kDefaultRefused},
        {"the default restored by Delete",
         [](ShortcutRecorderView& recorder) {
             recorder.onRecordingChanged(true);
             recorder.onRecordingChanged(false);
             return recorder.onReset();
         },
         kDefaultRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hotkeys() = SimHotkeyService();
        store_->setValue(QStringLiteral("shortcut"), kMetaCtrlS.storageValue());
        hotkeys().holdElsewhere(0, 2304);
        launch();
        ShortcutRecorderView* recorder = openRecorder();
        ASSERT_TRUE(recorder);

        EXPECT_FALSE(c.act(*recorder)) << "the recorder is told the combination is unavailable";
        EXPECT_EQ(store_->stored().value(QStringLiteral("shortcut")).toString(), kMetaCtrlS.storageValue());
        EXPECT_TRUE(registered(kMetaCtrlS)) << "the stored shortcut still works";
        EXPECT_FALSE(delegate_->hotkeys()->failed());
        EXPECT_EQ(shortcutLines(), QStringList{c.line});
        EXPECT_EQ(shownKeys(), QStringLiteral("Meta+Ctrl+S"));
        EXPECT_FALSE(recorder->unavailable());
        endCase();
    }
}

// Refused at start, the shortcut is asked for again each time the user turns
// to the program, and never in between: no timer wakes the program.
TEST_F(HotkeyState, ARefusedShortcutIsTakenAgainWhenTheUserTurnsToTheProgram)
{
    const struct {
        const char* name;
        std::function<void(AppDelegate&)> turn;
    } moments[] = {
        {"the tray menu opens", [](AppDelegate& app) { Q_EMIT app.statusMenu()->aboutToShow(); }},
        {"the settings open", [](AppDelegate& app) { app.openSettings(); }},
        {"a remote invocation", [](AppDelegate& app) { app.menuInvoke(); }},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        hotkeys() = SimHotkeyService();
        store_->remove(QStringLiteral("shortcut"));
        hotkeys().holdElsewhere(0, 2304);
        AppDelegate& app = launch();
        ShortcutRecorderView* recorder = openRecorder();
        delegate_->settings()->window()->hide();
        dismissNotices();
        EXPECT_TRUE(shownKeys().isEmpty()) << "a shortcut that does not work is not shown beside the command";
        EXPECT_EQ(app.statusItem()->toolTip(), QStringLiteral("Tarvane — raccourci Ctrl+Alt+A déjà pris"));
        EXPECT_TRUE(recorder->unavailable());

        moment.turn(app);
        EXPECT_TRUE(hotkeys().registrations().empty()) << "still held elsewhere";
        EXPECT_TRUE(shortcutLines().isEmpty()) << "the same refusal again is not news";
        EXPECT_FALSE(visibleNotices().contains(kDefaultTaken));

        hotkeys().releaseElsewhere(0, 2304);
        sim_.queue().advance(3600);
        settle();
        EXPECT_TRUE(hotkeys().registrations().empty()) << "nothing polls while the program is idle";

        moment.turn(app);
        settle();
        EXPECT_TRUE(registered(Shortcut{0, 2304}));
        EXPECT_FALSE(app.hotkeys()->failed());
        EXPECT_EQ(shortcutLines(), QStringList{kDefaultRegistered});
        EXPECT_EQ(shownKeys(), QStringLiteral("Ctrl+Alt+A"));
        EXPECT_EQ(app.statusItem()->toolTip(), QStringLiteral("Tarvane"));
        EXPECT_FALSE(recorder->unavailable());
        endCase();
    }
}

// Lost while the recorder held it off (another application took it then),
// the shortcut is said lost once, in a notice and in the log, and shown so.
TEST_F(HotkeyState, AShortcutLostDuringARecordingIsSaidOnce)
{
    AppDelegate& app = launch();
    ShortcutRecorderView* recorder = openRecorder();
    recorder->onRecordingChanged(true);
    hotkeys().holdElsewhere(0, 2304);
    recorder->onRecordingChanged(false);
    EXPECT_TRUE(app.hotkeys()->failed());
    EXPECT_EQ(shortcutLines(), QStringList{kDefaultRefused});
    EXPECT_EQ(visibleNotices(), QStringList{kDefaultTaken});
    EXPECT_TRUE(recorder->unavailable());
    EXPECT_TRUE(shownKeys().isEmpty());

    recorder->onRecordingChanged(true);
    recorder->onRecordingChanged(false);
    EXPECT_EQ(shortcutLines(), QStringList{kDefaultRefused}) << "said once";

    // A free combination recorded instead ends the refusal.
    recorder->onRecordingChanged(true);
    ASSERT_TRUE(recorder->onChange(kMetaCtrlS));
    recorder->onRecordingChanged(false);
    EXPECT_TRUE(registered(kMetaCtrlS));
    EXPECT_EQ(shortcutLines(), (QStringList{kDefaultRefused, QStringLiteral("raccourci Meta+Ctrl+S enregistré")}));
    EXPECT_FALSE(recorder->unavailable());
    EXPECT_EQ(shownKeys(), QStringLiteral("Meta+Ctrl+S"));
}

// A change of keyboard layout: the default shortcut is the key that types "a"
// in the new layout, a stored one keeps its key; the tray and the recorder
// show what the keys type now.
TEST_F(HotkeyState, TheShortcutFollowsALayoutChange)
{
    const struct {
        const char* name;
        bool fromAzerty;
        QString stored; // empty: the default
        std::uint32_t keyBefore;
        std::uint32_t keyAfter;
        QString shownAfter;
    } cases[] = {
        {"default, AZERTY to US", true, {}, 12, 0, QStringLiteral("Ctrl+Alt+A")},
        {"default, US to AZERTY", false, {}, 0, 12, QStringLiteral("Ctrl+Alt+A")},
        {"stored, AZERTY to US", true, QStringLiteral("12:2304"), 12, 12, QStringLiteral("Ctrl+Alt+Q")},
        {"stored, US to AZERTY", false, QStringLiteral("0:2304"), 0, 0, QStringLiteral("Ctrl+Alt+Q")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hotkeys() = SimHotkeyService();
        store_->remove(QStringLiteral("shortcut"));
        if (!c.stored.isEmpty())
            store_->setValue(QStringLiteral("shortcut"), c.stored);
        const SimKeyboardLayout before = c.fromAzerty ? SimKeyboardLayout::azerty() : SimKeyboardLayout::us();
        const SimKeyboardLayout after = c.fromAzerty ? SimKeyboardLayout::us() : SimKeyboardLayout::azerty();
        sim_.keyboard().replaceWith(before);
        launch();
        ShortcutRecorderView* recorder = openRecorder();
        ASSERT_TRUE(registered(Shortcut{c.keyBefore, 2304}));
        ASSERT_EQ(shownKeys(), QStringLiteral("Ctrl+Alt+A"));

        sim_.keyboard().switchTo(after);
        EXPECT_TRUE(registered(Shortcut{c.keyAfter, 2304}));
        EXPECT_EQ(shownKeys(), c.shownAfter);
        EXPECT_EQ(recorder->shortcut(), (Shortcut{c.keyAfter, 2304}));
        EXPECT_EQ(recorder->displayText(), c.shownAfter);
        EXPECT_TRUE(shortcutLines().isEmpty()) << "nothing refused, nothing to say";
        EXPECT_EQ(store_->stored().value(QStringLiteral("shortcut")).toString(), c.stored);
        endCase();
    }
}

TEST_F(HotkeyState, ALayoutChangeWhileRecordingWaitsForTheRecordingToEnd)
{
    sim_.keyboard().replaceWith(SimKeyboardLayout::azerty());
    launch();
    ShortcutRecorderView* recorder = openRecorder();
    recorder->onRecordingChanged(true);
    sim_.keyboard().switchTo(SimKeyboardLayout::us());
    EXPECT_TRUE(hotkeys().registrations().empty()) << "the recorder still gets every key";
    recorder->onRecordingChanged(false);
    EXPECT_TRUE(registered(Shortcut{0, 2304}));
}

TEST_F(HotkeyState, ADefaultThatMovesOntoAHeldKeyIsSaidRefused)
{
    sim_.keyboard().replaceWith(SimKeyboardLayout::azerty());
    hotkeys().holdElsewhere(0, 2304);
    AppDelegate& app = launch();
    dismissNotices();
    sim_.keyboard().switchTo(SimKeyboardLayout::us());
    EXPECT_TRUE(app.hotkeys()->failed());
    EXPECT_EQ(shortcutLines(), QStringList{kDefaultRefused});
    EXPECT_EQ(visibleNotices(), QStringList{kDefaultTaken});
    EXPECT_TRUE(shownKeys().isEmpty());
}

// Only a rival holding the key is said to hold it: a desktop that passes no
// shortcut to programs, or a service that failed, says so and what to do, at
// start, in the tray and under the recorder, and no notice claims a rival.
TEST_F(HotkeyState, WhatKeepsTheShortcutFromWorkingIsToldTruthfully)
{
    const QString advice = QStringLiteral("ce bureau Wayland ne transmet pas les raccourcis aux programmes : "
                                          "associez-lui la commande « tarvane --invoke »");
    const struct {
        const char* name;
        std::function<void(SimHotkeyService&)> desktop;
        QString startState;
        QString toolTip;
        QString problem;
        QStringList notices;
    } cases[] = {
        {"a rival that says nothing of itself", [](SimHotkeyService& s) { s.holdElsewhere(0, 2304); },
         QStringLiteral("REFUSÉ (déjà pris)"), QStringLiteral("Tarvane — raccourci Ctrl+Alt+A déjà pris"),
         kDefaultTaken, {kDefaultTaken}},
        {"a rival the desktop names",
         [](SimHotkeyService& s) { s.holdElsewhere(0, 2304, QStringLiteral("Spectacle (« Capturer l'écran »)")); },
         QStringLiteral("REFUSÉ (déjà pris par Spectacle (« Capturer l'écran »))"),
         QStringLiteral("Tarvane — raccourci Ctrl+Alt+A déjà pris par Spectacle (« Capturer l'écran »)"),
         QStringLiteral("Raccourci Ctrl+Alt+A déjà pris par Spectacle (« Capturer l'écran »)"),
         {QStringLiteral("Raccourci Ctrl+Alt+A déjà pris par Spectacle (« Capturer l'écran »)")}},
        {"a desktop that passes no shortcut",
         [&](SimHotkeyService& s) { s.answerEvery(HotkeyService::Status::Unsupported, advice); },
         QStringLiteral("NON ENREGISTRÉ (%1)").arg(advice),
         QStringLiteral("Tarvane — raccourci Ctrl+Alt+A non enregistré : %1").arg(advice),
         QStringLiteral("Raccourci Ctrl+Alt+A non enregistré : %1").arg(advice), {}},
        {"a service that failed",
         [](SimHotkeyService& s) {
             s.answerEvery(HotkeyService::Status::Failed, QStringLiteral("le service de raccourcis ne répond pas"));
         },
         QStringLiteral("ÉCHEC (le service de raccourcis ne répond pas)"),
         QStringLiteral("Tarvane — raccourci Ctrl+Alt+A non enregistré : le service de raccourcis ne répond pas"),
         QStringLiteral("Raccourci Ctrl+Alt+A non enregistré : le service de raccourcis ne répond pas"),
         {QStringLiteral("Raccourci Ctrl+Alt+A non enregistré")}},
        {"a failure without a word", [](SimHotkeyService& s) { s.answerEvery(HotkeyService::Status::Failed, {}); },
         QStringLiteral("ÉCHEC"), QStringLiteral("Tarvane — raccourci Ctrl+Alt+A non enregistré"),
         QStringLiteral("Raccourci Ctrl+Alt+A non enregistré"), {QStringLiteral("Raccourci Ctrl+Alt+A non enregistré")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hotkeys() = SimHotkeyService();
        store_->remove(QStringLiteral("shortcut"));
        c.desktop(hotkeys());
        AppDelegate& app = launch();
        ASSERT_FALSE(logMessages().isEmpty());
        EXPECT_TRUE(logMessages().contains(
            QStringLiteral("démarrage — raccourci Ctrl+Alt+A %1, accessibilité=true").arg(c.startState)))
            << logMessages().join(u'\n').toStdString();
        EXPECT_EQ(visibleNotices(), c.notices);
        EXPECT_EQ(app.statusItem()->toolTip(), c.toolTip);
        EXPECT_TRUE(shownKeys().isEmpty());
        ShortcutRecorderView* recorder = openRecorder();
        EXPECT_TRUE(recorder->unavailable());
        EXPECT_EQ(recorder->toolTip(), c.problem);
        EXPECT_TRUE(app.settings()->shortcutStatus()->isVisibleTo(app.settings()->window()));
        EXPECT_EQ(app.settings()->shortcutStatus()->text(), c.problem);
        EXPECT_FALSE(app.settings()->desktopShortcutButton()->isVisibleTo(app.settings()->window()));
        dismissNotices();
        endCase();
    }
}

// Where the desktop passes no shortcut, any combination may be recorded: it is
// stored, for the user to bind in the desktop, and what to do follows it.
TEST_F(HotkeyState, ADesktopThatPassesNoShortcutTakesAnyCombinationRecorded)
{
    const QString advice = QStringLiteral("associez-lui la commande « tarvane --invoke »");
    hotkeys().answerEvery(HotkeyService::Status::Unsupported, advice);
    AppDelegate& app = launch();
    ShortcutRecorderView* recorder = openRecorder();
    recorder->onRecordingChanged(true);
    EXPECT_TRUE(recorder->onChange(kMetaCtrlS));
    recorder->onRecordingChanged(false);
    EXPECT_EQ(store_->stored().value(QStringLiteral("shortcut")).toString(), kMetaCtrlS.storageValue());
    EXPECT_EQ(recorder->toolTip(), QStringLiteral("Raccourci Meta+Ctrl+S non enregistré : %1").arg(advice));
    EXPECT_EQ(app.statusItem()->toolTip(),
              QStringLiteral("Tarvane — raccourci Meta+Ctrl+S non enregistré : %1").arg(advice));
    EXPECT_EQ(shortcutLines(), QStringList{QStringLiteral("raccourci Meta+Ctrl+S NON ENREGISTRÉ (%1)").arg(advice)});
    EXPECT_TRUE(visibleNotices().isEmpty());
}

// A combination a named rival holds is refused in the settings with its
// holder, said under the recorder; the stored one keeps working.
TEST_F(HotkeyState, ARefusedRecordingNamesItsHolderUnderTheRecorder)
{
    hotkeys().holdElsewhere(1, 4352, QStringLiteral("KWin (« Fenêtre suivante »)"));
    AppDelegate& app = launch();
    ShortcutRecorderView* recorder = openRecorder();
    recorder->onRecordingChanged(true);
    EXPECT_FALSE(recorder->onChange(kMetaCtrlS));
    EXPECT_EQ(app.settings()->shortcutStatus()->text(),
              QStringLiteral("Raccourci Meta+Ctrl+S déjà pris par KWin (« Fenêtre suivante »)"));
    EXPECT_TRUE(app.settings()->shortcutStatus()->isVisibleTo(app.settings()->window()));
    EXPECT_EQ(shortcutLines(),
              QStringList{QStringLiteral("raccourci Meta+Ctrl+S REFUSÉ (déjà pris par KWin (« Fenêtre suivante »))")});
    recorder->onRecordingChanged(false);
    EXPECT_TRUE(registered(Shortcut{0, 2304}));
    EXPECT_FALSE(app.settings()->shortcutStatus()->isVisibleTo(app.settings()->window()));
}

// A desktop that runs a command for a key lets the settings set the shortcut
// up there, only when the user presses the button; it works from then on.
TEST_F(HotkeyState, TheDesktopsOwnShortcutIsSetUpOnlyAtTheUsersRequest)
{
    hotkeys().answerEvery(HotkeyService::Status::Unsupported, QStringLiteral("créez-le depuis les réglages"));
    hotkeys().offerDesktopShortcut(QStringLiteral("Créer le raccourci dans GNOME"));
    AppDelegate& app = launch();
    ShortcutRecorderView* recorder = openRecorder();
    QPushButton* button = app.settings()->desktopShortcutButton();
    EXPECT_TRUE(button->isVisibleTo(app.settings()->window()));
    EXPECT_EQ(button->text(), QStringLiteral("Créer le raccourci dans GNOME"));
    EXPECT_TRUE(hotkeys().desktopShortcuts().empty()) << "never without the user";

    button->click();
    EXPECT_EQ(hotkeys().desktopShortcuts(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2304}}));
    EXPECT_FALSE(app.hotkeys()->failed());
    EXPECT_EQ(shortcutLines(), QStringList{kDefaultRegistered});
    EXPECT_FALSE(recorder->unavailable());
    EXPECT_FALSE(button->isVisibleTo(app.settings()->window()));
    EXPECT_FALSE(app.settings()->shortcutStatus()->isVisibleTo(app.settings()->window()));
    EXPECT_EQ(app.statusItem()->toolTip(), QStringLiteral("Tarvane"));
}

// The desktop's service tells that the registrations changed (it came back,
// a better way turned up): the shortcut is registered again, and said so.
TEST_F(HotkeyState, AChangeTheDesktopTellsRegistersTheShortcutAgain)
{
    hotkeys().holdElsewhere(0, 2304);
    AppDelegate& app = launch();
    dismissNotices();
    hotkeys().releaseElsewhere(0, 2304);
    hotkeys().change();
    EXPECT_TRUE(registered(Shortcut{0, 2304}));
    EXPECT_EQ(shortcutLines(), QStringList{kDefaultRegistered});
    EXPECT_FALSE(app.hotkeys()->failed());

    // Held off by the recorder, the shortcut stays off.
    ShortcutRecorderView* recorder = openRecorder();
    recorder->onRecordingChanged(true);
    hotkeys().change();
    EXPECT_TRUE(hotkeys().registrations().empty());
    recorder->onRecordingChanged(false);
    EXPECT_TRUE(registered(Shortcut{0, 2304}));
}

} // namespace
} // namespace tarvane
