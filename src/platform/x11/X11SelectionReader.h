#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

struct _XDisplay;

namespace tarvane {

// Reads another client's selection on our own connection, exactly as its
// owner sends each target (incremental transfers included). Every answer is
// awaited for a bounded time, so an owner that stops answering is told apart
// from one that refuses a target.
class X11SelectionReader {
public:
    enum class Answer { ok, refused, noAnswer, tooLarge };
    // What one target may bring, in all: the content of a clipboard is never
    // that large, an owner that sends without end is.
    static constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;
    // And how long an incremental transfer may last in all.
    static constexpr int kMaxTransferMs = 20'000;
    struct Result {
        Answer status = Answer::noAnswer;
        QByteArray bytes;
        unsigned long type = 0; // the property type the owner gave
        int format = 8;
    };

    // `requestor` is a window of the same connection that selects property
    // changes.
    X11SelectionReader(_XDisplay* display, unsigned long requestor, unsigned long selection, int timeoutMs);

    Result read(unsigned long target, qsizetype maxBytes = kMaxBytes);
    // The wait for each answer from now on.
    void setTimeout(int timeoutMs) { timeoutMs_ = timeoutMs; }
    // The owner's targets in its order; none when it does not answer or
    // refuses to list them.
    std::optional<std::vector<unsigned long>> targets();

private:
    bool waitForNotify(unsigned long target, unsigned long* property);
    bool waitForNewValue();
    QByteArray takeProperty(unsigned long* type, int* format);
    void dropStaleEvents();

    _XDisplay* display_;
    unsigned long requestor_;
    unsigned long selection_;
    unsigned long property_;
    int timeoutMs_;
};

} // namespace tarvane
