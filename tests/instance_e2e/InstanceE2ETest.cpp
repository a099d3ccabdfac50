// One Tarvane per session, and the running one driven from outside.
#include "support/AppProcess.h"
#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QDBusConnection>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace tarvane::e2e {
namespace {

// Initialised with the other namespace-scope objects, hence before any test runs.
const auto* const kQtApplication = addQtTestEnvironment<QGuiApplication>("instance_e2e");

const QString kService = QStringLiteral(TARVANE_APP_ID);

// Says false as well when the bus cannot be reached or the query fails: the interface is null in
// the first case, and an erroneous reply yields a default value in the second.
bool serviceOwned()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kService).value();
}

// The pattern is anchored at both ends, so a window whose title merely contains these words does
// not count, and hidden windows are left out.
bool settingsWindowShown()
{
    const auto found = runTool(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Réglages de Tarvane$")});
    return found && !found->trimmed().isEmpty();
}

// Gives each test a temporary home, passed on through the XDG variables, so that the resident and
// the commands sent to it share one log that the test can read. The name on the session bus is not
// private in this way: SetUp refuses to go on if it is already owned, as the commands would then
// reach that other instance.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
        ASSERT_TRUE(home_.isValid());
        ASSERT_FALSE(serviceOwned()) << "another Tarvane already runs on this session bus";
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/data"));
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/config"));
    }

    // The resident program, once it owns its name on the bus and has launched.
    std::unique_ptr<AppProcess> startResident()
    {
        // The process is returned even if it never became ready, as a function with a result
        // cannot use ASSERT; the failed expectations mark the test, which still runs on.
        auto process = std::make_unique<AppProcess>(QStringLiteral(TARVANE_BIN), QStringList{}, environment_);
        EXPECT_TRUE(process->started());
        EXPECT_TRUE(spinUntil([&] { return serviceOwned() && log().contains("démarrage — raccourci"); }, 10))
            << "the first Tarvane never owned " << kService.toStdString();
        return process;
    }

    // Runs the program to its end with these arguments, for 15 s at most; check `finished` before
    // trusting the exit code.
    ToolResult tarvane(const QStringList& arguments)
    {
        QStringList env;
        for (const QString& key : environment_.keys())
            env << key + QLatin1Char('=') + environment_.value(key);
        // `env -i` starts from an empty environment and the pairs rebuild the fixture's own, so
        // the command line reads like: env -i XDG_DATA_HOME=.../data ... program --invoke. Without
        // this the command would not be tied to the temporary home.
        return runCommand(QStringLiteral("env"), QStringList{QStringLiteral("-i")} + env + QStringList{QStringLiteral(TARVANE_BIN)} + arguments,
            {.seconds = 15});
    }

    // Reads the whole file anew at each call. Before anything has been written there is no file,
    // and the empty result makes searches fail and counts give 0.
    QByteArray log() const
    {
        QFile file(home_.path() + QStringLiteral("/data/Tarvane/debug.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The prefix stops before the popup's state, so presses count whether the popup was visible or
    // not.
    qsizetype pressLines() const { return log().count("raccourci frappé (popup visible : "); }

    QTemporaryDir home_;
    QProcessEnvironment environment_;
};

TEST_F(InstanceTest, WithNoneRunningTheRemoteCommandsSaySoAndFail)
{
    for (const char* option : {"--invoke", "--express"}) {
        SCOPED_TRACE(option);
        const ToolResult result = tarvane({QString::fromLatin1(option)});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains("aucune instance de Tarvane n'est lancée")) << result.err.toStdString();
        EXPECT_FALSE(serviceOwned()) << "a remote command must not become the instance";
    }
}

TEST_F(InstanceTest, ASecondStartHandsOverAndLeavesOneShortcutAndOneIcon)
{
    auto first = startResident();
    // Taken as a baseline: both starts write to the same log, so a second program going through a
    // launch of its own would raise this count.
    const qsizetype startups = log().count("démarrage — raccourci");

    const ToolResult second = tarvane({});
    ASSERT_TRUE(second.finished) << "the second Tarvane did not exit";
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(first->running());
    EXPECT_EQ(log().count("démarrage — raccourci"), startups) << "the second start went through a launch of its own";
    // The first shows its settings, as for a user who launched it from a menu.
    EXPECT_TRUE(spinUntil([] { return settingsWindowShown(); }, 5)) << "the settings window did not appear";
}

// A program that is not a Tarvane holds the name: it answers nothing of our
// interface, and the start says so instead of handing over to it.
TEST_F(InstanceTest, ANameHeldByAnotherProgramStopsTheStartWithWhy)
{
    QDBusConnection rival = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("rival"));
    // A shared_ptr runs its deleter even for a null pointer, which makes this a scope guard: the
    // connection is closed on a failed assertion too. That frees the name, which the next test's
    // SetUp requires to be unowned.
    const auto disconnect = std::shared_ptr<void>(nullptr, [](void*) {
        QDBusConnection::disconnectFromBus(QStringLiteral("rival"));
    });
    ASSERT_TRUE(rival.isConnected());
    ASSERT_EQ(rival.interface()->registerService(kService).value(), QDBusConnectionInterface::ServiceRegistered);

    const ToolResult started = tarvane({});
    ASSERT_TRUE(started.finished) << "the start did not end";
    EXPECT_NE(started.exitCode, 0);
    // The name is held by a connection of this test process, so the pid that the message must give
    // is the test's own.
    const QString expected = QStringLiteral("le nom %1 est pris sur le bus de session par un programme qui n'est pas "
                                            "Tarvane (pid %2)")
                                 .arg(kService)
                                 .arg(QCoreApplication::applicationPid());
    EXPECT_TRUE(QString::fromUtf8(started.err).contains(expected)) << started.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(log()).contains(expected)) << log().toStdString();
    EXPECT_FALSE(log().contains("démarrage — raccourci")) << "no launch of its own either";

    for (const char* option : {"--invoke", "--express"}) {
        SCOPED_TRACE(option);
        const ToolResult sent = tarvane({QString::fromLatin1(option)});
        ASSERT_TRUE(sent.finished);
        EXPECT_EQ(sent.exitCode, 1);
        EXPECT_TRUE(QString::fromUtf8(sent.err).contains(expected)) << sent.err.toStdString();
    }
}

TEST_F(InstanceTest, ASecondStartThatGetsNoAnswerSaysSoAndFails)
{
    auto first = startResident();
    // Frozen, as an instance stuck in a read would be: it keeps its name.
    ASSERT_EQ(::kill(static_cast<pid_t>(first->pid()), SIGSTOP), 0);
    // The first is stopped only for the length of this call and resumed before any assertion,
    // since a failing one would return from the test and leave it frozen.
    const ToolResult second = tarvane({});
    ::kill(static_cast<pid_t>(first->pid()), SIGCONT);
    ASSERT_TRUE(second.finished) << "the second Tarvane did not exit";
    EXPECT_EQ(second.exitCode, 1);
    const QString expected = QStringLiteral("le programme qui tient le nom %1 sur le bus de session (pid %2) ne répond pas")
                                 .arg(kService)
                                 .arg(first->pid());
    EXPECT_TRUE(QString::fromUtf8(second.err).contains(expected)) << second.err.toStdString();
    EXPECT_TRUE(first->running());
}

TEST_F(InstanceTest, TheNameDiesWithItsOwnerEvenOnACrash)
{
    // SIGKILL cannot be caught, so the program gets no chance to release anything; it is the bus
    // that drops the name once the connection closes.
    auto first = startResident();
    ::kill(static_cast<pid_t>(first->pid()), SIGKILL);
    // Without this wait, `startResident` could take the dead owner's name for the new one's, and
    // the new program could find the name still held.
    ASSERT_TRUE(spinUntil([] { return !serviceOwned(); }, 5));
    first.reset();

    auto next = startResident();
    EXPECT_TRUE(next->running());
}

TEST_F(InstanceTest, InvokeIsOnePressAndExpressADoublePress)
{
    auto resident = startResident();

    ASSERT_EQ(tarvane({QStringLiteral("--invoke")}).exitCode, 0);
    ASSERT_TRUE(spinUntil([&] { return pressLines() == 1; }, 5)) << log().toStdString();
    EXPECT_FALSE(log().contains(", DOUBLE FRAPPE"));

    spinFor(0.7); // past the double-press window
    ASSERT_EQ(tarvane({QStringLiteral("--express")}).exitCode, 0);
    // The log is cumulative: one press from --invoke plus two from --express make 3. Only one of
    // the two carries the double-press mark, hence the count of 1 below.
    ASSERT_TRUE(spinUntil([&] { return pressLines() == 3; }, 5)) << log().toStdString();
    EXPECT_EQ(log().count(", DOUBLE FRAPPE)"), 1) << log().toStdString();
}

// Like Ctrl+Alt+A: over mousepad's selection the popup opens holding the
// keyboard; the same call again closes it; --express takes the express path.
TEST_F(InstanceTest, OverASelectionInvokeOpensThePopupAndExpressRunsTheExpressAction)
{
    QTemporaryDir files;
    QFile note(files.path() + QStringLiteral("/note.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    // Exactly 22 characters with no newline at the end, the number expected in the log once ctrl+a
    // has selected everything.
    note.write("Peux-tu venir demain ?");
    note.close();
    auto resident = startResident();
    // With --disable-server the window belongs to this very process, so it can be found by its
    // pid.
    AppProcess mousepad(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), note.fileName()}, environment_);
    const auto window = activateWindowOf(mousepad.pid());
    ASSERT_TRUE(window) << "mousepad showed no window";
    spinFor(0.5);
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    spinFor(0.2);

    ASSERT_EQ(tarvane({QStringLiteral("--invoke")}).exitCode, 0);
    // Shown and holding the keyboard are separate facts in this line; the pid of the active window
    // then confirms the second from outside the program.
    ASSERT_TRUE(spinUntil([&] { return log().contains("popup : affiché=true clé=true"); }, 5)) << log().toStdString();
    EXPECT_TRUE(log().contains("lecture : 22 caractères")) << log().toStdString();
    const auto activePid = runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")});
    ASSERT_TRUE(activePid);
    EXPECT_EQ(activePid->trimmed().toLongLong(), resident->pid()) << "the popup does not hold the keyboard";

    spinFor(0.7); // past the double-press window
    ASSERT_EQ(tarvane({QStringLiteral("--invoke")}).exitCode, 0);
    // The state logged is the one at the moment of the press: true means that the popup was still
    // open when the second call came.
    ASSERT_TRUE(spinUntil([&] { return log().contains("raccourci frappé (popup visible : true)"); }, 5)) << log().toStdString();

    spinFor(0.7);
    // Brings mousepad back to the front with its text still selected; the 22 characters logged for
    // the express action show that this same selection was read again.
    ASSERT_TRUE(activateWindowOf(mousepad.pid()));
    ASSERT_EQ(tarvane({QStringLiteral("--express")}).exitCode, 0);
    ASSERT_TRUE(spinUntil([&] { return log().contains(" EXPRESS"); }, 5)) << log().toStdString();
    EXPECT_TRUE(log().contains("express : repondre en familier, 22 caractères")) << log().toStdString();
}

} // namespace
} // namespace tarvane::e2e
