// Capture on the real desktop: the accessibility read and the copy read on
// mousepad and on the Qt test application, and the pasteboard snapshot and
// restore of a foreign clipboard with 20 formats. Prints median and 95th
// percentile in milliseconds. Run it under scripts/desktop.sh.
#include "Harness.h"

#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/x11/X11Desktop.h"
#include "support/AccessibilityBus.h"
#include "support/AppProcess.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using namespace tarvane;
using namespace tarvane::e2e;

namespace {

constexpr int kAccessibilityRuns = 50;
constexpr int kCopyRuns = 20;
constexpr int kClipboardRounds = 10;

// The samples come by value because the function sorts them. An empty list must return here, since
// the indexing below needs at least one element.
void report(const char* what, std::vector<double> seconds, int failures)
{
    if (seconds.empty()) {
        std::printf("%-44s no successful run (%d failed)\n", what, failures);
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    // With an even count this is the upper of the two middle values: 50 runs give index 25, the
    // 26th smallest.
    const double median = seconds[seconds.size() / 2] * 1000;
    // Integer arithmetic picks the rank: 50 samples give index 47, but 20 give 19 and 10 give 9,
    // so for the copy and clipboard rounds this figure is simply the slowest sample.
    const double p95 = seconds[std::min(seconds.size() - 1, seconds.size() * 95 / 100)] * 1000;
    std::printf("%-44s median %8.2f ms   p95 %8.2f ms   (%zu runs, %d failed)\n", what, median, p95, seconds.size(),
                failures);
}

// A run succeeds only if the text is exactly the expected one and it came by the expected route. A
// capture that gets the right text the other way counts as a failure, so the times of the two
// reads never mix in one line of the report.
void measureCaptures(const char* what, const Desktop& desktop, int runs, bool viaClipboard, const QString& expected)
{
    std::vector<double> seconds;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        const Captured captured = captureOnce(desktop, 5);
        if (captured.capture && captured.capture->text == expected && captured.capture->viaClipboard == viaClipboard)
            seconds.push_back(captured.seconds);
        else
            ++failures;
        spinFor(0.02);
    }
    report(what, seconds, failures);
}

// The store passed here must be the one installed with Prefs::useStore, because the setting is how
// the benchmark chooses the route that measureCaptures then checks. Each measurement sets it
// first, so neither depends on what ran before, and it is off again at the end.
void measureBothReads(const char* name, const Desktop& desktop, MemorySettingsStore& store, const QString& expected)
{
    store.setValue(u"forceClipboardCapture"_s, false);
    measureCaptures(qPrintable(QString::fromUtf8(name) + u" — accessibility read"_s), desktop, kAccessibilityRuns,
                    false, expected);
    store.setValue(u"forceClipboardCapture"_s, true);
    measureCaptures(qPrintable(QString::fromUtf8(name) + u" — copy read"_s), desktop, kCopyRuns, true, expected);
    store.setValue(u"forceClipboardCapture"_s, false);
}

// The child side: owns the clipboard with 20 formats, one a 1 MB image.
int ownClipboard()
{
    // The clipboard takes ownership of this object in setMimeData, so it must not be deleted here.
    auto* data = new QMimeData;
    // The content is random bytes, not a real PNG: only the size and the type name matter, since
    // the snapshot is judged by its number of formats.
    QByteArray image(1024 * 1024, Qt::Uninitialized);
    for (char& byte : image)
        byte = char(QRandomGenerator::global()->bounded(256));
    data->setData(u"image/png"_s, image);
    data->setData(u"text/html"_s, "<p>Bonjour <b>le monde</b></p>");
    data->setData(u"text/plain"_s, "Bonjour le monde");
    // Seventeen formats of 4096 bytes, filled with 'a' to 'q', join the three above to make 20.
    // measureClipboard checks for that number, so both must change together.
    for (int i = 0; i < 17; ++i)
        data->setData(u"application/x-tarvane-bench-%1"_s.arg(i), QByteArray(4096, char('a' + i)));
    QApplication::clipboard()->setMimeData(data);
    // Printed only once the clipboard has been set, as the parent waits for this line before it
    // starts its clock. The flush is needed because standard output into a pipe is buffered and
    // the line would otherwise stay in this process.
    std::puts("owned");
    std::fflush(stdout);
    // On X11 the owner delivers the data when another client asks for it, so the event loop must
    // keep running for the parent's snapshot to get anything.
    return QApplication::exec();
}

// Each round starts this same program again with --own-clipboard, so the snapshot has to fetch the
// data from another process. After a restore the clipboard content comes from this process, and
// the next round's child has to take it over again.
void measureClipboard(const Desktop& desktop, const QString& self)
{
    std::vector<double> snapshots;
    std::vector<double> restores;
    int failures = 0;
    for (int round = 0; round < kClipboardRounds; ++round) {
        AppProcess owner(self, {u"--own-clipboard"_s});
        if (!owner.waitForLine(u"owned"_s)) {
            ++failures;
            continue;
        }
        spinFor(0.1);
        QElapsedTimer clock;
        clock.start();
        // A snapshot that could not be taken becomes an empty one, which has 0 formats and is
        // counted as a failure below.
        const Selection::PasteboardSnapshot snapshot =
            Selection::snapshotPasteboard(desktop.pasteboard).value_or(Selection::PasteboardSnapshot{});
        snapshots.push_back(double(clock.nsecsElapsed()) / 1e9);
        // Only the first item is looked at, since the child offers its 20 formats as one set of
        // data. The test is for at least 20, so additional formats do no harm.
        std::size_t formats = snapshot.items.empty() ? 0 : snapshot.items.front().size();
        if (formats < 20)
            ++failures;
        // Restarted so that the restore is timed alone, without the snapshot or the format check.
        clock.restart();
        Selection::restorePasteboard(desktop.pasteboard, snapshot);
        restores.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    // Failed rounds are reported on the snapshot line only; the restore line carries 0 so that
    // they are not shown twice.
    report("clipboard of 20 formats — snapshot", snapshots, failures);
    report("clipboard of 20 formats — restore", restores, 0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (app.arguments().contains(u"--own-clipboard"_s))
        return ownClipboard();

    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
    auto store = std::make_shared<MemorySettingsStore>();
    Prefs::useStore(store);
    X11Desktop x11;
    const Desktop& desktop = x11.desktop();

    {
        QFile file(dir.filePath(u"lettre.txt"_s));
        file.open(QIODevice::WriteOnly);
        file.write("Bonjour le monde\nDeuxième ligne\n");
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"mousepad-config"_s));
        AppProcess mousepad(u"mousepad"_s, {u"--disable-server"_s, file.fileName()}, environment);
        if (activateWindowOf(mousepad.pid(), 20)) {
            runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+Home"_s, u"shift+ctrl+Right"_s});
            spinFor(0.3);
            measureBothReads("mousepad", desktop, *store, u"Bonjour"_s);
        } else {
            std::puts("mousepad: no window");
        }
    }
    {
        // A mid-sized selection: its extents alone once cost mousepad 2.3 s.
        QString text;
        for (int line = 0; line < 400; ++line)
            text += QString(99, QChar(u'a' + line % 26)) + u'\n';
        QFile file(dir.filePath(u"long.txt"_s));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"mousepad-config"_s));
        AppProcess mousepad(u"mousepad"_s, {u"--disable-server"_s, file.fileName()}, environment);
        if (activateWindowOf(mousepad.pid(), 20)) {
            runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+a"_s});
            spinFor(0.3);
            store->setValue(u"forceClipboardCapture"_s, false);
            measureCaptures("mousepad, 40 000 characters — accessibility", desktop, 10, false, text);
        } else {
            std::puts("mousepad: no window");
        }
    }
    {
        AppProcess qt(QStringLiteral(TARVANE_TESTAPP),
                      {u"--text"_s, u"Bonjour le monde"_s, u"--select"_s, u"monde"_s},
                      qtAppEnvironment(QtAccessibility::on));
        if (qt.waitForLine(u"ready "_s) && activateWindowOf(qt.pid())) {
            measureBothReads("Qt test application", desktop, *store, u"monde"_s);
        } else {
            std::puts("Qt test application: not started");
        }
    }
    measureClipboard(desktop, app.applicationFilePath());
    Prefs::useStore(nullptr);
    return 0;
}
