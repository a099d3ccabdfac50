/*
 * Runs a real PopupModel against a simulated desktop, settings kept in memory and a scripted
 * runner, so that a test decides when the assistant answers and when time passes. open() builds
 * the model with services that append pastes, countdowns and notices to the fixture's vectors, and
 * deliver() plays an event into the latest run. Closing destroys the model at once, so a reference
 * returned by open() is dead after a close. The script is shared between runner and fixture, which
 * lets tests read runs and drops once the popup is gone.
 */
#pragma once

#include "model/ActionStore.h"
#include "model/Log.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimDesktop.h"
#include "popup/PopupModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarvane::testing {

// An assistant whose runs the test drives by hand.
class ScriptedRunner final : public AssistantRunner {
public:
    struct Run {
        QString system;
        QString user;
        QStringList tools;
        QString model;
        EventHandler onEvent;
    };
    struct Prepared {
        QString system;
        QStringList tools;
        QString model;
        // What the message of the run is to start with.
        QString head;
        bool operator==(const Prepared&) const = default;
    };
    // Outlives the runner, which the model owns.
    struct Script {
        // Successive popups of a test share one script, so entries and counters add up; tests
        // compare them with a value taken beforehand or clear them.
        std::vector<Run> runs;
        int stops = 0;
        std::vector<Prepared> prepares;
        int drops = 0;
        // Called inside run(), before it returns.
        std::function<void()> onRun;
    };

    explicit ScriptedRunner(std::shared_ptr<Script> log) : log_(std::move(log)) {}

    void run(const QString& system, const QString& user, const QStringList& tools, const QString& model,
             EventHandler onEvent) override
    {
        // The run is recorded before onRun is called, so the hook can already deliver events to
        // it.
        log_->runs.push_back({system, user, tools, model, std::move(onEvent)});
        running_ = true;
        if (log_->onRun)
            log_->onRun();
    }
    // Stays true after a finished or failed event, because stop() alone clears it.
    bool isRunning() const override { return running_; }
    void stop() override
    {
        ++log_->stops;
        running_ = false;
    }
    void prepare(const QString& system, const QStringList& tools, const QString& model,
                 const QString& head) override
    {
        log_->prepares.push_back({system, tools, model, head});
    }
    void dropPrepared() override { ++log_->drops; }

private:
    std::shared_ptr<Script> log_;
    bool running_ = false;
};

// Public, so that tables of cases can reach it.
class PopupModelFixture : public ::testing::Test {
public:
    struct Paste {
        QString text;
        // The capture's application, and the whole capture.
        std::optional<RunningApp> app;
        Capture capture;
        bool replacing = false;
        Insert::Completion completion;
        double time = 0;
    };
    struct Arm {
        int seconds = 0;
        std::function<void(bool)> onFinish;
    };
    struct Notice {
        QString text;
        QString symbol;
        double duration = 0;
        bool operator==(const Notice&) const = default;
    };

    PopupModelFixture()
    {
        // Points the data and config directories into the temporary one, so that files such as
        // actions.json do not land in the user's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
        Prefs::useStore(settings);
    }
    ~PopupModelFixture() override
    {
        // The model goes first, while the settings store and the records its callbacks write to
        // are still in place.
        model.reset();
        Prefs::useStore(nullptr);
        Log::flush();
    }

    PopupServices services()
    {
        PopupServices s;
        // The runner gets its own share of the script, but the services below hold `this`, so the
        // model must not outlive the fixture.
        s.makeRunner = [log = runnerLog] { return std::make_unique<ScriptedRunner>(log); };
        s.paste = [this](const QString& text, const Capture& capture, bool replacing, Insert::Completion completion) {
            pastes.push_back({text, capture.sourceApp, capture, replacing, std::move(completion), sim.queue().now()});
        };
        s.armCountdown = [this](int seconds, std::function<void(bool)> onFinish) {
            arms.push_back({seconds, std::move(onFinish)});
        };
        s.notify = [this](const QString& text, const QString& symbol, double duration) {
            notices.push_back({text, symbol, duration});
        };
        return s;
    }

    // Opens a popup the way the window does; closing drops the model at once,
    // the harshest thing a closer can do.
    PopupModel& open(const QList<Action>& list = Action::defaults(), bool express = false,
                     std::optional<Capture> capture = std::nullopt)
    {
        // An earlier popup is destroyed only once the new one has been built.
        model = std::make_unique<PopupModel>(sim.desktop(), services(), capture.value_or(mailCapture()), list);
        model->setExpress(express);
        // Destroys the model from inside its own call, and perhaps this very function with it.
        // That is why reset() comes last here, and why PopupModel may not touch its members after
        // calling back.
        model->setOnClose([this] {
            ++closes;
            model.reset();
        });
        return *model;
    }

    Capture mailCapture()
    {
        const QString text = QStringLiteral("Peux-tu venir demain ?");
        const AXElement field{QStringLiteral("sim:101:7"), {}};
        return {text, QRectF(100, 500, 200, 18), mail.runningApp(), false,
                {{{field, {0, text.size()}, text}}, true, field, {}, {}}};
    }

    static Action action(const QString& id)
    {
        for (const Action& a : Action::defaults())
            if (a.id == id)
                return a;
        // Recorded as a non-fatal failure, since the fatal assertions cannot be used in a function
        // that returns a value.
        ADD_FAILURE() << "no built-in action " << id.toStdString();
        return {};
    }

    // Needs at least one recorded run. The reference may dangle once another run is recorded,
    // since the vector can move its elements.
    ScriptedRunner::Run& lastRun() { return runnerLog->runs.back(); }
    void deliver(const AssistantRunner::Event& event) { lastRun().onEvent(event); }

    QString supportDir() const { return home.path() + QStringLiteral("/data/Tarvane"); }
    QString actionsPath() const { return supportDir() + QStringLiteral("/actions.json"); }

    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed assertion ends only this helper; the test that called it goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static std::optional<QByteArray> readFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    QTemporaryDir home;
    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    SimDesktop sim;
    // Refers into `sim`, so it has to be declared after it.
    SimApplication& mail = sim.addApplication(101, QStringLiteral("Courrier"));
    std::shared_ptr<ScriptedRunner::Script> runnerLog = std::make_shared<ScriptedRunner::Script>();
    std::vector<Paste> pastes;
    std::vector<Arm> arms;
    std::vector<Notice> notices;
    int closes = 0;
    std::unique_ptr<PopupModel> model;
};

} // namespace tarvane::testing
