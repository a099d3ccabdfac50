#pragma once

#include "bridge/Selection.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvane::e2e {

// Runs the Qt event loop until `done` holds or `seconds` have passed.
bool spinUntil(const std::function<bool()>& done, double seconds);
void spinFor(double seconds);

// Runs a tool to its end while the event loop keeps turning (the program may
// own the clipboard the tool reads); its standard output, or nothing when it
// failed.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, double seconds = 10);

// An application started for one test and ended with it, even when stopped.
class AppProcess {
public:
    AppProcess(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    qint64 pid() const { return process_.processId(); }
    // Waits for a line of standard output starting with `prefix`; the rest of it.
    std::optional<QString> waitForLine(const QString& prefix, double seconds = 10);
    void stop();
    void resume();

private:
    QProcess process_;
    QByteArray seen_;
    bool stopped_ = false;
};

// The X window of a process, once it is mapped, activated with the pointer over it.
std::optional<QString> activateWindowOf(qint64 pid, double seconds = 10);

// The bounding box of the pixels of exactly this colour on a root screenshot.
std::optional<QRect> boxOfColour(const QImage& shot, QRgb colour, int tolerance = 6);
QImage screenshot(const QString& keepAs = {});

struct Captured {
    int calls = 0;
    std::optional<Capture> capture;
    double seconds = 0;
};
// One Selection::capture through the real desktop, driven by the event loop.
Captured captureOnce(const Desktop& desktop, double limitSeconds = 10);

} // namespace tarvane::e2e
