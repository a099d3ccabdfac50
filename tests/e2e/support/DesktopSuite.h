#pragma once

#include "platform/x11/X11Desktop.h"
#include "support/QtTestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarvane::e2e {

// Tests that share one X11Desktop for their suite, made when there is a
// display (after the Qt application); without one every test is skipped.
// A derived SetUp calls this one first and returns when IsSkipped().
class DesktopSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (haveDisplay())
            x11_ = std::make_unique<X11Desktop>();
    }
    static void TearDownTestSuite() { x11_.reset(); }

    void SetUp() override
    {
        if (!x11_)
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
    }

    static Desktop& desktop() { return x11_->desktop(); }

private:
    static inline std::unique_ptr<X11Desktop> x11_;
};

} // namespace tarvane::e2e
