#include "model/Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <string_view>

namespace tarvane {

namespace {

// Characters that are a cluster each in a text made only of them: line feeds,
// printable Latin-1 less the soft hyphen and the two pictographs, and the
// usual French punctuation.
bool standsAlone(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x100)
        return u == u'\n' || (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u != 0xA9 && u != 0xAD && u != 0xAE);
    static constexpr std::u16string_view punctuation = u"\u2013\u2014\u2018\u2019\u201C\u201D\u2026\u202F\u20AC";
    return punctuation.find(u) != std::u16string_view::npos;
}

} // namespace

qsizetype graphemeCount(const QString& text)
{
    // The boundary finder is slow on a long answer; most answers need none.
    if (std::all_of(text.cbegin(), text.cend(), standsAlone))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

qsizetype graphemePrefixLength(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < count && position >= 0; ++i)
        position = finder.toNextBoundary();
    return position < 0 ? text.size() : position;
}

} // namespace tarvane
