/*
 * Checks the start-up line on sway, where the shortcut is a bindsym line in the user's
 * configuration. Without the line the program must give the one to add; with it, the shortcut
 * counts as registered. The second test edits the running sway's own configuration file, reloads
 * it, and restores it afterwards.
 */
#include "StartupLine.h"

#include "support/QtTestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace tarvane::e2e {
namespace {

const auto* const kQt = addQtTestEnvironment<QGuiApplication>("wayland_sway_app_tests");

TEST_F(StartupLine, OnSwayTheLineToAddIsGiven)
{
    TarvaneApp app({}, desktopSession());
    ASSERT_TRUE(app.start());
    EXPECT_EQ(startState(app),
              QStringLiteral("NON ENREGISTRÉ (sway ne transmet pas les raccourcis aux programmes : ajoutez à sa "
                             "configuration la ligne « bindsym Ctrl+Alt+a exec %1 --invoke », puis rechargez-la "
                             "(swaymsg reload))")
                  .arg(kProgram));
}

// sway's configuration file, as its running process was given it (the IPC
// socket's name carries sway's pid).
QString swayConfigPath()
{
    const QString socket = qEnvironmentVariable("SWAYSOCK");
    // The third dot-separated field: sway-ipc.1000.4242.sock gives 4242.
    const QString pid = QFileInfo(socket).fileName().section(u'.', 2, 2);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = cmdline.readAll().split('\0');
    const qsizetype option = words.indexOf("-c");
    // Arguments in cmdline are separated by NULs, so the path is the word after "-c". Without that
    // option the result is empty, and the test stops when the file fails to open.
    return option >= 0 && option + 1 < words.size() ? QString::fromLocal8Bit(words[option + 1]) : QString();
}

bool swayReload()
{
    return runTool(QStringLiteral("swaymsg"), {QStringLiteral("reload")}).has_value();
}

// The user added the line: sway runs the program for the chord, and the
// program says the shortcut is there.
TEST_F(StartupLine, OnSwayTheLineAddedCountsAsRegistered)
{
    const QString path = swayConfigPath();
    QFile config(path);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray original = config.readAll();
    config.close();
    struct Restore {
        QString path;
        QByteArray text;
        ~Restore()
        {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(text);
            // Closed before the reload, so that sway reads the whole text and not what the buffer
            // has let through.
            file.close();
            swayReload();
        }
    } restore{path, original};
    ASSERT_TRUE(config.open(QIODevice::Append));
    // The modifiers stand behind a variable, so the program has to resolve $tarvane to recognise
    // its chord. The leading newline keeps the addition apart from a last line that has none.
    config.write("\nset $tarvane Ctrl+Alt\nbindsym $tarvane+a exec " + kProgram.toUtf8() + " --invoke\n");
    config.close();
    ASSERT_TRUE(swayReload());

    TarvaneApp app({}, desktopSession());
    ASSERT_TRUE(app.start());
    EXPECT_EQ(startState(app), QStringLiteral("enregistré"));
}

} // namespace
} // namespace tarvane::e2e
