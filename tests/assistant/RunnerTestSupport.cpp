/*
 * Gives the runner tests an event loop to spin, a log of delivered events, an isolated environment
 * and ready-made stream records. A test hands EventLog::handler() to a run, then waits for the
 * closing event while spinUntil delivers what is queued on its thread. The fixture points the
 * environment variables and Prefs at temporary storage in SetUp and switches them back in
 * TearDown; both are process-wide, so two fixtures must not be active at once.
 */
#include "RunnerTestSupport.h"

#include "model/Log.h"
#include "model/Paths.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <memory>

namespace tarvane::test {

void ensureApplication()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must be static, not locals of one call.
    static int argc = 1;
    static char name[] = "assistant_tests";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance())
        application = std::make_unique<QCoreApplication>(argc, argv);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

ClaudeRunner::EventHandler EventLog::handler()
{
    // The handler holds a pointer to this log, which must stay alive and in place while a run can
    // still deliver events.
    return [this](const ClaudeRunner::Event& event) { events.push_back(event); };
}

bool EventLog::ended() const
{
    using Kind = ClaudeRunner::Event::Kind;
    // Only the last event counts, so a stray delivered after the closing event makes this false
    // again.
    return !events.empty() && (events.back().kind == Kind::finished || events.back().kind == Kind::failed);
}

bool EventLog::waitForEnd(int timeoutMs)
{
    // The result is settled before the extra 150 ms, so strays land in `events` without changing
    // it.
    const bool ok = spinUntil([this] { return ended(); }, timeoutMs);
    spinFor(150);
    return ok;
}

void RunnerFixture::SetUp()
{
    ensureApplication();
    ASSERT_TRUE(root_.isValid());
    savedHome_ = qgetenv("HOME");
    savedData_ = qgetenv("XDG_DATA_HOME");
    savedConfig_ = qgetenv("XDG_CONFIG_HOME");
    QDir().mkpath(home());
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_DATA_HOME", (root() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root() + "/config").toUtf8());
    Prefs::useStore(std::make_shared<MemorySettingsStore>());
}

void RunnerFixture::TearDown()
{
    // Done first, while the environment still points into the temporary folder.
    Log::flush();
    Prefs::useStore(nullptr);
    qputenv("HOME", savedHome_);
    qputenv("XDG_DATA_HOME", savedData_);
    qputenv("XDG_CONFIG_HOME", savedConfig_);
}

QString RunnerFixture::workDir() const
{
    return Paths::workDir();
}

void RunnerFixture::setClaudePath(const QString& path)
{
    Prefs::d().setValue(QStringLiteral("claudePath"), path);
}

QStringList RunnerFixture::logLines() const
{
    Log::flush();
    QFile file(Paths::support() + QStringLiteral("/debug.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool RunnerFixture::waitForLogLine(const QString& prefix, int timeoutMs) const
{
    // Each check rereads the whole log, and the text may stand anywhere in a line, not just at its
    // start.
    return spinUntil(
        [&] {
            for (const QString& line : logLines()) {
                if (line.contains(prefix))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

namespace {

QString compact(const QJsonObject& record)
{
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

} // namespace

QString deltaLine(const QString& text, int index)
{
    // QJsonObject sorts its keys, so the written record has `event` before `type` and `delta`
    // before `index`, whatever the order here.
    const QJsonObject delta{{"type", "text_delta"}, {"text", text}};
    const QJsonObject event{{"type", "content_block_delta"}, {"index", index}, {"delta", delta}};
    return compact({{"type", "stream_event"}, {"event", event}, {"session_id", "s"}});
}

QString messageStartLine(const QString& id)
{
    const QJsonObject message{{"id", id}, {"type", "message"}, {"role", "assistant"}, {"content", QJsonArray()}};
    return compact({{"type", "stream_event"},
                    {"event", QJsonObject{{"type", "message_start"}, {"message", message}}},
                    {"session_id", "s"}});
}

QString messageStopLine(const QString& id, std::optional<int> abandonedFrom)
{
    QJsonObject record{{"type", "stream_event"},
                       {"event", QJsonObject{{"type", "message_stop"}}},
                       {"session_id", "s"},
                       {"api_message_id", id}};
    // Block 0 is a valid first block, so only an empty optional leaves the member out.
    if (abandonedFrom)
        record.insert("abandoned_blocks", QJsonObject{{"api_message_id", id}, {"from_block_index", *abandonedFrom}});
    return compact(record);
}

QString apiRetryLine(int attempt)
{
    return compact({{"type", "system"}, {"subtype", "api_retry"}, {"attempt", attempt}, {"max_retries", 10},
                    {"retry_delay_ms", 600}, {"error_status", QJsonValue::Null}, {"error", "unknown"},
                    {"session_id", "s"}});
}

QString resultLine(const QString& text, bool isError)
{
    // The subtype stays "success" for errors too; `is_error` alone tells the two apart.
    const QJsonObject record{{"type", "result"}, {"subtype", "success"}, {"is_error", isError}, {"result", text}};
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

} // namespace tarvane::test

namespace tarvane {

void PrintTo(const ClaudeRunner::Event& event, std::ostream* out)
{
    // Indexed by the numeric value of the kind, so the order must match the enumerators of
    // Event::Kind.
    static const char* names[] = {"delta", "finished", "failed", "rewound"};
    *out << names[static_cast<int>(event.kind)] << "(\"" << event.text.left(200).toStdString() << "\")";
}

} // namespace tarvane
