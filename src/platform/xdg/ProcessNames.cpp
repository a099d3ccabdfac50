/*
 * Looks up a process's names in /proc by its id, afresh at each call and keeping nothing.
 */
#include "platform/xdg/ProcessNames.h"

#include <QFile>
#include <QFileInfo>

namespace tarvane {

QString processName(std::int64_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends comm with a newline, which trimmed() removes.
    return QString::fromUtf8(comm.readAll()).trimmed();
}

QString executableName(std::int64_t pid)
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

} // namespace tarvane
