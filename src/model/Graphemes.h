#pragma once

#include <QString>

namespace tarvane {

// User-perceived characters (extended grapheme clusters), as the log lines count them.
qsizetype graphemeCount(const QString& text);

} // namespace tarvane
