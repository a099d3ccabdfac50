/*
 * Finds the menu name of a running program from the .desktop files in the applications folders.
 * forSession works out the folders and languages from the environment, and nameOf is the way in:
 * it rereads the files when a folder's time stamp has changed, then matches the program against
 * the entries. Folder order matters throughout, since the first file with a given id hides later
 * ones and the first matching entry wins. Parsing keeps just the fields that matching needs.
 */
#include "platform/xdg/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace tarvane {

namespace {

// Larger files are skipped instead of being read whole into memory.
constexpr qint64 kMaxEntryBytes = 256 * 1024;

// Turns the escapes of entry values into their characters, so that a\sb gives "a b".
QString unescaped(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            result += c;
            continue;
        }
        switch (value[++i].unicode()) {
        case 's': result += u' '; break;
        case 'n': result += u'\n'; break;
        case 't': result += u'\t'; break;
        case 'r': result += u'\r'; break;
        // Any other escaped character stands for itself, so a double backslash gives one.
        default: result += value[i]; break;
        }
    }
    return result;
}

// Exec's words, with the quoting the entries use.
QStringList words(const QString& exec)
{
    // The line "/opt/My App/run" --new, with its path in quotes, gives two words: /opt/My App/run
    // and --new.
    QStringList result;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted && c == u'\\' && i + 1 < exec.size()) {
            word += exec[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            // Set by the quote itself, so that an empty pair of quotes still counts as a word.
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord)
                result << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it to end it; an unclosed quote ends here too.
    if (inWord)
        result << word;
    return result;
}

// The program Exec starts, past an "env VAR=value" prefix.
QString programOf(const QString& exec)
{
    const QStringList all = words(exec);
    qsizetype at = 0;
    // For env LANG=C /usr/bin/gimp %U this skips env and LANG=C and gives gimp. Options of env,
    // which start with a dash, are skipped as well.
    if (at < all.size() && QFileInfo(all[at]).fileName() == QLatin1String("env")) {
        ++at;
        while (at < all.size() && (all[at].contains(u'=') || all[at].startsWith(u'-')))
            ++at;
    }
    // Only the file name is kept, without its folder. An empty line, or env with nothing to start,
    // gives an empty string.
    return at < all.size() ? QFileInfo(all[at]).fileName() : QString();
}

// "fr_FR.UTF-8@euro" gives fr_FR@euro, fr_FR, fr@euro, fr, as entries name them.
QStringList localeVariants(const QString& locale)
{
    QString rest = locale;
    QString modifier;
    // The modifier is cut off first because it follows the encoding; cutting at the dot first
    // would lose it.
    if (const auto at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const auto dot = rest.indexOf(u'.'); dot >= 0)
        rest.truncate(dot);
    const QString lang = rest.section(u'_', 0, 0);
    const QString country = rest.contains(u'_') ? rest.section(u'_', 1) : QString();
    // Most specific first, since parse takes the first variant that the entry translates.
    QStringList variants;
    if (!country.isEmpty() && !modifier.isEmpty())
        variants << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        variants << lang + u'_' + country;
    if (!modifier.isEmpty())
        variants << lang + u'@' + modifier;
    variants << lang;
    return variants;
}

// Empty text matches nothing, so an entry without StartupWMClass is not taken for a window without
// a class.
bool sameText(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

DesktopEntries::DesktopEntries(QStringList dataDirs, QStringList languages)
    : dirs_(std::move(dataDirs)), languages_(std::move(languages))
{
}

DesktopEntries DesktopEntries::forSession()
{
    QStringList dirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // The user's own folder comes first, so its entries take the place of system ones with the
    // same id.
    dirs << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    dirs << system.split(u':', Qt::SkipEmptyParts);

    // The names follow the user's language; with none set, this program's own.
    QString locale;
    // The first variable that is set and not empty decides, in the usual order of precedence for
    // messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    const bool none = locale.isEmpty() || locale == QLatin1String("C") || locale.startsWith(QLatin1String("C."))
                      || locale == QLatin1String("POSIX");
    return DesktopEntries(dirs, none ? QStringList{QStringLiteral("fr")} : localeVariants(locale));
}

// Reads the [Desktop Entry] group and skips the others, such as those for actions. Gives nothing
// for a hidden entry, for a type other than Application, or when the plain Name is absent. When a
// key is repeated, the last one counts.
std::optional<DesktopEntries::Entry> DesktopEntries::parse(const QByteArray& contents, const QString& id,
                                                           const QStringList& languages)
{
    Entry entry{id, {}, {}, {}, false};
    QHash<QString, QString> names;
    QString type;
    bool inEntry = false;
    for (const QByteArray& raw : contents.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Every group header switches this on or off, so the Name and Exec of an action cannot
            // replace those of the application.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const auto equals = line.indexOf(u'=');
        if (!inEntry || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = unescaped(line.mid(equals + 1).trimmed());
        // Names are kept by language, the plain one under an empty key. Name[fr] has 8 characters,
        // so mid(5, 2) gives fr.
        if (key == QLatin1String("Name"))
            names.insert(QString(), value);
        else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(u']'))
            names.insert(key.mid(5, key.size() - 6), value);
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("Exec"))
            entry.program = programOf(value);
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("NoDisplay"))
            entry.noDisplay = value == QLatin1String("true");
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
    }
    if (type != QLatin1String("Application") || !names.contains(QString()))
        return std::nullopt;
    entry.name = names.value(QString());
    // The languages come in order of preference; an empty translation is passed over and the plain
    // Name stays if none fits.
    for (const QString& language : languages) {
        if (const auto found = names.constFind(language); found != names.constEnd() && !found->isEmpty()) {
            entry.name = *found;
            break;
        }
    }
    return entry;
}

void DesktopEntries::reloadIfChanged()
{
    // Missing folders are left out, so a folder that appears or goes away changes the set as well.
    QHash<QString, QDateTime> stamps;
    for (const QString& dir : dirs_) {
        const QFileInfo folder(dir + QStringLiteral("/applications"));
        if (folder.isDir())
            stamps.insert(folder.filePath(), folder.lastModified());
    }
    // loaded_ is needed because with no folder at all both sets are empty and equal before the
    // first load.
    if (loaded_ && stamps == stamps_)
        return;
    stamps_ = stamps;
    loaded_ = true;
    entries_.clear();
    QStringList seen;
    for (const QString& dir : dirs_) {
        const QString root = dir + QStringLiteral("/applications");
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        // The order in which a folder is listed is not fixed, and sorting makes the choice between
        // matching entries repeatable.
        files.sort();
        for (const QString& path : files) {
            // A file in a sub-folder is known as "folder-name".
            QString id = path.mid(root.size() + 1);
            // Removes the 8 characters of ".desktop".
            id.chop(8);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // Noted before the file is read, so a user's copy with Hidden=true also keeps out the
            // system entry of the same id.
            seen << id;
            QFile file(path);
            if (QFileInfo(path).size() > kMaxEntryBytes || !file.open(QIODevice::ReadOnly))
                continue;
            if (auto entry = parse(file.readAll(), id, languages_))
                entries_.push_back(std::move(*entry));
        }
    }
}

// Goes from the surest evidence to the weakest: window class, entry id, then program name. A rule
// is tried with all its names, on shown and then hidden entries, before the next one gets a turn.
std::optional<QString> DesktopEntries::find(const ProgramIdentity& program) const
{
    using Match = bool (*)(const Entry&, const QString&);
    const Match byClass = [](const Entry& e, const QString& name) { return sameText(e.startupWMClass, name); };
    // Reverse-DNS ids end with the class: org.xfce.mousepad for Mousepad.
    const Match byId = [](const Entry& e, const QString& name) {
        // The dot in front makes the name match a whole last part: "pad" does not match
        // org.xfce.mousepad.
        return !name.isEmpty()
               && (sameText(e.id, name) || e.id.endsWith(u'.' + name, Qt::CaseInsensitive));
    };
    const Match byProgram = [](const Entry& e, const QString& name) { return !name.isEmpty() && e.program == name; };
    const std::pair<Match, QStringList> rules[] = {
        {byClass, {program.windowClass, program.windowInstance}},
        {byId, {program.windowClass, program.windowInstance}},
        {byProgram, {program.executable, program.command}},
    };
    for (const auto& [match, names] : rules) {
        // An entry the menus show wins over one they hide.
        for (const bool hidden : {false, true}) {
            // Within a rule, a shown entry that matches the second name beats a hidden one that
            // matches the first.
            for (const QString& name : names) {
                const auto found = std::find_if(entries_.cbegin(), entries_.cend(), [&](const Entry& e) {
                    return e.noDisplay == hidden && match(e, name);
                });
                if (found != entries_.cend())
                    return found->name;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntries::nameOf(const ProgramIdentity& program)
{
    // Must come before the search, since entries_ is empty until the first load.
    reloadIfChanged();
    return find(program);
}

} // namespace tarvane
