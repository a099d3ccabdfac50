#include "model/RegularFile.h"

#include "model/Log.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarvane::RegularFile {

namespace {

// Closes the descriptor it holds.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

Content failed(Status status, int error = 0)
{
    Content content;
    content.status = status;
    if (error != 0)
        content.error = qt_error_string(error);
    return content;
}

// A folder is quietly skipped; the rest is worth a line, since the user named
// something that only looks like a file.
Content refused(const QByteArray& path, mode_t mode)
{
    const char* kind = S_ISFIFO(mode) ? "un tube nommé"
                       : S_ISSOCK(mode) ? "un socket"
                       : (S_ISCHR(mode) || S_ISBLK(mode)) ? "un périphérique"
                                                         : nullptr;
    if (kind)
        Log::write(QStringLiteral("fichier ignoré : ") + QFile::decodeName(path) + QStringLiteral(" est ")
                   + QString::fromUtf8(kind) + QStringLiteral(", pas un fichier"));
    return failed(Status::notRegular);
}

} // namespace

Content read(const QByteArray& nativePath, qint64 maxBytes, Larger larger)
{
    // stat never waits on what it names; opening a FIFO to read waits for a
    // writer, and opening a device may act on it.
    struct stat info {};
    if (::stat(nativePath.constData(), &info) != 0)
        return failed(errno == ENOENT || errno == ENOTDIR ? Status::missing : Status::unreadable, errno);
    if (!S_ISREG(info.st_mode))
        return refused(nativePath, info.st_mode);
    // Without waiting, should the path have been replaced since.
    const Descriptor fd(::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return failed(errno == ENOENT ? Status::missing : Status::unreadable, errno);
    if (::fstat(fd.get(), &info) != 0)
        return failed(Status::unreadable, errno);
    if (!S_ISREG(info.st_mode))
        return refused(nativePath, info.st_mode);
    if (info.st_size > maxBytes && larger == Larger::refuse) {
        Content tooLarge = failed(Status::tooLarge);
        tooLarge.size = info.st_size;
        return tooLarge;
    }

    // One byte more than taken tells a file that grew since its size was read.
    const qint64 wanted = maxBytes + 1;
    Content content;
    content.size = info.st_size;
    content.bytes.resize(std::min<qint64>(std::max<qint64>(info.st_size, 0), maxBytes) + 1);
    qint64 filled = 0;
    while (filled < wanted) {
        if (filled == content.bytes.size())
            content.bytes.resize(std::min<qint64>(wanted, filled * 2 + 4096));
        const ssize_t got = ::read(fd.get(), content.bytes.data() + filled, content.bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(Status::unreadable, errno);
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxBytes) {
        if (larger == Larger::refuse) {
            Content tooLarge = failed(Status::tooLarge);
            tooLarge.size = std::max<qint64>(info.st_size, filled);
            return tooLarge;
        }
        filled = maxBytes;
        content.cut = true;
    }
    content.bytes.truncate(filled);
    content.status = Status::read;
    return content;
}

Content read(const QString& path, qint64 maxBytes, Larger larger)
{
    return read(QFile::encodeName(path), maxBytes, larger);
}

bool isRegularOrMissing(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

} // namespace tarvane::RegularFile
