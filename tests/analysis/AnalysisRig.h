#pragma once

#include "RunnerTestSupport.h"

#include "platform/sim/SimDesktop.h"
#include "settings/SettingsWindowController.h"

#include <QPushButton>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace tarvane::test {

// A settings window on the simulated desktop whose chooser gives what the
// test chose and whose warnings are noted instead of shown, in a fresh home.
class AnalysisRig : public RunnerFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A message file whose corpus piece is `length` characters long in all.
    QString messageOfCorpusLength(const QString& name, qsizetype length);
    QString writeFile(const QString& name, const QByteArray& bytes);

    // Chooses `chosen` for an analysis and waits until the writings are gathered.
    void analyze(const QStringList& chosen);
    bool waitUntilIdle(int timeoutMs = 30000);
    QString profile() const;
    QString status() const;
    bool buttonEnabled() const { return controller->analyzeButton()->isEnabled(); }

    SimDesktop sim;
    QStringList chosen;
    int chooserShown = 0;
    std::vector<std::pair<QString, QString>> warnings;
    std::unique_ptr<SettingsWindowController> controller;
};

} // namespace tarvane::test
