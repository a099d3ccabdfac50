#pragma once

#include "support/Tool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarvane::e2e {

// Keys typed through KWin's fake input (the tarvane-fake-keys helper), as a
// keyboard reaches the compositor, ahead of every application.
namespace KWinKeys {

// evdev codes.
inline const QString ctrl = QStringLiteral("29");
inline const QString alt = QStringLiteral("56");
inline const QString a = QStringLiteral("30");
inline const QString escape = QStringLiteral("1");

// KWin hands its fake input to a program whose desktop file asks for it.
inline void allow(const QString& helper)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/tarvane-fake-keys.desktop"));
    if (file.exists())
        return;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Tarvane fake keys\nNoDisplay=true\nExec=" + helper.toUtf8()
               + "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
}

inline QStringList press(std::initializer_list<QString> keys)
{
    QStringList steps;
    for (const QString& key : keys)
        steps << u'+' + key;
    return steps;
}

inline QStringList release(std::initializer_list<QString> keys)
{
    QStringList steps;
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        steps << u'-' + *it;
    return steps;
}

inline QStringList chord(std::initializer_list<QString> keys)
{
    return press(keys) + release(keys);
}

inline void type(const QString& helper, const QStringList& steps)
{
    const ToolResult result = runCommand(helper, steps);
    ASSERT_TRUE(result.succeeded()) << result.err.toStdString();
}

} // namespace KWinKeys

// Another program's action in kglobalaccel, holding a key as Spectacle would,
// as long as it lives.
class KGlobalAccelRival {
public:
    KGlobalAccelRival(int qtKey, const QString& friendlyComponent, const QString& friendlyAction)
        : actionId_{QStringLiteral("tarvane-test-rival"), QStringLiteral("capture"), friendlyComponent, friendlyAction}
    {
        call(QStringLiteral("doRegister"), {actionId_});
        const QDBusMessage set =
            call(QStringLiteral("setShortcut"), {actionId_, QVariant::fromValue(QList<int>{qtKey}), uint(2 | 4)});
        holds_ = qdbus_cast<QList<int>>(set.arguments().value(0)) == QList<int>{qtKey};
    }
    ~KGlobalAccelRival() { call(QStringLiteral("unregister"), {actionId_[0], actionId_[1]}); }
    KGlobalAccelRival(const KGlobalAccelRival&) = delete;
    KGlobalAccelRival& operator=(const KGlobalAccelRival&) = delete;

    bool holds() const { return holds_; }

    static QDBusMessage call(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"),
                                                              QStringLiteral("/kglobalaccel"),
                                                              QStringLiteral("org.kde.KGlobalAccel"), method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 2000);
    }

private:
    QStringList actionId_;
    bool holds_ = false;
};

} // namespace tarvane::e2e
