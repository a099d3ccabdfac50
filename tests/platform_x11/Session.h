#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarvane::x11test {

// Turns the Qt event loop until `done` holds or `seconds` have passed.
bool spinUntil(const std::function<bool()>& done, double seconds);
void spinFor(double seconds);

// Runs a command-line tool to its end while the event loop turns (we may own
// the clipboard it reads); its standard output, or nothing when it failed.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments,
                                  const QByteArray& input = {}, double seconds = 10);

// An application started for one test and ended with it, even when stopped.
class App {
public:
    App(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    // Waits for a line of standard output that starts with `prefix`; the rest of it.
    std::optional<QString> waitForLine(const QString& prefix, double seconds = 10);
    void stop();
    void resume();

private:
    QProcess process_;
    QByteArray seen_;
    bool stopped_ = false;
};

// The test application's environment, with or without Qt accessibility.
QProcessEnvironment qtAppEnvironment(bool accessible);

// org.a11y.Status IsEnabled on the session bus.
void setAccessibilityEnabled(bool enabled);

} // namespace tarvane::x11test
