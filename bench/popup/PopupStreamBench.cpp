// A streamed answer in the popup's view: 20 000 pieces of 3 to 8 characters,
// each delivered by its own step of the event loop as soon as the previous
// one is done, with the view on screen and painting as it goes. Prints, per
// scenario, the time from one delivery to the next (the delta's own cost
// plus whatever painting the loop did in between) over the first and the
// last thousand pieces, and the longest the loop was held at any point.
// Run under scripts/desktop.sh for the real X11 drawing; without a display
// it draws offscreen.
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimDesktop.h"
#include "popup/PopupModel.h"
#include "popup/PopupView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace tarvane;

constexpr int kDeltas = 20000;
constexpr int kWindow = 1000;

// Hands each run's event handler to the benchmark.
class HeldRunner final : public AssistantRunner {
public:
    explicit HeldRunner(EventHandler* slot) : slot_(slot) {}
    void run(const QString&, const QString&, const QStringList&, const QString&, EventHandler onEvent) override
    {
        *slot_ = std::move(onEvent);
    }
    bool isRunning() const override { return static_cast<bool>(*slot_); }
    void stop() override {}

private:
    EventHandler* slot_;
};

// French-looking words of 3 to 8 characters, a line break every
// `paragraph` pieces (0: never).
std::vector<QString> pieces(int paragraph)
{
    static const QString letters = QStringLiteral("eeaaiissnnrrttuulloodcmpévqfbghjàxyèz");
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(3, 8);
    std::uniform_int_distribution<int> letter(0, static_cast<int>(letters.size()) - 1);
    std::vector<QString> result;
    result.reserve(kDeltas);
    for (int i = 0; i < kDeltas; ++i) {
        const int n = length(random);
        QString piece;
        for (int k = 0; k < n - 1; ++k)
            piece += letters.at(letter(random));
        piece += paragraph > 0 && (i + 1) % paragraph == 0 ? u'\n' : u' ';
        result.push_back(piece);
    }
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

struct Figures {
    double startMedian, endMedian, startMean, endMean, longest, total;
    qsizetype characters;
    double longestDelivery;
    int over8, over16;
};

Figures stream(const std::vector<QString>& text)
{
    SimDesktop sim;
    AssistantRunner::EventHandler handler;
    PopupServices services;
    services.makeRunner = [&handler] { return std::make_unique<HeldRunner>(&handler); };
    PopupModel model(sim.desktop(), services, Capture{QStringLiteral("Peux-tu venir demain ?"), std::nullopt,
                                                      std::nullopt, false},
                     Action::defaults());
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new PopupView(model));
    window.show();
    model.start(Action::defaults().front());

    std::vector<double> gaps;
    gaps.reserve(text.size());
    QElapsedTimer clock;
    QElapsedTimer all;
    int next = 0;
    double longestDelivery = 0;
    std::function<void()> deliver = [&] {
        if (next > 0)
            gaps.push_back(clock.nsecsElapsed() / 1e6);
        clock.start();
        if (next == static_cast<int>(text.size())) {
            QCoreApplication::quit();
            return;
        }
        QElapsedTimer own;
        own.start();
        handler(AssistantRunner::Event::delta(text[next++]));
        longestDelivery = std::max(longestDelivery, own.nsecsElapsed() / 1e6);
        QMetaObject::invokeMethod(qApp, deliver, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(qApp, deliver, Qt::QueuedConnection);
    all.start();
    QCoreApplication::exec();
    const double total = all.nsecsElapsed() / 1e6;

    const auto worst = std::max_element(gaps.begin(), gaps.end());
    std::printf("  longest step: delta %d of %d\n", static_cast<int>(worst - gaps.begin()) + 1,
                static_cast<int>(gaps.size()));
    const std::vector<double> first(gaps.begin(), gaps.begin() + kWindow);
    const std::vector<double> last(gaps.end() - kWindow, gaps.end());
    const auto over = [&](double ms) {
        return static_cast<int>(std::count_if(gaps.begin(), gaps.end(), [ms](double g) { return g > ms; }));
    };
    return {median(first), median(last), mean(first), mean(last), *worst, total, model.output().size(),
            longestDelivery, over(8), over(16)};
}

void report(const char* name, const Figures& f)
{
    std::printf("%-34s %8lld chars  first 1000: median %.4f ms mean %.4f ms   last 1000: median %.4f ms mean %.4f ms"
                "   end/start median %.2fx\n  longest step %.2f ms (steps over 8 ms: %d, over 16 ms: %d), longest delivery "
                "alone %.2f ms, total %.0f ms\n",
                name, static_cast<long long>(f.characters), f.startMedian, f.startMean, f.endMedian, f.endMean,
                f.endMedian / f.startMedian, f.longest, f.over8, f.over16, f.longestDelivery, f.total);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    Prefs::useStore(std::make_shared<MemorySettingsStore>());
    std::printf("20000 deltas of 3-8 characters, one event-loop step each, view on screen (%s)\n",
                qPrintable(QGuiApplication::platformName()));
    report("paragraphs of ~60 pieces", stream(pieces(60)));
    report("one paragraph, no line break", stream(pieces(0)));
    return 0;
}
