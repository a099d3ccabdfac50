#pragma once

#include "platform/Desktop.h"
#include "platform/x11/X11Desktop.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvane::e2e {

// Lets the event loop run: timers fire and the clipboard is served.
void spin(double seconds);
// Spins until `done` holds or `timeout` seconds have passed; false on time-out.
bool spinUntil(const std::function<bool()>& done, double timeout);

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    bool finished = false;
};

// The real desktop seen through Tarvane's own x11 layer, plus the programs a
// test starts; they are ended when it goes.
class E2EDesktop {
public:
    E2EDesktop();
    ~E2EDesktop();
    E2EDesktop(const E2EDesktop&) = delete;
    E2EDesktop& operator=(const E2EDesktop&) = delete;

    Desktop& desktop() { return x11_.desktop(); }

    // Starts a program and waits until its window is in front and its
    // accessibility tree holds an editable text; nothing on time-out.
    std::optional<RunningApp> start(const QString& program, const QStringList& arguments);
    std::optional<RunningApp> startMousepad(const QString& text);
    // Ends a program at once, as a crash would.
    void kill(const RunningApp& app);

    // Runs a command while the event loop keeps going.
    ToolResult run(const QString& program, const QStringList& arguments, double timeout = 30);
    // A person's keys, as xdotool names them.
    void keys(const QString& keys);
    QByteArray clipboard(const QString& type);
    QStringList clipboardTypes();
    // The whole text of the application's composer, read through AT-SPI.
    std::optional<QString> composerText(const RunningApp& app);
    void screenshot(const QString& name);

    const QString& logPath() const { return logPath_; }
    QStringList logLines();

private:
    QTemporaryDir home_;
    QString logPath_;
    X11Desktop x11_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

} // namespace tarvane::e2e
