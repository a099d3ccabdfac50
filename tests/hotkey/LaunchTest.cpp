/*
 * Starts AppDelegate on a simulated desktop and checks what a launch leaves behind: lines in
 * debug.log, hot-key registrations, notices on screen, stored settings and files in the support
 * folder. The fixture points process-wide state, XDG_DATA_HOME and the Prefs store, at throwaway
 * places before launch() builds the delegate, and changes it again only once the delegate is gone.
 * Tests script the simulated parts first, launch, then read the results from those same objects.
 * Notice durations are checked by advancing the simulated queue, not by waiting.
 */
#include "WidgetApplication.h"
#include "app/AppDelegate.h"
#include "model/FileSettingsStore.h"
#include "model/Log.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimHotkeyService.h"
#include "platform/sim/SimWindowFocus.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarvane {
namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new testing::WidgetApplication);

const QString kNoTrayLine = QStringLiteral("démarrage — aucune zone de notification : Tarvane tourne sans icône");

// The texts of the notices on screen.
QStringList visibleNotices()
{
    QStringList texts;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() != QStringLiteral("toast") || !widget->isVisible())
            continue;
        for (const QLabel* label : widget->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                texts << label->text();
        }
    }
    return texts;
}

// The simulated desktop with a hot-key service the test can script, a
// settings store in memory and debug.log in a temporary support folder.
class Launch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        // Must be read before the next line overwrites it. Tests that relaunch call TearDown()
        // first; a second SetUp() without it would save the temporary path as the previous one.
        previousDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home_.path().toUtf8());
        store_ = std::make_shared<MemorySettingsStore>();
        Prefs::useStore(store_);
    }
    void TearDown() override
    {
        // topLevelWidgets() returns a list of its own, so deleting a toast does not disturb the
        // loop. A toast left over from one case could be counted by visibleNotices() in the next.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("toast"))
                delete widget;
        }
        // The delegate ends while the test's store and data folder are still in place, so anything
        // it saves or logs on the way out stays inside them.
        delegate_.reset();
        Log::flush();
        Prefs::useStore(nullptr);
        qputenv("XDG_DATA_HOME", previousDataHome_);
    }

    void launch()
    {
        delegate_.emplace(desktop_, focus_, PopupServices{});
        delegate_->applicationDidFinishLaunching();
    }

    // debug.log's messages, without their time stamps.
    QStringList logLines()
    {
        Log::flush();
        QFile file(home_.path() + QStringLiteral("/Tarvane/debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        // Drops the text before the first double space and keeps the rest, later double spaces
        // included: "stamp  a  b" gives "a  b".
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.section(QStringLiteral("  "), 1);
        return lines;
    }

    QTemporaryDir home_;
    QByteArray previousDataHome_;
    std::shared_ptr<MemorySettingsStore> store_;
    SimDesktop sim_;
    SimHotkeyService hotkeys_;
    // Built from the members above, so it must be declared after them. It goes on using hotkeys_
    // itself, which is why a test can assign a fresh service to hotkeys_ and the next launch
    // registers there.
    Desktop desktop_{sim_.queue(),  sim_.accessibility(), sim_.pasteboard(), sim_.input(), sim_.workspace(),
                     sim_.screens(), sim_.keyboard(),     hotkeys_,          sim_.events(),
                     sim_.primary(),  sim_.terminals()};
    SimWindowFocus focus_;
    // Declared last, so it is destroyed before the simulated parts it works with. It is empty
    // until launch(), which leaves a test time to script them.
    std::optional<AppDelegate> delegate_;
};

// Each case is a launch of its own. Modifiers are sums of bits: 2304 is 2048 + 256 and reads
// Ctrl+Alt, 4352 is 4096 + 256 and reads Meta+Ctrl. "1:0" names a key without a modifier and is
// not accepted, so 0:2304 is registered instead.
TEST_F(Launch, WritesOneStartUpLine)
{
    const struct {
        const char* name;
        bool azerty;
        QString stored; // empty: the default
        bool heldElsewhere;
        bool trusted;
        SimHotkeyService::Registration registered;
        QString line;
    } cases[] = {
        {"US, free, trusted", false, {}, false, true, {0, 2304, {Hotkey::signature, 1}},
         QStringLiteral("démarrage — raccourci Ctrl+Alt+A enregistré, accessibilité=true")},
        {"refused", false, {}, true, true, {},
         QStringLiteral("démarrage — raccourci Ctrl+Alt+A REFUSÉ (déjà pris), accessibilité=true")},
        {"not trusted", false, {}, false, false, {0, 2304, {Hotkey::signature, 1}},
         QStringLiteral("démarrage — raccourci Ctrl+Alt+A enregistré, accessibilité=false")},
        {"AZERTY default is the key that types a", true, {}, false, true, {12, 2304, {Hotkey::signature, 1}},
         QStringLiteral("démarrage — raccourci Ctrl+Alt+A enregistré, accessibilité=true")},
        {"stored shortcut", false, QStringLiteral("1:4352"), false, true, {1, 4352, {Hotkey::signature, 1}},
         QStringLiteral("démarrage — raccourci Meta+Ctrl+S enregistré, accessibilité=true")},
        {"broken stored value falls back", false, QStringLiteral("1:0"), false, true,
         {0, 2304, {Hotkey::signature, 1}}, QStringLiteral("démarrage — raccourci Ctrl+Alt+A enregistré, accessibilité=true")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest has already run SetUp() once and will run TearDown() after the last case, so
        // undoing first and setting up again keeps the two paired.
        TearDown();
        // home_ lives as long as the fixture, so without this logLines() would also return the
        // lines of earlier launches.
        QFile::remove(home_.path() + QStringLiteral("/Tarvane/debug.log"));
        hotkeys_ = SimHotkeyService();
        SetUp();
        sim_.keyboard().replaceWith(c.azerty ? SimKeyboardLayout::azerty() : SimKeyboardLayout::us());
        sim_.accessibility().setTrusted(c.trusted);
        if (!c.stored.isEmpty())
            store_->setValue(QStringLiteral("shortcut"), c.stored);
        // The held combination has to be the one the launch will ask for, and the default's key
        // code depends on the layout: 12 on AZERTY, 0 on US.
        const std::uint32_t key = c.azerty ? 12 : 0;
        if (c.heldElsewhere)
            hotkeys_.holdElsewhere(key, 2304);

        launch();
        // The offscreen platform has no tray: that is said first, once.
        EXPECT_EQ(logLines(), (QStringList{kNoTrayLine, c.line}));
        EXPECT_EQ(delegate_->hotkeys()->failed(), c.heldElsewhere);
        if (c.heldElsewhere)
            EXPECT_TRUE(hotkeys_.registrations().empty());
        else
            EXPECT_EQ(hotkeys_.registrations(), std::vector<SimHotkeyService::Registration>{c.registered});
        // A key that was never stored reads as an empty string, equal to the empty c.stored, so
        // writing the default back would fail here too. The unusable "1:0" must also stay as it
        // was.
        EXPECT_EQ(store_->stored().value(QStringLiteral("shortcut")).toString(), c.stored)
            << "launch never rewrites the stored shortcut";
    }
}

TEST_F(Launch, ARefusedShortcutIsNoticedOnceForItsTime)
{
    const struct {
        const char* name;
        QString stored; // empty: the default
        std::uint32_t heldKey;
        std::uint32_t heldModifiers;
        QStringList notices;
    } cases[] = {
        {"default refused", {}, 0, 2304, {QStringLiteral("Raccourci Ctrl+Alt+A déjà pris")}},
        {"stored shortcut refused", QStringLiteral("1:4352"), 1, 4352, {QStringLiteral("Raccourci Meta+Ctrl+S déjà pris")}},
        {"another combination held", {}, 0, 4352, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        hotkeys_ = SimHotkeyService();
        SetUp();
        if (!c.stored.isEmpty())
            store_->setValue(QStringLiteral("shortcut"), c.stored);
        hotkeys_.holdElsewhere(c.heldKey, c.heldModifiers);

        launch();
        EXPECT_EQ(visibleNotices(), c.notices);
        // Two steps around the limit: at 1.79 s the notice must still be there, at 1.79 + 0.02 =
        // 1.81 s it must be gone.
        sim_.queue().advance(1.79);
        EXPECT_EQ(visibleNotices(), c.notices);
        sim_.queue().advance(0.02);
        EXPECT_TRUE(visibleNotices().isEmpty()) << "the notice stays past 1.8 s";
    }
}

TEST_F(Launch, RegistersTheDefaults)
{
    launch();
    EXPECT_EQ(Prefs::d().value(QStringLiteral("shortcut")).toString(), QStringLiteral("0:2304"));
    EXPECT_TRUE(store_->stored().isEmpty()) << "defaults live in the registration layer only";
}

TEST_F(Launch, AsksForAccessibilityWithThePromptOnlyWhenNotTrusted)
{
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        SimDesktop sim;
        sim.accessibility().setTrusted(trusted);
        SimHotkeyService hotkeys;
        Desktop desktop{sim.queue(),   sim.accessibility(), sim.pasteboard(), sim.input(), sim.workspace(),
                        sim.screens(), sim.keyboard(),      hotkeys,          sim.events(),
                        sim.primary(),  sim.terminals()};
        SimWindowFocus focus;
        // Declared last so that it ends before the objects it refers to. The desktop is local to
        // each pass, but Prefs still reads the fixture's store.
        AppDelegate delegate(desktop, focus, PopupServices{});
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(sim.accessibility().prompts(), trusted ? 0 : 1);
    }
}

TEST_F(Launch, APressWritesThePressLine)
{
    launch();
    ASSERT_TRUE(hotkeys_.pressCombination(0, 2304));
    sim_.queue().advance(1);
    ASSERT_TRUE(hotkeys_.pressCombination(0, 2304));
    QStringList presses;
    for (const QString& line : logLines()) {
        if (line.startsWith(QStringLiteral("raccourci frappé")))
            presses << line;
    }
    EXPECT_EQ(presses, QStringList(2, QStringLiteral("raccourci frappé (popup visible : false)")));
}

TEST_F(Launch, AfterTheDelegateIsGoneAPressDoesNothing)
{
    launch();
    delegate_.reset();
    EXPECT_TRUE(hotkeys_.registrations().empty());
    EXPECT_FALSE(hotkeys_.hasHandler());
    // press() hands over the identifier without needing a registration, so it would reach a
    // handler that the delegate had left behind.
    hotkeys_.press({Hotkey::signature, 1});
    EXPECT_EQ(logLines().size(), 2);
}

TEST_F(Launch, ASettingsFileThatCouldNotBeUsedIsToldAtStartOnceAndBeforeARefusedShortcut)
{
    const QString folder = home_.path() + QStringLiteral("/config/Tarvane");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile broken(folder + QStringLiteral("/settings.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The object is never closed, so the JSON does not parse and its 1:4352 is lost. The launch
    // falls back to 0:2304, which is why that combination is held below.
    broken.write(R"({"shortcut": "1:4352",)");
    broken.close();
    auto file = std::make_shared<FileSettingsStore>(broken.fileName());
    file->setPause([] {});
    Prefs::useStore(file);
    hotkeys_.holdElsewhere(0, 2304);

    launch();
    const QStringList aside = QDir(folder).entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QStringList told;
    for (const QString& line : logLines()) {
        if (line.startsWith(QStringLiteral("réglages : ")))
            told << line;
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].endsWith(QStringLiteral("mis de côté sous ") + folder + u'/' + aside[0]
                                 + QStringLiteral(" ; réglages par défaut")));
    // One notice after the other, each for its time.
    EXPECT_EQ(visibleNotices(), QStringList{QStringLiteral("settings.json illisible, mis de côté sous ") + aside[0]});
    // The second notice waits for the first: 1.81 s ends the first and shows the second, another
    // 1.81 s ends that one.
    sim_.queue().advance(1.81);
    EXPECT_EQ(visibleNotices(), QStringList{QStringLiteral("Raccourci Ctrl+Alt+A déjà pris")});
    sim_.queue().advance(1.81);
    EXPECT_TRUE(visibleNotices().isEmpty());

    delegate_->openSettings();
    sim_.queue().advance(0.1);
    EXPECT_TRUE(visibleNotices().isEmpty()) << "told once";
}

TEST_F(Launch, PromptFilesLeftByAKilledRunAreRemoved)
{
    const QString work = home_.path() + QStringLiteral("/Tarvane/work");
    ASSERT_TRUE(QDir().mkpath(work));
    // The names that go have six letters or digits between "prompt-" and ".txt"; "prompt-1.txt"
    // has one and the .bak file ends differently, so both stay.
    const QStringList left{QStringLiteral("prompt-AbC123.txt"), QStringLiteral("prompt-zz90Zq.txt")};
    const QStringList others{QStringLiteral("prompt-1.txt"), QStringLiteral("notes.txt"),
                             QStringLiteral("prompt-AbC123.txt.bak")};
    for (const QString& name : left + others) {
        QFile file(work + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'p'));
    }
    // A folder of that name is not a file of a run.
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/prompt-folder.txt")));

    launch();
    QStringList kept = QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    kept.sort();
    // "folder" has six letters as well, so the name alone would fit; the entry stays because it is
    // a directory, and the logged count is 2, not 3.
    QStringList expected = others + QStringList{QStringLiteral("prompt-folder.txt")};
    expected.sort();
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(logLines().contains(
        QStringLiteral("démarrage — 2 fichiers de prompt laissés par des réponses interrompues, supprimés")));
}

} // namespace
} // namespace tarvane
