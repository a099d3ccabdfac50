// The assistant's standard output as the runner reads it: bytes in pieces of
// any size, each lent to the line buffer from a read buffer that is reused
// as soon as its lines are out, every line read as a stream record and made
// into an event. The first input byte chooses how the bytes are cut.
//
// Beyond not crashing: the lines are exactly the input's own; a string read
// onto the end of another reads as it does alone; and a line the reader
// takes, Qt's own JSON reader takes too, with the same values.
#include "FuzzCheck.h"

#include "assistant/ClaudeRunner.h"
#include "assistant/LineBuffer.h"
#include "assistant/StreamEvents.h"
#include "assistant/StreamRecord.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

using namespace tarvane;

namespace {

using Word = StreamRecord::Word;

std::optional<Word> wordOf(const QJsonValue& value)
{
    static constexpr std::pair<const char*, Word> words[] = {
        {"stream_event", Word::streamEvent},   {"result", Word::result},
        {"content_block_delta", Word::contentBlockDelta}, {"text_delta", Word::textDelta},
        {"message_start", Word::messageStart}, {"message_stop", Word::messageStop},
        {"system", Word::system},              {"api_retry", Word::apiRetry},
    };
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    for (const auto& [name, word] : words) {
        if (text == QLatin1String(name))
            return word;
    }
    return Word::other;
}

std::optional<QString> textOf(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The same JSON text for Qt's reader, which decodes a string written without
// escapes with QString::fromUtf8 and so drops a U+FEFF that opens it: every
// U+FEFF written as its escape, which Qt keeps. Outside a string both forms
// are invalid alike.
QByteArray withEscapedByteOrderMarks(QByteArray line)
{
    return line.replace("\xef\xbb\xbf", "\\ufeff");
}

std::optional<QString> decoded(const std::optional<StreamRecord::Text>& text)
{
    return text ? std::optional<QString>(text->toString()) : std::nullopt;
}

void checkDecoding(const std::optional<StreamRecord::Text>& text)
{
    if (!text)
        return;
    QString onto = QStringLiteral("déjà ");
    text->appendTo(onto);
    FUZZ_CHECK(onto == QStringLiteral("déjà ") + text->toString());
}

// Qt decodes invalid UTF-8 only in a text of its own, as the reader decodes
// each string; it lets some invalid lines through, so it judges only the
// lines the reader takes.
void checkAgainstQt(QByteArrayView line, const StreamRecord& record)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(withEscapedByteOrderMarks(line.toByteArray()), &error);
    if (error.error == QJsonParseError::IllegalUTF8String)
        document = QJsonDocument::fromJson(withEscapedByteOrderMarks(QString::fromUtf8(line).toUtf8()), &error);
    // Qt refuses a number too large for a double, which JSON allows.
    if (error.error == QJsonParseError::IllegalNumber)
        return;
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject top = document.object();
    FUZZ_CHECK(record.type == wordOf(top.value(QLatin1String("type"))));
    FUZZ_CHECK(record.subtype == wordOf(top.value(QLatin1String("subtype"))));
    FUZZ_CHECK(record.isErrorTrue == (top.value(QLatin1String("is_error")) == QJsonValue(true)));
    FUZZ_CHECK(decoded(record.result) == textOf(top.value(QLatin1String("result"))));

    const QJsonValue event = top.value(QLatin1String("event"));
    FUZZ_CHECK(record.event.isObject == event.isObject());
    if (!event.isObject())
        return;
    FUZZ_CHECK(record.event.type == wordOf(event[QLatin1String("type")]));
    const QJsonValue delta = event[QLatin1String("delta")];
    FUZZ_CHECK(record.event.delta.isObject == delta.isObject());
    if (!delta.isObject())
        return;
    FUZZ_CHECK(record.event.delta.type == wordOf(delta[QLatin1String("type")]));
    FUZZ_CHECK(decoded(record.event.delta.text) == textOf(delta[QLatin1String("text")]));
}

void readLine(QByteArrayView line)
{
    const std::optional<StreamRecord> record = StreamRecord::read(line);
    const std::optional<ClaudeRunner::Event> event = ClaudeRunner::parseUtf8(line);
    if (!record) {
        FUZZ_CHECK(!event);
        return;
    }
    FUZZ_CHECK(event == streamEvents::eventOf(*record));
    checkDecoding(record->result);
    checkDecoding(record->event.delta.text);
    checkAgainstQt(line, *record);
}

// The length of the i-th piece: the whole stream at once, single bytes, or
// lengths that vary from piece to piece.
qsizetype pieceLength(std::uint8_t cut, qsizetype index, qsizetype left)
{
    if (cut < 16)
        return left;
    if (cut < 32)
        return 1;
    const auto spread = static_cast<qsizetype>(cut);
    return std::min(left, 1 + (index * 7919 + spread * 31) % spread);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t cut = data[0];
    const QByteArrayView stream(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size) - 1);

    QList<QByteArray> expected;
    qsizetype start = 0;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        if (stream[i] == '\n') {
            expected.append(stream.sliced(start, i - start).toByteArray());
            start = i + 1;
        }
    }

    LineBuffer lines;
    QList<QByteArray> seen;
    qsizetype at = 0;
    for (qsizetype index = 0; at < stream.size(); ++index) {
        const qsizetype length = pieceLength(cut, index, stream.size() - at);
        // A read buffer of the piece's own size, so that a byte read past it is caught.
        auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(length));
        std::memcpy(buffer.get(), stream.data() + at, static_cast<std::size_t>(length));
        const bool lent = (cut >> (index % 8)) & 1;
        if (lent)
            lines.lend(QByteArrayView(buffer.get(), length));
        else
            lines.append(QByteArrayView(buffer.get(), length));
        while (const auto line = lines.nextLine()) {
            seen.append(line->toByteArray());
            readLine(*line);
        }
        lines.keepLent();
        // The buffer is filled anew by the next read: nothing may still point into it.
        std::memset(buffer.get(), 0x5a, static_cast<std::size_t>(length));
        buffer.reset();
        at += length;
    }
    FUZZ_CHECK(seen == expected);
    FUZZ_CHECK(lines.pendingSize() == stream.size() - start);
    FUZZ_CHECK(!lines.nextLine());
    return 0;
}
