#pragma once

#include "model/Capture.h"

#include <QString>

#include <optional>

namespace tarvane::Insert {

// Where a span of a selection stands now in its object's text `now`: at its
// recorded range while the text there is the same, else where the text
// around it (`before`, `after`) finds it again; nothing when it is gone or
// could stand in several places alike. A UTF-16 index into `now`.
std::optional<qsizetype> locate(const QString& now, const SelectionSpan& span, const QString& before,
                                const QString& after);

// What goes in when `answer` is written after the text that ends at `end` in
// `text`: apart from it by a space within a paragraph (and from what follows
// by another, before a word), on a line of its own after a paragraph's end
// (a field of one line takes a space), with no space in front after white
// space or when it opens with some.
QString appended(const QString& answer, const QString& text, qsizetype end, bool singleLine);

// Applications count offsets in code points (GTK, web pages) or in UTF-16
// units (Qt, LibreOffice); a span's own range and text tell which.
bool countsUtf16(const SelectionSpan& span);
// The application's offset of the UTF-16 index `index` of `text`, and back.
std::int64_t offsetOf(const QString& text, qsizetype index, bool utf16);
qsizetype indexOf(const QString& text, std::int64_t offset, bool utf16);

} // namespace tarvane::Insert
