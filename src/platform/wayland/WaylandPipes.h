#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace tarvane {

// What one transfer of the selection through a pipe brought.
struct PipeRead {
    enum class Status { ok, noAnswer, tooLarge, failed };
    Status status = Status::failed;
    QByteArray bytes;
    bool operator==(const PipeRead&) const = default;
};

// Reads the pipe to its end on the calling thread (tooLarge keeps the first
// bytes, more than `maxBytes`): at most `idleMs` between
// two chunks (the writer counts as not answering past that), `totalMs` in
// all and `maxBytes` in all (a writer that sends without end is one). Takes
// the fd and closes it.
PipeRead readPipe(int fd, qsizetype maxBytes, int idleMs, int totalMs);

// Writes to a pipe without ever blocking: what the reader does not take at
// once goes from the event loop as it reads. A reader that stops reading is
// given up after `stallMs` without progress, one that closed its end is
// left alone (no SIGPIPE). Takes the fd and closes it when done.
class PipeWriter final : public QObject {
    Q_OBJECT
public:
    static constexpr int kStallMs = 10'000;

    PipeWriter(int fd, QByteArray bytes, int stallMs = kStallMs, QObject* parent = nullptr);
    ~PipeWriter() override;
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    bool done() const { return fd_ < 0; }
    // Runs once the transfer ended, whichever way; delete the writer later
    // (deleteLater), not from the handler.
    void setDoneHandler(std::function<void()> handler) { doneHandler_ = std::move(handler); }

private:
    void writeSome();
    void finish();

    int fd_;
    QByteArray bytes_;
    qsizetype written_ = 0;
    std::unique_ptr<QSocketNotifier> writable_;
    std::unique_ptr<QTimer> stall_;
    std::function<void()> doneHandler_;
};

} // namespace tarvane
