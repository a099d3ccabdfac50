#pragma once

#include "platform/SettingsStore.h"

#include <QJsonObject>

#include <mutex>

namespace tarvane {

// The settings as one JSON object in a file. Every change rewrites the file
// whole and atomically; every access first re-reads it when another process
// replaced or changed it. A file that is not a JSON object is moved aside
// (suffix ".corrupt-YYYYMMDD-HHMMSS") and the store starts empty; values of
// types the store does not know are kept as they are when it rewrites.
class FileSettingsStore final : public SettingsStore {
public:
    explicit FileSettingsStore(QString path);

    // $XDG_CONFIG_HOME/Tarvane/settings.json.
    static QString standardPath();

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void registerDefaults(const QVariantMap& defaults) override;

    QString path() const { return path_; }

private:
    // What tells one state of the file from another.
    struct Stamp {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, modified = 0, changed = 0;
        bool operator==(const Stamp&) const = default;
    };

    static Stamp stampOf(const QString& path);
    void refresh() const;
    void reload() const;
    void setAside() const;
    void writeAll();

    const QString path_;
    mutable std::mutex mutex_;
    mutable QJsonObject values_;
    mutable std::optional<Stamp> seen_;
    // Set when a bad file could not be moved aside: never write over it.
    mutable bool blocked_ = false;
    QVariantMap defaults_;
};

} // namespace tarvane
