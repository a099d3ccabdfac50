#pragma once

#include <QString>

namespace tarvane {

// User-perceived characters (extended grapheme clusters), as the log lines count them.
qsizetype graphemeCount(const QString& text);
// How many code units the first `count` user-perceived characters of `text` take.
qsizetype graphemePrefixLength(const QString& text, qsizetype count);

} // namespace tarvane
