#include "platform/atspi/AtspiAccessibility.h"

#include "platform/atspi/AtspiLibrary.h"
#include "platform/atspi/AtspiRequests.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace tarvane {

namespace {

using ObjectRef = std::shared_ptr<AtspiAccessible>;

// Only reached for objects libatspi made, so only once it is loaded.
const AtspiLibrary& lib()
{
    return AtspiLibrary::get();
}

struct GObjectUnref {
    void operator()(void* object) const { lib().g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

ObjectRef adopt(AtspiAccessible* object)
{
    return object ? ObjectRef(object, GObjectUnref{}) : nullptr;
}

// What an element holds: where it is on the bus and, once a read needs
// libatspi, its object. An element read from a children list over the bus
// finds its object through its parent and its index there.
struct Node {
    AtspiObjectId id;
    ObjectRef object;
    std::shared_ptr<Node> parent;
    int index = -1;
};

const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");

QString takeString(gchar* text)
{
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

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

// The blocks of a web page, which are rich-text fields where the page
// makes them editable (a webmail's message body).
bool isWebBlock(AtspiRole role)
{
    return role == ATSPI_ROLE_SECTION || role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_DOCUMENT_WEB
           || role == ATSPI_ROLE_HEADING;
}

// Whether the role's name depends on the object's states.
bool nameNeedsStates(AtspiRole role)
{
    return role == ATSPI_ROLE_TEXT || isWebBlock(role);
}

QString roleName(AtspiRole role, bool multiLine, bool editable)
{
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return QStringLiteral("AXTextField");
    case ATSPI_ROLE_TEXT:
        // Qt gives line edits and text edits the same role; the state tells.
        return multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return QStringLiteral("AXTextArea");
    case ATSPI_ROLE_APPLICATION:
        return QStringLiteral("AXApplication");
    default:
        if (editable && isWebBlock(role))
            return QStringLiteral("AXTextArea");
        return takeString(lib().atspi_role_get_name(role));
    }
}

// org.a11y.Status on the session bus: whether assistive technologies are on.
class A11yStatus {
public:
    A11yStatus()
        : bus_(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
               QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus())
    {
        bus_.setTimeout(1000);
    }

    bool busReachable()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            return false;
        QDBusInterface a11y(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                            QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
        a11y.setTimeout(1000);
        const QDBusReply<QString> address = a11y.call(QStringLiteral("GetAddress"));
        return address.isValid() && !address.value().isEmpty();
    }

    bool isEnabled()
    {
        const QDBusReply<QDBusVariant> reply =
            bus_.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"));
        return reply.isValid() && reply.value().variant().toBool();
    }

    void enable()
    {
        bus_.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                  QVariant::fromValue(QDBusVariant(true)));
    }

private:
    QDBusInterface bus_;
};

} // namespace

class AtspiAccessibility::Impl {
public:
    explicit Impl(FrontProcess front)
        : front_(std::move(front))
    {
        clock_.start();
    }

    // libatspi aborts when it cannot reach a bus, so it is loaded and started
    // only once the accessibility bus answers, at the first read.
    bool ready()
    {
        if (initialised_)
            return true;
        if (!status_.busReachable() || !AtspiLibrary::load())
            return false;
        if (lib().atspi_init() > 1)
            return false;
        lib().atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
        // Without it every read goes through libatspi, one round trip each.
        requests_.connect();
        initialised_ = true;
        return true;
    }

    // The bus answering and turned on; libatspi waits for the first read, so
    // that the program at rest does not carry it.
    bool trusted(bool prompt)
    {
        if (!status_.busReachable())
            return false;
        if (!status_.isEnabled() && prompt)
            status_.enable();
        return status_.isEnabled();
    }

    // Runs one call to the object's application, unless that application
    // recently failed to answer in time; a call that ran into the time-out
    // marks it. `call` returns nothing when it failed.
    template <typename T>
    std::optional<T> ask(AtspiAccessible* object, const std::function<std::optional<T>(GError**)>& call)
    {
        if (!object)
            return std::nullopt;
        const QString bus = busName(object);
        if (!mayAsk(bus))
            return std::nullopt;
        QElapsedTimer timer;
        timer.start();
        GError* error = nullptr;
        lib().atspi_set_timeout(callTimeoutMs(), kCallTimeoutMs);
        std::optional<T> result = call(&error);
        took(timer);
        if (timer.elapsed() >= kCallTimeoutMs * 3 / 4) {
            markHung(bus);
            result.reset();
        }
        if (!answeredInBudget(bus))
            result.reset();
        if (error) {
            g_error_free(error);
            result.reset();
        }
        return result;
    }

    bool hasState(AtspiAccessible* object, AtspiStateType state)
    {
        const auto contains = ask<bool>(object, [&](GError**) -> std::optional<bool> {
            GPtr<AtspiStateSet> states(lib().atspi_accessible_get_state_set(object));
            if (!states)
                return std::nullopt;
            return lib().atspi_state_set_contains(states.get(), state) != FALSE;
        });
        return contains.value_or(false);
    }

    // An interface of the object; asking may reach the application, so it is
    // bounded like any other call.
    template <typename Iface>
    GPtr<Iface> iface(AtspiAccessible* object, Iface* (*get)(AtspiAccessible*))
    {
        Iface* found = nullptr;
        ask<bool>(object, [&](GError**) -> std::optional<bool> {
            found = get(object);
            return true;
        });
        return GPtr<Iface>(found);
    }

    std::vector<ObjectRef> children(AtspiAccessible* object)
    {
        std::vector<ObjectRef> result;
        const int count = ask<int>(object, [&](GError** error) -> std::optional<int> {
                              return lib().atspi_accessible_get_child_count(object, error);
                          }).value_or(0);
        for (int i = 0; i < count; ++i) {
            auto child = ask<ObjectRef>(object, [&](GError** error) -> std::optional<ObjectRef> {
                return adopt(lib().atspi_accessible_get_child_at_index(object, i, error));
            });
            if (!child)
                break; // the application stopped answering
            if (*child)
                result.push_back(std::move(*child));
        }
        return result;
    }

    ObjectRef applicationOf(std::int64_t pid)
    {
        if (pid <= 0 || !ready())
            return nullptr;
        GPtr<AtspiAccessible> desktop(lib().atspi_get_desktop(0));
        if (!desktop)
            return nullptr;
        for (const ObjectRef& app : children(desktop.get())) {
            // Answered by the bus itself, so a hung application cannot block it.
            GError* error = nullptr;
            const guint appPid = lib().atspi_accessible_get_process_id(app.get(), &error);
            if (error) {
                g_error_free(error);
                continue;
            }
            if (appPid == pid) {
                wake(app.get());
                return app;
            }
        }
        return nullptr;
    }

    // Chromium and the Electron programs show their pages to accessibility
    // only once a client asks an application for its attributes, as screen
    // readers do; asked once per application.
    void wake(AtspiAccessible* app)
    {
        const QString bus = busName(app);
        if (woken_.contains(bus) || isHung(bus))
            return;
        woken_.insert(bus);
        ask<bool>(app, [&](GError** error) -> std::optional<bool> {
            if (GHashTable* attributes = lib().atspi_accessible_get_attributes(app, error))
                g_hash_table_unref(attributes);
            return true;
        });
    }

    ObjectRef activeFrame(AtspiAccessible* app)
    {
        for (ObjectRef& window : children(app)) {
            if (hasState(window.get(), ATSPI_STATE_ACTIVE))
                return std::move(window);
        }
        return nullptr;
    }

    // Some toolkits mark more than the focus FOCUSED: a container above it
    // (LibreOffice), a paragraph the focus left long ago (LibreOffice), the
    // view around a text (Qt). The focus is a text with a caret in it.
    bool holdsCaret(AtspiAccessible* object)
    {
        GPtr<AtspiText> text(iface<AtspiText>(object, lib().atspi_accessible_get_text_iface));
        if (!text)
            return false;
        const auto caret = ask<int>(object, [&](GError** error) -> std::optional<int> {
            return lib().atspi_text_get_caret_offset(text.get(), error);
        });
        return caret && *caret >= 0;
    }

    ObjectRef bestFocused(std::vector<ObjectRef> candidates)
    {
        if (candidates.size() <= 1)
            return candidates.empty() ? nullptr : std::move(candidates.front());
        for (ObjectRef& candidate : candidates) {
            if (holdsCaret(candidate.get()))
                return std::move(candidate);
        }
        return std::move(candidates.front());
    }

    ObjectRef focusedByCollection(AtspiAccessible* root)
    {
        constexpr int kMaxMatches = 16;
        GPtr<AtspiCollection> collection(iface<AtspiCollection>(root, lib().atspi_accessible_get_collection_iface));
        if (!collection)
            return nullptr;
        GPtr<AtspiStateSet> focused(lib().atspi_state_set_new(nullptr));
        lib().atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
        GPtr<AtspiMatchRule> rule(lib().atspi_match_rule_new(focused.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                       ATSPI_Collection_MATCH_NONE, nullptr,
                                                       ATSPI_Collection_MATCH_NONE, nullptr,
                                                       ATSPI_Collection_MATCH_NONE, FALSE));
        auto found = ask<std::vector<ObjectRef>>(root, [&](GError** error) -> std::optional<std::vector<ObjectRef>> {
            GArray* matches = lib().atspi_collection_get_matches(collection.get(), rule.get(),
                                                           ATSPI_Collection_SORT_ORDER_CANONICAL, kMaxMatches, TRUE,
                                                           error);
            if (!matches)
                return std::nullopt;
            std::vector<ObjectRef> all;
            for (guint i = 0; i < matches->len; ++i)
                all.push_back(adopt(g_array_index(matches, AtspiAccessible*, i)));
            g_array_free(matches, TRUE);
            return all;
        });
        return found ? bestFocused(std::move(*found)) : nullptr;
    }

    // Depth first, skipping what is not on screen; bounded so a huge tree
    // cannot stall the caller. Past a FOCUSED object without a caret it looks
    // into that object only: a text inside it may be FOCUSED too.
    ObjectRef focusedByWalk(const ObjectRef& root)
    {
        constexpr int kMaxVisited = 20000;
        std::vector<ObjectRef> pending{root};
        ObjectRef first;
        std::size_t outsideFirst = 0; // the pending objects that are not inside it
        int visited = 0;
        while (pending.size() > outsideFirst && visited++ < kMaxVisited) {
            ObjectRef node = std::move(pending.back());
            pending.pop_back();
            if (node != root && !hasState(node.get(), ATSPI_STATE_SHOWING))
                continue;
            if (node != root && hasState(node.get(), ATSPI_STATE_FOCUSED)) {
                if (holdsCaret(node.get()))
                    return node;
                if (!first) {
                    first = node;
                    outsideFirst = pending.size();
                }
            }
            if (isHung(node.get()))
                return nullptr;
            auto kids = children(node.get());
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                pending.push_back(std::move(*it));
        }
        return first;
    }

    ObjectRef focusedIn(AtspiAccessible* app)
    {
        // We listen to no events, so what libatspi cached may be stale.
        lib().atspi_accessible_clear_cache(app);
        ObjectRef frame = activeFrame(app);
        if (!frame)
            return nullptr;
        if (hasState(frame.get(), ATSPI_STATE_FOCUSED))
            return frame;
        if (ObjectRef found = focusedByCollection(frame.get()))
            return found;
        if (isHung(frame.get()))
            return nullptr;
        return focusedByWalk(frame);
    }

    ObjectRef focusedOfActiveApplication()
    {
        const auto pid = front_ ? front_() : activeApplicationPid();
        if (!pid)
            return nullptr;
        const ObjectRef app = applicationOf(*pid);
        return app ? focusedIn(app.get()) : nullptr;
    }

    // The application whose window has the active state; our own is left
    // out, its objects answer on this very thread.
    std::optional<std::int64_t> activeApplicationPid()
    {
        if (!ready())
            return std::nullopt;
        GPtr<AtspiAccessible> desktop(lib().atspi_get_desktop(0));
        if (!desktop)
            return std::nullopt;
        for (const ObjectRef& app : children(desktop.get())) {
            GError* error = nullptr;
            const guint pid = lib().atspi_accessible_get_process_id(app.get(), &error);
            if (error) {
                g_error_free(error);
                continue;
            }
            if (pid == static_cast<guint>(::getpid()) || isHung(app.get()))
                continue;
            lib().atspi_accessible_clear_cache(app.get());
            if (activeFrame(app.get()))
                return pid;
        }
        return std::nullopt;
    }

    bool isHung(AtspiAccessible* object) const { return isHung(busName(object)); }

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
        budgetEnd_ = seconds() + budget;
        budgetSpent_ = false;
        lastCallMs_ = 0;
    }

    void endBudget()
    {
        budgetEnd_.reset();
        if (initialised_)
            lib().atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
    }

    bool isHung(const QString& bus) const
    {
        const auto until = hungUntil_.constFind(bus);
        return until != hungUntil_.constEnd() && seconds() < *until;
    }

    void markHung(const QString& bus) { hungUntil_.insert(bus, seconds() + kHungPauseSeconds); }

    static QString busName(AtspiAccessible* object)
    {
        const auto* base = reinterpret_cast<const AtspiObject*>(object);
        return base->app && base->app->bus_name ? QString::fromUtf8(base->app->bus_name) : QString();
    }

    static AtspiObjectId idOf(AtspiAccessible* object)
    {
        return {busName(object), QString::fromUtf8(reinterpret_cast<const AtspiObject*>(object)->path)};
    }

    static AXElement element(std::shared_ptr<Node> node)
    {
        QString key = node->id.key();
        return AXElement{std::move(key), std::move(node)};
    }

    static AXElement element(ObjectRef object)
    {
        if (!object)
            return {};
        AtspiObjectId id = idOf(object.get());
        return element(std::make_shared<Node>(Node{std::move(id), std::move(object), nullptr, -1}));
    }

    // What is behind a handle; an application handle made before the
    // application reached the bus is looked up again.
    std::shared_ptr<Node> node(const AXElement& element)
    {
        if (element.native)
            return std::static_pointer_cast<Node>(element.native);
        if (element.key.startsWith(kPidKeyPrefix)) {
            if (ObjectRef app = applicationOf(element.key.mid(kPidKeyPrefix.size()).toLongLong()))
                return std::make_shared<Node>(Node{idOf(app.get()), std::move(app), nullptr, -1});
        }
        return nullptr;
    }

    ObjectRef object(const AXElement& element)
    {
        const auto found = node(element);
        return found ? resolve(*found) : nullptr;
    }

    // The libatspi object of an element read over the bus: its parent's child
    // at the same index, else, when the children moved, the one at its path.
    ObjectRef resolve(Node& node)
    {
        if (node.object || !node.parent)
            return node.object;
        const ObjectRef parent = resolve(*node.parent);
        if (!parent)
            return nullptr;
        auto child = ask<ObjectRef>(parent.get(), [&](GError** error) -> std::optional<ObjectRef> {
            return adopt(lib().atspi_accessible_get_child_at_index(parent.get(), node.index, error));
        });
        if (child && *child && idOf(child->get()) == node.id) {
            node.object = std::move(*child);
        } else if (!isHung(node.id.bus)) {
            for (ObjectRef& candidate : children(parent.get())) {
                if (idOf(candidate.get()) == node.id) {
                    node.object = std::move(candidate);
                    break;
                }
            }
        }
        if (node.object)
            node.parent.reset();
        return node.object;
    }

    // Roles and children are read over our own connection, and the children's
    // are sent for ahead: a search reads them next.
    bool readsOverBus(const QString& name) const
    {
        return requests_.connected() && (name == kRole || name == kChildren);
    }
    std::optional<AXValue> readOverBus(const std::shared_ptr<Node>& node, const QString& name);
    std::optional<QDBusMessage> request(const AtspiObjectId& id, AtspiRequests::Method method);
    std::optional<QString> roleOverBus(const Node& node);
    std::vector<AXElement> childrenOverBus(const std::shared_ptr<Node>& node);

    std::optional<AXValue> read(AtspiAccessible* object, const QString& name);
    std::optional<AXValue> readText(AtspiAccessible* object, const QString& name);
    std::optional<AXValue> readComponent(AtspiAccessible* object, const QString& name);
    std::optional<QString> placeholder(AtspiAccessible* object);
    std::optional<QString> role(AtspiAccessible* object);

    bool editable(AtspiAccessible* object)
    {
        lib().atspi_accessible_clear_cache(object);
        GPtr<AtspiEditableText> text(iface<AtspiEditableText>(object, lib().atspi_accessible_get_editable_text_iface));
        return text && hasState(object, ATSPI_STATE_EDITABLE);
    }

    bool hasText(AtspiAccessible* object)
    {
        return GPtr<AtspiText>(iface<AtspiText>(object, lib().atspi_accessible_get_text_iface)) != nullptr;
    }

    bool hasComponent(AtspiAccessible* object)
    {
        return GPtr<AtspiComponent>(iface<AtspiComponent>(object, lib().atspi_accessible_get_component_iface)) != nullptr;
    }

    bool setValue(AtspiAccessible* object, const QString& text);
    bool replaceRange(AtspiAccessible* object, const AXRange& range, const QString& text);
    ObjectRef embeddedObject(AtspiAccessible* object, std::int64_t offset);

    // The top-level window holding the object: its ancestor whose parent is
    // the application.
    ObjectRef windowOf(AtspiAccessible* object)
    {
        constexpr int kMaxDepth = 64;
        ObjectRef at = adopt(static_cast<AtspiAccessible*>((lib().g_object_ref)(object)));
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            auto parent = ask<ObjectRef>(at.get(), [&](GError** error) -> std::optional<ObjectRef> {
                return adopt(lib().atspi_accessible_get_parent(at.get(), error));
            });
            if (!parent || !*parent)
                return nullptr;
            const auto parentRole = ask<AtspiRole>(parent->get(), [&](GError** error) -> std::optional<AtspiRole> {
                return lib().atspi_accessible_get_role(parent->get(), error);
            });
            if (!parentRole)
                return nullptr;
            if (*parentRole == ATSPI_ROLE_APPLICATION)
                return at;
            at = std::move(*parent);
        }
        return nullptr;
    }
    bool setSelectedRange(AtspiAccessible* object, const AXRange& range);
    bool grabFocus(AtspiAccessible* object);

    double seconds() const { return static_cast<double>(clock_.elapsed()) / 1000.0; }

    FrontProcess front_;
    A11yStatus status_;
    bool initialised_ = false;
    QHash<QString, double> hungUntil_;
    // Application names by bus name, as last read.
    QHash<QString, QString> names_;
    QSet<QString> woken_;
    QElapsedTimer clock_;
    std::optional<double> budgetEnd_;
    bool budgetSpent_ = false;
    // How long the previous call of the budget took.
    double lastCallMs_ = 0;
    AtspiRequests requests_{kCallTimeoutMs, [this](const QString& bus) { return isHung(bus); }};
};

std::optional<QDBusMessage> AtspiAccessibility::Impl::request(const AtspiObjectId& id, AtspiRequests::Method method)
{
    if (!mayAsk(id.bus))
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    AtspiRequests::Reply reply = requests_.call(id, method);
    took(timer);
    if (reply.outcome == AtspiRequests::Outcome::TimedOut)
        markHung(id.bus);
    if (!answeredInBudget(id.bus) || reply.outcome != AtspiRequests::Outcome::Answered)
        return std::nullopt;
    return std::move(reply.message);
}

std::optional<QString> AtspiAccessibility::Impl::roleOverBus(const Node& node)
{
    const auto reply = request(node.id, AtspiRequests::Method::GetRole);
    if (!reply || reply->signature() != QLatin1String("u"))
        return std::nullopt;
    const auto role = static_cast<AtspiRole>(reply->arguments().constFirst().toUInt());
    bool multiLine = false;
    bool editable = false;
    if (nameNeedsStates(role)) {
        const auto states = request(node.id, AtspiRequests::Method::GetState);
        if (states && states->signature() == QLatin1String("au")) {
            const auto words = qdbus_cast<QList<uint>>(states->arguments().constFirst());
            const auto has = [&words](int bit) {
                return words.size() > bit / 32 && (words[bit / 32] >> (bit % 32) & 1u) != 0;
            };
            multiLine = has(ATSPI_STATE_MULTI_LINE);
            editable = has(ATSPI_STATE_EDITABLE);
        }
    }
    return roleName(role, multiLine, editable);
}

std::vector<AXElement> AtspiAccessibility::Impl::childrenOverBus(const std::shared_ptr<Node>& node)
{
    std::vector<AXElement> elements;
    if (!mayAsk(node->id.bus))
        return elements;
    QElapsedTimer timer;
    timer.start();
    const AtspiRequests::Reply reply = requests_.call(node->id, AtspiRequests::Method::GetChildren);
    took(timer);
    if (reply.outcome == AtspiRequests::Outcome::TimedOut)
        markHung(node->id.bus);
    if (!answeredInBudget(node->id.bus) || isHung(node->id.bus))
        return elements;
    if (reply.outcome != AtspiRequests::Outcome::Answered || reply.message.signature() != QLatin1String("a(so)")) {
        // Some applications refuse the whole list; ask child by child.
        if (const ObjectRef object = resolve(*node))
            for (ObjectRef& child : children(object.get()))
                elements.push_back(element(std::move(child)));
        return elements;
    }
    const auto list = reply.message.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    for (int index = 0; !list.atEnd(); ++index) {
        AtspiObjectId id;
        QDBusObjectPath path;
        list.beginStructure();
        list >> id.bus >> path;
        list.endStructure();
        id.path = path.path();
        if (id.bus.isEmpty() || id.path == kNullPath)
            continue;
        requests_.sendAhead(id, AtspiRequests::Method::GetRole);
        requests_.sendAhead(id, AtspiRequests::Method::GetChildren);
        elements.push_back(element(std::make_shared<Node>(Node{std::move(id), nullptr, node, index})));
    }
    list.endArray();
    return elements;
}

std::optional<AXValue> AtspiAccessibility::Impl::readOverBus(const std::shared_ptr<Node>& node, const QString& name)
{
    if (name == kChildren)
        return childrenOverBus(node);
    auto text = roleOverBus(*node);
    return text ? std::optional<AXValue>(*text) : std::nullopt;
}

std::optional<QString> AtspiAccessibility::Impl::role(AtspiAccessible* object)
{
    const auto atspiRole = ask<AtspiRole>(object, [&](GError** error) -> std::optional<AtspiRole> {
        return lib().atspi_accessible_get_role(object, error);
    });
    if (!atspiRole)
        return std::nullopt;
    const bool multiLine = *atspiRole == ATSPI_ROLE_TEXT && hasState(object, ATSPI_STATE_MULTI_LINE);
    const bool editable = isWebBlock(*atspiRole) && hasState(object, ATSPI_STATE_EDITABLE);
    return roleName(*atspiRole, multiLine, editable);
}

std::optional<QString> AtspiAccessibility::Impl::placeholder(AtspiAccessible* object)
{
    return ask<QString>(object, [&](GError** error) -> std::optional<QString> {
        GHashTable* attributes = lib().atspi_accessible_get_attributes(object, error);
        if (!attributes)
            return std::nullopt;
        std::optional<QString> text;
        if (const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes, "placeholder-text")))
            text = QString::fromUtf8(value);
        g_hash_table_unref(attributes);
        return text;
    });
}

std::optional<AXValue> AtspiAccessibility::Impl::readText(AtspiAccessible* object, const QString& name)
{
    GPtr<AtspiText> text(iface<AtspiText>(object, lib().atspi_accessible_get_text_iface));
    if (!text)
        return std::nullopt;
    AtspiText* iface = text.get();
    // The first selection, else an empty one at the caret.
    auto selection = [&]() -> std::optional<AXRange> {
        return ask<AXRange>(object, [&](GError** error) -> std::optional<AXRange> {
            if (lib().atspi_text_get_n_selections(iface, error) > 0 && !*error) {
                AtspiRange* range = lib().atspi_text_get_selection(iface, 0, error);
                if (!range)
                    return std::nullopt;
                const AXRange result{range->start_offset, range->end_offset - range->start_offset};
                g_free(range);
                if (result.length > 0)
                    return result;
            }
            if (*error)
                return std::nullopt;
            return AXRange{lib().atspi_text_get_caret_offset(iface, error), 0};
        });
    };
    auto textBetween = [&](int start, int end) {
        return ask<QString>(object, [&](GError** error) -> std::optional<QString> {
            gchar* chars = lib().atspi_text_get_text(iface, start, end, error);
            if (!chars)
                return std::nullopt;
            return takeString(chars);
        });
    };

    if (name == kValue)
        return textBetween(0, -1);
    if (name == kNumberOfCharacters) {
        auto count = ask<std::int64_t>(object, [&](GError** error) -> std::optional<std::int64_t> {
            return lib().atspi_text_get_character_count(iface, error);
        });
        return count;
    }
    if (name == kSelectedTextRange)
        return selection();
    if (name == kSelectedText) {
        const auto range = selection();
        if (!range)
            return std::nullopt;
        if (range->length == 0)
            return QString();
        return textBetween(static_cast<int>(range->location), static_cast<int>(range->location + range->length));
    }
    return std::nullopt;
}

std::optional<AXValue> AtspiAccessibility::Impl::readComponent(AtspiAccessible* object, const QString& name)
{
    GPtr<AtspiComponent> component(iface<AtspiComponent>(object, lib().atspi_accessible_get_component_iface));
    if (!component)
        return std::nullopt;
    const auto frame = ask<QRectF>(object, [&](GError** error) -> std::optional<QRectF> {
        AtspiRect* rect = lib().atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error);
        if (!rect)
            return std::nullopt;
        const QRectF result(rect->x, rect->y, rect->width, rect->height);
        g_free(rect);
        return result;
    });
    if (!frame)
        return std::nullopt;
    if (name == kPosition)
        return frame->topLeft();
    if (name == kSize)
        return QPointF(frame->width(), frame->height());
    return *frame;
}

std::optional<AXValue> AtspiAccessibility::Impl::read(AtspiAccessible* object, const QString& name)
{
    if (name == kRole) {
        auto text = role(object);
        return text ? std::optional<AXValue>(*text) : std::nullopt;
    }
    if (name == kSubrole) {
        // GTK's invisible entries and Qt's password modes both show this role.
        const auto atspiRole = ask<AtspiRole>(object, [&](GError** error) -> std::optional<AtspiRole> {
            return lib().atspi_accessible_get_role(object, error);
        });
        if (atspiRole == ATSPI_ROLE_PASSWORD_TEXT)
            return kSecureTextField;
        return std::nullopt;
    }
    if (name == kTitle || name == kDescription) {
        auto text = ask<QString>(object, [&](GError** error) -> std::optional<QString> {
            gchar* chars = name == kTitle ? lib().atspi_accessible_get_name(object, error)
                                          : lib().atspi_accessible_get_description(object, error);
            if (!chars)
                return std::nullopt;
            return takeString(chars);
        });
        return text ? std::optional<AXValue>(*text) : std::nullopt;
    }
    if (name == kChildren) {
        std::vector<AXElement> elements;
        for (ObjectRef& child : children(object))
            elements.push_back(element(std::move(child)));
        return elements;
    }
    if (name == kParent) {
        auto parent = ask<ObjectRef>(object, [&](GError** error) -> std::optional<ObjectRef> {
            return adopt(lib().atspi_accessible_get_parent(object, error));
        });
        if (!parent || !*parent)
            return std::nullopt;
        return element(std::move(*parent));
    }
    if (name == kFocused || name == kEnabled || name == kShowing || name == kEditable) {
        lib().atspi_accessible_clear_cache(object);
        const AtspiStateType state = name == kFocused   ? ATSPI_STATE_FOCUSED
                                     : name == kEnabled ? ATSPI_STATE_ENABLED
                                     : name == kShowing ? ATSPI_STATE_SHOWING
                                                        : ATSPI_STATE_EDITABLE;
        return hasState(object, state);
    }
    if (name == kWindow) {
        ObjectRef window = windowOf(object);
        return window ? std::optional<AXValue>(element(std::move(window))) : std::nullopt;
    }
    if (name == kFocusedUIElement) {
        ObjectRef focused = focusedIn(object);
        return focused ? std::optional<AXValue>(element(std::move(focused))) : std::nullopt;
    }
    if (name == kFocusedWindow) {
        ObjectRef frame = activeFrame(object);
        return frame ? std::optional<AXValue>(element(std::move(frame))) : std::nullopt;
    }
    if (name == kPlaceholderValue) {
        auto text = placeholder(object);
        return text ? std::optional<AXValue>(*text) : std::nullopt;
    }
    if (name == kValue || name == kNumberOfCharacters || name == kSelectedText || name == kSelectedTextRange)
        return readText(object, name);
    // AT-SPI has no activation point: none is made up, so the click rule
    // falls back on the frame and its size.
    if (name == kPosition || name == kSize || name == kFrame)
        return readComponent(object, name);
    return std::nullopt;
}

bool AtspiAccessibility::Impl::setValue(AtspiAccessible* object, const QString& text)
{
    if (!editable(object))
        return false;
    GPtr<AtspiEditableText> editableText(iface<AtspiEditableText>(object, lib().atspi_accessible_get_editable_text_iface));
    const QByteArray utf8 = text.toUtf8();
    return ask<bool>(object, [&](GError** error) -> std::optional<bool> {
               return lib().atspi_editable_text_set_text_contents(editableText.get(), utf8.constData(), error) != FALSE;
           }).value_or(false);
}

// Deleting then inserting: AT-SPI has no replacement in one call. The
// insertion's length is in UTF-8 bytes, as GTK and LibreOffice read it (a
// length of -1 crashes LibreOffice).
bool AtspiAccessibility::Impl::replaceRange(AtspiAccessible* object, const AXRange& range, const QString& text)
{
    if (!editable(object) || range.location < 0 || range.length < 0)
        return false;
    GPtr<AtspiEditableText> editableText(iface<AtspiEditableText>(object, lib().atspi_accessible_get_editable_text_iface));
    const int start = static_cast<int>(range.location);
    const int end = static_cast<int>(range.location + range.length);
    if (range.length > 0) {
        const bool deleted = ask<bool>(object, [&](GError** error) -> std::optional<bool> {
                                 return lib().atspi_editable_text_delete_text(editableText.get(), start, end, error)
                                        != FALSE;
                             }).value_or(false);
        if (!deleted)
            return false;
    }
    if (text.isEmpty())
        return true;
    const QByteArray utf8 = text.toUtf8();
    return ask<bool>(object, [&](GError** error) -> std::optional<bool> {
               return lib().atspi_editable_text_insert_text(editableText.get(), start, utf8.constData(),
                                                           static_cast<gint>(utf8.size()), error)
                      != FALSE;
           }).value_or(false);
}

ObjectRef AtspiAccessibility::Impl::embeddedObject(AtspiAccessible* object, std::int64_t offset)
{
    GPtr<AtspiHypertext> hypertext(iface<AtspiHypertext>(object, lib().atspi_accessible_get_hypertext_iface));
    if (!hypertext)
        return nullptr;
    auto found = ask<ObjectRef>(object, [&](GError** error) -> std::optional<ObjectRef> {
        const int index = lib().atspi_hypertext_get_link_index(hypertext.get(), static_cast<int>(offset), error);
        if (*error || index < 0)
            return std::nullopt;
        GPtr<AtspiHyperlink> link(lib().atspi_hypertext_get_link(hypertext.get(), index, error));
        if (!link || *error)
            return std::nullopt;
        return adopt(lib().atspi_hyperlink_get_object(link.get(), 0, error));
    });
    return found.value_or(nullptr);
}

bool AtspiAccessibility::Impl::setSelectedRange(AtspiAccessible* object, const AXRange& range)
{
    GPtr<AtspiText> text(iface<AtspiText>(object, lib().atspi_accessible_get_text_iface));
    if (!text || range.location < 0 || range.length < 0)
        return false;
    const int start = static_cast<int>(range.location);
    const int end = static_cast<int>(range.location + range.length);
    return ask<bool>(object, [&](GError** error) -> std::optional<bool> {
               const int selections = lib().atspi_text_get_n_selections(text.get(), error);
               if (*error)
                   return std::nullopt;
               if (range.length == 0) {
                   // LibreOffice keeps a selection when the caret is set
                   // where it already is.
                   if (selections > 0 && !lib().atspi_text_remove_selection(text.get(), 0, error))
                       return std::nullopt;
                   return lib().atspi_text_set_caret_offset(text.get(), start, error) != FALSE;
               }
               const gboolean done = selections > 0 ? lib().atspi_text_set_selection(text.get(), 0, start, end, error)
                                                    : lib().atspi_text_add_selection(text.get(), start, end, error);
               return done != FALSE;
           }).value_or(false);
}

bool AtspiAccessibility::Impl::grabFocus(AtspiAccessible* object)
{
    GPtr<AtspiComponent> component(iface<AtspiComponent>(object, lib().atspi_accessible_get_component_iface));
    if (!component)
        return false;
    return ask<bool>(object, [&](GError** error) -> std::optional<bool> {
               return lib().atspi_component_grab_focus(component.get(), error) != FALSE;
           }).value_or(false);
}

std::vector<std::pair<std::int64_t, QString>> AtspiAccessibility::applications()
{
    std::vector<std::pair<std::int64_t, QString>> result;
    if (!d_->ready())
        return result;
    GPtr<AtspiAccessible> desktop(lib().atspi_get_desktop(0));
    if (!desktop)
        return result;
    for (const ObjectRef& app : d_->children(desktop.get())) {
        GError* error = nullptr;
        const guint pid = lib().atspi_accessible_get_process_id(app.get(), &error);
        if (error) {
            g_error_free(error);
            continue;
        }
        // Our own windows answer on this very thread, which is waiting here:
        // asking them would only run into the time-out.
        if (pid == static_cast<guint>(::getpid()))
            continue;
        // A hung application is not asked: the name it gave last time stands.
        const QString bus = Impl::busName(app.get());
        const auto name = d_->read(app.get(), kTitle);
        if (const auto* text = name ? std::get_if<QString>(&*name) : nullptr)
            d_->names_.insert(bus, *text);
        result.emplace_back(pid, d_->names_.value(bus));
    }
    return result;
}

AtspiAccessibility::AtspiAccessibility(FrontProcess front)
    : d_(std::make_unique<Impl>(std::move(front)))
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
    if (ObjectRef app = d_->applicationOf(pid))
        return Impl::element(std::move(app));
    return AXElement{kPidKeyPrefix + QString::number(pid), nullptr};
}

std::optional<AXValue> AtspiAccessibility::attribute(const AXElement& element, const QString& name)
{
    if (element.key == kSystemWideKey) {
        if (name == kRole)
            return QStringLiteral("AXSystemWide");
        if (name != kFocusedUIElement || !d_->ready())
            return std::nullopt;
        ObjectRef focused = d_->focusedOfActiveApplication();
        return focused ? std::optional<AXValue>(Impl::element(std::move(focused))) : std::nullopt;
    }
    const auto node = d_->node(element);
    if (!node)
        return std::nullopt;
    if (d_->readsOverBus(name))
        return d_->readOverBus(node, name);
    const ObjectRef object = d_->resolve(*node);
    return object ? d_->read(object.get(), name) : std::nullopt;
}

std::optional<AXValue> AtspiAccessibility::parameterizedAttribute(const AXElement& element, const QString& name,
                                                                const AXValue& parameter)
{
    const auto* range = std::get_if<AXRange>(&parameter);
    const ObjectRef object = d_->object(element);
    if (!range || !object || range->location < 0 || range->length < 0)
        return std::nullopt;
    GPtr<AtspiText> text(d_->iface<AtspiText>(object.get(), lib().atspi_accessible_get_text_iface));
    if (!text)
        return std::nullopt;
    const int start = static_cast<int>(range->location);
    const int end = static_cast<int>(range->location + range->length);
    if (name == kEmbeddedObject) {
        ObjectRef embedded = d_->embeddedObject(object.get(), range->location);
        return embedded ? std::optional<AXValue>(Impl::element(std::move(embedded))) : std::nullopt;
    }
    if (name == kBoundsForRange) {
        auto bounds = d_->ask<QRectF>(object.get(), [&](GError** error) -> std::optional<QRectF> {
            AtspiRect* rect = lib().atspi_text_get_range_extents(text.get(), start, end, ATSPI_COORD_TYPE_SCREEN, error);
            if (!rect)
                return std::nullopt;
            const QRectF result(rect->x, rect->y, rect->width, rect->height);
            g_free(rect);
            return result;
        });
        return bounds ? std::optional<AXValue>(*bounds) : std::nullopt;
    }
    if (name == kStringForRange) {
        auto chars = d_->ask<QString>(object.get(), [&](GError** error) -> std::optional<QString> {
            gchar* value = lib().atspi_text_get_text(text.get(), start, end, error);
            if (!value)
                return std::nullopt;
            return takeString(value);
        });
        return chars ? std::optional<AXValue>(*chars) : std::nullopt;
    }
    return std::nullopt;
}

QStringList AtspiAccessibility::attributeNames(const AXElement& element)
{
    if (element.key == kSystemWideKey)
        return {kRole, kFocusedUIElement};
    const ObjectRef object = d_->object(element);
    if (!object)
        return {};
    AtspiAccessible* raw = object.get();
    QStringList names{kRole, kTitle, kDescription, kChildren, kParent, kFocused, kEnabled};
    if (d_->read(raw, kSubrole))
        names << kSubrole;
    if (d_->role(raw) == QLatin1String("AXApplication"))
        names << kFocusedUIElement << kFocusedWindow;
    if (d_->hasComponent(raw))
        names << kPosition << kSize << kFrame;
    if (d_->hasText(raw))
        names << kValue << kNumberOfCharacters << kSelectedText << kSelectedTextRange;
    if (d_->placeholder(raw))
        names << kPlaceholderValue;
    return names;
}

void AtspiAccessibility::beginBudget(double seconds)
{
    // Starting libatspi, at the first read, is no application's answer: it
    // happens before the budget runs.
    d_->ready();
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
    const ObjectRef object = d_->object(element);
    if (!object)
        return false;
    if (name == kValue)
        return d_->editable(object.get());
    if (name == kFocused)
        return d_->hasState(object.get(), ATSPI_STATE_FOCUSABLE);
    if (name == kSelectedTextRange)
        return d_->hasText(object.get());
    return false;
}

bool AtspiAccessibility::replaceRange(const AXElement& element, const AXRange& range, const QString& text)
{
    const ObjectRef object = d_->object(element);
    return object && d_->replaceRange(object.get(), range, text);
}

bool AtspiAccessibility::setAttribute(const AXElement& element, const QString& name, const AXValue& value)
{
    const ObjectRef object = d_->object(element);
    if (!object)
        return false;
    if (name == kFocused) {
        const auto* on = std::get_if<bool>(&value);
        return on && *on && d_->grabFocus(object.get());
    }
    if (name == kValue) {
        const auto* text = std::get_if<QString>(&value);
        return text && d_->setValue(object.get(), *text);
    }
    if (name == kSelectedTextRange) {
        const auto* range = std::get_if<AXRange>(&value);
        return range && d_->setSelectedRange(object.get(), *range);
    }
    return false;
}

} // namespace tarvane
