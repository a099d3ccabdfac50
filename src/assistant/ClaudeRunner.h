#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvane {

class ClaudeRun;

// Runs the `claude` command-line assistant as a child process, one child per
// answer: the system prompt in a file of the working folder that only the user
// can read, the user message on standard input, the answer as a stream of JSON
// lines on standard output.
class ClaudeRunner final : public QObject {
    Q_OBJECT

public:
    // `rewound` withdraws what an attempt that `claude` gave up on had
    // streamed (it tries again): its text is the answer so far without it.
    struct Event {
        enum class Kind { delta, finished, failed, rewound };

        Kind kind = Kind::delta;
        QString text;

        static Event delta(QString text) { return {Kind::delta, std::move(text)}; }
        static Event finished(QString text) { return {Kind::finished, std::move(text)}; }
        static Event failed(QString text) { return {Kind::failed, std::move(text)}; }
        static Event rewound(QString text) { return {Kind::rewound, std::move(text)}; }
        bool operator==(const Event&) const = default;
    };
    using EventHandler = std::function<void(const Event&)>;

    // The tools of an action whose web switch is on, in this order.
    static const QStringList& webTools();

    // Far above any real answer: a run whose answer grows longer than this,
    // or whose output holds a line longer than this many bytes, is stopped
    // and fails.
    static constexpr qsizetype maxAnswerLength = 2'000'000;
    static constexpr qsizetype maxLineBytes = 16 * 1024 * 1024;

    explicit ClaudeRunner(QObject* parent = nullptr);
    ~ClaudeRunner() override;

    // The `claudePath` setting when it names an executable file, else the
    // first executable of the usual locations under the user's home folder.
    static std::optional<QString> locateBinary();
    static std::optional<QString> locateBinary(const QString& claudePath, const QStringList& candidates);
    static QStringList candidateLocations(const QString& home);

    // The child's command line after the executable: 19 items without tools, 21 with.
    static QStringList arguments(const QString& systemPromptFile, const QString& model, const QStringList& tools);
    // Removes from `folder` the system-prompt files that the runs of a killed
    // process left behind; how many. Only before any run of this process.
    static int removeLeftoverPromptFiles(const QString& folder);
    // A copy of `own` with the usual install folders in front of its PATH.
    static QProcessEnvironment environment(const QProcessEnvironment& own, const QString& home);

    // Every outcome arrives through `onEvent` on this thread; a missing
    // executable or a child that cannot start fails before `run` returns.
    void run(const QString& systemPrompt, const QString& userMessage, const QStringList& tools,
             const QString& model, EventHandler onEvent);

    // Starts the child of a run with these inputs ahead of the run and hands
    // it `messageHead`, the start of the run's message, keeping its standard
    // input open: a `run` with the same executable, arguments and environment
    // whose message starts with the head then only writes the rest. `claude`
    // gives up on an input that brings nothing within 3 s, but waits as long
    // as it takes for the end of one that has begun, so the child stays ready
    // without being renewed. It sends nothing and logs nothing until then. One
    // prepared child at most: another prepare, or a run with other inputs,
    // stops it. Without a head nothing is prepared.
    void prepare(const QString& systemPrompt, const QStringList& tools, const QString& model,
                 const QString& messageHead);
    // Whether a prepared child is still waiting for its message.
    bool hasPrepared() const;
    // Stops the prepared child, if any.
    void dropPrepared();

    // Whether the latest run's child is held and still running.
    bool isRunning() const;
    // Sends the termination signal to the latest run's child and lets go of
    // it. That run delivers no event any more, even one already queued.
    void stop();

    // One line of the child's output (without its line feed) as an event.
    static std::optional<Event> parse(const QString& line);
    static std::optional<Event> parseUtf8(QByteArrayView line);
    // The answer without a code fence or quotation marks around all of it.
    static QString tidy(const QString& text);

    // Tests only: variables set in the child's environment on top of the usual ones.
    void setExtraEnvironment(const QProcessEnvironment& extra) { extraEnvironment_ = extra; }
private:
    // What makes two runs' children the same.
    struct Launch {
        QString program;
        QString workingFolder;
        QString systemPrompt;
        QString model;
        QStringList tools;
        QProcessEnvironment environment;
        bool operator==(const Launch&) const = default;
    };

    // Nothing when no executable is found.
    std::optional<Launch> launchFor(const QString& systemPrompt, const QStringList& tools, const QString& model) const;
    // The started child, or nothing with the reason in `error`.
    ClaudeRun* start(const Launch& launch, QString& error);
    // The prepared child when it was started for `launch`, still waits and
    // was handed the start of `message`; any other is stopped.
    ClaudeRun* takePrepared(const Launch& launch, const QByteArray& message);
    bool preparedIsFor(const Launch& launch) const;

    QPointer<ClaudeRun> process_;
    QPointer<ClaudeRun> prepared_;
    Launch preparedLaunch_;
    QByteArray preparedHead_;
    QProcessEnvironment extraEnvironment_;
};

} // namespace tarvane
