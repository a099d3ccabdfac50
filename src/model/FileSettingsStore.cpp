#include "model/FileSettingsStore.h"

#include "model/JsonReader.h"
#include "model/Paths.h"
#include "model/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <sys/stat.h>

#include <limits>

namespace tarvane {

namespace {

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
        const qint64 integer = value.toInteger(std::numeric_limits<qint64>::min());
        if (static_cast<double>(integer) != number)
            return number;
        if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
            return static_cast<int>(integer);
        return integer;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    default: return value.toVariant();
    }
}

} // namespace

FileSettingsStore::FileSettingsStore(QString path) : path_(std::move(path)) {}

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
    if (!value.isValid()) {
        remove(key);
        return;
    }
    std::lock_guard lock(mutex_);
    refresh();
    const QJsonValue json = toJson(value);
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

void FileSettingsStore::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(mutex_);
    defaults_.insert(defaults);
}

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

void FileSettingsStore::reload() const
{
    values_ = {};
    blocked_ = false;
    QFile file(path_);
    if (!file.exists()) {
        seen_ = Stamp{};
        return;
    }
    QJsonParseError error{};
    QJsonDocument document;
    if (file.open(QIODevice::ReadOnly))
        document = readJson(file.readAll(), &error);
    if (file.isOpen() && file.error() == QFileDevice::NoError && error.error == QJsonParseError::NoError
        && document.isObject()) {
        values_ = document.object();
        seen_ = stampOf(path_);
        return;
    }
    file.close();
    setAside();
}

void FileSettingsStore::setAside() const
{
    const QString base = path_ + QStringLiteral(".corrupt-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    blocked_ = !QFile::rename(path_, target);
    seen_ = stampOf(path_);
}

void FileSettingsStore::writeAll()
{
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
    if (file.commit())
        seen_ = stampOf(path_);
}

} // namespace tarvane
