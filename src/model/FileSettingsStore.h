#pragma once

#include "platform/SettingsStore.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace tarvane {

// The settings as one JSON object in a file. Every change rewrites the file
// whole and atomically; every access first re-reads it when another process
// replaced or changed it. A file that still is no JSON object when looked at
// again after a pause (an editor may be saving it in place) is moved aside
// (suffix ".corrupt-YYYYMMDD-HHMMSS") and the store starts empty; one that
// cannot be opened, or is no regular file, is left as it is and never written
// over. Either is logged and told once. Values of types the store does not
// know are kept as they are when it rewrites.
class FileSettingsStore final : public SettingsStore {
public:
    explicit FileSettingsStore(QString path);

    // $XDG_CONFIG_HOME/Tarvane/settings.json.
    static QString standardPath();

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void registerDefaults(const QVariantMap& defaults) override;
    QStringList takeNotices() override;

    QString path() const { return path_; }
    // What runs between two looks at a file that is no JSON object; a short sleep.
    void setPause(std::function<void()> pause) { pause_ = std::move(pause); }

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
    void leaveUnread(const QString& why) const;
    void setAside(const QString& why) const;
    void tell(const QString& line, const QString& notice) const;
    void writeAll();

    const QString path_;
    mutable std::mutex mutex_;
    mutable QJsonObject values_;
    mutable std::optional<Stamp> seen_;
    // Set when a file could not be read or moved aside: never write over it.
    mutable bool blocked_ = false;
    mutable QStringList notices_;
    QVariantMap defaults_;
    std::function<void()> pause_;
};

} // namespace tarvane
