/*
 * Runs the built program as a separate process beside a real Mousepad and checks its command line.
 * One option describes the field found in an application, another pastes a test text and takes it
 * out again, and other arguments start the resident program. Setup opens a document of 16
 * characters, a length that several expectations rely on. The clipboard tests look beyond the
 * program's exit, because an X11 selection is lost with its owner unless another process takes it
 * over.
 */
#include "E2EDesktop.h"

#include "insert/Insert.h"
#include "support/AppProcess.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace tarvane::e2e {
namespace {

class DiagnosticsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can
        // use mousepad without checking it.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh)";
        desk = std::make_unique<E2EDesktop>();
        mousepad = desk->startMousepad(QStringLiteral("Bonjour le monde"));
        ASSERT_TRUE(mousepad);
    }

    ToolResult tarvane(const QStringList& arguments)
    {
        return runCommand(QStringLiteral(TARVANE_BIN), arguments, {.seconds = 20});
    }

    // The user's own copy, served by xclip.
    void copyAsTheUser(const QByteArray& text)
    {
        // A failed assertion returns from this helper but not from the test, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(runCommand(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                         QStringLiteral("-t"), QStringLiteral("text/plain"), QStringLiteral("-i")},
                               {.seconds = 5, .input = text})
                        .succeeded());
        ASSERT_TRUE(spinUntil([&] { return desk->clipboard(QStringLiteral("text/plain")) == text; }, 5));
    }

    std::unique_ptr<E2EDesktop> desk;
    std::optional<RunningApp> mousepad;
};

TEST_F(DiagnosticsE2E, TargetDiagnosisListsTheRunningApplications)
{
    const ToolResult result = tarvane({QStringLiteral("--diag-cible")});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    const QString out = QString::fromUtf8(result.out);
    EXPECT_TRUE(out.startsWith(QStringLiteral("Apps ouvertes :\n"))) << out.toStdString();
    // The line breaks on both sides make this match a whole line, not part of a longer name.
    EXPECT_TRUE(out.contains(QStringLiteral("\n  · Mousepad\n"))) << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("\n\nUsage : --diag-cible \"WhatsApp\"\n"))) << out.toStdString();
}

TEST_F(DiagnosticsE2E, TargetDiagnosisNamesMousepadsTextArea)
{
    // Part of the name in another case must be enough: "MOUSE" finds "Mousepad".
    const ToolResult result = tarvane({QStringLiteral("--diag-cible"), QStringLiteral("MOUSE")});
    EXPECT_EQ(result.exitCode, 0);
    const QStringList lines = QString::fromUtf8(result.out).split(u'\n');
    ASSERT_GE(lines.size(), 4) << result.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("App : Mousepad (pid %1)").arg(mousepad->pid));
    // The prefix stops before the y value, which depends on where the window was placed.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Zone de saisie trouvée : rôle=AXTextArea y="))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("  attributs : "))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("AXValue")));
    // 16 is the length of "Bonjour le monde": 7 + 1 + 2 + 1 + 5.
    EXPECT_EQ(lines[3], QStringLiteral("  AXValue lisible : oui (16 car.)"));
    EXPECT_TRUE(lines.contains(QStringLiteral("  AXNumberOfCharacters = 16"))) << result.out.toStdString();
}

TEST_F(DiagnosticsE2E, PasteDiagnosisInsertsReportsAndPutsTheDocumentBack)
{
    // Puts the caret after the 16th character, so the test text goes to the end and the caret's
    // return can be checked as position 16 with nothing selected.
    desk->keys(QStringLiteral("ctrl+End"));
    const ToolResult result = tarvane({QStringLiteral("--diag-coller"), QStringLiteral("mousepad")});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    // No text was passed, so the program used its own, on a new line. The output is compared
    // whole, down to its last line break.
    EXPECT_EQ(QString::fromUtf8(result.out), QStringLiteral("Cible : champ déjà au focus\n"
                                                            "Contenu du champ après collage : « Bonjour le monde\nTARVANE-TEST »\n"
                                                            "Champ remis comme avant.\n"));
    EXPECT_EQ(desk->composerText(*mousepad), QStringLiteral("Bonjour le monde"));
    const auto composer = Insert::findComposer(desk->desktop().accessibility, *mousepad);
    ASSERT_TRUE(composer);
    EXPECT_EQ(axGet<AXRange>(desk->desktop().accessibility, composer->element, QStringLiteral("AXSelectedTextRange")),
              (AXRange{16, 0}))
        << "the caret is back at the end";
}

// The diagnosis exits right after its test: a clipboard manager then takes
// over the clipboard, which must hold the user's content again.
TEST_F(DiagnosticsE2E, PasteDiagnosisHandsTheUsersClipboardToTheClipboardManager)
{
    // The manager must be ready before the diagnosis exits, or nobody would be there to take the
    // clipboard over.
    AppProcess manager(QStringLiteral(TARVANE_CLIPBOARD_MANAGER), {});
    ASSERT_TRUE(manager.waitForLine(QStringLiteral("ready")));
    const QByteArray user = QStringLiteral("Texte de l'utilisateur — é").toUtf8();
    ASSERT_NO_FATAL_FAILURE(copyAsTheUser(user));

    desk->keys(QStringLiteral("ctrl+End"));
    const ToolResult result = tarvane({QStringLiteral("--diag-coller"), QStringLiteral("mousepad"), QStringLiteral("ZULU")});
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(QString::fromUtf8(result.out).contains(QStringLiteral("« Bonjour le monde\nZULU »"))) << result.out.toStdString();
    // The line lists types separated by spaces. Splitting it means that text/plain must be there
    // by itself, not just as the start of a longer type.
    const auto saved = manager.waitForLine(QStringLiteral("saved"), 5);
    ASSERT_TRUE(saved) << "the manager was handed the clipboard at exit";
    EXPECT_TRUE(saved->split(u' ').contains(QStringLiteral("text/plain"))) << saved->toStdString();
    EXPECT_EQ(desk->clipboard(QStringLiteral("text/plain")), user);
}

// With no clipboard manager, the user's content stays on the clipboard after
// the one-shot diagnosis has ended, until another program copies.
TEST_F(DiagnosticsE2E, PasteDiagnosisLeavesTheUsersClipboardServedWithoutAManager)
{
    const QByteArray user = QStringLiteral("Texte de l'utilisateur — é").toUtf8();
    ASSERT_NO_FATAL_FAILURE(copyAsTheUser(user));

    desk->keys(QStringLiteral("ctrl+End"));
    const ToolResult result = tarvane({QStringLiteral("--diag-coller"), QStringLiteral("mousepad"), QStringLiteral("ZULU")});
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(QString::fromUtf8(result.out).contains(QStringLiteral("Champ remis comme avant."))) << result.out.toStdString();
    spinFor(0.5);
    EXPECT_EQ(desk->clipboard(QStringLiteral("text/plain")), user) << "served after the diagnosis ended";

    // Another program copies: the copy that served it goes.
    const QByteArray newer("copié ensuite");
    // No type is named this time, so the text is read back below as UTF8_STRING and not as
    // text/plain.
    ASSERT_TRUE(runCommand(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                     QStringLiteral("-i")},
                           {.seconds = 5, .input = newer})
                    .succeeded());
    EXPECT_TRUE(spinUntil([&] { return desk->clipboard(QStringLiteral("UTF8_STRING")) == newer; }, 5));
    EXPECT_TRUE(spinUntil(
        [&] {
            // The process that keeps the clipboard is recognised by this option, which pgrep -f
            // looks for in whole command lines. pgrep fails when nothing matches, so a missing
            // result counts as gone, like an empty one.
            const auto found = runTool(QStringLiteral("pgrep"), {QStringLiteral("-f"), QStringLiteral("--garder-presse-papiers")});
            return !found || found->trimmed().isEmpty();
        },
        5))
        << "the copy serving the clipboard ends once another program has it";
}

// The test text goes, exactly: the rest of the document, its final line
// break included, is as it was.
TEST_F(DiagnosticsE2E, PasteDiagnosisTakesOutExactlyWhatItPutIn)
{
    // Setup's Mousepad goes first, so that the name given to the diagnosis means the new one.
    desk->kill(*mousepad);
    const auto withBreak = desk->startMousepad(QStringLiteral("Première ligne\nDeuxième ligne\n"));
    ASSERT_TRUE(withBreak);
    // Two keys: to the start of the document, then to the end of its first line. The test text
    // lands between the two lines, where removing one line break too many or too few would show.
    desk->keys(QStringLiteral("ctrl+Home End"));
    const ToolResult result = tarvane({QStringLiteral("--diag-coller"), QStringLiteral("Mousepad"), QStringLiteral("ZULU")});
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(QString::fromUtf8(result.out).contains(QStringLiteral("« Première ligne\nZULU\nDeuxième ligne\n »")))
        << result.out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(result.out).endsWith(QStringLiteral("Champ remis comme avant.\n"))) << result.out.toStdString();
    EXPECT_EQ(desk->composerText(*withBreak), QStringLiteral("Première ligne\nDeuxième ligne\n"));
}

TEST_F(DiagnosticsE2E, UnknownApplicationsAreReported)
{
    EXPECT_EQ(QString::fromUtf8(tarvane({QStringLiteral("--diag-cible"), QStringLiteral("WhatsApp")}).out),
              QStringLiteral("App « WhatsApp » introuvable parmi les apps ouvertes.\n"));
    EXPECT_EQ(QString::fromUtf8(tarvane({QStringLiteral("--diag-coller"), QStringLiteral("WhatsApp")}).out),
              QStringLiteral("App « WhatsApp » introuvable.\n"));
}

// Without a diagnosis the program stays resident, with no window, until SIGTERM.
TEST_F(DiagnosticsE2E, OtherArgumentsStartTheResidentProgram)
{
    // Three ways to ask for no diagnosis: no argument, --diag-coller without an application's
    // name, and an option in capitals, which must not be recognised although application names
    // match in another case.
    for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("--diag-coller")},
                                         QStringList{QStringLiteral("--DIAG-CIBLE")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        // If an assertion leaves the loop early, the QProcess destructor kills the program that is
        // still running.
        QProcess process;
        process.start(QStringLiteral(TARVANE_BIN), arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
        spinFor(1.5);
        ASSERT_EQ(process.state(), QProcess::Running) << "it stays resident";
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }, 5));
        // QProcess reports death by a signal as CrashExit, so NormalExit with code 0 means that
        // the program handled SIGTERM and left by itself.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
    // The runs share one log, and a single start line among them is enough to pass.
    bool started = false;
    for (const QString& line : desk->logLines())
        started = started || line.startsWith(QStringLiteral("démarrage — "));
    EXPECT_TRUE(started);
}

} // namespace
} // namespace tarvane::e2e
