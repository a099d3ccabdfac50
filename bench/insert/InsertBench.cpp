// Insertion on the real desktop (run under scripts/desktop.sh):
//  - the time Tarvane adds to the fixed 0.18 s + 0.45 s of a paste that
//    lands with the first strategy in mousepad;
//  - the composer search in a Qt window of about 3000 accessible objects and
//    in mousepad, and the focused-element lookup in both.
#include "E2EDesktop.h"

#include "insert/Insert.h"
#include "support/Spin.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <vector>

using namespace tarvane;
using namespace tarvane::e2e;

namespace {

// Seconds that benchPaste takes off each measured paste, leaving only the time spent beyond the
// waits.
constexpr double kFixedDelays = 0.18 + 0.45;

struct Stats {
    double median, min, max;
};

// Sorts its own copy and takes the middle value: index 7 of 15, or the upper of the two middle
// ones for an even count. The list must hold at least one value. Times stay in seconds here and
// are turned into milliseconds when printed.
Stats stats(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Forwards every call and counts the role reads: the composer search reads
// one role per element it visits below the root.
class CountingAccessibility final : public Accessibility {
public:
    explicit CountingAccessibility(Accessibility& inner) : inner_(inner) {}
    int roleReads = 0;
    // Seconds spent in each attribute's reads.
    std::map<QString, double> seconds;

    bool isTrusted(bool prompt) override { return inner_.isTrusted(prompt); }
    AXElement systemWide() override { return inner_.systemWide(); }
    AXElement application(std::int64_t pid) override { return inner_.application(pid); }
    std::optional<AXValue> attribute(const AXElement& element, const QString& name) override
    {
        // The comparison adds 1 or 0. A role read counts whether or not it yields a value.
        roleReads += name == QLatin1String("AXRole");
        QElapsedTimer clock;
        clock.start();
        auto value = inner_.attribute(element, name);
        // The right side of += is evaluated before the map lookup, so the lookup is not part of
        // the time. Repeated reads of one name add up.
        seconds[name] += clock.nsecsElapsed() / 1e9;
        return value;
    }
    // From here on the calls are passed through without being counted or timed; only attribute()
    // feeds the figures.
    std::optional<AXValue> parameterizedAttribute(const AXElement& element, const QString& name,
                                                  const AXValue& parameter) override
    {
        return inner_.parameterizedAttribute(element, name, parameter);
    }
    QStringList attributeNames(const AXElement& element) override { return inner_.attributeNames(element); }
    bool isSettable(const AXElement& element, const QString& name) override { return inner_.isSettable(element, name); }
    bool setAttribute(const AXElement& element, const QString& name, const AXValue& value) override
    {
        return inner_.setAttribute(element, name, value);
    }
    bool replaceRange(const AXElement& element, const AXRange& range, const QString& text) override
    {
        return inner_.replaceRange(element, range, text);
    }

private:
    // Borrowed: the wrapped object must outlive this one.
    Accessibility& inner_;
};

// Every object below the application, without the search's limits.
int countObjects(Accessibility& ax, const RunningApp& app)
{
    // Breadth first from the application, which is itself counted: an application with two
    // childless children gives 3. No record of visited elements is kept, so an element listed
    // under two parents counts twice.
    std::deque<AXElement> queue{ax.application(app.pid)};
    int count = 0;
    while (!queue.empty()) {
        // A copy, because pop_front destroys the element in the queue before its children are
        // read.
        const AXElement element = queue.front();
        queue.pop_front();
        ++count;
        // An element without a readable child list is a leaf and adds nothing to the queue.
        if (auto children = axGet<std::vector<AXElement>>(ax, element, QStringLiteral("AXChildren")))
            queue.insert(queue.end(), children->begin(), children->end());
    }
    return count;
}

// Pastes the same word again and again into one mousepad, each paste finishing and settling before
// the next starts, so that the runs do not share the clipboard.
void benchPaste(E2EDesktop& desk)
{
    const auto mousepad = desk.startMousepad(QStringLiteral("Bonjour"));
    if (!mousepad) {
        std::printf("paste: mousepad did not start\n");
        return;
    }
    // Puts the caret after the existing text, so each paste appends.
    desk.keys(QStringLiteral("ctrl+End"));
    std::vector<double> added;
    int landed = 0;
    const int runs = 15;
    for (int run = 0; run < runs; ++run) {
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        // At the caret, through the clipboard: no selection was recorded.
        const Capture atCaret{{}, std::nullopt, *mousepad, true, {}};
        Insert::paste(desk.desktop(), QStringLiteral(" mot"), atCaret, false, [&](Insert::Target target, Insert::Restore) {
            // A paste reported after 0.700 s adds 0.070, printed as 70.0 ms.
            added.push_back(clock.nsecsElapsed() / 1e9 - kFixedDelays);
            // Counts only pastes that went to the focused element. One that ended on another
            // target still leaves its time in added.
            landed += target == Insert::Target::focused();
            done = true;
        });
        spinUntil([&] { return done; }, 12);
        spinFor(0.5);  // past the clipboard restore
    }
    const Stats s = stats(added);
    std::printf("paste into mousepad, first strategy: %d/%d landed; time beyond the 0.63 s of delays: "
                "median %.1f ms (min %.1f, max %.1f)\n",
                landed, runs, s.median * 1e3, s.min * 1e3, s.max * 1e3);
}

// The composer search, 15 times; the first run's reads per attribute.
void timeFindComposer(Accessibility& ax, const RunningApp& app, const char* where)
{
    // Counted once on the bare interface, outside the timed runs, so that this full walk does not
    // enter the read counts.
    const int objects = countObjects(ax, app);
    std::vector<double> times;
    int visited = 0;
    bool found = true;
    for (int run = 0; run < 15; ++run) {
        // A new wrapper per run starts the counters at zero.
        CountingAccessibility counting(ax);
        QElapsedTimer clock;
        clock.start();
        // The search stands left of && so that it runs even after an earlier run found nothing;
        // the other way round it would be skipped and a near-zero time recorded.
        found = Insert::findComposer(counting, app).has_value() && found;
        times.push_back(clock.nsecsElapsed() / 1e9);
        // One more than the role reads, for the root, whose role is not read: 40 reads mean 41
        // elements. The value printed is that of the last run.
        visited = counting.roleReads + 1;
        if (run == 0)
            for (const auto& [name, spent] : counting.seconds)
                std::printf("  %s reads: %.1f ms\n", qPrintable(name), spent * 1e3);
    }
    const Stats s = stats(times);
    std::printf("findComposer in %s of %d accessible objects: %s, %d elements visited; "
                "median %.1f ms (min %.1f, max %.1f)\n",
                where, objects, found ? "composer found" : "NO composer", visited, s.median * 1e3, s.min * 1e3,
                s.max * 1e3);
}

// The focused element as the first strategy looks it up, 15 times.
void timeFocusedLookup(Accessibility& ax, const char* where)
{
    std::vector<double> times;
    bool found = true;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer clock;
        clock.start();
        const auto focused = axGet<AXElement>(ax, ax.systemWide(), QStringLiteral("AXFocusedUIElement"));
        times.push_back(clock.nsecsElapsed() / 1e9);
        // A reply holding a null element counts as not found, and one failure in the 15 runs makes
        // the whole line say so.
        found = focused && !focused->isNull() && found;
    }
    const Stats s = stats(times);
    std::printf("focused element in %s: %s; median %.1f ms (min %.1f, max %.1f)\n", where,
                found ? "found" : "NOT found", s.median * 1e3, s.min * 1e3, s.max * 1e3);
}

void benchFindComposer(E2EDesktop& desk)
{
    const auto app = desk.start(QStringLiteral(TARVANE_CROWDED_WINDOW), {QStringLiteral("--rows"), QStringLiteral("100")});
    if (!app) {
        std::printf("findComposer: the crowded window did not start\n");
        return;
    }
    Accessibility& ax = desk.desktop().accessibility;
    timeFindComposer(ax, *app, "a Qt window");
    timeFocusedLookup(ax, "the Qt window");
}

// Takes the same two measurements as benchFindComposer, in a real application, so that the lines
// can be compared.
void benchMousepadLookups(E2EDesktop& desk)
{
    const auto mousepad = desk.startMousepad(QStringLiteral("Bonjour"));
    if (!mousepad) {
        std::printf("mousepad lookups: mousepad did not start\n");
        return;
    }
    Accessibility& ax = desk.desktop().accessibility;
    timeFindComposer(ax, *mousepad, "mousepad");
    timeFocusedLookup(ax, "mousepad");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt would otherwise ask the application to quit when its last window closes, although further
    // benchmarks follow.
    QApplication::setQuitOnLastWindowClosed(false);
    {
        // The braces end each desktop before the next is built, so no benchmark meets windows left
        // by another.
        E2EDesktop desk;
        benchPaste(desk);
    }
    {
        E2EDesktop desk;
        benchFindComposer(desk);
    }
    {
        E2EDesktop desk;
        benchMousepadLookups(desk);
    }
    return 0;
}
