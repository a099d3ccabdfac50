#include "assistant/LineBuffer.h"

#include <cstring>

namespace tarvane {

void LineBuffer::dropHandedOut()
{
    // Lines handed out are dropped before the buffer grows. The rest moves to
    // the front in place, so the buffer keeps its room from read to read.
    if (start_ == 0)
        return;
    const qsizetype pending = bytes_.size() - start_;
    std::memmove(bytes_.data(), bytes_.constData() + start_, static_cast<size_t>(pending));
    bytes_.truncate(pending);
    scanned_ -= start_;
    start_ = 0;
}

void LineBuffer::append(QByteArrayView bytes)
{
    dropHandedOut();
    bytes_.append(bytes.data(), bytes.size());
}

char* LineBuffer::room(qsizetype size)
{
    dropHandedOut();
    filled_ = bytes_.size();
    bytes_.resize(filled_ + size);
    return bytes_.data() + filled_;
}

void LineBuffer::commit(qsizetype count)
{
    bytes_.truncate(filled_ + count);
}

std::optional<QByteArrayView> LineBuffer::nextLine()
{
    const qsizetype from = std::max(scanned_, start_);
    const auto* base = bytes_.constData();
    const void* feed = std::memchr(base + from, '\n', static_cast<size_t>(bytes_.size() - from));
    if (!feed) {
        scanned_ = bytes_.size();
        return std::nullopt;
    }
    const qsizetype end = static_cast<const char*>(feed) - base;
    const QByteArrayView line(base + start_, end - start_);
    start_ = end + 1;
    scanned_ = start_;
    return line;
}

} // namespace tarvane
