/*
 * Runs the program as a child process inside a directory tree of its own and observes it from
 * outside, through its log, its settings file, its standard error and a record of what it asked to
 * open. The constructor prepares the files and the environment, which must be in place before
 * launch. start() then launches the program and waits for the log line that marks it as running.
 * The waits go through spinUntil, and the readers of files go back to disk on each call, so they
 * show the state of the moment.
 */
#include "TarvaneApp.h"

#include "support/AccessibilityBus.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace tarvane::e2e {

namespace {

// The parent directories are made first, since opening a file for writing doesn't create them.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Nothing is started here. Empty settings write no file, so the program then finds none in its
// configuration directory.
TarvaneApp::TarvaneApp(const QJsonObject& settings, const QProcessEnvironment& extra)
{
    const QString root = home_.path();
    if (!settings.isEmpty())
        writeFile(root + QStringLiteral("/config/Tarvane/settings.json"), QJsonDocument(settings).toJson());
    const QString opener = root + QStringLiteral("/bin/xdg-open");
    writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$TARVANE_TEST_OPENED\"\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = qtAppEnvironment(QtAccessibility::on);
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("TARVANE_TEST_OPENED"), root + QStringLiteral("/opened.txt"));
    // The tree's own bin comes first, so that its xdg-open is found before the system's.
    environment.insert(QStringLiteral("PATH"), root + QStringLiteral("/bin:") + environment.value(QStringLiteral("PATH")));
    // No desktop of its own: nothing opens for the accessibility settings.
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    // keys() returns a separate list, so removing entries inside the loop is fine.
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QStringLiteral("ANTHROPIC_")) || name.startsWith(QStringLiteral("CLAUDE_")))
            environment.remove(name);
    }
    // Inserted last, so the caller's values win over those above, and a CLAUDE_ variable given on
    // purpose survives the removal.
    environment.insert(extra);
    QDir().mkpath(root + QStringLiteral("/home"));
    process_.setProcessEnvironment(environment);
}

// A polite request first, with three seconds to end, then a forced kill.
TarvaneApp::~TarvaneApp()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

// True means only that the process exists; start() also waits for the program to log its startup.
bool TarvaneApp::launch()
{
    process_.start(QStringLiteral(TARVANE_BIN), {});
    return process_.waitForStarted(5000);
}

bool TarvaneApp::start()
{
    return launch() && waitForLogStartingWith(QStringLiteral("démarrage — raccourci ")).has_value();
}

// nullopt stands for two cases: still running after `seconds`, or ended by a crash, where an exit
// code would mean nothing.
std::optional<int> TarvaneApp::waitForExit(double seconds)
{
    if (!spinUntil([&] { return process_.state() == QProcess::NotRunning; }, seconds))
        return std::nullopt;
    if (process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

// Runs the program a second time with the first one's environment, so both share the same home,
// settings and display. The result is nullopt when it doesn't start, takes too long or crashes.
std::optional<int> TarvaneApp::send(const QStringList& arguments, double seconds)
{
    QProcess sender;
    sender.setProcessEnvironment(process_.processEnvironment());
    sender.start(QStringLiteral(TARVANE_BIN), arguments);
    if (!sender.waitForStarted(5000))
        return std::nullopt;
    // The event loop turns meanwhile: the sender may ask for what this process serves.
    if (!spinUntil([&] { return sender.state() == QProcess::NotRunning; }, seconds)) {
        sender.kill();
        sender.waitForFinished(2000);
        return std::nullopt;
    }
    if (sender.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return sender.exitCode();
}

// Each line comes without its time, so "12:34:56.789  popup" is returned as "popup" and callers
// can match on the start of the text. A log not yet written gives an empty list.
QStringList TarvaneApp::logLines() const
{
    QFile file(supportFile(QStringLiteral("debug.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        lines << QString(line).remove(stamp);
    return lines;
}

// The search begins at the top of the log each time, so a line written before the call also
// matches, and the earliest match is returned. To wait for a second occurrence, `wanted` has to
// tell it from the first.
std::optional<QString> TarvaneApp::waitForLog(const std::function<bool(const QString&)>& wanted,
                                              double seconds) const
{
    std::optional<QString> found;
    spinUntil(
        [&] {
            for (const QString& line : logLines()) {
                if (wanted(line)) {
                    found = line;
                    return true;
                }
            }
            return false;
        },
        seconds);
    return found;
}

std::optional<QString> TarvaneApp::waitForLogStartingWith(const QString& prefix, double seconds) const
{
    return waitForLog([&](const QString& line) { return line.startsWith(prefix); }, seconds);
}

// The path follows from the XDG_DATA_HOME set in the constructor; the two must change together.
QString TarvaneApp::supportFile(const QString& name) const
{
    return home_.path() + QStringLiteral("/data/Tarvane/") + name;
}

// A missing file and one that isn't a valid JSON object both give an empty object.
QJsonObject TarvaneApp::storedSettings() const
{
    QFile file(home_.path() + QStringLiteral("/config/Tarvane/settings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList TarvaneApp::openedFiles() const
{
    QFile file(home_.path() + QStringLiteral("/opened.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Reading takes the bytes out of the process's buffer, so they are gathered in errors_; without
// that, a second call would lose what the first returned.
QString TarvaneApp::errors()
{
    errors_ += process_.readAllStandardError();
    return QString::fromUtf8(errors_);
}

} // namespace tarvane::e2e
