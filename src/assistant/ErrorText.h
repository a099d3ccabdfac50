#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tarvane {

// What a child writes on its standard error, for a failure message. A huge
// output keeps only its beginning and its end, so memory stays bounded.
class ErrorText {
public:
    // Bytes kept at each end once the output is larger than twice this.
    static constexpr qsizetype keptAtEachEnd = 64 * 1024;

    void append(QByteArrayView bytes);
    // Decoded as UTF-8 (invalid bytes become U+FFFD); an ellipsis line marks
    // where the middle was dropped.
    QString text() const;
    bool truncated() const { return dropped_; }

private:
    QByteArray head_;
    QByteArray tail_;
    bool dropped_ = false;
};

} // namespace tarvane
