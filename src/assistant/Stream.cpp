#include "assistant/ClaudeRunner.h"

#include "assistant/Prompt.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace tarvane {

namespace {

std::optional<ClaudeRunner::Event> textDelta(const QJsonObject& record)
{
    const QJsonValue event = record.value(u"event");
    if (!event.isObject() || event[u"type"].toString() != u"content_block_delta")
        return std::nullopt;
    const QJsonValue delta = event[u"delta"];
    if (!delta.isObject() || delta[u"type"].toString() != u"text_delta")
        return std::nullopt;
    const QJsonValue text = delta[u"text"];
    if (!text.isString())
        return std::nullopt;
    return ClaudeRunner::Event::delta(text.toString());
}

ClaudeRunner::Event result(const QJsonObject& record)
{
    const QJsonValue text = record.value(u"result");
    if (record.value(u"is_error") == QJsonValue(true))
        return ClaudeRunner::Event::failed(text.isString() ? text.toString() : QStringLiteral("Erreur inconnue."));
    return ClaudeRunner::Event::finished(text.toString());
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
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // Invalid bytes read as U+FFFD, as a decoded line would have them.
        document = QJsonDocument::fromJson(QString::fromUtf8(line).toUtf8(), &error);
    }
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject record = document.object();
    const QString type = record.value(u"type").toString();
    if (type == u"stream_event")
        return textDelta(record);
    if (type == u"result")
        return result(record);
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
