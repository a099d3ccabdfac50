#include "assistant/ErrorText.h"

using namespace Qt::StringLiterals;

namespace tarvane {

namespace {

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Drops the partial character that a cut left at the end of `bytes`.
QByteArrayView withoutCutEnd(QByteArrayView bytes)
{
    qsizetype lead = bytes.size();
    while (lead > 0 && bytes.size() - lead < 4 && isContinuation(bytes[lead - 1]))
        --lead;
    if (lead == 0)
        return bytes;
    const auto first = static_cast<unsigned char>(bytes[lead - 1]);
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return lead - 1 + length > bytes.size() ? bytes.first(lead - 1) : bytes;
}

// Drops the continuation bytes that a cut left at the start of `bytes`.
QByteArrayView withoutCutStart(QByteArrayView bytes)
{
    qsizetype skip = 0;
    while (skip < bytes.size() && skip < 3 && isContinuation(bytes[skip]))
        ++skip;
    return bytes.sliced(skip);
}

} // namespace

void ErrorText::append(QByteArrayView bytes)
{
    const qsizetype room = keptAtEachEnd - head_.size();
    if (room > 0) {
        head_.append(bytes.first(std::min(room, bytes.size())));
        bytes = bytes.sliced(std::min(room, bytes.size()));
    }
    tail_.append(bytes);
    // Trimmed in steps so that a stream of small reads is not copied each time.
    if (tail_.size() > 2 * keptAtEachEnd) {
        tail_.remove(0, tail_.size() - keptAtEachEnd);
        dropped_ = true;
    }
}

QString ErrorText::text() const
{
    if (!dropped_)
        return QString::fromUtf8(head_ + tail_);
    const QByteArrayView end = QByteArrayView(tail_).last(std::min(tail_.size(), keptAtEachEnd));
    return QString::fromUtf8(withoutCutEnd(head_)) + u"\n…\n"_s + QString::fromUtf8(withoutCutStart(end));
}

} // namespace tarvane
