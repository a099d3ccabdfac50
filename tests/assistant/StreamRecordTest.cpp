/*
 * Checks the hand-written JSON reader behind StreamRecord::read and ClaudeRunner::parseUtf8, both
 * on fixed lines and against Qt's JSON parser. StreamRecord::read yields the fields of a record,
 * while parseUtf8 yields an event or nothing, so a valid line may give a record and still no
 * event. Fixed tables pin down the JSON grammar, repeated keys, byte order marks and the fields
 * that separate attempts. Generated and damaged lines then go through both readers, with
 * referenceParse supplying the expected event. Lines in the CLI's own layout are also read with a
 * space in front, which forces the full reader and shows that both roads agree.
 */
#include "RunnerTestSupport.h"

#include "assistant/ClaudeRunner.h"
#include "assistant/StreamRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace tarvane {
namespace {

using Event = ClaudeRunner::Event;

// The same reading rules on Qt's own JSON document, as an oracle for the
// hand-written reader.
std::optional<Event> referenceParse(const QByteArray& line)
{
    QJsonParseError error;
    // Qt refuses invalid UTF-8, whereas the reader under test accepts it inside strings. The
    // second attempt decodes and re-encodes the line, which turns bad bytes into U+FFFD: a text of
    // `a` and the byte FF is then read as `a` followed by U+FFFD.
    QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error == QJsonParseError::IllegalUTF8String)
        document = QJsonDocument::fromJson(QString::fromUtf8(line).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject record = document.object();
    const QJsonValue type = record.value("type");
    // Comparing whole values makes a missing or non-string type match neither branch, without a
    // separate check.
    if (type == QJsonValue("stream_event")) {
        const QJsonValue event = record.value("event");
        if (!event.isObject() || event["type"] != QJsonValue("content_block_delta"))
            return std::nullopt;
        const QJsonValue delta = event["delta"];
        // An empty string is still a delta; only a text that is missing or not a string gives
        // nothing.
        if (!delta.isObject() || delta["type"] != QJsonValue("text_delta") || !delta["text"].isString())
            return std::nullopt;
        return Event::delta(delta["text"].toString());
    }
    if (type == QJsonValue("result")) {
        const QJsonValue text = record.value("result");
        // Only the JSON value true marks a failure. A 1 or the string "true" still gives a
        // finished event.
        if (record.value("is_error") == QJsonValue(true))
            return Event::failed(text.isString() ? text.toString() : "Erreur inconnue.");
        // toString() is empty for anything but a string, so a result of 3 finishes with an empty
        // text, where a failure would get the fallback message.
        return Event::finished(text.toString());
    }
    return std::nullopt;
}

// One line and whether the reader must accept it as a JSON object, whatever its members are.
struct StrictCase {
    const char* name;
    QByteArray line;
    bool valid;
};

// Found by GoogleTest through the namespace of the type, so a failing case is shown by its name
// instead of a dump of its bytes.
void PrintTo(const StrictCase& strictCase, std::ostream* out) { *out << strictCase.name; }

class StrictJsonTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictJsonTest, AcceptsExactlyValidJson)
{
    // Asks only whether a record comes back. The line `{}` passes here although it has no type and
    // would give no event.
    EXPECT_EQ(StreamRecord::read(GetParam().line).has_value(), GetParam().valid) << GetParam().line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StrictJsonTest,
    ::testing::Values(
        StrictCase{"emptyObject", "{}", true},
        StrictCase{"allWhitespaceKinds", " \t\r\n{ \"a\" : [ 1 , { } ] }\r\n\t ", true},
        StrictCase{"numbers", R"({"a":[0,-0,12,-3.25,1e5,1E+5,2e-3,0.5e10,1e400]})", true},
        StrictCase{"literals", R"({"a":[true,false,null]})", true},
        StrictCase{"escapes", R"({"a":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\ud800"})", true},
        StrictCase{"rawUnicode", "{\"a\":\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x99\x82\"}", true},
        StrictCase{"invalidUtf8InString", "{\"a\":\"\xc3(\xff\"}", true},
        StrictCase{"leadingZero", R"({"a":01})", false},
        StrictCase{"bareFraction", R"({"a":1.})", false},
        StrictCase{"dotFirst", R"({"a":.5})", false},
        StrictCase{"plusSign", R"({"a":+1})", false},
        StrictCase{"lonelyMinus", R"({"a":-})", false},
        StrictCase{"emptyExponent", R"({"a":1e})", false},
        StrictCase{"hexNumber", R"({"a":0x10})", false},
        StrictCase{"unknownEscape", R"({"a":"\x41"})", false},
        StrictCase{"shortUnicodeEscape", R"({"a":"\u12"})", false},
        StrictCase{"badHexInEscape", R"({"a":"\u12g4"})", false},
        StrictCase{"rawControlCharacter", "{\"a\":\"\x01\"}", false},
        StrictCase{"rawLineFeedInString", "{\"a\":\"x\ny\"}", false},
        StrictCase{"unterminatedString", R"({"a":"abc})", false},
        StrictCase{"trailingComma", R"({"a":1,})", false},
        StrictCase{"trailingCommaInArray", R"({"a":[1,]})", false},
        StrictCase{"missingColon", R"({"a" 1})", false},
        StrictCase{"singleQuotes", R"({'a':1})", false},
        StrictCase{"bareKey", R"({a:1})", false},
        StrictCase{"truncatedLiteral", R"({"a":tru})", false},
        StrictCase{"capitalLiteral", R"({"a":True})", false},
        StrictCase{"byteOrderMark", "\xef\xbb\xbf{}", false},
        StrictCase{"verticalTab", "{}\x0b", false},
        StrictCase{"nulAfter", QByteArray("{}\0", 3), false},
        StrictCase{"twoObjects", "{}{}", false},
        StrictCase{"comment", "{} // x", false},
        StrictCase{"nothing", "", false},
        StrictCase{"onlySpaces", "   ", false},
        StrictCase{"topLevelArray", "[]", false},
        StrictCase{"topLevelString", R"("a")", false},
        StrictCase{"topLevelNumber", "3", false},
        StrictCase{"deepButAllowed", "{\"a\":" + QByteArray(510, '[') + QByteArray(510, ']') + "}", true},
        StrictCase{"tooDeep", "{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamRecordTest, KeysAreComparedAfterTheirEscapes)
{
    const auto record = StreamRecord::read(R"({"typ\u0065":"result","r\u0065sult":"\u00c9t\u00e9"})");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, StreamRecord::Word::result);
    EXPECT_EQ(record->result->toString(), u"Été"_qs);
}

// Decoding onto a string must read as a string of its own does, whatever the
// bytes: ASCII, other UTF-8, invalid or cut sequences, a byte order mark.
TEST(StreamRecordTest, ATextDecodedOntoAStringReadsAsItsOwnString)
{
    // Bytes are drawn from this pool one at a time, not by character, so the sequences for é or
    // the emoji come out whole, cut or out of order. FF and ED A0 80, an encoded surrogate, are
    // invalid even when whole.
    const QByteArray pool = QByteArray("aZ ~\x7f") + "\xc3\xa9\xe2\x80\x99\xf0\x9f\x99\x82\xef\xbb\xbf\xff\xc3\x80\xed\xa0\x80";
    // The fixed seed makes a failing round repeat on the next run.
    QRandomGenerator random(11);
    for (int round = 0; round < 3000; ++round) {
        QByteArray raw;
        for (int length = random.bounded(0, 40); length > 0; --length)
            raw += pool[random.bounded(pool.size())];
        // The pool holds no backslash, so the flag is true exactly when the raw bytes contain an
        // escape. The insertion point may be either end or the inside of a multi-byte sequence,
        // which the escape then cuts in two.
        const bool escaped = random.bounded(4) == 0;
        if (escaped)
            raw.insert(random.bounded(raw.size() + 1), "\\u00e9");
        const StreamRecord::Text text{raw, escaped};
        // The target is not empty, so bytes that open the text do not open the string they are
        // added to. That is where a decoder that drops a leading byte order mark would give two
        // different readings.
        QString onto = u"début "_qs;
        text.appendTo(onto);
        ASSERT_EQ(onto, u"début "_qs + text.toString()) << raw.toHex().toStdString();
        // QString::fromUtf8 drops a byte order mark that opens its bytes; a string keeps it.
        const QString opening = raw.startsWith("\xef\xbb\xbf") ? QString(QChar(0xFEFF)) : QString();
        // QString::fromUtf8 knows nothing of JSON escapes, so it can only confirm texts without
        // one.
        if (!escaped)
            ASSERT_EQ(text.toString(), opening + QString::fromUtf8(raw)) << raw.toHex().toStdString();
    }
}

// U+FEFF is a character like any other in a string, written as it is or
// escaped, at the string's start or after an escape: an answer that holds
// one gets it whole, streamed piece by piece or as the final text.
TEST(StreamRecordTest, AByteOrderMarkInAStringIsKept)
{
    const QString mark(QChar(0xFEFF));
    // `text` is JSON source, spliced into the lines below as it stands: `\\n` here is an escape
    // for the reader to decode, while the mark is written as its three raw bytes.
    const struct {
        const char* name;
        QByteArray text;
        QString expected;
    } cases[] = {
        {"opening the string", "\xef\xbb\xbf" "Salut", mark + u"Salut"_qs},
        {"opening a string with escapes", "\xef\xbb\xbf" "Salut\\n", mark + u"Salut\n"_qs},
        {"right after an escape", "Salut\\n\xef\xbb\xbf" "toi", u"Salut\n"_qs + mark + u"toi"_qs},
        {"in the middle", "Sa\xef\xbb\xbf" "lut \xc3\xa0 toi", u"Sa"_qs + mark + u"lut à toi"_qs},
        {"escaped", "\\ufeffSalut", mark + u"Salut"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray delta = R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,)"
                                 R"("delta":{"type":"text_delta","text":")" + c.text + R"("}},"session_id":"s"})";
        EXPECT_EQ(ClaudeRunner::parseUtf8(delta), Event::delta(c.expected));
        // parseUtf8 returns a string of its own; this second reading takes the same text through
        // appendTo, the way that adds to an existing string.
        const auto record = StreamRecord::read(delta);
        ASSERT_TRUE(record && record->event.delta.text);
        QString onto = u"début "_qs;
        record->event.delta.text->appendTo(onto);
        EXPECT_EQ(onto, u"début "_qs + c.expected);
        EXPECT_EQ(ClaudeRunner::parseUtf8(R"({"type":"result","result":")" + c.text + R"("})"), Event::finished(c.expected));
    }
}

TEST(StreamRecordTest, TheLastOfARepeatedKeyCounts)
{
    // The later false overrides the earlier true, so the event is finished with "b", not failed.
    EXPECT_EQ(ClaudeRunner::parseUtf8(R"({"type":"result","result":"a","result":"b","is_error":true,"is_error":false})"),
              Event::finished("b"));
    // The last value counts even when its type is wrong: 3 replaces "a" and leaves an empty text,
    // with no return to the earlier string.
    EXPECT_EQ(ClaudeRunner::parseUtf8(R"({"type":"result","result":"a","result":3})"), Event::finished(""));
    // An event object replaced by a string no longer counts as an event.
    EXPECT_EQ(ClaudeRunner::parseUtf8(
                  R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"x"}},"event":"y"})"),
              std::nullopt);
    // A repeated object replaces the first one whole and is not merged with it. The second delta
    // has no text, so the "x" of the first must not survive.
    EXPECT_EQ(ClaudeRunner::parseUtf8(
                  R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"x"},"delta":{"type":"text_delta"}}})"),
              std::nullopt);
}

// Random JSON texts made by Qt's writer are always valid; both readers must
// agree on each of them.
QJsonValue randomValue(QRandomGenerator& random, int depth);

QString randomText(QRandomGenerator& random)
{
    // The emoji takes two of the 17 units and stands last. Drawing either half adds the whole
    // pair, so a text never holds a lone surrogate, but it can be longer than `length`.
    static const char16_t pool[] = u"ab \"\\/\n\t\u0001\u007f\u00e9\u00ab\u00bb\u2028\u20ac\U0001F642";
    QString text;
    const int length = random.bounded(8);
    for (int i = 0; i < length; ++i) {
        // std::size counts the terminating zero, so one is taken off to keep it from being drawn.
        const int at = random.bounded(static_cast<int>(std::size(pool) - 1));
        // Keep a surrogate pair whole.
        if (QChar::isLowSurrogate(pool[at]))
            text += QString(QChar(pool[at - 1])) + QChar(pool[at]);
        else if (QChar::isHighSurrogate(pool[at]))
            text += QString(QChar(pool[at])) + QChar(pool[at + 1]);
        else
            text += QChar(pool[at]);
    }
    return text;
}

QJsonObject randomObject(QRandomGenerator& random, int depth, const QStringList& keys)
{
    QJsonObject object;
    // Up to four insertions, but a key drawn twice replaces its first value. Repeated keys
    // therefore cannot come from this generator and are tested by hand above.
    const int members = random.bounded(5);
    for (int i = 0; i < members; ++i)
        object.insert(keys[random.bounded(keys.size())], randomValue(random, depth + 1));
    return object;
}

QJsonValue randomValue(QRandomGenerator& random, int depth)
{
    // The keys and words are those the reader looks for, so they also turn up in wrong places and
    // with wrong types.
    static const QStringList keys{"type", "event", "delta", "text", "result", "is_error", "index", "x"};
    static const QStringList words{"stream_event", "result", "content_block_delta", "text_delta", "assistant"};
    // Beyond depth 3 the array and object cases are out of range, which ends the recursion: a
    // value at depth 4 is always a scalar.
    switch (random.bounded(depth > 3 ? 6 : 8)) {
    case 0: return QJsonValue(random.bounded(2) == 0);
    // Eighths from -125 to 124.875 are exact in binary, so writing and reading them back loses
    // nothing.
    case 1: return QJsonValue(random.bounded(-1000, 1000) / 8.0);
    case 2: return QJsonValue::Null;
    case 3: return words[random.bounded(words.size())];
    case 4: return randomText(random);
    // Draws the two record types more often than the word list alone would.
    case 5: return random.bounded(2) == 0 ? QJsonValue(words[0]) : QJsonValue(words[1]);
    case 6: return QJsonArray{randomValue(random, depth + 1), randomValue(random, depth + 1)};
    default: return randomObject(random, depth, keys);
    }
}

QJsonObject randomRecord(QRandomGenerator& random)
{
    QJsonObject record = randomObject(random, 0, {"index", "x", "session_id"});
    // One record in three is built as a stream event, one as a result, and one from random members
    // under the keys that matter.
    const int shape = random.bounded(3);
    if (shape == 0) {
        QJsonObject delta = randomObject(random, 2, {"type", "text", "x"});
        // Two deltas in three get a proper type and text. With three event types in four and four
        // `delta` members in five kept right below, at least about 2/3 * 3/4 * 4/5 = 40% of these
        // records hold a readable text delta.
        if (random.bounded(3) > 0) {
            delta.insert("type", "text_delta");
            delta.insert("text", randomText(random));
        }
        QJsonObject event = randomObject(random, 1, {"type", "index"});
        event.insert("type", random.bounded(4) > 0 ? "content_block_delta" : "message_start");
        event.insert("delta", random.bounded(5) > 0 ? QJsonValue(delta) : randomValue(random, 2));
        record.insert("type", "stream_event");
        record.insert("event", event);
    } else if (shape == 1) {
        record.insert("type", "result");
        // A third of the flags are arbitrary values, which checks that nothing but true counts as
        // a failure.
        record.insert("is_error", random.bounded(3) == 0 ? randomValue(random, 1) : QJsonValue(random.bounded(2) == 0));
        record.insert("result", random.bounded(4) > 0 ? QJsonValue(randomText(random)) : randomValue(random, 1));
    } else {
        // Replaces the members drawn above, so the record may lack a type or have one of any JSON
        // kind.
        record = randomObject(random, 0, {"type", "event", "result", "is_error"});
    }
    return record;
}

TEST(StreamRecordTest, AgreesWithQtOnGeneratedRecords)
{
    QRandomGenerator random(20261222);
    // Each result record gives an event, about 6700 of the 20000, and stream records add some 2700
    // more, so the floor of 5000 leaves ample room for chance.
    int events = 0;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray line = QJsonDocument(randomRecord(random)).toJson(QJsonDocument::Compact);
        const auto expected = referenceParse(line);
        // Also compares the empty outcome: a line that gives no event in one reader must give none
        // in the other.
        ASSERT_EQ(ClaudeRunner::parseUtf8(line), expected) << line.toStdString();
        events += expected.has_value();
    }
    // The generator reaches every kind of outcome, not only "nothing".
    EXPECT_GT(events, 5000);
}

TEST(StreamRecordTest, WhatItAcceptsQtReadsTheSameWay)
{
    // Damaged copies of real records: a byte changed, dropped or doubled.
    const QList<QByteArray> samples{
        test::deltaLine(u"Voilà « ça »\n"_qs).toUtf8(), test::resultLine(u"Fini — ok"_qs, false).toUtf8(),
        test::resultLine("Erreur", true).toUtf8(),
        R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a\u00e9\"b"}},"session_id":"s","parent_tool_use_id":null})"};
    QRandomGenerator random(42);
    int accepted = 0;
    for (int i = 0; i < 30000; ++i) {
        // A copy, so the damage of one round never carries over to the next.
        QByteArray line = samples[random.bounded(samples.size())];
        // The position is always a byte that exists, so each of the three changes below is within
        // the line.
        const int at = random.bounded(line.size());
        switch (random.bounded(3)) {
        case 0: line[at] = static_cast<char>(random.bounded(256)); break;
        case 1: line.remove(at, 1); break;
        default: line.insert(at, line[at]); break;
        }
        // The check runs one way only. A line without an event is skipped, because Qt may accept
        // JSON that this reader rightly refuses.
        const auto ours = ClaudeRunner::parseUtf8(line);
        if (!ours)
            continue;
        // Counted so that a reader refusing nearly everything cannot pass with hardly a comparison
        // made.
        ++accepted;
        ASSERT_EQ(ours, referenceParse(line)) << line.toStdString();
    }
    EXPECT_GT(accepted, 1000);
}

// Text deltas laid out as the CLI writes them, which the reader takes by a
// shorter road; every other layout must read the same.
const QByteArray cliDelta =
    R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"mot "}},)"
    R"("session_id":"0f9c7a52","parent_tool_use_id":null,"uuid":"5a1e3f8e","api_message_id":"msg_01"})";

// A line and the event it must give. An empty `expected` covers both invalid JSON and valid
// records that carry nothing to report, such as another kind of delta.
struct LayoutCase {
    const char* name;
    QByteArray line;
    std::optional<Event> expected;
};

void PrintTo(const LayoutCase& layoutCase, std::ostream* out) { *out << layoutCase.name; }

class DeltaLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// A leading space is allowed JSON that the shorter road does not take, so it
// gives the full reader's reading of the same line. Qt's reader lets some
// invalid lines through (raw control characters, unknown escapes), so it
// only judges what is accepted.
void expectSameReading(const QByteArray& line)
{
    // The ASSERT macros return from the function on failure, which is why this one returns void
    // and leaves it to its caller to notice.
    const auto event = ClaudeRunner::parseUtf8(line);
    ASSERT_EQ(event, ClaudeRunner::parseUtf8(" " + line)) << line.toStdString();
    if (event) {
        ASSERT_EQ(event, referenceParse(line)) << line.toStdString();
    }
}

TEST_P(DeltaLayoutTest, ReadsAsTheFullReaderDoes)
{
    // The fixed expectation is needed beside the comparison, since both roads could agree on a
    // wrong reading.
    EXPECT_EQ(ClaudeRunner::parseUtf8(GetParam().line), GetParam().expected);
    expectSameReading(GetParam().line);
}

QByteArray withText(const QByteArray& text)
{
    // The text goes in as JSON source, so callers write their own escapes and may pass invalid
    // bytes. The pattern must match the text member of cliDelta exactly, spaces included;
    // otherwise the line would come back unchanged.
    QByteArray line = cliDelta;
    return line.replace(R"("text":"mot ")", R"("text":")" + text + '"');
}

// The cases that add members after the event matter most: a later `type`, `event` or `text`
// overrides the earlier one, so the shorter road cannot stop once it has the text. A `text` at the
// top level is different and must leave the delta alone. An index of "0" still gives the delta,
// while 01 is not valid JSON and refuses the whole line. The literal holding the byte 01 is split
// because the digits after it would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, DeltaLayoutTest,
    ::testing::Values(
        LayoutCase{"cliLayout", cliDelta, Event::delta("mot ")},
        LayoutCase{"nothingAfterTheEvent", cliDelta.first(cliDelta.indexOf(",\"session_id")) + "}", Event::delta("mot ")},
        LayoutCase{"emptyText", withText(""), Event::delta("")},
        LayoutCase{"escapedText", withText(R"(l\u2019\u00e9t\u00e9\n\"x\" \\ \ud83d\ude42)"), Event::delta(u"l’été\n\"x\" \\ 🙂"_qs)},
        LayoutCase{"rawUnicodeText", withText("\xc3\xa0 \xc2\xab \xf0\x9f\x99\x82"), Event::delta(u"à « 🙂"_qs)},
        LayoutCase{"invalidUtf8Text", withText("a\xc3(\xff"), Event::delta(QString::fromUtf8("a\xc3(\xff"))},
        LayoutCase{"rawControlInText", withText("a\x01b"), std::nullopt},
        LayoutCase{"otherIndex", QByteArray(cliDelta).replace("\"index\":0", "\"index\":12"), Event::delta("mot ")},
        LayoutCase{"indexWithLeadingZero", QByteArray(cliDelta).replace("\"index\":0", "\"index\":01"), std::nullopt},
        LayoutCase{"indexAsString", QByteArray(cliDelta).replace("\"index\":0", "\"index\":\"0\""), Event::delta("mot ")},
        LayoutCase{"leadingSpace", " " + cliDelta, Event::delta("mot ")},
        LayoutCase{"spaceAfterAColon", QByteArray(cliDelta).replace("\"type\":\"text_delta\"", "\"type\": \"text_delta\""), Event::delta("mot ")},
        LayoutCase{"trailingSpaces", cliDelta + " \t", Event::delta("mot ")},
        LayoutCase{"trailingGarbage", cliDelta + "x", std::nullopt},
        LayoutCase{"trailingComma", cliDelta.chopped(1) + ",}", std::nullopt},
        LayoutCase{"unclosed", cliDelta.chopped(1), std::nullopt},
        LayoutCase{"indexLast", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"a"},"index":0}})", Event::delta("a")},
        LayoutCase{"typeAfterText", R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"text":"a","type":"text_delta"}}})", Event::delta("a")},
        LayoutCase{"escapedKey", QByteArray(cliDelta).replace("\"text\":", "\"t\\u0065xt\":"), Event::delta("mot ")},
        LayoutCase{"otherDeltaKind", QByteArray(cliDelta).replace("text_delta", "input_json_delta"), std::nullopt},
        LayoutCase{"secondTextInDelta", QByteArray(cliDelta).replace("\"mot \"}}", "\"mot \",\"text\":\"b\"}}"), Event::delta("b")},
        LayoutCase{"laterTypeAmongOtherMembers",
                   QByteArray(cliDelta).replace(R"("uuid")", R"("type":"result","result":"fin","uuid")"), Event::finished("fin")},
        LayoutCase{"otherValuesAfterTheEvent",
                   cliDelta.chopped(1) + R"(,"n":-1.5e3,"b":true,"o":{"k":[1,"\u00e9"]},"s":"a\"b","t\u0065xt":"c"})",
                   Event::delta("mot ")},
        LayoutCase{"spacesAroundAColonAfterTheEvent", QByteArray(cliDelta).replace(R"("uuid":)", R"("uuid" : )"), Event::delta("mot ")},
        LayoutCase{"colonMissingAfterTheEvent", QByteArray(cliDelta).replace(R"("uuid":)", R"("uuid")"), std::nullopt},
        LayoutCase{"nullCutShort", QByteArray(cliDelta).replace("null", "nul"), std::nullopt},
        LayoutCase{"nullRunsOn", QByteArray(cliDelta).replace("null", "nullx"), std::nullopt},
        LayoutCase{"rawControlAfterTheEvent", QByteArray(cliDelta).replace("5a1e3f8e", "5a1e\x01" "3f8e"), std::nullopt},
        LayoutCase{"laterTypeWins", cliDelta.chopped(1) + R"(,"type":"result","result":"fin"})", Event::finished("fin")},
        LayoutCase{"laterEventWins", cliDelta.chopped(1) + R"(,"event":{"type":"message_stop"}})", std::nullopt},
        LayoutCase{"laterTextDeltaWins", cliDelta.chopped(1) + R"(,"event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"b"}}})", Event::delta("b")}),
    [](const auto& info) { return std::string(info.param.name); });

// What tells the attempts at an answer apart: the block of a delta, the end
// of a message the CLI gave up on, its notice that it tries again.
struct AttemptCase {
    const char* name;
    QByteArray line;
    // Empty when the record has no event at all, as with system records.
    std::optional<StreamRecord::Word> eventType;
    // Set only for a whole number; 1.5 or "3" leaves it empty without harming the rest of the
    // record.
    std::optional<qint64> index;
    // The first block that is dropped. Empty means that the message was not given up on, which
    // differs from 0, where all its blocks go.
    std::optional<qint64> abandonedFrom;
    // Has a default so that cases about stream events can leave it out.
    bool isRetry = false;
};

void PrintTo(const AttemptCase& attemptCase, std::ostream* out) { *out << attemptCase.name; }

class AttemptRecordTest : public ::testing::TestWithParam<AttemptCase> {};

TEST_P(AttemptRecordTest, ReadsWhatTellsTheAttemptsApart)
{
    using Word = StreamRecord::Word;
    const AttemptCase& c = GetParam();
    // The space keeps the second reading off the shorter road, so the index and the other fields
    // are checked on both.
    for (const QByteArray& line : {c.line, " " + c.line}) {
        const auto record = StreamRecord::read(line);
        ASSERT_TRUE(record) << line.toStdString();
        EXPECT_EQ(record->event.type, c.eventType);
        EXPECT_EQ(record->event.index, c.index);
        EXPECT_EQ(record->abandonedFrom, c.abandonedFrom);
        // Both words are required: a system record with another subtype, such as "init", is no
        // retry.
        EXPECT_EQ(record->type == Word::system && record->subtype == Word::apiRetry, c.isRetry);
    }
}

// A message given up on from block 1, which leaves block 0 standing. The cases below damage this
// line to cover the other forms of the member.
const QByteArray cliStop =
    R"({"type":"stream_event","event":{"type":"message_stop"},"session_id":"s","parent_tool_use_id":null,)"
    R"("uuid":"u","api_message_id":"msg_1","abandoned_blocks":{"api_message_id":"msg_1","from_block_index":1}})";

// A given-up message with an unusable first block counts as dropped from the start: with the index
// missing or -4 the reader must answer 0. If `abandoned_blocks` is null instead of an object,
// nothing was given up and the field stays empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, AttemptRecordTest,
    ::testing::Values(
        AttemptCase{"cliDelta", cliDelta, StreamRecord::Word::contentBlockDelta, 0, std::nullopt},
        AttemptCase{"cliDeltaOfAnotherBlock", QByteArray(cliDelta).replace(R"("index":0)", R"("index":37)"),
                    StreamRecord::Word::contentBlockDelta, 37, std::nullopt},
        AttemptCase{"indexLast",
                    R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"a"},"index":2}})",
                    StreamRecord::Word::contentBlockDelta, 2, std::nullopt},
        AttemptCase{"indexNotWhole", QByteArray(cliDelta).replace(R"("index":0)", R"("index":1.5)"),
                    StreamRecord::Word::contentBlockDelta, std::nullopt, std::nullopt},
        AttemptCase{"indexAsString", QByteArray(cliDelta).replace(R"("index":0)", R"("index":"3")"),
                    StreamRecord::Word::contentBlockDelta, std::nullopt, std::nullopt},
        AttemptCase{"messageStart",
                    R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"msg_2","content":[]}},"session_id":"s"})",
                    StreamRecord::Word::messageStart, std::nullopt, std::nullopt},
        AttemptCase{"messageStopThatEnds", R"({"type":"stream_event","event":{"type":"message_stop"},"session_id":"s"})",
                    StreamRecord::Word::messageStop, std::nullopt, std::nullopt},
        AttemptCase{"messageStopGivenUp", cliStop, StreamRecord::Word::messageStop, std::nullopt, 1},
        AttemptCase{"givenUpWithoutAnIndex", QByteArray(cliStop).replace(R"(,"from_block_index":1)", ""),
                    StreamRecord::Word::messageStop, std::nullopt, 0},
        AttemptCase{"givenUpFromANegativeIndex", QByteArray(cliStop).replace(":1}}", ":-4}}"),
                    StreamRecord::Word::messageStop, std::nullopt, 0},
        AttemptCase{"abandonedBlocksNotAnObject",
                    QByteArray(cliStop).replace(R"({"api_message_id":"msg_1","from_block_index":1})", "null"),
                    StreamRecord::Word::messageStop, std::nullopt, std::nullopt},
        AttemptCase{"retry",
                    R"({"type":"system","subtype":"api_retry","attempt":1,"max_retries":10,"error_status":null,"error":"unknown"})",
                    std::nullopt, std::nullopt, std::nullopt, true},
        AttemptCase{"otherSystemRecord", R"({"type":"system","subtype":"init","cwd":"/tmp"})", std::nullopt, std::nullopt,
                    std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamRecordTest, DamagedCliDeltasReadAsTheFullReaderDoes)
{
    // Every byte of the line changed to each of these, dropped or doubled.
    const QByteArray replacements = QByteArray(" \"\\{}[],:0-ex\x01\xc3\xff") + '\0';
    for (const QByteArray& line : {cliDelta, withText(R"(a\u00e9\n)")}) {
        for (qsizetype at = 0; at < line.size(); ++at) {
            // With the 17 replacement bytes below, each position gives 19 variants. Some
            // replacements equal the byte already there and leave the line intact, which must read
            // the same as well.
            QList<QByteArray> damaged{QByteArray(line).remove(at, 1), QByteArray(line).insert(at, line[at])};
            for (const char byte : replacements)
                damaged << QByteArray(line).replace(at, 1, QByteArray(1, byte));
            // A fatal failure inside expectSameReading only leaves that function; the macro makes
            // it end this test too, at the first variant that differs.
            for (const QByteArray& variant : damaged)
                ASSERT_NO_FATAL_FAILURE(expectSameReading(variant));
        }
    }
}

} // namespace
} // namespace tarvane
