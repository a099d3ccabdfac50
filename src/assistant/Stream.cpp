#include "assistant/ClaudeRunner.h"

#include "assistant/Prompt.h"
#include "assistant/StreamRecord.h"


#include <array>
#include <utility>

namespace tarvane {

namespace {

bool holds(const std::optional<QString>& text, QLatin1StringView expected)
{
    return text && *text == expected;
}

std::optional<ClaudeRunner::Event> textDelta(const StreamRecord::Event& event)
{
    if (!event.isObject || !holds(event.type, QLatin1StringView("content_block_delta")))
        return std::nullopt;
    const StreamRecord::Delta& delta = event.delta;
    if (!delta.isObject || !holds(delta.type, QLatin1StringView("text_delta")) || !delta.text)
        return std::nullopt;
    return ClaudeRunner::Event::delta(*delta.text);
}

ClaudeRunner::Event result(const StreamRecord& record)
{
    if (record.isErrorTrue)
        return ClaudeRunner::Event::failed(record.result.value_or(QStringLiteral("Erreur inconnue.")));
    return ClaudeRunner::Event::finished(record.result.value_or(QString()));
}

QString withoutFence(const QString& text)
{
    QStringList lines = text.split(u'\n');
    lines.removeFirst();
    if (!lines.isEmpty() && Prompt::trimmedWhitespace(lines.last()) == u"```")
        lines.removeLast();
    return Prompt::trimmedWhitespaceAndLineBreaks(lines.join(u'\n'));
}

} // namespace

std::optional<ClaudeRunner::Event> ClaudeRunner::parseUtf8(QByteArrayView line)
{
    const auto record = StreamRecord::read(line);
    if (!record || !record->type)
        return std::nullopt;
    if (*record->type == QLatin1StringView("stream_event"))
        return textDelta(record->event);
    if (*record->type == QLatin1StringView("result"))
        return result(*record);
    return std::nullopt;
}

std::optional<ClaudeRunner::Event> ClaudeRunner::parse(const QString& line)
{
    return parseUtf8(line.toUtf8());
}

QString ClaudeRunner::tidy(const QString& text)
{
    QString answer = Prompt::trimmedWhitespaceAndLineBreaks(text);
    if (answer.startsWith(u"```"))
        answer = withoutFence(answer);
    static constexpr std::array<std::pair<char16_t, char16_t>, 3> quotes{
        {{u'"', u'"'}, {u'\u00AB', u'\u00BB'}, {u'\u201C', u'\u201D'}}};
    for (const auto& [open, close] : quotes) {
        if (answer.size() <= 2 || !answer.startsWith(QChar(open)) || !answer.endsWith(QChar(close)))
            continue;
        const QString inner = answer.mid(1, answer.size() - 2);
        if (!inner.contains(QChar(close)))
            answer = Prompt::trimmedWhitespaceAndLineBreaks(inner);
    }
    return answer;
}

} // namespace tarvane
