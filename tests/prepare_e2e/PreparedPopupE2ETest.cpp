#include "Processes.h"
#include "MessagesServer.h"

#include "assistant/Prompt.h"
#include "model/Log.h"
#include "model/Paths.h"
#include "model/Prefs.h"
#include "platform/SettingsStore.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowFocus.h"
#include "popup/PopupController.h"
#include "popup/PopupModel.h"
#include "popup/PopupPanel.h"
#include "support/DesktopSuite.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace tarvane::e2e {
namespace {

using testing::ownChildren;

[[maybe_unused]] const auto* const kQtEnvironment = addQtTestEnvironment<QApplication>("prepare_e2e");

class PreparedPopupE2E : public DesktopSuite {
protected:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        if (IsSkipped())
            return;
        if (!QFileInfo(CLAUDE_CLI).isExecutable())
            GTEST_SKIP() << "the claude CLI is not installed at " << CLAUDE_CLI;
        qputenv("HOME", (home.path() + u"/home"_s).toUtf8());
        QDir().mkpath(home.path() + u"/home"_s);
        qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
        for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
            if (name.startsWith(u"ANTHROPIC_"_s) || name.startsWith(u"CLAUDE_"_s))
                qunsetenv(name.toUtf8());
        }
        ASSERT_TRUE(server.listen());
        // The child's environment is the program's own.
        qputenv("ANTHROPIC_BASE_URL", server.baseUrl().toUtf8());
        qputenv("ANTHROPIC_API_KEY", "sk-ant-test");
        qputenv("DISABLE_TELEMETRY", "1");
        qputenv("DISABLE_AUTOUPDATER", "1");
        qputenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        Prefs::useStore(std::make_shared<MemorySettingsStore>());
        Prefs::d().setValue(u"claudePath"_s, QStringLiteral(CLAUDE_CLI));
    }
    void TearDown() override
    {
        if (controller)
            controller->close();
        spinFor(0.2);
        for (const char* name : {"ANTHROPIC_BASE_URL", "ANTHROPIC_API_KEY", "DISABLE_TELEMETRY", "DISABLE_AUTOUPDATER",
                                 "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"})
            qunsetenv(name);
        Log::flush();
        Prefs::useStore(nullptr);
    }

    QTemporaryDir home;
    test::MessagesServer server;
    X11Connection connection;
    X11WindowFocus focus{connection};
    std::unique_ptr<PopupController> controller;
};

TEST_F(PreparedPopupE2E, TheMenuHoldsOneQuietChildThatTheChoiceTakesAndTheCloseEnds)
{
    server.script({{{u"Peux-tu venir "_s, u"demain ?"_s}, 0, std::nullopt}});
    controller = std::make_unique<PopupController>(desktop(), focus, PopupController::liveServices(desktop()));
    const Capture capture{u"Peux tu venir demain"_s, QRectF(200, 600, 180, 18), std::nullopt, false};
    controller->show(capture, Action::defaults(), false);
    ASSERT_NE(controller->panel(), nullptr);
    QPointer<PopupPanel> panel = controller->panel();
    ASSERT_TRUE(spinUntil([&] { return panel->isActiveWindow(); }, 3)) << "the popup never got the keyboard";

    // The user reads the menu for longer than claude waits for a message.
    spinFor(4.5);
    const QList<qint64> prepared = ownChildren();
    EXPECT_EQ(prepared.size(), 1) << "one prepared child while the menu shows";
    EXPECT_TRUE(server.requests().isEmpty()) << "the prepared child talked to the server";
    runTool(u"import"_s, {u"-window"_s, u"root"_s, home.path() + u"/menu.png"_s});

    runTool(u"xdotool"_s, {u"key"_s, u"1"_s});
    PopupModel* model = controller->model();
    ASSERT_TRUE(model);
    // Until the answer is in, no other child than the prepared one.
    QSet<pid_t> seen;
    ASSERT_TRUE(spinUntil(
        [&] {
            if (model->phase().kind == PopupPhase::Kind::done)
                return true;
            for (const pid_t child : ownChildren())
                seen.insert(child);
            return false;
        },
        60))
        << model->phase().message.toStdString();
    EXPECT_EQ(seen, QSet<pid_t>(prepared.begin(), prepared.end())) << "the choice started a child of its own";
    EXPECT_EQ(model->output(), u"Peux-tu venir demain ?"_s);
    ASSERT_EQ(server.streamedMessages().size(), 1);
    const QJsonObject request = server.streamedMessages().first().json();
    EXPECT_EQ(request["system"].toArray().last()["text"].toString(),
              Prompt::system(model->registre(), Prompt::voiceProfile(), desktop().workspace.fullUserName()));
    runTool(u"import"_s, {u"-window"_s, u"root"_s, home.path() + u"/answer.png"_s});
    if (qEnvironmentVariableIsSet("TARVANE_KEEP_SHOTS")) {
        QFile::copy(home.path() + u"/menu.png"_s, qEnvironmentVariable("TARVANE_KEEP_SHOTS") + u"/menu.png"_s);
        QFile::copy(home.path() + u"/answer.png"_s, qEnvironmentVariable("TARVANE_KEEP_SHOTS") + u"/answer.png"_s);
    }

    // The rerun's child waits; Escape closes the popup and ends it.
    ASSERT_TRUE(spinUntil([&] { return ownChildren().size() == 1; }, 10));
    runTool(u"xdotool"_s, {u"key"_s, u"Escape"_s});
    EXPECT_TRUE(spinUntil([&] { return controller->panel() == nullptr; }, 3)) << "Escape did not close the popup";
    EXPECT_TRUE(spinUntil([] { return ownChildren().isEmpty(); }, 3)) << "a child outlived the popup";
    EXPECT_TRUE(spinUntil([] { return QDir(Paths::workDir()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 3));
    EXPECT_EQ(server.streamedMessages().size(), 1);
}

} // namespace
} // namespace tarvane::e2e
