/*
 * Pastes a text into another application with a synthetic key, then checks through accessibility
 * whether the field took it. A Run waits for the application to come to the front, then tries the
 * focused field, the composer by accessibility focus and the composer by click, while a terminal
 * gets a single attempt. An attempt measures the field, waits, sends the keys, waits again and
 * compares lengths or texts. A failure moves on to the next strategy; a landing or an unknown
 * outcome ends the run. The steps are delayed callbacks that share the Run and keep it alive.
 */
#include "insert/Insert.h"

#include "bridge/Selection.h"
#include "insert/BorrowedClipboard.h"
#include "model/Graphemes.h"
#include "model/Log.h"


#include <cmath>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace tarvane::Insert {

namespace {

// The first four are delays in seconds on the queue's clock: with a poll each 0.03 s, the 1.5 s
// deadline allows about 50 looks at the frontmost application.
constexpr double kActivationDeadline = 1.5;
constexpr double kActivationPoll = 0.03;
constexpr double kSettleDelay = 0.18;
constexpr double kVerificationDelay = 0.45;
constexpr int kMaxVisited = 2500;
constexpr int kMaxChildDepth = 13;

enum class Strategy { focused, axFocus, click };
// The difference between failed and unknown decides the retry: after failed the next strategy
// pastes again, after unknown nothing more is sent, since the text may already be there.
enum class Outcome { landed, failed, unknown };

QString label(Strategy strategy)
{
    switch (strategy) {
    case Strategy::focused: return QStringLiteral("champ au focus");
    case Strategy::axFocus: return QStringLiteral("focus par accessibilité");
    case Strategy::click: return QStringLiteral("clic dans le champ");
    }
    return {};
}

QString nameOf(const std::optional<RunningApp>& app)
{
    return app && !app->localizedName.isEmpty() ? app->localizedName : QStringLiteral("?");
}

QString whole(double value)
{
    return QString::number(static_cast<long long>(std::trunc(value)));
}

qsizetype codePointCount(const QString& text)
{
    // Counting UCS-4 units makes a character outside the basic plane count as one, where
    // QString::size() would give two.
    return text.toUcs4().size();
}

// A field's length, and the text it was counted on when "AXValue" was readable:
// that text also decides the unit (grapheme clusters, else the platform's characters).
struct Length {
    qsizetype count = 0;
    std::optional<QString> value;

    // Measures a text in the same unit as count, so that the two can be added. An "e" followed by
    // a combining accent is 1 in a field whose value was read, but 2 in one that gave only its
    // number of characters.
    qsizetype measure(const QString& text) const { return value ? graphemeCount(text) : codePointCount(text); }
};

std::optional<Length> measureField(Accessibility& ax, const AXElement& element)
{
    if (auto value = axGet<QString>(ax, element, QStringLiteral("AXValue")))
        return Length{graphemeCount(*value), *value};
    // The missing value records that only a number is known; judge and judgeTerminal then cannot
    // compare contents.
    if (auto count = axGet<std::int64_t>(ax, element, QStringLiteral("AXNumberOfCharacters")))
        return Length{static_cast<qsizetype>(*count), std::nullopt};
    return std::nullopt;
}

struct Selected {
    qsizetype length = 0;
    std::optional<QString> text;
};

// The selection a replacing paste will overwrite, in the unit of `unit`.
std::optional<Selected> readSelection(Accessibility& ax, const AXElement& element, const Length& unit)
{
    // An empty selected text still gives a result, with length 0. That differs from no result:
    // judge then expects exact growth by the pasted length instead of accepting any growth.
    if (auto text = axGet<QString>(ax, element, QStringLiteral("AXSelectedText")))
        return Selected{unit.measure(*text), *text};
    if (auto range = axGet<AXRange>(ax, element, QStringLiteral("AXSelectedTextRange")))
        return Selected{static_cast<qsizetype>(range->length), std::nullopt};
    return std::nullopt;
}

bool isEditable(Accessibility& ax, const std::optional<AXElement>& element)
{
    if (!element || element->isNull())
        return false;
    // A field that does not tell its role, or whose value cannot be set, is refused even when it
    // has the focus. The null test above comes first because the queries need a real element.
    const auto role = axGet<QString>(ax, *element, QStringLiteral("AXRole"));
    return role && isTextRole(*role) && ax.isSettable(*element, QStringLiteral("AXValue"))
           && !Selection::isProtected(ax, *element);
}

// The text with every white space left out: a terminal wraps long lines and
// redraws the prompt around what it echoes.
QString squeezed(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace())
            result += c;
    }
    return result;
}

std::optional<AXElement> focusedElement(Accessibility& ax)
{
    auto element = axGet<AXElement>(ax, ax.systemWide(), QStringLiteral("AXFocusedUIElement"));
    // A null element is turned into no element, so callers have one case of missing focus to
    // handle.
    if (element && element->isNull())
        return std::nullopt;
    return element;
}

// One insertion in flight: the steps on the main queue share it until the
// completion has been called.
class Run : public std::enable_shared_from_this<Run> {
public:
    // The restore function captures the clipboard and not the Run. The caller may therefore keep
    // it and call it long after the Run has been destroyed.
    Run(Desktop& desktop, QString text, std::optional<RunningApp> app, bool replacing, Completion completion,
        std::shared_ptr<BorrowedClipboard> clipboard)
        : d_(desktop), text_(std::move(text)), app_(std::move(app)), replacing_(replacing),
          completion_(std::move(completion)), clipboard_(clipboard), restore_([clipboard] { clipboard->giveBack(); })
    {
    }

    // Must be called on a Run already owned by a shared_ptr, because the steps use
    // shared_from_this(). Without an application, or with it already in front, the first strategy
    // runs at once.
    void start(bool active)
    {
        if (!app_ || active)
            return runNext();
        d_.workspace.activate(*app_);
        waitUntilFront(d_.queue.now() + kActivationDeadline);
    }

private:
    struct Field {
        AXElement element;
        Target target;
    };

    // Polls by queueing itself again rather than blocking the queue. It reads app_ unchecked,
    // which holds because start comes here only with an application. Reaching the deadline is
    // logged and does not end the run: the strategies are still tried.
    void waitUntilFront(double deadline)
    {
        const auto front = d_.workspace.frontmostApplication();
        if (front && app_->isShownBy(*front))
            return runNext();
        if (d_.queue.now() >= deadline) {
            Log::write(QStringLiteral("insertion : ") + nameOf(app_) + QStringLiteral(" n'est pas revenue devant"));
            return runNext();
        }
        d_.queue.after(kActivationPoll, [self = shared_from_this(), deadline] { self->waitUntilFront(deadline); });
    }

    void runNext()
    {
        // The index moves on before the attempt, so next_ always names the strategy to try after a
        // failure. It stays in range because start enters once at 0 and reported checks the bound
        // before coming back.
        const Strategy strategy = strategies_[next_++];
        if (strategy == Strategy::focused)
            terminal_ = d_.terminals.activeTerminal();
        auto field = terminal_ ? terminalField() : obtainField(strategy);
        if (!field)
            return reported(Outcome::failed, Target::none(terminal_));
        attempt(*field, strategy == Strategy::focused);
    }

    // A terminal is the field, shown to accessibility or not; it has no
    // composer to look for.
    std::optional<Field> terminalField()
    {
        // Marks all strategies as used, so a failed paste in a terminal ends the run in reported
        // instead of going on to the composer search.
        next_ = strategies_.size();
        const auto element = focusedElement(d_.accessibility);
        // With no focused element the field is null: the key is still sent, but no length can be
        // read, so verify reports unknown.
        return Field{element.value_or(AXElement{}), Target::focused()};
    }

    // Every attempt ends here, including those that found no field. Only a failure with strategies
    // left goes round again; a final failure drops the field's target for none, which carries the
    // terminal's paste key if there is one.
    void reported(Outcome outcome, const Target& target)
    {
        if (outcome == Outcome::failed && next_ < strategies_.size()) {
            Log::write(QStringLiteral("insertion : rien n'a atterri, on essaie « ") + label(strategies_[next_])
                       + QStringLiteral(" »"));
            return runNext();
        }
        finish(outcome, outcome == Outcome::failed ? Target::none(terminal_) : target);
    }

    std::optional<Field> obtainField(Strategy strategy)
    {
        Accessibility& ax = d_.accessibility;
        if (strategy == Strategy::focused) {
            const auto element = focusedElement(ax);
            // A protected field ends this strategy only. The run goes on to the composer search,
            // which passes over protected fields as well.
            if (element && Selection::isProtected(ax, *element)) {
                Log::write(QStringLiteral("insertion : champ protégé au focus, rien n'y est collé"));
                return std::nullopt;
            }
            if (!isEditable(ax, element)) {
                Log::write(QStringLiteral("insertion : aucun champ éditable au focus"));
                return std::nullopt;
            }
            return Field{*element, Target::focused()};
        }
        // The tree is searched afresh for each composer strategy, so no element found by an
        // earlier attempt is reused. Without an application there is nowhere to search and both
        // strategies fail.
        const auto composer = app_ ? findComposer(ax, *app_) : std::nullopt;
        if (strategy == Strategy::axFocus) {
            if (!composer) {
                Log::write(QStringLiteral("insertion : aucune zone de saisie dans ") + nameOf(app_));
                return std::nullopt;
            }
            // The reply is only logged. After a refusal the paste is still attempted, and the
            // measured length decides the outcome.
            const bool accepted = ax.setAttribute(composer->element, QStringLiteral("AXFocused"), AXValue{true});
            Log::write(QStringLiteral("insertion : focus par accessibilité sur ") + composer->role + QStringLiteral(" (")
                       + (accepted ? QStringLiteral("accepté") : QStringLiteral("refusé")) + QStringLiteral(")"));
            return Field{composer->element, Target::composer(composer->role)};
        }
        if (!composer)
            return std::nullopt;
        const auto point = activationPoint(ax, composer->element);
        if (!point) {
            Log::write(QStringLiteral("insertion : pas de point de clic sur ") + composer->role);
            return std::nullopt;
        }
        Log::write(QStringLiteral("insertion : clic simulé dans ") + composer->role + QStringLiteral(" à ")
                   + whole(point->x()) + QStringLiteral(",") + whole(point->y()));
        clickAndRestoreCursor(d_.input, *point);
        return Field{composer->element, Target::composer(composer->role)};
    }

    // The baseline is taken before any key goes out, and after the focus change or click made by
    // obtainField. The wait for released modifiers keeps a key the user still holds from joining
    // the synthetic one: a held Shift would turn Ctrl+V into Ctrl+Shift+V.
    void attempt(const Field& field, bool focusedStrategy)
    {
        const auto before = field.element.isNull() ? std::nullopt : measureField(d_.accessibility, field.element);
        d_.queue.after(kSettleDelay, [self = shared_from_this(), field, focusedStrategy, before] {
            Selection::whenModifiersReleased(self->d_, [self, field, focusedStrategy, before] {
                self->sendKeys(field, focusedStrategy, before);
            });
        });
    }

    void sendKeys(const Field& field, bool focusedStrategy, const std::optional<Length>& before)
    {
        std::optional<Selected> selected;
        clipboard_->holdAnswer();
        // In a shell Right Arrow moves the cursor, and there is no selection to replace.
        if (!terminal_) {
            // The selection has to be read now, because the paste overwrites it. Without a
            // baseline there is nothing to compare it with, so it is not read.
            if (replacing_ && before)
                selected = readSelection(d_.accessibility, field.element, *before);
            // Sent only for the field that already had the focus, and only when the text is to go
            // after the selection. When a selection is to be replaced, this key would undo it.
            if (focusedStrategy && !replacing_ && !hasNoSelection(field.element))
                d_.input.keyPress(KeyCodes::RightArrow, EventFlags::None);
        }
        pressPasteKey(d_, terminal_, text_);
        d_.queue.after(kVerificationDelay, [self = shared_from_this(), field, before, selected] {
            self->verify(field, before, selected);
        });
    }

    // Right Arrow only serves to leave a selection; with none it would move
    // the caret one character on and the answer would land inside the text.
    bool hasNoSelection(const AXElement& element) const
    {
        Accessibility& ax = d_.accessibility;
        // The range is asked first, as its length answers without fetching the selected text.
        if (auto range = axGet<AXRange>(ax, element, QStringLiteral("AXSelectedTextRange")))
            return range->length == 0;
        if (auto text = axGet<QString>(ax, element, QStringLiteral("AXSelectedText")))
            return text->isEmpty();
        // When neither attribute can be read, a selection is assumed possible and Right Arrow is
        // sent: losing selected text to the paste is what the key prevents.
        return false;
    }

    void verify(const Field& field, const std::optional<Length>& before, const std::optional<Selected>& selected)
    {
        // Measures the same element as the baseline, not whatever has the focus by now. If either
        // reading is missing, the outcome is unknown rather than failed, so the text is not pasted
        // again by the next strategy.
        const auto after = field.element.isNull() ? std::nullopt : measureField(d_.accessibility, field.element);
        if (!before || !after) {
            Log::write(QStringLiteral("insertion : longueur illisible, vérification impossible"));
            return reported(Outcome::unknown, field.target);
        }
        const auto outcome = judge(*before, *after, selected);
        if (outcome == Outcome::unknown) {
            Log::write(QStringLiteral("insertion : longueur inchangée par le remplacement, vérification impossible"));
            return reported(outcome, field.target);
        }
        Log::write(QStringLiteral("insertion : vérification — ")
                   + (outcome == Outcome::landed ? QStringLiteral("texte présent") : QStringLiteral("RIEN dans le champ"))
                   + QStringLiteral(" (") + QString::number(before->count) + QStringLiteral(" → ")
                   + QString::number(after->count) + QStringLiteral(" caractères)"));
        reported(outcome, field.target);
    }

    // A paste that replaces a known selection must leave exactly the expected
    // length; comparing with "longer than before" would miss an answer no
    // longer than the selection and paste it a second time.
    Outcome judge(const Length& before, const Length& after, const std::optional<Selected>& selected) const
    {
        if (terminal_)
            return judgeTerminal(before, after);
        // With no known selection any growth counts as a landing, even if the field changed the
        // text or added to it.
        if (!selected)
            return after.count > before.count ? Outcome::landed : Outcome::failed;
        // With 20 characters before, 5 of them selected, and an answer of 8, the field must hold
        // 20 - 5 + 8 = 23. A field still at 20 has failed, and so has one at 28, where the
        // selection was not replaced.
        const qsizetype expected = before.count - selected->length + before.measure(text_);
        if (after.count != expected)
            return Outcome::failed;
        if (expected != before.count)
            return Outcome::landed;
        // Same length either way: only the text itself can tell.
        if (selected->text && *selected->text == text_)
            return Outcome::landed;
        // Replacing "abc" by "xyz" keeps the length but changes the whole value, which proves the
        // landing; an identical value proves that nothing happened. When the selected text already
        // equalled the answer, the test above has settled it, since a good paste would leave the
        // value as it was.
        if (before.value && after.value)
            return *before.value != *after.value ? Outcome::landed : Outcome::failed;
        return Outcome::unknown;
    }

    // What a terminal echoes can grow its text without the answer in it
    // (control sequences, a redrawn prompt): only the answer itself counts.
    Outcome judgeTerminal(const Length& before, const Length& after) const
    {
        // Without both texts only an exact growth by the answer's length is accepted, so a longer
        // prompt alone does not pass for it.
        if (!before.value || !after.value)
            return after.count - before.count == before.measure(text_) ? Outcome::landed : Outcome::failed;
        const QString answer = squeezed(text_);
        // An answer made only of white space is squeezed to nothing, and an empty string cannot be
        // counted usefully, so growth decides.
        if (answer.isEmpty())
            return after.count > before.count ? Outcome::landed : Outcome::failed;
        // Occurrences are counted because the answer may already be on screen from an earlier
        // command: one before and two after is a landing, one before and one after is a failure.
        return squeezed(*after.value).count(answer) > squeezed(*before.value).count(answer) ? Outcome::landed
                                                                                           : Outcome::failed;
    }

    void finish(Outcome outcome, const Target& target)
    {
        switch (outcome) {
        case Outcome::landed:
            // The delay leaves the application time to fetch the clipboard. Only a landing
            // schedules the restore; in the other two cases the answer stays available for a
            // manual paste.
            d_.queue.after(kRestoreDelay, restore_);
            break;
        case Outcome::failed:
            Log::write(QStringLiteral("insertion : ABANDON — le texte reste dans le presse-papiers"));
            break;
        case Outcome::unknown:
            Log::write(QStringLiteral("insertion : issue inconnue — le texte reste dans le presse-papiers"));
            break;
        }
        const Target reportedTarget = outcome == Outcome::unknown ? Target::unverified(terminal_) : target;
        // The completion is moved out of the member before it is called, so it cannot run twice
        // and whatever it captured is released afterwards. It receives the restore function after
        // a landing too, when the queue also holds a copy.
        if (auto completion = std::exchange(completion_, {}))
            completion(reportedTarget, restore_);
    }

    Desktop& d_;
    const QString text_;
    const std::optional<RunningApp> app_;
    const bool replacing_;
    Completion completion_;
    std::shared_ptr<BorrowedClipboard> clipboard_;
    Restore restore_;
    // The order matters: focused has to stay first, because runNext looks for a terminal only in
    // that step.
    const std::vector<Strategy> strategies_{Strategy::focused, Strategy::axFocus, Strategy::click};
    std::size_t next_ = 0;
    // Set when the target's window is a terminal emulator.
    std::optional<TerminalPaste> terminal_;
};

} // namespace

QString describe(const Target& target)
{
    switch (target.kind) {
    case Target::Kind::composer: return QStringLiteral("zone de saisie (") + target.role + QStringLiteral(")");
    case Target::Kind::focused: return QStringLiteral("champ déjà au focus");
    case Target::Kind::none: return QStringLiteral("aucune");
    case Target::Kind::unverified: return QStringLiteral("issue inconnue");
    }
    return {};
}

bool isTextRole(const QString& role)
{
    return role == QLatin1String("AXTextArea") || role == QLatin1String("AXTextField");
}

std::optional<qsizetype> textLength(Accessibility& ax, const AXElement& element)
{
    // Drops the unit that measureField worked in, so compare two results only if the field
    // answered the same attribute both times.
    if (auto length = measureField(ax, element))
        return length->count;
    return std::nullopt;
}

void paste(Desktop& desktop, const QString& text, const std::optional<RunningApp>& app, bool replacingSelection,
           Completion completion)
{
    // Tested before the clipboard is borrowed, so a refusal leaves it untouched and the completion
    // gets a restore function that does nothing.
    if (!desktop.accessibility.isTrusted(true)) {
        Log::write(QStringLiteral("insertion : refusée, pas d'accessibilité"));
        if (completion)
            completion(Target::none(), [] {});
        return;
    }
    auto clipboard = std::make_shared<BorrowedClipboard>(desktop.pasteboard, desktop.queue, text);

    const auto front = desktop.workspace.frontmostApplication();
    const bool active = app && front && app->isShownBy(*front);
    Log::write(QStringLiteral("insertion : devant=") + nameOf(front) + QStringLiteral(" cible=") + nameOf(app)
               + QStringLiteral(" active=") + (active ? QStringLiteral("true") : QStringLiteral("false")));

    // The local pointer ends with this function; from then on the callbacks waiting in the queue
    // own the Run. A Run on the stack could not be shared with them.
    auto run = std::make_shared<Run>(desktop, text, app, replacingSelection, std::move(completion), clipboard);
    run->start(active);
}

std::optional<Composer> findComposer(Accessibility& ax, const RunningApp& app)
{
    const AXElement appElement = ax.application(app.pid);
    auto root = axGet<AXElement>(ax, appElement, QStringLiteral("AXFocusedWindow"));
    // Falls back to the whole application when no window has the focus. The root is never a
    // candidate itself, since only elements from depth 1 on are tested.
    if (!root || root->isNull())
        root = appElement;

    std::deque<std::pair<AXElement, int>> queue{{*root, 0}};
    std::optional<Composer> best;
    double bestY = 0;
    int visited = 0;
    while (!queue.empty() && visited < kMaxVisited) {
        // The element has to be moved out before pop_front destroys it.
        auto [element, depth] = std::move(queue.front());
        queue.pop_front();
        if (depth >= 1) {
            const auto role = axGet<QString>(ax, element, QStringLiteral("AXRole"));
            if (role && isTextRole(*role) && ax.isSettable(element, QStringLiteral("AXValue"))
                && !Selection::isProtected(ax, element)) {
                const auto position = axGet<QPointF>(ax, element, QStringLiteral("AXPosition"));
                // The y axis runs downward here, so the largest y is the lowest field: of two
                // fields at y 120 and 840 the second wins. The strict comparison keeps the first
                // one met when two are level, and a field without a position is passed over.
                if (position && (!best || position->y() > bestY)) {
                    best = Composer{element, *role};
                    bestY = position->y();
                }
            }
        }
        // Elements at depth 13 still have their children queued, so the deepest ones tested are at
        // depth 14.
        if (depth <= kMaxChildDepth) {
            if (auto children = axGet<std::vector<AXElement>>(ax, element, QStringLiteral("AXChildren")))
                for (auto& child : *children)
                    queue.emplace_back(std::move(child), depth + 1);
        }
        // Counts every element taken from the queue, text field or not, which bounds the
        // accessibility calls on a huge tree. When the limit is hit, the best field so far is
        // returned.
        ++visited;
    }
    return best;
}

std::optional<QPointF> activationPoint(Accessibility& ax, const AXElement& element)
{
    if (auto point = axGet<QPointF>(ax, element, QStringLiteral("AXActivationPoint")))
        return point;
    // A frame at (100, 200) measuring 300 × 40 gives (250, 220). One of 1 × 1 or thinner gives no
    // point, and the click strategy then fails without clicking.
    if (auto frame = axGet<QRectF>(ax, element, QStringLiteral("AXFrame")))
        if (frame->width() > 1 && frame->height() > 1)
            return frame->center();
    return std::nullopt;
}

std::optional<double> screenY(Accessibility& ax, const AXElement& element)
{
    if (auto position = axGet<QPointF>(ax, element, QStringLiteral("AXPosition")))
        return position->y();
    return std::nullopt;
}

void pressPasteKey(Desktop& desktop, std::optional<TerminalPaste> terminal, const QString& text)
{
    // In a shell Ctrl+V types the next key literally.
    if (!terminal)
        return desktop.input.keyPress(KeyCodes::V, EventFlags::Command);
    if (*terminal == TerminalPaste::ctrlShiftV)
        return desktop.input.keyPress(KeyCodes::V, EventFlags::Command | EventFlags::Shift);
    desktop.primary.setString(text);
    desktop.input.keyPress(KeyCodes::Insert, EventFlags::Shift);
}

QString pasteKeyLabel(std::optional<TerminalPaste> terminal)
{
    if (!terminal)
        return QStringLiteral("Ctrl+V");
    return *terminal == TerminalPaste::ctrlShiftV ? QStringLiteral("Ctrl+Shift+V") : QStringLiteral("Shift+Insert");
}

void clickAndRestoreCursor(SyntheticInput& input, QPointF point)
{
    // The position has to be read before the click, whose events carry the pointer to the target
    // point.
    const QPointF previous = input.pointerLocation();
    input.mouse(MouseEventType::LeftDown, point);
    input.mouse(MouseEventType::LeftUp, point);
    input.mouse(MouseEventType::Moved, previous);
}

} // namespace tarvane::Insert
