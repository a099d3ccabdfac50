#pragma once

#include "assistant/LineBuffer.h"

#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace tarvane {

// A pipe of our own for a child's standard output. QProcess still starts,
// signals and reaps the child, but the output is read straight into a line
// buffer, one read() per wake-up, without QProcess's own buffering.
class OutputPipe {
public:
    OutputPipe() = default;
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    ~OutputPipe();

    // Creates the pipe and has `process` give its write end to the child as
    // standard output; the platform's error text when no pipe can be made.
    std::optional<QString> attach(QProcess& process);
    // Once the child has started (or failed to): it holds the write end now.
    void closeWriteEnd();
    // Calls `onReadable` on this thread each time the read end can be read.
    void watch(std::function<void()> onReadable);

    // One read into `lines`, without blocking. At the end of data (every
    // writer gone) or on a read error the pipe stops being watched.
    void read(LineBuffer& lines);
    // What is readable now, without blocking, then the read end is closed:
    // later bytes (say, from a grandchild holding the pipe) are not read.
    void drainAndClose(LineBuffer& lines);

private:
    void closeReadEnd();

    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tarvane
