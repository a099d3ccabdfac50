#pragma once

#include "model/Capture.h"
#include "platform/Desktop.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/x11/X11Desktop.h"
#include "support/AppProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarvane::e2e {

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

    // A person's keys, as xdotool names them.
    void keys(const QString& keys);
    // What a press of the shortcut reads of the front application's
    // selection now, as the program reads it; nothing when nothing is
    // selected.
    std::optional<Capture> capture();
    QByteArray clipboard(const QString& type);
    QStringList clipboardTypes();
    // The whole text of the application's composer, read through AT-SPI.
    std::optional<QString> composerText(const RunningApp& app);

    const QString& logPath() const { return logPath_; }
    QStringList logLines();

private:
    QTemporaryDir home_;
    QString logPath_;
    std::shared_ptr<MemorySettingsStore> settings_ = std::make_shared<MemorySettingsStore>();
    X11Desktop x11_;
    std::vector<std::unique_ptr<AppProcess>> processes_;
};

} // namespace tarvane::e2e
