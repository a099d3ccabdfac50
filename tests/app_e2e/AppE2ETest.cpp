// The resident program as a user meets it: its tray icon and menu read the
// way a tray host reads them (over D-Bus), its start-up and its notices.
#include "AppE2E.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace tarvane::e2e {
namespace {

// The initialiser runs during static initialisation, before main, so the environment is registered
// by the time the first test of this program runs.
const auto* const kQt = addQtTestEnvironment<QApplication>("app_e2e_tests");

// Nothing is clicked here: one snapshot of the layout is checked from top to bottom, then the
// submenu. A change to a title, a separator or the order of the menu has to be made in this list
// too.
TEST_F(TrayE2E, TheHostReadsTheMenuAsBuilt)
{
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    const auto item = waitForTrayItem(app.pid());
    ASSERT_TRUE(item) << "no StatusNotifierItem registered";
    // The whole log is compared, so one extra line fails as surely as a missing one. Without a
    // host the same start would log kNoTray ahead of this line.
    EXPECT_EQ(app.logLines(), QStringList{kStartupRegistered}) << "a host is there: nothing said of a missing tray";

    const auto toolTip = item->property(QStringLiteral("ToolTip"));
    EXPECT_TRUE(toolTip.isValid());
    const auto layout = item->layout();
    ASSERT_TRUE(layout);
    QStringList titles;
    for (const MenuNode& node : layout->children)
        titles << node.title();
    // Separators count as entries and read as "—", so nine titles are expected: six commands and
    // three separators.
    EXPECT_EQ(titles, (QStringList{"Tarvaner sur la sélection", "—", "Registre par défaut", "—", "Réglages…",
                                   "Profil de voix…", "Actions (JSON)…", "—", "Quitter Tarvane"}));
    // The outer list holds the steps of a shortcut and the inner one the keys held together, so
    // Ctrl+Alt+A is a single step of three names.
    EXPECT_EQ(layout->children.front().shortcut(), (QList<QStringList>{{"Control", "Alt", "A"}}));
    EXPECT_EQ(layout->child(QStringLiteral("Quitter Tarvane"))->shortcut(),
              (QList<QStringList>{{"Control", "Q"}}));

    const MenuNode* registres = layout->child(QStringLiteral("Registre par défaut"));
    ASSERT_TRUE(registres);
    EXPECT_EQ(registres->properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    QStringList labels;
    QList<int> states;
    for (const MenuNode& node : registres->children) {
        labels << node.label();
        states << node.toggleState();
        EXPECT_EQ(node.toggleType(), QStringLiteral("radio"));
    }
    EXPECT_EQ(labels, (QStringList{"Familier", "Soutenu", "Neutre"}));
    // In the order of the labels, 0 is unmarked and 1 marked: a start without stored settings has
    // Neutre chosen.
    EXPECT_EQ(states, (QList<int>{0, 0, 1}));
    screenshot(QStringLiteral("/tmp/tarvane-tray.png"));
}

// Each choice is followed to both places it must reach: the settings file on disk and the radio
// marks that the host reads back. The two are polled separately, as either may lag behind the
// click.
TEST_F(TrayE2E, ChoosingARegisterStoresItAndMovesTheMark)
{
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    const auto item = waitForTrayItem(app.pid());
    ASSERT_TRUE(item);
    // Neither choice is Neutre, the mark at start, and the two differ, so each round makes a real
    // change. Ending on Familier also shows that an earlier choice can be replaced.
    for (const QString choice : {"Soutenu", "Familier"}) {
        SCOPED_TRACE(choice.toStdString());
        const auto before = item->layout();
        ASSERT_TRUE(before);
        // The node belongs to the snapshot in `before`, which must stay alive until its id has
        // been used for the click.
        const MenuNode* chosen = before->child(QStringLiteral("Registre par défaut"))->child(choice);
        ASSERT_TRUE(chosen);
        ASSERT_TRUE(item->click(chosen->id));
        // The file keeps the register in lower case: "Soutenu" in the menu is "soutenu" under the
        // key "registre".
        EXPECT_TRUE(spinUntil(
            [&] { return app.storedSettings().value(QStringLiteral("registre")).toString() == choice.toLower(); }, 5));
        // Declared outside the lambda so that the last marks seen survive a timeout; the
        // comparison after the wait then prints them instead of a bare false.
        QStringList ticked;
        spinUntil(
            [&] {
                // Cleared on each poll, or marks from earlier reads would pile up and the list
                // could never equal the single choice.
                ticked.clear();
                const auto after = item->layout();
                if (!after)
                    return false;
                for (const MenuNode& node : after->child(QStringLiteral("Registre par défaut"))->children) {
                    if (node.toggleState() == 1)
                        ticked << node.label();
                }
                return ticked == QStringList{choice};
            },
            5);
        EXPECT_EQ(ticked, QStringList{choice});
    }
}

TEST_F(TrayE2E, ActionsFileIsWrittenWithTheBuiltInActionsWhenMissing)
{
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    const auto item = waitForTrayItem(app.pid());
    ASSERT_TRUE(item);
    const QString path = app.supportFile(QStringLiteral("actions.json"));
    // Without this the test could pass on a file that was there already, and prove nothing about
    // who wrote it.
    ASSERT_FALSE(QFile::exists(path));
    const auto layout = item->layout();
    ASSERT_TRUE(layout);
    ASSERT_TRUE(item->click(layout->child(QStringLiteral("Actions (JSON)…"))->id));
    // The whole list is compared: one file opened, and this one. The wait also covers the writing,
    // so the file can be read straight after.
    ASSERT_TRUE(spinUntil([&] { return app.openedFiles() == QStringList{path}; }, 5)) << "opened through xdg-open";

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray written = QJsonDocument::fromJson(file.readAll()).array();
    QList<Action> actions;
    // An entry that does not parse becomes an empty Action instead of being dropped, so the
    // comparison shows it at its place in the list.
    for (const auto& value : written)
        actions << Action::fromJson(value.toObject()).value_or(Action{});
    EXPECT_EQ(actions, Action::defaults());
    file.close();

    // A second time, the file is opened as it is, even when it does not parse.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Cut off in the middle of an object, so no JSON parser accepts it. Reading the same bytes
    // back later shows that the defaults were not written over a user's broken file.
    file.write("[{\"id\": ");
    file.close();
    ASSERT_TRUE(item->click(layout->child(QStringLiteral("Actions (JSON)…"))->id));
    // The list keeps the first opening, so the second click brings it to two entries.
    ASSERT_TRUE(spinUntil([&] { return app.openedFiles().size() == 2; }, 5));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[{\"id\": "));
}

// Quitting is checked from three sides: the exit code, the tray icon gone, and the shortcut free
// for another process to take.
TEST_F(TrayE2E, QuitEndsTheProgramCleanly)
{
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    const auto item = waitForTrayItem(app.pid());
    ASSERT_TRUE(item);
    const auto layout = item->layout();
    ASSERT_TRUE(layout);
    // The click's own result is not checked; the exit code awaited next is what proves that the
    // command arrived.
    item->click(layout->child(QStringLiteral("Quitter Tarvane"))->id);
    EXPECT_EQ(app.waitForExit(5), 0);
    EXPECT_FALSE(TrayItem::of(app.pid())) << "the icon leaves the tray";
    // The shortcut is free again for whoever wants it.
    AppProcess holder(QStringLiteral(TARVANE_HOTKEY_HOLDER), {QStringLiteral("0"), QStringLiteral("2304")});
    // The same arguments make Ctrl+Alt+A refused in the tests below, so "held" here means that the
    // program's own hold on it has ended.
    EXPECT_EQ(holder.waitForLine(QString()), QStringLiteral("held"));
}

// The second opening is the reason for the loop: it must bring the settings forward again without
// adding a second window of the same title.
TEST_F(TrayE2E, SettingsComeToTheFrontOverAnotherApplicationOnce)
{
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    const auto item = waitForTrayItem(app.pid());
    ASSERT_TRUE(item);
    ASSERT_TRUE(startMousepad(QStringLiteral("Bonjour")));
    const auto layout = item->layout();
    ASSERT_TRUE(layout);
    const int settings = layout->child(QStringLiteral("Réglages…"))->id;
    const QString title = QStringLiteral("Réglages de Tarvane");
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        // Without another application in front first, the wait for the program to come forward
        // would be met before the click did anything.
        ASSERT_EQ(frontPid(), mousepad_->pid());
        ASSERT_TRUE(item->click(settings));
        EXPECT_TRUE(spinUntil([&] { return frontPid() == app.pid(); }, 5)) << "the settings are in front";
        EXPECT_EQ(windowsNamed(app.pid(), title).size(), 1);
        if (opening == 1)
            screenshot(QStringLiteral("/tmp/tarvane-settings-over-mousepad.png"));
        // Sets the stage for the next round, whose first check expects mousepad in front; the
        // settings window is left open behind it.
        activateWindowOf(mousepad_->pid());
    }
}

TEST_F(TrayE2E, VoiceProfileIsWrittenFromItsTemplateAndOpened)
{
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    const auto item = waitForTrayItem(app.pid());
    ASSERT_TRUE(item);
    const auto layout = item->layout();
    ASSERT_TRUE(layout);
    const QString path = app.supportFile(QStringLiteral("voix.md"));
    ASSERT_TRUE(item->click(layout->child(QStringLiteral("Profil de voix…"))->id));
    ASSERT_TRUE(spinUntil([&] { return app.openedFiles() == QStringList{path}; }, 5));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), VoiceProfile::templateText());
}

// FIFOs where its own files go, as a FIFO anywhere a file is read: opening
// one to read would wait for a writer. The program starts, says so, opens
// its settings and quits as usual, and leaves them where they are.
TEST_F(TrayE2E, FifosInPlaceOfItsFilesHoldNeitherItsStartNorItsSettings)
{
    // Built here but started only further down: its folders are known now, and the FIFOs must be
    // in place before the program first looks for its files.
    TarvaneApp app;
    // The ".." steps are folded away because this text is compared with the path in the log: a
    // support folder of /x/data/Tarvane would give /x/config/Tarvane/settings.json.
    const QString settingsFile = QDir::cleanPath(
        QDir(app.supportFile(QString())).absoluteFilePath(QStringLiteral("../../config/Tarvane/settings.json")));
    const QStringList fifos{settingsFile, app.supportFile(QStringLiteral("actions.json")),
                            app.supportFile(QStringLiteral("voix.md"))};
    for (const QString& path : fifos) {
        // The program has not run yet, so its folders may not exist; mkfifo makes no parent
        // folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // mkfifo fails when the name is taken, so a 0 also says that no file was there before.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
    }
    ASSERT_TRUE(app.start()) << "no start-up line";
    EXPECT_TRUE(app.logLines().contains(QStringLiteral("réglages : impossible de lire ") + settingsFile
                                        + QStringLiteral(" (pas un fichier ordinaire) ; laissé tel quel, réglages par "
                                                         "défaut, aucun changement ne sera enregistré")))
        << app.logLines().join(u'\n').toStdString();
    const QString notice = QStringLiteral("settings.json illisible : réglages par défaut, rien ne sera enregistré");
    // The log line is for whoever reads logs; this shorter notice is what the user gets, found
    // among the texts the program exposes to accessibility.
    EXPECT_TRUE(spinUntil([&] { return accessibleTexts(desktop(), app.pid()).contains(notice); }, 3));

    const auto item = waitForTrayItem(app.pid());
    ASSERT_TRUE(item);
    const auto layout = item->layout();
    ASSERT_TRUE(layout);
    ASSERT_TRUE(item->click(layout->child(QStringLiteral("Réglages…"))->id));
    EXPECT_TRUE(spinUntil([&] { return windowsNamed(app.pid(), QStringLiteral("Réglages de Tarvane")).size() == 1; }, 5))
        << "the settings window never came";
    item->click(layout->child(QStringLiteral("Quitter Tarvane"))->id);
    EXPECT_EQ(app.waitForExit(5), 0);
    for (const QString& path : fifos) {
        struct stat info {};
        // lstat looks at the name itself without following a link, and unlike an open it does not
        // wait for a writer. A file written in place of the FIFO would fail the next check.
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << path.toStdString();
    }
}

// The road of one request with the real claude CLI against the loopback
// Messages API: a line selected in mousepad, the shortcut, "Corriger" with
// the key 3, the answer streaming in, Return writing it once after the
// selection, and the user's clipboard back as it was.
TEST_F(AppE2E, TheWholeRoadInMousepad)
{
    if (!haveClaudeCli())
        GTEST_SKIP() << "the claude CLI is not installed; run scripts/install-claude.sh";
    // Declared before the program, so it is destroyed after it: the CLI has its API to talk to for
    // as long as the program lives.
    test::MessagesServer server;
    ASSERT_TRUE(server.listen());
    const QStringList pieces{"Bonjour ", "à ", "tous ", "les ", "amis ", "du ", "quartier."};
    // Seven pieces, 350 ms apart, take over two seconds: long enough for two screenshots to fall
    // inside the stream.
    server.script({{pieces, 350, std::nullopt}});
    TarvaneApp app(QJsonObject{{"claudePath", QStringLiteral(CLAUDE_CLI)}}, loopbackClaude(server));
    ASSERT_TRUE(app.start());

    // The user's clipboard belongs to another program.
    const QByteArray userClipboard = "le presse-papiers de l'utilisateur";
    ASSERT_TRUE(runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")},
                        {.seconds = 5, .input = userClipboard}));
    const QString original = QStringLiteral("Bonjour tout le monde\nFin.\n");
    ASSERT_TRUE(startMousepad(original));
    // Reads whatever application is in front at the moment of the call, so it gives nullopt when
    // that one has no composer. Callers poll it rather than trust one reading.
    auto composerText = [&]() -> std::optional<QString> {
        const auto front = desktop().workspace.frontmostApplication();
        const auto composer = front ? Insert::findComposer(desktop().accessibility, *front) : std::nullopt;
        return composer ? axGet<QString>(desktop().accessibility, composer->element, QStringLiteral("AXValue"))
                        : std::nullopt;
    };
    ASSERT_TRUE(spinUntil([&] { return composerText().value_or(QString()).startsWith(QStringLiteral("Bonjour")); }, 10))
        << "mousepad shows its file: " << composerText().value_or(QStringLiteral("(none)")).toStdString();
    // Selects the first line without its line break, "Bonjour tout le monde", which makes the 21
    // characters expected in the log below.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")});
    spinFor(0.3);

    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+a")});
    // The key 3 may only be sent once the popup has the keyboard; sooner, it would go to mousepad
    // and replace the selected line.
    ASSERT_TRUE(spinUntil([&] { return frontPid() == app.pid(); }, 5))
        << "the popup never held the keyboard: " << app.logLines().join(u'\n').toStdString();
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("lecture : 21 caractères par accessibilité")));
    screenshot(QStringLiteral("/tmp/tarvane-road-menu.png"));

    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("3")});
    ASSERT_TRUE(spinUntil([&] { return !server.streamedMessages().isEmpty(); }, 30)) << app.logLines().join(u'\n').toStdString();
    EXPECT_TRUE(server.streamedMessages().front().body.contains("Bonjour tout le monde"));
    // At 350 ms a piece, 0.9 s is some two or three pieces in and 1.7 s about five, out of seven.
    // Both pictures are thus taken mid-answer and must differ.
    spinFor(0.9);
    const QImage early = screenshot(QStringLiteral("/tmp/tarvane-road-streaming.png"));
    spinFor(0.8);
    const QImage later = screenshot();
    EXPECT_NE(early, later) << "the answer grows on screen while it streams";
    const QString answer = pieces.join(QString());
    ASSERT_TRUE(spinUntil([&] { return accessibleTexts(desktop(), app.pid()).join(u' ').contains(answer); }, 15));
    screenshot(QStringLiteral("/tmp/tarvane-road-done.png"));

    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    std::optional<QString> text;
    // The result of the wait is ignored on purpose of the checks below: they work on the last text
    // read, and tell a missing answer from one written twice.
    spinUntil(
        [&] {
            text = composerText();
            return text && text->contains(answer);
        },
        10);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->count(answer), 1);
    EXPECT_TRUE(text->startsWith(QStringLiteral("Bonjour tout le monde"))) << text->toStdString();
    // The clipboard may be given back only after the text has appeared, so it is read after a
    // pause.
    spinFor(1);
    EXPECT_EQ(runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                QStringLiteral("-o")}),
              userClipboard)
        << "the user's clipboard is back";
    screenshot(QStringLiteral("/tmp/tarvane-road-inserted.png"));
}

// The counterpart of the tray tests, for a desktop with no host. After start-up the shortcut is
// pressed, to show that the program still works and does not repeat its complaint.
TEST_F(AppE2E, WithoutATrayHostItStillRunsAndSaysSoOnce)
{
    if (TrayItem::hostRegistered())
        GTEST_SKIP() << "a tray host is registered on this desktop";
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    // Leaves time for a late or repeated line to reach the log before the whole of it is compared.
    spinFor(1.5);
    ASSERT_TRUE(app.running());
    EXPECT_EQ(app.logLines(), (QStringList{kNoTray, kStartupRegistered}));
    runCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+a")});
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("raccourci frappé ")));
    EXPECT_EQ(app.logLines().count(kNoTray), 1);
}

TEST_F(AppE2E, ARefusedShortcutIsSaidOnceAndNoticed)
{
    AppProcess holder(QStringLiteral(TARVANE_HOTKEY_HOLDER), {QStringLiteral("0"), QStringLiteral("2304")});
    // The program must start after the shortcut is taken; without this wait the two would race for
    // it and the refusal would come only sometimes.
    ASSERT_EQ(holder.waitForLine(QString()), QStringLiteral("held"));
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    QStringList startup;
    // Only the start-up lines about the shortcut are kept, so other lines may come and go, while a
    // refusal logged twice still fails the comparison.
    for (const QString& line : app.logLines()) {
        if (line.startsWith(QStringLiteral("démarrage — raccourci")))
            startup << line;
    }
    EXPECT_EQ(startup, QStringList{QStringLiteral(
                           "démarrage — raccourci Ctrl+Alt+A REFUSÉ (déjà pris), accessibilité=true")});
    QStringList texts;
    spinUntil(
        [&] {
            texts = accessibleTexts(desktop(), app.pid());
            return texts.contains(QStringLiteral("Raccourci Ctrl+Alt+A déjà pris"));
        },
        3);
    EXPECT_EQ(texts.count(QStringLiteral("Raccourci Ctrl+Alt+A déjà pris")), 1) << texts.join(u'|').toStdString();
    screenshot(QStringLiteral("/tmp/tarvane-refused.png"));
}

// How many presses of the shortcut the program has logged.
qsizetype pressLines(const TarvaneApp& app)
{
    // A total since the program started, not since the last call, so tests compare it with a
    // running count: 0, then 1, then 2.
    qsizetype presses = 0;
    for (const QString& line : app.logLines())
        presses += line.startsWith(QStringLiteral("raccourci frappé")) ? 1 : 0;
    return presses;
}

// The holder lets go while the program sits idle: nothing is tried then, and
// the next --invoke takes the shortcut back.
TEST_F(AppE2E, ARefusedShortcutIsTakenAgainByTheNextInvocationOnceItsHolderLetsGo)
{
    // Held by pointer so that the test can end the holder midway with reset(), while the program
    // keeps running.
    auto holder = std::make_unique<AppProcess>(QStringLiteral(TARVANE_HOTKEY_HOLDER),
                                               QStringList{QStringLiteral("0"), QStringLiteral("2304")});
    ASSERT_EQ(holder->waitForLine(QString()), QStringLiteral("held"));
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("démarrage — raccourci Ctrl+Alt+A REFUSÉ")));
    holder.reset();
    spinFor(0.5);
    runCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+a")});
    spinFor(0.5);
    // The key went to nobody: the holder is gone and the program has not tried again.
    EXPECT_EQ(pressLines(app), 0) << "nothing took the shortcut back while the program was idle";

    ASSERT_EQ(app.send({QStringLiteral("--invoke")}), 0);
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("raccourci Ctrl+Alt+A enregistré")))
        << app.logLines().join(u'\n').toStdString();
    // No key was pressed since the check for 0, so this one line comes from --invoke itself, which
    // is logged like a press. The real key press below makes it 2.
    ASSERT_TRUE(spinUntil([&] { return pressLines(app) == 1; }, 5));
    spinFor(0.7); // past the double-press window
    runCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+a")});
    EXPECT_TRUE(spinUntil([&] { return pressLines(app) == 2; }, 5)) << app.logLines().join(u'\n').toStdString();
}

// The tray does not show a refused shortcut beside its command; opening the
// menu once the holder let go takes it back, and the menu shows it again.
TEST_F(TrayE2E, ARefusedShortcutIsNotShownAndOpeningTheMenuTakesItBack)
{
    auto holder = std::make_unique<AppProcess>(QStringLiteral(TARVANE_HOTKEY_HOLDER),
                                               QStringList{QStringLiteral("0"), QStringLiteral("2304")});
    ASSERT_EQ(holder->waitForLine(QString()), QStringLiteral("held"));
    TarvaneApp app;
    ASSERT_TRUE(app.start());
    const auto item = waitForTrayItem(app.pid());
    ASSERT_TRUE(item);
    auto layout = item->layout();
    ASSERT_TRUE(layout && !layout->children.isEmpty());
    // The entry is still there and can be clicked; only its key hint is empty, where an accepted
    // shortcut gives Control, Alt, A.
    EXPECT_TRUE(layout->children.front().shortcut().isEmpty());

    // Id 0 is the root of the menu, and this is the call a host makes before showing it. The first
    // one comes while the holder still lives, so it must change nothing.
    ASSERT_TRUE(item->aboutToShow(0));
    spinFor(0.3);
    EXPECT_FALSE(app.logLines().contains(QStringLiteral("raccourci Ctrl+Alt+A enregistré"))) << "still held";

    holder.reset();
    spinFor(0.3);
    ASSERT_TRUE(item->aboutToShow(0));
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("raccourci Ctrl+Alt+A enregistré")))
        << app.logLines().join(u'\n').toStdString();
    // The layout is fetched anew on each poll, since the snapshot taken before the holder let go
    // would go on showing no shortcut.
    EXPECT_TRUE(spinUntil(
        [&] {
            layout = item->layout();
            return layout && !layout->children.isEmpty()
                   && layout->children.front().shortcut() == QList<QStringList>{{"Control", "Alt", "A"}};
        },
        3));
    // The total is 1 after this key press, so opening the menu twice took the shortcut back
    // without counting as a press.
    runCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+a")});
    EXPECT_TRUE(spinUntil([&] { return pressLines(app) == 1; }, 5)) << app.logLines().join(u'\n').toStdString();
}

// The layout changes from French to US under the running program: the
// default follows the key that types "a", a stored shortcut keeps its key;
// the tray shows what the keys type now.
TEST_F(AppE2E, TheShortcutFollowsALayoutChange)
{
    const QString query = QString::fromUtf8(runCommand(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}).out);
    const QString original = QRegularExpression(QStringLiteral("layout:\\s*(\\S+)")).match(query).captured(1);
    // A shared_ptr runs its deleter even for a null pointer, so the layout is put back however the
    // test ends, a failed ASSERT included. `original` is captured by reference and must stay
    // declared above it.
    const auto restore = std::shared_ptr<void>(nullptr, [&](void*) {
        runCommand(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), original.isEmpty() ? QStringLiteral("us") : original});
    });
    // xdotool names keys by what they type in the current layout. The key that types "a" in French
    // types "q" in US, so after the change the stored key answers to ctrl+alt+q and the default to
    // ctrl+alt+a.
    const struct {
        const char* name;
        QJsonObject settings;
        const char* works;
        const char* doesNot;
        QStringList shown;
    } cases[] = {
        {"default", {}, "ctrl+alt+a", "ctrl+alt+q", {"Control", "Alt", "A"}},
        {"stored on the AZERTY A key", {{"shortcut", "12:2304"}}, "ctrl+alt+q", "ctrl+alt+a", {"Control", "Alt", "Q"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because the round before leaves the keyboard in US; the program
        // must start under French.
        ASSERT_TRUE(runCommand(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("fr")}).succeeded());
        TarvaneApp app(c.settings);
        ASSERT_TRUE(app.start());
        // Both cases start with the same name: under French, the stored "12:2304" is the key that
        // types "a".
        ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("démarrage — raccourci Ctrl+Alt+A enregistré")));
        // The wait after the keys matters as much as the one before: a press that must not count
        // can only be judged once it has had time to be logged.
        const auto press = [&](const char* keys) {
            spinFor(0.7); // past the double-press window
            runCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(keys)});
            spinFor(0.5);
        };
        press("ctrl+alt+a");
        ASSERT_EQ(pressLines(app), 1) << "the AZERTY A key before the change";

        ASSERT_TRUE(runCommand(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")}).succeeded());
        spinFor(0.5);
        // The key that must do nothing goes first: the count stays at 1, then the working key
        // brings it to 2. A press counted by mistake is thus pinned to its key.
        press(c.doesNot);
        EXPECT_EQ(pressLines(app), 1) << c.doesNot;
        press(c.works);
        EXPECT_EQ(pressLines(app), 2) << c.works;
        // The fixture does not require a tray, so the menu is read only where a host is there to
        // have it.
        if (TrayItem::hostRegistered()) {
            const auto item = waitForTrayItem(app.pid());
            ASSERT_TRUE(item);
            const auto layout = item->layout();
            ASSERT_TRUE(layout && !layout->children.isEmpty());
            EXPECT_EQ(layout->children.front().shortcut(), QList<QStringList>{c.shown});
        }
    }
}

} // namespace
} // namespace tarvane::e2e
