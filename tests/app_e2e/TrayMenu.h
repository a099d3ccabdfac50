#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tarvane::e2e {

// One entry of a menu exported over D-Bus (com.canonical.dbusmenu), as a tray
// host reads it.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    bool isSeparator() const { return properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator"); }
    // "—" for a separator.
    QString title() const { return isSeparator() ? QStringLiteral("—") : label(); }
    int toggleState() const { return properties.value(QStringLiteral("toggle-state"), -1).toInt(); }
    QString toggleType() const { return properties.value(QStringLiteral("toggle-type")).toString(); }
    // The key combinations shown beside the item, each as its key names.
    QList<QStringList> shortcut() const;
    const MenuNode* child(const QString& label) const;
};

// The StatusNotifierItem of one process, found through the host's watcher.
class TrayItem {
public:
    // Nothing while the process has no item registered with the watcher.
    static std::optional<TrayItem> of(qint64 pid);
    // Whether a tray host is registered on the session bus.
    static bool hostRegistered();

    QString service() const { return service_; }
    QVariant property(const QString& name) const;
    // The menu's whole layout; nothing when the call fails.
    std::optional<MenuNode> layout() const;
    // A click on the item, as the host sends it.
    bool click(int id) const;
    // The host is about to show the menu (or the submenu) with this id.
    bool aboutToShow(int id) const;

private:
    TrayItem(QString service, QString path) : service_(std::move(service)), path_(std::move(path)) {}
    QString service_;
    QString path_;
};

} // namespace tarvane::e2e
