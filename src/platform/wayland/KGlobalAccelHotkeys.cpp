/*
 * Registers shortcuts with KDE's kglobalaccel over the session bus and turns its signals into
 * handler calls. The first registration subscribes to the signals and clears actions left by an
 * earlier run; each one then registers an action, asks for its key and checks what was granted.
 * Calls block, so one that times out silences further registrations and releases for a while.
 * Presses and releases are matched to registrations by action name and passed on to the shared
 * HeldKeys. When the service changes owner, this state is reset and the change callback runs.
 */
#include "platform/wayland/KGlobalAccelHotkeys.h"

#include "platform/MainQueue.h"
#include "platform/wayland/HeldKeys.h"
#include "platform/wayland/HotkeyAdvice.h"
#include "platform/wayland/HotkeyChords.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace tarvane {

const QString KGlobalAccelHotkeys::kService = QStringLiteral("org.kde.kglobalaccel");
const QString KGlobalAccelHotkeys::kComponent = QStringLiteral("tarvane");

namespace {

const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString kComponentPath = QStringLiteral("/component/tarvane");
const QString kComponentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
const QString kFriendlyComponent = QStringLiteral("Tarvane");
// kglobalaccel answers in a few milliseconds; a call that takes longer is
// one that will not come.
constexpr int kCallTimeoutMs = 500;
// setShortcut's flags: SetPresent | NoAutoloading, the key given wins over
// one kept from an earlier run.
constexpr uint kSetPresentNoAutoloading = 2 | 4;
constexpr std::uint32_t kEscapeKey = 53;
// A kglobalaccel that did not answer is left alone this long: each call
// would block the program for the whole time-out.
constexpr double kSilenceSeconds = 30;

// Blocks the calling thread until the reply or the time-out. As the service is not started for it,
// an absent kglobalaccel should show as an error reply, which callers must check.
QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(KGlobalAccelHotkeys::kService, path, interface, method);
    message.setArguments(arguments);
    // Started by the bus, kglobalaccel5 would stand in for KWin's own and
    // keep it from taking the name back.
    message.setAutoStartService(false);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kCallTimeoutMs);
}

bool answered(const QDBusMessage& reply)
{
    // An error reply is still an answer: only NoReply, the time-out, means that the service is
    // silent. An unknown object, say, costs no waiting and must not start the silence.
    return reply.type() != QDBusMessage::ErrorMessage || QDBusError(reply).type() != QDBusError::NoReply;
}

bool failed(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage;
}

// The holders of a key: getGlobalShortcutsByKey's a(ssssssaiai), the action's
// unique and friendly names, then its component's.
struct Holder {
    QString action;
    QString actionFriendly;
    QString component;
    QString componentFriendly;
};

// Reads the array only when its signature is exactly the expected one; extracting with other types
// would not fit the data. A different reply gives an empty list, and the holder then stays
// unnamed.
std::vector<Holder> readHolders(const QVariant& value)
{
    std::vector<Holder> holders;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(ssssssaiai)"))
        return holders;
    argument.beginArray();
    while (!argument.atEnd()) {
        Holder holder;
        // Not used afterwards, but each field of the structure has to be read in order to reach
        // its end.
        QString context, contextFriendly;
        QList<int> keys, defaultKeys;
        argument.beginStructure();
        argument >> holder.action >> holder.actionFriendly >> holder.component >> holder.componentFriendly >> context
            >> contextFriendly >> keys >> defaultKeys;
        argument.endStructure();
        holders.push_back(holder);
    }
    argument.endArray();
    return holders;
}

} // namespace

KGlobalAccelHotkeys::KGlobalAccelHotkeys(const KeyboardLayout& layout, MainQueue& queue, HeldKeys& held,
                                         QString invokeCommand)
    : layout_(layout), queue_(queue), held_(held), invokeCommand_(std::move(invokeCommand))
{
    // WatchForOwnerChange covers the service appearing, vanishing and passing to another process,
    // so one slot handles all three.
    watcher_ = std::make_unique<QDBusServiceWatcher>(kService, QDBusConnection::sessionBus(),
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { ownerChanged(); });
}

KGlobalAccelHotkeys::~KGlobalAccelHotkeys()
{
    // If the service hangs, the first release() notes the silence and the others return at once:
    // quitting waits for one time-out, not for one per registration.
    for (const auto& [id, registration] : registrations_)
        release(registration.action);
    held_.setKnown(false);
}

bool KGlobalAccelHotkeys::present()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // interface() is null without a connection, hence the order of the tests.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

QString KGlobalAccelHotkeys::actionName(std::uint32_t keyCode, std::uint32_t carbonModifiers)
{
    // Chords with modifiers share one action, so a changed chord keeps its entry in KDE's
    // settings. A bare key gets an action of its own: Escape, code 53, is "touche-53".
    if (carbonModifiers != 0)
        return QStringLiteral("ouvrir");
    return QStringLiteral("touche-%1").arg(keyCode);
}

QString KGlobalAccelHotkeys::friendlyName(std::uint32_t keyCode, std::uint32_t carbonModifiers)
{
    if (carbonModifiers != 0)
        return QStringLiteral("Ouvrir le menu sur la sélection");
    if (keyCode == kEscapeKey)
        return QStringLiteral("Échap pendant une réponse express");
    return QStringLiteral("Touche tenue pendant une réponse express");
}

bool KGlobalAccelHotkeys::silent() const
{
    // With a silence noted at 100 s, calls are skipped until 130 s; the first one after that tries
    // the service again.
    return silentSince_ && queue_.now() - *silentSince_ < kSilenceSeconds;
}

void KGlobalAccelHotkeys::noteAnswer(const QDBusMessage& reply)
{
    // Any reply, even an error, ends the silence.
    if (answered(reply))
        silentSince_.reset();
    else
        silentSince_ = queue_.now();
}

HotkeyService::Status KGlobalAccelHotkeys::fail(Status status, Detail detail)
{
    detail_ = std::move(detail);
    return status;
}

// Fails without touching the bus when the key has no name or the service is silent. Otherwise the
// action is registered, then given its key, and the reply decides: Ok only if the key is among
// those granted, Refused with the holder's name if not.
HotkeyService::Status KGlobalAccelHotkeys::registerHotkey(std::uint32_t keyCode, std::uint32_t carbonModifiers,
                                                          Identifier identifier)
{
    const auto key = HotkeyChords::qtKeyCode(keyCode, carbonModifiers, layout_);
    if (!key)
        return fail(Status::Failed, {{}, HotkeyAdvice::keyWithoutName()});
    const Detail unanswered{{}, HotkeyAdvice::kdeServiceSilent(invokeCommand_)};
    if (silent() || !prepare())
        return fail(Status::Failed, unanswered);

    const QString action = actionName(keyCode, carbonModifiers);
    const QStringList actionId{kComponent, action, kFriendlyComponent, friendlyName(keyCode, carbonModifiers)};
    const QDBusMessage registered = call(kPath, kInterface, QStringLiteral("doRegister"), {actionId});
    // A failed doRegister stands in for the second reply, so that one check below covers both
    // calls and no second time-out is risked.
    const QDBusMessage set = failed(registered)
                                 ? registered
                                 : call(kPath, kInterface, QStringLiteral("setShortcut"),
                                        {actionId, QVariant::fromValue(QList<int>{*key}), kSetPresentNoAutoloading});
    noteAnswer(set);
    if (failed(set))
        return fail(Status::Failed, unanswered);
    // The reply lists the keys the action really has now. A reply without arguments gives an empty
    // list, which counts as a refusal.
    const auto keys = qdbus_cast<QList<int>>(set.arguments().value(0));
    if (!keys.contains(*key)) {
        // Left without a key, the action would linger in KDE's settings.
        release(action);
        return fail(Status::Refused, {holderOf(*key), {}});
    }
    registrations_[identifier.id] = {identifier, action, false};
    // Must come before the first press: HeldKeys::press() records nothing while the desktop is not
    // known to tell of its keys.
    held_.setKnown(true);
    detail_ = {};
    return Status::Ok;
}

void KGlobalAccelHotkeys::unregisterHotkey(Identifier identifier)
{
    const auto found = registrations_.find(identifier.id);
    // The id alone is not enough: the whole identifier must match, or an outdated one could remove
    // the registration that now has its id.
    if (found == registrations_.end() || !(found->second.identifier == identifier))
        return;
    // Copied first, because erase() destroys the string.
    const QString action = found->second.action;
    registrations_.erase(found);
    release(action);
}

// Runs once for each owner of the service, until ownerChanged() clears prepared_. It must come
// before doRegister: the clean-up below releases every action of our component and would take a
// fresh one with it.
bool KGlobalAccelHotkeys::prepare()
{
    if (prepared_)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Subscribed before the first press can come; the component's object
    // may not exist yet, the match rule does not need it.
    bus.connect(kService, kComponentPath, kComponentInterface, QStringLiteral("globalShortcutPressed"), this,
                SLOT(shortcutPressed(QString, QString, qlonglong)));
    bus.connect(kService, kComponentPath, kComponentInterface, QStringLiteral("globalShortcutReleased"), this,
                SLOT(shortcutReleased(QString, QString, qlonglong)));
    const QDBusMessage names = call(kComponentPath, kComponentInterface, QStringLiteral("shortcutNames"), {});
    noteAnswer(names);
    // Only silence stops here. An error, such as a component that does not exist yet, just means
    // there is nothing to clean up.
    if (!answered(names))
        return false;
    // A run that ended without releasing its actions (a crash) left them
    // holding their keys.
    if (!failed(names)) {
        for (const QString& stale : names.arguments().value(0).toStringList())
            release(stale);
    }
    prepared_ = true;
    return true;
}

// Only serves the message after a refusal, so a failed call gives an empty name and no further
// error. Our own actions are skipped, since the user needs to know which other program has the
// key.
QString KGlobalAccelHotkeys::holderOf(int key)
{
    const QDBusMessage reply = call(kPath, kInterface, QStringLiteral("getGlobalShortcutsByKey"), {key});
    if (failed(reply))
        return {};
    for (const Holder& holder : readHolders(reply.arguments().value(0))) {
        if (holder.component == kComponent)
            continue;
        // The friendly names may be empty; the unique ones then stand in.
        const QString component = holder.componentFriendly.isEmpty() ? holder.component : holder.componentFriendly;
        const QString action = holder.actionFriendly.isEmpty() ? holder.action : holder.actionFriendly;
        return HotkeyAdvice::holder(component, action);
    }
    return {};
}

void KGlobalAccelHotkeys::release(const QString& action)
{
    // During a silence the action is left as it is in KDE; a later prepare() releases what it
    // finds under our component.
    if (silent())
        return;
    noteAnswer(call(kPath, kInterface, QStringLiteral("unregister"), {kComponent, action}));
}

void KGlobalAccelHotkeys::ownerChanged()
{
    // A new kglobalaccel (KWin restarted) knows none of ours; none at all
    // fails the next registration, with what to do.
    prepared_ = false;
    // The silence belonged to the former owner; the new one may be called at once.
    silentSince_.reset();
    for (auto& [id, registration] : registrations_)
        registration.down = false;
    // The release signal of a chord held at this moment may never come, and without this the keys
    // would count as held for good.
    held_.release(queue_.now());
    // Called last, once the state is reset, so a registration made from the callback goes through
    // prepare() again. The copy keeps the callable alive if the callback replaces onChange_.
    if (const auto told = onChange_)
        told();
}

void KGlobalAccelHotkeys::shortcutPressed(const QString& component, const QString& action, qlonglong)
{
    if (component != kComponent)
        return;
    for (auto& [id, registration] : registrations_) {
        if (registration.action != action)
            continue;
        // Held down, the chord repeats without a release in between.
        if (registration.down)
            return;
        // Set before the handler runs, so that a repeat arriving meanwhile is already ignored.
        registration.down = true;
        held_.press();
        // Both the identifier and the handler are copied: the handler may unregister this
        // shortcut, which destroys the registration. For the same reason the loop is left right
        // after the call and its iterator not used again.
        const Identifier identifier = registration.identifier;
        if (const auto handler = handler_)
            handler(identifier);
        return;
    }
}

void KGlobalAccelHotkeys::shortcutReleased(const QString& component, const QString& action, qlonglong)
{
    if (component != kComponent)
        return;
    // Clears the mark that holds back repeats, so the next press reaches the handler again.
    for (auto& [id, registration] : registrations_) {
        if (registration.action == action)
            registration.down = false;
    }
    // Called even when no registration matches: a shortcut unregistered while its keys were down
    // must still end the hold and note the time.
    held_.release(queue_.now());
}

} // namespace tarvane
