/*
 * Loads and saves the action list as a JSON array on disk, with the built-in actions standing in
 * whenever the file gives no usable list. load() passes a size-capped read to decode() and
 * returns, next to the list, the reason it was chosen. save() writes what encode() produces. No
 * list is cached here, so a load() reads the disk again.
 */
#include "model/ActionStore.h"

#include "model/JsonLayout.h"
#include "model/JsonReader.h"
#include "model/Paths.h"
#include "model/PrivateFiles.h"
#include "model/RegularFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace tarvane::ActionStore {

namespace {

// A list edited by hand is a few kilobytes; a file far larger is not one.
constexpr qint64 kLargestFile = 4 * 1024 * 1024;

Loaded defaultsBecause(Source source)
{
    return {Action::defaults(), source};
}

// Every element must be a valid action; one bad object spoils the list.
std::optional<QList<Action>> decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = readJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Action> actions;
    const QJsonArray array = document.array();
    actions.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
        auto action = Action::fromJson(element.toObject());
        if (!action)
            return std::nullopt;
        actions.append(std::move(*action));
    }
    return actions;
}

} // namespace

QString filePath()
{
    return Paths::support() + QStringLiteral("/actions.json");
}

Loaded load()
{
    const RegularFile::Content file = RegularFile::read(filePath(), kLargestFile);
    if (file.status == RegularFile::Status::missing)
        return defaultsBecause(Source::noFile);
    // Too large, not a regular file and failed to open end alike: the file exists but gives no
    // bytes to decode.
    if (file.status != RegularFile::Status::read)
        return defaultsBecause(Source::unreadable);

    auto actions = decode(file.bytes);
    if (!actions)
        return defaultsBecause(Source::unreadable);
    // An empty array decodes without error, but returning it would break the rule that
    // Loaded::actions is never empty.
    if (actions->isEmpty())
        return defaultsBecause(Source::noFile);
    return {std::move(*actions), Source::file};
}

QByteArray encode(const QList<Action>& actions)
{
    QJsonArray array;
    for (const Action& action : actions)
        array.append(action.toJson());
    return layoutJson(array).value_or(QByteArray());
}

void save(const QList<Action>& actions)
{
    const QByteArray bytes = encode(actions);
    if (bytes.isEmpty())
        return;
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Set on the new content before it takes the file's place.
    file.setPermissions(PrivateFiles::fileMode);
    // A short write is cancelled before commit(), so a truncated list cannot take the place of the
    // old one.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

} // namespace tarvane::ActionStore
