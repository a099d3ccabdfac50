// The X server killed under the running program, in the middle of a run: on
// an X server of the test's own, so that the rest of the desktop stays.
#include "Processes.h"
#include "AppE2E.h"

#include "support/AccessibilityBus.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace tarvane::e2e {
namespace {

// Xvfb on a free display, with a window manager.
class PrivateServer {
public:
    // Each failed step returns early and leaves display_ empty, which started() then reports. With
    // `-displayfd 1` Xvfb picks a free display itself and writes its number to standard output, so
    // a line "99" becomes the display ":99".
    PrivateServer()
    {
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        if (!server_.waitForStarted(5000))
            return;
        // The wait ends on a full line or on the server's death, so an Xvfb that exits at once
        // doesn't cost the ten seconds.
        spinUntil([&] { return server_.canReadLine() || server_.state() == QProcess::NotRunning; }, 10);
        const QByteArray number = server_.readLine().trimmed();
        if (number.isEmpty())
            return;
        display_ = QStringLiteral(":") + QString::fromLatin1(number);
        // This has to come after display_ is set, because environment() copies it into DISPLAY for
        // the window manager.
        windowManager_ = std::make_unique<AppProcess>(QStringLiteral("openbox"), QStringList{"--sm-disable"},
                                                      environment());
    }
    // kill() returns at once when the server has already stopped, so a test may kill it early and
    // still let this run.
    ~PrivateServer() { kill(); }

    bool started() const { return !display_.isEmpty() && windowManager_ && windowManager_->started(); }
    // The session's environment, on this display.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("DISPLAY"), display_);
        return base;
    }
    // True only when the tool ended within ten seconds with exit code 0; the keys go to this
    // display, not to the desktop's.
    bool xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }
    // The server gets no chance to take leave of its clients: their connections simply break. The
    // wait lets callers go on once the process has ended, for up to five seconds.
    void kill()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.kill();
        server_.waitForFinished(5000);
    }

private:
    QProcess server_;
    QString display_;
    std::unique_ptr<AppProcess> windowManager_;
};

// One pid per line: "12\n34\n" splits into "12", "34" and an empty piece, which is skipped. A file
// that can't be opened gives an empty list.
QList<qint64> spawnedPids(const QString& path)
{
    QList<qint64> pids;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                pids << line.toLongLong();
        }
    }
    return pids;
}

// A child that has exited but hasn't been reaped still has its entry, in state Z, and counts as
// dead here.
bool alive(qint64 pid)
{
    const auto stat = testing::processStat(pid);
    return stat && stat->state != 'Z';
}

TEST_F(AppE2E, TheXServerGoneItQuitsTheOrdinaryWayAndLeavesNothingBehind)
{
    // Declared before the editor and the program, so it is destroyed after both of them.
    PrivateServer server;
    ASSERT_TRUE(server.started()) << "Xvfb and openbox on a display of their own";
    AppProcess editor(QStringLiteral(TARVANE_TESTAPP),
                      {QStringLiteral("--text"), QStringLiteral("Bonjour tout le monde"), QStringLiteral("--select"),
                       QStringLiteral("Bonjour")},
                      server.environment(qtAppEnvironment(QtAccessibility::on)));
    ASSERT_TRUE(editor.waitForLine(QStringLiteral("ready")));

    // A claude that answers one piece and then takes its time.
    const QString spawns = files_.filePath(QStringLiteral("spawns.txt"));
    const QString script = files_.filePath(QStringLiteral("script.txt"));
    QFile steps(script);
    ASSERT_TRUE(steps.open(QIODevice::WriteOnly));
    // The file named after `spawned` is the one spawnedPids() reads below. The closing sleep is
    // far longer than the waits at the end of the test, so a child that is gone by then didn't
    // just run out of script.
    steps.write("spawned " + spawns.toUtf8() + "\nwaitinput 60000\n"
                R"(out {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Salut"}}})"
                "\nsleep 60000\n");
    // Closing flushes the buffered steps to disk before the program is started.
    steps.close();
    // Starting from an empty environment leaves only DISPLAY and the script in `extra`. The
    // system's environment here would put the real HOME and XDG directories back, since TarvaneApp
    // inserts `extra` last.
    QProcessEnvironment extra = server.environment(QProcessEnvironment());
    extra.insert(QStringLiteral("CLAUDE_STANDIN_SCRIPT"), script);
    TarvaneApp app(QJsonObject{{"claudePath", QStringLiteral(CLAUDE_STANDIN)}}, extra);
    ASSERT_TRUE(app.start()) << app.errors().toStdString();

    ASSERT_TRUE(server.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+a")}));
    ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("popup : affiché="))) << app.logLines().join(u'\n').toStdString();
    spinFor(0.5);
    ASSERT_TRUE(server.xdotool({QStringLiteral("key"), QStringLiteral("3")}));
    ASSERT_TRUE(app.waitForLogStartingWith(QStringLiteral("claude : lancement")))
        << app.logLines().join(u'\n').toStdString();
    const QString work = app.supportFile(QStringLiteral("work"));
    // A file must have been seen in the directory first, otherwise finding it empty at the end
    // would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return !QDir(work).entryList(QDir::Files).isEmpty(); }, 5));
    spinFor(0.5);
    const QList<qint64> children = spawnedPids(spawns);
    ASSERT_FALSE(children.isEmpty());
    ASSERT_TRUE(std::any_of(children.begin(), children.end(), alive)) << "the run's child is there";

    server.kill();
    // A timeout or a crash gives nullopt, which differs from 0, so this checks both that the
    // program ended and that it ended normally.
    EXPECT_EQ(app.waitForExit(15), 0) << app.errors().toStdString();
    // The process has ended and its log won't grow, hence no time to wait.
    EXPECT_TRUE(app.waitForLogStartingWith(QStringLiteral("arrêt — la connexion au serveur X est perdue"), 0))
        << app.logLines().join(u'\n').toStdString();
    // This is Qt's own message on losing the X connection; its absence shows that the program
    // didn't leave by that route.
    EXPECT_FALSE(app.errors().contains(QStringLiteral("The X11 connection broke"))) << app.errors().toStdString();
    EXPECT_TRUE(spinUntil([&] { return std::none_of(children.begin(), children.end(), alive); }, 5))
        << "a claude child outlived the program";
    const QStringList left = QDir(work).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << "the prompt's file outlived the program: " << left.join(u' ').toStdString();
}

} // namespace
} // namespace tarvane::e2e
