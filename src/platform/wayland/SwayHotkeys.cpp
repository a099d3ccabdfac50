/*
 * Tells whether the configuration sway is running already binds a chord to this program, without
 * binding anything itself. registerHotkey() works out the chord and the exec command, fetches the
 * configuration through `config_` and has bindsInvoke() scan it line by line. When a chord with
 * modifiers is not found bound, `detail_` keeps the advice for lastDetail().
 */
#include "platform/wayland/SwayHotkeys.h"

#include "platform/wayland/HotkeyAdvice.h"
#include "platform/wayland/HotkeyChords.h"
#include "platform/wayland/InvokeCommand.h"
#include "platform/wayland/SwayIpc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>

namespace tarvane {

namespace {

// A sway chord ("$mod+Shift+Return", "Control+Mod1+a") as Carbon modifiers
// and a canonical keysym name.
std::optional<HotkeyChords::Accelerator> parseChord(const QString& chord)
{
    // Names of the same modifier share a bit, so "Control+Mod1+a" and "ctrl+alt+a" both give 256 |
    // 2048 = 2304.
    static const std::map<QString, std::uint32_t> modifiers = {
        {QStringLiteral("ctrl"), 256},   {QStringLiteral("control"), 256}, {QStringLiteral("alt"), 2048},
        {QStringLiteral("mod1"), 2048},  {QStringLiteral("shift"), 512},   {QStringLiteral("mod4"), 4096},
        {QStringLiteral("super"), 4096},
    };
    const QStringList parts = chord.split(u'+');
    if (parts.isEmpty() || parts.back().isEmpty())
        return std::nullopt;
    std::uint32_t carbon = 0;
    // The last part is the key; one unknown name before it rejects the whole chord rather than
    // matching without that modifier.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const auto found = modifiers.find(parts[i].toLower());
        if (found == modifiers.end())
            return std::nullopt;
        carbon |= found->second;
    }
    // The GTK parser canonicalizes the keysym the same way.
    auto key = HotkeyChords::parseGtkAccelerator(parts.back());
    // The last part must be a bare key: modifiers found inside it would be overwritten below.
    if (!key || key->carbonModifiers != 0)
        return std::nullopt;
    key->carbonModifiers = carbon;
    return key;
}

// exec's words: its own flag, then the shell's command.
bool execsInvoke(QStringList command, const QString& program)
{
    // The list is a copy, so words can be taken off it. The emptiness test comes first because
    // takeFirst() needs an element.
    if (command.isEmpty() || command.takeFirst() != QLatin1String("exec"))
        return false;
    if (!command.isEmpty() && command.front() == QLatin1String("--no-startup-id"))
        command.removeFirst();
    return InvokeCommand::runsInvoke(command.join(u' '), program);
}

} // namespace

SwayHotkeys::ConfigSource SwayHotkeys::ipcConfig(QString socketPath)
{
    // Each call opens its own connection and so reads the configuration as it is at that moment. A
    // reply that is not JSON becomes an empty object and ends as nothing at the isString() test.
    return [socketPath]() -> std::optional<QString> {
        if (socketPath.isEmpty())
            return std::nullopt;
        const auto reply = SwayIpc(socketPath).request(SwayIpc::Type::getConfig);
        if (!reply)
            return std::nullopt;
        const QJsonObject object = QJsonDocument::fromJson(*reply).object();
        if (!object.value(QStringLiteral("config")).isString())
            return std::nullopt;
        return object.value(QStringLiteral("config")).toString();
    };
}

SwayHotkeys::SwayHotkeys(const KeyboardLayout& layout, QString program, ConfigSource config)
    : layout_(layout), program_(std::move(program)), config_(std::move(config))
{
}

bool SwayHotkeys::bindsInvoke(const QString& config, std::uint32_t carbonModifiers, const QString& keysymName,
                              const QString& program)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    std::map<QString, QString> variables;
    const HotkeyChords::Accelerator wanted{carbonModifiers, keysymName};
    for (QString line : config.split(u'\n')) {
        line = line.trimmed();
        QStringList words = line.split(spaces, Qt::SkipEmptyParts);
        if (words.size() >= 3 && words[0] == QLatin1String("set") && words[1].startsWith(u'$')) {
            // Lines are read in order, so a variable serves the bindsym lines below it, and a
            // second `set` of the same name replaces the value from there on.
            variables[words[1]] = words.mid(2).join(u' ');
            continue;
        }
        if (words.size() < 3 || words[0] != QLatin1String("bindsym"))
            continue;
        words.removeFirst();
        // Flags such as --release would change when it runs, not whether.
        while (!words.isEmpty() && words.front().startsWith(QLatin1String("--")))
            words.removeFirst();
        // What remains must hold the chord and at least one word of command.
        if (words.size() < 2)
            continue;
        QString chord = words.takeFirst();
        // The longest names first, so that $mod does not eat $modifier.
        for (auto it = variables.rbegin(); it != variables.rend(); ++it)
            chord.replace(it->first, it->second);
        // After `set $mod Mod4`, the chord "$mod+Shift+t" is "Mod4+Shift+t" by now, which gives
        // 4096 | 512 = 4608 with key t. A chord that cannot be parsed is an empty optional and
        // equals no wanted chord.
        if (parseChord(chord) == wanted && execsInvoke(words, program))
            return true;
    }
    return false;
}

HotkeyService::Status SwayHotkeys::registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers, Identifier)
{
    // Cleared first, so that lastDetail() does not show the advice of an earlier registration.
    detail_ = {};
    // A key alone (Échap during an express answer) has no command to run.
    if (carbonModifiers == 0)
        return Status::Unsupported;
    const auto key = HotkeyChords::key(keyCode, layout_);
    const auto chord = HotkeyChords::swayChord(keyCode, carbonModifiers, layout_);
    if (!key || !chord) {
        detail_.advice = HotkeyAdvice::keyWithoutName();
        return Status::Failed;
    }
    const auto exec = InvokeCommand::swayExec(program_);
    if (!exec) {
        detail_.advice = HotkeyAdvice::swayPathUnusable(program_);
        return Status::Unsupported;
    }
    const QString line = HotkeyAdvice::swayConfigLine(*chord, *exec);
    // Asked for only after the key and the program path have proved usable, since the source may
    // block while it waits for sway.
    const auto config = config_();
    if (!config) {
        detail_.advice = HotkeyAdvice::swayUnreachable(line);
        return Status::Unsupported;
    }
    // The configuration is read anew at each registration, so a line added later is found at the
    // next one once sway runs with it.
    if (bindsInvoke(*config, carbonModifiers, key->keysymName, program_))
        return Status::Ok;
    detail_.advice = HotkeyAdvice::swayNotPassed(line);
    return Status::Unsupported;
}

} // namespace tarvane
