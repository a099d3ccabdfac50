/*
 * Each answer comes from its own child process: `launchFor` gathers what defines a child, `start`
 * turns that into a running one, and `run` gives it the message. `prepare` starts such a child
 * early and hands it the first bytes of a message. A later `run` builds its own `Launch`, and
 * takes that child over only when both launches are equal and the message begins with those bytes;
 * otherwise it stops it and starts afresh. Runs are owned through the `QObject` tree, while
 * `process_` and `prepared_` merely watch them, so a destroyed run reads as null.
 */
#include "assistant/ClaudeRunner.h"

#include "assistant/ClaudeRun.h"
#include "model/Graphemes.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/Prefs.h"

#include "model/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace tarvane {

namespace {

const QString notFoundMessage = QStringLiteral(
    "Exécutable `claude` introuvable. Indiquez son chemin dans les réglages (`which claude` dans le Terminal).");

// Both tests are needed: folders normally carry the execute bit too, so `isExecutable` alone would
// accept one.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString launchLine(const QStringList& tools, const QString& userMessage, const QString& model)
{
    // The log gets the length of the message, never its text. Two tools read as "WebSearch+Read".
    const QString toolText = tools.isEmpty() ? QStringLiteral("sans outils") : tools.join(u'+');
    return u"claude : lancement ("_s + toolText + u"), "_s + QString::number(graphemeCount(userMessage))
        + u" caractères, modèle "_s + model;
}

// The system prompt for the child to read, in the working folder: on the
// command line it would show in every process listing and overflow the
// argument space with a large voice profile. Removed with the run.
std::unique_ptr<QTemporaryFile> promptFile(const QString& folder, const QString& systemPrompt, QString& error)
{
    // The names removeLeftoverPromptFiles looks for.
    auto file = std::make_unique<QTemporaryFile>(folder + u"/prompt-XXXXXX.txt"_s);
    const QByteArray bytes = systemPrompt.toUtf8();
    // Permissions are narrowed before the prompt is written. A short write counts as a failure,
    // and the flush matters because the child opens the file by name and would not see bytes still
    // in this process's buffer.
    if (!file->open() || !file->setPermissions(PrivateFiles::fileMode) || file->write(bytes) != bytes.size()
        || !file->flush()) {
        // Copied out first, since returning destroys the file object along with its error text.
        error = file->errorString();
        return nullptr;
    }
    return file;
}

} // namespace

const QStringList& ClaudeRunner::webTools()
{
    // No WebFetch: a hostile selection could have it send the prompts to any
    // address. Search results still bring the pages' content.
    static const QStringList tools{QStringLiteral("WebSearch"), QStringLiteral("Read")};
    return tools;
}

ClaudeRunner::ClaudeRunner(QObject* parent) : QObject(parent) {}

ClaudeRunner::~ClaudeRunner()
{
    // A child still running ends on its own, reaped whenever it goes; the
    // program does not wait for it.
    for (ClaudeRun* run : findChildren<ClaudeRun*>(Qt::FindDirectChildrenOnly))
        run->abandon();
}

QStringList ClaudeRunner::candidateLocations(const QString& home)
{
    // The order is the preference: `locateBinary` takes the first one that is executable.
    return {QStringLiteral("/opt/homebrew/bin/claude"), QStringLiteral("/usr/local/bin/claude"),
            home + u"/.local/bin/claude"_s, home + u"/.claude/local/claude"_s, QStringLiteral("/usr/bin/claude")};
}

std::optional<QString> ClaudeRunner::locateBinary(const QString& claudePath, const QStringList& candidates)
{
    // A configured path that is empty or not executable is passed over without an error, and the
    // search goes on.
    if (!claudePath.isEmpty() && isExecutableFile(claudePath))
        return claudePath;
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> ClaudeRunner::locateBinary()
{
    return locateBinary(Prefs::claudePath(), candidateLocations(QDir::homePath()));
}

QStringList ClaudeRunner::arguments(const QString& systemPromptFile, const QString& model, const QStringList& tools)
{
    // Each item reaches the child as one argument, with no shell in between, so the empty string
    // after `--setting-sources` is a real, empty value. These 18 items are followed by one more
    // without tools, or by three with them.
    QStringList arguments{QStringLiteral("-p"),
                          QStringLiteral("--safe-mode"),
                          QStringLiteral("--no-session-persistence"),
                          QStringLiteral("--disable-slash-commands"),
                          QStringLiteral("--setting-sources"),
                          QString(),
                          QStringLiteral("--strict-mcp-config"),
                          QStringLiteral("--mcp-config"),
                          QStringLiteral(R"({"mcpServers":{}})"),
                          QStringLiteral("--system-prompt-file"),
                          systemPromptFile,
                          QStringLiteral("--model"),
                          model,
                          QStringLiteral("--output-format"),
                          QStringLiteral("stream-json"),
                          QStringLiteral("--verbose"),
                          QStringLiteral("--include-partial-messages"),
                          QStringLiteral("--tools")};
    if (tools.isEmpty()) {
        // The option still needs its value, here an empty one.
        arguments << QString();
        return arguments;
    }
    // Reading is pre-approved inside the working folder only: the selection is
    // untrusted text, and the same run can fetch web pages.
    QStringList allowed = tools;
    for (QString& tool : allowed) {
        if (tool == u"Read")
            tool = QStringLiteral("Read(./**)");
    }
    arguments << tools.join(u',') << QStringLiteral("--allowed-tools") << allowed.join(u' ');
    return arguments;
}

int ClaudeRunner::removeLeftoverPromptFiles(const QString& folder)
{
    // Must stay in step with the template in `promptFile`. The anchors and the exact count of six
    // spare other files: "prompt-aB3dE9.txt" matches, "prompt-notes.txt" does not.
    static const QRegularExpression name(u"^prompt-[A-Za-z0-9]{6}\\.txt$"_s);
    int removed = 0;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        // Removal comes last in the chain, so only matching regular files are touched, and one
        // that cannot be removed is not counted.
        if (!entry.isSymLink() && name.match(entry.fileName()).hasMatch() && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

QProcessEnvironment ClaudeRunner::environment(const QProcessEnvironment& own, const QString& home)
{
    QProcessEnvironment environment = own;
    const QString inherited = own.value(QStringLiteral("PATH"));
    // The inherited value goes in whole, with its own colons. An unset or empty one is replaced,
    // because an empty last element would mean the current folder in a search path.
    const QStringList path{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                           home + u"/.local/bin"_s, home + u"/.claude/local"_s,
                           inherited.isEmpty() ? QStringLiteral("/usr/bin:/bin") : inherited};
    environment.insert(QStringLiteral("PATH"), path.join(u':'));
    return environment;
}

std::optional<ClaudeRunner::Launch> ClaudeRunner::launchFor(const QString& systemPrompt, const QStringList& tools,
                                                            const QString& model) const
{
    const auto binary = locateBinary();
    if (!binary)
        return std::nullopt;
    // The class name is required: the variable being declared hides the function of the same name.
    QProcessEnvironment environment = ClaudeRunner::environment(QProcessEnvironment::systemEnvironment(),
                                                                QDir::homePath());
    // Inserted last, so these values win over inherited ones, PATH included.
    environment.insert(extraEnvironment_);
    // Absolute, so that a relative setting runs the very file that was checked.
    return Launch{QFileInfo(*binary).absoluteFilePath(), Paths::workDir(), systemPrompt, model, tools,
                  std::move(environment)};
}

ClaudeRun* ClaudeRunner::start(const Launch& launch, QString& error)
{
    auto prompt = promptFile(launch.workingFolder, launch.systemPrompt, error);
    if (!prompt)
        return nullptr;
    auto* run = new ClaudeRun(this);
    const auto startError = run->start(launch.program, arguments(prompt->fileName(), launch.model, launch.tools),
                                       launch.workingFolder, launch.environment);
    // Handed over before the error check, so that deleting a failed run removes the prompt file as
    // well.
    run->keep(std::move(prompt));
    if (startError) {
        error = *startError;
        delete run;
        return nullptr;
    }
    return run;
}

bool ClaudeRunner::preparedIsFor(const Launch& launch) const
{
    // `prepared_` is tested first, so a stale `preparedLaunch_` left by `dropPrepared` never
    // counts.
    return prepared_ && prepared_->isWaiting() && preparedLaunch_ == launch;
}

ClaudeRun* ClaudeRunner::takePrepared(const Launch& launch, const QByteArray& message)
{
    if (!preparedIsFor(launch) || !message.startsWith(preparedHead_)) {
        dropPrepared();
        return nullptr;
    }
    preparedHead_.clear();
    return std::exchange(prepared_, nullptr);
}

void ClaudeRunner::prepare(const QString& systemPrompt, const QStringList& tools, const QString& model,
                           const QString& messageHead)
{
    const auto launch = launchFor(systemPrompt, tools, model);
    const QByteArray head = messageHead.toUtf8();
    // Repeating the same call keeps the waiting child; if it has ended meanwhile, a new one is
    // started.
    if (launch && preparedIsFor(*launch) && preparedHead_ == head)
        return;
    dropPrepared();
    if (!launch || head.isEmpty())
        return;
    // A start that fails here is not reported: the run will start anew and say why.
    QString error;
    prepared_ = start(*launch, error);
    if (!prepared_)
        return;
    // Recorded only after a successful start, so launch and head describe the child in
    // `prepared_`.
    preparedLaunch_ = *launch;
    preparedHead_ = head;
    prepared_->writeAhead(head);
}

bool ClaudeRunner::hasPrepared() const
{
    return prepared_ && prepared_->isWaiting();
}

void ClaudeRunner::dropPrepared()
{
    // Never sent a message, it ends without a line in the log.
    if (prepared_)
        prepared_->stop();
    prepared_ = nullptr;
    preparedHead_.clear();
}

void ClaudeRunner::run(const QString& systemPrompt, const QString& userMessage, const QStringList& tools,
                       const QString& model, EventHandler onEvent)
{
    const auto launch = launchFor(systemPrompt, tools, model);
    if (!launch) {
        dropPrepared();
        onEvent(Event::failed(notFoundMessage));
        return;
    }
    const QByteArray message = userMessage.toUtf8();
    // Read before `takePrepared`, which clears the head. It counts UTF-8 bytes, not characters:
    // the head "Été" is 5 bytes, so for "Été 24" only the last 3 bytes are sent.
    const qsizetype held = preparedHead_.size();
    ClaudeRun* run = takePrepared(*launch, message);
    Log::write(launchLine(tools, userMessage, model));
    if (run) {
        // The prepared child holds the head already.
        process_ = run;
        // The prefix check in `takePrepared` guarantees that `held` does not exceed the message
        // size; when they are equal, the remainder is empty.
        run->send(message.sliced(held), std::move(onEvent));
        return;
    }
    QString error;
    run = start(*launch, error);
    if (!run) {
        // Cleared before the event, so a handler that asks `isRunning` gets false.
        process_ = nullptr;
        onEvent(Event::failed(u"Lancement impossible : "_s + error));
        return;
    }
    process_ = run;
    run->send(message, std::move(onEvent));
}

bool ClaudeRunner::isRunning() const
{
    return process_ && process_->isRunning();
}

void ClaudeRunner::stop()
{
    // Only the latest run is stopped; a prepared child keeps waiting until `dropPrepared`.
    if (process_)
        process_->stop();
    process_ = nullptr;
}

} // namespace tarvane
