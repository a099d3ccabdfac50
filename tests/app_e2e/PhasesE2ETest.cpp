// The popup's phases over mousepad, with the real claude CLI against the
// loopback Messages API: what closes the popup in each phase, a press with
// nothing selected, the failures and what still works after them, and the
// tray's first item when the shortcut was refused.
#include "Processes.h"
#include "AppE2E.h"

#include "assistant/ClaudeRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <ostream>

namespace tarvane::e2e {
namespace {

const QString kOriginal = QStringLiteral("Bonjour tout le monde\nFin.\n");
const QStringList kAnswer{"Salut ", "à ", "tous."};
// A long answer, a piece at a time: the run is still going when the test acts.
const QStringList kSlowPieces{"Un ", "deux ", "trois ", "quatre ", "cinq ", "six ", "sept ", "huit ",
                              "neuf ", "dix ", "onze ", "douze ", "treize ", "quatorze ", "quinze."};
constexpr int kSlowPauseMs = 500;
const QString kNotFound = QStringLiteral(
    "Exécutable `claude` introuvable. Indiquez son chemin dans les réglages (`which claude` dans le Terminal).");
// An error the CLI gives up on at once (it retries overloaded and server errors).
const test::MessagesServer::ApiError kRefused{400, QStringLiteral("invalid_request_error"),
                                              QStringLiteral("Requête refusée par le serveur de test")};

void press(const QString& keys)
{
    runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys.split(u' ', Qt::SkipEmptyParts));
}

bool anyContains(const QStringList& texts, const QString& wanted)
{
    return std::any_of(texts.cbegin(), texts.cend(), [&](const QString& text) { return text.contains(wanted); });
}

bool descendsFrom(qint64 pid, qint64 ancestor)
{
    for (auto at = testing::processStat(pid); at && at->parent > 1; at = testing::processStat(at->parent)) {
        if (at->parent == ancestor)
            return true;
    }
    return false;
}

// The processes whose parent is `pid`, or that work in `folder` (what the
// children started, even once it is no child of the program any more).
QList<qint64> childrenOf(qint64 pid, const QString& folder)
{
    const QString wanted = QFileInfo(folder).canonicalFilePath();
    return testing::processesWhere([&](qint64 candidate, const testing::ProcessStat& process) {
        const bool inFolder = process.state != 'Z' && !wanted.isEmpty()
            && QFileInfo(QStringLiteral("/proc/%1/cwd").arg(candidate)).symLinkTarget() == wanted;
        return process.parent == pid || inFolder;
    });
}

// The selected text of the front application's text area.
std::optional<QString> selectedText(Desktop& desktop)
{
    const auto front = desktop.workspace.frontmostApplication();
    const auto composer = front ? Insert::findComposer(desktop.accessibility, *front) : std::nullopt;
    return composer ? axGet<QString>(desktop.accessibility, composer->element, QStringLiteral("AXSelectedText"))
                    : std::nullopt;
}

bool writeSettings(const QString& path, const QJsonObject& settings)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0 && file.commit();
}

class PhasesE2E : public AppE2E {
protected:
    void SetUp() override
    {
        AppE2E::SetUp();
        if (IsSkipped())
            return;
        if (!haveClaudeCli())
            GTEST_SKIP() << "the claude CLI is not installed; run scripts/install-claude.sh";
        ASSERT_TRUE(server_.listen());
    }

    // Mousepad showing `text` in front, its first line selected.
    bool openMousepadOnFirstLine(const QString& text)
    {
        if (!startMousepad(text))
            return false;
        // A dialog of the editor's own (say, an offer to restore a session)
        // would stand in front of the text.
        const QString firstLine = text.section(u'\n', 0, 0);
        if (!spinUntil([&] { return composerText() == text; }, 10)) {
            screenshot(QStringLiteral("/tmp/tarvane-phases-no-editor.png"));
            ADD_FAILURE() << "mousepad does not show its file: " << composerText().value_or("(none)").toStdString();
            return false;
        }
        press(QStringLiteral("ctrl+Home shift+End"));
        return spinUntil([&] { return selectedText(desktop()) == firstLine; }, 5);
    }

    std::optional<QString> composerText()
    {
        const auto front = desktop().workspace.frontmostApplication();
        if (!front || !mousepad_ || front->pid != mousepad_->pid())
            return std::nullopt;
        const auto composer = Insert::findComposer(desktop().accessibility, *front);
        return composer ? axGet<QString>(desktop().accessibility, composer->element, QStringLiteral("AXValue"))
                        : std::nullopt;
    }

    // One press of the shortcut, never the second of a double press (that
    // takes the express path): well apart from the one before.
    void pressShortcut()
    {
        if (lastShortcut_.isValid())
            spinUntil([&] { return lastShortcut_.elapsed() > 800; }, 1);
        press(QStringLiteral("ctrl+alt+a"));
        lastShortcut_.start();
    }

    // The shortcut over the selection; true once the popup holds the keyboard.
    bool openPopup(TarvaneApp& app)
    {
        const int shown = popupsShown(app);
        pressShortcut();
        return spinUntil([&] { return popupsShown(app) > shown && frontPid() == app.pid(); }, 5);
    }
    static int popupsShown(const TarvaneApp& app)
    {
        const QStringList lines = app.logLines();
        return static_cast<int>(std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.startsWith(QStringLiteral("popup : affiché="));
        }));
    }

    bool shows(TarvaneApp& app, const QString& text, double seconds = 5)
    {
        return spinUntil([&] { return anyContains(accessibleTexts(desktop(), app.pid()), text); }, seconds);
    }
    std::string texts(TarvaneApp& app) { return accessibleTexts(desktop(), app.pid()).join(u'|').toStdString(); }
    static std::string log(const TarvaneApp& app) { return app.logLines().join(u'\n').toStdString(); }

    // Closed: mousepad in front with its text as it was, nothing of the popup
    // on screen, no child of the program left.
    void expectClosedOverUntouchedText(TarvaneApp& app)
    {
        EXPECT_TRUE(spinUntil([&] { return frontPid() == mousepad_->pid(); }, 5))
            << "mousepad is in front again\n" << log(app);
        EXPECT_EQ(composerText(), kOriginal);
        EXPECT_TRUE(spinUntil([&] { return !anyContains(accessibleTexts(desktop(), app.pid()), "Familier"); }, 3))
            << "the popup is gone: " << texts(app);
        const QString work = app.supportFile(QStringLiteral("work"));
        EXPECT_TRUE(spinUntil([&] { return childrenOf(app.pid(), work).isEmpty(); }, 3))
            << "no claude child is left running";
    }

    QString settingsFile(const TarvaneApp& app) const
    {
        return QDir(app.supportFile(QString())).absoluteFilePath(QStringLiteral("../../config/Tarvane/settings.json"));
    }

    test::MessagesServer server_;
    QElapsedTimer lastShortcut_;
};

// ---------------------------------------------------------------------------
// Escape, and the shortcut again, in each phase.

enum class Phase { menu, prompting, running, done, failed };
enum class Closer { escape, shortcut };

struct PhaseCase {
    const char* name;
    Phase phase;
    // Keys that lead there from the menu.
    QString keys;
    // A text shown in that phase only.
    QString marker;
    // Escape there is the "Annuler" or "Arrêter" button: back to the menu first.
    bool escapeGoesBack;
};

std::ostream& operator<<(std::ostream& out, const PhaseCase& c) { return out << c.name; }

const PhaseCase kPhases[] = {
    {"menu", Phase::menu, {}, QStringLiteral("Prompt libre…"), false},
    {"prompting", Phase::prompting, QStringLiteral("7"), QStringLiteral("Que veux-tu faire de ce texte ?"), true},
    {"running", Phase::running, QStringLiteral("3"), QStringLiteral("Arrêter"), true},
    {"done", Phase::done, QStringLiteral("3"), QStringLiteral("Copier"), false},
    {"failed", Phase::failed, QStringLiteral("3"), QStringLiteral("Réessayer"), false},
};

class ClosingE2E : public PhasesE2E, public ::testing::WithParamInterface<std::tuple<PhaseCase, Closer>> {};

TEST_P(ClosingE2E, ClosesOverTheUntouchedTextAndStopsTheChild)
{
    const auto& [c, closer] = GetParam();
    if (c.phase == Phase::running)
        server_.script({{kSlowPieces, kSlowPauseMs, std::nullopt}});
    else
        server_.script({{kAnswer, 0, std::nullopt}});
    if (c.phase == Phase::failed)
        server_.failWith(kRefused);
    TarvaneApp app(QJsonObject{{"claudePath", QStringLiteral(CLAUDE_CLI)}}, loopbackClaude(server_));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(openMousepadOnFirstLine(kOriginal));
    ASSERT_TRUE(openPopup(app)) << log(app);
    ASSERT_TRUE(shows(app, QStringLiteral("Prompt libre…"))) << texts(app);

    if (!c.keys.isEmpty())
        press(c.keys);
    ASSERT_TRUE(shows(app, c.marker, 20)) << texts(app) << "\n" << log(app);
    if (c.phase == Phase::running) {
        // Streaming: the first pieces are on screen.
        ASSERT_TRUE(shows(app, kSlowPieces[0] + kSlowPieces[1])) << texts(app);
    }
    const qsizetype requests = server_.requests().size();
    ASSERT_EQ(frontPid(), app.pid());
    // The run's child, or the one started ahead for the next run.
    const QString work = app.supportFile(QStringLiteral("work"));
    ASSERT_TRUE(spinUntil([&] { return !childrenOf(app.pid(), work).isEmpty(); }, 3)) << "a claude child is there";

    if (closer == Closer::shortcut) {
        pressShortcut();
        EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("raccourci frappé (popup visible : true)")));
    } else {
        press(QStringLiteral("Escape"));
        if (c.escapeGoesBack) {
            EXPECT_TRUE(shows(app, QStringLiteral("Prompt libre…"))) << "back to the menu: " << texts(app);
            EXPECT_EQ(frontPid(), app.pid()) << "the popup stays open";
            if (c.phase == Phase::running) {
                EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("claude : arrêté (")))
                    << "the run is stopped at once\n" << log(app);
            }
            press(QStringLiteral("Escape"));
        }
    }
    expectClosedOverUntouchedText(app);
    if (c.phase == Phase::running) {
        EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("claude : arrêté ("))) << log(app);
        spinFor(1);
        EXPECT_EQ(server_.requests().size(), requests) << "no request after the stop";
        EXPECT_FALSE(app.waitForLogStartingWith(QStringLiteral("claude : fin"), 0)) << log(app);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, ClosingE2E,
                         ::testing::Combine(::testing::ValuesIn(kPhases),
                                            ::testing::Values(Closer::escape, Closer::shortcut)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                 + (std::get<1>(info.param) == Closer::escape ? "_Escape" : "_Shortcut");
                         });

// A `claude` that is a wrapper script: stopping the run ends the real CLI
// the script started too, which would otherwise go on answering.
TEST_F(PhasesE2E, StoppingARunEndsWhatTheChildStarted)
{
    const QString wrapper = files_.filePath(QStringLiteral("claude-wrapper"));
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n'" CLAUDE_CLI "' \"$@\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    server_.script({{kSlowPieces, kSlowPauseMs, std::nullopt}});
    TarvaneApp app(QJsonObject{{"claudePath", wrapper}}, loopbackClaude(server_));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(openMousepadOnFirstLine(kOriginal));
    ASSERT_TRUE(openPopup(app)) << log(app);
    ASSERT_TRUE(shows(app, QStringLiteral("Prompt libre…"))) << texts(app);
    press(QStringLiteral("3"));
    ASSERT_TRUE(shows(app, kSlowPieces[0] + kSlowPieces[1], 20)) << texts(app) << "\n" << log(app);

    press(QStringLiteral("Escape"));
    EXPECT_TRUE(shows(app, QStringLiteral("Prompt libre…"))) << "back to the menu: " << texts(app);
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("claude : arrêté ("))) << log(app);
    // The run's processes are gone; only those started ahead for the next
    // run, the program's own, may be there.
    const QString work = app.supportFile(QStringLiteral("work"));
    const auto orphans = [&] {
        QList<qint64> found;
        for (const qint64 pid : childrenOf(app.pid(), work)) {
            if (!descendsFrom(pid, app.pid()))
                found << pid;
        }
        return found;
    };
    EXPECT_TRUE(spinUntil([&] { return orphans().isEmpty(); }, 3)) << "left running: " << orphans().size();
    press(QStringLiteral("Escape"));
    expectClosedOverUntouchedText(app);
}

// ---------------------------------------------------------------------------
// A press with nothing selected.

TEST_F(PhasesE2E, APressWithNothingSelectedSaysSoAndOpensNoPopup)
{
    TarvaneApp app(QJsonObject{{"claudePath", QStringLiteral(CLAUDE_CLI)}}, loopbackClaude(server_));
    ASSERT_TRUE(app.start());
    const QByteArray userClipboard = "le presse-papiers de l'utilisateur";
    ASSERT_TRUE(runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")},
                        {.seconds = 5, .input = userClipboard}));
    ASSERT_TRUE(openMousepadOnFirstLine(kOriginal));
    press(QStringLiteral("ctrl+End"));

    pressShortcut();
    EXPECT_TRUE(shows(app, QStringLiteral("Rien n'est surligné"))) << texts(app) << "\n" << log(app);
    screenshot(QStringLiteral("/tmp/tarvane-phases-nothing-selected.png"));
    EXPECT_EQ(popupsShown(app), 0) << log(app);
    EXPECT_EQ(frontPid(), mousepad_->pid());
    EXPECT_EQ(composerText(), kOriginal);
    EXPECT_EQ(runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                QStringLiteral("-o")}),
              userClipboard);

    // Nothing is left stuck: with a selection, the next press opens the popup.
    press(QStringLiteral("ctrl+Home shift+End"));
    spinFor(0.3);
    EXPECT_TRUE(openPopup(app)) << log(app);
}

// ---------------------------------------------------------------------------
// Failures: the failure view says why, and the popup still works after.

enum class Cure { none, settingsPointAtClaude, serverAnswers };

struct FailureCase {
    const char* name;
    QString claudePath;
    bool credentials;
    std::optional<test::MessagesServer::ErrorAt> apiError;
    QString message;
    Cure cure;
    // A `claude` of the test's own, made at claudePath in the test's folder.
    const char* script = nullptr;
    // The message starts so; the rest is the system's.
    bool prefixOnly = false;
    // What had streamed, shown above the message.
    QString streamed = {};
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

using ErrorAt = test::MessagesServer::ErrorAt;
// The CLI's own words (the version that scripts/install-claude.sh pins).
const QString kApiErrorText = QStringLiteral("API Error: 400 Requête refusée par le serveur de test");

const FailureCase kFailures[] = {
    {"NoClaude", QStringLiteral("/nonexistent/claude"), true, std::nullopt, kNotFound, Cure::settingsPointAtClaude},
    {"NoCredentials", QStringLiteral(CLAUDE_CLI), false, std::nullopt,
     QStringLiteral("Not logged in · Please run /login"), Cure::none},
    {"ApiError", QStringLiteral(CLAUDE_CLI), true, ErrorAt::status, kApiErrorText, Cure::serverAnswers},
    // Some text streamed before the error: the CLI gives that attempt up and
    // asks again, so its text is withdrawn; the next run's answer starts afresh.
    {"ApiErrorAfterSomeText", QStringLiteral(CLAUDE_CLI), true, ErrorAt::midStream, kApiErrorText,
     Cure::serverAnswers},
    // Text that stands, then an error: both are shown, the message under the text.
    {"ErrorAfterText", QStringLiteral("cut-claude"), true, std::nullopt,
     QStringLiteral("API Error: Connection lost mid-response."), Cure::settingsPointAtClaude,
     "#!/bin/sh\ncat >/dev/null\n"
     "printf '%s\\n' '{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"index\":0,"
     "\"delta\":{\"type\":\"text_delta\",\"text\":\"Voici le d\\u00e9but de la r\\u00e9ponse\"}}}'\n"
     "sleep 1\n"
     "printf '%s\\n' '{\"type\":\"result\",\"is_error\":true,\"result\":\"API Error: Connection lost mid-response.\"}'\n",
     false, QStringLiteral("Voici le début de la réponse")},
    // A child that dies under it (it reads its message first, as claude does).
    {"ClaudeIsKilled", QStringLiteral("killed-claude"), true, std::nullopt,
     QStringLiteral("`claude` s'est arrêté de façon inattendue (signal 9, SIGKILL)."), Cure::settingsPointAtClaude,
     "#!/bin/sh\ncat >/dev/null\nkill -KILL $$\n"},
    {"ClaudeCannotStart", QStringLiteral("unstartable-claude"), true, std::nullopt,
     QStringLiteral("Lancement impossible : "), Cure::settingsPointAtClaude, "#!/nonexistent/interpreter\n", true},
};

class FailureE2E : public PhasesE2E, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureE2E, TheFailureViewSaysWhyAndThePopupStillWorks)
{
    const FailureCase& c = GetParam();
    QString claudePath = c.claudePath;
    if (c.script) {
        claudePath = files_.filePath(c.claudePath);
        QFile file(claudePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.script) > 0);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else if (c.cure == Cure::settingsPointAtClaude) {
        // The usual locations outside the program's own home, and PATH.
        for (const QString& path : ClaudeRunner::candidateLocations(QStringLiteral("/nonexistent-home"))) {
            if (QFileInfo(path).isExecutable())
                GTEST_SKIP() << path.toStdString() << " is installed: claude is always found";
        }
        ASSERT_TRUE(QStandardPaths::findExecutable(QStringLiteral("claude")).isEmpty()) << "no claude on PATH";
    }
    const QStringList partial{"Début ", "de réponse "};
    if (c.apiError == ErrorAt::midStream)
        server_.script({{partial, 0, std::nullopt}, {kAnswer, 0, std::nullopt}});
    else
        server_.script({{kAnswer, 0, std::nullopt}});
    if (c.apiError)
        server_.failWith(kRefused, *c.apiError);
    QProcessEnvironment environment = loopbackClaude(server_);
    if (!c.credentials)
        environment.remove(QStringLiteral("ANTHROPIC_API_KEY"));
    TarvaneApp app(QJsonObject{{"claudePath", claudePath}}, environment);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(openMousepadOnFirstLine(kOriginal));
    ASSERT_TRUE(openPopup(app)) << log(app);
    ASSERT_TRUE(shows(app, QStringLiteral("Prompt libre…"))) << texts(app);

    press(QStringLiteral("3"));
    ASSERT_TRUE(shows(app, QStringLiteral("Réessayer"), 20)) << texts(app) << "\n" << log(app);
    const QStringList shown = accessibleTexts(desktop(), app.pid());
    const auto message = std::find_if(shown.cbegin(), shown.cend(), [&](const QString& text) {
        return c.prefixOnly ? text.startsWith(c.message) && text.size() > c.message.size() : text == c.message;
    });
    EXPECT_NE(message, shown.cend()) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Fermer")));
    EXPECT_FALSE(anyContains(shown, kAnswer.join(QString())) || anyContains(shown, partial.join(QString())))
        << "no answer shown";
    if (!c.streamed.isEmpty())
        EXPECT_TRUE(shown.contains(c.streamed)) << "what had streamed is shown: " << shown.join(u'|').toStdString();
    screenshot(QStringLiteral("/tmp/tarvane-phases-failed-%1.png").arg(QString::fromLatin1(c.name)));
    if (!c.apiError) {
        EXPECT_TRUE(server_.streamedMessages().isEmpty()) << "nothing was asked of the API";
    }
    if (c.apiError == ErrorAt::midStream) {
        const auto end = app.waitForLogStartingWith(QStringLiteral("claude : fin ("));
        EXPECT_TRUE(end && end->endsWith(QStringLiteral(", 0 caractères reçus)")))
            << "the attempt given up was withdrawn: " << end.value_or("(none)").toStdString();
    }

    switch (c.cure) {
    case Cure::none:
        break;
    case Cure::settingsPointAtClaude:
        ASSERT_TRUE(writeSettings(settingsFile(app), {{"claudePath", QStringLiteral(CLAUDE_CLI)}}));
        break;
    case Cure::serverAnswers:
        server_.failWith(std::nullopt);
        break;
    }
    if (c.cure != Cure::none) {
        // "Réessayer" is the default button: Return runs the same action again.
        press(QStringLiteral("Return"));
        EXPECT_TRUE(spinUntil(
            [&] { return accessibleTexts(desktop(), app.pid()).contains(kAnswer.join(QString())); }, 20))
            << "the answer, and nothing else: " << texts(app) << "\n" << log(app);
        EXPECT_TRUE(shows(app, QStringLiteral("Copier")));
        EXPECT_FALSE(anyContains(accessibleTexts(desktop(), app.pid()), c.message));
    }
    EXPECT_EQ(frontPid(), app.pid()) << "the popup is still open";
    press(QStringLiteral("Escape"));
    expectClosedOverUntouchedText(app);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureE2E, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The API answers every request with a server error, which the CLI retries
// for minutes: the popup says the service is slow, and "Arrêter" stops it.
TEST_F(PhasesE2E, ASilentServiceIsSaidToBeSlowAndTheRunCanBeStopped)
{
    server_.failWith(test::MessagesServer::ApiError{500, QStringLiteral("api_error"), QStringLiteral("Panne")});
    TarvaneApp app(QJsonObject{{"claudePath", QStringLiteral(CLAUDE_CLI)}}, loopbackClaude(server_));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(openMousepadOnFirstLine(kOriginal));
    ASSERT_TRUE(openPopup(app)) << log(app);
    ASSERT_TRUE(shows(app, QStringLiteral("Prompt libre…"))) << texts(app);
    press(QStringLiteral("3"));
    ASSERT_TRUE(shows(app, QStringLiteral("Arrêter"))) << texts(app);
    EXPECT_FALSE(anyContains(accessibleTexts(desktop(), app.pid()), QStringLiteral("tarde à répondre")));

    EXPECT_TRUE(shows(app, QStringLiteral("Le service tarde à répondre…"), 15)) << texts(app) << "\n" << log(app);
    EXPECT_TRUE(shows(app, QStringLiteral("Arrêter"), 0));
    EXPECT_FALSE(app.waitForLogStartingWith(QStringLiteral("claude : fin"), 0)) << "the CLI is still trying";
    screenshot(QStringLiteral("/tmp/tarvane-phases-slow.png"));

    press(QStringLiteral("Escape"));
    EXPECT_TRUE(shows(app, QStringLiteral("Prompt libre…"))) << "back to the menu: " << texts(app);
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("claude : arrêté ("))) << log(app);
    press(QStringLiteral("Escape"));
    expectClosedOverUntouchedText(app);
}

// ---------------------------------------------------------------------------
// The tray's first item when the shortcut is someone else's.

// Named for the tray pass of scripts/test.sh.
TEST_F(TrayE2E, TheFirstItemOpensThePopupOverTheSelectionWhenTheShortcutIsRefused)
{
    if (!haveClaudeCli())
        GTEST_SKIP() << "the claude CLI is not installed; run scripts/install-claude.sh";
    AppProcess holder(QStringLiteral(TARVANE_HOTKEY_HOLDER), {QStringLiteral("0"), QStringLiteral("2304")});
    ASSERT_EQ(holder.waitForLine(QString()), QStringLiteral("held"));
    test::MessagesServer server;
    ASSERT_TRUE(server.listen());
    server.script({{kAnswer, 0, std::nullopt}});
    TarvaneApp app(QJsonObject{{"claudePath", QStringLiteral(CLAUDE_CLI)}}, loopbackClaude(server));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("démarrage — raccourci Ctrl+Alt+A REFUSÉ (déjà pris)")))
        << app.logLines().join(u'\n').toStdString();
    const auto item = waitForTrayItem(app.pid());
    ASSERT_TRUE(item);
    const auto layout = item->layout();
    ASSERT_TRUE(layout && !layout->children.isEmpty());
    const MenuNode& first = layout->children.front();
    ASSERT_EQ(first.label(), QStringLiteral("Tarvaner sur la sélection"));

    ASSERT_TRUE(startMousepad(kOriginal));
    press(QStringLiteral("ctrl+Home shift+End"));
    ASSERT_TRUE(spinUntil([&] { return selectedText(desktop()) == QStringLiteral("Bonjour tout le monde"); }, 10))
        << "mousepad shows its file with the first line selected";

    ASSERT_TRUE(item->click(first.id));
    QElapsedTimer clicked;
    clicked.start();
    ASSERT_TRUE(spinUntil([&] { return frontPid() == app.pid(); }, 5))
        << "the popup holds the keyboard\n" << app.logLines().join(u'\n').toStdString();
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("lecture : 21 caractères par accessibilité (Mousepad)")))
        << app.logLines().join(u'\n').toStdString();
    QStringList texts;
    EXPECT_TRUE(spinUntil(
        [&] {
            texts = accessibleTexts(desktop(), app.pid());
            return texts.contains(QStringLiteral("Bonjour tout le monde"))
                && texts.contains(QStringLiteral("Sélection dans Mousepad"));
        },
        5))
        << texts.join(u'|').toStdString();
    screenshot(QStringLiteral("/tmp/tarvane-phases-tray-popup.png"));

    // It is the whole popup: an action runs and answers; the item again closes it.
    press(QStringLiteral("3"));
    EXPECT_TRUE(spinUntil([&] { return accessibleTexts(desktop(), app.pid()).contains(kAnswer.join(QString())); }, 20))
        << app.logLines().join(u'\n').toStdString();
    // Not the second of a double press, which takes the express path.
    spinUntil([&] { return clicked.elapsed() > 800; }, 1);
    ASSERT_TRUE(item->click(first.id));
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("raccourci frappé (popup visible : true)")))
        << app.logLines().join(u'\n').toStdString();
    EXPECT_TRUE(spinUntil([&] { return frontPid() == mousepad_->pid(); }, 5));
    screenshot(QStringLiteral("/tmp/tarvane-phases-tray-closed.png"));
    EXPECT_TRUE(spinUntil([&] { return selectedText(desktop()) == QStringLiteral("Bonjour tout le monde"); }, 5))
        << "the text and its selection are as they were";
}

} // namespace
} // namespace tarvane::e2e
