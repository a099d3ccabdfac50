/*
 * Checks that ending a process, right after an insertion or by a signal, leaves the clipboard and
 * the exit status as they should be. The programs run as separate processes, because what is
 * tested happens while they exit. The first test sets up the clipboard manager, the user's text
 * and the caret, in that order, before it launches the program that inserts and quits.
 */
#include "E2EDesktop.h"

#include "support/AppProcess.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace tarvane::e2e {
namespace {

class QuitE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh)";
        desk = std::make_unique<E2EDesktop>();
    }

    std::unique_ptr<E2EDesktop> desk;
};

// Quitting within the 0.4 s between a landing and its restore: the clipboard
// manager is handed the user's text, not the answer.
TEST_F(QuitE2E, AQuitRightAfterALandingHandsTheUsersClipboardToTheManager)
{
    const auto mousepad = desk->startMousepad(QStringLiteral("Bonjour le monde"));
    ASSERT_TRUE(mousepad);
    AppProcess manager(QStringLiteral(TARVANE_CLIPBOARD_MANAGER), {});
    ASSERT_TRUE(manager.waitForLine(QStringLiteral("ready")));
    const QByteArray user = QStringLiteral("Texte de l'utilisateur — é").toUtf8();
    ASSERT_TRUE(runCommand(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                     QStringLiteral("-t"), QStringLiteral("text/plain"), QStringLiteral("-i")},
                           {.seconds = 5, .input = user})
                    .succeeded());
    ASSERT_TRUE(spinUntil([&] { return desk->clipboard(QStringLiteral("text/plain")) == user; }, 5));
    desk->keys(QStringLiteral("ctrl+End"));

    // The program is given no target: it pastes into whatever application is in front, so mousepad
    // has to be there, with its caret already at the end.
    const ToolResult result = runCommand(QStringLiteral(TARVANE_INSERT_THEN_QUIT), {QStringLiteral("ZULU")}, {.seconds = 20});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(result.out), QStringLiteral("champ déjà au focus\n"));
    EXPECT_EQ(desk->composerText(*mousepad), QStringLiteral("Bonjour le monde\nZULU"));
    const auto saved = manager.waitForLine(QStringLiteral("saved"), 5);
    ASSERT_TRUE(saved) << "the manager was handed the clipboard at exit";
    // An X11 selection does not outlive its owner. The inserting program has exited by now, so
    // this text cannot be coming from it.
    EXPECT_EQ(desk->clipboard(QStringLiteral("text/plain")), user);
}

// Each way of ending the resident program from outside goes through the same
// clean quit, where the clipboard is put back and handed over.
TEST_F(QuitE2E, TheResidentProgramQuitsCleanlyOnEachQuitSignal)
{
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.start(QStringLiteral(TARVANE_BIN), {});
        ASSERT_TRUE(process.waitForStarted(5000));
        spinFor(1.5);
        ASSERT_EQ(process.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(process.processId()), c.signal);
        ASSERT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }, 10));
        // A process killed by the signal's default action would be reported as CrashExit;
        // NormalExit with code 0 shows that the signal was handled and the program left by itself.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
}

} // namespace
} // namespace tarvane::e2e
