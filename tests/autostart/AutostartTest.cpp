/*
 * Exercises starting at login, where the presence of one desktop entry under the configuration
 * folder is the whole state. setEnabled writes or removes that file, isEnabled reports on it, and
 * entry builds its bytes, so the tests compare what is on disk with what these calls say. The
 * fixture supplies the configuration folder through TempHome.
 */
#include "TestHome.h"

#include "model/ApplicationId.h"
#include "settings/Autostart.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tarvane {
namespace {

using test::readBytes;

class AutostartTest : public test::TempHome {
protected:
    // Built here from its parts instead of asking Autostart::entryPath, so that a change of folder
    // or file name shows up as a failure.
    QString expectedPath() const
    {
        return configHome() + QStringLiteral("/autostart/") + QLatin1String(applicationId) + QStringLiteral(".desktop");
    }
};

TEST_F(AutostartTest, TheFileIsTheState)
{
    EXPECT_EQ(Autostart::entryPath(), expectedPath());
    EXPECT_FALSE(Autostart::isEnabled());

    ASSERT_TRUE(Autostart::setEnabled(true, QStringLiteral("/usr/bin/tarvane")));
    EXPECT_TRUE(Autostart::isEnabled());
    EXPECT_EQ(readBytes(expectedPath()), Autostart::entry(QStringLiteral("/usr/bin/tarvane")));
    // Neither the group nor other users may read the entry.
    EXPECT_EQ(QFileInfo(expectedPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    ASSERT_TRUE(Autostart::setEnabled(false, QString()));
    EXPECT_FALSE(QFile::exists(expectedPath()));
    EXPECT_TRUE(Autostart::setEnabled(false, QString())) << "removing an absent entry is not a failure";
}

TEST_F(AutostartTest, TheEntryIsValidAndStartsTheProgram)
{
    ASSERT_TRUE(Autostart::setEnabled(true, QStringLiteral("/opt/Tarvane/bin/tarvane")));
    const QString entry = QString::fromUtf8(readBytes(expectedPath()));
    // Whole lines are compared, since a substring search would also accept a key or value with
    // something added to it.
    for (const char* line : {"[Desktop Entry]", "Type=Application", "Name=Tarvane", "Exec=/opt/Tarvane/bin/tarvane",
             "Icon=org.tarvane.Tarvane", "X-GNOME-Autostart-enabled=true"})
        EXPECT_TRUE(entry.split(QLatin1Char('\n')).contains(QLatin1String(line))) << line;

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The checks above have already run at this point. Only the external validation is skipped on
    // a machine without the tool.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess process;
    process.start(validator, {expectedPath()});
    // False on a timeout of ten seconds and also when the program could not start, so the exit
    // code is read only after a real run.
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
}

TEST_F(AutostartTest, ExecQuotesWhatTheDesktopWouldSplitOrExpand)
{
    // Two layers of escaping add up. Inside quotes, $ first becomes \$, and the desktop file's own
    // string rules then double the backslash, giving \\$. A backslash in the path thus ends as
    // four, written as eight in the C++ literal. A percent sign is doubled so that it is not taken
    // for a field code, and needs no quotes.
    const struct {
        const char* executable;
        const char* exec;
    } cases[] = {
        {"/usr/bin/tarvane", "Exec=/usr/bin/tarvane"},
        {"/home/a b/tarvane", "Exec=\"/home/a b/tarvane\""},
        {"/home/100%/tarvane", "Exec=/home/100%%/tarvane"},
        {"/home/$USER/tarvane", "Exec=\"/home/\\\\$USER/tarvane\""},
        {"/home/say \"hi\"/tarvane", "Exec=\"/home/say \\\\\"hi\\\\\"/tarvane\""},
        {"/home/back\\slash/tarvane", "Exec=\"/home/back\\\\\\\\slash/tarvane\""},
        {"/home/`x`/tarvane", "Exec=\"/home/\\\\`x\\\\`/tarvane\""},
    };
    for (const auto& c : cases) {
        const QString entry = QString::fromUtf8(Autostart::entry(QString::fromUtf8(c.executable)));
        EXPECT_TRUE(entry.split(QLatin1Char('\n')).contains(QString::fromUtf8(c.exec)))
            << c.executable << " gave\n" << entry.toStdString();
    }
}

TEST_F(AutostartTest, AnUnwritableFolderIsAFailureAndLosesNothing)
{
    // A file where the folder should be: the entry cannot be written.
    test::writeBytes(configHome() + QStringLiteral("/autostart"), "not a folder");
    EXPECT_FALSE(Autostart::setEnabled(true, QStringLiteral("/usr/bin/tarvane")));
    EXPECT_FALSE(Autostart::isEnabled());
    // The obstacle must survive with its content: a setEnabled that cleared it away to make room
    // would destroy a file it does not own.
    EXPECT_EQ(readBytes(configHome() + QStringLiteral("/autostart")), QByteArray("not a folder"));
}

} // namespace
} // namespace tarvane
