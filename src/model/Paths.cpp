#include "model/Paths.h"

#include "model/PrivateFiles.h"

#include <QDir>

namespace tarvane::Paths {

namespace {

// The XDG base directory, or the home-relative default when the variable is
// unset or not absolute (relative values are to be ignored).
QString xdgBase(const char* variable, const char* fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

QString created(const QString& path)
{
    PrivateFiles::makeFolder(path);
    return path;
}

} // namespace

QString support()
{
    return created(xdgBase("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Tarvane"));
}

QString workDir()
{
    return created(support() + QStringLiteral("/work"));
}

QString configDir()
{
    return xdgBase("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Tarvane");
}

QString autostartDir()
{
    return xdgBase("XDG_CONFIG_HOME", ".config") + QStringLiteral("/autostart");
}

} // namespace tarvane::Paths
