/*
 * Keeps a script loaded in KWin and turns its D-Bus calls into the window list that active and
 * activate use. Loading is a chain of asynchronous calls, each started by the answer to the one
 * before: find KWin's unique name, unload an old script, load the new one, run it. The sink then
 * passes accepted reports to take, which updates the list before it signals the change. The chain
 * starts again whenever KWin's name is registered. Activation goes through the same load and run
 * steps with a temporary script that is unloaded afterwards.
 */
#include "platform/wayland/KWinWindows.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>

namespace tarvane {

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
const QString kScript = QStringLiteral("org.kde.kwin.Script");

QDBusMessage scripting(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"), kScripting, method);
    message.setArguments(arguments);
    return message;
}

// QTemporaryFile deletes the file when destroyed, so the caller must hold the result until KWin
// has read it. The flush puts the text on disk, where another process can see it.
std::unique_ptr<QTemporaryFile> scriptFile(const QString& text)
{
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tarvane-kwin-XXXXXX.js"));
    if (!file->open() || file->write(text.toUtf8()) < 0 || !file->flush())
        return nullptr;
    return file;
}

// Calls `then` with the reply on the main thread, also when it is an error
// or never came.
void whenAnswered(QDBusConnection& bus, const QDBusMessage& message, QObject* context,
                  std::function<void(const QDBusMessage&)> then)
{
    // The watcher is a child of `context`: if that object is destroyed first, the callback does
    // not run, so lambdas capturing it are not called on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, KWinWindows::kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher* call) {
                         // Deferred, because the watcher is still emitting the signal that led
                         // here.
                         call->deleteLater();
                         then(call->reply());
                     });
}

} // namespace

void KWinReportSink::report(const QString& json)
{
    // message() is only meaningful during a D-Bus call, hence the order of the tests. Its service
    // is the caller's unique name, so sender_ must hold a unique name too, not org.kde.KWin. Until
    // one is set, every report is dropped.
    if (!calledFromDBus() || sender_.isEmpty() || message().service() != sender_)
        return;
    Q_EMIT reported(json.toUtf8());
}

KWinWindows::KWinWindows(QDBusConnection bus)
    : bus_(std::move(bus))
{
    if (!bus_.isConnected())
        return;
    connect(&sink_, &KWinReportSink::reported, this, &KWinWindows::take);
    // The object is registered before load, so that the first report has somewhere to arrive.
    if (!bus_.registerObject(QString::fromLatin1(KWinReportSink::kPath), &sink_,
                             QDBusConnection::ExportScriptableSlots))
        return;
    // KWin restarted (or came late): its scripts went with it.
    watcher_ = new QDBusServiceWatcher(kKWin, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &KWinWindows::load);
    // The watcher only tells of later registrations; this covers a KWin that is already running.
    load();
}

KWinWindows::~KWinWindows()
{
    if (!bus_.isConnected())
        return;
    bus_.unregisterObject(QString::fromLatin1(KWinReportSink::kPath));
    // A non-null script_ means a load was at least begun.
    if (script_) {
        // Left loaded, it would go on calling a name nobody holds; a short
        // wait, the program is on its way out.
        bus_.call(scripting(QStringLiteral("unloadScript"), {QString::fromLatin1(kPluginName)}), QDBus::Block, 300);
    }
}

std::optional<CompositorWindow> KWinWindows::active()
{
    for (const CompositorWindow& window : list_.windows()) {
        if (window.active)
            return window;
    }
    return std::nullopt;
}

void KWinWindows::load()
{
    // The list itself keeps its previous windows until the next report replaces them.
    reporting_ = false;
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("GetNameOwner"));
    owner.setArguments({kKWin});
    // When nobody owns the name the reply is an error and the chain ends here, until the service
    // watcher starts it again.
    whenAnswered(bus_, owner, this, [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            loadScript(reply.arguments().constFirst().toString());
    });
}

void KWinWindows::loadScript(const QString& owner)
{
    // Set before the script can run, since its first report comes at once and would be refused
    // without the sender.
    sink_.setSender(owner);
    // Replacing script_ deletes the file of an earlier load. The script is given this connection's
    // unique name as the service to call.
    script_ = scriptFile(KWinScript::watcher(bus_.baseService(), QString::fromLatin1(KWinReportSink::kPath),
                                             QString::fromLatin1(KWinReportSink::kInterface)));
    if (!script_)
        return;
    const QString plugin = QString::fromLatin1(kPluginName);
    // One left by an earlier run of the program that did not end cleanly.
    whenAnswered(bus_, scripting(QStringLiteral("unloadScript"), {plugin}), this, [this, plugin](const QDBusMessage&) {
        // Another load may have started while this call was pending and failed to write its file,
        // leaving script_ null.
        if (!script_)
            return;
        const QString path = script_->fileName();
        whenAnswered(bus_, scripting(QStringLiteral("loadScript"), {path, plugin}), this,
                     [this, path](const QDBusMessage& reply) {
                         // A negative id is a refusal by KWin, with nothing to run.
                         if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                             && reply.arguments().constFirst().toInt() >= 0)
                             runScript(reply.arguments().constFirst().toInt(), path, false);
                     });
    });
}

// KWin 5.27 puts a loaded script at /N, Plasma 6 at /Scripting/ScriptN.
void KWinWindows::runScript(int id, const QString& path, bool fallback, std::function<void()> then)
{
    // Id 5 is tried at /5 first, then at /Scripting/Script5.
    const QString object = fallback ? QStringLiteral("/Scripting/Script%1").arg(id) : QStringLiteral("/%1").arg(id);
    const QDBusMessage run = QDBusMessage::createMethodCall(kKWin, object, kScript, QStringLiteral("run"));
    whenAnswered(bus_, run, this, [this, id, path, fallback, then = std::move(then)](const QDBusMessage& reply) mutable {
        // Only an unknown object or method means the wrong path; other errors, a timeout among
        // them, are not retried.
        const bool missing = reply.type() == QDBusMessage::ErrorMessage
                             && (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
                                 || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"));
        // The second pass has `fallback` set, so there is one retry at most.
        if (missing && !fallback)
            return runScript(id, path, true, std::move(then));
        // Runs whether or not the script did, so activation can unload in both cases; the watcher
        // passes nothing and stays loaded.
        if (then)
            then();
    });
}

void KWinWindows::take(const QByteArray& json)
{
    const auto reports = KWinScript::parseReport(json);
    // An unreadable report leaves the last list and reporting_ untouched.
    if (!reports)
        return;
    list_.update(*reports);
    reporting_ = true;
    Q_EMIT changed();
}

bool KWinWindows::activate(std::uint64_t id)
{
    const auto uuid = list_.uuidOf(id);
    if (!uuid || !bus_.isConnected())
        return false;
    // Shared, because std::function needs a copyable lambda; the copies held by the callbacks keep
    // the file in place until KWin has answered.
    std::shared_ptr<QTemporaryFile> file = scriptFile(KWinScript::activation(*uuid));
    if (!file)
        return false;
    // The counter gives each activation its own plugin name, such as tarvane-activate-1 and then
    // tarvane-activate-2, so overlapping ones do not unload each other.
    const QString plugin = QStringLiteral("tarvane-activate-%1").arg(++activations_);
    const QString path = file->fileName();
    whenAnswered(bus_, scripting(QStringLiteral("loadScript"), {path, plugin}), this,
                 [this, file, plugin, path](const QDBusMessage& reply) {
                     const auto unload = [this, file, plugin] {
                         bus_.asyncCall(scripting(QStringLiteral("unloadScript"), {plugin}), kCallTimeoutMs);
                     };
                     if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
                         || reply.arguments().constFirst().toInt() < 0)
                         return unload();
                     runScript(reply.arguments().constFirst().toInt(), path, false, unload);
                 });
    // True means the request is on its way, not that the window has become active; that shows in a
    // later report.
    return true;
}

} // namespace tarvane
