#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace tarvane {

// The per-user key-value store: values are texts, booleans or integers and
// keep their type. The registration layer answers for keys without a stored
// value and is never written anywhere.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The stored value, else the registered default, else an invalid QVariant.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual void registerDefaults(const QVariantMap& defaults) = 0;
    // What went wrong with the stored values since the last call, each told
    // once, for the user to see: a file that could not be read, one moved aside.
    virtual QStringList takeNotices() { return {}; }
};

} // namespace tarvane
