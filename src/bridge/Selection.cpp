#include "bridge/Selection.h"

#include "model/Graphemes.h"
#include "model/Log.h"
#include "model/Prefs.h"


#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tarvane::Selection {

namespace {

struct AccessibilityRead {
    QString text;
    std::optional<QRectF> rect;
};

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

QString appLabel(const std::optional<RunningApp>& app)
{
    return app && !app->localizedName.isEmpty() ? app->localizedName : u"?"_s;
}

std::optional<QRectF> boundsOfSelection(const Desktop& desktop, const AXElement& element)
{
    Accessibility& ax = desktop.accessibility;
    const std::optional<AXValue> range = ax.attribute(element, u"AXSelectedTextRange"_s);
    if (!range)
        return std::nullopt;
    const std::optional<AXValue> bounds = ax.parameterizedAttribute(element, u"AXBoundsForRange"_s, *range);
    const QRectF* rect = bounds ? std::get_if<QRectF>(&*bounds) : nullptr;
    if (!rect || (rect->width() <= 0 && rect->height() <= 0))
        return std::nullopt;
    return flipToAppKit(*rect, desktop.screens);
}

std::optional<AccessibilityRead> captureViaAccessibility(const Desktop& desktop)
{
    Accessibility& ax = desktop.accessibility;
    const auto focused = axGet<AXElement>(ax, ax.systemWide(), u"AXFocusedUIElement"_s);
    if (!focused || focused->isNull())
        return std::nullopt;
    const auto text = axGet<QString>(ax, *focused, u"AXSelectedText"_s);
    if (!text || isBlank(*text))
        return std::nullopt;
    return AccessibilityRead{*text, boundsOfSelection(desktop, *focused)};
}

using Changed = std::function<void(bool)>;

void pollForChange(const Desktop& desktop, std::int64_t from, double deadline, Changed completion)
{
    if (desktop.pasteboard.changeCount() != from)
        return completion(true);
    if (desktop.queue.now() >= deadline)
        return completion(false);
    desktop.queue.after(kPollInterval, [desktop, from, deadline, completion = std::move(completion)]() mutable {
        pollForChange(desktop, from, deadline, std::move(completion));
    });
}

void pollForRelease(const Desktop& desktop, double bound, std::function<void()> then)
{
    if (!desktop.input.modifiersHeld() || desktop.queue.now() >= bound)
        return then();
    desktop.queue.after(kPollInterval, [desktop, bound, then = std::move(then)]() mutable {
        pollForRelease(desktop, bound, std::move(then));
    });
}

using TextCompletion = std::function<void(std::optional<QString>)>;

// A copy that missed the deadline can still land: the first change within
// the watch, while the application that was sent the copy is still in front,
// is that copy, and the user's content goes back over it. A change of our own
// (an insertion) or one made after the user went to another application is
// newer than the copy and stays.
void restoreLateCopy(const Desktop& desktop, std::int64_t from, double until, std::optional<std::int64_t> sourcePid,
                     std::shared_ptr<const PasteboardSnapshot> snapshot)
{
    pollForChange(desktop, from, until, [desktop, sourcePid, snapshot](bool changed) {
        if (!changed || desktop.pasteboard.ownsContent())
            return;
        const std::optional<RunningApp> front = desktop.workspace.frontmostApplication();
        if ((front ? std::optional(front->pid) : std::nullopt) != sourcePid)
            return;
        Log::write(u"lecture : copie arrivée en retard, presse-papiers remis"_s);
        restorePasteboard(desktop.pasteboard, *snapshot);
    });
}

void copyAndWait(const Desktop& desktop, std::optional<std::int64_t> sourcePid, TextCompletion completion)
{
    Pasteboard& pasteboard = desktop.pasteboard;
    std::optional<PasteboardSnapshot> taken = snapshotPasteboard(pasteboard);
    if (!taken) {
        // Copying now would replace a content that could never be put back.
        Log::write(u"lecture : presse-papiers illisible, pas de copie"_s);
        return completion(std::nullopt);
    }
    auto snapshot = std::make_shared<const PasteboardSnapshot>(std::move(*taken));
    const std::int64_t before = pasteboard.changeCount();
    desktop.input.keyPress(KeyCodes::C, EventFlags::Command);
    const double deadline = desktop.queue.now() + kCopyDeadline;
    pollForChange(desktop, before, deadline,
                  [desktop, before, deadline, sourcePid, snapshot, completion = std::move(completion)](bool changed) {
        if (!changed) {
            // Untouched: the user's content is still there, and its owner too.
            restoreLateCopy(desktop, before, deadline + kLateCopyWatch, sourcePid, snapshot);
            return completion(std::nullopt);
        }
        std::optional<QString> text = desktop.pasteboard.string();
        restorePasteboard(desktop.pasteboard, *snapshot);
        if (text && isBlank(*text))
            text.reset();
        completion(std::move(text));
    });
}

void captureViaClipboard(const Desktop& desktop, std::optional<std::int64_t> sourcePid, TextCompletion completion)
{
    whenModifiersReleased(desktop, [desktop, sourcePid, completion = std::move(completion)]() mutable {
        copyAndWait(desktop, sourcePid, std::move(completion));
    });
}

} // namespace

void whenModifiersReleased(const Desktop& desktop, std::function<void()> then)
{
    pollForRelease(desktop, desktop.queue.now() + kModifierReleaseBound, std::move(then));
}

std::optional<PasteboardSnapshot> snapshotPasteboard(Pasteboard& pasteboard)
{
    const std::optional<std::vector<PasteboardItemRead>> items = pasteboard.readItems();
    if (!items)
        return std::nullopt;
    PasteboardSnapshot snapshot;
    for (const PasteboardItemRead& item : *items) {
        PasteboardItem entry;
        for (const auto& [type, bytes] : item) {
            if (!bytes)
                continue;
            auto same = std::find_if(entry.begin(), entry.end(), [&](const auto& pair) { return pair.first == type; });
            if (same != entry.end())
                same->second = *bytes;
            else
                entry.emplace_back(type, *bytes);
        }
        snapshot.items.push_back(std::move(entry));
    }
    return snapshot;
}

void restorePasteboard(Pasteboard& pasteboard, const PasteboardSnapshot& snapshot)
{
    pasteboard.clear();
    if (!snapshot.items.empty())
        pasteboard.writeItems(snapshot.items);
}

PasteboardMark markPasteboard(Pasteboard& pasteboard)
{
    return {pasteboard.changeCount()};
}

bool stillHolds(Pasteboard& pasteboard, const PasteboardMark& mark)
{
    return pasteboard.changeCount() == mark.changeCount && pasteboard.ownsContent();
}

QRectF flipToAppKit(const QRectF& rect, Screens& screens)
{
    const std::vector<ScreenInfo> all = screens.screens();
    if (all.empty())
        return rect;
    const double top = all.front().frame.bottom();
    return {rect.x(), top - rect.y() - rect.height(), rect.width(), rect.height()};
}

void capture(const Desktop& desktop, Completion completion)
{
    const std::optional<RunningApp> app = desktop.workspace.frontmostApplication();
    const QString label = appLabel(app);
    if (!Prefs::forceClipboardCapture()) {
        if (auto read = captureViaAccessibility(desktop)) {
            Log::write(u"lecture : %1 caractères par accessibilité (%2)"_s.arg(QString::number(graphemeCount(read->text)), label));
            return completion(Capture{read->text, read->rect, app, false});
        }
    }
    const auto sourcePid = app ? std::optional(app->pid) : std::nullopt;
    captureViaClipboard(desktop, sourcePid, [app, label, completion = std::move(completion)](std::optional<QString> text) {
        if (!text) {
            Log::write(u"lecture : ÉCHEC — ni accessibilité ni ⌘C (%1)"_s.arg(label));
            return completion(std::nullopt);
        }
        Log::write(u"lecture : %1 caractères par ⌘C (%2)"_s.arg(QString::number(graphemeCount(*text)), label));
        completion(Capture{*text, std::nullopt, app, true});
    });
}

} // namespace tarvane::Selection
