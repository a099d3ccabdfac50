/*
 * Finds and activates a program's window with xdotool, and captures the screen with ImageMagick's
 * import.
 */
#include "support/Screen.h"

#include "support/Spin.h"
#include "support/Tool.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace tarvane::e2e {

std::optional<QString> activateWindowOf(qint64 pid, double seconds)
{
    std::optional<QString> window;
    spinUntil(
        [&] {
            const auto found = runTool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid)});
            // A process may have several visible windows, one id a line; the first listed is
            // taken.
            if (found && !found->trimmed().isEmpty())
                window = QString::fromUtf8(found->trimmed().split('\n').first());
            return window.has_value();
        },
        seconds);
    if (!window)
        return std::nullopt;
    runTool(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, *window});
    runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, *window, u"5"_s, u"5"_s});
    // Leaves time for the focus and pointer changes to reach the application.
    spinFor(0.3);
    return window;
}

QImage screenshot(const QString& path)
{
    const QString file = path.isEmpty() ? QDir::temp().filePath(u"tarvane-e2e-shot.png"_s) : path;
    runTool(u"import"_s, {u"-window"_s, u"root"_s, file});
    // If no image could be read the result is a null QImage. One fixed pixel format keeps
    // comparisons simple.
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

} // namespace tarvane::e2e
