/*
 * Feeds the stream code from the raw bytes up to the finished text. LineBuffer cuts incoming
 * pieces into lines, ClaudeRunner::parse and parseUtf8 turn a line into one event or none, and
 * tidy strips the wrapping from a whole answer. ErrorText collects error output separately, within
 * a size limit. Parsing and tidying run from tables of named cases, while the buffers are driven
 * with cuts placed inside characters and lines, since a read may end at any byte.
 */
#include "RunnerTestSupport.h"

#include "assistant/ClaudeRun.h"
#include "assistant/ClaudeRunner.h"
#include "assistant/ErrorText.h"
#include "assistant/LineBuffer.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace tarvane {
namespace {

using Event = ClaudeRunner::Event;

struct ParseCase {
    // Becomes part of the GoogleTest test name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    QString line;
    // nullopt means that the line yields no event at all, which is a different outcome from a
    // delta or a result whose text is empty.
    std::optional<Event> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter,
// so a failing hugeLine case is identified by its name and not by a dump of its megabytes.
void PrintTo(const ParseCase& parseCase, std::ostream* out) { *out << parseCase.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheEventOfTheLine)
{
    EXPECT_EQ(ClaudeRunner::parse(GetParam().line), GetParam().expected);
}

// 5,242,880 characters, each two bytes in UTF-8, so the text alone would take 10 MiB on the wire.
// The hugeLine case needs it to come back complete.
const QString bigText(5 * 1024 * 1024, u'é');

// The cases fix how strict the parser is. Only a JSON true marks an error: "true" as a string and
// 1 as a number still give finished. A failed result without a string to show falls back to a
// fixed message, and a successful one without text finishes empty. Blanks around the object are
// accepted, but other text after it, or a missing last brace, discards the whole line. Types are
// compared with case, so "Result" is not "result".
INSTANTIATE_TEST_SUITE_P(
    Records, ParseTest,
    ::testing::Values(
        ParseCase{"textDelta", test::deltaLine("Bonjour"), Event::delta("Bonjour")},
        ParseCase{"emptyDelta", test::deltaLine(""), Event::delta("")},
        ParseCase{"deltaWithEscapes", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"l\u2019\u00e9t\u00e9\n\"x\""}}})",
                  Event::delta(u"l’été\n\"x\""_qs)},
        ParseCase{"spacesAroundTheObject", "  \t" + test::deltaLine("a") + "  ", Event::delta("a")},
        ParseCase{"result", test::resultLine("Fini", false), Event::finished("Fini")},
        ParseCase{"errorResult", test::resultLine("Quota", true), Event::failed("Quota")},
        ParseCase{"errorWithoutResult", R"({"type":"result","is_error":true})", Event::failed("Erreur inconnue.")},
        ParseCase{"errorWithNumberResult", R"({"type":"result","is_error":true,"result":3})", Event::failed("Erreur inconnue.")},
        ParseCase{"emptyResult", R"({"type":"result","is_error":false,"result":""})", Event::finished("")},
        ParseCase{"resultWithoutErrorFlag", R"({"type":"result","result":"x"})", Event::finished("x")},
        ParseCase{"errorFlagAsString", R"({"type":"result","is_error":"true","result":"x"})", Event::finished("x")},
        ParseCase{"errorFlagAsNumber", R"({"type":"result","is_error":1,"result":"x"})", Event::finished("x")},
        ParseCase{"resultWithoutText", R"({"type":"result","is_error":false})", Event::finished("")},
        ParseCase{"hugeLine", test::deltaLine(bigText), Event::delta(bigText)},
        ParseCase{"otherDeltaKind", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{}"}}})", std::nullopt},
        ParseCase{"otherStreamEvent", R"({"type":"stream_event","event":{"type":"message_start","message":{}}})", std::nullopt},
        ParseCase{"deltaTextNotString", R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":5}}})", std::nullopt},
        ParseCase{"eventNotObject", R"({"type":"stream_event","event":"content_block_delta"})", std::nullopt},
        ParseCase{"typeCaseMatters", R"({"type":"Result","result":"x"})", std::nullopt},
        ParseCase{"typeNotString", R"({"type":1,"result":"x"})", std::nullopt},
        ParseCase{"noType", R"({"result":"x"})", std::nullopt},
        ParseCase{"assistantMessage", R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"}]}})", std::nullopt},
        ParseCase{"array", R"([{"type":"result","result":"x"}])", std::nullopt},
        ParseCase{"number", "42", std::nullopt},
        ParseCase{"string", R"("result")", std::nullopt},
        ParseCase{"notJson", "Bonjour", std::nullopt},
        ParseCase{"garbageAfterObject", test::resultLine("x", false) + " x", std::nullopt},
        ParseCase{"truncatedObject", test::resultLine("x", false).chopped(1), std::nullopt},
        ParseCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseBytesTest, InvalidUtf8InsideATextBecomesReplacementCharacters)
{
    // The middle literal is an ordinary one because raw strings do not process \x escapes. C3
    // announces a two-byte character, but 28 is a plain "(" and cannot continue it, and FF is
    // never valid in UTF-8. The JSON around them is well formed, so the damage is confined to the
    // text value.
    const QByteArray line = R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"a)"
                            "\xC3\x28\xFF"
                            R"(b"}}})";
    const auto event = ClaudeRunner::parseUtf8(line);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Event::Kind::delta);
    // The literal is split before b because a hex escape takes every hex digit that follows, and
    // \xFFb would be read as a single escape. The bad bytes decode to a replacement character
    // each, with the "(" kept between them.
    EXPECT_EQ(event->text, QString::fromUtf8(QByteArray("a\xC3\x28\xFF" "b")));
    EXPECT_TRUE(event->text.contains(QChar(0xFFFD)));
}

TEST(ParseBytesTest, BinaryGarbageGivesNothing)
{
    // 7919 leaves 239 modulo 256, which is odd, so the sequence passes through all 256 byte values
    // before it repeats, 16 times in 4096 bytes. It starts with a zero byte followed by 0xEF.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>((i * 7919) % 256));
    EXPECT_EQ(ClaudeRunner::parseUtf8(garbage), std::nullopt);
    // The length is given explicitly because the one-argument constructor would stop at the zero
    // byte. The 18 bytes are 16 up to the closing quote of "result", the zero and the brace.
    EXPECT_EQ(ClaudeRunner::parseUtf8(QByteArray("{\"type\":\"result\"\0}", 18)), std::nullopt);
}

TEST(ParseBytesTest, DeepNestingGivesNothing)
{
    // The brackets balance, so the input is not simply truncated. A parser that recursed once per
    // level without a limit could exhaust the stack here, and the call must return normally with
    // no event.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_EQ(ClaudeRunner::parseUtf8(deep), std::nullopt);
}

struct TidyCase {
    const char* name;
    QString text;
    QString expected;
};

void PrintTo(const TidyCase& tidyCase, std::ostream* out) { *out << tidyCase.name; }

class TidyTest : public ::testing::TestWithParam<TidyCase> {};

TEST_P(TidyTest, RemovesWhatSurroundsTheWholeAnswer)
{
    EXPECT_EQ(ClaudeRunner::tidy(GetParam().text), GetParam().expected);
}

// Wrapping is removed only when it encloses the whole answer. An opening fence at the start goes
// together with its language word, but a closing fence goes only if it is the last line:
// "A\n```\nB" keeps it. Quotes stay when the same marks occur inside, as in « un » et « deux », or
// when there is nothing between them. Different layers come off in turn: fenceThenGuillemets loses
// its fence, then its guillemets and the spaces inside them.
INSTANTIATE_TEST_SUITE_P(
    Answers, TidyTest,
    ::testing::Values(
        TidyCase{"plain", "Bonjour", "Bonjour"},
        TidyCase{"empty", "", ""},
        TidyCase{"onlyBlanks", u" \t\n\u00A0\u2028\r\n"_qs, ""},
        TidyCase{"trimmedEnds", u"\n\u3000 Bonjour\u2029 "_qs, "Bonjour"},
        TidyCase{"fenceWithLanguage", "```text\nBonjour\n```", "Bonjour"},
        TidyCase{"fenceClosedWithSpaces", "```\nLigne un\nLigne deux\n```   ", "Ligne un\nLigne deux"},
        TidyCase{"fenceClosedWithTab", "```\nA\n```\t\n", "A"},
        TidyCase{"innerFenceNotLast", "```\nA\n```\nB", "A\n```\nB"},
        TidyCase{"fenceAlone", "```", ""},
        TidyCase{"fenceNeverClosed", "```md\nA\nB", "A\nB"},
        TidyCase{"fenceNotAtStart", "Voici\n```\nA\n```", "Voici\n```\nA\n```"},
        TidyCase{"closingFenceWithText", "```\nA\n``` fin", "A\n``` fin"},
        TidyCase{"asciiQuotes", "\"Bonjour\"", "Bonjour"},
        TidyCase{"quoteInside", "\"Il a dit \"oui\" hier\"", "\"Il a dit \"oui\" hier\""},
        TidyCase{"guillemetsWithSpaces", u"« Bonjour »"_qs, "Bonjour"},
        TidyCase{"guillemetsAlone", u"«»"_qs, u"«»"_qs},
        TidyCase{"asciiQuotesAlone", "\"\"", "\"\""},
        TidyCase{"oneCharacterQuoted", "\"a\"", "a"},
        TidyCase{"twoGuillemetQuotations", u"« un » et « deux »"_qs, u"« un » et « deux »"_qs},
        TidyCase{"curlyQuotes", u"“Salut”"_qs, "Salut"},
        TidyCase{"asciiThenGuillemets", u"\"« Bonjour »\""_qs, "Bonjour"},
        TidyCase{"sameQuotesTwice", "\"\"Bonjour\"\"", "\"\"Bonjour\"\""},
        TidyCase{"guillemetsTwice", u"«« Bonjour »»"_qs, u"«« Bonjour »»"_qs},
        TidyCase{"fenceThenGuillemets", u"```\n« Bonjour »\n```"_qs, "Bonjour"},
        TidyCase{"markdownKept", "# Titre\n\n- un\n  - deux\n\n**gras**", "# Titre\n\n- un\n  - deux\n\n**gras**"},
        TidyCase{"innerQuotesKept", "Il a dit « oui ».", "Il a dit « oui »."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineBufferTest, HandsOutOnlyCompleteLines)
{
    LineBuffer buffer;
    buffer.append("premi");
    // Without a newline the five bytes stay in the buffer, and nextLine reports nothing rather
    // than a partial line.
    EXPECT_EQ(buffer.nextLine(), std::nullopt);
    buffer.append("ère\n\ndeux");
    EXPECT_EQ(buffer.nextLine()->toByteArray(), QByteArray("première"));
    // Two newlines in a row make a real, empty line. It must stay distinct from nullopt, or a
    // reader looping until nullopt would stop before the lines behind it.
    EXPECT_EQ(buffer.nextLine()->toByteArray(), QByteArray());
    EXPECT_EQ(buffer.nextLine(), std::nullopt);
    // The four bytes of "deux", still waiting for their newline.
    EXPECT_EQ(buffer.pendingSize(), 4);
    buffer.append("\ntrois");
    EXPECT_EQ(buffer.nextLine()->toByteArray(), QByteArray("deux"));
    EXPECT_EQ(buffer.nextLine(), std::nullopt);
}

TEST(LineBufferTest, KeepsACharacterSplitAcrossReadsWhole)
{
    // 13 bytes in UTF-8, with characters of one, two and four bytes. The loop tries all 12 inner
    // cuts, so some fall inside é, ½ and the emoji. Decoding must therefore happen on the joined
    // line, never on a piece.
    const QByteArray line = QString::fromUtf16(u"café ½ 🙂").toUtf8();
    for (qsizetype cut = 1; cut < line.size(); ++cut) {
        LineBuffer buffer;
        buffer.append(line.first(cut));
        buffer.append(line.sliced(cut) + '\n');
        const auto whole = buffer.nextLine();
        ASSERT_TRUE(whole) << cut;
        EXPECT_EQ(QString::fromUtf8(*whole), u"café ½ 🙂"_qs) << cut;
    }
}

// Lent pieces must give the lines that copied ones give, although each piece
// is scribbled over once handed back, and whether or not the reader took
// every line before the next piece came.
TEST(LineBufferTest, LentPiecesGiveTheLinesThatCopiedOnesGive)
{
    const QByteArray stream = "un\n\ndeux trois\n" + QByteArray(300, 'x') + "\nquatre\ncinq\n\nsix";
    // Cutting before the last newline leaves out "six", which is never completed, and avoids the
    // extra empty element that split would add after a final separator. Seven lines remain, two of
    // them empty.
    const QList<QByteArray> expected = stream.first(stream.lastIndexOf('\n')).split('\n');
    // The fixed seed repeats the same cuts and choices on each run, so a round number in a failure
    // message can be reproduced.
    QRandomGenerator random(7);
    for (int round = 0; round < 500; ++round) {
        LineBuffer buffer;
        QList<QByteArray> lines;
        for (qsizetype at = 0; at < stream.size();) {
            // Pieces are 1 to 39 bytes long, shortened at the end of the stream. The line of 300 x
            // therefore always spans at least eight pieces.
            QByteArray piece = stream.sliced(at, std::min<qsizetype>(random.bounded(1, 40), stream.size() - at));
            at += piece.size();
            if (random.bounded(2))
                buffer.lend(piece);
            else
                buffer.append(piece);
            // About one time in three the reader takes at most one line, so complete lines are
            // still in the buffer when the next piece arrives.
            const bool takesAll = random.bounded(3) > 0;
            while (const auto line = buffer.nextLine()) {
                // Copied at once, because the line must still be intact for the comparison after
                // the piece has been overwritten.
                lines << line->toByteArray();
                if (!takesAll)
                    break;
            }
            // No complete line waits for a later piece.
            if (takesAll)
                ASSERT_EQ(lines.size(), stream.first(at).count('\n')) << "round " << round;
            // Must come before the fill. Bytes not yet read may still lie in the lent piece, and
            // after this call the buffer may no longer depend on it.
            buffer.keepLent();
            piece.fill('#');
        }
        // Collects the lines left behind when the last pieces were not fully read.
        while (const auto line = buffer.nextLine())
            lines << line->toByteArray();
        ASSERT_EQ(lines, expected) << "round " << round;
        EXPECT_EQ(buffer.pendingSize(), 3);
    }
}

TEST(LineBufferTest, ALongLineInManyPiecesIsOneLine)
{
    LineBuffer buffer;
    const QByteArray piece(65536, 'x');
    for (int i = 0; i < 80; ++i) {
        buffer.append(piece);
        // Asking after every piece checks that no part of the unfinished line is handed out, and
        // that the asking itself loses nothing: the final size is 5,242,880 bytes.
        ASSERT_EQ(buffer.nextLine(), std::nullopt);
    }
    buffer.append("\n");
    EXPECT_EQ(buffer.nextLine()->size(), 80 * 65536);
}

TEST(ErrorTextTest, KeepsASmallOutputWhole)
{
    ErrorText error;
    const QByteArray text = QString::fromUtf16(u"Erreur : clé absente\n").toUtf8();
    // The cut falls between the two bytes of "é".
    const qsizetype cut = text.indexOf('\xc3') + 1;
    // The first piece ends in C3 and the second begins with A9. Neither is valid UTF-8 by itself,
    // so decoding them separately would put replacement characters in place of é.
    error.append(text.first(cut));
    error.append(text.sliced(cut));
    EXPECT_EQ(error.text(), u"Erreur : clé absente\n"_qs);
    EXPECT_FALSE(error.truncated());
}

TEST(ErrorTextTest, AHugeOutputKeepsItsStartAndEndWithinBounds)
{
    ErrorText error;
    error.append("DÉBUT ");
    // 2000 bytes per append. "DÉBUT " takes seven bytes, so each é starts at an odd offset, and a
    // start cut at an even byte count would land inside a character.
    const QByteArray middle = QString::fromUtf16(u"é").toUtf8().repeated(1000);
    for (int i = 0; i < 25000; ++i) // 50 MB
        error.append(middle);
    error.append(" FIN");
    const QString text = error.text();
    EXPECT_TRUE(error.truncated());
    EXPECT_TRUE(text.startsWith(u"DÉBUT "_qs));
    EXPECT_TRUE(text.endsWith(u" FIN"_qs));
    EXPECT_TRUE(text.contains(u"\n…\n"_qs));
    // Cuts fall between characters: no replacement character appears.
    EXPECT_FALSE(text.contains(QChar(0xFFFD)));
    // The 16 bytes leave room for the mark between the two halves, which takes five: two newlines
    // and a three-byte ellipsis.
    EXPECT_LE(text.toUtf8().size(), 2 * ErrorText::keptAtEachEnd + 16);
}

} // namespace
} // namespace tarvane
