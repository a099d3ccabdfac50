#pragma once

#include "assistant/ClaudeRunner.h"
#include "assistant/ErrorText.h"
#include "assistant/LineBuffer.h"
#include "assistant/OutputPipe.h"

#include <QProcess>

#include <vector>

namespace tarvane {

// One child of a ClaudeRunner and the state of its run: the output cut into
// lines, the answer collected so far, the standard error and the closing
// record. Events are queued to the main loop in the order the child wrote them.
class ClaudeRun final : public QObject {
public:
    using Event = ClaudeRunner::Event;

    ClaudeRun(ClaudeRunner::EventHandler onEvent, QObject* parent);
    ~ClaudeRun() override;

    // Starts the child and hands it `input` on standard input, without
    // waiting for it to be read. The platform's error text when it cannot start.
    std::optional<QString> start(const QString& program, const QStringList& arguments,
                                 const QString& workingFolder, const QProcessEnvironment& environment,
                                 const QByteArray& input);

    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    // Sends the termination signal; nothing of this run is delivered any more.
    void stop();

private:
    enum class Terminal { none, result, error };

    void readOutput();
    void handleLines();
    void readError();
    void childEnded(int exitCode, QProcess::ExitStatus status);
    void handleLine(QByteArrayView line, std::vector<Event>& events);
    void post(std::vector<Event> events);
    void finalStep(int exitCode, bool bySignal);

    ClaudeRunner::EventHandler onEvent_;
    QProcess process_;
    OutputPipe output_;
    LineBuffer lines_;
    QString collected_;
    ErrorText errors_;
    Terminal terminal_ = Terminal::none;
    bool silenced_ = false;
};

} // namespace tarvane
