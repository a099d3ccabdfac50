#pragma once

#include "assistant/ClaudeRunner.h"
#include "assistant/ErrorText.h"
#include "assistant/LineBuffer.h"
#include "assistant/OutputPipe.h"

#include <QProcess>

#include <memory>
#include <mutex>
#include <vector>

namespace tarvane {

// One child of a ClaudeRunner and the state of its run. The output is cut
// into lines and parsed on the pipe's splitting thread, which also collects the
// answer and the closing record; events are queued to the main loop in the
// order the child wrote them, and delivered there.
class ClaudeRun final : public QObject {
public:
    using Event = ClaudeRunner::Event;

    explicit ClaudeRun(QObject* parent);
    ~ClaudeRun() override;

    // Starts the child with its standard input open and nothing written to
    // it. The platform's error text when it cannot start.
    std::optional<QString> start(const QString& program, const QStringList& arguments,
                                 const QString& workingFolder, const QProcessEnvironment& environment);
    // Hands the child the start of its input ahead of the run, keeping the
    // channel open; the run stays unclaimed.
    void writeAhead(const QByteArray& head) { process_.write(head); }
    // Makes this the run of `onEvent` and hands the child `input` on standard
    // input, without waiting for it to be read. Until then the run delivers
    // nothing and leaves no line in the log.
    void send(const QByteArray& input, ClaudeRunner::EventHandler onEvent);

    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    // Started and not yet sent its input, with the child still there to take it.
    bool isWaiting() const { return !claimed_ && isRunning() && !childDone_ && !outputDone_; }
    // Sends the termination signal, then the kill signal to a child that
    // outlives it, to the child and every process it started; nothing of
    // this run is delivered any more.
    void stop();
    // Stops the run and lets it end on its own, away from its owner: the
    // child is reaped when it ends, without anyone waiting for it.
    void abandon();
    // Files the child reads, kept until the run ends.
    void keep(std::unique_ptr<QObject> resource) { kept_ = std::move(resource); }

private:
    enum class Terminal { none, result, error };

    // The signal to the child's process group, which holds what it started.
    void signalGroup(int signal);

    // Events made on the splitting thread, their texts end to end in one string:
    // the thread's allocations stay on the thread, and the main thread makes
    // each event's text afresh just before handing it out.
    struct Batch {
        void add(Event::Kind kind, QStringView text);
        void append(Batch&& later);
        Event event(size_t index) const;
        bool isEmpty() const { return ends.empty() && !stopChild; }

        QString texts;
        std::vector<std::pair<Event::Kind, qsizetype>> ends;
        // The run is over (too much output): the child must be stopped.
        bool stopChild = false;
    };
    // What the splitting thread has made of the output.
    struct Stream {
        void handleLines(LineBuffer& lines, Batch& batch);

        QString collected;
        Terminal terminal = Terminal::none;
        // Characters of streamed text received, those withdrawn since included.
        qsizetype streamed = 0;
        // The answer outgrew its bound: the run is over.
        bool overflowed = false;

    private:
        // One message of the CLI's, that is one attempt at the answer: where
        // its text starts in the answer, and where each of its blocks does.
        struct Attempt {
            qsizetype start = 0;
            std::vector<std::pair<qint64, qsizetype>> blocks;
        };
        class Reading;

        std::optional<Attempt> attempt_;
    };
    // The way back from the splitting thread's posts; touched on the main thread only.
    struct Link {
        ClaudeRun* run = nullptr;
    };
    // Batches on their way to the main thread. The splitting thread posts only
    // when none is on its way already, so a busy main loop takes many reads'
    // worth of events per wake-up instead of falling behind one post per read.
    class Mailbox {
    public:
        // True when the batch found the box empty: the main thread must be told.
        bool put(Batch&& batch);
        Batch take();

    private:
        std::mutex mutex_;
        Batch pending_;
        bool posted_ = false;
    };

    OutputPipe::Reader reader();
    void deliver(const Batch& batch);
    // Ends the child without silencing the run: what it delivered stands.
    void terminate();
    void readError();
    void childEnded(int exitCode, QProcess::ExitStatus status);
    void outputDrained(Stream stream);
    void finishWhenDone();
    void finalStep();

    ClaudeRunner::EventHandler onEvent_;
    std::unique_ptr<QObject> kept_;
    QProcess process_;
    OutputPipe output_;
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
    Stream stream_;
    ErrorText errors_;
    int exitCode_ = 0;
    bool bySignal_ = false;
    bool childDone_ = false;
    bool outputDone_ = false;
    bool silenced_ = false;
    bool claimed_ = false;
};

} // namespace tarvane
