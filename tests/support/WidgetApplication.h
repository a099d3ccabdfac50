#pragma once

#include <QApplication>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace tarvane::testing {

// Widgets need a QApplication: one for the whole test program, on the
// offscreen platform unless the run names another. Register it once with
// ::testing::AddGlobalTestEnvironment(new WidgetApplication).
class WidgetApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform says so for every window mask and raise.
        previousHandler_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                                     const QString& message) {
            if (!message.startsWith(QStringLiteral("This plugin does not support")) && previousHandler_)
                previousHandler_(type, context, message);
        });
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override
    {
        app_.reset();
        qInstallMessageHandler(previousHandler_);
    }

private:
    static inline QtMessageHandler previousHandler_ = nullptr;
    int argc_ = 1;
    char name_[16] = "tarvane_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

} // namespace tarvane::testing
