#include "assistant/ClaudeRun.h"

#include "assistant/Prompt.h"
#include "model/Graphemes.h"
#include "model/Log.h"

#include <QCoreApplication>


using namespace Qt::StringLiterals;

namespace tarvane {

ClaudeRun::ClaudeRun(ClaudeRunner::EventHandler onEvent, QObject* parent)
    : QObject(parent), onEvent_(std::move(onEvent))
{
}

ClaudeRun::~ClaudeRun()
{
    if (!isRunning())
        return;
    // The owner is gone: end the child without reporting anything.
    process_.disconnect(this);
    process_.terminate();
    if (!process_.waitForFinished(100)) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

std::optional<QString> ClaudeRun::start(const QString& program, const QStringList& arguments,
                                        const QString& workingFolder,
                                        const QProcessEnvironment& environment, const QByteArray& input)
{
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.setWorkingDirectory(workingFolder);
    process_.setProcessEnvironment(environment);
    if (auto error = output_.attach(process_))
        return error;
    connect(&process_, &QProcess::readyReadStandardError, this, &ClaudeRun::readError);
    connect(&process_, &QProcess::finished, this, &ClaudeRun::childEnded);

    process_.start(QIODevice::ReadWrite);
    // Returns as soon as the exec has succeeded or failed, well under a millisecond.
    const bool started = process_.waitForStarted(30000);
    // Only the child holds the write end, so its end (and its descendants')
    // is the end of data.
    output_.closeWriteEnd();
    if (!started) {
        process_.disconnect(this);
        return process_.errorString();
    }
    output_.watch([this] { readOutput(); });
    // QProcess writes the buffered bytes whenever the pipe takes them and
    // closes the channel after the last one; write errors end up ignored.
    process_.write(input);
    process_.closeWriteChannel();
    return std::nullopt;
}

void ClaudeRun::stop()
{
    silenced_ = true;
    if (isRunning())
        process_.terminate();
}

void ClaudeRun::readOutput()
{
    output_.read(lines_);
    handleLines();
}

void ClaudeRun::handleLines()
{
    std::vector<Event> events;
    while (const auto line = lines_.nextLine())
        handleLine(*line, events);
    if (!events.empty())
        post(std::move(events));
}

void ClaudeRun::readError()
{
    const QByteArray bytes = process_.readAllStandardError();
    if (!bytes.isEmpty())
        errors_.append(bytes);
}

void ClaudeRun::handleLine(QByteArrayView line, std::vector<Event>& events)
{
    // After an error record the run has given its one closing event.
    if (terminal_ == Terminal::error)
        return;
    auto event = ClaudeRunner::parseUtf8(line);
    if (!event)
        return;
    switch (event->kind) {
    case Event::Kind::delta:
        collected_ += event->text;
        events.push_back(std::move(*event));
        break;
    case Event::Kind::finished:
        terminal_ = Terminal::result;
        collected_ = std::move(event->text);
        break;
    case Event::Kind::failed:
        terminal_ = Terminal::error;
        events.push_back(std::move(*event));
        break;
    }
}

void ClaudeRun::post(std::vector<Event> events)
{
    // Queued on the application object, which outlives every run, so a
    // handler may drop the runner (and this run) while a batch is delivered.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run = QPointer(this), events = std::move(events)] {
            if (!run)
                return;
            const auto handler = run->onEvent_;
            for (const Event& event : events) {
                if (!run || run->silenced_)
                    return;
                handler(event);
            }
        },
        Qt::QueuedConnection);
}

void ClaudeRun::childEnded(int exitCode, QProcess::ExitStatus status)
{
    // What is still readable belongs to the run; later bytes (say, from a
    // grandchild holding the pipe) do not.
    output_.drainAndClose(lines_);
    handleLines();
    readError();
    process_.disconnect(this);
    const bool bySignal = status == QProcess::CrashExit;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run = QPointer(this), exitCode, bySignal] {
            if (run)
                run->finalStep(exitCode, bySignal);
        },
        Qt::QueuedConnection);
}

void ClaudeRun::finalStep(int exitCode, bool bySignal)
{
    deleteLater();
    const QString received = QString::number(graphemeCount(collected_));
    if (bySignal || silenced_) {
        Log::write(u"claude : arrêté ("_s + received + u" caractères reçus)"_s);
        return;
    }
    Log::write(u"claude : fin (code "_s + QString::number(exitCode) + u", "_s + received + u" caractères reçus)"_s);
    if (terminal_ == Terminal::error)
        return;
    const auto handler = onEvent_;
    const QString answer = ClaudeRunner::tidy(collected_);
    if (terminal_ == Terminal::result || !answer.isEmpty()) {
        handler(Event::finished(answer));
        return;
    }
    QString message = Prompt::trimmedWhitespaceAndLineBreaks(errors_.text());
    if (message.isEmpty())
        message = u"`claude` s'est arrêté sans rien renvoyer (code "_s + QString::number(exitCode) + u")."_s;
    handler(Event::failed(message));
}

} // namespace tarvane
