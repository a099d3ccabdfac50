/*
 * Runs command-line tools and collects their exit state and output. runTool is runCommand reduced
 * to the output of a successful run.
 */
#include "support/Tool.h"

#include "support/Spin.h"

#include <QCoreApplication>
#include <QProcess>

namespace tarvane::e2e {

namespace {

bool waitUntilEnded(QProcess& tool, double seconds)
{
    if (!QCoreApplication::instance())
        return tool.waitForFinished(static_cast<int>(seconds * 1000));
    // Spinning instead of blocking lets this process serve its clipboard to the tool meanwhile.
    return spinUntil([&] { return tool.state() == QProcess::NotRunning; }, seconds);
}

} // namespace

ToolResult runCommand(const QString& program, const QStringList& arguments, const ToolOptions& options)
{
    QProcess tool;
    tool.start(program, arguments);
    ToolResult result;
    // The untouched result has finished false and exitCode -1, so succeeded() is false.
    if (!tool.waitForStarted(5000))
        return result;
    // Null and empty differ: an empty, non-null array still closes the input, giving the tool an
    // immediate end of file.
    if (!options.input.isNull()) {
        tool.write(options.input);
        tool.closeWriteChannel();
    }
    result.finished = waitUntilEnded(tool, options.seconds);
    if (!result.finished) {
        tool.kill();
        tool.waitForFinished(2000);
    }
    result.normalExit = tool.exitStatus() == QProcess::NormalExit;
    result.exitCode = tool.exitCode();
    result.out = tool.readAllStandardOutput();
    result.err = tool.readAllStandardError();
    return result;
}

std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, const ToolOptions& options)
{
    ToolResult result = runCommand(program, arguments, options);
    if (!result.succeeded())
        return std::nullopt;
    // A member is not moved implicitly on return, so the move avoids a copy.
    return std::move(result.out);
}

} // namespace tarvane::e2e
