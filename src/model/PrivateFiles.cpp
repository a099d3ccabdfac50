#include "model/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace tarvane::PrivateFiles {

namespace {

bool isFolder(const QByteArray& path, mode_t* mode = nullptr)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (mode)
        *mode = info.st_mode & 07777;
    return true;
}

} // namespace

bool makeFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    // Parents first; only the missing ones are made, so nothing of others' is touched.
    for (qsizetype slash = native.indexOf('/', 1); slash > 0; slash = native.indexOf('/', slash + 1)) {
        const QByteArray parent = native.left(slash);
        if (!isFolder(parent))
            ::mkdir(parent.constData(), 0700);
    }
    if (!isFolder(native))
        ::mkdir(native.constData(), 0700);
    mode_t mode = 0;
    if (!isFolder(native, &mode))
        return false;
    // mkdir's mode passes through the umask, and a folder made by an earlier
    // version may be 0755.
    if (mode != 0700)
        ::chmod(native.constData(), 0700);
    return true;
}

} // namespace tarvane::PrivateFiles
