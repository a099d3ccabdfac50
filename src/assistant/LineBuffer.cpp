#include "assistant/LineBuffer.h"

#include <cstring>

namespace tarvane {

void LineBuffer::append(QByteArrayView bytes)
{
    if (start_ > 0) {
        // Lines handed out are dropped before the buffer grows.
        bytes_.remove(0, start_);
        scanned_ -= start_;
        start_ = 0;
    }
    bytes_.append(bytes.data(), bytes.size());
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
