/*
 * Feeds whole argument lists to parse and compares the Request that comes back with the expected
 * one. The table settles three things together: how an option takes the words after it, which
 * option wins when several are given, and what falls back to a plain start. The rows share no
 * state, so their order is free.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace tarvane::testing {
namespace {

using namespace CommandLine;

TEST(CommandLine, OptionsAndTheirArguments)
{
    struct Case {
        QStringList arguments;
        Request expected;
    };
    // An option takes the next word as it stands, even one that looks like an option, so
    // --diag-cible --diag-coller looks for a target named --diag-coller. Without a name,
    // --diag-cible still diagnoses, while --diag-coller falls back to a plain start.
    const Case cases[] = {
        {{"tarvane"}, StartApplication{}},
        {{"tarvane", "--diag-cible"}, DiagnoseTarget{}},
        {{"tarvane", "--diag-cible", "mousepad", "extra"}, DiagnoseTarget{QStringLiteral("mousepad")}},
        {{"tarvane", "--diag-coller", "mousepad"}, DiagnosePaste{QStringLiteral("mousepad"), QStringLiteral("TARVANE-TEST")}},
        {{"tarvane", "--diag-coller", "mousepad", "bonjour"}, DiagnosePaste{QStringLiteral("mousepad"), QStringLiteral("bonjour")}},
        // The target diagnosis wins wherever it stands, here with no name.
        {{"tarvane", "--diag-coller", "mousepad", "--diag-cible"}, DiagnoseTarget{}},
        {{"tarvane", "--diag-cible", "--diag-coller"}, DiagnoseTarget{QStringLiteral("--diag-coller")}},
        {{"tarvane", "--diag-coller"}, StartApplication{}},
        {{"tarvane", "--DIAG-CIBLE"}, StartApplication{}},
        {{"tarvane", "--diag-cible=mousepad"}, StartApplication{}},
        {{"tarvane", "-v", "--diag-coller", "a", "b", "--diag-coller", "c"}, DiagnosePaste{QStringLiteral("a"), QStringLiteral("b")}},
        {{"tarvane", "--invoke"}, SendToRunning{SendToRunning::Press::single}},
        {{"tarvane", "--express"}, SendToRunning{SendToRunning::Press::twice}},
        {{"tarvane", "--express", "--invoke"}, SendToRunning{SendToRunning::Press::twice}},
        {{"tarvane", "--invoke", "--diag-cible"}, DiagnoseTarget{}},
        {{"tarvane", "--invoke", "--diag-coller", "mousepad"}, DiagnosePaste{QStringLiteral("mousepad"), QStringLiteral("TARVANE-TEST")}},
        {{"tarvane", "--diag-coller", "--invoke"}, DiagnosePaste{QStringLiteral("--invoke"), QStringLiteral("TARVANE-TEST")}},
        {{"tarvane", "--Invoke"}, StartApplication{}},
        // The program's own path is searched too.
        {{"--diag-cible"}, DiagnoseTarget{}},
        {{}, StartApplication{}},
    };
    for (const Case& c : cases) {
        // Names a failing row by its arguments.
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(parse(c.arguments), c.expected);
    }
}

} // namespace
} // namespace tarvane::testing
