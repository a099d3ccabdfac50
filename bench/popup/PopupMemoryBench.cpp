// Memory of a long streamed answer in the popup, with the view on screen:
// N characters in text deltas of one length, written by a stand-in for
// claude as fast as the pipe takes them and read by the real runner, or
// handed straight to the model. Prints what the answer added to the peak
// resident size, per character, while it streamed and once it was finished.
//
//   tarvane_popup_memory_bench [characters] [piece length] [child|direct]
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "platform/sim/SimDesktop.h"
#include "popup/PopupModel.h"
#include "popup/PopupView.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace tarvane;

// The peak resident size so far, in bytes.
long long peakResident()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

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

// A word and a space, so that lines wrap as in prose.
QString piece(int length)
{
    return QStringLiteral("réponse").repeated(length).left(std::max(length - 1, 1))
        + (length > 1 ? QStringLiteral(" ") : QString());
}

// A text delta as the CLI writes it, escaped for the stand-in's script.
QByteArray scriptedDelta(const QString& text)
{
    const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).chopped(1).sliced(1);
    QByteArray line = R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,)"
                      R"("delta":{"type":"text_delta","text":)" + quoted + R"(}},)"
                      R"("session_id":"0f9c7a52-6b1e-4a43-9d49-2b8c8a3f5e11","parent_tool_use_id":null,)"
                      R"("uuid":"5a1e3f8e-1c1b-4d0e-8a55-5b4f4a9a2d10","api_message_id":"msg_01XFDUDYJgAACzvnptvVoYEL"})";
    return line.replace("\\", "\\\\");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    Prefs::useStore(std::make_shared<MemorySettingsStore>());
    const long long characters = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1'000'000;
    const int length = std::max(argc > 2 ? QByteArray(argv[2]).toInt() : 5, 1);
    const bool child = !(argc > 3 && QByteArray(argv[3]) == "direct");
    const long long pieces = characters / length;

    SimDesktop sim;
    AssistantRunner::EventHandler handler;
    PopupServices services;
    if (child) {
        Prefs::d().setValue(QStringLiteral("claudePath"), QStringLiteral(POPUP_STANDIN));
        const QString scriptPath = home.path() + QStringLiteral("/script.txt");
        QFile script(scriptPath);
        if (!script.open(QIODevice::WriteOnly))
            return 1;
        // As claude does, the child started ahead waits for its message.
        script.write("waitinput 60000\noutbulk " + scriptedDelta(piece(length)) + ' ' + QByteArray::number(pieces)
                     + '\n');
        script.close();
        services.makeRunner = [scriptPath] {
            auto runner = std::make_unique<ClaudeAssistantRunner>();
            QProcessEnvironment extra;
            extra.insert(QStringLiteral("CLAUDE_STANDIN_SCRIPT"), scriptPath);
            runner->claude().setExtraEnvironment(extra);
            return runner;
        };
    } else {
        services.makeRunner = [&handler] { return std::make_unique<HeldRunner>(&handler); };
    }
    PopupModel model(sim.desktop(), services,
                     Capture{QStringLiteral("Peux-tu venir demain ?"), std::nullopt, std::nullopt, false},
                     Action::defaults());
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new PopupView(model));
    window.show();
    QCoreApplication::processEvents();

    const long long before = peakResident();
    model.start(Action::defaults().front());
    long long streamedPeak = 0;
    if (child) {
        while (model.phase().kind == PopupPhase::Kind::running)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        QCoreApplication::processEvents();
        const QString text = piece(length);
        for (long long i = 0; i < pieces; ++i) {
            handler(AssistantRunner::Event::delta(text));
            if (i % 2000 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        streamedPeak = peakResident();
        handler(AssistantRunner::Event::finished(model.output().trimmed()));
    }
    QCoreApplication::processEvents();
    const long long finishedPeak = peakResident();
    const double received = std::max<double>(1, static_cast<double>(model.output().size()));
    std::printf("%lld characters in pieces of %d, %s (%s): %s\n", static_cast<long long>(received), length,
                child ? "from a child" : "handed to the model", qPrintable(QGuiApplication::platformName()),
                model.phase().kind == PopupPhase::Kind::failed ? qPrintable(model.phase().message) : "finished");
    // From a child, the run is finished by the time the loop above returns.
    if (!child)
        std::printf("  peak while streaming +%lld MB (%.1f bytes a character)\n", (streamedPeak - before) >> 20,
                    double(streamedPeak - before) / received);
    std::printf("  peak once finished +%lld MB (%.1f bytes a character)\n", (finishedPeak - before) >> 20,
                double(finishedPeak - before) / received);
    return 0;
}
