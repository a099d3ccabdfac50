#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace tarvane {

// Keeps the bytes of a stream until a line feed completes a line, so that a
// character split across two reads is decoded whole. A last line without its
// line feed is never handed out.
class LineBuffer {
public:
    void append(QByteArrayView bytes);
    // Room for up to `size` more bytes, for a read straight into the buffer;
    // commit() keeps the `count` bytes that were written there.
    char* room(qsizetype size);
    void commit(qsizetype count);
    // The next complete line, without its line feed. The view stays valid
    // until the next append() or room().
    std::optional<QByteArrayView> nextLine();
    // Bytes received but not yet part of a complete line.
    qsizetype pendingSize() const { return bytes_.size() - start_; }

private:
    void dropHandedOut();

    QByteArray bytes_;
    qsizetype start_ = 0;   // first byte not handed out
    qsizetype scanned_ = 0; // bytes before this hold no line feed
    qsizetype filled_ = 0;  // end of the bytes kept before room()
};

} // namespace tarvane
