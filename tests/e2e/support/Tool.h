#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvane::e2e {

struct ToolOptions {
    double seconds = 10;
    // Written to the tool's standard input, which is then closed; a null
    // array leaves the input open.
    QByteArray input;
};

struct ToolResult {
    bool finished = false; // started, and ended by itself in time
    bool normalExit = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return finished && normalExit && exitCode == 0; }
};

// Runs a command-line tool to its end while the event loop keeps turning (the
// test may own the clipboard the tool reads); one that overruns is killed.
// Without a Qt application it simply waits.
ToolResult runCommand(const QString& program, const QStringList& arguments, const ToolOptions& options = {});

// The tool's standard output, or nothing when it did not succeed.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments,
                                  const ToolOptions& options = {});

} // namespace tarvane::e2e
