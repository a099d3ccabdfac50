#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarvane {

// What identifies a running program to the desktop: its window's class
// (X11 WM_CLASS, or a Wayland app id) and its executable.
struct ProgramIdentity {
    QString windowInstance;
    QString windowClass;
    // The executable's file name (from /proc/PID/exe) and the short name the
    // kernel keeps (/proc/PID/comm), which may differ for a wrapper.
    QString executable;
    QString command;

    bool operator==(const ProgramIdentity&) const = default;
};

// The applications' desktop entries, as menus and docks read them: the name
// the desktop shows for a running program ("LibreOffice Writer", not the
// process "soffice"). Entries are read at the first lookup and again when one
// of the folders changed.
class DesktopEntries {
public:
    // The folders holding "applications/", most important first, and the
    // languages of the names, preferred first ("fr_FR", "fr").
    DesktopEntries(QStringList dataDirs, QStringList languages);
    // $XDG_DATA_HOME then $XDG_DATA_DIRS, in the system's languages then French.
    static DesktopEntries forSession();

    std::optional<QString> nameOf(const ProgramIdentity& program);

    struct Entry {
        QString id;           // file name without ".desktop"
        QString name;         // in the preferred language
        QString startupWMClass;
        QString program;      // the file name of Exec's program
        bool noDisplay = false;
        bool operator==(const Entry&) const = default;
    };
    // The [Desktop Entry] group of one file; nothing for a hidden or
    // non-application entry.
    static std::optional<Entry> parse(const QByteArray& contents, const QString& id, const QStringList& languages);

private:
    void reloadIfChanged();
    std::optional<QString> find(const ProgramIdentity& program) const;

    QStringList dirs_;
    QStringList languages_;
    std::vector<Entry> entries_;
    QHash<QString, QDateTime> stamps_;
    bool loaded_ = false;
};

} // namespace tarvane
