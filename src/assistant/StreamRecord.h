#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tarvane {

// The parts of one output line that the stream's records use. The line is
// checked as a whole to be one strict JSON text (RFC 8259) whose top level is
// an object; nothing else of it is kept, and its strings are read in place. A key given twice counts by its last
// value. Invalid UTF-8 inside a string reads as U+FFFD; a U+FEFF is a
// character of its string, at its start as anywhere else.
struct StreamRecord {
    // The "type" and "subtype" strings the records are told apart by; any
    // other is `other`.
    enum class Word {
        other,
        streamEvent,
        result,
        contentBlockDelta,
        textDelta,
        messageStart,
        messageStop,
        system,
        apiRetry
    };

    // A string value as it stands in the line, between its quotes: valid as
    // long as the line is, and decoded only when asked.
    struct Text {
        QByteArrayView raw;
        bool escaped = false;

        QString toString() const;
        // Decodes onto the end of `out`, with no string of its own in between.
        void appendTo(QString& out) const;
    };

    struct Delta {
        bool isObject = false;
        std::optional<Word> type;
        std::optional<Text> text;
    };
    struct Event {
        bool isObject = false;
        std::optional<Word> type;
        // The content block a delta belongs to, when it is a whole number.
        std::optional<qint64> index;
        Delta delta;
    };

    std::optional<Word> type;
    std::optional<Word> subtype;
    Event event;
    bool isErrorTrue = false;
    std::optional<Text> result;
    // The CLI gave up on the blocks of a message from this index on (an
    // attempt cut short): `abandoned_blocks.from_block_index`.
    std::optional<qint64> abandonedFrom;

    // Nothing when the line is not a JSON object.
    static std::optional<StreamRecord> read(QByteArrayView line);
};

} // namespace tarvane
