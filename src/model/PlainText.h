#pragma once

#include <QString>

namespace tarvane {

// A text as applications keep what they were given: every kind of line break
// as "\n", no-break spaces as spaces, and without the characters they add on
// their own (object replacement characters, byte order marks, zero-width
// spaces).
QString comparable(const QString& text);

// The object replacement character: where a text holds another object.
inline constexpr char16_t kObjectCharacter = 0xFFFC;

} // namespace tarvane
