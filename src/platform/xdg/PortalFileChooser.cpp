/*
 * Turns the portal's asynchronous dialog into a blocking call: open() subscribes to the request's
 * Response signal, sends OpenFile, then turns a local event loop until its PortalResponse is done.
 * The signal, an error reply to the call, or the portal's name leaving the bus can each finish it.
 * Whichever comes first settles the answer and later ones are ignored. available() is a separate
 * probe with a time limit, which open() does not call.
 */
#include "platform/xdg/PortalFileChooser.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace tarvane {

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.FileChooser"_s;
const QString kRequest = u"org.freedesktop.portal.Request"_s;
constexpr int kAskTimeoutMs = 3000;

// Where the portal answers a request of ours with this token.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    // The unique bus name, such as ":1.42", loses its colon and has its dots replaced, so token
    // "tarvane7" gives a path ending in "/request/1_42/tarvane7".
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return kPath + u"/request/"_s + sender + u'/' + token;
}

QStringList localPaths(const QVariant& uris)
{
    QStringList paths;
    for (const QString& uri : qdbus_cast<QStringList>(uris)) {
        // URIs that are not local files are dropped, so a chosen answer can hold fewer paths than
        // the user picked, or none.
        const QUrl url(uri);
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

} // namespace

// Receives the Response signal of one request.
class PortalResponse final : public QObject {
    Q_OBJECT

public:
    PortalFileChooser::Answer answer;
    bool done = false;

Q_SIGNALS:
    void finished();

public Q_SLOTS:
    void response(uint code, const QVariantMap& results)
    {
        if (done)
            return;
        done = true;
        if (code == 0) {
            answer = {PortalFileChooser::Outcome::chosen, localPaths(results.value(u"uris"_s))};
        } else {
            // Code 1 is the user's own cancelling; any other nonzero code means the dialog ended
            // some other way.
            answer.outcome = code == 1 ? PortalFileChooser::Outcome::cancelled : PortalFileChooser::Outcome::failed;
        }
        Q_EMIT finished();
    }
    void fail()
    {
        if (done)
            return;
        done = true;
        answer.outcome = PortalFileChooser::Outcome::failed;
        Q_EMIT finished();
    }
};

bool PortalFileChooser::available()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Reading the interface's version property shows whether the portal offers it: an error or a
    // timeout comes back as a message of another type than ReplyMessage.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << kInterface << u"version"_s;
    return bus.call(get, QDBus::Block, kAskTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

PortalFileChooser::Answer PortalFileChooser::open(const Options& options)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // An empty Answer already carries Outcome::failed, its default.
    if (!bus.isConnected())
        return {};
    // A random token keeps this request's path apart from those of other requests on the same
    // connection.
    const QString token = u"tarvane"_s + QString::number(QRandomGenerator::global()->generate());
    PortalResponse response;
    // Listening before asking: the answer may come before the call returns.
    QString path = requestPath(bus, token);
    if (!bus.connect(kService, path, kRequest, u"Response"_s, &response, SLOT(response(uint, QVariantMap))))
        return {};

    // A portal that quits with the dialog open sends no Response, and without this watcher the
    // loop below would not end.
    QDBusServiceWatcher gone(kService, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &response, &PortalResponse::fail);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"OpenFile"_s);
    QVariantMap dbusOptions{
        {u"handle_token"_s, token},
        {u"accept_label"_s, options.acceptLabel},
        {u"modal"_s, true},
        {u"multiple"_s, options.several},
        {u"directory"_s, options.folders},
    };
    // A path as bytes, with its terminating NUL.
    if (!options.folder.isEmpty())
        dbusOptions.insert(u"current_folder"_s, QFile::encodeName(options.folder) + '\0');
    call << options.parentWindow << options.title << dbusOptions;
    QDBusPendingCallWatcher asked(bus.asyncCall(call));
    // The lambda uses response, path and bus by reference; they are declared before asked, so they
    // outlive it.
    QObject::connect(&asked, &QDBusPendingCallWatcher::finished, &response, [&] {
        const QDBusPendingReply<QDBusObjectPath> reply = asked;
        if (reply.isError()) {
            response.fail();
            return;
        }
        // An older portal chooses the request's path itself.
        const QString handle = reply.value().path();
        if (handle != path) {
            bus.disconnect(kService, path, kRequest, u"Response"_s, &response, SLOT(response(uint, QVariantMap)));
            // Stored back in path so that the disconnect after the loop removes the subscription
            // in use.
            path = handle;
            bus.connect(kService, path, kRequest, u"Response"_s, &response, SLOT(response(uint, QVariantMap)));
        }
    });

    QEventLoop loop;
    QObject::connect(&response, &PortalResponse::finished, &loop, &QEventLoop::quit);
    // quit() has no effect on a loop that is not yet running, so entering it after the answer came
    // would wait forever.
    if (!response.done)
        loop.exec();
    bus.disconnect(kService, path, kRequest, u"Response"_s, &response, SLOT(response(uint, QVariantMap)));
    return response.answer;
}

} // namespace tarvane

#include "PortalFileChooser.moc"
