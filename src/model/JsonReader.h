#pragma once

#include <QByteArray>
#include <QJsonDocument>

namespace tarvane {

// Qt's JSON reader for the files the user may edit, with every U+FEFF kept as
// the character it is. Qt decodes a string written without escapes as
// QString::fromUtf8 does, which drops a U+FEFF that opens it, but places the
// object's members by their bytes: a member whose name opens with one is then
// read under another name, where a lookup by that name misses it, and a value
// set under that name again is written twice. A byte order mark that opens
// the whole text is skipped, as Qt skips it.
QJsonDocument readJson(const QByteArray& bytes, QJsonParseError* error);

} // namespace tarvane
