#include "assistant/OutputPipe.h"

#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarvane {

namespace {

// As much as a pipe of the default size holds.
constexpr qsizetype chunkSize = 65536;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

OutputPipe::~OutputPipe()
{
    closeReadEnd();
    closeFd(writeEnd_);
}

std::optional<QString> OutputPipe::attach(QProcess& process)
{
    int fds[2];
    // Close-on-exec, so no other child inherits either end; the child's own
    // copy on its standard output is made by dup2, which clears the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return qt_error_string(errno);
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    ::fcntl(readEnd_, F_SETFL, ::fcntl(readEnd_, F_GETFL) | O_NONBLOCK);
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

void OutputPipe::watch(std::function<void()> onReadable)
{
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), std::move(onReadable));
}

void OutputPipe::read(LineBuffer& lines)
{
    if (readEnd_ < 0)
        return;
    const ssize_t count = ::read(readEnd_, lines.room(chunkSize), chunkSize);
    lines.commit(std::max<ssize_t>(count, 0));
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
        notifier_->setEnabled(false);
}

void OutputPipe::drainAndClose(LineBuffer& lines)
{
    int pending = 0;
    if (readEnd_ >= 0 && ::ioctl(readEnd_, FIONREAD, &pending) == 0) {
        while (pending > 0) {
            const ssize_t count = ::read(readEnd_, lines.room(pending), pending);
            lines.commit(std::max<ssize_t>(count, 0));
            if (count <= 0)
                break;
            pending -= static_cast<int>(count);
        }
    }
    closeReadEnd();
}

void OutputPipe::closeReadEnd()
{
    notifier_.reset();
    closeFd(readEnd_);
}

} // namespace tarvane
