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
    // The next complete line, without its line feed. The view stays valid
    // until the next append.
    std::optional<QByteArrayView> nextLine();
    // Bytes received but not yet part of a complete line.
    qsizetype pendingSize() const { return bytes_.size() - start_; }

private:
    QByteArray bytes_;
    qsizetype start_ = 0;   // first byte not handed out
    qsizetype scanned_ = 0; // bytes before this hold no line feed
};

} // namespace tarvane
