#include "assistant/ClaudeRunner.h"

#include "assistant/ClaudeRun.h"
#include "model/Graphemes.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/Prefs.h"

#include "model/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace tarvane {

namespace {

const QString notFoundMessage = QStringLiteral(
    "Exécutable `claude` introuvable. Indiquez son chemin dans les réglages (`which claude` dans le Terminal).");

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString launchLine(const QStringList& tools, const QString& userMessage, const QString& model)
{
    const QString toolText = tools.isEmpty() ? QStringLiteral("sans outils") : tools.join(u'+');
    return u"claude : lancement ("_s + toolText + u"), "_s + QString::number(graphemeCount(userMessage))
        + u" caractères, modèle "_s + model;
}

// The system prompt for the child to read, in the working folder: on the
// command line it would show in every process listing and overflow the
// argument space with a large voice profile. Removed with the run.
std::unique_ptr<QTemporaryFile> promptFile(const QString& folder, const QString& systemPrompt, QString& error)
{
    auto file = std::make_unique<QTemporaryFile>(folder + u"/prompt-XXXXXX.txt"_s);
    const QByteArray bytes = systemPrompt.toUtf8();
    if (!file->open() || !file->setPermissions(PrivateFiles::fileMode) || file->write(bytes) != bytes.size()
        || !file->flush()) {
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
    return {QStringLiteral("/opt/homebrew/bin/claude"), QStringLiteral("/usr/local/bin/claude"),
            home + u"/.local/bin/claude"_s, home + u"/.claude/local/claude"_s, QStringLiteral("/usr/bin/claude")};
}

std::optional<QString> ClaudeRunner::locateBinary(const QString& claudePath, const QStringList& candidates)
{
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

QProcessEnvironment ClaudeRunner::environment(const QProcessEnvironment& own, const QString& home)
{
    QProcessEnvironment environment = own;
    const QString inherited = own.value(QStringLiteral("PATH"));
    const QStringList path{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                           home + u"/.local/bin"_s, home + u"/.claude/local"_s,
                           inherited.isEmpty() ? QStringLiteral("/usr/bin:/bin") : inherited};
    environment.insert(QStringLiteral("PATH"), path.join(u':'));
    return environment;
}

void ClaudeRunner::run(const QString& systemPrompt, const QString& userMessage, const QStringList& tools,
                       const QString& model, EventHandler onEvent)
{
    const auto binary = locateBinary();
    if (!binary) {
        onEvent(Event::failed(notFoundMessage));
        return;
    }
    QProcessEnvironment environment = ClaudeRunner::environment(QProcessEnvironment::systemEnvironment(),
                                                                QDir::homePath());
    environment.insert(extraEnvironment_);
    const QString workingFolder = Paths::workDir();

    auto* run = new ClaudeRun(this);
    process_ = run;
    Log::write(launchLine(tools, userMessage, model));
    QString fileError;
    auto prompt = promptFile(workingFolder, systemPrompt, fileError);
    if (!prompt) {
        delete run;
        onEvent(Event::failed(u"Lancement impossible : "_s + fileError));
        return;
    }
    // Absolute, so that a relative setting runs the very file that was checked.
    const auto error = run->start(QFileInfo(*binary).absoluteFilePath(),
                                  arguments(prompt->fileName(), model, tools), workingFolder, environment);
    run->keep(std::move(prompt));
    if (error) {
        delete run;
        onEvent(Event::failed(u"Lancement impossible : "_s + *error));
        return;
    }
    run->send(userMessage.toUtf8(), std::move(onEvent));
}

bool ClaudeRunner::isRunning() const
{
    return process_ && process_->isRunning();
}

void ClaudeRunner::stop()
{
    if (process_)
        process_->stop();
    process_ = nullptr;
}

} // namespace tarvane
