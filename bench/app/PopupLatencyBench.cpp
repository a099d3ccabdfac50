// Hot key to popup, as a user meets it: mousepad in front with text
// selected, a synthetic Ctrl+Alt+A (XTest) posted; the time until the popup
// is the active window (it holds the keyboard). Escape closes it and mousepad
// is in front again before the next press.
//
// The floor is measured first in the same run: a Qt program that grabs the
// same key and shows a frameless label (tarvane_popup_floor). Then Tarvane,
// started afresh for each selection size: its first popup apart, then 30
// presses with their breakdown from its log's time stamps (key: until the
// program heard the key; capture: until the selection was read; show: until
// the popup was shown holding the keyboard; the rest, until the window
// manager made it the active window).
#include "TarvaneApp.h"

#include "platform/x11/X11Desktop.h"
#include "support/AppProcess.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace tarvane;
using namespace tarvane::e2e;

namespace {

constexpr int kPresses = 30;
constexpr std::uint32_t kEscape = 53;

struct Stats {
    std::vector<double> values;
    double at(double fraction) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5)];
    }
    QString text() const
    {
        if (values.empty())
            return QStringLiteral("n/a");
        return QStringLiteral("%1 / %2 / %3 ms").arg(at(0), 0, 'f', 1).arg(at(0.5), 0, 'f', 1).arg(at(1), 0, 'f', 1);
    }
};

// Milliseconds since midnight, local time, as the log stamps them.
qint64 nowOfDay()
{
    return QTime::currentTime().msecsSinceStartOfDay();
}

// The stamps, in milliseconds of the day, of the last log lines starting
// with each prefix.
std::map<QString, qint64> lastStamps(const TarvaneApp& app, const QStringList& prefixes)
{
    static const QRegularExpression stamp(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)  (.*)$"));
    std::map<QString, qint64> found;
    QFile file(app.supportFile(QStringLiteral("debug.log")));
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const auto match = stamp.match(line);
        if (!match.hasMatch())
            continue;
        for (const QString& prefix : prefixes) {
            if (match.captured(2).startsWith(prefix))
                found[prefix] = QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss.zzz")).msecsSinceStartOfDay();
        }
    }
    return found;
}

class Bench {
public:
    Bench() : desktop_(x11_.desktop()) {}

    bool openMousepad(qsizetype characters)
    {
        QString text;
        while (text.size() < characters)
            text += QStringLiteral("Peux-tu venir demain matin avec les clés ? Merci beaucoup.\n");
        text.truncate(characters);
        const QString note = files_.filePath(QStringLiteral("note-%1.txt").arg(characters));
        QFile file(note);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return false;
        file.close();
        mousepad_ = std::make_unique<AppProcess>(QStringLiteral("mousepad"), QStringList{QStringLiteral("--disable-server"), note});
        if (!activateWindowOf(mousepad_->pid()))
            return false;
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")});
        spinFor(0.8);
        return true;
    }

    // One press: the time until `pid` holds the active window, or nothing.
    std::optional<double> press(qint64 pid)
    {
        if (!spinUntil([&] { return frontPid() == mousepad_->pid(); }, 5))
            activateWindowOf(mousepad_->pid());
        // Presses closer than 0.6 s would make a double press.
        spinFor(0.7);
        pressedAt_ = nowOfDay();
        QElapsedTimer clock;
        clock.start();
        desktop_.input.keyPress(0, EventFlags::Command | EventFlags::Option);
        if (!spinUntil([&] { return frontPid() == pid; }, 5))
            return std::nullopt;
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        spinFor(0.15);
        return elapsed;
    }

    void escape() { desktop_.input.keyPress(kEscape, EventFlags::None); }
    qint64 pressedAt() const { return pressedAt_; }

    Stats floor()
    {
        AppProcess program(QStringLiteral(TARVANE_POPUP_FLOOR), {});
        spinFor(1.0);
        Stats stats;
        for (int i = 0; i < kPresses; ++i) {
            if (const auto t = press(program.pid()))
                stats.values.push_back(*t);
            escape();
        }
        return stats;
    }

private:
    qint64 frontPid()
    {
        const auto front = desktop_.workspace.frontmostApplication();
        return front ? front->pid : 0;
    }

    X11Desktop x11_;
    Desktop& desktop_;
    QTemporaryDir files_;
    std::unique_ptr<AppProcess> mousepad_;
    qint64 pressedAt_ = 0;
};

struct Round {
    std::optional<double> first;
    Stats total, key, capture, show, rest;
    int missed = 0;
    QString reading;
};

Round measureTarvane(Bench& bench)
{
    const QString heard = QStringLiteral("raccourci frappé");
    const QString read = QStringLiteral("lecture : ");
    const QString shown = QStringLiteral("popup : affiché=true");
    Round round;
    TarvaneApp tarvane;
    if (!tarvane.start())
        return round;
    spinFor(1.0);
    for (int i = 0; i <= kPresses; ++i) {
        const auto t = bench.press(tarvane.pid());
        const auto stamps = lastStamps(tarvane, {heard, read, shown});
        bench.escape();
        if (!t) {
            ++round.missed;
            continue;
        }
        if (i == 0) {
            round.first = t;
            continue;
        }
        round.total.values.push_back(*t);
        if (stamps.count(heard) && stamps.count(read) && stamps.count(shown) && stamps.at(heard) >= bench.pressedAt()) {
            round.key.values.push_back(double(stamps.at(heard) - bench.pressedAt()));
            round.capture.values.push_back(double(stamps.at(read) - stamps.at(heard)));
            round.show.values.push_back(double(stamps.at(shown) - stamps.at(read)));
            round.rest.values.push_back(*t - double(stamps.at(shown) - bench.pressedAt()));
        }
    }
    const QStringList lines = tarvane.logLines().filter(read);
    round.reading = lines.isEmpty() ? QStringLiteral("?") : lines.last();
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    Bench bench;
    if (!bench.openMousepad(60))
        return 1;
    const Stats floor = bench.floor();
    if (floor.values.empty()) {
        std::fprintf(stderr, "popup bench: the floor program never held the keyboard\n");
        return 1;
    }
    std::printf("floor (key grab, frameless label, focus): %s (min / median / max)\n", qPrintable(floor.text()));
    const double floorMedian = floor.at(0.5);
    for (const qsizetype size : {qsizetype(60), qsizetype(1024), qsizetype(100'000), qsizetype(1'000'000)}) {
        if (size != 60 && !bench.openMousepad(size))
            return 1;
        const Round round = measureTarvane(bench);
        if (round.total.values.empty()) {
            std::fprintf(stderr, "popup bench: no popup held the keyboard with %lld characters\n", qlonglong(size));
            return 1;
        }
        std::printf("%7lld characters: %s, x%.2f the floor; first popup %.1f ms (x%.2f the later median); "
                    "missed %d\n    breakdown (median): key %.1f, capture %.1f, show %.1f, to active %.1f ms; %s\n",
                    qlonglong(size), qPrintable(round.total.text()), round.total.at(0.5) / floorMedian,
                    round.first.value_or(0), round.first.value_or(0) / round.total.at(0.5), round.missed,
                    round.key.values.empty() ? 0 : round.key.at(0.5), round.capture.values.empty() ? 0 : round.capture.at(0.5),
                    round.show.values.empty() ? 0 : round.show.at(0.5), round.rest.values.empty() ? 0 : round.rest.at(0.5),
                    qPrintable(round.reading));
    }
    return 0;
}
