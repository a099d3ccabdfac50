#include "platform/atspi/AtspiAccessibility.h"

#include "platform/atspi/AtspiBus.h"
#include "platform/atspi/AtspiConstants.h"
#include "platform/atspi/AtspiRequests.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tarvane {

namespace {

using namespace atspi;

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");

const QString kAccessibleIface = QStringLiteral("org.a11y.atspi.Accessible");
const QString kApplicationIface = QStringLiteral("org.a11y.atspi.Application");
const QString kCollectionIface = QStringLiteral("org.a11y.atspi.Collection");
const QString kComponentIface = QStringLiteral("org.a11y.atspi.Component");
const QString kEditableTextIface = QStringLiteral("org.a11y.atspi.EditableText");
const QString kHyperlinkIface = QStringLiteral("org.a11y.atspi.Hyperlink");
const QString kHypertextIface = QStringLiteral("org.a11y.atspi.Hypertext");
const QString kTextIface = QStringLiteral("org.a11y.atspi.Text");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");

const QString kSystemWideKey = QStringLiteral("atspi:system-wide");
const QString kPidKeyPrefix = QStringLiteral("atspi:pid:");

const QString kFocusedUIElement = QStringLiteral("AXFocusedUIElement");
const QString kFocusedWindow = QStringLiteral("AXFocusedWindow");
const QString kRole = QStringLiteral("AXRole");
const QString kSubrole = QStringLiteral("AXSubrole");
const QString kSecureTextField = QStringLiteral("AXSecureTextField");
const QString kTitle = QStringLiteral("AXTitle");
const QString kDescription = QStringLiteral("AXDescription");
const QString kChildren = QStringLiteral("AXChildren");
const QString kParent = QStringLiteral("AXParent");
const QString kFocused = QStringLiteral("AXFocused");
const QString kEnabled = QStringLiteral("AXEnabled");
const QString kValue = QStringLiteral("AXValue");
const QString kNumberOfCharacters = QStringLiteral("AXNumberOfCharacters");
const QString kSelectedText = QStringLiteral("AXSelectedText");
const QString kSelectedTextRange = QStringLiteral("AXSelectedTextRange");
const QString kPlaceholderValue = QStringLiteral("AXPlaceholderValue");
const QString kPosition = QStringLiteral("AXPosition");
const QString kSize = QStringLiteral("AXSize");
const QString kFrame = QStringLiteral("AXFrame");
const QString kBoundsForRange = QStringLiteral("AXBoundsForRange");
const QString kStringForRange = QStringLiteral("AXStringForRange");
const QString kEmbeddedObject = QStringLiteral("AXEmbeddedObject");
const QString kShowing = QStringLiteral("AXShowing");
const QString kEditable = QStringLiteral("AXEditable");
const QString kWindow = QStringLiteral("AXWindow");

// What an element holds: where it is, on which connection to the bus.
struct Node {
    AtspiObjectId id;
    std::uint64_t generation = 0;
};

// A state set as GetState gives it: words of 32 bits, lowest first.
struct StateSet {
    QList<uint> words;

    bool has(unsigned state) const
    {
        const auto word = static_cast<qsizetype>(state / 32);
        return words.size() > word && (words[word] >> (state % 32) & 1u) != 0;
    }
};

// The reply's arguments, when they have the signature expected.
std::optional<QList<QVariant>> arguments(const std::optional<QDBusMessage>& reply, QLatin1String signature)
{
    if (!reply || reply->signature() != signature)
        return std::nullopt;
    return reply->arguments();
}

// What tells one call from another: its object, method and arguments.
QString callKey(const AtspiObjectId& id, const QString& interface, const QString& method, const QVariantList& arguments)
{
    QStringList parts{id.key(), interface, method};
    for (const QVariant& argument : arguments)
        parts << argument.toString();
    return parts.join(QLatin1Char('|'));
}

std::optional<QDBusArgument> structured(const QVariant& value, QLatin1String signature)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != signature)
        return std::nullopt;
    return argument;
}

// An object reference, (so); nothing for the null object.
std::optional<AtspiObjectId> readReference(const QDBusArgument& argument)
{
    AtspiObjectId id;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> id.bus >> path;
    argument.endStructure();
    id.path = path.path();
    if (id.bus.isEmpty() || id.path.isEmpty() || id.path == kNullPath)
        return std::nullopt;
    return id;
}

std::optional<AtspiObjectId> reference(const QVariant& value)
{
    const auto argument = structured(value, QLatin1String("(so)"));
    return argument ? readReference(*argument) : std::nullopt;
}

std::vector<AtspiObjectId> references(const QVariant& value)
{
    std::vector<AtspiObjectId> result;
    const auto argument = structured(value, QLatin1String("a(so)"));
    if (!argument)
        return result;
    argument->beginArray();
    while (!argument->atEnd()) {
        if (auto id = readReference(*argument))
            result.push_back(std::move(*id));
    }
    argument->endArray();
    return result;
}

// The rule of Collection.GetMatches for the objects with the focused state:
// (states, match type, attributes, match type, roles, match type,
// interfaces, match type, inverted).
QDBusArgument focusedRule()
{
    QDBusArgument rule;
    rule.beginStructure();
    rule << QList<int>{1 << kStateFocused, 0} << kMatchAll;
    rule << QMap<QString, QString>() << kMatchNone;
    rule << QList<int>{0, 0, 0, 0} << kMatchNone;
    rule << QStringList() << kMatchNone;
    rule << false;
    rule.endStructure();
    return rule;
}

// The blocks of a web page, which are rich-text fields where the page
// makes them editable (a webmail's message body).
bool isWebBlock(unsigned role)
{
    return role == kRoleSection || role == kRoleDocumentFrame || role == kRoleDocumentWeb || role == kRoleHeading;
}

// Whether the role's name depends on the object's states.
bool nameNeedsStates(unsigned role)
{
    return role == kRoleText || isWebBlock(role);
}

QString roleName(unsigned role, bool multiLine, bool editable)
{
    switch (role) {
    case kRoleEntry:
    case kRolePasswordText:
        return QStringLiteral("AXTextField");
    case kRoleText:
        // Qt gives line edits and text edits the same role; the state tells.
        return multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case kRoleParagraph:
    case kRoleDocumentText:
        return QStringLiteral("AXTextArea");
    case kRoleApplication:
        return QStringLiteral("AXApplication");
    default:
        if (editable && isWebBlock(role))
            return QStringLiteral("AXTextArea");
        return atspi::roleName(role);
    }
}

std::optional<AXValue> optionalValue(const std::optional<QString>& text)
{
    return text ? std::optional<AXValue>(*text) : std::nullopt;
}

} // namespace

class AtspiAccessibility::Impl {
public:
    Impl(FrontProcess front, WindowOrigin origin)
        : front_(std::move(front)), origin_(std::move(origin))
    {
        clock_.start();
    }

    // Connected to the accessibility bus, as every lookup starts; what was
    // learnt of the applications on an earlier connection is forgotten. The
    // elements found read on the connection they came from, until a call
    // finds it closed.
    bool connect()
    {
        if (!bus_.connect())
            return false;
        if (bus_.generation() != generation_) {
            generation_ = bus_.generation();
            hungUntil_.clear();
            names_.clear();
            qt_.clear();
            woken_.clear();
            told_.clear();
            pids_.clear();
            interfaces_.clear();
            windows_.clear();
            ahead_.clear();
        }
        return true;
    }

    // The bus answering and turned on; no connection of ours is needed yet,
    // so that the program at rest does not carry one.
    bool trusted(bool prompt)
    {
        if (!bus_.reachable())
            return false;
        if (!bus_.isEnabled() && prompt)
            bus_.enable();
        return bus_.isEnabled();
    }

    // A call on its way to an application.
    struct Pending {
        QString bus;
        QElapsedTimer timer;
        std::optional<QDBusPendingCall> call;
    };

    // Sends one call to the object's application, unless that application
    // recently failed to answer in time or the same call was sent ahead.
    // Calls sent together are answered back to back.
    Pending send(const AtspiObjectId& id, const QString& interface, const QString& method,
                 const QVariantList& arguments = {})
    {
        if (!ahead_.isEmpty()) {
            const auto found = ahead_.find(callKey(id, interface, method, arguments));
            if (found != ahead_.end()) {
                Pending sent = std::move(*found);
                ahead_.erase(found);
                if (sent.call)
                    return sent;
            }
        }
        Pending pending{id.bus, {}, std::nullopt};
        if (!mayAsk(id.bus))
            return pending;
        QDBusMessage message = QDBusMessage::createMethodCall(id.bus, id.path, interface, method);
        message.setArguments(arguments);
        pending.timer.start();
        pending.call = bus_.send(message, callTimeoutMs());
        return pending;
    }

    // Its answer; a call that ran into the time-out marks the application,
    // and the calls sent with it are not waited for. Nothing when the call
    // failed.
    std::optional<QDBusMessage> answer(Pending& pending)
    {
        if (!pending.call || isHung(pending.bus))
            return std::nullopt;
        AtspiBus::Reply reply = bus_.outcome(*pending.call, pending.timer);
        return settle(pending.bus, pending.timer, std::move(reply));
    }

    // A call whose read is likely to come: only within a budget, where
    // nothing but reads happen; it serves one read and ends with the budget.
    void sendAhead(const AtspiObjectId& id, const QString& interface, const QString& method,
                   const QVariantList& arguments)
    {
        constexpr qsizetype kMaxAhead = 16;
        if (budgetEnd_ && ahead_.size() < kMaxAhead)
            ahead_.insert(callKey(id, interface, method, arguments), send(id, interface, method, arguments));
    }

    std::optional<QDBusMessage> ask(const AtspiObjectId& id, const QString& interface, const QString& method,
                                    const QVariantList& arguments = {})
    {
        Pending pending = send(id, interface, method, arguments);
        return answer(pending);
    }

    // The same for the reads that may have been sent ahead.
    std::optional<QDBusMessage> request(const AtspiObjectId& id, AtspiRequests::Method method)
    {
        if (!mayAsk(id.bus))
            return std::nullopt;
        QElapsedTimer timer;
        timer.start();
        AtspiBus::Reply reply = requests_.call(id, method, callTimeoutMs());
        return settle(id.bus, timer, std::move(reply));
    }

    std::optional<QDBusMessage> settle(const QString& bus, const QElapsedTimer& timer, AtspiBus::Reply reply)
    {
        took(timer);
        if (reply.outcome == AtspiBus::Outcome::TimedOut)
            markHung(bus);
        if (!answeredInBudget(bus) || reply.outcome != AtspiBus::Outcome::Answered)
            return std::nullopt;
        return std::move(reply.message);
    }

    Pending sendGet(const AtspiObjectId& id, const QString& interface, const QString& name)
    {
        return send(id, kPropertiesIface, QStringLiteral("Get"), {interface, name});
    }

    std::optional<QVariant> propertyIn(const std::optional<QDBusMessage>& reply)
    {
        const auto values = arguments(reply, QLatin1String("v"));
        if (!values)
            return std::nullopt;
        return values->constFirst().value<QDBusVariant>().variant();
    }

    std::optional<int> intIn(const std::optional<QDBusMessage>& reply)
    {
        const auto value = propertyIn(reply);
        if (!value || value->metaType() != QMetaType::fromType<int>())
            return std::nullopt;
        return value->toInt();
    }

    std::optional<QVariant> property(const AtspiObjectId& id, const QString& interface, const QString& name)
    {
        Pending pending = sendGet(id, interface, name);
        return propertyIn(answer(pending));
    }

    std::optional<int> intProperty(const AtspiObjectId& id, const QString& interface, const QString& name)
    {
        Pending pending = sendGet(id, interface, name);
        return intIn(answer(pending));
    }

    // The toolkit is the application's own, so asked once.
    bool isQt(const QString& bus)
    {
        if (const auto known = qt_.constFind(bus); known != qt_.cend())
            return *known;
        const auto toolkit = property({bus, kRootPath}, kApplicationIface, QStringLiteral("ToolkitName"));
        if (!toolkit)
            return false;
        return *qt_.insert(bus, toolkit->toString() == QLatin1String("Qt"));
    }

    std::optional<QString> stringProperty(const AtspiObjectId& id, const QString& name)
    {
        const auto value = property(id, kAccessibleIface, name);
        if (!value || value->metaType() != QMetaType::fromType<QString>())
            return std::nullopt;
        return value->toString();
    }

    // A call answered with one boolean: whether the application did it.
    bool done(const AtspiObjectId& id, const QString& interface, const QString& method, const QVariantList& args)
    {
        ahead_.clear();
        const auto values = arguments(ask(id, interface, method, args), QLatin1String("b"));
        return values && values->constFirst().toBool();
    }

    std::optional<StateSet> states(const AtspiObjectId& id)
    {
        const auto values = arguments(request(id, AtspiRequests::Method::GetState), QLatin1String("au"));
        if (!values)
            return std::nullopt;
        return StateSet{qdbus_cast<QList<uint>>(values->constFirst())};
    }

    bool hasState(const AtspiObjectId& id, unsigned state)
    {
        const auto set = states(id);
        return set && set->has(state);
    }

    std::optional<unsigned> roleOf(const AtspiObjectId& id)
    {
        const auto values = arguments(request(id, AtspiRequests::Method::GetRole), QLatin1String("u"));
        if (!values)
            return std::nullopt;
        return values->constFirst().toUInt();
    }

    // Whether the object has the interface; what an object has does not
    // change, so it is asked once.
    bool implements(const AtspiObjectId& id, const QString& interface)
    {
        constexpr qsizetype kMaxRemembered = 8192;
        const QString key = id.key();
        auto found = interfaces_.constFind(key);
        if (found == interfaces_.constEnd()) {
            const auto values = arguments(ask(id, kAccessibleIface, QStringLiteral("GetInterfaces")),
                                          QLatin1String("as"));
            if (!values)
                return false;
            if (interfaces_.size() >= kMaxRemembered)
                interfaces_.clear();
            found = interfaces_.insert(key, values->constFirst().toStringList());
        }
        return found->contains(interface);
    }

    std::vector<AtspiObjectId> children(const AtspiObjectId& id)
    {
        if (!mayAsk(id.bus))
            return {};
        QElapsedTimer timer;
        timer.start();
        const AtspiBus::Reply reply = requests_.call(id, AtspiRequests::Method::GetChildren, callTimeoutMs());
        took(timer);
        if (reply.outcome == AtspiBus::Outcome::TimedOut)
            markHung(id.bus);
        if (!answeredInBudget(id.bus) || isHung(id.bus))
            return {};
        if (reply.outcome == AtspiBus::Outcome::Answered && reply.message.signature() == QLatin1String("a(so)"))
            return references(reply.message.arguments().constFirst());
        // Some applications refuse the whole list; ask child by child.
        std::vector<AtspiObjectId> result;
        const int count = intProperty(id, kAccessibleIface, QStringLiteral("ChildCount")).value_or(0);
        for (int i = 0; i < count; ++i) {
            const auto values = arguments(ask(id, kAccessibleIface, QStringLiteral("GetChildAtIndex"), {i}),
                                          QLatin1String("(so)"));
            if (!values)
                break; // the application stopped answering
            if (auto child = reference(values->constFirst()))
                result.push_back(std::move(*child));
        }
        return result;
    }

    static AtspiObjectId desktop() { return {kRegistry, kRootPath}; }

    // The applications on the bus. Each is told once that we read it, as a
    // screen reader does (GetApplicationBusAddress): the ATK bridge (GTK,
    // Firefox, Chromium, LibreOffice) counts us as its client from then on
    // and follows its objects, without which Firefox leaves its pages
    // unnamed and Chromium marks no window active. Nothing waits for the
    // answer; the application reads the calls that follow after it.
    std::vector<AtspiObjectId> applicationRoots()
    {
        constexpr qsizetype kMaxRemembered = 1024;
        std::vector<AtspiObjectId> roots = children(desktop());
        for (const AtspiObjectId& app : roots) {
            if (told_.contains(app.bus))
                continue;
            if (told_.size() >= kMaxRemembered)
                told_.clear();
            told_.insert(app.bus);
            bus_.post(QDBusMessage::createMethodCall(app.bus, app.path, kApplicationIface,
                                                     QStringLiteral("GetApplicationBusAddress")));
        }
        return roots;
    }

    // Answered by the bus itself, so a hung application cannot block it; a
    // bus name keeps its process as long as the bus runs.
    std::optional<std::int64_t> processOf(const QString& bus)
    {
        constexpr qsizetype kMaxRemembered = 1024;
        if (const auto found = pids_.constFind(bus); found != pids_.constEnd())
            return *found;
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        message.setArguments({bus});
        AtspiBus::Reply reply = bus_.call(message, kCallTimeoutMs);
        if (reply.outcome != AtspiBus::Outcome::Answered)
            return std::nullopt;
        const auto values = arguments(std::move(reply.message), QLatin1String("u"));
        if (!values)
            return std::nullopt;
        if (pids_.size() >= kMaxRemembered)
            pids_.clear();
        const std::int64_t pid = values->constFirst().toUInt();
        pids_.insert(bus, pid);
        return pid;
    }

    std::optional<AtspiObjectId> applicationOf(std::int64_t pid)
    {
        if (pid <= 0 || !connect())
            return std::nullopt;
        for (const AtspiObjectId& app : applicationRoots()) {
            if (processOf(app.bus) == pid) {
                wake(app);
                return app;
            }
        }
        return std::nullopt;
    }

    // Chromium and the Electron programs show their pages to accessibility
    // only once a client asks an application for its attributes, as screen
    // readers do; asked once per application.
    void wake(const AtspiObjectId& app)
    {
        if (woken_.contains(app.bus) || isHung(app.bus))
            return;
        woken_.insert(app.bus);
        ask(app, kAccessibleIface, QStringLiteral("GetAttributes"));
    }

    struct Frame {
        AtspiObjectId id;
        StateSet states;
    };

    // The application's window with the active state; all are asked at once.
    std::optional<Frame> activeFrame(const AtspiObjectId& app)
    {
        const std::vector<AtspiObjectId> windows = children(app);
        std::vector<Pending> asked;
        for (const AtspiObjectId& window : windows)
            asked.push_back(send(window, kAccessibleIface, QStringLiteral("GetState")));
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const auto values = arguments(answer(asked[i]), QLatin1String("au"));
            StateSet states{values ? qdbus_cast<QList<uint>>(values->constFirst()) : QList<uint>()};
            if (states.has(kStateActive))
                return Frame{windows[i], std::move(states)};
        }
        return std::nullopt;
    }

    // Some toolkits mark more than the focus FOCUSED: a container above it
    // (LibreOffice), a paragraph the focus left long ago (LibreOffice), the
    // view around a text (Qt). The focus is a text with a caret in it.
    bool holdsCaret(const AtspiObjectId& id)
    {
        if (!implements(id, kTextIface))
            return false;
        const auto caret = intProperty(id, kTextIface, QStringLiteral("CaretOffset"));
        return caret && *caret >= 0;
    }

    std::optional<AtspiObjectId> bestFocused(const std::vector<AtspiObjectId>& candidates)
    {
        if (candidates.size() <= 1)
            return candidates.empty() ? std::nullopt : std::optional(candidates.front());
        for (const AtspiObjectId& candidate : candidates) {
            if (holdsCaret(candidate))
                return candidate;
        }
        return candidates.front();
    }

    std::optional<AtspiObjectId> focusedByCollection(const AtspiObjectId& root)
    {
        constexpr int kMaxMatches = 16;
        if (!implements(root, kCollectionIface))
            return std::nullopt;
        const auto values = arguments(ask(root, kCollectionIface, QStringLiteral("GetMatches"),
                                          {QVariant::fromValue(focusedRule()), kSortCanonical, kMaxMatches, true}),
                                      QLatin1String("a(so)"));
        return values ? bestFocused(references(values->constFirst())) : std::nullopt;
    }

    // Depth first, skipping what is not on screen; bounded so a huge tree
    // cannot stall the caller. Past a FOCUSED object without a caret it looks
    // into that object only: a text inside it may be FOCUSED too.
    std::optional<AtspiObjectId> focusedByWalk(const AtspiObjectId& root)
    {
        constexpr int kMaxVisited = 20000;
        std::vector<AtspiObjectId> pending{root};
        std::optional<AtspiObjectId> first;
        std::size_t outsideFirst = 0; // the pending objects that are not inside it
        int visited = 0;
        while (pending.size() > outsideFirst && visited++ < kMaxVisited) {
            const AtspiObjectId node = std::move(pending.back());
            pending.pop_back();
            if (visited > 1) {
                const auto set = states(node);
                if (!set || !set->has(kStateShowing))
                    continue;
                if (set->has(kStateFocused)) {
                    if (holdsCaret(node))
                        return node;
                    if (!first) {
                        first = node;
                        outsideFirst = pending.size();
                    }
                }
            }
            if (isHung(node.bus))
                return std::nullopt;
            auto kids = children(node);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                pending.push_back(std::move(*it));
        }
        return first;
    }

    std::optional<AtspiObjectId> focusedIn(const AtspiObjectId& app)
    {
        const auto frame = activeFrame(app);
        if (!frame)
            return std::nullopt;
        if (frame->states.has(kStateFocused))
            return frame->id;
        if (auto found = focusedByCollection(frame->id))
            return found;
        if (isHung(frame->id.bus))
            return std::nullopt;
        return focusedByWalk(frame->id);
    }

    std::optional<AtspiObjectId> focusedOfActiveApplication()
    {
        const auto pid = front_ ? front_() : activeApplicationPid();
        if (!pid)
            return std::nullopt;
        const auto app = applicationOf(*pid);
        return app ? focusedIn(*app) : std::nullopt;
    }

    // The application whose window has the active state; our own is left
    // out, its objects answer on this very thread.
    std::optional<std::int64_t> activeApplicationPid()
    {
        if (!connect())
            return std::nullopt;
        for (const AtspiObjectId& app : applicationRoots()) {
            const auto pid = processOf(app.bus);
            if (!pid || *pid == ::getpid() || isHung(app.bus))
                continue;
            if (activeFrame(app))
                return pid;
        }
        return std::nullopt;
    }

    // Whether the application may be asked now: not hung, and time left in
    // the budget. Asking past the budget marks it hung.
    bool mayAsk(const QString& bus)
    {
        if (isHung(bus))
            return false;
        // A call likely to outlast what is left would only keep the
        // application busy with an answer nobody waits for.
        if (budgetEnd_ && (*budgetEnd_ - seconds()) * 1000.0 < lastCallMs_) {
            budgetSpent_ = true;
            markHung(bus);
            return false;
        }
        return answeredInBudget(bus);
    }

    void took(const QElapsedTimer& timer) { lastCallMs_ = static_cast<double>(timer.elapsed()); }

    bool answeredInBudget(const QString& bus)
    {
        if (!budgetEnd_ || seconds() < *budgetEnd_)
            return true;
        budgetSpent_ = true;
        markHung(bus);
        return false;
    }

    // The time-out of the next call: what is left of the budget, at most.
    int callTimeoutMs() const
    {
        if (!budgetEnd_)
            return kCallTimeoutMs;
        const double left = (*budgetEnd_ - seconds()) * 1000.0;
        return std::clamp(static_cast<int>(left) + 1, 1, kCallTimeoutMs);
    }

    void beginBudget(double budget)
    {
        ahead_.clear();
        lastPiece_.reset();
        budgetEnd_ = seconds() + budget;
        budgetSpent_ = false;
        lastCallMs_ = 0;
    }

    void endBudget()
    {
        budgetEnd_.reset();
        ahead_.clear();
    }

    bool isHung(const QString& bus) const
    {
        const auto until = hungUntil_.constFind(bus);
        return until != hungUntil_.constEnd() && seconds() < *until;
    }

    void markHung(const QString& bus) { hungUntil_.insert(bus, seconds() + kHungPauseSeconds); }

    AXElement element(const AtspiObjectId& id) const
    {
        return AXElement{id.key(), std::make_shared<Node>(Node{id, generation_})};
    }

    std::optional<AXValue> optionalElement(const std::optional<AtspiObjectId>& id) const
    {
        return id ? std::optional<AXValue>(element(*id)) : std::nullopt;
    }

    // What is behind a handle: nothing for one of an earlier connection, whose
    // names may now stand for other applications; an application handle made
    // before the application reached the bus is looked up again.
    std::optional<AtspiObjectId> object(const AXElement& element)
    {
        if (element.native) {
            const auto node = std::static_pointer_cast<const Node>(element.native);
            if (!bus_.connected() || node->generation != generation_)
                return std::nullopt;
            return node->id;
        }
        if (element.key.startsWith(kPidKeyPrefix))
            return applicationOf(element.key.mid(kPidKeyPrefix.size()).toLongLong());
        return std::nullopt;
    }

    std::optional<AXValue> read(const AtspiObjectId& id, const QString& name);
    std::optional<AXValue> readText(const AtspiObjectId& id, const QString& name);
    std::optional<AXValue> readComponent(const AtspiObjectId& id, const QString& name);
    std::optional<AXValue> readRange(const AtspiObjectId& id, const QString& name, const AXRange& range);
    std::vector<AXElement> readChildren(const AtspiObjectId& id);
    std::optional<QString> placeholder(const AtspiObjectId& id);
    std::optional<QString> role(const AtspiObjectId& id);
    std::optional<AXRange> selection(const AtspiObjectId& id);
    std::optional<QString> textBetween(const AtspiObjectId& id, int start, int end);
    std::optional<QString> piece(const AtspiObjectId& id, int start, int end);

    bool editable(const AtspiObjectId& id)
    {
        return implements(id, kEditableTextIface) && hasState(id, kStateEditable);
    }

    bool hasText(const AtspiObjectId& id) { return implements(id, kTextIface); }
    bool hasComponent(const AtspiObjectId& id) { return implements(id, kComponentIface); }

    std::optional<AtspiObjectId> parentOf(const AtspiObjectId& id)
    {
        const auto value = property(id, kAccessibleIface, QStringLiteral("Parent"));
        return value ? reference(*value) : std::nullopt;
    }

    // The top-level window holding the object: its ancestor whose parent is
    // the application.
    std::optional<AtspiObjectId> windowOf(const AtspiObjectId& id)
    {
        constexpr int kMaxDepth = 64;
        AtspiObjectId at = id;
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            const auto parent = parentOf(at);
            if (!parent)
                return std::nullopt;
            const auto parentRole = roleOf(*parent);
            if (!parentRole)
                return std::nullopt;
            if (*parentRole == kRoleApplication)
                return at;
            at = *parent;
        }
        return std::nullopt;
    }

    // The window holding the object, remembered: an object stays in its window.
    std::optional<AtspiObjectId> windowHolding(const AtspiObjectId& id)
    {
        constexpr qsizetype kMaxRemembered = 1024;
        const QString key = id.key();
        if (const auto found = windows_.constFind(key); found != windows_.constEnd())
            return *found;
        auto window = windowOf(id);
        if (window) {
            if (windows_.size() >= kMaxRemembered)
                windows_.clear();
            windows_.insert(key, *window);
        }
        return window;
    }

    unsigned coordType() const { return origin_ ? kCoordWindow : kCoordScreen; }

    // What moves the object's extents onto the screen: nothing where they are
    // asked relative to the screen, else its window's origin. Nothing known
    // when the window system cannot place the window: no place is better
    // than a wrong one.
    std::optional<QPointF> originOf(const AtspiObjectId& id)
    {
        if (!origin_)
            return QPointF();
        const auto pid = processOf(id.bus);
        const auto window = pid ? windowHolding(id) : std::nullopt;
        const auto title = window ? stringProperty(*window, QStringLiteral("Name")) : std::nullopt;
        if (!title)
            return std::nullopt;
        return origin_(Window{*pid, *title});
    }

    bool setValue(const AtspiObjectId& id, const QString& text);
    bool replaceRange(const AtspiObjectId& id, const AXRange& range, const QString& text);
    std::optional<AtspiObjectId> embeddedObject(const AtspiObjectId& id, std::int64_t offset);
    bool setSelectedRange(const AtspiObjectId& id, const AXRange& range);

    bool grabFocus(const AtspiObjectId& id)
    {
        return hasComponent(id) && done(id, kComponentIface, QStringLiteral("GrabFocus"), {});
    }

    double seconds() const { return static_cast<double>(clock_.elapsed()) / 1000.0; }

    FrontProcess front_;
    WindowOrigin origin_;
    // An answer of three quarters of the time-out counts as none.
    AtspiBus bus_{kCallTimeoutMs * 3 / 4};
    std::uint64_t generation_ = 0;
    QHash<QString, double> hungUntil_;
    // Application names by bus name, as last read.
    QHash<QString, QString> names_;
    // Whether the application is built on Qt, by bus name.
    QHash<QString, bool> qt_;
    QSet<QString> woken_;
    // The applications told that we read them.
    QSet<QString> told_;
    QHash<QString, std::int64_t> pids_;
    // The interfaces of the objects asked, by key.
    QHash<QString, QStringList> interfaces_;
    // The windows holding the objects whose extents were asked, by key.
    QHash<QString, AtspiObjectId> windows_;
    // Calls sent ahead of their reads, by callKey.
    QHash<QString, Pending> ahead_;
    // The last piece of text read by range: where it ended, in which object.
    struct Piece {
        AtspiObjectId id;
        int end = 0;
    };
    std::optional<Piece> lastPiece_;
    QElapsedTimer clock_;
    std::optional<double> budgetEnd_;
    bool budgetSpent_ = false;
    // How long the previous call of the budget took.
    double lastCallMs_ = 0;
    AtspiRequests requests_{bus_, kCallTimeoutMs, [this](const QString& bus) { return isHung(bus); }};
};

std::optional<QString> AtspiAccessibility::Impl::role(const AtspiObjectId& id)
{
    const auto atspiRole = roleOf(id);
    if (!atspiRole)
        return std::nullopt;
    bool multiLine = false;
    bool editable = false;
    if (nameNeedsStates(*atspiRole)) {
        if (const auto set = states(id)) {
            multiLine = set->has(kStateMultiLine);
            editable = set->has(kStateEditable);
        }
    }
    return roleName(*atspiRole, multiLine, editable);
}

// The children are sent for ahead: a search reads them next.
std::vector<AXElement> AtspiAccessibility::Impl::readChildren(const AtspiObjectId& id)
{
    std::vector<AXElement> elements;
    for (const AtspiObjectId& child : children(id)) {
        requests_.sendAhead(child, AtspiRequests::Method::GetRole);
        requests_.sendAhead(child, AtspiRequests::Method::GetChildren);
        elements.push_back(element(child));
    }
    return elements;
}

std::optional<QString> AtspiAccessibility::Impl::placeholder(const AtspiObjectId& id)
{
    const auto values = arguments(ask(id, kAccessibleIface, QStringLiteral("GetAttributes")), QLatin1String("a{ss}"));
    if (!values)
        return std::nullopt;
    const auto attributes = qdbus_cast<QMap<QString, QString>>(values->constFirst());
    const auto found = attributes.constFind(QStringLiteral("placeholder-text"));
    return found != attributes.constEnd() ? std::optional<QString>(*found) : std::nullopt;
}

// A long text is read piece by piece: a piece that starts where the last one
// ended is one of a series, and the next piece is sent for with it, so that
// the application reads it while this one comes over.
std::optional<QString> AtspiAccessibility::Impl::piece(const AtspiObjectId& id, int start, int end)
{
    const bool series = lastPiece_ && lastPiece_->id == id && lastPiece_->end == start && end > start;
    lastPiece_ = Piece{id, end};
    Pending current = send(id, kTextIface, QStringLiteral("GetText"), {start, end});
    if (series)
        sendAhead(id, kTextIface, QStringLiteral("GetText"), {end, end + (end - start)});
    const auto values = arguments(answer(current), QLatin1String("s"));
    return values ? std::optional<QString>(values->constFirst().toString()) : std::nullopt;
}

std::optional<QString> AtspiAccessibility::Impl::textBetween(const AtspiObjectId& id, int start, int end)
{
    const auto values = arguments(ask(id, kTextIface, QStringLiteral("GetText"), {start, end}), QLatin1String("s"));
    return values ? std::optional<QString>(values->constFirst().toString()) : std::nullopt;
}

// The first selection, else an empty one at the caret; the three are asked
// at once.
std::optional<AXRange> AtspiAccessibility::Impl::selection(const AtspiObjectId& id)
{
    Pending count = send(id, kTextIface, QStringLiteral("GetNSelections"));
    Pending first = send(id, kTextIface, QStringLiteral("GetSelection"), {0});
    Pending caret = sendGet(id, kTextIface, QStringLiteral("CaretOffset"));
    const auto selections = arguments(answer(count), QLatin1String("i"));
    if (!selections)
        return std::nullopt;
    if (selections->constFirst().toInt() > 0) {
        const auto range = arguments(answer(first), QLatin1String("ii"));
        if (!range)
            return std::nullopt;
        const AXRange result{range->at(0).toInt(), range->at(1).toInt() - range->at(0).toInt()};
        if (result.length > 0)
            return result;
    }
    const auto offset = intIn(answer(caret));
    return offset ? std::optional<AXRange>(AXRange{*offset, 0}) : std::nullopt;
}

std::optional<AXValue> AtspiAccessibility::Impl::readText(const AtspiObjectId& id, const QString& name)
{
    if (!hasText(id))
        return std::nullopt;
    if (name == kValue)
        return optionalValue(textBetween(id, 0, -1));
    if (name == kNumberOfCharacters) {
        const auto count = intProperty(id, kTextIface, QStringLiteral("CharacterCount"));
        return count ? std::optional<AXValue>(std::int64_t{*count}) : std::nullopt;
    }
    const auto range = selection(id);
    if (name == kSelectedTextRange)
        return range ? std::optional<AXValue>(*range) : std::nullopt;
    if (name == kSelectedText) {
        if (!range)
            return std::nullopt;
        if (range->length == 0)
            return QString();
        return optionalValue(textBetween(id, static_cast<int>(range->location),
                                         static_cast<int>(range->location + range->length)));
    }
    return std::nullopt;
}

std::optional<AXValue> AtspiAccessibility::Impl::readComponent(const AtspiObjectId& id, const QString& name)
{
    if (!hasComponent(id))
        return std::nullopt;
    const auto values = arguments(ask(id, kComponentIface, QStringLiteral("GetExtents"), {coordType()}),
                                  QLatin1String("(iiii)"));
    const auto extents = values ? structured(values->constFirst(), QLatin1String("(iiii)")) : std::nullopt;
    if (!extents)
        return std::nullopt;
    int x = 0, y = 0, width = 0, height = 0;
    extents->beginStructure();
    *extents >> x >> y >> width >> height;
    extents->endStructure();
    if (name == kSize)
        return QPointF(width, height);
    const auto origin = originOf(id);
    if (!origin)
        return std::nullopt;
    const QRectF frame = QRectF(x, y, width, height).translated(*origin);
    if (name == kPosition)
        return frame.topLeft();
    return frame;
}

std::optional<AXValue> AtspiAccessibility::Impl::readRange(const AtspiObjectId& id, const QString& name,
                                                           const AXRange& range)
{
    if (range.location < 0 || range.length < 0 || !hasText(id))
        return std::nullopt;
    const int start = static_cast<int>(range.location);
    const int end = static_cast<int>(range.location + range.length);
    if (name == kEmbeddedObject)
        return optionalElement(embeddedObject(id, range.location));
    if (name == kBoundsForRange) {
        const auto values = arguments(
            ask(id, kTextIface, QStringLiteral("GetRangeExtents"), {start, end, coordType()}), QLatin1String("iiii"));
        const auto origin = values ? originOf(id) : std::nullopt;
        if (!origin)
            return std::nullopt;
        return QRectF(values->at(0).toInt(), values->at(1).toInt(), values->at(2).toInt(), values->at(3).toInt())
            .translated(*origin);
    }
    if (name == kStringForRange)
        return optionalValue(piece(id, start, end));
    return std::nullopt;
}

std::optional<AXValue> AtspiAccessibility::Impl::read(const AtspiObjectId& id, const QString& name)
{
    if (name == kRole)
        return optionalValue(role(id));
    if (name == kSubrole) {
        // GTK's invisible entries and Qt's password modes both show this role.
        if (roleOf(id) == kRolePasswordText)
            return kSecureTextField;
        return std::nullopt;
    }
    if (name == kTitle || name == kDescription)
        return optionalValue(stringProperty(id, name == kTitle ? QStringLiteral("Name") : QStringLiteral("Description")));
    if (name == kChildren)
        return readChildren(id);
    if (name == kParent)
        return optionalElement(parentOf(id));
    if (name == kFocused || name == kEnabled || name == kShowing || name == kEditable) {
        const unsigned state = name == kFocused   ? kStateFocused
                               : name == kEnabled ? kStateEnabled
                               : name == kShowing ? kStateShowing
                                                  : kStateEditable;
        return hasState(id, state);
    }
    if (name == kWindow)
        return optionalElement(windowOf(id));
    if (name == kFocusedUIElement)
        return optionalElement(focusedIn(id));
    if (name == kFocusedWindow) {
        const auto frame = activeFrame(id);
        return frame ? std::optional<AXValue>(element(frame->id)) : std::nullopt;
    }
    if (name == kPlaceholderValue)
        return optionalValue(placeholder(id));
    if (name == kValue || name == kNumberOfCharacters || name == kSelectedText || name == kSelectedTextRange)
        return readText(id, name);
    // AT-SPI has no activation point: none is made up, so the click rule
    // falls back on the frame and its size.
    if (name == kPosition || name == kSize || name == kFrame)
        return readComponent(id, name);
    return std::nullopt;
}

bool AtspiAccessibility::Impl::setValue(const AtspiObjectId& id, const QString& text)
{
    return editable(id) && done(id, kEditableTextIface, QStringLiteral("SetTextContents"), {text});
}

// Deleting then inserting: AT-SPI has no replacement in one call. The
// insertion's length is in UTF-8 bytes, as GTK, LibreOffice and the browsers
// read it (a length of -1 crashes LibreOffice); Qt cuts the text to that many
// of its own characters, and a longer length makes it drop the rest of the
// field, so Qt is given its count.
bool AtspiAccessibility::Impl::replaceRange(const AtspiObjectId& id, const AXRange& range, const QString& text)
{
    if (!editable(id) || range.location < 0 || range.length < 0)
        return false;
    const int start = static_cast<int>(range.location);
    const int end = static_cast<int>(range.location + range.length);
    if (range.length > 0 && !done(id, kEditableTextIface, QStringLiteral("DeleteText"), {start, end}))
        return false;
    if (text.isEmpty())
        return true;
    const auto length = static_cast<int>(isQt(id.bus) ? text.size() : text.toUtf8().size());
    return done(id, kEditableTextIface, QStringLiteral("InsertText"), {start, text, length});
}

// The object of the link that the character at `offset` stands for.
std::optional<AtspiObjectId> AtspiAccessibility::Impl::embeddedObject(const AtspiObjectId& id, std::int64_t offset)
{
    if (!implements(id, kHypertextIface))
        return std::nullopt;
    const auto index = arguments(ask(id, kHypertextIface, QStringLiteral("GetLinkIndex"), {static_cast<int>(offset)}),
                                 QLatin1String("i"));
    if (!index || index->constFirst().toInt() < 0)
        return std::nullopt;
    const auto link = arguments(ask(id, kHypertextIface, QStringLiteral("GetLink"), {index->constFirst().toInt()}),
                                QLatin1String("(so)"));
    const auto linkId = link ? reference(link->constFirst()) : std::nullopt;
    if (!linkId)
        return std::nullopt;
    const auto object = arguments(ask(*linkId, kHyperlinkIface, QStringLiteral("GetObject"), {0}), QLatin1String("(so)"));
    return object ? reference(object->constFirst()) : std::nullopt;
}

bool AtspiAccessibility::Impl::setSelectedRange(const AtspiObjectId& id, const AXRange& range)
{
    if (range.location < 0 || range.length < 0 || !hasText(id))
        return false;
    const int start = static_cast<int>(range.location);
    const int end = static_cast<int>(range.location + range.length);
    const auto selections = arguments(ask(id, kTextIface, QStringLiteral("GetNSelections")), QLatin1String("i"));
    if (!selections)
        return false;
    const bool selected = selections->constFirst().toInt() > 0;
    if (range.length == 0) {
        // LibreOffice keeps a selection when the caret is set where it
        // already is.
        if (selected && !done(id, kTextIface, QStringLiteral("RemoveSelection"), {0}))
            return false;
        return done(id, kTextIface, QStringLiteral("SetCaretOffset"), {start});
    }
    if (selected)
        return done(id, kTextIface, QStringLiteral("SetSelection"), {0, start, end});
    return done(id, kTextIface, QStringLiteral("AddSelection"), {start, end});
}

std::vector<std::pair<std::int64_t, QString>> AtspiAccessibility::applications()
{
    std::vector<std::pair<std::int64_t, QString>> result;
    if (!d_->connect())
        return result;
    for (const AtspiObjectId& app : d_->applicationRoots()) {
        const auto pid = d_->processOf(app.bus);
        // Our own windows answer on this very thread, which is waiting here:
        // asking them would only run into the time-out.
        if (!pid || *pid == ::getpid())
            continue;
        // A hung application is not asked: the name it gave last time stands.
        if (const auto name = d_->stringProperty(app, QStringLiteral("Name")))
            d_->names_.insert(app.bus, *name);
        result.emplace_back(*pid, d_->names_.value(app.bus));
    }
    return result;
}

AtspiAccessibility::AtspiAccessibility(FrontProcess front, WindowOrigin origin)
    : d_(std::make_unique<Impl>(std::move(front), std::move(origin)))
{
}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isTrusted(bool prompt)
{
    return d_->trusted(prompt);
}

AXElement AtspiAccessibility::systemWide()
{
    return AXElement{kSystemWideKey, nullptr};
}

AXElement AtspiAccessibility::application(std::int64_t pid)
{
    // A lookup starts here; nothing read ahead for an earlier one is used.
    d_->requests_.forget();
    d_->ahead_.clear();
    if (const auto app = d_->applicationOf(pid))
        return d_->element(*app);
    return AXElement{kPidKeyPrefix + QString::number(pid), nullptr};
}

std::optional<AXValue> AtspiAccessibility::attribute(const AXElement& element, const QString& name)
{
    if (element.key == kSystemWideKey) {
        if (name == kRole)
            return QStringLiteral("AXSystemWide");
        if (name != kFocusedUIElement || !d_->connect())
            return std::nullopt;
        return d_->optionalElement(d_->focusedOfActiveApplication());
    }
    const auto id = d_->object(element);
    return id ? d_->read(*id, name) : std::nullopt;
}

std::optional<AXValue> AtspiAccessibility::parameterizedAttribute(const AXElement& element, const QString& name,
                                                                  const AXValue& parameter)
{
    const auto* range = std::get_if<AXRange>(&parameter);
    if (!range)
        return std::nullopt;
    const auto id = d_->object(element);
    return id ? d_->readRange(*id, name, *range) : std::nullopt;
}

QStringList AtspiAccessibility::attributeNames(const AXElement& element)
{
    if (element.key == kSystemWideKey)
        return {kRole, kFocusedUIElement};
    const auto id = d_->object(element);
    if (!id)
        return {};
    QStringList names{kRole, kTitle, kDescription, kChildren, kParent, kFocused, kEnabled};
    if (d_->read(*id, kSubrole))
        names << kSubrole;
    if (d_->role(*id) == QLatin1String("AXApplication"))
        names << kFocusedUIElement << kFocusedWindow;
    if (d_->hasComponent(*id))
        names << kPosition << kSize << kFrame;
    if (d_->hasText(*id))
        names << kValue << kNumberOfCharacters << kSelectedText << kSelectedTextRange;
    if (d_->placeholder(*id))
        names << kPlaceholderValue;
    return names;
}

void AtspiAccessibility::beginBudget(double seconds)
{
    // Connecting to the bus, at the first read or after the bus restarted,
    // is no application's answer: it happens before the budget runs.
    d_->connect();
    d_->beginBudget(seconds);
}

void AtspiAccessibility::endBudget()
{
    d_->endBudget();
}

bool AtspiAccessibility::budgetSpent() const
{
    return d_->budgetSpent_;
}

bool AtspiAccessibility::isSettable(const AXElement& element, const QString& name)
{
    const auto id = d_->object(element);
    if (!id)
        return false;
    if (name == kValue)
        return d_->editable(*id);
    if (name == kFocused)
        return d_->hasState(*id, kStateFocusable);
    if (name == kSelectedTextRange)
        return d_->hasText(*id);
    return false;
}

bool AtspiAccessibility::replaceRange(const AXElement& element, const AXRange& range, const QString& text)
{
    const auto id = d_->object(element);
    return id && d_->replaceRange(*id, range, text);
}

bool AtspiAccessibility::setAttribute(const AXElement& element, const QString& name, const AXValue& value)
{
    const auto id = d_->object(element);
    if (!id)
        return false;
    if (name == kFocused) {
        const auto* on = std::get_if<bool>(&value);
        return on && *on && d_->grabFocus(*id);
    }
    if (name == kValue) {
        const auto* text = std::get_if<QString>(&value);
        return text && d_->setValue(*id, *text);
    }
    if (name == kSelectedTextRange) {
        const auto* range = std::get_if<AXRange>(&value);
        return range && d_->setSelectedRange(*id, *range);
    }
    return false;
}

} // namespace tarvane
