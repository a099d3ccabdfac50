// Cost of building the two prompts of one run for a 100 000-character
// selection, the voice profile read from disk as at every run.
#include "assistant/Prompt.h"
#include "model/Action.h"
#include "model/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tarvane;

QString selection()
{
    const QString sentence = QStringLiteral("Bonjour, je reviens vers vous à propos du devis ␃ envoyé hier. ");
    QString text;
    while (text.size() < 100000)
        text += sentence + (text.size() % 7 == 0 ? QStringLiteral("\n\n") : QString());
    text.truncate(100000);
    return text;
}

class SupportFolder {
public:
    SupportFolder()
    {
        qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
        QFile voice(QDir(Paths::support()).filePath(QStringLiteral("voix.md")));
        if (voice.open(QIODevice::WriteOnly))
            voice.write(QString(QStringLiteral("— Phrases courtes, tutoiement, « Merci ! » en fin de message.\n")).repeated(40).toUtf8());
    }

private:
    QTemporaryDir dir_;
};

const Action& action()
{
    static const Action a = Action::defaults().front();
    return a;
}

void BM_BothPrompts(benchmark::State& state)
{
    const SupportFolder folder;
    const QString text = selection();
    for (auto _ : state) {
        QString system = Prompt::system(Registre::familier, Prompt::voiceProfile(), QStringLiteral("Léa Martin"));
        QString user = Prompt::user(action(), QStringLiteral("  en trois phrases "), text, QStringLiteral("Mousepad"));
        benchmark::DoNotOptimize(system);
        benchmark::DoNotOptimize(user);
    }
}
BENCHMARK(BM_BothPrompts)->Unit(benchmark::kMicrosecond);

void BM_UserMessage(benchmark::State& state)
{
    const QString text = selection();
    for (auto _ : state) {
        QString user = Prompt::user(action(), std::nullopt, text, QStringLiteral("Mousepad"));
        benchmark::DoNotOptimize(user);
    }
}
BENCHMARK(BM_UserMessage)->Unit(benchmark::kMicrosecond);

void BM_SystemPromptWithProfileRead(benchmark::State& state)
{
    const SupportFolder folder;
    for (auto _ : state) {
        QString system = Prompt::system(Registre::familier, Prompt::voiceProfile(), QStringLiteral("Léa Martin"));
        benchmark::DoNotOptimize(system);
    }
}
BENCHMARK(BM_SystemPromptWithProfileRead)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
