/*
 * Turns one line of the child's JSON output into an event and strips wrapping from an answer's
 * text. parse() converts to UTF-8 for parseUtf8(), which reads a record and lets eventOf() choose;
 * a record that is neither a result nor a text delta gives no event.
 */
#include "assistant/ClaudeRunner.h"

#include "assistant/Prompt.h"
#include "assistant/StreamEvents.h"

#include <array>
#include <utility>

namespace tarvane {

namespace {

using Word = StreamRecord::Word;

// The error flag decides the kind, even when a result text is present.
ClaudeRunner::Event result(const StreamRecord& record)
{
    if (record.isErrorTrue)
        return ClaudeRunner::Event::failed(record.result ? record.result->toString() : QStringLiteral("Erreur inconnue."));
    return ClaudeRunner::Event::finished(record.result ? record.result->toString() : QString());
}

// The first line goes whole, including a language name after the fence. A text of one line leaves
// the list empty, hence the check before last().
QString withoutFence(const QString& text)
{
    QStringList lines = text.split(u'\n');
    lines.removeFirst();
    if (!lines.isEmpty() && Prompt::trimmedWhitespace(lines.last()) == u"```")
        lines.removeLast();
    return Prompt::trimmedWhitespaceAndLineBreaks(lines.join(u'\n'));
}

} // namespace

// The pointer refers into `record` and is valid only as long as that is.
const StreamRecord::Text* streamEvents::textDelta(const StreamRecord& record)
{
    const StreamRecord::Event& event = record.event;
    const StreamRecord::Delta& delta = event.delta;
    if (record.type != Word::streamEvent || !event.isObject || event.type != Word::contentBlockDelta
        || !delta.isObject || delta.type != Word::textDelta || !delta.text)
        return nullptr;
    return &*delta.text;
}

std::optional<ClaudeRunner::Event> streamEvents::eventOf(const StreamRecord& record)
{
    if (record.type == Word::result)
        return result(record);
    if (const StreamRecord::Text* text = textDelta(record))
        return ClaudeRunner::Event::delta(text->toString());
    return std::nullopt;
}

std::optional<ClaudeRunner::Event> ClaudeRunner::parseUtf8(QByteArrayView line)
{
    const auto record = StreamRecord::read(line);
    return record ? streamEvents::eventOf(*record) : std::nullopt;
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
        // A bare pair of quotes, size 2, is kept.
        if (answer.size() <= 2 || !answer.startsWith(QChar(open)) || !answer.endsWith(QChar(close)))
            continue;
        const QString inner = answer.mid(1, answer.size() - 2);
        // A closing mark inside means the outer marks may not be a pair: "a" et "b" stays as it
        // is. The loop goes on after a removal, so «“x”» becomes x.
        if (!inner.contains(QChar(close)))
            answer = Prompt::trimmedWhitespaceAndLineBreaks(inner);
    }
    return answer;
}

} // namespace tarvane
