#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace tarvane::e2e {

// The resident program, built as users run it, started in a home of its own:
// its support folder, its settings, and a desktop opener that only records
// what it was asked to open.
class TarvaneApp {
public:
    explicit TarvaneApp(const QJsonObject& settings = {}, const QProcessEnvironment& extra = {});
    ~TarvaneApp();
    TarvaneApp(const TarvaneApp&) = delete;
    TarvaneApp& operator=(const TarvaneApp&) = delete;

    // Starts it and waits for its start-up line; false when that never came.
    bool start();
    // Starts it and returns at once; false when the process did not start.
    bool launch();
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    // The exit status once it ended by itself within `seconds`.
    std::optional<int> waitForExit(double seconds);
    // Runs `tarvane` once more in the same home with `arguments` (--invoke ...);
    // its exit status, or nothing when it did not end within `seconds`.
    std::optional<int> send(const QStringList& arguments, double seconds = 10);

    // debug.log's messages so far, without their time stamps.
    QStringList logLines() const;
    // Waits until a message satisfies `wanted`; the message.
    std::optional<QString> waitForLog(const std::function<bool(const QString&)>& wanted, double seconds = 10) const;
    std::optional<QString> waitForLogStartingWith(const QString& prefix, double seconds = 10) const;

    QString supportFile(const QString& name) const;
    // settings.json as it is on disk now.
    QJsonObject storedSettings() const;
    // The paths the desktop's opener was asked to open, in order.
    QStringList openedFiles() const;
    // The text of its standard error so far.
    QString errors();

private:
    QTemporaryDir home_;
    QProcess process_;
    QByteArray errors_;
};

} // namespace tarvane::e2e
