/*
 * Runs Selection::capture against a simulated desktop and records how its callback was called. The
 * constructor points the data and configuration folders into a temporary directory and installs an
 * in-memory store for Prefs; run then drains the event queue, and logMessages reads back what was
 * logged.
 */
#pragma once

// One capture run to its end on the sim desktop's virtual clock, with a
// support folder and settings of its own.
#include "bridge/Selection.h"

#include "model/Log.h"
#include "model/Paths.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimDesktop.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarvane {

struct CaptureOutcome {
    int calls = 0;
    bool synchronous = false;
    // Virtual time of the callback; -1 means it was never called.
    double at = -1;
    std::optional<Capture> capture;
    std::optional<Selection::Refusal> refusal;
};

class CaptureFixture : public ::testing::Test {
public:
    CaptureFixture()
    {
        // The directory already exists here, because members are constructed before this body
        // runs. The variables apply to the whole process.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
        Prefs::useStore(store);
    }
    ~CaptureFixture() override
    {
        // Flushed while the temporary directory still exists, since members are destroyed after
        // this body.
        Log::flush();
        Prefs::useStore(nullptr);
    }

    CaptureOutcome run()
    {
        auto outcome = std::make_shared<CaptureOutcome>();
        bool returned = false;
        // The outcome is shared, but returned is a local held by reference, so the callback must
        // not run after run() has ended.
        Selection::capture(sim.desktop(), [&, outcome](std::optional<Capture> capture,
                                                       std::optional<Selection::Refusal> refusal) {
            ++outcome->calls;
            outcome->synchronous = !returned;
            outcome->at = sim.queue().now();
            outcome->capture = std::move(capture);
            outcome->refusal = refusal;
        });
        // Set before the queue is drained, so only a callback made inside capture itself counts as
        // synchronous.
        returned = true;
        sim.queue().runUntilIdle();
        return *outcome;
    }

    // The messages of debug.log, without their time stamps.
    QStringList logMessages()
    {
        Log::flush();
        QFile file(Paths::support() + QStringLiteral("/debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList messages;
        // The first 14 characters of a line are its time stamp.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            messages << line.mid(14);
        return messages;
    }

    QTemporaryDir dir;
    std::shared_ptr<MemorySettingsStore> store = std::make_shared<MemorySettingsStore>();
    SimDesktop sim;
};

} // namespace tarvane
