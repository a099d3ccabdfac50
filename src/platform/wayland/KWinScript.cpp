/*
 * Builds the JavaScript that KWin runs and reads back what it reports. Each script is one function
 * made of a quoted prelude, the shared helpers and either the watcher or the activation body. The
 * watcher sends a JSON array of windows, which parseReport checks entry by entry and sorts by
 * stacking; KWinWindowList then gives every window a number that later leads back to KWin's UUID
 * for activation. The keys written by the script's describe and those read by windowOf must stay
 * the same.
 */
#include "platform/wayland/KWinScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace tarvane {

namespace {

// The names of the two generations, picked once; the windows the program
// cares about (no panels, menus, tooltips or notifications); their JSON.
const char* const kCommon = R"JS(
    var plasma6 = typeof workspace.windowList === "function";
    function allWindows() { return plasma6 ? workspace.windowList() : workspace.clientList(); }
    function listed(w) {
        return w && w.managed && !w.deleted && !w.specialWindow && !w.popupWindow
            && (w.normalWindow || w.dialog || w.utility);
    }
)JS";

// With QTimer, a burst of signals starts a single zero-interval timer, so the list is read after
// KWin has finished the change. Without it, each signal reports at once, when the list may still
// hold the window being removed; that window is passed as `leaving` and skipped. Windows present
// at load are connected in the loop, later ones as they are added. The last line sends the first
// report, so the program has a list before anything changes.
const char* const kWatcher = R"JS(
    function box(g) { return [g.x, g.y, g.width, g.height]; }
    function describe(w, active) {
        return {id: String(w.internalId), pid: w.pid, caption: String(w.caption),
                resourceClass: String(w.resourceClass), resourceName: String(w.resourceName),
                desktopFile: String(w.desktopFileName || ""), frame: box(w.frameGeometry),
                buffer: box(w.bufferGeometry), x11: w.windowId > 0 ? w.windowId : 0,
                active: w === active, stacking: w.stackingOrder};
    }
    function report(leaving) {
        var out = [], active = plasma6 ? workspace.activeWindow : workspace.activeClient;
        var all = allWindows();
        for (var i = 0; i < all.length; i++)
            if (all[i] !== leaving && listed(all[i]))
                out.push(describe(all[i], active));
        callDBus(service, path, iface, "report", JSON.stringify(out));
    }
    // Several signals of one change make one report, sent once KWin is done.
    var timer = null;
    if (typeof QTimer === "function") {
        timer = new QTimer();
        timer.singleShot = true;
        timer.interval = 0;
        timer.timeout.connect(function () { report(null); });
    }
    function changed() {
        if (!timer)
            report(null);
        else if (!timer.active)
            timer.start();
    }
    function watch(w) {
        // While the user drags or resizes a window, only where it ends counts.
        var moved = function () { if (!w.move && !w.resize) changed(); };
        w.frameGeometryChanged.connect(moved);
        w.bufferGeometryChanged.connect(moved);
        w.captionChanged.connect(changed);
        var done = w.interactiveMoveResizeFinished || w.clientFinishUserMovedResized;
        if (done)
            done.connect(changed);
    }
    var initial = allWindows();
    for (var i = 0; i < initial.length; i++)
        watch(initial[i]);
    (plasma6 ? workspace.windowAdded : workspace.clientAdded).connect(function (w) { watch(w); changed(); });
    (plasma6 ? workspace.windowRemoved : workspace.clientRemoved).connect(function (w) {
        if (timer) changed(); else report(w);
    });
    (plasma6 ? workspace.windowActivated : workspace.clientActivated).connect(changed);
    report(null);
)JS";

// Compares UUIDs as strings, in the same form the watcher reported them; if the window has closed
// meanwhile, nothing matches and the active window stays as it is.
const char* const kActivation = R"JS(
    var all = allWindows();
    for (var i = 0; i < all.length; i++) {
        if (String(all[i].internalId) !== uuid)
            continue;
        if (plasma6)
            workspace.activeWindow = all[i];
        else
            workspace.activeClient = all[i];
    }
)JS";

// A JS string literal holding the text.
QString quoted(const QString& text)
{
    // Qt serialises whole documents, so the text goes into a one-element array, where JSON escapes
    // quotes, backslashes and line breaks. For a"b the compact form is ["a\"b"]; dropping the
    // first and last characters leaves "a\"b", brackets gone.
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

std::optional<QRectF> rectangle(const QJsonValue& value)
{
    const QJsonArray box = value.toArray();
    // A value that is missing or not an array becomes an empty array and is refused here too.
    if (box.size() != 4)
        return std::nullopt;
    for (const QJsonValue& part : box) {
        if (!part.isDouble())
            return std::nullopt;
    }
    return QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
}

std::optional<KWinWindowReport> windowOf(const QJsonObject& object)
{
    const QString uuid = object.value(QStringLiteral("id")).toString();
    const auto frame = rectangle(object.value(QStringLiteral("frame")));
    const auto buffer = rectangle(object.value(QStringLiteral("buffer")));
    // The id and both boxes are required; the fields below fall back to 0, false or an empty
    // string when absent.
    if (uuid.isEmpty() || !frame || !buffer)
        return std::nullopt;
    KWinWindowReport report;
    report.uuid = uuid;
    CompositorWindow& window = report.window;
    window.pid = object.value(QStringLiteral("pid")).toInteger();
    window.appId = object.value(QStringLiteral("resourceClass")).toString();
    window.desktopFile = object.value(QStringLiteral("desktopFile")).toString();
    window.caption = object.value(QStringLiteral("caption")).toString();
    window.frame = *frame;
    // The script sends the X11 window id, or 0 for a window without one, so any positive number
    // marks an Xwayland window.
    window.xwayland = object.value(QStringLiteral("x11")).toDouble() > 0;
    if (window.xwayland)
        window.instance = object.value(QStringLiteral("resourceName")).toString();
    // A Wayland client's extents start at its buffer, shadows included.
    window.accessibleOrigin = window.xwayland ? QPointF() : buffer->topLeft();
    window.surfaceSize = buffer->size();
    window.active = object.value(QStringLiteral("active")).toBool();
    return report;
}

} // namespace

namespace KWinScript {

QString watcher(const QString& service, const QString& path, const QString& interface)
{
    // The wrapping function keeps the script's variables out of the global scope. The three values
    // are set before the body because its final report already uses them. The three-argument arg()
    // replaces all the markers in one pass, so a %2 inside a value stays as it is.
    return QStringLiteral("(function () {\n    var service = %1, path = %2, iface = %3;")
               .arg(quoted(service), quoted(path), quoted(interface))
           + QString::fromUtf8(kCommon) + QString::fromUtf8(kWatcher) + QStringLiteral("})();\n");
}

QString activation(const QString& uuid)
{
    return QStringLiteral("(function () {\n    var uuid = %1;").arg(quoted(uuid)) + QString::fromUtf8(kCommon)
           + QString::fromUtf8(kActivation) + QStringLiteral("})();\n");
}

std::optional<std::vector<KWinWindowReport>> parseReport(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // An empty array is a valid report and gives an empty list, which callers can tell from
    // nullopt.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<std::pair<double, KWinWindowReport>> stacked;
    for (const QJsonValue& value : document.array()) {
        // An entry that is not an object reads as an empty one and is dropped, without losing the
        // rest of the report.
        if (auto window = windowOf(value.toObject()))
            stacked.emplace_back(value.toObject().value(QStringLiteral("stacking")).toDouble(), std::move(*window));
    }
    // Highest stacking first: 3, 7, 5 becomes 7, 5, 3. Equal values, including a missing one read
    // as 0, keep the order of the report.
    std::stable_sort(stacked.begin(), stacked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<KWinWindowReport> windows;
    for (auto& [stacking, window] : stacked)
        windows.push_back(std::move(window));
    return windows;
}

} // namespace KWinScript

void KWinWindowList::update(const std::vector<KWinWindowReport>& reports)
{
    // Only UUIDs in this report enter the new map, so closed windows drop out and their numbers
    // are not given again. If A is 1 and B is 2, a report of B and C keeps B at 2 and makes C 3.
    QHash<QString, std::uint64_t> ids;
    windows_.clear();
    for (const KWinWindowReport& report : reports) {
        const std::uint64_t id = ids_.contains(report.uuid) ? ids_.value(report.uuid) : nextId_++;
        ids.insert(report.uuid, id);
        windows_.push_back(report.window);
        windows_.back().id = id;
    }
    // Replaced only after the loop, which still looks up the numbers of the previous report in it.
    ids_ = std::move(ids);
}

std::optional<QString> KWinWindowList::uuidOf(std::uint64_t id) const
{
    // The map is keyed by UUID, so the way back is a linear search; a window gone since the last
    // report gives nullopt.
    for (auto it = ids_.cbegin(); it != ids_.cend(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return std::nullopt;
}

} // namespace tarvane
