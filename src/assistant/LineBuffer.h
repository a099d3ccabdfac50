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
    // Copies `bytes` in.
    void append(QByteArrayView bytes);
    // Takes `bytes` without copying them: their lines are handed out from
    // them, and only what is left when nextLine() comes to their end (a line
    // cut short) is copied. They must not change until then, or until
    // keepLent().
    void lend(QByteArrayView bytes);
    // Copies what is left of the lent bytes, so that they may change.
    void keepLent();
    // The next complete line, without its line feed. The view stays valid
    // until the next call of any member.
    std::optional<QByteArrayView> nextLine();
    // Drops every byte not yet handed out, lent ones included.
    void clear();
    // Bytes received but not yet handed out.
    qsizetype pendingSize() const { return bytes_.size() - start_ + (lent_.size() - lentAt_); }

private:
    void dropHandedOut();
    std::optional<QByteArrayView> keptLine();

    QByteArray bytes_;
    qsizetype start_ = 0;   // first byte not handed out
    qsizetype scanned_ = 0; // bytes before this hold no line feed
    QByteArrayView lent_;
    qsizetype lentAt_ = 0; // first lent byte not handed out
};

} // namespace tarvane
