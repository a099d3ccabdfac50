/*
 * Puts a text into the application a capture came from, over the captured selection or after it,
 * and reports the outcome through a completion. `paste` starts a `Run`, which writes a one-line
 * text straight into the field where it can, and otherwise brings the application forward, waits
 * for the focus, places the selection or caret and presses the paste key. Text read before and
 * after the insertion is compared to decide whether it landed. The steps follow one another on the
 * queue, whose lambdas keep the `Run` alive, and its endings meet in `complete`. The remaining
 * functions find a composer and choose the paste key.
 */
#include "insert/Insert.h"

#include "bridge/Selection.h"
#include "insert/BorrowedClipboard.h"
#include "insert/Landing.h"
#include "insert/Place.h"
#include "model/Graphemes.h"
#include "model/Log.h"
#include "model/PlainText.h"


#include <cmath>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace tarvane::Insert {

namespace {

// Seconds allowed for both waits together: `waitUntilFront` hands its deadline on to
// `waitForFocus`, so an application that takes 1.2 s to come forward leaves 0.3 s for its field to
// regain the focus.
constexpr double kActivationDeadline = 1.5;
// At this pace the 1.5 s deadline gives about 50 looks.
constexpr double kActivationPoll = 0.03;
// Pause between having the focus and the selection in place and pressing the paste key.
// `leaveSelection` spends part of it on the Right Arrow, so both ways to the paste take about as
// long.
constexpr double kSettleDelay = 0.18;
// Counted from the paste key to the first reading. With the second look a paste has 0.45 + 0.5 =
// 0.95 s to show up in an unchanged field.
constexpr double kVerificationDelay = 0.45;
// A write through accessibility is done by the time most toolkits answer
// the call; one that shows no change is looked at once more before the paste
// is tried, so a slow one is not written twice.
constexpr double kWriteSettle = 0.1;
// Counted from the first look, so the second reading comes about 0.5 s after the write.
constexpr double kWriteSecondLook = 0.4;
// An application that takes a paste late still gets this long before the
// paste counts as lost; one whose text changed otherwise, this long to settle.
constexpr double kLateLook = 0.5;
constexpr double kSettleLook = 0.3;
// Bounds the calls `findComposer` makes into another process: once this many elements are visited,
// the best field found so far is the answer.
constexpr int kMaxVisited = 2500;
// Elements at this depth still have their children queued, so the deepest ones examined are at
// depth 14.
constexpr int kMaxChildDepth = 13;

// For the log alone: an unknown application and one with an empty name both read "?".
QString nameOf(const std::optional<RunningApp>& app)
{
    return app && !app->localizedName.isEmpty() ? app->localizedName : QStringLiteral("?");
}

// Keeps "cannot be read" (nullopt) apart from "is empty" (an empty string). The checks rely on
// this: an unreadable field leaves the outcome of a paste unknown, while an empty one can be
// judged.
std::optional<QString> textOf(Accessibility& ax, const AXElement& element)
{
    if (element.isNull())
        return std::nullopt;
    return axGet<QString>(ax, element, QStringLiteral("AXValue"));
}

// A null element reported as the focus becomes nullopt, so callers have one case to test for
// "nothing focused".
std::optional<AXElement> focusedElement(Accessibility& ax)
{
    auto element = axGet<AXElement>(ax, ax.systemWide(), QStringLiteral("AXFocusedUIElement"));
    if (element && element->isNull())
        return std::nullopt;
    return element;
}

// Protection is tested first and rules the field out whatever else it reports. After that either
// sign is enough: AXEditable set, or an AXValue that can be set; an absent AXEditable counts as
// false.
bool isEditableField(Accessibility& ax, const AXElement& element)
{
    return !element.isNull() && !Selection::isProtected(ax, element)
           && (axGet<bool>(ax, element, QStringLiteral("AXEditable")).value_or(false)
               || ax.isSettable(element, QStringLiteral("AXValue")));
}

// The text with every white space left out: a terminal wraps long lines and
// redraws the prompt around what it echoes.
QString squeezed(const QString& text)
{
    // For example "ls -l" followed by a line break becomes "ls-l", which still matches when the
    // terminal wraps it in the middle.
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace())
            result += c;
    }
    return result;
}

// The paragraphs that hold a selection over several of them, with the one
// just before and the one just after: what a paste over it may change.
struct Region {
    // A paste may create or remove paragraphs between the neighbours, so the region is remembered
    // by its parent and these two markers rather than by its own elements or by indexes.
    AXElement parent;
    AXElement before; // null at the document's start
    AXElement after;  // null at its end
};

std::optional<std::vector<AXElement>> childrenOf(Accessibility& ax, const AXElement& parent)
{
    return axGet<std::vector<AXElement>>(ax, parent, QStringLiteral("AXChildren"));
}

// Needs at least one span. Gives nullopt when the spans do not share one parent, or when the first
// and last cannot be found in order among its children; the caller then has no region to compare.
std::optional<Region> regionOf(Accessibility& ax, const std::vector<SelectionSpan>& spans)
{
    const auto parent = axGet<AXElement>(ax, spans.front().element, QStringLiteral("AXParent"));
    if (!parent || parent->isNull())
        return std::nullopt;
    for (const SelectionSpan& span : spans) {
        // A span whose parent cannot be read compares unequal too, and so rules the region out.
        if (axGet<AXElement>(ax, span.element, QStringLiteral("AXParent")) != parent)
            return std::nullopt;
    }
    const auto children = childrenOf(ax, *parent);
    if (!children)
        return std::nullopt;
    const auto first = std::find(children->cbegin(), children->cend(), spans.front().element);
    const auto last = std::find(children->cbegin(), children->cend(), spans.back().element);
    if (first == children->cend() || last == children->cend() || last < first)
        return std::nullopt;
    // With children A, B, C, D and a selection from B to C, `before` is A and `after` is D. A
    // selection from A to D leaves both null, and `readRegion` then runs to the ends of the
    // parent.
    return Region{*parent, first == children->cbegin() ? AXElement{} : *(first - 1),
                  last + 1 == children->cend() ? AXElement{} : *(last + 1)};
}

// The region's paragraphs, one per line, and where each one starts.
struct RegionText {
    // The offsets in `starts` are UTF-16 indexes into this text, whatever unit the application
    // counts in.
    QString text;
    std::vector<std::pair<AXElement, qsizetype>> starts;
};

// Reads the children afresh and joins them from `before` to `after`, both included, so that text a
// paste spills into a neighbour is seen. It is called once for the state before the paste and
// again for each look after it; a marker that has gone gives nullopt, since the two texts could
// not be compared.
std::optional<RegionText> readRegion(Accessibility& ax, const Region& region)
{
    const auto children = childrenOf(ax, region.parent);
    if (!children)
        return std::nullopt;
    auto from = children->cbegin();
    auto to = children->cend();
    // The condition also moves `from` to the marker. `to` is still the end of the list here, so
    // equality means the marker was not found.
    if (!region.before.isNull() && (from = std::find(children->cbegin(), children->cend(), region.before)) == to)
        return std::nullopt;
    if (!region.after.isNull()) {
        // The search starts at `from`, so an `after` that now stands ahead of `before` counts as
        // missing.
        to = std::find(from, children->cend(), region.after);
        if (to == children->cend())
            return std::nullopt;
        // One past the marker, because the loop below stops short of `to` and the neighbour itself
        // must be read.
        ++to;
    }
    RegionText read;
    for (auto it = from; it != to; ++it) {
        if (it != from)
            read.text += u'\n';
        // Recorded after the line break is added: paragraphs "ab" and "cde" give the text
        // "ab\ncde" with starts 0 and 3.
        read.starts.emplace_back(*it, read.text.size());
        // A paragraph that cannot be read counts as an empty line, which keeps the number of lines
        // equal to the number of children read.
        read.text += textOf(ax, *it).value_or(QString());
    }
    return read;
}

// What the target's text must read after the paste, and how to read it again.
struct Expected {
    // Holds the text before, the place of the change when known, what is taken out and what goes
    // in; `judge` compares it with what `read` returns later.
    Change change;
    // The functions stored here by `Run` capture a bare `this`, so they may be called only while
    // something owns the `Run`. The queued lambdas see to it by holding `self` next to the
    // `Expected`.
    std::function<std::optional<QString>()> read;
    Target target;
    // Where Right Arrow must take the caret first: a toolkit that moves the
    // caret when asked but keeps the selection (KWrite) leaves it with Right.
    std::optional<std::pair<AXElement, AXRange>> rightArrowTo;
};

// Seconds for a key to reach the application and move its caret.
constexpr double kCaretSettle = 0.1;

// One insertion in flight: the steps on the main queue share it until the
// completion has been called.
class Run : public std::enable_shared_from_this<Run> {
public:
    // `app_` is read from the member `capture_`, since the parameter has been moved from by then.
    // `restore_` owns a share of the clipboard and not of the `Run`, so the caller can still call
    // it when the `Run` is gone.
    Run(Desktop& desktop, QString text, Capture capture, bool replacing, Completion completion,
        std::shared_ptr<BorrowedClipboard> clipboard)
        : d_(desktop), text_(std::move(text)), capture_(std::move(capture)), app_(capture_.sourceApp),
          replacing_(replacing), completion_(std::move(completion)), clipboard_(clipboard),
          restore_([clipboard] { clipboard->giveBack(); })
    {
    }

    // Call once, on a `Run` already owned by a shared_ptr, because the steps use
    // `shared_from_this`. A closed window is ruled out before anything is written, then the direct
    // write is tried, and the paste is the way left.
    void start(bool active)
    {
        // Without a source application there is nothing to check, and the run goes on with
        // whatever has the focus.
        if (app_ && !d_.workspace.isOpen(*app_)) {
            Log::write(QStringLiteral("insertion : la fenêtre de ") + nameOf(app_)
                       + QStringLiteral(" est fermée, rien n'est collé"));
            return finishNowhere(Target::none(Target::Reason::windowClosed));
        }
        if (directlyWritable())
            return writeDirectly();
        bringToFront(active);
    }

private:
    // Its size picks the route: one span may be written directly or pasted over, several go
    // through `prepareSpans`, and none means the focused field is used.
    const std::vector<SelectionSpan>& spans() const { return capture_.place.spans; }
    Accessibility& ax() { return d_.accessibility; }

    // One span, all of the selection, a field accessibility writes, and an
    // answer of one line: a word processor makes a line break, not a
    // paragraph, of a line feed written through accessibility, where its
    // own paste makes paragraphs.
    bool directlyWritable()
    {
        // The size is tested first because `front()` needs a span. The one-line condition is not
        // tested here: `writeDirectly` applies it once it knows the exact text that goes in.
        return spans().size() == 1 && capture_.place.whole
               && ax().isSettable(spans().front().element, QStringLiteral("AXValue"))
               && !Selection::isProtected(ax(), spans().front().element);
    }

    // The same place in two units: `at` indexes the QString, `range` is handed back to the
    // application. They part when the application counts as one a character that takes two UTF-16
    // units, so one must not stand in for the other.
    struct Located {
        QString now;
        qsizetype at = 0;        // UTF-16 index of the span in `now`
        AXRange range;           // the span's range now, in the application's offsets
    };

    // Reads the element again and looks for the span's text in it, since the field may have
    // changed since the capture. Gives nullopt when the element cannot be read or the span is not
    // found.
    std::optional<Located> locateSpan(const SelectionSpan& span)
    {
        const auto now = textOf(ax(), span.element);
        if (!now)
            return std::nullopt;
        // Compares addresses, so `span` must be a reference into `spans()`; a copy would be
        // neither first nor last and would lose its context. A single span is both, and is
        // searched with the text before and the text after it.
        const bool last = &span == &spans().back();
        const bool first = &span == &spans().front();
        const auto at = locate(*now, span, first ? capture_.place.before : QString(),
                               last ? capture_.place.after : QString());
        if (!at)
            return std::nullopt;
        const bool utf16 = countsUtf16(span);
        const std::int64_t start = offsetOf(*now, *at, utf16);
        // Start and length are both converted with the same `utf16` answer, as a range in mixed
        // units would cover the wrong characters.
        return Located{*now, *at, {start, offsetOf(span.text, span.text.size(), utf16)}};
    }

    // Ends the run, so a caller must return at once and start no further step.
    void placeChanged()
    {
        Log::write(QStringLiteral("insertion : le texte sélectionné n'est plus à sa place, rien n'est collé"));
        finishNowhere(Target::none(Target::Reason::placeChanged));
    }

    // What goes in after the text that ends at `end`: apart from it.
    QString goingAfter(const QString& now, qsizetype end, const AXElement& field)
    {
        // A field whose role cannot be read counts as not single-line.
        const bool singleLine = axGet<QString>(ax(), field, QStringLiteral("AXRole")) == QLatin1String("AXTextField");
        return appended(text_, now, end, singleLine);
    }

    // Finds the span again, writes the text over it or just after it, and leaves the result to
    // `checkWrite`. A span that cannot be found ends the run; a text with a line break leaves for
    // the paste before anything is written.
    void writeDirectly()
    {
        const SelectionSpan& span = spans().front();
        const auto located = locateSpan(span);
        if (!located)
            return placeChanged();
        going_ = replacing_ ? text_ : goingAfter(located->now, located->at + span.text.size(), span.element);
        if (going_.contains(u'\n'))
            return bringToFront(false);
        // To append, the range is empty and starts at the selection's end: a selection {5, 3}
        // gives {8, 0}, so nothing is overwritten.
        const AXRange range = replacing_ ? located->range : AXRange{located->range.location + located->range.length, 0};
        // The answer of the call goes to the log only; whether the text is in is decided by
        // reading the field again.
        const bool accepted = ax().replaceRange(span.element, range, going_);
        const QString role = axGet<QString>(ax(), span.element, QStringLiteral("AXRole")).value_or(QString());
        Log::write(QStringLiteral("insertion : écriture par accessibilité dans ") + role + QStringLiteral(" (")
                   + (accepted ? QStringLiteral("acceptée") : QStringLiteral("refusée")) + QStringLiteral(")"));
        const AXElement element = span.element;
        // The index of the change is in UTF-16 units of `now`, unlike `range`. Appending removes
        // nothing, so its place is the end of the span and the removed text is empty.
        Expected expected{{located->now, replacing_ ? located->at : located->at + span.text.size(),
                           replacing_ ? span.text : QString(), going_},
                          [this, element] { return textOf(ax(), element); }, Target::written(role), {}};
        // The end of the inserted text in the application's units: replacing {5, 3} with "hello"
        // puts the caret at {10, 0}, appending it at {13, 0}.
        const AXRange caret{range.location + offsetOf(going_, going_.size(), countsUtf16(span)), 0};
        d_.queue.after(kWriteSettle, [self = shared_from_this(), expected, caret] { self->checkWrite(expected, caret, 0); });
    }

    // Decides between three ways on: text present ends the run, no change after two looks goes on
    // to the paste, and another change ends the run without a paste, which could put the text in
    // twice.
    void checkWrite(const Expected& expected, const AXRange& caret, int look)
    {
        const auto after = expected.read();
        // A field that cannot be read counts as unchanged here, so it gets the second look as
        // well.
        const Verdict verdict = after ? judge(expected.change, *after) : Verdict::unchanged;
        if (verdict == Verdict::unchanged && look == 0) {
            d_.queue.after(kWriteSecondLook, [self = shared_from_this(), expected, caret] {
                self->checkWrite(expected, caret, 1);
            });
            return;
        }
        logVerdict(verdict, expected, after);
        if (verdict == Verdict::unchanged)
            return bringToFront(false);
        if (verdict == Verdict::otherwise)
            return finishMismatch();
        // The caret goes after the answer, where typing would have left it
        // (a toolkit may keep the old selection selected otherwise), and the
        // keyboard into that field, for the user to go on typing there.
        const AXElement& field = spans().front().element;
        // The result is not checked, and neither is the focus below: the text is already in, and a
        // caret left elsewhere does not turn the insertion into a failure.
        ax().setAttribute(field, QStringLiteral("AXSelectedTextRange"), AXValue{caret});
        if (app_)
            d_.workspace.activate(*app_);
        // The focus is moved only when it is elsewhere and `mayTakeFocus` finds the field on
        // screen in the application's focused window, so another window's field is not handed the
        // keyboard.
        if (focusedElement(ax()) != field && mayTakeFocus(field))
            ax().setAttribute(field, QStringLiteral("AXFocused"), AXValue{true});
        finishLanded(expected.target);
    }

    // `active` tells that the application was in front when `paste` was called; then, or when the
    // application is unknown, the wait for the front is skipped. The direct write passes false
    // when it falls back, so the front window is looked up again after its delays.
    void bringToFront(bool active)
    {
        if (!app_ || active)
            return waitForFocus(d_.queue.now() + kActivationDeadline, false);
        const auto front = d_.workspace.frontmostApplication();
        if (!front || !app_->isShownBy(*front))
            d_.workspace.activate(*app_);
        waitUntilFront(d_.queue.now() + kActivationDeadline);
    }

    // Needs `app_`. The front window is tested before the deadline, so an application that comes
    // forward at the last look is still accepted; past the deadline nothing is pasted, as the keys
    // would reach another application.
    void waitUntilFront(double deadline)
    {
        const auto front = d_.workspace.frontmostApplication();
        if (front && app_->isShownBy(*front))
            return waitForFocus(deadline, false);
        if (d_.queue.now() >= deadline) {
            Log::write(QStringLiteral("insertion : ") + nameOf(app_)
                       + QStringLiteral(" n'est pas revenue devant, rien n'est collé"));
            return finishNowhere(Target::none(Target::Reason::notBack));
        }
        d_.queue.after(kActivationPoll, [self = shared_from_this(), deadline] { self->waitUntilFront(deadline); });
    }

    // The paste goes where the focus was at the press, and only there.
    void waitForFocus(double deadline, bool asked)
    {
        // Looked up again at each poll and before the field checks, because a terminal need not
        // show an editable field. The value kept here later picks the paste key and goes into the
        // reported target.
        terminal_ = d_.terminals.activeTerminal();
        if (terminal_)
            return pasteIntoTerminal();
        const AXElement& wanted = capture_.place.focused;
        const auto focused = focusedElement(ax());
        // Holds whichever field was captured: a protected field that has the focus now would
        // receive the paste.
        if (focused && Selection::isProtected(ax(), *focused)) {
            Log::write(QStringLiteral("insertion : champ protégé au focus, rien n'y est collé"));
            return finishNowhere(Target::none());
        }
        // With no field recorded, whatever has the focus is accepted, possibly nothing;
        // `prepareFocused` turns a null element away.
        if (wanted.isNull() || focused == wanted)
            return prepare(focused.value_or(AXElement{}), asked);
        // The focus is requested once. While `mayTakeFocus` says no, `asked` stays false and the
        // question is put again at the next poll, which covers a window that is still coming
        // forward.
        if (!asked && mayTakeFocus(wanted)) {
            const bool accepted = ax().setAttribute(wanted, QStringLiteral("AXFocused"), AXValue{true});
            Log::write(QStringLiteral("insertion : focus par accessibilité sur ")
                       + axGet<QString>(ax(), wanted, QStringLiteral("AXRole")).value_or(QStringLiteral("?"))
                       + QStringLiteral(" (") + (accepted ? QStringLiteral("accepté") : QStringLiteral("refusé"))
                       + QStringLiteral(")"));
            // Set even when the request was refused: the polls go on until the deadline and accept
            // the field if it gets the focus after all. `prepare` receives the flag to report that
            // the focus was given.
            asked = true;
        }
        if (d_.queue.now() >= deadline) {
            Log::write(QStringLiteral("insertion : le champ de la sélection n'a pas repris le focus, rien n'est collé"));
            return finishNowhere(Target::none(Target::Reason::notBack));
        }
        d_.queue.after(kActivationPoll, [self = shared_from_this(), deadline, asked] {
            self->waitForFocus(deadline, asked);
        });
    }

    // Only the selection's own field, on screen, in the window in front.
    bool mayTakeFocus(const AXElement& element)
    {
        // A field that does not say whether it is showing counts as hidden, the opposite of what
        // `findComposer` assumes: moving the user's keyboard needs a clear yes.
        if (!axGet<bool>(ax(), element, QStringLiteral("AXShowing")).value_or(false) || !isEditableField(ax(), element))
            return false;
        const auto window = axGet<AXElement>(ax(), element, QStringLiteral("AXWindow"));
        const auto front = app_ ? axGet<AXElement>(ax(), ax().application(app_->pid), QStringLiteral("AXFocusedWindow"))
                                : std::nullopt;
        // Without `app_` there is no front window to compare with, so the answer is no.
        return window && front && *window == *front;
    }

    // Works out the expected result by the number of spans, then either collapses the selection
    // with Right Arrow first or goes to the paste after the settle delay.
    void prepare(const AXElement& focused, bool gaveFocus)
    {
        const Target target = gaveFocus ? Target::composer(axGet<QString>(ax(), focused, QStringLiteral("AXRole"))
                                                               .value_or(QStringLiteral("?")))
                                        : Target::focused();
        std::optional<Expected> expected;
        if (spans().size() == 1)
            expected = prepareSpan(target);
        else if (spans().size() > 1)
            expected = prepareSpans(target);
        else
            expected = prepareFocused(focused, target);
        // Each of the three routes has already ended the run when it returns nothing, so a second
        // ending here would be wrong.
        if (!expected)
            return;
        if (expected->rightArrowTo)
            return leaveSelection(*expected);
        // The modifiers are waited for after the delay, right before the key: one still held from
        // the user's own shortcut would turn the paste key into another command.
        d_.queue.after(kSettleDelay, [self = shared_from_this(), expected = *expected] {
            Selection::whenModifiersReleased(self->d_, [self, expected] { self->sendPaste(expected); });
        });
    }

    // Presses Right Arrow once, gives the application 0.1 s, and pastes only if the caret is then
    // exactly where it was wanted. If not, the run ends, since a paste could overwrite the
    // selection that was to be kept.
    void leaveSelection(const Expected& expected)
    {
        Selection::whenModifiersReleased(d_, [self = shared_from_this(), expected] {
            self->d_.input.keyPress(KeyCodes::RightArrow, EventFlags::None);
            self->d_.queue.after(kCaretSettle, [self, expected] {
                const auto& [element, wanted] = *expected.rightArrowTo;
                // An unreadable range compares unequal as well, and ends the run.
                if (axGet<AXRange>(self->ax(), element, QStringLiteral("AXSelectedTextRange")) != wanted) {
                    Log::write(QStringLiteral("insertion : le curseur n'a pas pu être placé après la sélection, rien n'est collé"));
                    return self->finishNowhere(Target::none(Target::Reason::placeChanged));
                }
                // The 0.08 s left of the settle delay, as 0.1 s has gone by since the key.
                self->d_.queue.after(kSettleDelay - kCaretSettle, [self, expected] {
                    Selection::whenModifiersReleased(self->d_, [self, expected] { self->sendPaste(expected); });
                });
            });
        });
    }

    // To append: the caret after the selection, through accessibility, else
    // with Right Arrow while the selection is still the one read.
    enum class Caret { placed, byRightArrow, lost };
    // For a selection {4, 6} the caret is wanted at {10, 0}. When that cannot be set, Right Arrow
    // is proposed only if the selection still reads {4, 6}: the key collapses a selection to its
    // end, but with none it would step over a character.
    Caret caretAfter(const AXElement& element, const AXRange& selection)
    {
        const AXRange after{selection.location + selection.length, 0};
        if (placeCaret(element, after))
            return Caret::placed;
        return axGet<AXRange>(ax(), element, QStringLiteral("AXSelectedTextRange")) == selection ? Caret::byRightArrow
                                                                                              : Caret::lost;
    }

    // Puts the selection (or the caret after it) back where it was read,
    // through accessibility, and checks that it is there.
    bool placeCaret(const AXElement& element, const AXRange& wanted)
    {
        // A caret already in place is left alone, which also serves a field that reports its range
        // but does not let it be set.
        if (axGet<AXRange>(ax(), element, QStringLiteral("AXSelectedTextRange")) == wanted)
            return true;
        ax().setAttribute(element, QStringLiteral("AXSelectedTextRange"), AXValue{wanted});
        // The range is read back instead of relying on the answer of the call, as an application
        // may accept a request and not act on it.
        return axGet<AXRange>(ax(), element, QStringLiteral("AXSelectedTextRange")) == wanted;
    }

    // Checks that the field can be edited, finds the span, places the selection or caret, then
    // describes the expected text. The caret comes after the search because its position follows
    // from where the span stands now.
    std::optional<Expected> prepareSpan(const Target& target)
    {
        const SelectionSpan& span = spans().front();
        if (!isEditableField(ax(), span.element)) {
            Log::write(QStringLiteral("insertion : la sélection n'est pas dans un champ modifiable"));
            finishNowhere(Target::none());
            return std::nullopt;
        }
        const auto located = locateSpan(span);
        if (!located) {
            placeChanged();
            return std::nullopt;
        }
        // The range found now, not the one captured: text typed ahead of the selection since then
        // has shifted it.
        const AXRange selection = located->range;
        const AXRange after{selection.location + selection.length, 0};
        // To replace, the exact selection must be back, with no key to fall back on; Right Arrow
        // helps only when appending.
        const Caret caret = replacing_ ? (placeCaret(span.element, selection) ? Caret::placed : Caret::lost)
                                       : caretAfter(span.element, selection);
        if (caret == Caret::lost) {
            Log::write(QStringLiteral("insertion : la sélection n'a pas pu être remise en place, rien n'est collé"));
            finishNowhere(Target::none(Target::Reason::placeChanged));
            return std::nullopt;
        }
        auto expected = spanExpected(span, *located, target);
        if (caret == Caret::byRightArrow)
            expected.rightArrowTo = std::pair{span.element, after};
        return expected;
    }

    Expected spanExpected(const SelectionSpan& span, const Located& located, const Target& target)
    {
        // Must be set before `regionExpected` is called, which keeps a `going_` that is not empty.
        going_ = replacing_ ? text_ : goingAfter(located.now, located.at + span.text.size(), span.element);
        // Lines may become paragraphs of their own, beside this one.
        if (going_.contains(u'\n')) {
            // When the paragraphs around cannot be read, the check falls back to this element
            // alone.
            if (auto around = regionExpected(target, located.at))
                return *around;
        }
        const AXElement element = span.element;
        return Expected{{located.now, replacing_ ? located.at : located.at + span.text.size(),
                         replacing_ ? span.text : QString(), going_},
                        [this, element] { return textOf(ax(), element); }, target, {}};
    }

    // A selection over several paragraphs cannot be put back through
    // accessibility: the application's own must still be the one read.
    std::optional<Expected> prepareSpans(const Target& target)
    {
        // Both range and text must match in every paragraph: the same range can hold other words
        // after an edit, and the same words can stand elsewhere. An attribute that cannot be read
        // counts as a change.
        for (const SelectionSpan& span : spans()) {
            if (axGet<AXRange>(ax(), span.element, QStringLiteral("AXSelectedTextRange")) != span.range
                || axGet<QString>(ax(), span.element, QStringLiteral("AXSelectedText")) != span.text) {
                placeChanged();
                return std::nullopt;
            }
        }
        if (!replacing_) {
            const SelectionSpan& last = spans().back();
            const auto located = locateSpan(last);
            // The captured range can be used as it is, since the loop above has just confirmed it.
            // The span is located all the same, to know the text before the insertion and its
            // UTF-16 index.
            const Caret caret = located ? caretAfter(last.element, last.range) : Caret::lost;
            if (caret == Caret::lost) {
                placeChanged();
                return std::nullopt;
            }
            const AXElement element = last.element;
            going_ = goingAfter(located->now, located->at + last.text.size(), last.element);
            // Only the last paragraph is compared when appending, because the text goes in at its
            // end of the selection and the others are left as they were.
            Expected expected{{located->now, located->at + last.text.size(), QString(), going_},
                              [this, element] { return textOf(ax(), element); }, target, {}};
            if (caret == Caret::byRightArrow)
                expected.rightArrowTo = std::pair{last.element, AXRange{last.range.location + last.range.length, 0}};
            return expected;
        }
        auto expected = regionExpected(target);
        if (!expected)
            placeChanged();
        return expected;
    }

    // What a paste over the spans (or, to append, after them) must leave in
    // the paragraphs around them: a paste may make paragraphs of the answer's
    // lines, or join those the selection ran over. `firstAt` is where the
    // first span stands in its paragraph, when it was found there.
    std::optional<Expected> regionExpected(const Target& target, std::optional<qsizetype> firstAt = std::nullopt)
    {
        // Both steps can fail, and nullopt leaves the choice to the caller: `prepareSpans` ends
        // the run, `spanExpected` falls back to the single element.
        const auto region = regionOf(ax(), spans());
        const auto read = region ? readRegion(ax(), *region) : std::nullopt;
        if (!read)
            return std::nullopt;
        // Turns a place in a paragraph into one in the joined text. The application's offset
        // counts from the paragraph's start, hence `mid(start)`: a paragraph that starts at 3 with
        // its span at 2 gives 5.
        const auto startOf = [&](const SelectionSpan& span, std::optional<qsizetype> at) -> std::optional<qsizetype> {
            for (const auto& [element, start] : read->starts) {
                if (element == span.element)
                    return start + at.value_or(indexOf(read->text.mid(start), span.range.location, countsUtf16(span)));
            }
            return std::nullopt;
        };
        const auto from = startOf(spans().front(), firstAt);
        const auto to = spans().size() == 1 ? from : startOf(spans().back(), std::nullopt);
        if (!from || !to)
            return std::nullopt;
        // Traced on "ab\ncde" with "b" and "cd" selected: `from` is 0 + 1 = 1, `to` is 3 + 0 = 3,
        // `end` is 3 + 2 = 5, and the text taken out is "b\ncd", line break included.
        const qsizetype end = *to + spans().back().text.size();
        const Region kept = *region;
        // Empty when several spans are replaced, where the text goes in unaltered; `spanExpected`
        // has already set it, with what separates it from the text before when appending.
        if (going_.isEmpty())
            going_ = text_;
        const Change change = replacing_ ? Change{read->text, *from, read->text.mid(*from, end - *from), going_}
                                         : Change{read->text, end, QString(), going_};
        return Expected{change,
                        [this, kept]() -> std::optional<QString> {
                            // A neighbour that has gone makes the region unreadable, which
                            // `verify` reports as an unknown outcome rather than a failure.
                            const auto again = readRegion(ax(), kept);
                            return again ? std::optional(again->text) : std::nullopt;
                        },
                        target, {}};
    }

    // A copy read: the field that had the focus, at its selection or caret.
    std::optional<Expected> prepareFocused(const AXElement& focused, const Target& target)
    {
        // Null when nothing has the focus and no field was recorded at the capture.
        if (focused.isNull() || !isEditableField(ax(), focused)) {
            Log::write(QStringLiteral("insertion : aucun champ éditable au focus"));
            finishNowhere(Target::none());
            return std::nullopt;
        }
        const auto before = textOf(ax(), focused);
        const auto range = axGet<AXRange>(ax(), focused, QStringLiteral("AXSelectedTextRange"));
        const auto selected = axGet<QString>(ax(), focused, QStringLiteral("AXSelectedText"));
        // Tells whether the field's own selection is still the captured text, compared in the form
        // `comparable` gives both.
        const bool holdsCapture = selected && !selected->isEmpty() && comparable(*selected) == comparable(capture_.text);
        std::optional<qsizetype> at;
        QString removed;
        if (replacing_ && holdsCapture && range) {
            removed = *selected;
            // The selection reveals the unit: one emoji of two UTF-16 units with a range length of
            // 2 means the application counts in UTF-16, with a length of 1 that it does not.
            if (before)
                at = indexOf(*before, range->location, selected->size() == range->length);
        } else if (replacing_ && !capture_.text.isEmpty()) {
            // The selection is not confirmed in this field, so the text expected to go is known
            // but its place is not, and `at` stays empty for `judge`.
            removed = capture_.text;
        }
        going_ = text_;
        if (!replacing_ && before && range) {
            // The same question answered from the whole text, because a bare caret has no selected
            // text to measure: the application's count is compared with the UTF-16 size.
            const bool utf16 = axGet<std::int64_t>(ax(), focused, QStringLiteral("AXNumberOfCharacters")) == before->size();
            going_ = goingAfter(*before, indexOf(*before, range->location + range->length, utf16), focused);
        }
        Expected expected{{before.value_or(QString()), at, removed, going_},
                          [this, focused]() -> std::optional<QString> { return textOf(ax(), focused); }, target, {}};
        // With an empty range the caret is already where the text goes, so nothing is moved and no
        // key is needed.
        if (!replacing_ && range && range->length > 0) {
            // Appending after a selection: the caret goes to its end first.
            const Caret caret = caretAfter(focused, *range);
            if (caret == Caret::lost) {
                Log::write(QStringLiteral("insertion : le curseur n'a pas pu être placé après la sélection, rien n'est collé"));
                finishNowhere(Target::none(Target::Reason::placeChanged));
                return std::nullopt;
            }
            if (caret == Caret::byRightArrow)
                expected.rightArrowTo = std::pair{focused, AXRange{range->location + range->length, 0}};
        }
        return expected;
    }

    // The clipboard must hold the text before the key is pressed, as the application reads it in
    // answer to the key. `going_` is used, not `text_`, so that an appended text arrives separated
    // as the check expects.
    void sendPaste(Expected expected)
    {
        clipboard_->hold(going_);
        pressPasteKey(d_, terminal_, going_, clipboard_.get());
        d_.queue.after(kVerificationDelay, [self = shared_from_this(), expected] { self->verify(expected, 0); });
    }

    // Text found at the first look ends the run at once. Otherwise there is one more look, after
    // 0.5 s if nothing moved and 0.3 s if something else did, and that second verdict is final.
    void verify(const Expected& expected, int look)
    {
        const auto after = expected.read();
        // Unreadable after the paste says nothing about whether it worked, so the outcome is
        // reported as unknown.
        if (!after) {
            Log::write(QStringLiteral("insertion : texte illisible, vérification impossible"));
            return finishUnverified();
        }
        const Verdict verdict = judge(expected.change, *after);
        if (verdict != Verdict::landed && look == 0) {
            const double wait = verdict == Verdict::unchanged ? kLateLook : kSettleLook;
            d_.queue.after(wait, [self = shared_from_this(), expected] { self->verify(expected, 1); });
            return;
        }
        logVerdict(verdict, expected, after);
        switch (verdict) {
        case Verdict::landed: return finishLanded(expected.target);
        case Verdict::unchanged: return finishNowhere(Target::none());
        case Verdict::otherwise: return finishMismatch();
        }
    }

    // Writes the lengths before and after, in graphemes, and not the texts themselves; an
    // unreadable text counts as 0.
    static void logVerdict(Verdict verdict, const Expected& expected, const std::optional<QString>& after)
    {
        const QString counts = QStringLiteral(" (") + QString::number(graphemeCount(expected.change.before))
                               + QStringLiteral(" → ") + QString::number(graphemeCount(after.value_or(QString())))
                               + QStringLiteral(" caractères)");
        switch (verdict) {
        case Verdict::landed: Log::write(QStringLiteral("insertion : vérification — texte présent") + counts); break;
        case Verdict::unchanged: Log::write(QStringLiteral("insertion : vérification — RIEN dans le champ") + counts); break;
        case Verdict::otherwise:
            Log::write(QStringLiteral("insertion : vérification — le texte a changé autrement que prévu") + counts);
            break;
        }
    }

    // A terminal is the field, shown to accessibility or not; it has no
    // selection to replace, and what it echoes is checked on the answer alone.
    void pasteIntoTerminal()
    {
        // May be null when the terminal shows nothing to accessibility. The paste still takes
        // place, and `verifyTerminal` then reports an unknown outcome.
        const AXElement screen = focusedElement(ax()).value_or(AXElement{});
        // Read before the key is sent, because the check needs the number of times the answer was
        // on screen beforehand.
        const auto before = textOf(ax(), screen);
        d_.queue.after(kSettleDelay, [self = shared_from_this(), screen, before] {
            Selection::whenModifiersReleased(self->d_, [self, screen, before] {
                self->clipboard_->holdAnswer();
                pressPasteKey(self->d_, self->terminal_, self->text_, self->clipboard_.get());
                self->d_.queue.after(kVerificationDelay, [self, screen, before] { self->verifyTerminal(screen, before); });
            });
        });
    }

    // Counts the answer on the screen before and after, since the same command may already be
    // there: going from one occurrence to two means it landed, staying at one means it did not.
    // There is a single look.
    void verifyTerminal(const AXElement& screen, const std::optional<QString>& before)
    {
        const auto after = textOf(ax(), screen);
        if (!before || !after) {
            Log::write(QStringLiteral("insertion : texte illisible, vérification impossible"));
            return finishUnverified();
        }
        const QString answer = squeezed(text_);
        // An answer made of white space alone squeezes to nothing and cannot be counted, so a
        // longer screen text is taken as the sign instead.
        const bool landed = answer.isEmpty() ? after->size() > before->size()
                                             : squeezed(*after).count(answer) > squeezed(*before).count(answer);
        Log::write(QStringLiteral("insertion : vérification — ")
                   + (landed ? QStringLiteral("texte présent") : QStringLiteral("RIEN dans le champ"))
                   + QStringLiteral(" (") + QString::number(graphemeCount(*before)) + QStringLiteral(" → ")
                   + QString::number(graphemeCount(*after)) + QStringLiteral(" caractères)"));
        if (landed)
            return finishLanded(Target::focused());
        finishNowhere(Target::none(terminal_));
    }

    // The clipboard is given back after a delay rather than at once, since an application may
    // still be reading it. The completion does not wait for that, and receives `restore_` to call
    // itself.
    void finishLanded(const Target& target)
    {
        d_.queue.after(kRestoreDelay, restore_);
        complete(target);
    }

    // Leaves the answer on the clipboard for the user to paste by hand, so no return of the old
    // contents is queued; the caller can still ask for it through `restore_`.
    void finishNowhere(const Target& target)
    {
        clipboard_->holdAnswer();
        Log::write(QStringLiteral("insertion : ABANDON — le texte reste dans le presse-papiers"));
        complete(target);
    }

    // Separate from `finishNowhere` because the field did change: the target tells the caller that
    // part of the text may be there.
    void finishMismatch()
    {
        clipboard_->holdAnswer();
        Log::write(QStringLiteral("insertion : rien de plus n'est collé, le texte reste dans le presse-papiers"));
        complete(Target::mismatch());
    }

    // The answer stays on the clipboard because it may not have arrived; the target carries the
    // terminal, if there is one, for the caller's message.
    void finishUnverified()
    {
        clipboard_->holdAnswer();
        Log::write(QStringLiteral("insertion : issue inconnue — le texte reste dans le presse-papiers"));
        complete(Target::unverified(terminal_));
    }

    // The completion is taken out before it is called, so it runs at most once, even if it leads
    // back here. An empty one is skipped.
    void complete(const Target& target)
    {
        if (auto completion = std::exchange(completion_, {}))
            completion(target, restore_);
    }

    // Held by reference while steps wait on the queue, so it must outlive the run.
    Desktop& d_;
    // The answer as received; a terminal gets this one, and the other routes get `going_`.
    const QString text_;
    // The answer as it goes in: apart from the text before it, to append.
    QString going_;
    // Must stay declared before `app_`, which is initialised from it.
    const Capture capture_;
    const std::optional<RunningApp> app_;
    const bool replacing_;
    Completion completion_;
    // Shared with `restore_`, so the clipboard's keeper lasts until the caller has let go of that
    // function too.
    std::shared_ptr<BorrowedClipboard> clipboard_;
    Restore restore_;
    // Set when the target's window is a terminal emulator.
    std::optional<TerminalPaste> terminal_;
};

} // namespace

// The role is shown for the two kinds that set it. The switch has no default, which lets a
// compiler warn about a kind without a case; the empty string at the end is for that situation.
QString describe(const Target& target)
{
    switch (target.kind) {
    case Target::Kind::composer: return QStringLiteral("zone de saisie (") + target.role + QStringLiteral(")");
    case Target::Kind::focused: return QStringLiteral("champ déjà au focus");
    case Target::Kind::written: return QStringLiteral("écrite par accessibilité (") + target.role + QStringLiteral(")");
    case Target::Kind::none: return QStringLiteral("aucune");
    case Target::Kind::unverified: return QStringLiteral("issue inconnue");
    case Target::Kind::mismatch: return QStringLiteral("texte changé autrement que prévu");
    }
    return {};
}

// Compares the exact role names, and is the first filter `findComposer` applies.
bool isTextRole(const QString& role)
{
    return role == QLatin1String("AXTextArea") || role == QLatin1String("AXTextField");
}

// The two sources may count differently: graphemes when the text can be read, otherwise the
// application's own number. A flag emoji is 1 in the first and can be 2 or 4 in the second, so
// lengths should be compared only when they come from the same source.
std::optional<qsizetype> textLength(Accessibility& ax, const AXElement& element)
{
    if (auto value = axGet<QString>(ax, element, QStringLiteral("AXValue")))
        return graphemeCount(*value);
    if (auto count = axGet<std::int64_t>(ax, element, QStringLiteral("AXNumberOfCharacters")))
        return static_cast<qsizetype>(*count);
    return std::nullopt;
}

// Returns before the insertion is finished: the outcome comes through `completion`, from a later
// step on the queue or, when the run ends early, before this call returns.
void paste(Desktop& desktop, const QString& text, const Capture& capture, bool replacingSelection,
           Completion completion)
{
    if (!desktop.accessibility.isTrusted(true)) {
        Log::write(QStringLiteral("insertion : refusée, pas d'accessibilité"));
        // The clipboard has not been borrowed yet at this point, so the restore function handed
        // over does nothing.
        if (completion)
            completion(Target::none(), [] {});
        return;
    }
    auto clipboard = std::make_shared<BorrowedClipboard>(desktop.pasteboard, desktop.primary, desktop.queue, text);

    const std::optional<RunningApp>& app = capture.sourceApp;
    const auto front = desktop.workspace.frontmostApplication();
    // False when either application is unknown, which sends a known target through the wait for
    // the front.
    const bool active = app && front && app->isShownBy(*front);
    Log::write(QStringLiteral("insertion : devant=") + nameOf(front) + QStringLiteral(" cible=") + nameOf(app)
               + QStringLiteral(" active=") + (active ? QStringLiteral("true") : QStringLiteral("false")));

    // After `start` the queued steps hold the `Run`, and it goes away with the last of them. It
    // keeps its own copy of the capture, so the caller's need not last.
    auto run = std::make_shared<Run>(desktop, text, capture, replacingSelection, std::move(completion), clipboard);
    run->start(active);
}

// Searches the tree breadth first and keeps the settable, unprotected text field with the greatest
// y. Of fields at 120 and 740 the second wins, and on a tie the one met first stays.
std::optional<Composer> findComposer(Accessibility& ax, const RunningApp& app)
{
    const AXElement appElement = ax.application(app.pid);
    auto root = axGet<AXElement>(ax, appElement, QStringLiteral("AXFocusedWindow"));
    // An application that reports no focused window is searched from its root, across its windows.
    if (!root || root->isNull())
        root = appElement;

    std::deque<std::pair<AXElement, int>> queue{{*root, 0}};
    std::optional<Composer> best;
    double bestY = 0;
    int visited = 0;
    while (!queue.empty() && visited < kMaxVisited) {
        auto [element, depth] = std::move(queue.front());
        queue.pop_front();
        // The root is the window or the application itself, so it is not a candidate.
        if (depth >= 1) {
            const auto role = axGet<QString>(ax, element, QStringLiteral("AXRole"));
            // A field that does not report AXShowing counts as visible, so toolkits that leave it
            // out still yield a composer.
            if (role && isTextRole(*role) && ax.isSettable(element, QStringLiteral("AXValue"))
                && !Selection::isProtected(ax, element)
                && axGet<bool>(ax, element, QStringLiteral("AXShowing")).value_or(true)) {
                const auto position = axGet<QPointF>(ax, element, QStringLiteral("AXPosition"));
                // A field without a position cannot be ranked and is passed over.
                if (position && (!best || position->y() > bestY)) {
                    best = Composer{element, *role};
                    bestY = position->y();
                }
            }
        }
        if (depth <= kMaxChildDepth) {
            if (auto children = axGet<std::vector<AXElement>>(ax, element, QStringLiteral("AXChildren")))
                for (auto& child : *children)
                    queue.emplace_back(std::move(child), depth + 1);
        }
        // Counts elements that are not text fields as well, since each one costs calls to the
        // application.
        ++visited;
    }
    return best;
}

// The same coordinate `findComposer` ranks by; nullopt when the element gives no position.
std::optional<double> screenY(Accessibility& ax, const AXElement& element)
{
    if (auto position = axGet<QPointF>(ax, element, QStringLiteral("AXPosition")))
        return position->y();
    return std::nullopt;
}

void pressPasteKey(Desktop& desktop, std::optional<TerminalPaste> terminal, const QString& text,
                   BorrowedClipboard* borrowed)
{
    // In a shell Ctrl+V types the next key literally.
    if (!terminal)
        return desktop.input.keyPress(KeyCodes::V, EventFlags::Command);
    // Leaves the primary selection untouched, as this key takes the text from the clipboard.
    if (*terminal == TerminalPaste::ctrlShiftV)
        return desktop.input.keyPress(KeyCodes::V, EventFlags::Command | EventFlags::Shift);
    // Shift+Insert may take the text from the primary selection, so it must hold the answer before
    // the key goes out. With a borrowed clipboard the change is made through it; without one
    // `text` is written directly, the one place that parameter is used.
    if (borrowed)
        borrowed->holdAnswerInPrimary();
    else
        desktop.primary.setString(text);
    desktop.input.keyPress(KeyCodes::Insert, EventFlags::Shift);
}

// Must stay in step with `pressPasteKey`, so that the user is told the key that is really pressed;
// the Command flag there reads as Ctrl here.
QString pasteKeyLabel(std::optional<TerminalPaste> terminal)
{
    if (!terminal)
        return QStringLiteral("Ctrl+V");
    return *terminal == TerminalPaste::ctrlShiftV ? QStringLiteral("Ctrl+Shift+V") : QStringLiteral("Shift+Insert");
}

} // namespace tarvane::Insert
