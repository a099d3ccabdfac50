// Gathering a corpus from a mail folder of 100 000 small messages in 1 000
// folders, against the shell pipeline that lists the same tree by date:
//   find DIR -type f -printf '%T@ %p\n' | sort -rn
// Both run in turn over the same tree, generated in a temporary folder; the
// figures are the medians of the rounds, in milliseconds, after a warm-up.
// Then the settings window analyses the same tree, and the longest time its
// event loop went without turning is measured (a 1 ms timer's longest gap).
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimDesktop.h"
#include "settings/SettingsWindowController.h"
#include "settings/VoiceProfile.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Multiplied by the files per folder, this gives 100 000 files.
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kRounds = 7;

// Picked by n % 6, so half the files are .eml and one in six each .emlx, .txt and .md.
const char* const kExtensions[] = {"eml", "eml", "eml", "emlx", "txt", "md"};

// Builds one reply of 20 to 79 filler words between a fixed head and a signature followed by a
// quote.
QByteArray message(QRandomGenerator& random, int n)
{
    QByteArray text = "From: moi@exemple.fr\nSubject: Re: message " + QByteArray::number(n) + "\nDate: lundi\n\n";
    text += "Salut,\n\nMerci pour ton retour, je regarde ça demain matin et je te dis. ";
    for (int words = 20 + int(random.bounded(60)); words > 0; --words)
        text += "mot" + QByteArray::number(random.bounded(500)) + ' ';
    text += "\n\nBises\n-- \nMoi\n\nLe 3 juin, Paul a écrit :\n> Tu as vu ?\n";
    return text;
}

// The tree, with modification dates spread over four years.
bool generate(const QString& root)
{
    // The fixed seed gives the same texts and dates on every run, so figures from different runs
    // compare.
    QRandomGenerator random(42);
    int n = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        // Fifty folders share a parent, which makes 20 parents: folder 137 lands in root/2/137.
        const QString dir = QStringLiteral("%1/%2/%3").arg(root).arg(folder / 50).arg(folder);
        if (!QDir().mkpath(dir))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i, ++n) {
            const QString path = QStringLiteral("%1/%2.%3").arg(dir).arg(i).arg(QLatin1String(kExtensions[n % 6]));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(message(random, n)) < 0)
                return false;
            // Closed before the dates are set: a buffered write flushed later would move the
            // modification time back to now.
            file.close();
            // Adds up to 126 million seconds, about 1458 days, to the base date. The second field
            // stays under one billion, the range utimensat accepts for nanoseconds.
            const timespec when{1'600'000'000 + time_t(random.bounded(126'000'000)), long(random.bounded(1'000'000'000))};
            const timespec times[2] = {when, when};
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        }
    }
    return true;
}

// Takes a copy, so sorting leaves the caller's rounds in order. Seven values give index 3, the
// true middle; an even count would give the upper of the two middle ones. The list must not be
// empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timePipeline(const QString& root)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    // Discards the listing, so the time holds no reading of it by this process.
    shell.setStandardOutputFile(QProcess::nullDevice());
    // The argument "sh" fills $0 and the root becomes $1, so a path with spaces needs no quoting.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("find \"$1\" -type f -printf '%T@ %p\\n' | sort -rn"),
                 QStringLiteral("sh"), root});
    // -1 waits without a limit; the default of 30 seconds could cut a slow round short.
    shell.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e6;
}

double timeGather(const QString& root, qsizetype* length)
{
    QElapsedTimer timer;
    timer.start();
    const QString corpus = tarvane::VoiceProfile::gatherCorpus({root}, 120000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *length = corpus.size();
    return ms;
}

struct Stall {
    double longest = 0;  // ms
    double gathering = 0;  // ms, from the click to the end of the reading
};

// The analysis of `root` from the settings window, with a `claude` that
// fails at once: only the reading of the writings is measured.
Stall settingsWindowStall(const QString& root, const QString& failingClaude)
{
    tarvane::Prefs::useStore(std::make_shared<tarvane::MemorySettingsStore>());
    tarvane::Prefs::d().setValue(QStringLiteral("claudePath"), failingClaude);
    tarvane::SimDesktop sim;
    tarvane::SettingsWindowController::Dialogs dialogs;
    dialogs.chooseWritings = [&](QWidget*) { return QStringList{root}; };
    dialogs.warn = [](QWidget*, const QString&, const QString&) {};
    tarvane::SettingsWindowController controller(sim.desktop(), nullptr, [] {}, [](bool) {}, dialogs);

    Stall stall;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        stall.longest = std::max(stall.longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        if (controller.analyzeStatus()->text() != QStringLiteral("Lecture des écrits…")) {
            stall.gathering = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        sinceTick.start();
        ticks.start(1);
        controller.analyzeWritings();
    });
    loop.exec();
    tarvane::Prefs::useStore(nullptr);
    return stall;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString root = dir.path() + QStringLiteral("/courrier");
    // The analysis logs and starts its child in a home of its own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
    QElapsedTimer timer;
    timer.start();
    if (!generate(root)) {
        std::fprintf(stderr, "could not generate the tree\n");
        return 1;
    }
    std::printf("tree: %d files in %d folders, generated in %.0f ms\n", kFolders * kFilesPerFolder, kFolders,
                double(timer.elapsed()));

    qsizetype length = 0;
    timePipeline(root);
    timeGather(root, &length);
    std::vector<double> pipeline;
    std::vector<double> gather;
    for (int round = 0; round < kRounds; ++round) {
        pipeline.push_back(timePipeline(root));
        gather.push_back(timeGather(root, &length));
    }
    const double floor = median(pipeline);
    const double ours = median(gather);
    std::printf("find | sort -rn:  %8.1f ms (median of %d)\n", floor, kRounds);
    std::printf("gatherCorpus:     %8.1f ms (median of %d), corpus of %lld code units\n", ours, kRounds,
                static_cast<long long>(length));
    std::printf("ratio:            %8.2f (target 1.50 or less)\n", ours / floor);

    const QString claude = dir.path() + QStringLiteral("/claude");
    QFile script(claude);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\nexit 2\n") < 0)
        return 1;
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<double> stalls;
    double gathering = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Stall stall = settingsWindowStall(root, claude);
        stalls.push_back(stall.longest);
        gathering = stall.gathering;
    }
    std::printf("settings window:  %8.1f ms longest stall of its event loop (median of %d), reading took %.0f ms\n",
                median(stalls), kRounds, gathering);
    return 0;
}
