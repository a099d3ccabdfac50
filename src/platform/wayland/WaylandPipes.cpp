#include "platform/wayland/WaylandPipes.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace tarvane {

namespace {

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the
// program: it is held back for the write and taken if this write raised it.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !alreadyPending) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

} // namespace

PipeRead readPipe(int fd, qsizetype maxBytes, int idleMs, int totalMs)
{
    PipeRead result;
    if (fd < 0)
        return result;
    QElapsedTimer timer;
    timer.start();
    char chunk[65536];
    for (;;) {
        const qint64 left = totalMs - timer.elapsed();
        if (left <= 0) {
            result.status = PipeRead::Status::noAnswer;
            break;
        }
        pollfd input{fd, POLLIN, 0};
        const int ready = poll(&input, 1, static_cast<int>(std::min<qint64>(idleMs, left)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            result.status = ready == 0 ? PipeRead::Status::noAnswer : PipeRead::Status::failed;
            break;
        }
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            result.status = PipeRead::Status::failed;
            break;
        }
        if (got == 0) {
            result.status = PipeRead::Status::ok;
            break;
        }
        result.bytes.append(chunk, got);
        if (result.bytes.size() > maxBytes) {
            result.status = PipeRead::Status::tooLarge;
            break;
        }
    }
    ::close(fd);
    if (result.status == PipeRead::Status::noAnswer || result.status == PipeRead::Status::failed)
        result.bytes.clear();
    return result;
}

PipeWriter::PipeWriter(int fd, QByteArray bytes, int stallMs, QObject* parent)
    : QObject(parent)
    , fd_(fd)
    , bytes_(std::move(bytes))
{
    if (fd_ < 0)
        return;
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    stall_ = std::make_unique<QTimer>();
    stall_->setSingleShot(true);
    stall_->setInterval(stallMs);
    connect(stall_.get(), &QTimer::timeout, this, [this] { finish(); });
    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    writable_->setEnabled(false);
    connect(writable_.get(), &QSocketNotifier::activated, this, [this] { writeSome(); });
    writeSome();
}

PipeWriter::~PipeWriter()
{
    writable_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

void PipeWriter::writeSome()
{
    while (written_ < bytes_.size()) {
        const ssize_t n = writeWithoutSigpipe(fd_, bytes_.constData() + written_,
                                              static_cast<size_t>(bytes_.size() - written_));
        if (n > 0) {
            written_ += n;
            stall_->start();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            writable_->setEnabled(true);
            if (!stall_->isActive())
                stall_->start();
            return;
        }
        break; // the reader went away
    }
    finish();
}

void PipeWriter::finish()
{
    if (fd_ < 0)
        return;
    // Possibly inside the notifier's own signal: it goes with the writer.
    writable_->setEnabled(false);
    stall_->stop();
    ::close(fd_);
    fd_ = -1;
    bytes_.clear();
    if (doneHandler_)
        doneHandler_();
}

} // namespace tarvane
