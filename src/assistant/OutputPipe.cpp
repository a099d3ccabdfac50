#include "assistant/OutputPipe.h"

#include <QProcess>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace tarvane {

namespace {

// A pipe larger than the default lets the child write on while the threads
// work, and lets each read take more at once; a refusal keeps the default.
constexpr int pipeSize = 1 << 20;
constexpr qsizetype chunkSize = 131072;
// Chunks read but not yet split: when all are taken, the reading thread
// waits, the pipe fills and the child waits in turn.
constexpr int chunkCount = 8;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// What both threads use; each holds its own reference, so nothing here goes
// away under them. The reading thread only reads, into chunks; the splitting
// thread hands each chunk's lines to the reader, so that the next read
// overlaps with the reader's work on the last one.
struct OutputPipe::Shared {
    struct Chunk {
        std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(chunkSize);
        qsizetype size = 0;
    };

    Shared(int readEnd, int wake) : readEnd(readEnd), wake(wake) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared()
    {
        closeFd(readEnd);
        closeFd(wake);
    }

    void signal() const
    {
        const eventfd_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }
    bool isAbandoned() const { return abandoned.load(std::memory_order_acquire); }

    // The reading thread.
    void readAll();
    // Reads what is there into one chunk; false at the end of data or on an error.
    bool readSome();
    // What is readable now, without blocking.
    void drain();
    // A chunk to read into; null once abandoned.
    std::optional<Chunk> emptyChunk();
    void handOver(Chunk chunk);
    void endOfData();

    // The splitting thread.
    void splitAll();
    // The next chunk read; null at the end of data or once abandoned.
    std::optional<Chunk> filledChunk();
    void giveBack(Chunk chunk);

    int readEnd;
    int wake;
    std::atomic<bool> abandoned{false};
    Reader reader;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> filled;
    std::vector<Chunk> spare;
    int chunksMade = 0;
    bool ended = false;
};

std::optional<OutputPipe::Shared::Chunk> OutputPipe::Shared::emptyChunk()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return isAbandoned() || !spare.empty() || chunksMade < chunkCount; });
    if (isAbandoned())
        return std::nullopt;
    if (spare.empty()) {
        ++chunksMade;
        return Chunk();
    }
    Chunk chunk = std::move(spare.back());
    spare.pop_back();
    chunk.size = 0;
    return chunk;
}

void OutputPipe::Shared::handOver(Chunk chunk)
{
    {
        const std::lock_guard lock(mutex);
        if (chunk.size == 0)
            spare.push_back(std::move(chunk));
        else
            filled.push_back(std::move(chunk));
    }
    changed.notify_all();
}

void OutputPipe::Shared::endOfData()
{
    {
        const std::lock_guard lock(mutex);
        ended = true;
    }
    changed.notify_all();
}

bool OutputPipe::Shared::readSome()
{
    auto chunk = emptyChunk();
    if (!chunk)
        return false;
    bool open = true;
    while (chunk->size < chunkSize) {
        const ssize_t count = ::read(readEnd, chunk->bytes.get() + chunk->size, chunkSize - chunk->size);
        if (count > 0) {
            chunk->size += count;
            continue;
        }
        open = count < 0 && (errno == EAGAIN || errno == EINTR);
        break;
    }
    handOver(std::move(*chunk));
    return open;
}

void OutputPipe::Shared::drain()
{
    int pending = 0;
    if (::ioctl(readEnd, FIONREAD, &pending) != 0)
        return;
    while (pending > 0) {
        auto chunk = emptyChunk();
        if (!chunk)
            return;
        const ssize_t count = ::read(readEnd, chunk->bytes.get(), std::min<qsizetype>(pending, chunkSize));
        chunk->size = std::max<ssize_t>(count, 0);
        handOver(std::move(*chunk));
        if (count <= 0)
            return;
        pending -= static_cast<int>(count);
    }
}

void OutputPipe::Shared::readAll()
{
    std::array<pollfd, 2> watched{{{readEnd, POLLIN, 0}, {wake, POLLIN, 0}}};
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (isAbandoned())
            break;
        if (watched[1].revents != 0) {
            drain();
            break;
        }
        if (watched[0].revents != 0 && !readSome())
            break;
    }
    // Closed here, so that a grandchild still writing gets an error rather
    // than a pipe that fills up.
    closeFd(readEnd);
    endOfData();
}

std::optional<OutputPipe::Shared::Chunk> OutputPipe::Shared::filledChunk()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return isAbandoned() || ended || !filled.empty(); });
    if (isAbandoned() || filled.empty())
        return std::nullopt;
    Chunk chunk = std::move(filled.front());
    filled.pop_front();
    return chunk;
}

void OutputPipe::Shared::giveBack(Chunk chunk)
{
    {
        const std::lock_guard lock(mutex);
        spare.push_back(std::move(chunk));
    }
    changed.notify_all();
}

void OutputPipe::Shared::splitAll()
{
    LineBuffer lines;
    while (auto chunk = filledChunk()) {
        // Lines are read in place; only a line the chunk cuts short is copied.
        lines.lend(QByteArrayView(chunk->bytes.get(), chunk->size));
        reader.onLines(lines);
        lines.keepLent();
        giveBack(std::move(*chunk));
    }
    if (!isAbandoned())
        reader.onDrained();
}

OutputPipe::~OutputPipe()
{
    if (shared_) {
        shared_->abandoned.store(true, std::memory_order_release);
        {
            // Taken so that no thread misses the change between its check and its wait.
            const std::lock_guard lock(shared_->mutex);
        }
        shared_->changed.notify_all();
        shared_->signal();
    }
    join();
    closeFd(writeEnd_);
}

std::optional<QString> OutputPipe::attach(QProcess& process)
{
    int fds[2];
    // Close-on-exec, so no other child inherits either end; the child's own
    // copy on its standard output is made by dup2, which clears the flag.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return qt_error_string(errno);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const QString error = qt_error_string(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return error;
    }
    // The child's copy must block as an ordinary standard output does.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
    ::fcntl(fds[0], F_SETPIPE_SZ, pipeSize);
    shared_ = std::make_shared<Shared>(fds[0], wake);
    writeEnd_ = fds[1];
    // QProcess makes no pipe of its own for the output; the modifier runs in
    // the child after QProcess has set up the standard channels.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setChildProcessModifier([fd = writeEnd_] {
        if (::dup2(fd, STDOUT_FILENO) < 0)
            ::_exit(127);
    });
    return std::nullopt;
}

void OutputPipe::closeWriteEnd()
{
    closeFd(writeEnd_);
}

void OutputPipe::read(Reader reader)
{
    shared_->reader = std::move(reader);
    splitting_ = std::thread([shared = shared_] { shared->splitAll(); });
    reading_ = std::thread([shared = shared_] { shared->readAll(); });
}

void OutputPipe::childEnded()
{
    if (shared_)
        shared_->signal();
}

void OutputPipe::join()
{
    if (reading_.joinable())
        reading_.join();
    if (splitting_.joinable())
        splitting_.join();
}

} // namespace tarvane
