/*
 * Starts the real program in an empty home folder under umask 022, waits for its start-up line in
 * the log, ends it, then checks the mode of everything it made. The umask is the point of the
 * test: with it, plain creation calls would leave folders at 0755 and files at 0644.
 */
#include "support/Spin.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace tarvane::e2e {
namespace {

int modeOf(const QString& path)
{
    struct stat info {};
    // lstat looks at a link itself, not at what it points to. The -1 on failure equals no real
    // mode, so a vanished path fails the comparison.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Folders and files under `root`, itself included.
QStringList everythingUnder(const QString& root)
{
    // QDirIterator does not return its starting folder, so it is put in by hand.
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    return paths;
}

TEST(FileModesE2E, AFirstStartUnderTheUsualUmaskKeepsEverythingToTheUser)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh)";
    int argc = 1;
    char name[] = "files_e2e_tests";
    char* argv[] = {name, nullptr};
    // spinUntil runs a Qt event loop, which needs an application object; argc and argv must
    // outlive it.
    QCoreApplication application(argc, argv);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(home));

    // A fresh account: the XDG folders are the defaults and do not exist yet.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.remove("XDG_DATA_HOME");
    environment.remove("XDG_CONFIG_HOME");
    QProcess tarvane;
    tarvane.setProcessEnvironment(environment);
    // The child inherits the umask at its start, so it is changed just around that and put back
    // before the first assertion that could leave the test.
    const mode_t saved = ::umask(022);
    tarvane.start(QStringLiteral(TARVANE_BIN), {});
    const bool started = tarvane.waitForStarted(5000);
    ::umask(saved);
    ASSERT_TRUE(started);
    const QString log = home + "/.local/share/Tarvane/debug.log";
    // Only noted here and asserted after the program has ended, so that a failure can print its
    // whole standard error.
    const bool logged = spinUntil(
        [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("démarrage — ");
        },
        10);
    ::kill(static_cast<pid_t>(tarvane.processId()), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return tarvane.state() == QProcess::NotRunning; }, 10));
    ASSERT_TRUE(logged) << tarvane.readAllStandardError().toStdString();

    QStringList made = everythingUnder(home + "/.local/share/Tarvane");
    // The configuration folder is checked only if this start made one.
    if (QFile::exists(home + "/.config/Tarvane"))
        made += everythingUnder(home + "/.config/Tarvane");
    for (const QString& path : made) {
        const bool folder = QFileInfo(path).isDir();
        // A failure prints the modes in decimal: 0700 is 448, 0600 is 384, 0644 is 420.
        EXPECT_EQ(modeOf(path), folder ? 0700 : 0600) << path.toStdString();
    }
    // The base folders did not exist, so they were the program's to make.
    EXPECT_EQ(modeOf(home + "/.local"), 0700);
    EXPECT_EQ(modeOf(home + "/.local/share"), 0700);
}

} // namespace
} // namespace tarvane::e2e
