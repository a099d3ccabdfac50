/*
 * Keeps set values and registered defaults in two maps under one mutex, with set values winning on
 * lookup.
 */
#include "platform/sim/MemorySettingsStore.h"

namespace tarvane {

QVariant MemorySettingsStore::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    if (const auto found = values_.constFind(key); found != values_.cend())
        return *found;
    return defaults_.value(key);
}

void MemorySettingsStore::setValue(const QString& key, const QVariant& value)
{
    // An invalid QVariant erases the entry, so the registered default shows again.
    std::lock_guard lock(mutex_);
    if (value.isValid())
        values_.insert(key, value);
    else
        values_.remove(key);
}

void MemorySettingsStore::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    values_.remove(key);
}

void MemorySettingsStore::registerDefaults(const QVariantMap& defaults)
{
    // Merges: a later registration replaces equal keys and keeps the others.
    std::lock_guard lock(mutex_);
    defaults_.insert(defaults);
}

QVariantMap MemorySettingsStore::stored() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

} // namespace tarvane
