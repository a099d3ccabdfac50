#include "app/AppDelegate.h"
#include "app/ClipboardKeeper.h"
#include "app/CommandLine.h"
#include "app/InstanceBus.h"
#include "insert/Diagnostics.h"
#include "model/ApplicationId.h"
#include "model/Log.h"
#include "model/ProgramLocale.h"
#include "platform/wayland/WaylandDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11ServerWatch.h"
#include "popup/PopupController.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarvane;

namespace {

// Turns SIGTERM, SIGINT and SIGHUP (the starting terminal closed) into a clean
// quit of the event loop, so that the clipboard is put back and handed over:
// the handler only writes a byte to a socket the loop watches.
class QuitOnSignal {
public:
    QuitOnSignal()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0)
            return;
        writeEnd_ = fds_[1];
        struct sigaction action {};
        action.sa_handler = [](int) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(writeEnd_, &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char byte;
            while (::read(fds_[0], &byte, 1) > 0) {
            }
            QCoreApplication::quit();
        });
    }
    ~QuitOnSignal()
    {
        notifier_.reset();
        if (writeEnd_ < 0)
            return;
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        writeEnd_ = -1;
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

private:
    static inline volatile std::sig_atomic_t writeEnd_ = -1;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

void runEventLoopFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList rawArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// A start that cannot go on says why, on standard error and in the log, and
// ends with a failure status.
int refuseStart(const QString& why)
{
    std::fprintf(stderr, "tarvane : %s\n", why.toUtf8().constData());
    Log::write(QStringLiteral("démarrage — ") + why);
    Log::flush();
    return 1;
}

QString ownerText()
{
    const auto pid = InstanceBus::ownerPid();
    return pid ? QStringLiteral(" (pid %1)").arg(*pid) : QString();
}

// The application ID is taken: a running Tarvane shows its settings, as a user
// launching it from a menu expects; anything else holding the name stops this
// start. Nothing when the owner has just gone and the name is free again.
std::optional<int> handOverToRunning()
{
    const QString name = QString::fromLatin1(applicationId);
    QString error;
    switch (InstanceBus::call(QStringLiteral("Activate"), &error)) {
    case InstanceBus::Call::done:
        return 0;
    case InstanceBus::Call::foreign:
        return refuseStart(QStringLiteral("le nom %1 est pris sur le bus de session par un programme qui n'est pas "
                                          "Tarvane%2 : Tarvane ne démarre pas")
                               .arg(name, ownerText()));
    case InstanceBus::Call::noInstance:
    case InstanceBus::Call::noBus:
        break;
    }
    const QString owner = ownerText();
    if (owner.isEmpty())
        return std::nullopt;
    return refuseStart(QStringLiteral("le programme qui tient le nom %1 sur le bus de session%2 ne répond pas%3 : "
                                      "Tarvane ne démarre pas")
                           .arg(name, owner, error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error)));
}

int runResident(QApplication& app, RealDesktop& real)
{
    // First of all: a second start hands over to the first and takes no shortcut.
    InstanceBus bus;
    // Twice at most: the owner may quit between the claim and the call.
    for (int attempt = 0; attempt < 2 && bus.claim() == InstanceBus::Claim::taken; ++attempt) {
        if (const auto status = handOverToRunning())
            return *status;
    }
    QuitOnSignal quitOnSignal;
    // The X server gone (killed, the session ended): the same way out as the
    // quit item, rather than Qt's exit(1), but without asking windows that
    // can no longer be drawn.
    X11ServerWatch serverWatch([] {
        Log::write(QStringLiteral("arrêt — la connexion au serveur X est perdue"));
        QCoreApplication::exit(0);
    });
    AppDelegate delegate(real.desktop(), real.windowFocus(), PopupController::liveServices(real.desktop()));
    bus.setHandlers({
        .activate = [&delegate] { delegate.openSettings(); },
        .invoke = [&delegate] { delegate.menuInvoke(); },
        // A double press: the second press within the double-press window.
        .express = [&delegate] { delegate.menuInvoke(); delegate.menuInvoke(); },
    });
    if (const QString line = real.sessionLine(); !line.isEmpty())
        Log::write(line);
    delegate.applicationDidFinishLaunching();
    const int status = app.exec();
    // Before the application object goes, which hands the clipboard over.
    real.desktop().queue.runQuitSteps();
    Log::flush();
    return status;
}

// --invoke and --express: the running program does the work; this process only
// asks, and says so when nobody answers.
int sendToRunning(int argc, char** argv, CommandLine::SendToRunning send)
{
    QCoreApplication app(argc, argv);
    const bool twice = send.press == CommandLine::SendToRunning::Press::twice;
    QString error;
    switch (InstanceBus::call(twice ? QStringLiteral("Express") : QStringLiteral("Invoke"), &error)) {
    case InstanceBus::Call::done:
        return 0;
    case InstanceBus::Call::noInstance:
        std::fprintf(stderr, "tarvane : aucune instance de Tarvane n'est lancée%s%s\n",
            error.isEmpty() ? "" : " : ", qPrintable(error));
        return 1;
    case InstanceBus::Call::noBus:
        std::fprintf(stderr, "tarvane : le bus de session D-Bus est injoignable, aucune instance ne peut être jointe\n");
        return 1;
    case InstanceBus::Call::foreign:
        std::fprintf(stderr, "tarvane : le nom %s est pris sur le bus de session par un programme qui n'est pas "
                             "Tarvane%s, aucune instance ne peut être jointe\n",
            applicationId, ownerText().toUtf8().constData());
        return 1;
    }
    return 1;
}

// The diagnosis gave the user's clipboard back and owns it now: it goes on
// being served after this one-shot run, by a clipboard manager or else by a
// copy of the program.
void keepTheUsersClipboard(Pasteboard& pasteboard)
{
    if (!pasteboard.ownsContent() || pasteboard.keptAtExit())
        return;
    const auto items = pasteboard.readItems();
    if (!items)
        return;
    std::vector<PasteboardItem> content;
    for (const PasteboardItemRead& read : *items) {
        PasteboardItem item;
        for (const auto& [type, bytes] : read) {
            if (bytes)
                item.emplace_back(type, *bytes);
        }
        content.push_back(std::move(item));
    }
    if (!content.empty())
        ClipboardKeeper::keepServing(pasteboard, content);
}

// In a Wayland session the program's windows go to Xwayland, where a window
// can be put beside the selection; a platform the user chose stays.
void chooseWindowPlatform(const std::optional<WaylandSession>& wayland)
{
    if (wayland && wayland->xwayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

std::unique_ptr<RealDesktop> sessionDesktop(const std::optional<WaylandSession>& wayland)
{
    if (wayland)
        return std::make_unique<WaylandDesktop>(*wayland);
    return std::make_unique<X11Desktop>();
}

} // namespace

int main(int argc, char** argv)
{
    const auto request = CommandLine::parse(rawArguments(argc, argv));
    if (const auto* send = std::get_if<CommandLine::SendToRunning>(&request))
        return sendToRunning(argc, argv, *send);
    const auto wayland = WaylandSession::detect(QProcessEnvironment::systemEnvironment());
    chooseWindowPlatform(wayland);
    QApplication app(argc, argv);
    // Every text of the program is French; Qt's own (dialogs, context menus) too,
    // and the dates and numbers that Qt's widgets show.
    const auto qtTexts = useProgramLanguage();
    // An accessory: no window at start and nothing in the taskbar; closing a
    // window (popup, settings) never ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    const auto real = sessionDesktop(wayland);
    Desktop& desktop = real->desktop();

    QTextStream out(stdout);
    if (const auto* keep = std::get_if<CommandLine::KeepClipboard>(&request))
        return ClipboardKeeper::serve(desktop.pasteboard, keep->file);
    if (const auto* target = std::get_if<CommandLine::DiagnoseTarget>(&request)) {
        Insert::diagnoseTarget(desktop, target->appName, out);
    } else if (const auto* paste = std::get_if<CommandLine::DiagnosePaste>(&request)) {
        Insert::diagnosePaste(desktop, paste->appName, paste->text, out, runEventLoopFor);
        keepTheUsersClipboard(desktop.pasteboard);
    } else {
        return runResident(app, *real);
    }
    out.flush();
    Log::flush();
    return 0;
}
