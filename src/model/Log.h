#pragma once

#include <QString>

namespace tarvane::Log {

// Appends one time-stamped line to debug.log in the support folder. Returns
// at once; a worker thread writes the lines in call order.
void write(const QString& message);

// Waits until every line written so far is on disk (tests, and before exit).
void flush();

} // namespace tarvane::Log
