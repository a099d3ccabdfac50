#pragma once

#include "assistant/ClaudeRunner.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace tarvane::test {

// The application object that QProcess and the queued events need.
void ensureApplication();

// Runs the event loop until `done` holds or the time is up; false on time-out.
bool spinUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for a while, to show that nothing more arrives.
void spinFor(int ms);

// Collects the events of runs, in the order they were delivered.
struct EventLog {
    std::vector<ClaudeRunner::Event> events;

    ClaudeRunner::EventHandler handler();
    bool ended() const;
    // Waits for the closing event of a run, then a little longer for strays.
    bool waitForEnd(int timeoutMs = 30000);
};

// A fresh HOME, XDG folders and in-memory settings for each test, so that
// nothing of the user's is read or written.
class RunnerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return root_.path(); }
    QString home() const { return root_.path() + QStringLiteral("/home"); }
    QString workDir() const;
    void setClaudePath(const QString& path);
    // The lines of debug.log written so far.
    QStringList logLines() const;
    bool waitForLogLine(const QString& prefix, int timeoutMs = 10000) const;

private:
    QTemporaryDir root_;
    QByteArray savedHome_;
    QByteArray savedData_;
    QByteArray savedConfig_;
};

// The text of a stream record that the runner reads as a text delta, in the
// content block `index` of its message.
QString deltaLine(const QString& text, int index = 0);
// The records with which the CLI opens and closes one message, that is one
// attempt at the answer; a message it gave up on names the first block it drops.
QString messageStartLine(const QString& id);
QString messageStopLine(const QString& id, std::optional<int> abandonedFrom = std::nullopt);
// The CLI's notice that it tries again.
QString apiRetryLine(int attempt);
// The text of a closing record.
QString resultLine(const QString& text, bool isError);

} // namespace tarvane::test

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.left(300).toStdString() << '"';
}

namespace tarvane {
void PrintTo(const ClaudeRunner::Event& event, std::ostream* out);
}
