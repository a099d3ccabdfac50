#include "bridge/Selection.h"

#include "bridge/AccessibleSelection.h"
#include "model/Graphemes.h"
#include "model/Log.h"
#include "model/PlainText.h"
#include "model/Prefs.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

using namespace Qt::Literals::StringLiterals;

namespace tarvane::Selection {

namespace {

// What the accessibility read found: nothing, a text, or a reason to stop;
// and the element with the focus, for a later read of another kind.
struct Read {
    std::variant<std::monostate, AccessibleRead, Refusal> outcome;
    AXElement focused;
};

bool isBlank(const QString& text)
{
    return comparable(text).trimmed().isEmpty();
}

// Characters are counted as the platform counts ranges: code points.
bool isTooLong(const QString& text)
{
    if (text.size() <= kMaxCharacters)
        return false;
    const auto lowSurrogates = std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
    return text.size() - lowSurrogates > kMaxCharacters;
}

QString appLabel(const std::optional<RunningApp>& app)
{
    return app && !app->localizedName.isEmpty() ? app->localizedName : u"?"_s;
}

// The text with every white space left out, to compare two readings of one
// selection that break its lines differently.
QString squeezed(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : comparable(text)) {
        if (!c.isSpace())
            result += c;
    }
    return result;
}

// Web pages add a zero-width no-break space after each character outside
// the basic plane.
QString withoutByteOrderMarks(QString text)
{
    return text.remove(QChar(0xFEFF));
}

// One call for the whole range could outlast the call's time-out, so a long
// selection is read piece by piece.
std::optional<QString> selectedText(Accessibility& ax, const AXElement& element, const AXRange* range)
{
    if (!range || range->length <= kReadChunk)
        return axGet<QString>(ax, element, u"AXSelectedText"_s);
    QString text;
    text.reserve(range->length);
    for (std::int64_t at = 0; at < range->length; at += kReadChunk) {
        const AXRange chunk{range->location + at, std::min<std::int64_t>(kReadChunk, range->length - at)};
        const auto piece = ax.parameterizedAttribute(element, u"AXStringForRange"_s, chunk);
        const QString* chars = piece ? std::get_if<QString>(&*piece) : nullptr;
        if (!chars)
            return std::nullopt;
        text += *chars;
    }
    return text;
}

std::optional<AXElement> focusedElement(Accessibility& ax)
{
    auto focused = axGet<AXElement>(ax, ax.systemWide(), u"AXFocusedUIElement"_s);
    if (!focused || focused->isNull())
        return std::nullopt;
    return focused;
}

Read captureViaAccessibility(const Desktop& desktop)
{
    // An application this slow to answer the first reads gets asked only
    // what placing the popup needs: its budget would not hold the rest.
    constexpr double kSlowAnswers = 0.15;
    const double start = desktop.queue.now();
    Accessibility& ax = desktop.accessibility;
    const auto focused = focusedElement(ax);
    if (!focused)
        return {};
    if (isProtected(ax, *focused))
        return {Refusal::protectedField, *focused};
    // The range first: a selection too long to send is refused unread.
    const std::optional<AXValue> range = ax.attribute(*focused, u"AXSelectedTextRange"_s);
    const AXRange* known = range ? std::get_if<AXRange>(&*range) : nullptr;
    if (known && known->length > kMaxCharacters)
        return {Refusal::tooLong, *focused};
    const auto text = selectedText(ax, *focused, known);
    if (!text || isBlank(*text) && !text->contains(QChar(kObjectCharacter)))
        return {{}, *focused};
    if (isTooLong(*text))
        return {Refusal::tooLong, *focused};
    if (!known)
        return {AccessibleRead{*text, {{}, true, *focused, {}, {}}, std::nullopt, false}, *focused};
    // A range read in pieces is one text object's, and its text is plain.
    if (known->length > kReadChunk)
        return {AccessibleRead{*text, {{{*focused, *known, *text}}, true, *focused, {}, {}}, std::nullopt, false},
                *focused};
    AccessibleRead read = readSelection(ax, *focused, *known, *text, desktop.queue.now() - start < kSlowAnswers);
    if (isBlank(read.text) && !read.mayGoOn)
        return {{}, *focused};
    if (isTooLong(read.text))
        return {Refusal::tooLong, *focused};
    if (read.bounds)
        read.bounds = flipToAppKit(*read.bounds, desktop.screens);
    return {std::move(read), *focused};
}

// A page asked where its text is for the first time answers later: it is
// asked again, at growing intervals, for at most 0.6 s before the popup goes
// without a place. Only a browser's first press costs this.
constexpr int kMeasureTries = 4;
constexpr double kFirstMeasureInterval = 0.04;

void whenMeasured(const Desktop& desktop, AccessibleRead read, int tries, std::function<void(AccessibleRead)> then)
{
    if (!read.boundsNotReady || tries == 0)
        return then(std::move(read));
    const double interval = kFirstMeasureInterval * (1 << (kMeasureTries - tries));
    desktop.queue.after(interval, [desktop, read = std::move(read), tries, then = std::move(then)]() mutable {
        const AXBudget budget(desktop.accessibility, kFirstMeasureInterval);
        const SelectionBounds bounds = boundsOf(desktop.accessibility, read.place.spans);
        read.boundsNotReady = bounds.notReady && !budget.spent();
        if (!bounds.notReady && bounds.rect)
            read.bounds = flipToAppKit(*bounds.rect, desktop.screens);
        whenMeasured(desktop, std::move(read), tries - 1, std::move(then));
    });
}

// With the accessibility read skipped, a password field must still be seen.
Read protectionCheck(const Desktop& desktop)
{
    Accessibility& ax = desktop.accessibility;
    const auto focused = focusedElement(ax);
    if (focused && isProtected(ax, *focused))
        return {Refusal::protectedField, *focused};
    return {{}, focused.value_or(AXElement{})};
}

Read underBudget(const Desktop& desktop, bool forced, const QString& label)
{
    // Past the budget every call fails, so the read ends with what it has.
    const AXBudget budget(desktop.accessibility, kAccessibilityBudget);
    Read read = forced ? protectionCheck(desktop) : captureViaAccessibility(desktop);
    if (budget.spent())
        Log::write(u"lecture : l'accessibilité n'a pas répondu à temps (%1)"_s.arg(label));
    return read;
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

// Counts the copy reads posted, so that a late-copy watch knows when a newer
// copy read has started: that one's copy is not the late one.
std::uint64_t copyReadsPosted = 0;

// A copy that missed the deadline can still land: the first change within
// the watch, while the application that was sent the copy is still in front,
// is that copy, and the user's content goes back over it. A change of our own
// (an insertion) or one made after the user went to another application is
// newer than the copy and stays.
bool isTheCopy(const Desktop& desktop, std::optional<std::int64_t> sourcePid)
{
    if (desktop.pasteboard.ownsContent())
        return false;
    const std::optional<RunningApp> front = desktop.workspace.frontmostApplication();
    return (front ? std::optional(front->pid) : std::nullopt) == sourcePid;
}

void restoreLateCopy(const Desktop& desktop, std::int64_t from, double until, std::optional<std::int64_t> sourcePid,
                     std::shared_ptr<const PasteboardSnapshot> snapshot, MainQueue::QuitHandle atQuit,
                     std::uint64_t copyRead)
{
    pollForChange(desktop, from, until, [desktop, sourcePid, snapshot, atQuit, copyRead](bool changed) {
        if (!changed || copyRead != copyReadsPosted || !isTheCopy(desktop, sourcePid))
            return;
        Log::write(u"lecture : copie arrivée en retard, presse-papiers remis"_s);
        restorePasteboard(desktop.pasteboard, *snapshot);
    });
}

// Quitting while a copy is in flight: a copy that has landed goes back to the
// user's content at once, before the program hands its clipboard over.
MainQueue::QuitHandle restoreAtQuit(const Desktop& desktop, std::int64_t from, std::optional<std::int64_t> sourcePid,
                                    std::shared_ptr<const PasteboardSnapshot> snapshot)
{
    return desktop.queue.atQuit([desktop, from, sourcePid, snapshot] {
        if (desktop.pasteboard.changeCount() == from || !isTheCopy(desktop, sourcePid))
            return;
        Log::write(u"lecture : arrêt pendant la copie, presse-papiers remis"_s);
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
    auto atQuit = restoreAtQuit(desktop, before, sourcePid, snapshot);
    const std::uint64_t copyRead = ++copyReadsPosted;
    desktop.input.keyPress(KeyCodes::C, EventFlags::Command);
    const double deadline = desktop.queue.now() + kCopyDeadline;
    pollForChange(desktop, before, deadline,
                  [desktop, before, deadline, sourcePid, snapshot, atQuit, copyRead,
                   completion = std::move(completion)](bool changed) {
        if (!changed) {
            // Untouched: the user's content is still there, and its owner too.
            restoreLateCopy(desktop, before, deadline + kLateCopyWatch, sourcePid, snapshot, atQuit, copyRead);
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
    whenModifiersReleased(
        desktop,
        [desktop, sourcePid, completion = std::move(completion)]() mutable {
            // With the user's Ctrl+Alt still down the copy would be another key.
            if (desktop.input.modifiersHeld()) {
                Log::write(u"lecture : touches du raccourci encore tenues, pas de copie"_s);
                return completion(std::nullopt);
            }
            copyAndWait(desktop, sourcePid, std::move(completion));
        },
        kShortcutReleaseBound);
}

} // namespace

void whenModifiersReleased(const Desktop& desktop, std::function<void()> then, double bound)
{
    pollForRelease(desktop, desktop.queue.now() + bound, std::move(then));
}

namespace {

// On the bus (its element has a role) but with no window active. A hung
// application gets no more than `seconds` to say.
bool windowAway(const Desktop& desktop, double seconds)
{
    const std::optional<RunningApp> front = desktop.workspace.frontmostApplication();
    // Our own objects answer on this thread, which would be waiting here.
    if (!front || front->pid == QCoreApplication::applicationPid())
        return false;
    Accessibility& ax = desktop.accessibility;
    const AXBudget budget(ax, seconds);
    const AXElement app = ax.application(front->pid);
    return axGet<QString>(ax, app, u"AXRole"_s) && !axGet<AXElement>(ax, app, u"AXFocusedWindow"_s);
}

void pollForWindow(const Desktop& desktop, double bound, std::function<void()> then)
{
    if (desktop.queue.now() >= bound || !windowAway(desktop, bound - desktop.queue.now()))
        return then();
    desktop.queue.after(kPollInterval, [desktop, bound, then = std::move(then)]() mutable {
        pollForWindow(desktop, bound, std::move(then));
    });
}

} // namespace

void whenWindowIsBack(const Desktop& desktop, std::function<void()> then)
{
    pollForWindow(desktop, desktop.queue.now() + kWindowBackBound, std::move(then));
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

Notice noticeFor(Refusal refusal)
{
    switch (refusal) {
    case Refusal::protectedField: return {u"Champ protégé : rien n'est lu"_s, u"lock"_s, 1.8};
    case Refusal::tooLong: return {u"Sélection trop longue"_s, u"exclamationmark.triangle"_s, 1.8};
    }
    return {};
}

bool isProtected(Accessibility& ax, const AXElement& element)
{
    return axGet<QString>(ax, element, u"AXSubrole"_s) == u"AXSecureTextField"_s;
}

namespace {

void refuse(Refusal refusal, const QString& label, const Completion& completion)
{
    Log::write(refusal == Refusal::protectedField
                   ? u"lecture : REFUS — champ protégé (%1)"_s.arg(label)
                   : u"lecture : REFUS — plus de %1 caractères (%2)"_s.arg(QString::number(kMaxCharacters), label));
    completion(std::nullopt, refusal);
}

// PRIMARY counts only when the front application owns it: anything else
// was highlighted elsewhere, maybe long ago.
std::optional<QString> primaryOf(const Desktop& desktop, const std::optional<RunningApp>& app)
{
    if (!app || !desktop.primary.isOwnedBy(app->pid))
        return std::nullopt;
    auto text = desktop.primary.string(kMaxCharacters);
    if (!text || isBlank(*text))
        return std::nullopt;
    return text;
}

} // namespace

// What a document shows to accessibility can be less than what is selected
// (paragraphs off screen, objects it does not resolve); PRIMARY, when it holds
// all that accessibility read and more, has the whole selection.
std::optional<QString> wholerPrimary(const Desktop& desktop, const std::optional<RunningApp>& app,
                                     const AccessibleRead& read)
{
    if (!read.mayGoOn)
        return std::nullopt;
    auto text = primaryOf(desktop, app);
    const QString shown = squeezed(read.text);
    if (!text || squeezed(*text).size() <= shown.size() || !squeezed(*text).contains(shown))
        return std::nullopt;
    return text;
}

namespace {

// The press goes on from what accessibility read: its text, else PRIMARY,
// else a copy.
void captureFrom(const Desktop& desktop, const std::optional<RunningApp>& app, const QString& label, bool forced,
                 const Read& read, Completion completion)
{
    SelectionPlace place;
    place.focused = read.focused;
    if (const auto* found = std::get_if<AccessibleRead>(&read.outcome)) {
        if (auto whole = wholerPrimary(desktop, app, *found)) {
            if (isTooLong(*whole))
                return refuse(Refusal::tooLong, label, completion);
            Log::write(u"lecture : %1 caractères par sélection primaire, plus que l'accessibilité n'en montre (%2)"_s
                           .arg(QString::number(graphemeCount(*whole)), label));
            SelectionPlace partial = found->place;
            partial.whole = false;
            return completion(Capture{*whole, found->bounds, app, false, partial}, std::nullopt);
        }
        if (!isBlank(found->text)) {
            const QString text = withoutByteOrderMarks(found->text);
            Log::write(u"lecture : %1 caractères par accessibilité (%2)"_s.arg(QString::number(graphemeCount(text)), label));
            return completion(Capture{text, found->bounds, app, false, found->place}, std::nullopt);
        }
    }
    // A terminal takes Ctrl+C as an interrupt: its selection is PRIMARY only.
    const bool terminal = desktop.terminals.activeTerminal().has_value();
    if (!forced || terminal) {
        if (auto text = primaryOf(desktop, app)) {
            if (isTooLong(*text))
                return refuse(Refusal::tooLong, label, completion);
            Log::write(u"lecture : %1 caractères par sélection primaire (%2)"_s.arg(QString::number(graphemeCount(*text)), label));
            return completion(Capture{*text, std::nullopt, app, false, place}, std::nullopt);
        }
    }
    if (terminal) {
        Log::write(u"lecture : ÉCHEC — rien de surligné dans le terminal (%1)"_s.arg(label));
        return completion(std::nullopt, std::nullopt);
    }
    const auto sourcePid = app ? std::optional(app->pid) : std::nullopt;
    captureViaClipboard(desktop, sourcePid,
                        [app, label, place, completion = std::move(completion)](std::optional<QString> text) {
        if (!text) {
            Log::write(u"lecture : ÉCHEC — ni accessibilité ni Ctrl+C (%1)"_s.arg(label));
            return completion(std::nullopt, std::nullopt);
        }
        if (isTooLong(*text))
            return refuse(Refusal::tooLong, label, completion);
        Log::write(u"lecture : %1 caractères par Ctrl+C (%2)"_s.arg(QString::number(graphemeCount(*text)), label));
        completion(Capture{*text, std::nullopt, app, true, place}, std::nullopt);
    });
}

} // namespace

void capture(const Desktop& desktop, Completion completion)
{
    const std::optional<RunningApp> app = desktop.workspace.frontmostApplication();
    const QString label = appLabel(app);
    const bool forced = Prefs::forceClipboardCapture();
    Read read = underBudget(desktop, forced, label);
    if (const auto* refusal = std::get_if<Refusal>(&read.outcome))
        return refuse(*refusal, label, completion);
    auto* found = std::get_if<AccessibleRead>(&read.outcome);
    if (!found || !found->boundsNotReady)
        return captureFrom(desktop, app, label, forced, read, std::move(completion));
    whenMeasured(desktop, std::move(*found), kMeasureTries,
                 [desktop, app, label, forced, focused = read.focused,
                  completion = std::move(completion)](AccessibleRead measured) mutable {
        captureFrom(desktop, app, label, forced, Read{std::move(measured), focused}, std::move(completion));
    });
}

} // namespace tarvane::Selection
