#include "E2EDesktop.h"

#include "insert/Insert.h"
#include "model/Log.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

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

void spin(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& done, double timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout * 1000)
            return false;
        spin(0.02);
    }
    return true;
}

E2EDesktop::E2EDesktop() : logPath_(prepareHome(home_)) {}

E2EDesktop::~E2EDesktop()
{
    for (auto& process : processes_) {
        process->terminate();
        if (!process->waitForFinished(2000))
            process->kill();
        process->waitForFinished(2000);
    }
}

std::optional<RunningApp> E2EDesktop::start(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (!process->waitForStarted(5000))
        return std::nullopt;
    const std::int64_t pid = process->processId();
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
    spin(0.3);  // let the window finish its first focus changes
    return found;
}

std::optional<RunningApp> E2EDesktop::startMousepad(const QString& text)
{
    const QString path = home_.path() + QStringLiteral("/note-%1.txt").arg(processes_.size());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write(text.toUtf8());
    file.close();
    return start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), path});
}

void E2EDesktop::kill(const RunningApp& app)
{
    ::kill(static_cast<pid_t>(app.pid), SIGKILL);
}

ToolResult E2EDesktop::run(const QString& program, const QStringList& arguments, double timeout)
{
    QProcess process;
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(5000))
        return result;
    result.finished = spinUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    return result;
}

void E2EDesktop::keys(const QString& keys)
{
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + keys.split(u' '));
    spin(0.15);
}

QByteArray E2EDesktop::clipboard(const QString& type)
{
    return run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                                         QStringLiteral("-t"), type},
               5)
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

void E2EDesktop::screenshot(const QString& name)
{
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("/tmp/%1.png").arg(name)});
}

QStringList E2EDesktop::logLines()
{
    Log::flush();
    QFile file(logPath_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  "));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        lines << QString(line).remove(stamp);
    return lines;
}

} // namespace tarvane::e2e
