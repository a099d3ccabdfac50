#pragma once

#include "platform/SettingsStore.h"

#include <mutex>

namespace tarvane {

// A settings store held in memory only, for tests. Values keep the type they
// were given.
class MemorySettingsStore final : public SettingsStore {
public:
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void registerDefaults(const QVariantMap& defaults) override;

    // The stored values alone, without the registered defaults.
    QVariantMap stored() const;

private:
    mutable std::mutex mutex_;
    QVariantMap values_;
    QVariantMap defaults_;
};

} // namespace tarvane
