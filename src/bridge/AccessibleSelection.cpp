#include "bridge/AccessibleSelection.h"

#include "model/PlainText.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tarvane::Selection {

namespace {

// Bounds on what one read may visit, so a huge page cannot stall the press.
constexpr int kMaxDepth = 8;
constexpr int kMaxObjects = 400;

// Objects that flow inside a line of text; any other object a text holds is
// a block of its own (a paragraph, a heading, a list item, a table cell).
bool isInline(const QString& role)
{
    static const QStringList roles{u"link"_s, u"image"_s, u"math"_s, u"superscript"_s, u"subscript"_s,
                                   u"mark"_s, u"content insertion"_s, u"content deletion"_s, u"static"_s};
    return roles.contains(role);
}

struct Selected {
    AXRange range;
    QString text;
};

std::optional<Selected> selectionOf(Accessibility& ax, const AXElement& element)
{
    const auto range = axGet<AXRange>(ax, element, u"AXSelectedTextRange"_s);
    if (!range || range->length <= 0)
        return std::nullopt;
    auto text = axGet<QString>(ax, element, u"AXSelectedText"_s);
    if (!text)
        return std::nullopt;
    return Selected{*range, *text};
}

std::optional<std::int64_t> characterCount(Accessibility& ax, const AXElement& element)
{
    return axGet<std::int64_t>(ax, element, u"AXNumberOfCharacters"_s);
}

// The whole text of an object that lies inside a selection without
// reporting one of its own.
std::optional<Selected> wholeOf(Accessibility& ax, const AXElement& element)
{
    auto text = axGet<QString>(ax, element, u"AXValue"_s);
    const auto count = characterCount(ax, element);
    if (!text || text->isEmpty() || !count)
        return std::nullopt;
    return Selected{{0, *count}, *text};
}

// Offsets count code points in GTK and web pages, UTF-16 units in Qt and
// LibreOffice: the selected text read for a range tells which.
bool countsUtf16(const Selected& selected)
{
    return selected.text.size() == selected.range.length;
}

// How many UTF-16 units the character at `i` takes as one offset.
qsizetype offsetWidth(const QString& text, qsizetype i, bool utf16)
{
    return !utf16 && text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
}

// The UTF-16 index of the offset `n` of `selected`'s text.
qsizetype indexOfOffset(const Selected& selected, std::int64_t n)
{
    const bool utf16 = countsUtf16(selected);
    qsizetype i = 0;
    for (; i < selected.text.size() && n > 0; --n)
        i += offsetWidth(selected.text, i, utf16);
    return i;
}

// Walks a selection down into the objects its object characters stand for.
class Reader {
public:
    explicit Reader(Accessibility& ax) : ax_(ax) {}

    // `owner` is the span that takes this element's characters (an inline
    // object wholly selected inside a paragraph belongs to the paragraph),
    // -1 for an element that is its own span; `ownerOffset` is where the
    // element's object character sits in the owner.
    void walk(const AXElement& element, const Selected& selected, const QString& blockKey, int depth, int owner = -1,
              std::int64_t ownerOffset = 0)
    {
        ++visited_;
        const int span = owner >= 0 ? owner : newSpan(element, selected);
        std::int64_t offset = selected.range.location;
        const QString& text = selected.text;
        const bool utf16 = countsUtf16(selected);
        for (qsizetype i = 0; i < text.size(); ++offset) {
            const qsizetype width = offsetWidth(text, i, utf16);
            const QStringView character = QStringView(text).mid(i, width);
            i += width;
            const std::int64_t at = owner >= 0 ? ownerOffset : offset;
            if (character.front() != QChar(kObjectCharacter) || !descend(element, offset, blockKey, depth, span, at)) {
                append(character, blockKey);
                mark(span, at);
            } else {
                spans_[static_cast<std::size_t>(span)].plain = false;
            }
        }
    }

    std::vector<SelectionSpan> spans() const
    {
        std::vector<SelectionSpan> result;
        for (const Span& span : spans_) {
            if (span.first < 0)
                continue;
            // A span read as it was given keeps the range its element gave.
            if (span.plain) {
                result.push_back({span.element, span.selected.range, span.selected.text});
                continue;
            }
            const qsizetype from = indexOfOffset(span.selected, span.first - span.selected.range.location);
            const qsizetype to = indexOfOffset(span.selected, span.last + 1 - span.selected.range.location);
            result.push_back({span.element, {span.first, span.last + 1 - span.first}, span.selected.text.mid(from, to - from)});
        }
        return result;
    }

    const QString& text() const { return text_; }

    // Starts a new paragraph of the text.
    void breakParagraph() { lastBlock_.clear(); }

private:
    struct Span {
        AXElement element;
        Selected selected;
        std::int64_t first = -1;
        std::int64_t last = -1;
        // No object character of it was read into another object.
        bool plain = true;
    };

    int newSpan(const AXElement& element, const Selected& selected)
    {
        spans_.push_back({element, selected, -1, -1, true});
        return static_cast<int>(spans_.size()) - 1;
    }

    void mark(int span, std::int64_t at)
    {
        Span& s = spans_[static_cast<std::size_t>(span)];
        s.first = s.first < 0 ? at : std::min(s.first, at);
        s.last = std::max(s.last, at);
    }

    void append(QStringView characters, const QString& blockKey)
    {
        if (!lastBlock_.isEmpty() && lastBlock_ != blockKey && !text_.endsWith(u'\n'))
            text_ += u'\n';
        else if (lastBlock_.isEmpty() && !text_.isEmpty() && !text_.endsWith(u'\n'))
            text_ += u'\n';
        text_ += characters;
        lastBlock_ = blockKey;
    }

    // The object behind an object character, read in its place; false when
    // there is none to read.
    bool descend(const AXElement& element, std::int64_t offset, const QString& blockKey, int depth, int span,
                 std::int64_t ownerOffset)
    {
        if (depth >= kMaxDepth || visited_ >= kMaxObjects)
            return false;
        const auto child = ax_.parameterizedAttribute(element, u"AXEmbeddedObject"_s, AXRange{offset, 1});
        const AXElement* object = child ? std::get_if<AXElement>(&*child) : nullptr;
        if (!object || object->isNull())
            return false;
        const auto own = selectionOf(ax_, *object);
        const auto selected = own ? own : wholeOf(ax_, *object);
        if (!selected)
            return true; // an empty object: nothing of it to read
        const bool inlined = isInline(axGet<QString>(ax_, *object, u"AXRole"_s).value_or(QString()));
        const bool whole = !own || (own->range.location == 0 && characterCount(ax_, *object) == own->range.length);
        if (inlined && whole)
            walk(*object, *selected, blockKey, depth + 1, span, ownerOffset);
        else
            walk(*object, *selected, inlined ? blockKey : object->key, depth + 1);
        return true;
    }

    Accessibility& ax_;
    std::vector<Span> spans_;
    QString text_;
    QString lastBlock_;
    int visited_ = 0;
};

// The paragraphs before and after `focused` that carry on its selection: a
// word processor shows each paragraph as an object of its own, with its own
// share of the selection.
struct Neighbours {
    std::vector<std::pair<AXElement, Selected>> before; // nearest first
    std::vector<std::pair<AXElement, Selected>> after;
    // Still selected at the first or last paragraph the document shows:
    // it shows only those on screen, the selection may go on off screen.
    bool ranOff = false;
};

Neighbours neighbours(Accessibility& ax, const AXElement& focused, const AXRange& range)
{
    Neighbours found;
    const bool fromStart = range.location == 0;
    const auto count = characterCount(ax, focused);
    const bool toEnd = count && range.location + range.length == *count;
    if (!fromStart && !toEnd)
        return found;
    const auto parent = axGet<AXElement>(ax, focused, u"AXParent"_s);
    const auto siblings = parent ? axGet<std::vector<AXElement>>(ax, *parent, u"AXChildren"_s) : std::nullopt;
    if (!siblings)
        return found;
    const auto self = std::find(siblings->cbegin(), siblings->cend(), focused);
    if (self == siblings->cend())
        return found;
    // Each step: the sibling's share reaches toward the focused one; an empty
    // paragraph in between is passed over.
    const auto follow = [&](auto from, auto to, bool backwards, auto& into) {
        if (from == to)
            return;
        for (auto it = from; it != to && into.size() < static_cast<std::size_t>(kMaxObjects); ++it) {
            const auto length = characterCount(ax, *it);
            if (length == 0)
                continue;
            const auto selected = selectionOf(ax, *it);
            if (!selected || !length)
                return;
            const bool reachesEnd = selected->range.location + selected->range.length == *length;
            const bool fromZero = selected->range.location == 0;
            if (backwards ? !reachesEnd : !fromZero)
                return;
            into.emplace_back(*it, *selected);
            if (backwards ? !fromZero : !reachesEnd)
                return;
        }
        found.ranOff = !into.empty();
    };
    if (fromStart)
        follow(std::make_reverse_iterator(self), siblings->crend(), true, found.before);
    if (toEnd)
        follow(self + 1, siblings->cend(), false, found.after);
    return found;
}

// A rectangle of nothing is an answer not ready yet: web pages measure their
// text at the first request (Firefox answers at the next one, Chromium a few
// tenths of a second later).
struct CharacterBounds {
    std::optional<QRectF> rect;
    bool notReady = false;
};

CharacterBounds characterBounds(Accessibility& ax, const AXElement& element, std::int64_t at)
{
    const auto bounds = ax.parameterizedAttribute(element, u"AXBoundsForRange"_s, AXRange{at, 1});
    const QRectF* rect = bounds ? std::get_if<QRectF>(&*bounds) : nullptr;
    if (!rect)
        return {};
    if (rect->width() <= 0 && rect->height() <= 0)
        return {std::nullopt, rect->width() == 0 && rect->height() == 0};
    return {*rect, false};
}

} // namespace

// The first and the last character only: the extents of a whole long
// selection cost the application a layout of all of it (GTK: 60 µs a
// character), and a web page may have measured only part of it yet.
SelectionBounds boundsOf(Accessibility& ax, const std::vector<SelectionSpan>& spans)
{
    if (spans.empty())
        return {};
    const SelectionSpan& first = spans.front();
    const SelectionSpan& last = spans.back();
    const CharacterBounds start = characterBounds(ax, first.element, first.range.location);
    const bool alone = &first == &last && first.range.length <= 1;
    const CharacterBounds end = last.range.length > 0 && !alone
                                    ? characterBounds(ax, last.element, last.range.location + last.range.length - 1)
                                    : CharacterBounds{};
    const bool notReady = start.notReady || end.notReady;
    if (start.rect && end.rect)
        return {start.rect->united(*end.rect), notReady};
    return {start.rect ? start.rect : end.rect, notReady};
}

namespace {

QString textAround(Accessibility& ax, const AXElement& element, std::int64_t from, std::int64_t to)
{
    if (to <= from)
        return {};
    const auto text = ax.parameterizedAttribute(element, u"AXStringForRange"_s, AXRange{from, to - from});
    const QString* found = text ? std::get_if<QString>(&*text) : nullptr;
    return found ? *found : QString();
}

// The text just before and after the selection; asking past the end of a
// text gives what there is.
void readContext(Accessibility& ax, SelectionPlace& place)
{
    const SelectionSpan& first = place.spans.front();
    const SelectionSpan& last = place.spans.back();
    const std::int64_t context = SelectionPlace::kContext;
    const std::int64_t from = std::max<std::int64_t>(0, first.range.location - context);
    place.before = textAround(ax, first.element, from, first.range.location);
    const std::int64_t end = last.range.location + last.range.length;
    if (const auto count = characterCount(ax, last.element))
        place.after = textAround(ax, last.element, end, std::min(*count, end + context));
}

} // namespace

AccessibleRead readSelection(Accessibility& ax, const AXElement& focused, const AXRange& range, const QString& selected,
                             bool thorough)
{
    Reader reader(ax);
    const Neighbours near = thorough && range.length > 0 ? neighbours(ax, focused, range) : Neighbours{};
    for (auto it = near.before.rbegin(); it != near.before.rend(); ++it) {
        reader.walk(it->first, it->second, it->first.key, 0);
        reader.breakParagraph();
    }
    reader.walk(focused, {range, selected}, focused.key, 0);
    for (const auto& [element, share] : near.after) {
        reader.breakParagraph();
        reader.walk(element, share, element.key, 0);
    }

    AccessibleRead read;
    read.text = reader.text();
    read.place.spans = reader.spans();
    read.place.focused = focused;
    const auto& spans = read.place.spans;
    if (spans.empty())
        return read;
    const SelectionBounds bounds = boundsOf(ax, spans);
    read.bounds = bounds.notReady ? std::nullopt : bounds.rect;
    read.boundsNotReady = bounds.notReady;
    if (thorough)
        readContext(ax, read.place);
    read.mayGoOn = near.ranOff || read.text.contains(QChar(kObjectCharacter));
    return read;
}

} // namespace tarvane::Selection
