#include "assistant/StreamRecord.h"

#include <QStringDecoder>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarvane {

namespace {

// Deeper documents are refused rather than risking the stack.
constexpr int maxDepth = 512;

// A string's raw bytes between its quotes.
struct Span {
    const char* begin = nullptr;
    const char* end = nullptr;
    bool escaped = false;
};

// Bytes that a string holds as they are: all but the quote, the backslash
// and the control characters.
constexpr auto plainBytes = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 256; ++byte)
        plain[byte] = byte != '"' && byte != '\\';
    return plain;
}();

// The first byte from `p` that is not plain, or `end`: eight bytes at a time,
// then byte by byte.
const char* plainEnd(const char* p, const char* end)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto zeroBytes = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
#ifdef __SSE2__
    // Sixteen at a time where every x86-64 processor can.
    while (end - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed compare: bytes from 0x80 count as plain, as they should.
        const __m128i controls = _mm_andnot_si128(_mm_cmplt_epi8(block, _mm_setzero_si128()),
                                                  _mm_cmplt_epi8(block, _mm_set1_epi8(0x20)));
        const __m128i stops = _mm_or_si128(controls, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                                                  _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
        if (const int mask = _mm_movemask_epi8(stops))
            return p + std::countr_zero(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // Bytes below 0x20, quotes and backslashes; the lowest flag is exact.
            const std::uint64_t stops = ((word - 0x20 * ones) & ~word & highs) | zeroBytes(word ^ ('"' * ones))
                | zeroBytes(word ^ ('\\' * ones));
            if (stops)
                return p + std::countr_zero(stops) / 8;
            p += 8;
        }
    }
    while (p < end && plainBytes[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// Whether the `length` bytes at `a` and `b` are the same. The length is
// known where this is used, so it unrolls to a few loads and one branch.
template <size_t length>
bool sameBytes(const char* a, const char* b)
{
    const auto wordAt = [](const char* p, size_t at) {
        std::uint64_t word;
        std::memcpy(&word, p + at, 8);
        return word;
    };
    if constexpr (length < 8) {
        return std::memcmp(a, b, length) == 0;
    } else {
        std::uint64_t differ = 0;
        for (size_t at = 0; at + 8 <= length; at += 8)
            differ |= wordAt(a, at) ^ wordAt(b, at);
        // The last eight bytes, overlapping the words before them.
        differ |= wordAt(a, length - 8) ^ wordAt(b, length - 8);
        return differ == 0;
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

StreamRecord::Text textOf(const Span& span)
{
    return {QByteArrayView(span.begin, span.end - span.begin), span.escaped};
}

template <size_t N>
bool sameKey(const Span& key, const char (&name)[N])
{
    constexpr size_t length = N - 1;
    if (!key.escaped)
        return static_cast<size_t>(key.end - key.begin) == length && std::memcmp(key.begin, name, length) == 0;
    return textOf(key).toString() == QLatin1String(name);
}

StreamRecord::Word wordOf(const Span& span)
{
    using Word = StreamRecord::Word;
    if (sameKey(span, "stream_event"))
        return Word::streamEvent;
    if (sameKey(span, "result"))
        return Word::result;
    if (sameKey(span, "content_block_delta"))
        return Word::contentBlockDelta;
    if (sameKey(span, "text_delta"))
        return Word::textDelta;
    if (sameKey(span, "message_start"))
        return Word::messageStart;
    if (sameKey(span, "message_stop"))
        return Word::messageStop;
    if (sameKey(span, "system"))
        return Word::system;
    if (sameKey(span, "api_retry"))
        return Word::apiRetry;
    return Word::other;
}

class Reader {
public:
    explicit Reader(QByteArrayView line)
        : begin_(line.data()), p_(line.data()), end_(line.data() + line.size())
    {
    }

    bool document(StreamRecord& record)
    {
        if (textDeltaOpening(record)) {
            skipCliTrailingMembers();
            if (!(nextMember() ? members(&Reader::topMember, &record) : closeObject()))
                return false;
        } else {
            p_ = begin_;
            skipSpace();
            if (!object(&Reader::topMember, &record))
                return false;
        }
        skipSpace();
        return p_ == end_;
    }

private:
    using MemberReader = bool (Reader::*)(const Span& key, void* target);

    void skipSpace()
    {
        const char* p = p_;
        while (p < end_ && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        p_ = p;
    }

    // Text deltas make up nearly all of a stream, and the CLI writes them
    // with its keys in one order and no spaces. Their opening, up to the end
    // of the event, is matched byte for byte, the index and the text read as
    // the full reader reads them; the members after the event are left to
    // skipCliTrailingMembers, then the full reader. When the opening
    // differs, `record` is left untouched and the line is read from its start.
    bool textDeltaOpening(StreamRecord& record)
    {
        Span text;
        std::optional<qint64> index;
        if (!literal(R"({"type":"stream_event","event":{"type":"content_block_delta","index":)") || !number(&index)
            || !literal(R"(,"delta":{"type":"text_delta","text":)") || !string(text) || !literal("}}"))
            return false;
        record.type = StreamRecord::Word::streamEvent;
        record.event = {true, StreamRecord::Word::contentBlockDelta, index,
                        {true, StreamRecord::Word::textDelta, textOf(text)}};
        depth_ = 1;
        return true;
    }

    // The members the CLI writes after the event (session_id, uuid and the
    // like): no spaces, a key without escapes that the record does not read,
    // a string without escapes or null. Each is checked and passed over here;
    // the full reader goes on from the first member that differs.
    void skipCliTrailingMembers()
    {
        for (;;) {
            const char* p = pastCliKey(p_, end_);
            if (!p) {
                p = p_;
                if (end_ - p < 2 || p[0] != ',' || p[1] != '"')
                    return;
                const Span key{p + 2, plainEnd(p + 2, end_)};
                p = key.end;
                if (end_ - p < 2 || p[0] != '"' || p[1] != ':' || isTopKey(key))
                    return;
                p += 2;
            }
            if (p < end_ && *p == '"') {
                p = plainEnd(p + 1, end_);
                if (p == end_ || *p != '"')
                    return;
                ++p;
            } else if (end_ - p >= 4 && std::memcmp(p, "null", 4) == 0) {
                p += 4;
            } else {
                return;
            }
            p_ = p;
        }
    }

    // Past `,"key":` when `key` is one the CLI writes after the event, none
    // of them one the record reads; null otherwise.
    static const char* pastCliKey(const char* p, const char* end)
    {
        if (end - p < 3)
            return nullptr;
        switch (p[2]) {
        case 's': return past(p, end, R"(,"session_id":)");
        case 'p': return past(p, end, R"(,"parent_tool_use_id":)");
        case 'u': return past(p, end, R"(,"uuid":)");
        case 'a': return past(p, end, R"(,"api_message_id":)");
        default: return nullptr;
        }
    }

    // Past `text` when the bytes from `p` begin with it, else null.
    template <size_t N>
    static const char* past(const char* p, const char* end, const char (&text)[N])
    {
        constexpr size_t length = N - 1;
        return static_cast<size_t>(end - p) >= length && sameBytes<length>(p, text) ? p + length : nullptr;
    }

    template <size_t N>
    bool literal(const char (&text)[N])
    {
        const char* p = past(p_, end_, text);
        if (p)
            p_ = p;
        return p;
    }

    bool peek(char c) const { return p_ < end_ && *p_ == c; }

    bool word(const char* text, size_t length)
    {
        if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, text, length) != 0)
            return false;
        p_ += length;
        return true;
    }

    bool digits()
    {
        const char* start = p_;
        const char* p = p_;
        while (p < end_ && *p >= '0' && *p <= '9')
            ++p;
        p_ = p;
        return p > start;
    }

    // A number; its value goes to `integer` when it is a small whole number
    // written without fraction or exponent.
    bool number(std::optional<qint64>* integer = nullptr)
    {
        const char* start = p_;
        if (peek('-'))
            ++p_;
        if (peek('0'))
            ++p_;
        else if (!(p_ < end_ && *p_ >= '1' && *p_ <= '9') || !digits())
            return false;
        if (integer) {
            integer->reset();
            if (!peek('.') && !peek('e') && !peek('E') && p_ - start <= 12)
                *integer = QByteArrayView(start, p_ - start).toLongLong();
        }
        if (peek('.')) {
            ++p_;
            if (!digits())
                return false;
        }
        if (peek('e') || peek('E')) {
            ++p_;
            if (peek('+') || peek('-'))
                ++p_;
            if (!digits())
                return false;
        }
        return true;
    }

    bool string(Span& span)
    {
        if (!peek('"'))
            return false;
        span.begin = ++p_;
        span.escaped = false;
        const char* p = p_;
        for (;;) {
            p = plainEnd(p, end_);
            if (p == end_ || static_cast<unsigned char>(*p) < 0x20)
                return false;
            if (*p == '"')
                break;
            span.escaped = true;
            p = pastEscape(p, end_);
            if (!p)
                return false;
        }
        span.end = p;
        p_ = p + 1;
        return true;
    }

    // Past the escape sequence at `p`, or null when it is not one. Out of
    // line, so that the loop over plain bytes stays small.
    [[gnu::noinline]] static const char* pastEscape(const char* p, const char* end)
    {
        if (end - p < 2)
            return nullptr;
        const char code = p[1];
        if (code == 'u') {
            if (end - p < 6 || hexDigit(p[2]) < 0 || hexDigit(p[3]) < 0 || hexDigit(p[4]) < 0 || hexDigit(p[5]) < 0)
                return nullptr;
            return p + 6;
        }
        return code != '\0' && std::strchr("\"\\/bfnrt", code) ? p + 2 : nullptr;
    }

    // Any value, checked and dropped.
    bool skipValue()
    {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{': return object(&Reader::skipMember, nullptr);
        case '[': return array();
        case '"': {
            Span ignored;
            return string(ignored);
        }
        case 't': return word("true", 4);
        case 'f': return word("false", 5);
        case 'n': return word("null", 4);
        default: return number();
        }
    }

    bool array()
    {
        if (++depth_ > maxDepth)
            return false;
        ++p_; // [
        skipSpace();
        if (peek(']')) {
            ++p_;
            --depth_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!skipValue())
                return false;
            skipSpace();
            if (peek(',')) {
                ++p_;
                continue;
            }
            if (!peek(']'))
                return false;
            ++p_;
            --depth_;
            return true;
        }
    }

    bool object(MemberReader member, void* target)
    {
        if (!peek('{') || ++depth_ > maxDepth)
            return false;
        ++p_;
        skipSpace();
        return peek('}') ? closeObject() : members(member, target);
    }

    // Members from the next key to the closing brace.
    bool members(MemberReader member, void* target)
    {
        do {
            skipSpace();
            Span key;
            if (!string(key))
                return false;
            skipSpace();
            if (!peek(':'))
                return false;
            ++p_;
            skipSpace();
            if (!(this->*member)(key, target))
                return false;
        } while (nextMember());
        return closeObject();
    }

    // After a member: true past the comma that announces another one.
    bool nextMember()
    {
        skipSpace();
        if (!peek(','))
            return false;
        ++p_;
        return true;
    }

    bool closeObject()
    {
        if (!peek('}'))
            return false;
        ++p_;
        --depth_;
        return true;
    }

    // A string value goes to `out`; any other value clears it.
    bool stringOrNothing(std::optional<StreamRecord::Text>& out)
    {
        out.reset();
        if (!peek('"'))
            return skipValue();
        Span span;
        if (!string(span))
            return false;
        out = textOf(span);
        return true;
    }

    // A string value is told apart from the known words; any other value clears `out`.
    bool wordOrNothing(std::optional<StreamRecord::Word>& out)
    {
        out.reset();
        if (!peek('"'))
            return skipValue();
        Span span;
        if (!string(span))
            return false;
        out = wordOf(span);
        return true;
    }

    bool skipMember(const Span&, void*) { return skipValue(); }

    // A whole number goes to `out`; any other value clears it.
    bool integerOrNothing(std::optional<qint64>& out)
    {
        out.reset();
        if (p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')))
            return number(&out);
        return skipValue();
    }

    // The keys topMember reads.
    static bool isTopKey(const Span& key)
    {
        return sameKey(key, "type") || sameKey(key, "result") || sameKey(key, "is_error") || sameKey(key, "event")
            || sameKey(key, "subtype") || sameKey(key, "abandoned_blocks");
    }

    bool topMember(const Span& key, void* target)
    {
        auto& record = *static_cast<StreamRecord*>(target);
        if (sameKey(key, "type"))
            return wordOrNothing(record.type);
        if (sameKey(key, "result"))
            return stringOrNothing(record.result);
        if (sameKey(key, "is_error")) {
            record.isErrorTrue = word("true", 4);
            return record.isErrorTrue || skipValue();
        }
        if (sameKey(key, "event")) {
            record.event = {};
            if (!peek('{'))
                return skipValue();
            record.event.isObject = true;
            return object(&Reader::eventMember, &record.event);
        }
        if (sameKey(key, "subtype"))
            return wordOrNothing(record.subtype);
        if (sameKey(key, "abandoned_blocks")) {
            record.abandonedFrom.reset();
            if (!peek('{'))
                return skipValue();
            // Without a usable index, every block of the message.
            record.abandonedFrom = 0;
            return object(&Reader::abandonedMember, &record.abandonedFrom);
        }
        return skipValue();
    }

    bool abandonedMember(const Span& key, void* target)
    {
        auto& from = *static_cast<std::optional<qint64>*>(target);
        if (!sameKey(key, "from_block_index"))
            return skipValue();
        std::optional<qint64> index;
        if (!integerOrNothing(index))
            return false;
        from = index && *index >= 0 ? *index : 0;
        return true;
    }

    bool eventMember(const Span& key, void* target)
    {
        auto& event = *static_cast<StreamRecord::Event*>(target);
        if (sameKey(key, "type"))
            return wordOrNothing(event.type);
        if (sameKey(key, "index"))
            return integerOrNothing(event.index);
        if (sameKey(key, "delta")) {
            event.delta = {};
            if (!peek('{'))
                return skipValue();
            event.delta.isObject = true;
            return object(&Reader::deltaMember, &event.delta);
        }
        return skipValue();
    }

    bool deltaMember(const Span& key, void* target)
    {
        auto& delta = *static_cast<StreamRecord::Delta*>(target);
        if (sameKey(key, "type"))
            return wordOrNothing(delta.type);
        if (sameKey(key, "text"))
            return stringOrNothing(delta.text);
        return skipValue();
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
};

} // namespace

namespace {

bool isAscii(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    std::uint64_t seen = 0;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        seen |= word;
    }
    for (; p < end; ++p)
        seen |= static_cast<unsigned char>(*p);
    return (seen & 0x8080808080808080) == 0;
}

// As UTF-8, invalid bytes as U+FFFD. A U+FEFF is a character of the string
// wherever it stands: QString::fromUtf8 would drop one that opens the bytes.
void appendUtf8(QString& out, QByteArrayView bytes)
{
    if (isAscii(bytes)) {
        out += QLatin1StringView(bytes.data(), bytes.size());
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const qsizetype size = out.size();
    // A UTF-8 byte never makes more than one UTF-16 unit.
    out.resize(size + bytes.size());
    const QChar* end = decoder.appendToBuffer(out.data() + size, bytes);
    out.truncate(end - out.constData());
}

} // namespace

QString StreamRecord::Text::toString() const
{
    QString text;
    appendTo(text);
    return text;
}

// The reader has checked the escapes of every Text it makes.
void StreamRecord::Text::appendTo(QString& out) const
{
    if (!escaped) {
        appendUtf8(out, raw);
        return;
    }
    const char* const begin = raw.data();
    const char* const end = begin + raw.size();
    out.reserve(out.size() + raw.size());
    const char* run = begin;
    for (const char* p = begin; p < end;) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        appendUtf8(out, QByteArrayView(run, p - run));
        const char code = p[1];
        p += 2;
        switch (code) {
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
            // Surrogates stay UTF-16 units; a pair makes its character.
            const int unit = hexDigit(p[0]) << 12 | hexDigit(p[1]) << 8 | hexDigit(p[2]) << 4 | hexDigit(p[3]);
            out += QChar(static_cast<char16_t>(unit));
            p += 4;
            break;
        }
        default: out += QLatin1Char(code); break; // " \ /
        }
        run = p;
    }
    appendUtf8(out, QByteArrayView(run, end - run));
}

std::optional<StreamRecord> StreamRecord::read(QByteArrayView line)
{
    StreamRecord record;
    if (!Reader(line).document(record))
        return std::nullopt;
    return record;
}

} // namespace tarvane
