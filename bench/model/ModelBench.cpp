// Costs of the model's file work, in microseconds: loading actions.json as
// the program saves it, reading one setting from the settings file (which
// checks the file for outside changes first) and the caller's share of a log
// entry.
#include "model/ActionStore.h"
#include "model/FileSettingsStore.h"
#include "model/Log.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tarvane;

void loadDefaultActions(benchmark::State& state)
{
    ActionStore::save(Action::defaults());
    state.counters["bytes"] = static_cast<double>(QFile(ActionStore::filePath()).size());
    for (auto _ : state) {
        ActionStore::Loaded loaded = ActionStore::load();
        if (loaded.source != ActionStore::Source::file)
            state.SkipWithError("actions.json did not load");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(loadDefaultActions)->Unit(benchmark::kMicrosecond);

void encodeDefaultActions(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ActionStore::encode(Action::defaults()));
}
BENCHMARK(encodeDefaultActions)->Unit(benchmark::kMicrosecond);

void readOneSetting(benchmark::State& state)
{
    FileSettingsStore store(FileSettingsStore::standardPath());
    store.setValue(QStringLiteral("registre"), QStringLiteral("soutenu"));
    store.setValue(QStringLiteral("clickToPasteSeconds"), 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.value(QStringLiteral("registre")));
}
BENCHMARK(readOneSetting)->Unit(benchmark::kMicrosecond);

void logWriteCallerSide(benchmark::State& state)
{
    const QString message = QStringLiteral("claude : fin (code 0, 734 caractères reçus)");
    for (auto _ : state)
        Log::write(message);
    Log::flush();
}
BENCHMARK(logWriteCallerSide)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Never the user's own files.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
