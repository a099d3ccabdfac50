#pragma once

#include "app/AppDelegate.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWindowFocus.h"
#include "popup/AssistantRunner.h"

#include <QAction>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << "{\n";
    for (const QString& text : texts)
        *out << "  \"" << text.toStdString() << "\"\n";
    *out << '}';
}

namespace tarvane::testing {

// The assistant runs the popups start: what they were asked, and their event
// handlers for the test to answer through.
struct Runs {
    struct Run {
        QString userMessage;
        AssistantRunner::EventHandler onEvent;
        bool running = true;
    };
    std::vector<std::shared_ptr<Run>> runs;
};

class RecordingRunner final : public AssistantRunner {
public:
    explicit RecordingRunner(std::shared_ptr<Runs> runs) : runs_(std::move(runs)) {}
    void run(const QString&, const QString& userMessage, const QStringList&, const QString&,
             EventHandler onEvent) override
    {
        run_ = std::make_shared<Runs::Run>(Runs::Run{userMessage, std::move(onEvent)});
        runs_->runs.push_back(run_);
    }
    bool isRunning() const override { return run_ && run_->running; }
    void stop() override
    {
        if (run_)
            run_->running = false;
    }

private:
    std::shared_ptr<Runs> runs_;
    std::shared_ptr<Runs::Run> run_;
};

// The delegate launched on the simulated desktop, with its settings in memory
// and its support folder (debug.log, actions.json) in a temporary folder.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    AppDelegate& launch();
    // Qt's own events and the steps due now, deferred deletions included.
    void settle();
    // debug.log's messages, without their time stamps.
    QStringList logMessages();
    // The texts of the notices on screen.
    static QStringList visibleNotices();

    // The tray menu's items, top to bottom, a separator as "—".
    QStringList menuTitles() const;
    QAction* menuItem(const QString& title) const;
    QList<QAction*> registreItems() const;
    QString supportFile(const QString& name) const;

    QTemporaryDir home_;
    QByteArray previousDataHome_;
    std::shared_ptr<MemorySettingsStore> store_;
    SimDesktop sim_;
    SimWindowFocus focus_;
    std::shared_ptr<Runs> runs_ = std::make_shared<Runs>();
    // The texts the popups handed to the insertion, in order.
    std::shared_ptr<QStringList> pasted_ = std::make_shared<QStringList>();
    std::optional<AppDelegate> delegate_;
};

} // namespace tarvane::testing
