#include "TrayMenu.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>

namespace tarvane::e2e {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

QVariant watcherProperty(const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kProperties, QStringLiteral("Get"));
    call << kWatcher << name;
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// Properties hold plain values or, for structured ones, the argument itself.
QVariant plain(const QVariant& value)
{
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() == QStringLiteral("aas")) {
        QList<QStringList> lists;
        argument >> lists;
        return QVariant::fromValue(lists);
    }
    return value;
}

void readNode(const QDBusArgument& argument, MenuNode& node)
{
    argument.beginStructure();
    QVariantMap properties;
    argument >> node.id >> properties;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        node.properties.insert(it.key(), plain(it.value()));
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuNode childNode;
        readNode(child.variant().value<QDBusArgument>(), childNode);
        node.children.append(childNode);
    }
    argument.endArray();
    argument.endStructure();
}

} // namespace

QList<QStringList> MenuNode::shortcut() const
{
    return properties.value(QStringLiteral("shortcut")).value<QList<QStringList>>();
}

const MenuNode* MenuNode::child(const QString& wanted) const
{
    for (const MenuNode& node : children) {
        if (node.label() == wanted)
            return &node;
    }
    return nullptr;
}

bool TrayItem::hostRegistered()
{
    return watcherProperty(QStringLiteral("IsStatusNotifierHostRegistered")).toBool();
}

std::optional<TrayItem> TrayItem::of(qint64 pid)
{
    // Items are registered as "service/path" or as a bare service name.
    for (const QString& item : watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")).toStringList()) {
        const qsizetype slash = item.indexOf(u'/');
        const QString service = slash < 0 ? item : item.left(slash);
        const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
        const QDBusReply<uint> owner = QDBusConnection::sessionBus().interface()->servicePid(service);
        if (owner.isValid() && owner.value() == pid)
            return TrayItem(service, path);
    }
    return std::nullopt;
}

QVariant TrayItem::property(const QString& name) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service_, path_, kProperties, QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

std::optional<MenuNode> TrayItem::layout() const
{
    const QString menuPath = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    if (menuPath.isEmpty())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(service_, menuPath, kMenuInterface, QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    MenuNode root;
    readNode(reply.arguments().at(1).value<QDBusArgument>(), root);
    return root;
}

bool TrayItem::click(int id) const
{
    const QString menuPath = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QDBusMessage call = QDBusMessage::createMethodCall(service_, menuPath, kMenuInterface, QStringLiteral("Event"));
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
         << static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

bool TrayItem::aboutToShow(int id) const
{
    const QString menuPath = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QDBusMessage call = QDBusMessage::createMethodCall(service_, menuPath, kMenuInterface, QStringLiteral("AboutToShow"));
    call << id;
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

} // namespace tarvane::e2e
