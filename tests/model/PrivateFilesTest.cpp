/*
 * Runs the log, the action store, the settings store and Paths in a temporary home, then compares
 * the permission bits on disk with owner-only modes. The tests cover a home that is still empty, a
 * support folder left at wider modes, and an existing parent folder. A log line is flushed before
 * a mode is read, because the check needs the file to be on disk.
 */
#include "TestHome.h"

#include "model/Action.h"
#include "model/ActionStore.h"
#include "model/FileSettingsStore.h"
#include "model/Log.h"
#include "model/Paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarvane {
namespace {

// The permission bits of `path`, or -1 when it does not exist.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so a folder with mode
    // 02700 does not pass as 0700.
    return static_cast<int>(info.st_mode & 07777);
}

// The usual umask of a desktop session, for one test.
class PrivateFilesTest : public test::TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        // The mask belongs to the whole process, so the old one is kept for TearDown. Under 022 a
        // plain create with 0666 gives 0644, which the tests would notice.
        saved_ = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(saved_);
        TempHome::TearDown();
    }

private:
    mode_t saved_ = 0;
};

TEST_F(PrivateFilesTest, EverythingAFirstStartWritesIsTheUsersAlone)
{
    // Neither XDG folder exists yet, as on a fresh account.
    ASSERT_FALSE(QDir(dataHome()).exists());
    Log::write(QStringLiteral("démarrage — Tarvane"));
    Log::flush();
    ActionStore::save(Action::defaults());
    FileSettingsStore settings(FileSettingsStore::standardPath());
    settings.setValue(QStringLiteral("model"), QStringLiteral("claude-sonnet-5"));
    Paths::workDir();

    struct Expected {
        QString path;
        int mode;
    };
    const std::vector<Expected> expected{
        {dataHome(), 0700},
        {supportDir(), 0700},
        {supportDir() + "/work", 0700},
        {supportDir() + "/debug.log", 0600},
        {supportDir() + "/actions.json", 0600},
        {configHome(), 0700},
        {configHome() + "/Tarvane", 0700},
        {configHome() + "/Tarvane/settings.json", 0600},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(modeOf(e.path), e.mode) << e.path.toStdString();
}

TEST_F(PrivateFilesTest, WhatAnEarlierVersionLeftOpenIsNarrowed)
{
    QDir().mkpath(supportDir());
    ::chmod(QFile::encodeName(supportDir()).constData(), 0755);
    for (const char* name : {"/debug.log", "/actions.json"}) {
        test::writeBytes(supportDir() + name, "[]");
        ::chmod(QFile::encodeName(supportDir() + name).constData(), 0644);
    }
    Log::write(QStringLiteral("suivante"));
    Log::flush();
    ActionStore::save(Action::defaults());
    EXPECT_EQ(modeOf(supportDir()), 0700);
    EXPECT_EQ(modeOf(supportDir() + "/debug.log"), 0600);
    EXPECT_EQ(modeOf(supportDir() + "/actions.json"), 0600);
}

TEST_F(PrivateFilesTest, ParentsThatExistKeepTheirMode)
{
    // The parent exists with 0755 and the support folder does not, so one call must leave the
    // first alone and create the second as 0700.
    QDir().mkpath(dataHome());
    ::chmod(QFile::encodeName(dataHome()).constData(), 0755);
    Paths::support();
    EXPECT_EQ(modeOf(dataHome()), 0755);
    EXPECT_EQ(modeOf(supportDir()), 0700);
}

} // namespace
} // namespace tarvane
