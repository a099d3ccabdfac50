#pragma once

#include "assistant/LineBuffer.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QProcess;

namespace tarvane {

// A pipe of our own for a child's standard output, read on threads of its
// own. QProcess still starts, signals and reaps the child; one thread only
// reads the pipe, another splits what was read into lines and hands them to
// the reader's callbacks, so that reading and the reader's work overlap.
class OutputPipe {
public:
    // Both run on the splitting thread. `onLines` after new bytes, with the
    // buffer to take complete lines from; `onDrained` once, last, unless the
    // pipe is destroyed first.
    struct Reader {
        std::function<void(LineBuffer&)> onLines;
        std::function<void()> onDrained;
    };

    OutputPipe() = default;
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    // Stops the threads without calling `onDrained` and waits for them.
    ~OutputPipe();

    // Creates the pipe and has `process` give its write end to the child as
    // standard output; the platform's error text when no pipe can be made.
    std::optional<QString> attach(QProcess& process);
    // Once the child has started (or failed to): it holds the write end now.
    void closeWriteEnd();
    // Starts the threads. They drain at the end of data (every writer gone),
    // on a read error or after childEnded().
    void read(Reader reader);
    // Has the reading thread take what is readable now and stop: later bytes
    // (say, from a grandchild holding the pipe) are not read.
    void childEnded();
    // After `onDrained`: the threads are ending, so this does not wait long.
    void join();

private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    int writeEnd_ = -1;
    std::thread reading_;
    std::thread splitting_;
};

} // namespace tarvane
