/*
 * Turns sway's JSON tree into a flat list of views, most recently focused first. Walker descends
 * from the root, handing down the workspace rectangle, the floating state and the path of focus
 * ranks, and collects a view at each window node. parse() then sorts by those paths and settles
 * the focused workspace. A malformed node makes the whole parse fail, so callers never get a
 * partial tree. The lookups return pointers into `views`, which hold only while that vector is
 * unchanged.
 */
#include "platform/wayland/SwayTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace tarvane {

namespace {

// sway nests containers a few levels deep; a deeper tree is not one of its.
constexpr int kMaxDepth = 64;

// A value that is no object reads as an empty one, so it gives nothing, as does a missing or
// non-numeric side.
std::optional<QRectF> rectangle(const QJsonValue& value)
{
    const QJsonObject box = value.toObject();
    const QJsonValue x = box.value(QStringLiteral("x")), y = box.value(QStringLiteral("y")),
                     width = box.value(QStringLiteral("width")), height = box.value(QStringLiteral("height"));
    if (!x.isDouble() || !y.isDouble() || !width.isDouble() || !height.isDouble())
        return std::nullopt;
    return QRectF(x.toDouble(), y.toDouble(), width.toDouble(), height.toDouble());
}

struct Found {
    SwayTree::View view;
    // Its rank in the focus order: each container lists its children's ids
    // most recently focused first, so the path of ranks from the root orders
    // every view.
    std::vector<int> rank;
};

// Walks depth first, leaving the views in document order. Once walk() has returned false, `found`
// may be half filled and is not to be used.
class Walker {
public:
    bool walk(const QJsonObject& node, const std::vector<int>& rank, const std::optional<QRectF>& workspace,
              bool floating, int depth)
    {
        // The root is at depth 0, so depth 64 is still read and 65 fails the parse. This also
        // bounds the recursion.
        if (depth > kMaxDepth)
            return false;
        const QString type = node.value(QStringLiteral("type")).toString();
        std::optional<QRectF> here = workspace;
        if (type == QLatin1String("workspace")) {
            // Replaces the inherited rectangle for all that lies below. If it is malformed, the
            // views below simply have no workspace.
            here = rectangle(node.value(QStringLiteral("rect")));
            if (node.value(QStringLiteral("focused")).toBool())
                focusedWorkspace = here;
        }
        if ((type == QLatin1String("con") || type == QLatin1String("floating_con"))
            && node.contains(QStringLiteral("pid"))) {
            // A container without a pid only groups others. The floating state is inherited, so a
            // plain "con" inside a floating container counts as floating too.
            auto view = viewOf(node, here, floating || type == QLatin1String("floating_con"));
            if (!view)
                return false;
            found.push_back({std::move(*view), rank});
        }
        const QJsonArray focus = node.value(QStringLiteral("focus")).toArray();
        const auto rankOf = [&focus](const QJsonObject& child) {
            // The two defaults differ so that a child without an id does not match a focus entry
            // that is no number. With focus [7, 5], id 5 ranks 1, and an unlisted id 9 ranks 2,
            // after the listed ones.
            const double id = child.value(QStringLiteral("id")).toDouble(-1);
            for (qsizetype i = 0; i < focus.size(); ++i) {
                if (focus[i].toDouble(-2) == id)
                    return static_cast<int>(i);
            }
            return static_cast<int>(focus.size());
        };
        for (const char* key : {"nodes", "floating_nodes"}) {
            const QJsonValue children = node.value(QLatin1String(key));
            // A missing list is normal, but one of the wrong type fails the parse.
            if (children.isUndefined())
                continue;
            if (!children.isArray())
                return false;
            for (const QJsonValue& child : children.toArray()) {
                if (!child.isObject())
                    return false;
                // Copied for each child, so that siblings extend the same parent path and not one
                // another's.
                std::vector<int> childRank = rank;
                childRank.push_back(rankOf(child.toObject()));
                if (!walk(child.toObject(), childRank, here, floating || key == std::string_view("floating_nodes"),
                          depth + 1))
                    return false;
            }
        }
        return true;
    }

    std::vector<Found> found;
    std::optional<QRectF> focusedWorkspace;

private:
    static std::optional<SwayTree::View> viewOf(const QJsonObject& node, const std::optional<QRectF>& workspace,
                                                bool floating)
    {
        const QJsonValue id = node.value(QStringLiteral("id"));
        const auto rect = rectangle(node.value(QStringLiteral("rect")));
        const auto content = rectangle(node.value(QStringLiteral("window_rect")));
        // A negative id is refused because it could not be converted to the unsigned one below.
        if (!id.isDouble() || id.toDouble() < 0 || !rect || !content)
            return std::nullopt;
        SwayTree::View view;
        CompositorWindow& window = view.window;
        window.id = static_cast<std::uint64_t>(id.toDouble());
        window.pid = node.value(QStringLiteral("pid")).toInteger();
        window.caption = node.value(QStringLiteral("name")).toString();
        window.frame = *rect;
        window.active = node.value(QStringLiteral("focused")).toBool();
        window.xwayland = node.value(QStringLiteral("shell")).toString() == QLatin1String("xwayland");
        const QJsonObject x11 = node.value(QStringLiteral("window_properties")).toObject();
        if (window.xwayland) {
            window.appId = x11.value(QStringLiteral("class")).toString();
            window.instance = x11.value(QStringLiteral("instance")).toString();
            // An absent window number reads as 0, the value byX11Window() refuses to look up.
            view.x11Window = static_cast<std::uint64_t>(node.value(QStringLiteral("window")).toDouble());
        } else {
            window.appId = node.value(QStringLiteral("app_id")).toString();
            // The content rectangle is relative to the container's: a container at (100, 50) with
            // content at (2, 20) puts the origin at (102, 70).
            window.accessibleOrigin = rect->topLeft() + content->topLeft();
            // Tiled, GTK draws no shadow; floating, it does, outside the
            // geometry sway has.
            window.shadowUntold = floating;
        }
        window.surfaceSize = content->size();
        view.contentOffset = content->topLeft();
        view.floating = floating;
        if (workspace)
            view.workspace = *workspace;
        return view;
    }
};

} // namespace

std::optional<SwayTree> SwayTree::parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || document.object().value(QStringLiteral("type")).toString() != QLatin1String("root"))
        return std::nullopt;
    Walker walker;
    if (!walker.walk(document.object(), {}, std::nullopt, false, 0))
        return std::nullopt;
    // Paths compare element by element, so {0, 1} comes before {0, 2}, and both before {1, 0}. The
    // stable sort keeps document order for equal paths, as with two children that the focus list
    // leaves out.
    std::stable_sort(walker.found.begin(), walker.found.end(),
                     [](const Found& a, const Found& b) { return a.rank < b.rank; });
    SwayTree tree;
    for (Found& found : walker.found)
        tree.views.push_back(std::move(found.view));
    // The focused view's own workspace wins. With no view focused, as on an empty workspace, the
    // one sway itself marks as focused is used.
    if (const View* view = tree.focused())
        tree.focusedWorkspace = view->workspace;
    else
        tree.focusedWorkspace = walker.focusedWorkspace;
    return tree;
}

const SwayTree::View* SwayTree::focused() const
{
    const auto it = std::find_if(views.begin(), views.end(), [](const View& view) { return view.window.active; });
    return it == views.end() ? nullptr : &*it;
}

const SwayTree::View* SwayTree::byX11Window(std::uint64_t window) const
{
    // Without this test, 0 would match an Xwayland view that came with no window number.
    if (window == 0)
        return nullptr;
    const auto it = std::find_if(views.begin(), views.end(), [window](const View& view) { return view.x11Window == window; });
    return it == views.end() ? nullptr : &*it;
}

} // namespace tarvane

namespace tarvane {

bool SwayTree::centred(const View& view)
{
    if (!view.floating || view.workspace.isEmpty())
        return false;
    const QRectF& frame = view.window.frame;
    // An 800×600 frame on a 1920×1080 workspace at (0, 0) is centred at (560, 240).
    const QPointF centredAt(view.workspace.x() + (view.workspace.width() - frame.width()) / 2,
                            view.workspace.y() + (view.workspace.height() - frame.height()) / 2);
    // Within one unit on each axis still counts, which absorbs rounding when the spare space is
    // odd: in the example, x = 561 passes and 562 does not.
    return std::abs(frame.x() - centredAt.x()) <= 1 && std::abs(frame.y() - centredAt.y()) <= 1;
}

} // namespace tarvane
