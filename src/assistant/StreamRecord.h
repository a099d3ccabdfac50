#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tarvane {

// The parts of one output line that the stream's records use. The line is
// checked as a whole to be one strict JSON text (RFC 8259) whose top level is
// an object; nothing else of it is kept. A key given twice counts by its last
// value. Invalid UTF-8 inside a string reads as U+FFFD.
struct StreamRecord {
    // The "type" strings the records are told apart by; any other is `other`.
    enum class Word { other, streamEvent, result, contentBlockDelta, textDelta };

    struct Delta {
        bool isObject = false;
        std::optional<Word> type;
        std::optional<QString> text;
    };
    struct Event {
        bool isObject = false;
        std::optional<Word> type;
        Delta delta;
    };

    std::optional<Word> type;
    Event event;
    bool isErrorTrue = false;
    std::optional<QString> result;

    // Nothing when the line is not a JSON object.
    static std::optional<StreamRecord> read(QByteArrayView line);
};

} // namespace tarvane
