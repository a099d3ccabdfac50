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
    keepLent();
    dropHandedOut();
    bytes_.append(bytes.data(), bytes.size());
}

void LineBuffer::lend(QByteArrayView bytes)
{
    // Kept bytes that may hold whole lines come first, so they take a copy.
    if (!lent_.empty() || scanned_ < bytes_.size()) {
        append(bytes);
        return;
    }
    lent_ = bytes;
    lentAt_ = 0;
}

void LineBuffer::keepLent()
{
    if (lent_.empty())
        return;
    const QByteArrayView rest = lent_.sliced(lentAt_);
    lent_ = {};
    lentAt_ = 0;
    dropHandedOut();
    bytes_.append(rest.data(), rest.size());
}

void LineBuffer::clear()
{
    bytes_ = QByteArray();
    start_ = 0;
    scanned_ = 0;
    lent_ = {};
    lentAt_ = 0;
}

std::optional<QByteArrayView> LineBuffer::keptLine()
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

std::optional<QByteArrayView> LineBuffer::nextLine()
{
    if (lent_.empty())
        return keptLine();
    const char* from = lent_.data() + lentAt_;
    const void* feed = std::memchr(from, '\n', static_cast<size_t>(lent_.size() - lentAt_));
    if (!feed) {
        keepLent();
        return std::nullopt;
    }
    const qsizetype length = static_cast<const char*>(feed) - from;
    lentAt_ += length + 1;
    if (start_ == bytes_.size())
        return QByteArrayView(from, length);
    // The line began in the kept bytes, which hold no line feed.
    dropHandedOut();
    bytes_.append(from, length + 1);
    return keptLine();
}

} // namespace tarvane
