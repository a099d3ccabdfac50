/*
 * Gives end-to-end tests a real X11 desktop: it starts programs, sends them keys, and reads
 * fields, clipboard and log back. Settings stay in memory and files in a temporary home. Waits
 * spin the event loop up to a time limit, and what could not be obtained comes back empty.
 */
#include "E2EDesktop.h"

#include "bridge/Selection.h"
#include "insert/Insert.h"
#include "model/Log.h"
#include "model/Prefs.h"
#include "support/AccessibilityBus.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QFile>
#include <QRegularExpression>

#include <csignal>

namespace tarvane::e2e {

namespace {

// The support and settings folders of the test process and of the programs it
// starts, so the user's own files are never touched.
QString prepareHome(const QTemporaryDir& home)
{
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    return home.path() + QStringLiteral("/data/Tarvane/debug.log");
}

} // namespace

// Members are built in declaration order: home_, then logPath_, whose initialiser sets the
// environment, and later x11_. With logPath_ after x11_, the X11 layer would be built while the
// user's own folders were still set.
E2EDesktop::E2EDesktop() : logPath_(prepareHome(home_))
{
    Prefs::useStore(settings_);
}

E2EDesktop::~E2EDesktop()
{
    // Members are destroyed after this body, so the log is flushed while the temporary home still
    // exists.
    Log::flush();
    Prefs::useStore(nullptr);
}

std::optional<Capture> E2EDesktop::capture()
{
    std::optional<Capture> captured;
    bool done = false;
    Selection::capture(desktop(), [&](std::optional<Capture> read, std::optional<Selection::Refusal>) {
        captured = std::move(read);
        done = true;
    });
    spinUntil([&] { return done; }, 3);
    return captured;
}

std::optional<RunningApp> E2EDesktop::start(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<AppProcess>(program, arguments, qtAppEnvironment(QtAccessibility::on),
                                                AppProcess::Errors::forwarded);
    if (!process->started())
        return std::nullopt;
    const std::int64_t pid = process->pid();
    // Stored before the wait, so a program that never gets ready is still owned and goes with the
    // desktop.
    processes_.push_back(std::move(process));

    std::optional<RunningApp> found;
    const bool ready = spinUntil(
        [&] {
            const auto front = desktop().workspace.frontmostApplication();
            if (!front || front->pid != pid)
                return false;
            found = front;
            return Insert::findComposer(desktop().accessibility, *front).has_value();
        },
        15);
    if (!ready)
        return std::nullopt;
    spinFor(0.3);  // let the window finish its first focus changes
    return found;
}

std::optional<RunningApp> E2EDesktop::startMousepad(const QString& text)
{
    // Killed programs stay in the list, so the number keeps growing: note-0.txt, then note-1.txt.
    const QString path = home_.path() + QStringLiteral("/note-%1.txt").arg(processes_.size());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write(text.toUtf8());
    file.close();
    // --disable-server keeps Mousepad from handing the file to a running instance, whose pid would
    // not be the one start() waits for.
    return start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), path});
}

void E2EDesktop::kill(const RunningApp& app)
{
    ::kill(static_cast<pid_t>(app.pid), SIGKILL);
}

void E2EDesktop::keys(const QString& keys)
{
    // Keys are separated by spaces: "ctrl+Home End" becomes two arguments, pressed in turn.
    runCommand(QStringLiteral("xdotool"),
               QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + keys.split(u' '),
               {.seconds = 30});
    spinFor(0.15);
}

QByteArray E2EDesktop::clipboard(const QString& type)
{
    // The output is returned without a look at the exit code, so a failed read is just empty and
    // polling callers try again.
    return runCommand(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                QStringLiteral("-o"), QStringLiteral("-t"), type},
                      {.seconds = 5})
        .out;
}

QStringList E2EDesktop::clipboardTypes()
{
    const QString targets = QString::fromUtf8(clipboard(QStringLiteral("TARGETS")));
    return targets.split(u'\n', Qt::SkipEmptyParts);
}

std::optional<QString> E2EDesktop::composerText(const RunningApp& app)
{
    const auto composer = Insert::findComposer(desktop().accessibility, app);
    if (!composer)
        return std::nullopt;
    return axGet<QString>(desktop().accessibility, composer->element, QStringLiteral("AXValue"));
}

QStringList E2EDesktop::logLines()
{
    Log::flush();
    QFile file(logPath_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Takes the time off: "12:34:56.789  clic" becomes "clic", so tests can compare whole lines.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        lines << QString(line).remove(stamp);
    return lines;
}

} // namespace tarvane::e2e
