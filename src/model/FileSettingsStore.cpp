/*
 * Keeps the settings as a JSON object cached in memory and checked against the file by its stat
 * data. Reading or changing a setting takes the mutex, then refresh() compares stamps and calls
 * reload() when they differ; a change edits the cached object, which writeAll() puts on disk
 * whole. Registered defaults sit apart and answer only for keys without a usable value. From
 * refresh() on, the private methods take no lock and rely on the caller holding it. Const reads
 * may reload the file or move it aside, hence the mutable members.
 */
#include "model/FileSettingsStore.h"

#include "model/JsonReader.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/PrivateFiles.h"
#include "model/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

namespace tarvane {

namespace {

// A dozen keys take a few hundred bytes; a file far larger holds no settings.
constexpr qint64 kLargestFile = 1024 * 1024;
// An editor that saves in place empties the file, then writes it: a file that
// is no JSON object is looked at again after this pause, and moved aside only
// when it stayed as it was (or after three looks).
constexpr auto kPauseBeforeLookingAgain = std::chrono::milliseconds(150);
// Three looks mean at most two pauses, so with the default pause an access can wait about 300 ms
// while holding the mutex.
constexpr int kLooks = 3;

// The object in `file`, or why there is none.
std::optional<QJsonObject> settingsIn(const RegularFile::Content& file, QString& why)
{
    if (file.status == RegularFile::Status::tooLarge) {
        why = u"plus de 1 Mo"_s;
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = readJson(file.bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        why = u"JSON invalide : "_s + error.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        why = u"pas un objet JSON"_s;
        return std::nullopt;
    }
    return document.object();
}

QJsonValue toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        return value.toLongLong();
    case QMetaType::QString: return value.toString();
    default: return QJsonValue::fromVariant(value);
    }
}

QVariant fromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // toInteger gives the fallback for a number that is no whole qint64: 1.5 yields the
        // minimum, which differs from 1.5, so the double is returned. 3.0 comes back as the int 3,
        // and 3000000000, too big for int, as a qint64.
        const qint64 integer = value.toInteger(std::numeric_limits<qint64>::min());
        if (static_cast<double>(integer) != number)
            return number;
        if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
            return static_cast<int>(integer);
        return integer;
    }
    // An invalid QVariant makes value() turn to the defaults, so a key stored as null reads like
    // an absent one.
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    default: return value.toVariant();
    }
}

} // namespace

// No file is read here: seen_ starts empty, so the first access loads it.
FileSettingsStore::FileSettingsStore(QString path)
    : path_(std::move(path)), pause_([] { std::this_thread::sleep_for(kPauseBeforeLookingAgain); })
{
}

QString FileSettingsStore::standardPath()
{
    return Paths::configDir() + QStringLiteral("/settings.json");
}

QVariant FileSettingsStore::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    refresh();
    if (QVariant stored = fromJson(values_.value(key)); stored.isValid())
        return stored;
    return defaults_.value(key);
}

void FileSettingsStore::setValue(const QString& key, const QVariant& value)
{
    // remove() locks the mutex itself and std::mutex is not recursive, so this must come before
    // the lock.
    if (!value.isValid()) {
        remove(key);
        return;
    }
    std::lock_guard lock(mutex_);
    refresh();
    const QJsonValue json = toJson(value);
    // An equal value needs no rewrite unless the file is absent: if an earlier write failed before
    // any file existed, setting the same value tries again.
    if (values_.value(key) == json && seen_ && seen_->exists)
        return;
    values_.insert(key, json);
    writeAll();
}

void FileSettingsStore::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    refresh();
    if (!values_.contains(key))
        return;
    values_.remove(key);
    writeAll();
}

// Merges into earlier defaults, a later value winning for the same key. They stay out of values_,
// so writeAll() does not put them in the file.
void FileSettingsStore::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(mutex_);
    defaults_.insert(defaults);
}

// Refreshes first, so that a damaged file is reported even when no setting has been read since;
// the exchange hands a queued notice over once.
QStringList FileSettingsStore::takeNotices()
{
    std::lock_guard lock(mutex_);
    refresh();
    return std::exchange(notices_, {});
}

// A failed stat gives the default stamp, the same as for no file. An atomic replacement shows in
// the inode, an edit in place in size or times, and a chmod in the change time, so a file made
// readable again is read anew.
FileSettingsStore::Stamp FileSettingsStore::stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true,
            static_cast<quint64>(info.st_dev),
            static_cast<quint64>(info.st_ino),
            static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<qint64>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

void FileSettingsStore::refresh() const
{
    const Stamp now = stampOf(path_);
    if (seen_ && *seen_ == now)
        return;
    reload();
}

// Values and block are cleared first, so a return without an object leaves an empty store. If look
// 1 finds a file emptied by an editor and look 2 finds it filled, the new object is taken; if the
// stamp has not moved by look 2, the file is set aside without a third look.
void FileSettingsStore::reload() const
{
    values_ = {};
    blocked_ = false;
    std::optional<Stamp> previous;
    QString why;
    for (int look = 1; look <= kLooks; ++look) {
        // Taken before the read: a change made during it shows at the next access.
        const Stamp stamp = stampOf(path_);
        const RegularFile::Content file = RegularFile::read(path_, kLargestFile);
        switch (file.status) {
        case RegularFile::Status::missing:
            // The file may have vanished after its stamp was taken, so the stamp for no file is
            // recorded instead.
            seen_ = Stamp{};
            return;
        case RegularFile::Status::notRegular:
            seen_ = stamp;
            leaveUnread(u"pas un fichier ordinaire"_s);
            return;
        case RegularFile::Status::unreadable:
            seen_ = stamp;
            leaveUnread(file.error);
            return;
        case RegularFile::Status::read:
        case RegularFile::Status::tooLarge:
            break;
        }
        if (auto object = settingsIn(file, why)) {
            values_ = std::move(*object);
            seen_ = stamp;
            return;
        }
        // On the first look previous is empty and equals no stamp, so at least one pause precedes
        // setting a file aside.
        if (previous == stamp || look == kLooks)
            break;
        previous = stamp;
        pause_();
    }
    setAside(why);
}

void FileSettingsStore::leaveUnread(const QString& why) const
{
    // Nothing says its content is bad: it stays, and nothing is written over it.
    blocked_ = true;
    tell(u"réglages : impossible de lire "_s + path_ + u" ("_s + why
             + u") ; laissé tel quel, réglages par défaut, aucun changement ne sera enregistré"_s,
         QFileInfo(path_).fileName() + u" illisible : réglages par défaut, rien ne sera enregistré"_s);
}

// A second file set aside within the same second gets the suffix -2, the next -3. QFile::rename
// does not overwrite an existing target, so running out of names blocks writing and keeps the
// older copies.
void FileSettingsStore::setAside(const QString& why) const
{
    const QString base = path_ + QStringLiteral(".corrupt-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    QFile file(path_);
    blocked_ = !file.rename(target);
    // After a successful move this is normally the stamp for no file, and the next change creates
    // a fresh one. After a failed move it describes the file still there, which is not looked at
    // again until it changes.
    seen_ = stampOf(path_);
    const QString name = QFileInfo(path_).fileName();
    if (blocked_) {
        tell(u"réglages : "_s + path_ + u" illisible ("_s + why + u") et impossible à mettre de côté ("_s
                 + file.errorString() + u") ; réglages par défaut, aucun changement ne sera enregistré"_s,
             name + u" illisible : réglages par défaut, rien ne sera enregistré"_s);
        return;
    }
    tell(u"réglages : "_s + path_ + u" illisible ("_s + why + u"), mis de côté sous "_s + target
             + u" ; réglages par défaut"_s,
         name + u" illisible, mis de côté sous "_s + QFileInfo(target).fileName());
}

// The log gets the line each time, while a notice still waiting to be taken is not queued twice.
void FileSettingsStore::tell(const QString& line, const QString& notice) const
{
    Log::write(line);
    if (!notices_.contains(notice))
        notices_.append(notice);
}

void FileSettingsStore::writeAll()
{
    // The caller has already changed values_, so while blocked the new value is still readable in
    // memory, until a changed stamp makes reload() drop it.
    if (blocked_)
        return;
    PrivateFiles::makeFolder(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(PrivateFiles::fileMode);
    const QByteArray bytes = QJsonDocument(values_).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    // Recording the stamp of our own write keeps the next refresh() from reloading it as someone
    // else's change.
    if (file.commit())
        seen_ = stampOf(path_);
}

} // namespace tarvane
