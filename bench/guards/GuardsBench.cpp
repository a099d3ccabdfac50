// What the guards of the capture cost on the real desktop: a terminal's
// selection read from PRIMARY, a huge mousepad selection refused, a long one
// read in pieces, and an application that answers accessibility late. Prints
// median and worst in milliseconds. Run it under scripts/desktop.sh.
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
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace tarvane;
using namespace tarvane::e2e;

namespace {

// Sorts its own copy, so the last element is the worst time. The empty case has to leave early,
// because there would be no element to read.
void report(const char* what, std::vector<double> seconds, int failures)
{
    if (seconds.empty()) {
        std::printf("%-52s no successful run (%d failed)\n", what, failures);
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-52s median %8.2f ms   worst %8.2f ms   (%zu runs, %d failed)\n", what,
                seconds[seconds.size() / 2] * 1000, seconds.back() * 1000, seconds.size(), failures);
}

// Runs `runs` captures; `good` tells a capture that went the expected way.
void measure(const char* what, const Desktop& desktop, int runs, const std::function<bool(const Captured&)>& good,
             double pause = 0.02)
{
    std::vector<double> seconds;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        // The predicate gets the whole result, not just the text, so a refusal can be the expected
        // outcome and be timed like a successful read.
        const Captured captured = captureOnce(desktop, 30);
        if (good(captured))
            seconds.push_back(captured.seconds);
        else
            ++failures;
        spinFor(pause);
    }
    report(what, seconds, failures);
}

// Runs a job in xterm, highlights a line with the mouse and captures it 30 times. The highlight is
// made once and has to last through all the runs.
void xterm(const Desktop& desktop, QTemporaryDir& dir)
{
    AppProcess terminal(u"xterm"_s, {u"-geometry"_s, u"80x24+40+40"_s, u"-e"_s, u"bash"_s, QStringLiteral(TARVANE_TERMINAL_JOB),
                                      dir.filePath(u"interrupts"_s), dir.filePath(u"line"_s)});
    // The returned value is also the window id that xdotool needs below to place the pointer
    // relative to the window.
    const auto window = activateWindowOf(terminal.pid(), 20);
    if (!window)
        return (void)std::puts("xterm: no window");
    spinFor(0.5);
    // Three clicks 60 ms apart count as one triple click, which selects the whole line in xterm
    // and so puts it in PRIMARY. The point 60,45 must stay on the row that shows the target text;
    // a change of geometry, font or job output can move it.
    runTool(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, *window, u"60"_s, u"45"_s, u"click"_s, u"--repeat"_s, u"3"_s,
                           u"--delay"_s, u"60"_s, u"1"_s});
    spinFor(0.4);
    // Tested with contains, because a triple click takes the complete line and not only the
    // marker.
    measure("xterm, highlighted line from PRIMARY", desktop, 30, [](const Captured& c) {
        return c.capture && c.capture->text.contains(u"CIBLE-4217"_s);
    });
    // Ctrl+C in a terminal interrupts the running job instead of copying. The job is given this
    // path, and the file's existence after the captures is taken as the sign that such an
    // interrupt arrived.
    if (QFile::exists(dir.filePath(u"interrupts"_s)))
        std::puts("xterm: the job saw SIGINT");
}

// Opens a generated text of exactly `characters` UTF-16 units, selects all of it and measures the
// capture. `refused` decides what success means: the tooLong refusal, or the complete text.
void mousepad(const Desktop& desktop, QTemporaryDir& dir, qsizetype characters, const char* what, bool refused, int runs)
{
    QString content;
    // The loop stops at the first whole line that reaches the length, and truncate cuts the
    // excess. The file has more bytes than characters, as each accented letter takes two in UTF-8.
    for (int i = 0; content.size() < characters; ++i)
        content += u"Ligne numéro %1 : du texte accentué, des espaces et des chiffres 0123456789.\n"_s.arg(i);
    content.truncate(characters);
    QFile file(dir.filePath(u"gros.txt"_s));
    // Both calls use the same name in the same directory; WriteOnly empties the file first, so
    // nothing of the earlier text remains.
    file.open(QIODevice::WriteOnly);
    file.write(content.toUtf8());
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"mousepad-config"_s));
    AppProcess editor(u"mousepad"_s, {u"--disable-server"_s, file.fileName()}, environment);
    if (!activateWindowOf(editor.pid(), 20))
        return (void)std::puts("mousepad: no window");
    // Leaves the editor time to load the large file before Ctrl+A is sent, and the next pause lets
    // the selection settle before timing.
    spinFor(2);
    runTool(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"ctrl+a"_s});
    spinFor(1);
    // The long read must come through accessibility and have the full length, so a missing piece
    // or a fall back to the clipboard counts as a failure. Only the lengths are compared, not the
    // characters.
    measure(what, desktop, runs, [&](const Captured& c) {
        return refused ? c.refusal == Selection::Refusal::tooLong
                       : c.capture && !c.capture->viaClipboard && c.capture->text.size() == content.size();
    });
}

// The application is marked hung by each capture: a fresh one every round.
void busy(const Desktop& desktop, int delayMs, int rounds)
{
    std::vector<double> seconds;
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        // Started inside the loop so that each round has a new process, with the same text, delay
        // and number of labels.
        AppProcess app(QStringLiteral(TARVANE_GUARD_WINDOW),
                       {u"--text"_s, u"Bonjour lent"_s, u"--answer-delay-ms"_s, QString::number(delayMs), u"--labels"_s,
                        u"200"_s},
                       qtAppEnvironment(QtAccessibility::on));
        if (!app.waitForLine(u"ready "_s) || !activateWindowOf(app.pid())) {
            ++failures;
            continue;
        }
        spinFor(1);
        // One capture per process, not a series through measure(), because a second one would meet
        // an application already marked as hung.
        const Captured captured = captureOnce(desktop, 120);
        if (captured.capture && captured.capture->text == u"Bonjour lent"_s)
            seconds.push_back(captured.seconds);
        else
            ++failures;
    }
    // The pointer from qPrintable is valid only until the end of this statement, which is long
    // enough because report() prints at once and does not keep it.
    report(qPrintable(u"application answering %1 ms late, 200 labels"_s.arg(delayMs)), seconds, failures);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + u"/data"_s));
    // A fresh store in memory: the guards are measured without the user's saved settings.
    auto store = std::make_shared<MemorySettingsStore>();
    Prefs::useStore(store);
    X11Desktop x11;
    const Desktop& desktop = x11.desktop();

    xterm(desktop, dir);
    // The two sizes must stay on either side of the capture's length limit: this one has to be
    // read whole, the 5,242,880 characters of the next have to be refused.
    mousepad(desktop, dir, 900'000, "mousepad, 900 000 characters read in pieces", false, 10);
    mousepad(desktop, dir, 5 * 1024 * 1024, "mousepad, 5 MB selection refused", true, 20);
    // With five rounds the median is the third smallest time; each failed round leaves fewer
    // samples.
    busy(desktop, 200, 5);
    busy(desktop, 400, 5);
    Prefs::useStore(nullptr);
    return 0;
}
