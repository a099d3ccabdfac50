/*
 * Finds a recorded selection again in a text that may have changed since, and prepares an answer
 * to be written after it. `locate` turns the application's offset into a UTF-16 index through
 * `countsUtf16` and `indexOf`, and searches by context only if the text there differs. `offsetOf`
 * goes the other way, for handing an index back to the application.
 */
#include "insert/Place.h"

#include <algorithm>

namespace tarvane::Insert {

namespace {

qsizetype sharedEnd(QStringView a, QStringView b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

qsizetype sharedStart(QStringView a, QStringView b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

} // namespace

QString appended(const QString& answer, const QString& text, qsizetype end, bool singleLine)
{
    end = std::clamp<qsizetype>(end, 0, text.size());
    // `front()` and `back()` below need an answer that is not empty.
    if (answer.isEmpty())
        return answer;
    // Testing `end == 0` first keeps `text[end - 1]` in range.
    const bool apart = end == 0 || answer.front().isSpace() || text[end - 1].isSpace();
    const bool endsParagraph = end == text.size() || text[end] == u'\n' || text[end] == u'\r'
                               || text[end] == QChar(0x2029) || text[end] == QChar(0x2028);
    if (endsParagraph)
        return apart ? answer : (singleLine ? QStringLiteral(" ") : QStringLiteral("\n")) + answer;
    // In "Go on", "Yes" at `end` 2 becomes " Yes", and at 3 "Yes "; both give "Go Yes on".
    const bool wordFollows = text[end].isLetterOrNumber() && !answer.back().isSpace();
    return (apart ? QString() : QStringLiteral(" ")) + answer + (wordFollows ? QStringLiteral(" ") : QString());
}

bool countsUtf16(const SelectionSpan& span)
{
    return span.text.size() == span.range.length;
}

std::int64_t offsetOf(const QString& text, qsizetype index, bool utf16)
{
    if (utf16)
        return index;
    std::int64_t offset = 0;
    // A surrogate pair counts once, by its high half: in "a", a pair, "b", index 3 is offset 2.
    for (qsizetype i = 0; i < index && i < text.size(); ++i)
        offset += !text[i].isLowSurrogate();
    return offset;
}

qsizetype indexOf(const QString& text, std::int64_t offset, bool utf16)
{
    if (utf16)
        return std::clamp<qsizetype>(offset, 0, text.size());
    qsizetype i = 0;
    // A pair is stepped over whole, so the index never lands inside one; an offset past the end
    // stops at the end.
    for (; i < text.size() && offset > 0; --offset)
        i += text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    return i;
}

std::optional<qsizetype> locate(const QString& now, const SelectionSpan& span, const QString& before,
                                const QString& after)
{
    const qsizetype recorded = indexOf(now, span.range.location, countsUtf16(span));
    // An empty span matches here at once, at its recorded offset held within the text.
    if (QStringView(now).mid(recorded, span.text.size()) == span.text)
        return recorded;
    if (span.text.isEmpty())
        return std::nullopt;
    // Elsewhere: the occurrence whose surroundings read most like the
    // recorded ones, if no other reads as much like them.
    std::optional<qsizetype> best;
    qsizetype bestScore = -1;
    bool tie = false;
    // Moving on by one unit also finds overlapping occurrences, as "aa" twice in "aaa".
    for (qsizetype at = now.indexOf(span.text); at >= 0; at = now.indexOf(span.text, at + 1)) {
        const qsizetype score = sharedEnd(QStringView(now).left(at), before)
                                + sharedStart(QStringView(now).mid(at + span.text.size()), after);
        if (score > bestScore) {
            best = at;
            bestScore = score;
            // A better score clears a tie between weaker places.
            tie = false;
        } else if (score == bestScore) {
            tie = true;
        }
    }
    if (!best || tie)
        return std::nullopt;
    // A space or a letter in common is chance; with nothing more around it
    // left as it was, only a text too long to stand anywhere else by chance
    // is still the selection.
    constexpr qsizetype kShared = 4;
    constexpr qsizetype kDistinctive = 16;
    const bool lone = now.indexOf(span.text, *best + 1) < 0;
    // The bar drops to the whole context when less than four units were recorded around the span.
    if (bestScore < std::min(kShared, before.size() + after.size()) && !(lone && span.text.size() >= kDistinctive))
        return std::nullopt;
    return best;
}

} // namespace tarvane::Insert
