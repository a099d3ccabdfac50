#include "assistant/ClaudeRunner.h"

#include "assistant/Prompt.h"
#include "assistant/StreamRecord.h"


#include <array>
#include <utility>

namespace tarvane {

namespace {

using Word = StreamRecord::Word;

std::optional<ClaudeRunner::Event> textDelta(StreamRecord::Event& event)
{
    if (!event.isObject || event.type != Word::contentBlockDelta)
        return std::nullopt;
    StreamRecord::Delta& delta = event.delta;
    if (!delta.isObject || delta.type != Word::textDelta || !delta.text)
        return std::nullopt;
    return ClaudeRunner::Event::delta(std::move(*delta.text));
}

ClaudeRunner::Event result(StreamRecord& record)
{
    if (record.isErrorTrue)
        return ClaudeRunner::Event::failed(std::move(record.result).value_or(QStringLiteral("Erreur inconnue.")));
    return ClaudeRunner::Event::finished(std::move(record.result).value_or(QString()));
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
    auto record = StreamRecord::read(line);
    if (!record || !record->type)
        return std::nullopt;
    switch (*record->type) {
    case Word::streamEvent: return textDelta(record->event);
    case Word::result: return result(*record);
    default: return std::nullopt;
    }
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
