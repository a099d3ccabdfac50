#include "assistant/OutputPipe.h"

#include <QProcess>

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarvane {

namespace {

// A pipe larger than the default lets the child write on while the thread
// parses, and lets each read take more at once; a refusal keeps the default.
constexpr int pipeSize = 1 << 20;
constexpr qsizetype chunkSize = 131072;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// What the reading thread uses; it holds its own reference, so nothing here
// goes away under it.
struct OutputPipe::Shared {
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

    void run();
    // One read; false at the end of data or on an error.
    bool readOnce(bool& full);
    void drain();

    int readEnd;
    int wake;
    std::atomic<bool> abandoned{false};
    LineBuffer lines;
    Reader reader;
};

bool OutputPipe::Shared::readOnce(bool& full)
{
    const ssize_t count = ::read(readEnd, lines.room(chunkSize), chunkSize);
    lines.commit(std::max<ssize_t>(count, 0));
    full = count == chunkSize;
    return count > 0 || (count < 0 && (errno == EAGAIN || errno == EINTR));
}

void OutputPipe::Shared::drain()
{
    int pending = 0;
    if (::ioctl(readEnd, FIONREAD, &pending) != 0)
        return;
    while (pending > 0) {
        const ssize_t count = ::read(readEnd, lines.room(pending), pending);
        lines.commit(std::max<ssize_t>(count, 0));
        if (count <= 0)
            break;
        pending -= static_cast<int>(count);
    }
}

void OutputPipe::Shared::run()
{
    std::array<pollfd, 2> watched{{{readEnd, POLLIN, 0}, {wake, POLLIN, 0}}};
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (abandoned.load(std::memory_order_acquire))
            return;
        if (watched[1].revents != 0) {
            drain();
            reader.onLines(lines);
            break;
        }
        if (watched[0].revents == 0)
            continue;
        // A full read means more is likely waiting: read again before polling.
        bool open = true;
        bool full = true;
        while (open && full)
            open = readOnce(full);
        reader.onLines(lines);
        if (!open)
            break;
    }
    // Closed here, so that a grandchild still writing gets an error rather
    // than a pipe that fills up.
    closeFd(readEnd);
    reader.onDrained();
}

OutputPipe::~OutputPipe()
{
    if (thread_.joinable()) {
        shared_->abandoned.store(true, std::memory_order_release);
        shared_->signal();
        thread_.join();
    }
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
    thread_ = std::thread([shared = shared_] { shared->run(); });
}

void OutputPipe::childEnded()
{
    if (shared_)
        shared_->signal();
}

void OutputPipe::join()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace tarvane
