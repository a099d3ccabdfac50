#pragma once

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
    struct Event {
        enum class Kind { delta, finished, failed };

        Kind kind = Kind::delta;
        QString text;

        static Event delta(QString text) { return {Kind::delta, std::move(text)}; }
        static Event finished(QString text) { return {Kind::finished, std::move(text)}; }
        static Event failed(QString text) { return {Kind::failed, std::move(text)}; }
        bool operator==(const Event&) const = default;
    };
    using EventHandler = std::function<void(const Event&)>;

    // The tools of an action whose web switch is on, in this order.
    static const QStringList& webTools();

    explicit ClaudeRunner(QObject* parent = nullptr);
    ~ClaudeRunner() override;

    // The `claudePath` setting when it names an executable file, else the
    // first executable of the usual locations under the user's home folder.
    static std::optional<QString> locateBinary();
    static std::optional<QString> locateBinary(const QString& claudePath, const QStringList& candidates);
    static QStringList candidateLocations(const QString& home);

    // The child's command line after the executable: 19 items without tools, 21 with.
    static QStringList arguments(const QString& systemPromptFile, const QString& model, const QStringList& tools);
    // A copy of `own` with the usual install folders in front of its PATH.
    static QProcessEnvironment environment(const QProcessEnvironment& own, const QString& home);

    // Every outcome arrives through `onEvent` on this thread; a missing
    // executable or a child that cannot start fails before `run` returns.
    void run(const QString& systemPrompt, const QString& userMessage, const QStringList& tools,
             const QString& model, EventHandler onEvent);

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
    QPointer<ClaudeRun> process_;
    QProcessEnvironment extraEnvironment_;
};

} // namespace tarvane
