/*
 * Turns starting at login on or off through a desktop entry in the autostart directory. The file's
 * existence is the whole setting: isEnabled() looks for it without reading it, and setEnabled()
 * writes or removes it. entryPath() gives both the same path, and entry() builds the content
 * around the escaped executable.
 */
#include "settings/Autostart.h"

#include "model/ApplicationId.h"
#include "model/Paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tarvane::Autostart {

namespace {

// An Exec argument: quoted when it holds a reserved character, with the
// characters that stay special inside quotes escaped; '%' is always doubled.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString escaped;
    // An empty argument needs quotes to remain an argument at all.
    bool quote = argument.isEmpty();
    for (const QChar c : argument) {
        if (reserved.contains(c))
            quote = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            escaped += QLatin1Char('%');
        escaped += c;
    }
    // Every character escaped above is also reserved, so a backslash never ends up outside quotes.
    // A path "a b$" becomes "a b\$" in quotes, and the last step doubles the backslash.
    if (quote)
        escaped = QLatin1Char('"') + escaped + QLatin1Char('"');
    // The value is a desktop-entry string too, where a backslash is escaped once more.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return escaped;
}

} // namespace

QString entryPath()
{
    return Paths::autostartDir() + QLatin1Char('/') + QLatin1String(applicationId) + QStringLiteral(".desktop");
}

bool isEnabled()
{
    return QFile::exists(entryPath());
}

QByteArray entry(const QString& executable)
{
    QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tarvane\n"
        "Comment=Assistant d'écriture pour le texte surligné\n");
    text += QStringLiteral("Exec=") + execArgument(executable) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + QLatin1String(applicationId) + QLatin1Char('\n');
    text += QStringLiteral(
        "Terminal=false\n"
        "StartupNotify=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

bool setEnabled(bool enabled, const QString& executable)
{
    const QString path = entryPath();
    // Switching off an entry that is already absent counts as success.
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(Paths::autostartDir()))
        return false;
    // The old entry stays in place until commit(), which also reports a failed write, so write()
    // needs no check of its own.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(entry(executable));
    return file.commit();
}

} // namespace tarvane::Autostart
