#include "assistant/ClaudeRun.h"

#include "assistant/Prompt.h"
#include "assistant/StreamEvents.h"
#include "model/Graphemes.h"
#include "model/Log.h"

#include <QCoreApplication>
#include <QTimer>

#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tarvane {

namespace {

// How long a stopped child has to end on its own before it is killed.
constexpr int killDelayMs = 1000;

const QString tooLongMessage = QStringLiteral("Réponse arrêtée : elle dépasse deux millions de caractères.");
const QString interruptedMessage = QStringLiteral("Réponse interrompue : `claude` n'a rien renvoyé de complet.");

QString unexpectedSignalMessage(int signal)
{
    const char* abbreviation = ::sigabbrev_np(signal);
    const QString name = abbreviation ? u", SIG"_s + QString::fromLatin1(abbreviation) : QString();
    return u"`claude` s'est arrêté de façon inattendue (signal "_s + QString::number(signal) + name + u")."_s;
}

} // namespace

ClaudeRun::ClaudeRun(QObject* parent) : QObject(parent)
{
    link_->run = this;
}

ClaudeRun::~ClaudeRun()
{
    // Whatever the splitting thread has queued or still queues finds no run.
    link_->run = nullptr;
    if (!isRunning())
        return;
    // Only when the program ends with a child still there: owners hand
    // running runs to abandon(), which waits for nothing.
    process_.disconnect(this);
    signalGroup(SIGKILL);
    process_.waitForFinished(1000);
}

std::optional<QString> ClaudeRun::start(const QString& program, const QStringList& arguments,
                                        const QString& workingFolder, const QProcessEnvironment& environment)
{
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.setWorkingDirectory(workingFolder);
    process_.setProcessEnvironment(environment);
    if (auto error = output_.attach(process_))
        return error;
    // A group of its own, so that a stop reaches whatever the child started
    // (the real CLI behind a wrapper script would go on answering). And it
    // dies with the program, however the program ends: the signal comes when
    // the thread that forked it ends, and the runner forks from the main
    // thread, which ends with the program. A program already gone before the
    // request took effect shows as another parent.
    process_.setChildProcessModifier([redirect = process_.childProcessModifier(), parent = ::getpid()] {
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        if (redirect)
            redirect();
    });
    connect(&process_, &QProcess::readyReadStandardError, this, &ClaudeRun::readError);
    connect(&process_, &QProcess::finished, this, &ClaudeRun::childEnded);
    // Started first, so that the threads are ready by the time the child writes;
    // while the write end is open here, it sees no end of data.
    output_.read(reader());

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
    return std::nullopt;
}

void ClaudeRun::send(const QByteArray& input, ClaudeRunner::EventHandler onEvent)
{
    onEvent_ = std::move(onEvent);
    claimed_ = true;
    // QProcess writes the buffered bytes whenever the pipe takes them and
    // closes the channel after the last one; write errors end up ignored.
    process_.write(input);
    process_.closeWriteChannel();
}

void ClaudeRun::stop()
{
    silenced_ = true;
    terminate();
}

void ClaudeRun::terminate()
{
    if (!isRunning())
        return;
    signalGroup(SIGTERM);
    QTimer::singleShot(killDelayMs, this, [this] {
        if (isRunning())
            signalGroup(SIGKILL);
    });
}

void ClaudeRun::signalGroup(int signal)
{
    const auto pid = static_cast<pid_t>(process_.processId());
    if (pid > 0 && ::kill(-pid, signal) == 0)
        return;
    // No group of its own after all: the child alone.
    if (signal == SIGKILL)
        process_.kill();
    else
        process_.terminate();
}

void ClaudeRun::abandon()
{
    stop();
    // Whatever the owner's handler holds goes with the owner.
    onEvent_ = {};
    // The application outlives the owner; the final step deletes the run.
    setParent(QCoreApplication::instance());
}

void ClaudeRun::readError()
{
    const QByteArray bytes = process_.readAllStandardError();
    if (!bytes.isEmpty())
        errors_.append(bytes);
}

void ClaudeRun::Batch::add(Event::Kind kind, QStringView text)
{
    texts += text;
    ends.emplace_back(kind, texts.size());
}

void ClaudeRun::Batch::append(Batch&& later)
{
    if (isEmpty()) {
        *this = std::move(later);
        return;
    }
    stopChild = stopChild || later.stopChild;
    const qsizetype offset = texts.size();
    texts += later.texts;
    for (const auto& [kind, end] : later.ends)
        ends.emplace_back(kind, offset + end);
}

bool ClaudeRun::Mailbox::put(Batch&& batch)
{
    const std::lock_guard lock(mutex_);
    pending_.append(std::move(batch));
    return !std::exchange(posted_, true);
}

ClaudeRun::Batch ClaudeRun::Mailbox::take()
{
    const std::lock_guard lock(mutex_);
    posted_ = false;
    return std::exchange(pending_, {});
}

ClaudeRunner::Event ClaudeRun::Batch::event(size_t index) const
{
    const qsizetype start = index == 0 ? 0 : ends[index - 1].second;
    return {ends[index].first, QStringView(texts).sliced(start, ends[index].second - start).toString()};
}

// One call's work on the stream. The answer so far is the collected text
// followed by the batch's texts from `answerFrom_`: the deltas of a batch join
// the collected text in one append, when something else comes or at the end.
class ClaudeRun::Stream::Reading {
public:
    Reading(Stream& stream, Batch& batch) : stream_(stream), batch_(batch) {}

    void line(const StreamRecord& record)
    {
        // Nearly every line: its text goes straight onto the batch's.
        if (const StreamRecord::Text* text = streamEvents::textDelta(record)) {
            delta(*text, record.event.index);
            return;
        }
        if (record.type == Word::streamEvent && record.event.isObject) {
            if (record.event.type == Word::messageStart)
                startAttempt();
            else if (record.event.type == Word::messageStop)
                endAttempt(record.abandonedFrom);
            return;
        }
        if (record.type == Word::system && record.subtype == Word::apiRetry) {
            // A retry while a message was still coming: that message is given up.
            if (stream_.attempt_)
                cutBack(stream_.attempt_->start);
            stream_.attempt_.reset();
            return;
        }
        if (auto event = streamEvents::eventOf(record))
            closing(std::move(*event));
    }

    // Joins the batch's deltas to the collected text.
    void collect()
    {
        stream_.collected += QStringView(batch_.texts).sliced(answerFrom_);
        answerFrom_ = batch_.texts.size();
    }

    // Far too much: the run fails here and its child is stopped.
    void overflow()
    {
        collect();
        stream_.terminal = Terminal::error;
        stream_.overflowed = true;
        add(Event::Kind::failed, tooLongMessage);
        batch_.stopChild = true;
    }

private:
    using Word = StreamRecord::Word;

    qsizetype answerLength() const
    {
        return stream_.collected.size() + batch_.texts.size() - answerFrom_;
    }

    void add(Event::Kind kind, QStringView text)
    {
        batch_.add(kind, text);
        answerFrom_ = batch_.texts.size();
    }

    // The answer held, never more than the bound.
    void bound(qsizetype length)
    {
        if (length > ClaudeRunner::maxAnswerLength)
            overflow();
    }

    void delta(const StreamRecord::Text& text, std::optional<qint64> index)
    {
        if (auto& attempt = stream_.attempt_) {
            const qint64 block = index.value_or(0);
            if (attempt->blocks.empty() || attempt->blocks.back().first != block)
                attempt->blocks.emplace_back(block, answerLength());
        }
        const qsizetype before = batch_.texts.size();
        text.appendTo(batch_.texts);
        batch_.ends.emplace_back(Event::Kind::delta, batch_.texts.size());
        stream_.streamed += batch_.texts.size() - before;
        bound(answerLength());
    }

    void closing(Event event)
    {
        collect();
        if (event.kind == Event::Kind::finished) {
            stream_.terminal = Terminal::result;
            bound(event.text.size());
            if (stream_.terminal == Terminal::result)
                stream_.collected = std::move(event.text);
        } else if (event.kind == Event::Kind::failed) {
            stream_.terminal = Terminal::error;
            add(event.kind, event.text);
        }
    }

    void startAttempt()
    {
        // A new message while the last one never ended: that one was given up.
        if (stream_.attempt_)
            cutBack(stream_.attempt_->start);
        stream_.attempt_ = Attempt{answerLength(), {}};
    }

    // The CLI closes a message it gave up on by naming the first of its
    // blocks that it drops; the blocks before it stand, and it goes on after them.
    void endAttempt(std::optional<qint64> abandonedFrom)
    {
        if (stream_.attempt_ && abandonedFrom) {
            const auto& blocks = stream_.attempt_->blocks;
            const auto first = std::find_if(blocks.begin(), blocks.end(),
                                            [&](const auto& block) { return block.first >= *abandonedFrom; });
            if (first != blocks.end())
                cutBack(first->second);
        }
        stream_.attempt_.reset();
    }

    // Withdraws the answer from `position` on.
    void cutBack(qsizetype position)
    {
        if (position >= answerLength() || stream_.terminal != Terminal::none)
            return;
        collect();
        stream_.collected.truncate(position);
        add(Event::Kind::rewound, stream_.collected);
    }

    Stream& stream_;
    Batch& batch_;
    qsizetype answerFrom_ = 0;
};

void ClaudeRun::Stream::handleLines(LineBuffer& lines, Batch& batch)
{
    // The run is over; what comes after is not even kept.
    if (overflowed) {
        lines.clear();
        return;
    }
    Reading reading(*this, batch);
    while (const auto line = lines.nextLine()) {
        // After an error record the run has given its one closing event.
        if (terminal == Terminal::error)
            continue;
        if (const auto record = StreamRecord::read(*line))
            reading.line(*record);
    }
    if (terminal != Terminal::error)
        reading.collect();
    // A line that never ends would hold memory without bound.
    if (lines.pendingSize() > ClaudeRunner::maxLineBytes) {
        if (terminal != Terminal::error)
            reading.overflow();
        lines.clear();
    }
}

OutputPipe::Reader ClaudeRun::reader()
{
    // Runs on the pipe's splitting thread: it holds the link and the stream, never the
    // run, and posts to the application object, which outlives every run.
    auto stream = std::make_shared<Stream>();
    auto mailbox = std::make_shared<Mailbox>();
    auto onLines = [stream, mailbox, link = link_](LineBuffer& lines) {
        Batch batch;
        stream->handleLines(lines, batch);
        if (batch.isEmpty() || !mailbox->put(std::move(batch)))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [link, mailbox] {
                const Batch batch = mailbox->take();
                if (link->run)
                    link->run->deliver(batch);
            },
            Qt::QueuedConnection);
    };
    auto onDrained = [stream, link = link_] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [link, stream = std::move(*stream)]() mutable {
                if (link->run)
                    link->run->outputDrained(std::move(stream));
            },
            Qt::QueuedConnection);
    };
    return {std::move(onLines), std::move(onDrained)};
}

void ClaudeRun::deliver(const Batch& batch)
{
    if (batch.stopChild)
        terminate();
    // A handler may stop the run or drop the runner (and this run).
    const auto handler = onEvent_;
    const std::shared_ptr<Link> link = link_;
    for (size_t index = 0; index < batch.ends.size(); ++index) {
        if (!link->run || link->run->silenced_ || !link->run->onEvent_)
            return;
        handler(batch.event(index));
    }
}

void ClaudeRun::childEnded(int exitCode, QProcess::ExitStatus status)
{
    // What is still readable belongs to the run; later bytes (say, from a
    // grandchild holding the pipe) do not.
    output_.childEnded();
    readError();
    process_.disconnect(this);
    exitCode_ = exitCode;
    bySignal_ = status == QProcess::CrashExit;
    childDone_ = true;
    finishWhenDone();
}

void ClaudeRun::outputDrained(Stream stream)
{
    output_.join();
    stream_ = std::move(stream);
    outputDone_ = true;
    finishWhenDone();
}

void ClaudeRun::finishWhenDone()
{
    if (!childDone_ || !outputDone_)
        return;
    // Queued, as the child's end arrives inside a signal of the process.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run = QPointer(this)] {
            if (run)
                run->finalStep();
        },
        Qt::QueuedConnection);
}

void ClaudeRun::finalStep()
{
    deleteLater();
    // A child started ahead and never given a message was no run.
    if (!claimed_)
        return;
    const QString received = QString::number(graphemeCount(stream_.collected));
    if (bySignal_ || silenced_) {
        Log::write(u"claude : arrêté ("_s + received + u" caractères reçus)"_s);
        // Only a stop asked for here is silent: a crash or the out-of-memory
        // killer must not leave the caller waiting for an end.
        if (const auto handler = onEvent_; !silenced_ && stream_.terminal != Terminal::error && handler)
            handler(Event::failed(unexpectedSignalMessage(exitCode_)));
        return;
    }
    Log::write(u"claude : fin (code "_s + QString::number(exitCode_) + u", "_s + received + u" caractères reçus)"_s);
    if (stream_.terminal == Terminal::error)
        return;
    const auto handler = onEvent_;
    const QString answer = ClaudeRunner::tidy(stream_.collected);
    // An empty result after streamed text is what is left of attempts cut
    // short, not an answer.
    if (!answer.isEmpty() || (stream_.terminal == Terminal::result && stream_.streamed == 0)) {
        handler(Event::finished(answer));
        return;
    }
    if (stream_.terminal == Terminal::result) {
        handler(Event::failed(interruptedMessage));
        return;
    }
    QString message = Prompt::trimmedWhitespaceAndLineBreaks(errors_.text());
    if (message.isEmpty())
        message = u"`claude` s'est arrêté sans rien renvoyer (code "_s + QString::number(exitCode_) + u")."_s;
    handler(Event::failed(message));
}

} // namespace tarvane
