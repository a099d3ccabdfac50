// The popup with the real runner, against the scripted stand-in for claude.
#include "Processes.h"
#include "PopupModelFixture.h"

#include "model/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <sys/types.h>
#include <unistd.h>

namespace tarvane::testing {
namespace {

// QCoreApplication keeps referring to argc and argv for its whole life, so they are static here
// and not locals of the call. An application that exists already is kept, because Qt allows one
// instance per process.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "popup_model_tests";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance())
        application = std::make_unique<QCoreApplication>(argc, argv);
}

// Runs the event loop until done() holds and returns false at the timeout. done() is asked before
// the deadline in each round, so a condition that became true in the last round still counts.
bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}


class PopupChildTest : public PopupModelFixture {
protected:
    // Both values must be in place before a popup opens, because opening it already starts a
    // child.
    void SetUp() override
    {
        ensureApplication();
        settings->setValue(QStringLiteral("claudePath"), QStringLiteral(CLAUDE_STANDIN));
        qputenv("CLAUDE_STANDIN_SCRIPT", QFile::encodeName(scriptPath()));
    }
    // The environment belongs to the whole process. Left set, the variable would point later tests
    // into a temporary folder that is gone by then.
    void TearDown() override { qunsetenv("CLAUDE_STANDIN_SCRIPT"); }

    QString scriptPath() const { return home.path() + QStringLiteral("/script.txt"); }
    QString spawnsPath() const { return home.path() + QStringLiteral("/spawns.txt"); }
    void script(const QStringList& steps)
    {
        writeFile(scriptPath(), steps.join(u'\n').toUtf8() + '\n');
    }
    // Reads one pid per line, in the order of the file: "12\n34\n" splits into "12", "34" and an
    // empty piece, which is skipped. While the file does not exist the list is empty, so this can
    // be polled.
    QList<pid_t> spawned() const
    {
        QList<pid_t> pids;
        for (const QByteArray& line : readFile(spawnsPath()).value_or(QByteArray()).split('\n')) {
            if (!line.isEmpty())
                pids << line.toInt();
        }
        return pids;
    }
    // A popup as the program opens it: the real runner.
    PopupModel& openWithClaude()
    {
        model = std::make_unique<PopupModel>(sim.desktop(), PopupServices{}, mailCapture(), Action::defaults());
        // Closing destroys the model, so the reference returned below must not be used after
        // close().
        model->setOnClose([this] { model.reset(); });
        return *model;
    }
    QStringList logLines() const
    {
        // The flush comes first, so that lines still held back are in the file when it is read. A
        // missing file gives an empty list.
        Log::flush();
        return QString::fromUtf8(readFile(supportDir() + QStringLiteral("/debug.log")).value_or(QByteArray()))
            .split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(PopupChildTest, TheChoiceAndTheRerunTakeTheChildrenStartedAhead)
{
    const QString answer = QStringLiteral(
        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Bonjour"}}})");
    const QString ranPath = home.path() + QStringLiteral("/ran.pid");
    // A child notes its pid at its start, and again in ran.pid only once it has been given input.
    // Comparing the two files tells which of the started children did the run.
    script({QStringLiteral("spawned ") + spawnsPath(), QStringLiteral("waitinput 30000"), QStringLiteral("pid ") + ranPath,
            QStringLiteral("out ") + answer, QStringLiteral(R"(out {"type":"result","is_error":false,"result":"Bonjour"})")});
    // Gives 0 while the file is missing. The whole file must be one number, so the second check
    // below also needs the rerun's pid to have replaced the first.
    const auto ran = [&] { return readFile(ranPath).value_or(QByteArray()).toInt(); };
    PopupModel& popup = openWithClaude();
    // The child must be there before start(), or the run could not show that it took one started
    // ahead.
    ASSERT_TRUE(spinUntil([&] { return spawned().size() == 1; }, 10000));
    popup.start(action(QStringLiteral("corriger")));
    ASSERT_TRUE(spinUntil([&] { return popup.phase().kind == PopupPhase::Kind::done; }, 10000));
    EXPECT_EQ(popup.output(), QStringLiteral("Bonjour"));
    EXPECT_EQ(ran(), spawned().value(0)) << "the run did not take the child started at the opening";
    // The rerun's child starts as soon as the answer is there.
    ASSERT_TRUE(spinUntil([&] { return spawned().size() == 2; }, 10000));
    popup.rerun();
    ASSERT_TRUE(spinUntil([&] { return popup.phase().kind == PopupPhase::Kind::done; }, 10000));
    EXPECT_EQ(popup.output(), QStringLiteral("Bonjour"));
    EXPECT_EQ(ran(), spawned().value(1)) << "the rerun did not take the child started after the answer";
    // These lines count runs and not children: the next test starts a hundred children without a
    // run and expects none of them.
    EXPECT_EQ(logLines().filter(QStringLiteral("claude : lancement")).size(), 2);
    EXPECT_EQ(logLines().filter(QStringLiteral("claude : fin (code 0")).size(), 2);
}

TEST_F(PopupChildTest, AHundredPopupsClosedLeaveNoChildFileOrLine)
{
    script({QStringLiteral("spawned ") + spawnsPath(), QStringLiteral("waitinput 30000")});
    for (int i = 0; i < 100; ++i) {
        openWithClaude();
        // The file grows over the whole loop, so popup 0 waits for one pid and popup 99 for a
        // hundred. Waiting for the exact count makes the last pid the child of this popup.
        ASSERT_TRUE(spinUntil([&] { return spawned().size() == i + 1; }, 10000)) << "popup " << i;
        const pid_t child = spawned().last();
        model->close();
        ASSERT_FALSE(model);
        // A child that has ended but was not waited for keeps its entry in /proc, so this asks for
        // more than a kill. The 10 seconds are shorter than the 30000 ms in the script, so a child
        // that merely sat out its wait would come too late.
        ASSERT_TRUE(spinUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(child)); }, 10000))
            << "the child of popup " << i << " was not reaped";
    }
    EXPECT_TRUE(spinUntil([] { return ownChildren().isEmpty(); }, 10000));
    // Each prompt's file goes with its run, once the child's end is handled.
    EXPECT_TRUE(spinUntil([] { return QDir(Paths::workDir()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 5000));
    EXPECT_TRUE(logLines().filter(QStringLiteral("claude : ")).isEmpty());
}

} // namespace
} // namespace tarvane::testing
