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

void copyAndWait(const Desktop& desktop, TextCompletion completion)
{
    Pasteboard& pasteboard = desktop.pasteboard;
    auto snapshot = std::make_shared<PasteboardSnapshot>(snapshotPasteboard(pasteboard));
    const std::int64_t before = pasteboard.changeCount();
    desktop.input.keyPress(KeyCodes::C, EventFlags::Command);
    const double deadline = desktop.queue.now() + kCopyDeadline;
    pollForChange(desktop, before, deadline, [desktop, snapshot, completion = std::move(completion)](bool changed) {
        std::optional<QString> text = changed ? desktop.pasteboard.string() : std::nullopt;
        restorePasteboard(desktop.pasteboard, *snapshot);
        if (text && isBlank(*text))
            text.reset();
        completion(std::move(text));
    });
}

void captureViaClipboard(const Desktop& desktop, TextCompletion completion)
{
    whenModifiersReleased(desktop, [desktop, completion = std::move(completion)]() mutable {
        copyAndWait(desktop, std::move(completion));
    });
}

} // namespace

void whenModifiersReleased(const Desktop& desktop, std::function<void()> then)
{
    pollForRelease(desktop, desktop.queue.now() + kModifierReleaseBound, std::move(then));
}

PasteboardSnapshot snapshotPasteboard(Pasteboard& pasteboard)
{
    PasteboardSnapshot snapshot;
    for (const PasteboardItem& item : pasteboard.items()) {
        PasteboardItem entry;
        for (const auto& [type, bytes] : item) {
            auto same = std::find_if(entry.begin(), entry.end(), [&](const auto& pair) { return pair.first == type; });
            if (same != entry.end())
                same->second = bytes;
            else
                entry.emplace_back(type, bytes);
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
    captureViaClipboard(desktop, [app, label, completion = std::move(completion)](std::optional<QString> text) {
        if (!text) {
            Log::write(u"lecture : ÉCHEC — ni accessibilité ni ⌘C (%1)"_s.arg(label));
            return completion(std::nullopt);
        }
        Log::write(u"lecture : %1 caractères par ⌘C (%2)"_s.arg(QString::number(graphemeCount(*text)), label));
        completion(Capture{*text, std::nullopt, app, true});
    });
}

} // namespace tarvane::Selection
