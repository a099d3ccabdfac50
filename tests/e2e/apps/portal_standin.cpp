// A stand-in for the desktop portal's file chooser on the session bus: it
// writes each OpenFile request it gets to a file, one JSON object a line, and
// answers it as told.
//
//   tarvane-portal-standin RECORD [--no-chooser] [--quit-on-open] [--answer CODE [URI...]]
//
// --no-chooser: a portal without a file chooser. --quit-on-open: leaves the
// bus instead of answering. --answer: the response code (0 chosen, 1
// cancelled, 2 failed) and the chosen URIs; by default 1. Prints "ready" once
// it owns the portal's name. The test desktop's own portal, started by a
// GTK program asking for its settings, is ended to free the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

struct Script {
    QString record;
    bool quitOnOpen = false;
    uint code = 1;
    QStringList uris;
};

class FileChooser final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    explicit FileChooser(Script script) : script_(std::move(script)) {}
    uint version() const { return 3; }

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options,
                             const QDBusMessage& message)
    {
        QJsonObject request{{"parent_window", parentWindow}, {"title", title},
                            {"options", QJsonObject::fromVariantMap(options)}};
        QFile file(script_.record);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        file.close();
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + '/'
                             + options.value("handle_token").toString();
        if (script_.quitOnOpen) {
            QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(0); });
        } else {
            const QString destination = message.service();
            QTimer::singleShot(300, this, [this, path, destination] {
                QDBusMessage response = QDBusMessage::createTargetedSignal(
                    destination, path, "org.freedesktop.portal.Request", "Response");
                response << script_.code << QVariantMap{{"uris", script_.uris}};
                QDBusConnection::sessionBus().send(response);
            });
        }
        return QDBusObjectPath(path);
    }

private:
    Script script_;
};

// Some other portal interface, for a portal without a file chooser.
class Other final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public Q_SLOTS:
    uint Version() { return 1; }
};

} // namespace

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

bool takePortalName(QDBusConnection& bus)
{
    QDBusConnectionInterface* names = bus.interface();
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (bus.registerService(kPortal))
            return true;
        const QDBusReply<uint> owner = names->servicePid(kPortal);
        if (owner.isValid() && owner.value() > 1)
            ::kill(pid_t(owner.value()), SIGTERM);
        QThread::msleep(100);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    Script script{args[1]};
    bool chooser = true;
    for (qsizetype i = 2; i < args.size(); ++i) {
        if (args[i] == "--no-chooser") {
            chooser = false;
        } else if (args[i] == "--quit-on-open") {
            script.quitOnOpen = true;
        } else if (args[i] == "--answer" && i + 1 < args.size()) {
            script.code = args[++i].toUInt();
            while (i + 1 < args.size() && !args[i + 1].startsWith("--"))
                script.uris << args[++i];
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FileChooser fileChooser(script);
    Other other;
    QObject* exported = chooser ? static_cast<QObject*>(&fileChooser) : &other;
    if (!bus.registerObject("/org/freedesktop/portal/desktop", exported,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        || !takePortalName(bus)) {
        std::fprintf(stderr, "portal-standin: cannot take the portal's name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "portal_standin.moc"
