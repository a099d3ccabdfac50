#include "model/JsonReader.h"

namespace tarvane {

QJsonDocument readJson(const QByteArray& bytes, QJsonParseError* error)
{
    static constexpr char mark[] = "\xef\xbb\xbf";
    const qsizetype start = bytes.startsWith(mark) ? 3 : 0;
    if (bytes.indexOf(mark, start) < 0)
        return QJsonDocument::fromJson(bytes, error);
    // Within a string the escape stands for the same character; anywhere else
    // the text is invalid either way.
    return QJsonDocument::fromJson(bytes.sliced(start).replace(mark, "\\ufeff"), error);
}

} // namespace tarvane
