/*
 * Ties the program's hotkey to a custom keybinding in GNOME's settings, which runs a command when
 * the chord is pressed. Registering only reads the settings and reports whether a matching entry
 * exists; createDesktopShortcut is what writes one. Both find the program's entry through read(),
 * and every settings access goes through gsettings_. Values pass as GVariant text, which the
 * GVariantText functions at the end read and write. When a chord cannot be used, detail_ carries
 * the advice to show.
 */
#include "platform/wayland/GnomeHotkeys.h"

#include "platform/wayland/HotkeyAdvice.h"
#include "platform/wayland/HotkeyChords.h"
#include "platform/wayland/InvokeCommand.h"

#include <QProcess>

namespace tarvane {

const QString GnomeHotkeys::kListSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString GnomeHotkeys::kEntrySchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString GnomeHotkeys::kOurPath =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tarvane/");

namespace {

const QString kListKey = QStringLiteral("custom-keybindings");
const QString kName = QStringLiteral("Tarvane");
// gsettings answers in tens of milliseconds; dconf may be started first.
constexpr int kGsettingsTimeoutMs = 2000;

} // namespace

GnomeHotkeys::Gsettings GnomeHotkeys::realGsettings()
{
    // An empty string is a success: "gsettings set" prints nothing, so callers that write must
    // test the optional, not its content. Arguments go to the process as a list, without a shell,
    // so the quotes in GVariant text arrive intact.
    return [](const QStringList& arguments) -> std::optional<QString> {
        QProcess process;
        process.start(QStringLiteral("gsettings"), arguments);
        // Blocks the caller, for up to the timeout twice over, once for the start and once for the
        // end, plus the short wait after the kill.
        if (!process.waitForStarted(kGsettingsTimeoutMs) || !process.waitForFinished(kGsettingsTimeoutMs)) {
            process.kill();
            process.waitForFinished(500);
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
}

GnomeHotkeys::GnomeHotkeys(const KeyboardLayout& layout, QString program, Gsettings gsettings)
    : layout_(layout), program_(std::move(program)), gsettings_(std::move(gsettings))
{
}

std::optional<QString> GnomeHotkeys::entryValue(const QString& path, const QString& key) const
{
    // The entry schema has no fixed path, so gsettings needs it as "schema:path".
    const auto text = gsettings_({QStringLiteral("get"), kEntrySchema + u':' + path, key});
    return text ? GVariantText::parseString(*text) : std::nullopt;
}

// Nothing means that the list itself could not be read, which is different from a list without an
// entry of ours. An entry whose command cannot be read is passed over, and the first one that runs
// this program wins.
std::optional<GnomeHotkeys::Read> GnomeHotkeys::read() const
{
    const auto list = gsettings_({QStringLiteral("get"), kListSchema, kListKey});
    const auto paths = list ? GVariantText::parseStringList(*list) : std::nullopt;
    if (!paths)
        return std::nullopt;
    Read read{*paths, std::nullopt};
    for (const QString& path : *paths) {
        const auto command = entryValue(path, QStringLiteral("command"));
        if (!command || !InvokeCommand::runsInvoke(*command, program_))
            continue;
        // An unreadable binding becomes an empty string, so the entry still counts as ours and can
        // be updated.
        read.ours = Keybinding{path, entryValue(path, QStringLiteral("binding")).value_or(QString())};
        break;
    }
    return read;
}

HotkeyService::Status GnomeHotkeys::registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier)
{
    // Cleared first, so that advice from an earlier call does not outlast it.
    detail_ = {};
    // A key alone (Échap during an express answer) has no command to run.
    if (carbonModifiers == 0)
        return Status::Unsupported;
    const QString command = InvokeCommand::shellCommand(program_);
    const auto accelerator = HotkeyChords::gtkAccelerator(keyCode, carbonModifiers, layout_);
    if (!accelerator) {
        detail_.advice = HotkeyAdvice::keyWithoutName();
        return Status::Failed;
    }
    const auto found = read();
    if (found && found->ours) {
        // Compared in parsed form, not as text, since the binding may have been written by
        // something other than this class.
        if (HotkeyChords::parseGtkAccelerator(found->ours->binding) == HotkeyChords::parseGtkAccelerator(*accelerator))
            return Status::Ok;
        detail_.advice = HotkeyAdvice::gnomeOtherChord();
        return Status::Unsupported;
    }
    // Reached both when no entry is ours and when the settings could not be read.
    detail_.advice = HotkeyAdvice::gnomeNotPassed(command);
    return Status::Unsupported;
}

std::optional<QString> GnomeHotkeys::desktopShortcutOffer(std::uint32_t keyCode, std::uint32_t carbonModifiers) const
{
    // Applies the same conditions as createDesktopShortcut, so nothing is offered for a chord that
    // it would refuse.
    if (carbonModifiers == 0 || !HotkeyChords::gtkAccelerator(keyCode, carbonModifiers, layout_))
        return std::nullopt;
    const auto found = read();
    if (!found)
        return std::nullopt;
    return found->ours ? QStringLiteral("Mettre à jour le raccourci de GNOME")
                       : QStringLiteral("Créer le raccourci dans GNOME");
}

HotkeyService::Status GnomeHotkeys::createDesktopShortcut(std::uint32_t keyCode, std::uint32_t carbonModifiers)
{
    detail_ = {};
    const auto accelerator = HotkeyChords::gtkAccelerator(keyCode, carbonModifiers, layout_);
    if (carbonModifiers == 0 || !accelerator) {
        detail_.advice = HotkeyAdvice::keyWithoutName();
        return Status::Failed;
    }
    const auto found = read();
    if (!found) {
        detail_.advice = HotkeyAdvice::gnomeSettingsUnwritable();
        return Status::Failed;
    }
    // An entry that already runs the program is updated where it is, whatever its path, rather
    // than doubled by a second one at kOurPath.
    const QString path = found->ours ? found->ours->path : kOurPath;
    const QString entry = kEntrySchema + u':' + path;
    // The command is quoted twice, for two readers: shellCommand builds what is run, and
    // GVariantText::string wraps that for gsettings.
    const QStringList writes[] = {
        {QStringLiteral("set"), entry, QStringLiteral("name"), GVariantText::string(kName)},
        {QStringLiteral("set"), entry, QStringLiteral("command"),
         GVariantText::string(InvokeCommand::shellCommand(program_))},
        {QStringLiteral("set"), entry, QStringLiteral("binding"), GVariantText::string(*accelerator)},
    };
    for (const QStringList& write : writes) {
        // The first failure ends the attempt. A new entry is not listed yet at this point, so
        // GNOME does not take up a half-written one.
        if (!gsettings_(write)) {
            detail_.advice = HotkeyAdvice::gnomeSettingsUnwritable();
            return Status::Failed;
        }
    }
    // Listed last: GNOME takes the keybinding once its three keys are there.
    if (!found->paths.contains(path)) {
        const QStringList paths = found->paths + QStringList{path};
        if (!gsettings_({QStringLiteral("set"), kListSchema, kListKey, GVariantText::stringList(paths)})) {
            detail_.advice = HotkeyAdvice::gnomeSettingsUnwritable();
            return Status::Failed;
        }
    }
    return Status::Ok;
}

namespace {

// One quoted string at the start of `text`, which it consumes.
std::optional<QString> takeString(QStringView& text)
{
    // Both quotes are accepted because GVariant prints a string holding an apostrophe in double
    // quotes. On failure `text` is left as it was.
    if (text.isEmpty() || (text.front() != u'\'' && text.front() != u'"'))
        return std::nullopt;
    const QChar quote = text.front();
    QString value;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == quote) {
            text = text.mid(i + 1);
            return value;
        }
        if (c == u'\\') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string; a backslash at the very end is a failure.
            if (++i >= text.size())
                return std::nullopt;
            const QChar escaped = text[i];
            switch (escaped.unicode()) {
            case 'n': value += u'\n'; break;
            case 't': value += u'\t'; break;
            case 'r': value += u'\r'; break;
            default: value += escaped; break;
            }
            continue;
        }
        value += c;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> GVariantText::parseString(QStringView text)
{
    text = text.trimmed();
    auto value = takeString(text);
    // takeString has moved `text` past the string, so anything but spaces left over means the
    // input was not a single string.
    if (!value || !text.trimmed().isEmpty())
        return std::nullopt;
    return value;
}

std::optional<QStringList> GVariantText::parseStringList(QStringView text)
{
    text = text.trimmed();
    // An empty list prints as "@as []". Without the type prefix it leaves "[]", then nothing, and
    // the result is an empty list rather than a failure.
    if (text.startsWith(u"@as"))
        text = text.mid(3).trimmed();
    if (!text.startsWith(u'[') || !text.endsWith(u']'))
        return std::nullopt;
    text = text.mid(1, text.size() - 2).trimmed();
    QStringList values;
    // Each round takes one string and the comma after it: "'a', 'b'" leaves "'b'" and then
    // nothing. Two strings without a comma between them fail.
    while (!text.isEmpty()) {
        auto value = takeString(text);
        if (!value)
            return std::nullopt;
        values << *value;
        text = text.trimmed();
        if (text.startsWith(u','))
            text = text.mid(1).trimmed();
        else if (!text.isEmpty())
            return std::nullopt;
    }
    return values;
}

QString GVariantText::string(const QString& value)
{
    QString escaped = value;
    // Backslashes go first; the other way round, the backslash put before an apostrophe would
    // itself be doubled. The value it's becomes 'it\'s'.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

QString GVariantText::stringList(const QStringList& values)
{
    // An empty array shows no element type, so the type is written out, in the form that
    // parseStringList also reads.
    if (values.isEmpty())
        return QStringLiteral("@as []");
    QStringList quoted;
    for (const QString& value : values)
        quoted << string(value);
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

} // namespace tarvane
