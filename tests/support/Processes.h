#pragma once

// What /proc says of processes, for tests that check that children are
// started, reaped and stopped.
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

#include <unistd.h>

namespace tarvane::testing {

struct ProcessStat {
    char state = 0; // 'Z' for a zombie
    qint64 parent = 0;
};

// Nothing once the process is gone and reaped.
inline std::optional<ProcessStat> processStat(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // pid (comm) state ppid ...; the command may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 2 || rest[0].isEmpty())
        return std::nullopt;
    return ProcessStat{rest[0].at(0), rest[1].toLongLong()};
}

// Every process of the system whose stat satisfies `wanted`.
template <typename Wanted>
QList<qint64> processesWhere(Wanted wanted)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        const auto stat = number ? processStat(pid) : std::nullopt;
        if (stat && wanted(pid, *stat))
            found << pid;
    }
    return found;
}

// The children of this process that still exist, zombies included.
inline QList<qint64> ownChildren()
{
    const qint64 self = ::getpid();
    return processesWhere([self](qint64, const ProcessStat& stat) { return stat.parent == self; });
}

} // namespace tarvane::testing
