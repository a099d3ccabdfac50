#pragma once

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarvane::e2e {

inline bool haveDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// The tests' Qt application (the clipboard and the event loop need one),
// made before the first test when there is a display and destroyed after the
// last, while main still runs.
template <class Application>
class QtTestEnvironment final : public ::testing::Environment {
public:
    explicit QtTestEnvironment(const char* name) : name_(name) {}

    void SetUp() override
    {
        if (!haveDisplay())
            return;
        argv_[0] = name_.data();
        app_ = std::make_unique<Application>(argc_, argv_);
        Application::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { app_.reset(); }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<Application> app_;
};

// Registers the environment for the whole run; Google Test owns it.
template <class Application>
::testing::Environment* addQtTestEnvironment(const char* name)
{
    return ::testing::AddGlobalTestEnvironment(new QtTestEnvironment<Application>(name));
}

} // namespace tarvane::e2e
