#include "Harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <memory>

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace tarvane::e2e {

bool spinUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

void spinFor(double seconds)
{
    spinUntil([] { return false; }, seconds);
}

std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, double seconds)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(5000))
        return std::nullopt;
    const bool ended = spinUntil([&] { return tool.state() == QProcess::NotRunning; }, seconds);
    if (!ended) {
        tool.kill();
        tool.waitForFinished(1000);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

AppProcess::AppProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(program, arguments);
    process_.waitForStarted(5000);
}

AppProcess::~AppProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    resume();
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

std::optional<QString> AppProcess::waitForLine(const QString& prefix, double seconds)
{
    std::optional<QString> found;
    spinUntil(
        [&] {
            seen_ += process_.readAllStandardOutput();
            for (const QByteArray& line : seen_.split('\n')) {
                const QString text = QString::fromUtf8(line);
                if (text.startsWith(prefix) && seen_.contains(line + '\n')) {
                    found = text.mid(prefix.size()).trimmed();
                    return true;
                }
            }
            return process_.state() == QProcess::NotRunning;
        },
        seconds);
    return found;
}

void AppProcess::stop()
{
    if (pid() > 0 && ::kill(static_cast<pid_t>(pid()), SIGSTOP) == 0)
        stopped_ = true;
}

void AppProcess::resume()
{
    if (stopped_ && ::kill(static_cast<pid_t>(pid()), SIGCONT) == 0)
        stopped_ = false;
}

std::optional<QString> activateWindowOf(qint64 pid, double seconds)
{
    std::optional<QString> window;
    spinUntil(
        [&] {
            const auto found = runTool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid)});
            if (found && !found->trimmed().isEmpty())
                window = QString::fromUtf8(found->trimmed().split('\n').first());
            return window.has_value();
        },
        seconds);
    if (!window)
        return std::nullopt;
    runTool(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, *window});
    runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, *window, u"5"_s, u"5"_s});
    spinFor(0.3);
    return window;
}

std::optional<QRect> boxOfColour(const QImage& shot, QRgb colour, int tolerance)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = line[x];
            if (std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance
                && std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box.isNull() ? std::nullopt : std::optional<QRect>(box);
}

QImage screenshot(const QString& keepAs)
{
    const QString path = keepAs.isEmpty() ? QDir::temp().filePath(u"tarvane-capture-e2e-shot.png"_s) : keepAs;
    runTool(u"import"_s, {u"-window"_s, u"root"_s, path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

Captured captureOnce(const Desktop& desktop, double limitSeconds)
{
    auto result = std::make_shared<Captured>();
    QElapsedTimer clock;
    clock.start();
    Selection::capture(desktop, [result, clock](std::optional<Capture> capture) {
        ++result->calls;
        result->capture = std::move(capture);
        result->seconds = double(clock.nsecsElapsed()) / 1e9;
    });
    spinUntil([&] { return result->calls > 0; }, limitSeconds);
    spinFor(0.05);
    return *result;
}

} // namespace tarvane::e2e
