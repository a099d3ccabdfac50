#pragma once

#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/KWinScript.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QTemporaryFile>

#include <memory>

class QDBusServiceWatcher;

namespace tarvane {

// Where KWin's watcher script sends its reports: an object of ours on the
// session bus that takes them from KWin only.
class KWinReportSink final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarvane.KWinWindows")

public:
    static constexpr const char* kPath = "/org/tarvane/KWinWindows";
    static constexpr const char* kInterface = "org.tarvane.KWinWindows";

    using QObject::QObject;
    // KWin's unique name on the bus; reports from anyone else are dropped.
    void setSender(const QString& sender) { sender_ = sender; }

public Q_SLOTS:
    Q_SCRIPTABLE void report(const QString& json);

Q_SIGNALS:
    void reported(const QByteArray& json);

private:
    QString sender_;
};

// KWin's windows as a script loaded into it reports them (KWin 5.27 and
// Plasma 6): it tells the program of every change as it happens, so asking
// costs nothing and nothing runs while the desktop is idle. Activation runs
// a one-off script. Every D-Bus call is asynchronous; when KWin does not
// answer, the list stays empty. Main thread only.
class KWinWindows final : public QObject, public CompositorWindows {
    Q_OBJECT

public:
    static constexpr const char* kPluginName = "tarvane-windows";
    // How long one call to KWin may take.
    static constexpr int kCallTimeoutMs = 2000;

    explicit KWinWindows(QDBusConnection bus = QDBusConnection::sessionBus());
    ~KWinWindows() override;
    KWinWindows(const KWinWindows&) = delete;
    KWinWindows& operator=(const KWinWindows&) = delete;

    bool knowsWindows() const override { return true; }
    std::vector<CompositorWindow> windows() override { return list_.windows(); }
    std::optional<CompositorWindow> active() override;
    bool activate(std::uint64_t id) override;

    // Whether a report has come since the script was loaded.
    bool reporting() const { return reporting_; }

Q_SIGNALS:
    // After each report, once the list holds it.
    void changed();

private:
    void load();
    void loadScript(const QString& owner);
    void runScript(int id, const QString& path, bool fallback, std::function<void()> then = {});
    void take(const QByteArray& json);

    QDBusConnection bus_;
    KWinReportSink sink_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::unique_ptr<QTemporaryFile> script_;
    KWinWindowList list_;
    bool reporting_ = false;
    int activations_ = 0;
};

} // namespace tarvane
