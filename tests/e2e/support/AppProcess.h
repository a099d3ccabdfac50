#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvane::e2e {

// An application started for one test and ended with it, even when it was
// stopped with SIGSTOP.
class AppProcess {
public:
    enum class Errors { discarded, forwarded };

    AppProcess(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               Errors errors = Errors::discarded);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    // Waits for a whole line of standard output that starts with `prefix`;
    // the rest of it, trimmed.
    std::optional<QString> waitForLine(const QString& prefix, double seconds = 10);
    void stop();
    void resume();

private:
    std::optional<QString> seenLine(const QString& prefix) const;

    QProcess process_;
    QByteArray seen_;
    bool started_ = false;
    bool stopped_ = false;
};

} // namespace tarvane::e2e
