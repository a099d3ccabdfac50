#pragma once

#include <QByteArray>
#include <QString>

namespace tarvane::RegularFile {

// What a named file turned out to be.
enum class Status {
    read,        // a regular file, read
    missing,     // nothing at the path
    notRegular,  // a folder, a FIFO, a device or a socket: never opened to read
    unreadable,  // there, but it could not be opened or read
    tooLarge,    // larger than the caller takes, and left unread
};

// What happens to a file larger than the caller takes.
enum class Larger { refuse, cut };

struct Content {
    Status status = Status::missing;
    // The file's bytes, or its first ones when it was cut.
    QByteArray bytes;
    // The file holds more than `bytes`.
    bool cut = false;
    // Its size in bytes when it was opened.
    qint64 size = 0;
    // Why it could not be read, as the system says it.
    QString error;
};

// Reads the file at `path` only when it is a regular file. Opening a FIFO, a
// device or a socket could wait for ever (a FIFO waits for a writer), so the
// type is checked before the open and again on what was opened, which is
// opened without waiting; such a file is refused with a log line. At most
// `maxBytes` are read: a larger file is refused or gives its first `maxBytes`.
Content read(const QString& path, qint64 maxBytes, Larger larger = Larger::refuse);
// The same for a path as the file system names it, whatever its encoding.
Content read(const QByteArray& nativePath, qint64 maxBytes, Larger larger = Larger::refuse);

// Nothing, or a regular file, is at `path`: what may be opened to write
// without waiting (a FIFO without a reader would hold a writer).
bool isRegularOrMissing(const QString& path);

} // namespace tarvane::RegularFile
