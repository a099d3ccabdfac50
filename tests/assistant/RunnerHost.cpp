// A program that starts one run of a ClaudeRunner and lives on, so that a
// test can end it as it likes and see what becomes of the run's child.
//   runner-host CLAUDE SCRIPT   run CLAUDE with CLAUDE_STANDIN_SCRIPT=SCRIPT;
//                               "started" on standard output once it runs
#include "assistant/ClaudeRunner.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: runner-host CLAUDE SCRIPT\n");
        return 64;
    }
    tarvane::Prefs::useStore(std::make_shared<tarvane::MemorySettingsStore>());
    tarvane::Prefs::d().setValue(QStringLiteral("claudePath"), QString::fromLocal8Bit(argv[1]));
    tarvane::ClaudeRunner runner;
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("CLAUDE_STANDIN_SCRIPT"), QString::fromLocal8Bit(argv[2]));
    runner.setExtraEnvironment(extra);
    runner.run(QStringLiteral("S"), QStringLiteral("U"), {}, QStringLiteral("m"), [](const auto&) {});
    std::printf("%s\n", runner.isRunning() ? "started" : "failed");
    std::fflush(stdout);
    return app.exec();
}
