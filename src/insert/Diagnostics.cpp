/*
 * Prints what the insertion code sees in an application, and tries a real paste there.
 * diagnoseTarget() either lists the open applications or describes the composer found in one,
 * falling back to a walk of its accessibility tree when there is none. diagnosePaste() reads the
 * focused field, pastes, waits for the completion, gives the clipboard back, and only then takes
 * the test text out. The waits run on the desktop's queue clock and call runSlice, so that queued
 * work can go on meanwhile.
 */
#include "insert/Diagnostics.h"

#include "insert/Insert.h"
#include "insert/Place.h"
#include "model/Graphemes.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>

namespace tarvane::Insert {

namespace {

constexpr int kMaxVisited = 2500;
// The deepest element whose children are still queued, with the root at 0; elements at depth 14
// are therefore visited, but not opened.
constexpr int kMaxChildDepth = 13;
constexpr int kRolesShown = 12;
constexpr double kPasteWait = 12;
// Also the grain of each wait: a condition is looked at again after every slice, so a deadline may
// be passed by about one slice.
constexpr double kSlice = 0.05;
// A landing puts the user's clipboard back 0.4 s after it; the wait covers that.
constexpr double kRestoreWait = 0.45;
constexpr double kPutBackWait = 1;

QString nameOf(const RunningApp& app)
{
    return app.localizedName.isEmpty() ? QStringLiteral("?") : app.localizedName;
}

QString wholeOrUnknown(const std::optional<double>& value)
{
    // The fraction is cut toward zero, not rounded: 412.9 prints as 412.
    return value ? QString::number(static_cast<long long>(std::trunc(*value))) : QStringLiteral("?");
}

void line(QTextStream& out, const QString& text)
{
    out << text << '\n';
    // Flushed at each line, so that what is already known shows during the waits that follow.
    out.flush();
}

AXElement walkRoot(Accessibility& ax, const RunningApp& app)
{
    const AXElement appElement = ax.application(app.pid);
    auto window = axGet<AXElement>(ax, appElement, QStringLiteral("AXFocusedWindow"));
    // Starting at the focused window keeps the limited walk on what the user is looking at; the
    // whole application is the fallback when no window is reported.
    return window && !window->isNull() ? *window : appElement;
}

void describeComposer(Accessibility& ax, const Composer& composer, QTextStream& out)
{
    line(out, QStringLiteral("Zone de saisie trouvée : rôle=") + composer.role + QStringLiteral(" y=")
                  + wholeOrUnknown(screenY(ax, composer.element)));
    const QStringList names = ax.attributeNames(composer.element);
    line(out, QStringLiteral("  attributs : ") + names.join(QStringLiteral(", ")));
    const auto value = axGet<QString>(ax, composer.element, QStringLiteral("AXValue"));
    // Only the length is printed, not the text, and an unreadable value stays distinct from an
    // empty one, which reads as 0 characters.
    line(out, QStringLiteral("  AXValue lisible : ")
                  + (value ? QStringLiteral("oui (") + QString::number(graphemeCount(*value)) + QStringLiteral(" car.)")
                           : QStringLiteral("NON")));
    for (const char* attribute : {"AXNumberOfCharacters", "AXSelectedTextRange", "AXPlaceholderValue"}) {
        const QString name = QString::fromLatin1(attribute);
        // An attribute the element does not list is passed over in silence, so "nil" means it was
        // listed but could not be read.
        if (!names.contains(name))
            continue;
        const auto read = ax.attribute(composer.element, name);
        line(out, QStringLiteral("  ") + name + QStringLiteral(" = ") + (read ? describeValue(*read) : QStringLiteral("nil")));
    }
}

void runFor(Desktop& desktop, double seconds, const RunSlice& runSlice)
{
    const double until = desktop.queue.now() + seconds;
    while (desktop.queue.now() < until)
        runSlice(kSlice);
}

// Brings the application to the front and waits for it, in slices.
bool bringToFront(Desktop& desktop, const RunningApp& app, const RunSlice& runSlice)
{
    constexpr double kFrontWait = 1.5;
    desktop.workspace.activate(app);
    const double deadline = desktop.queue.now() + kFrontWait;
    for (;;) {
        const auto front = desktop.workspace.frontmostApplication();
        if (front && front->pid == app.pid)
            return true;
        if (desktop.queue.now() >= deadline)
            return false;
        runSlice(kSlice);
    }
}

// Where the test text went: the field's text now is its text before with
// the test text (and what set it apart) at one place; the application's
// offsets of what went in.
std::optional<AXRange> insertedRange(const QString& before, const QString& after, const QString& text, bool utf16)
{
    // Negative when the paste replaced a longer selection: "hello world" turned into "hello X"
    // gives 7 - 11 = -4. No single insertion explains that, so there is no range and the caller
    // falls back to undo.
    const qsizetype added = after.size() - before.size();
    if (added < text.size())
        return std::nullopt;
    qsizetype prefix = 0;
    // Bounded by the old text alone; the new one is at least as long, since the check above leaves
    // no negative difference.
    while (prefix < before.size() && before[prefix] == after[prefix])
        ++prefix;
    // The common prefix can run into the inserted text when both start alike, so the place is
    // searched backwards from it. With "ab" put into "xa" after the x, the result is "xaba" and
    // the prefix is 2; at 2 the added part reads "ba", at 1 it reads "ab" and both sides match,
    // giving place 1 and length 2. Going back further than the added length is pointless.
    for (qsizetype at = prefix; at >= 0 && at >= prefix - added; --at) {
        const QStringView inserted = QStringView(after).mid(at, added);
        if (inserted.contains(text) && QStringView(after).left(at) == QStringView(before).left(at)
            && QStringView(after).mid(at + added) == QStringView(before).mid(at))
            return AXRange{offsetOf(after, at, utf16), offsetOf(inserted.toString(), added, utf16)};
    }
    return std::nullopt;
}

// Takes out exactly what the test put in, through accessibility where the
// field allows it, else with the application's own undo; then checks that
// the whole text reads as before, and puts the caret back.
bool takeOut(Desktop& desktop, const AXElement& field, const QString& before, const std::optional<AXRange>& caret,
             const QString& text, const RunSlice& runSlice)
{
    Accessibility& ax = desktop.accessibility;
    const auto now = axGet<QString>(ax, field, QStringLiteral("AXValue"));
    if (!now)
        return false;
    // The application counts in UTF-16 units when its count is the text's size.
    const auto count = axGet<std::int64_t>(ax, field, QStringLiteral("AXNumberOfCharacters"));
    // For "a😀" the size is 3, so a count of 3 means UTF-16 units; a count of 2, or no count at
    // all, does not.
    const auto range = insertedRange(before, *now, text, count == now->size());
    // Undo is also the way out when the range is unknown: removing a guessed range could delete
    // the user's own text.
    if (range && ax.isSettable(field, QStringLiteral("AXValue")))
        ax.replaceRange(field, *range, QString());
    else
        desktop.input.keyPress(KeyCodes::Z, EventFlags::Command);
    const double deadline = desktop.queue.now() + kPutBackWait;
    // The edit may take effect after the call returns, so the field is polled. An unreadable value
    // counts as different and keeps the wait going until the deadline.
    while (axGet<QString>(ax, field, QStringLiteral("AXValue")) != before) {
        if (desktop.queue.now() >= deadline)
            return false;
        runSlice(kSlice);
    }
    // Last, because the removal itself can move the caret, and the saved range only fits the
    // restored text.
    if (caret)
        ax.setAttribute(field, QStringLiteral("AXSelectedTextRange"), AXValue{*caret});
    return true;
}

} // namespace

std::optional<RunningApp> matchApplication(const std::vector<RunningApp>& apps, const QString& name)
{
    // Case is ignored and a part of the name is enough; the first match in the list's order wins,
    // so "what" finds "WhatsApp". An empty name matches the first application.
    const QString wanted = name.toLower();
    for (const auto& app : apps)
        if (app.localizedName.toLower().contains(wanted))
            return app;
    return std::nullopt;
}

QString describeValue(const AXValue& value)
{
    // One overload for each kind of value. A list shows only its size and an element only its key,
    // so describing a value never walks further into the tree.
    struct Describe {
        QString operator()(bool v) const { return v ? QStringLiteral("true") : QStringLiteral("false"); }
        QString operator()(std::int64_t v) const { return QString::number(v); }
        QString operator()(double v) const { return QString::number(v); }
        QString operator()(const QString& v) const { return v; }
        QString operator()(const QPointF& p) const
        {
            return QStringLiteral("x:%1 y:%2").arg(p.x()).arg(p.y());
        }
        QString operator()(const QRectF& r) const
        {
            return QStringLiteral("x:%1 y:%2 w:%3 h:%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
        QString operator()(const AXRange& r) const
        {
            return QStringLiteral("{location %1, length %2}").arg(r.location).arg(r.length);
        }
        QString operator()(const AXElement& e) const { return QStringLiteral("<élément ") + e.key + QStringLiteral(">"); }
        QString operator()(const std::vector<AXElement>& list) const
        {
            return QStringLiteral("[%1 éléments]").arg(list.size());
        }
    };
    return std::visit(Describe{}, value);
}

void diagnoseTarget(Desktop& desktop, const std::optional<QString>& appName, QTextStream& out)
{
    Accessibility& ax = desktop.accessibility;
    if (!ax.isTrusted(false))
        return line(out, QStringLiteral("Accessibilité non accordée à Tarvane."));

    // Limited to regular applications, for the list as well as for the name search, so background
    // processes cannot be matched here.
    std::vector<RunningApp> regular;
    for (const auto& app : desktop.workspace.runningApplications())
        if (app.activationPolicy == ActivationPolicy::Regular)
            regular.push_back(app);

    if (!appName) {
        line(out, QStringLiteral("Apps ouvertes :"));
        for (const auto& app : regular)
            line(out, QStringLiteral("  · ") + nameOf(app));
        line(out, QStringLiteral("\nUsage : --diag-cible \"WhatsApp\""));
        return;
    }
    const auto app = matchApplication(regular, *appName);
    if (!app)
        return line(out, QStringLiteral("App « ") + *appName + QStringLiteral(" » introuvable parmi les apps ouvertes."));

    line(out, QStringLiteral("App : ") + nameOf(*app) + QStringLiteral(" (pid ") + QString::number(app->pid)
                  + QStringLiteral(")"));
    if (const auto composer = findComposer(ax, *app))
        return describeComposer(ax, *composer, out);
    line(out, QStringLiteral("Aucune zone de saisie modifiable trouvée."));
    dumpEditableCandidates(ax, *app, out);
}

void dumpEditableCandidates(Accessibility& ax, const RunningApp& app, QTextStream& out)
{
    // Breadth first: elements near the root are met before deep ones, so the visit limit cuts off
    // the deepest levels first.
    std::deque<std::pair<AXElement, int>> queue{{walkRoot(ax, app), 0}};
    std::vector<std::pair<QString, int>> roles;  // in order of first meeting
    QStringList editable;
    int visited = 0;
    while (!queue.empty() && visited < kMaxVisited) {
        auto [element, depth] = std::move(queue.front());
        queue.pop_front();
        // An element without a readable role is neither tallied nor tested for a settable value,
        // yet its children are still queued and it still counts as visited.
        if (const auto role = axGet<QString>(ax, element, QStringLiteral("AXRole"))) {
            auto it = std::find_if(roles.begin(), roles.end(), [&](const auto& entry) { return entry.first == *role; });
            if (it == roles.end())
                roles.emplace_back(*role, 1);
            else
                ++it->second;
            if (ax.isSettable(element, QStringLiteral("AXValue")))
                editable << *role + QStringLiteral(" y=") + wholeOrUnknown(screenY(ax, element));
        }
        if (depth <= kMaxChildDepth) {
            if (auto children = axGet<std::vector<AXElement>>(ax, element, QStringLiteral("AXChildren")))
                for (auto& child : *children)
                    queue.emplace_back(std::move(child), depth + 1);
        }
        ++visited;
    }
    line(out, QStringLiteral("\n") + QString::number(visited) + QStringLiteral(" éléments parcourus. Rôles rencontrés :"));
    // Most frequent first; being stable, the sort leaves roles with equal counts in the order they
    // were first met.
    std::stable_sort(roles.begin(), roles.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = 0; i < roles.size() && i < kRolesShown; ++i)
        line(out, QStringLiteral("  ") + QString::number(roles[i].second) + QStringLiteral("×  ") + roles[i].first);
    line(out, QStringLiteral("Valeurs modifiables : ")
                  + (editable.isEmpty() ? QStringLiteral("aucune") : editable.join(QStringLiteral(", "))));
}

void diagnosePaste(Desktop& desktop, const QString& appName, const QString& text, QTextStream& out,
                   const RunSlice& runSlice)
{
    Accessibility& ax = desktop.accessibility;
    if (!ax.isTrusted(false))
        return line(out, QStringLiteral("Accessibilité non accordée à Tarvane."));
    // Searches every running application, not just the regular ones as diagnoseTarget() does.
    const auto app = matchApplication(desktop.workspace.runningApplications(), appName);
    if (!app)
        return line(out, QStringLiteral("App « ") + appName + QStringLiteral(" » introuvable."));

    // The field that has the focus in the application once it is in front
    // is the one the test pastes into, and the one it puts back.
    bringToFront(desktop, *app, runSlice);
    const auto focused = axGet<AXElement>(ax, ax.systemWide(), QStringLiteral("AXFocusedUIElement"));
    const AXElement field = focused.value_or(AXElement{});
    // Read before the paste, as this is the only record of the field's earlier state; a null field
    // leaves both empty, and nothing is put back later.
    const auto before = field.isNull() ? std::nullopt : axGet<QString>(ax, field, QStringLiteral("AXValue"));
    const auto caret = field.isNull() ? std::nullopt : axGet<AXRange>(ax, field, QStringLiteral("AXSelectedTextRange"));

    // Outlives this call when the completion comes after the wait has given up.
    struct Wait {
        bool done = false;
        bool listening = true;
        Restore restore;
    };
    // Shared with the completion, which may be called after this function has returned, when a
    // local variable would be gone.
    auto wait = std::make_shared<Wait>();
    Capture target;
    target.sourceApp = desktop.workspace.frontmostApplication().value_or(*app);
    target.place.focused = field;
    paste(desktop, text, target, false, [wait, &out](Target target, Restore restore) {
        // Past the wait, `out` may no longer exist, so a late completion must leave before it
        // prints.
        if (!wait->listening)
            return;
        line(out, QStringLiteral("Cible : ") + describe(target));
        wait->restore = std::move(restore);
        wait->done = true;
    });
    const double deadline = desktop.queue.now() + kPasteWait;
    // Ends at whichever comes first, the completion or the 12 seconds; the completion can only
    // arrive if the slices let the queue run.
    while (!wait->done && desktop.queue.now() < deadline)
        runSlice(kSlice);
    // Set on both ways out of the loop; from here on the completion touches nothing.
    wait->listening = false;
    // The program exits next: the user's clipboard must be back in it by
    // then (a clipboard manager takes it over at exit), not the test text.
    if (wait->restore) {
        runFor(desktop, kRestoreWait, runSlice);
        wait->restore();
    }

    if (field.isNull())
        return;
    const QString value = axGet<QString>(ax, field, QStringLiteral("AXValue")).value_or(QString());
    // Without the earlier text there is nothing to compare with, and a value lacking the test text
    // shows no paste to undo; in both cases the field is left alone.
    line(out, QStringLiteral("Contenu du champ après collage : « ") + value + QStringLiteral(" »"));
    // An empty test text is in every field: nothing to take out for it.
    if (text.isEmpty() || !before || !value.contains(text))
        return;
    // The value can hold the test text and still equal the old one, as when a selected "ok" is
    // replaced by "ok". Nothing is to be removed then, and an undo could reach an earlier edit of
    // the user's, so only the caret is put back.
    bool back = value == *before;
    if (back && caret)
        ax.setAttribute(field, QStringLiteral("AXSelectedTextRange"), AXValue{*caret});
    else if (!back)
        back = takeOut(desktop, field, *before, caret, text, runSlice);
    // Success means the whole text was read back equal to the earlier one, not merely that an edit
    // was sent.
    line(out, back ? QStringLiteral("Champ remis comme avant.")
                   : QStringLiteral("Impossible de remettre le champ comme avant : il reste tel quel."));
}

} // namespace tarvane::Insert
