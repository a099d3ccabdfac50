#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace tarvane::test {

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh temporary folders for one
// test, so that Paths and the settings file never touch the real home.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString dataHome() const { return root_.path() + QStringLiteral("/data"); }
    QString configHome() const { return root_.path() + QStringLiteral("/config"); }
    QString supportDir() const { return dataHome() + QStringLiteral("/Tarvane"); }
    QString root() const { return root_.path(); }
    // debug.log's messages so far, without their time stamps.
    QStringList logMessages() const;

private:
    QTemporaryDir root_;
};

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// A FIFO made at `path`, named like a file. Whoever opens it to read waits
// for a writer: a watcher plays that writer, so that a reader that should
// have refused it is let go (the test fails instead of hanging) and told on.
class FifoWatch {
public:
    explicit FifoWatch(const QString& path);
    ~FifoWatch();
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool made() const { return made_; }
    bool wasOpened() const { return opened_; }

private:
    void watch();

    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> done_ = false;
    std::atomic<bool> opened_ = false;
    std::thread thread_;
};

// Runs `work` on a thread without the power to pass over file permissions,
// as a user's program runs even when the tests run as root.
void withoutPermissionOverride(const std::function<void()>& work);

} // namespace tarvane::test
