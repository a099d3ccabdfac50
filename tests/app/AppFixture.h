#pragma once

#include "app/AppDelegate.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimDesktop.h"

#include <QAction>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarvane::testing {

// The delegate launched on the simulated desktop, with its settings in memory
// and its support folder (debug.log, actions.json) in a temporary folder.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    AppDelegate& launch();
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
    std::optional<AppDelegate> delegate_;
};

} // namespace tarvane::testing
