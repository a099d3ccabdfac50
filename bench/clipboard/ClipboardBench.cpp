// Snapshot and restore of a clipboard that another process owns, holding 20
// formats including a 1 MB image/png, through X11Pasteboard. Run it inside
// the headless desktop:
//   scripts/desktop.sh run -- build/bench/tarvane_clipboard_bench [runs]
// The same program, started with --own, is the other owner: it takes the
// clipboard and serves it until it is ended or its standard input closes.
#include "platform/x11/X11Pasteboard.h"
#include "support/AppProcess.h"
#include "support/Spin.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvane;
using namespace tarvane::e2e;

namespace {

QByteArray noisePng()
{
    // Noise does not compress: 600 x 600 RGB is about 1 MB of PNG.
    QImage image(600, 600, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QMimeData* twentyFormats(const QByteArray& png)
{
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    data->setData(QStringLiteral("text/html"), QByteArrayLiteral("<p>Bonjour <b>le monde</b></p>"));
    data->setData(QStringLiteral("text/plain"), QStringLiteral("Bonjour le monde — é").toUtf8());
    data->setData(QStringLiteral("text/rtf"), QByteArrayLiteral("{\\rtf1 Bonjour}"));
    for (int i = 0; i < 16; ++i) {
        QByteArray bytes(4096 + i * 512, '\0');
        for (int j = 0; j < bytes.size(); ++j)
            bytes[j] = static_cast<char>((i * 31 + j) & 0xff);
        data->setData(QStringLiteral("application/x-tarvane-bench-%1").arg(i), bytes);
    }
    return data;
}

int runOwner(QApplication& app)
{
    QGuiApplication::clipboard()->setMimeData(twentyFormats(noisePng()));
    std::printf("owned\n");
    std::fflush(stdout);
    // Serves the clipboard until the benchmark closes our input.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}

struct Figures {
    double median = 0;
    double p95 = 0;
};

Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.95)};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--own")))
        return runOwner(app);
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;

    X11Pasteboard board;
    std::vector<double> snapshots;
    std::vector<double> restores;
    std::size_t bytes = 0;
    std::size_t formats = 0;
    for (int run = 0; run < runs; ++run) {
        // A fresh owner each time: a process that takes the selection long
        // after its last X event would present a stale time and be refused.
        const auto count = board.changeCount();
        AppProcess owner(QCoreApplication::applicationFilePath(), {QStringLiteral("--own")});
        if (!owner.waitForLine(QStringLiteral("owned"))
            || !spinUntil([&] { return board.changeCount() != count; }, 10)) {
            std::fprintf(stderr, "the owner did not take the clipboard\n");
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        std::vector<PasteboardItem> items;
        for (const PasteboardItemRead& read : board.readItems().value_or(std::vector<PasteboardItemRead>{})) {
            PasteboardItem& item = items.emplace_back();
            for (const auto& [type, data] : read)
                if (data)
                    item.emplace_back(type, *data);
        }
        snapshots.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        board.writeItems(items);
        restores.push_back(timer.nsecsElapsed() / 1e6);

        formats = items.empty() ? 0 : items.front().size();
        bytes = 0;
        for (const auto& item : items)
            for (const auto& [type, data] : item)
                bytes += data.size();
        if (formats < 20) {
            std::fprintf(stderr, "only %zu formats were read\n", formats);
            return 1;
        }
    }

    const Figures snapshot = figures(snapshots);
    const Figures restore = figures(restores);
    std::printf("clipboard with %zu formats, %.2f MB, %d runs\n", formats, bytes / 1048576.0, runs);
    std::printf("snapshot (read from another owner): median %.2f ms, p95 %.2f ms\n", snapshot.median, snapshot.p95);
    std::printf("restore (take ownership with the saved content): median %.3f ms, p95 %.3f ms\n", restore.median,
                restore.p95);
    return 0;
}
