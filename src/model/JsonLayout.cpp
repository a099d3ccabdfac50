/*
 * Turns a JSON value into indented text by recursion: write chooses by type, and arrays and
 * objects call it again for their elements, one level deeper. Everything is appended to one
 * buffer. A false result passes up through all levels, and layoutJson then drops the partial text.
 */
#include "model/JsonLayout.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tarvane {

namespace {

class LayoutWriter {
public:
    bool write(const QJsonValue& value, int depth)
    {
        switch (value.type()) {
        case QJsonValue::Object: return writeObject(value.toObject(), depth);
        case QJsonValue::Array: return writeArray(value.toArray(), depth);
        case QJsonValue::String: return writeString(value.toString());
        case QJsonValue::Bool: out_ += value.toBool() ? "true" : "false"; return true;
        case QJsonValue::Null: out_ += "null"; return true;
        case QJsonValue::Double: out_ += number(value); return true;
        case QJsonValue::Undefined: return false;
        }
        return false;
    }

    // Moves the buffer out, so it is meant to be called once, after write has succeeded.
    QByteArray take() { return std::move(out_); }

private:
    // Whole numbers within qint64 print as integers, so 3.0 becomes 3. For 0.5 toInteger falls
    // back to 0, which differs, and the double is printed with up to 17 significant digits, enough
    // to read the same value back; 0.1 becomes 0.10000000000000001.
    static QByteArray number(const QJsonValue& value)
    {
        const double number = value.toDouble();
        if (number == static_cast<double>(value.toInteger()))
            return QByteArray::number(value.toInteger());
        return QByteArray::number(number, 'g', 17);
    }

    void indent(int depth) { out_.append(depth * 2, ' '); }

    bool writeArray(const QJsonArray& array, int depth)
    {
        // The line feed is written even without elements, so an empty array takes two lines, the
        // closing bracket at the array's own depth.
        out_ += "[\n";
        for (qsizetype i = 0; i < array.size(); ++i) {
            indent(depth + 1);
            if (!write(array.at(i), depth + 1))
                return false;
            out_ += i + 1 < array.size() ? ",\n" : "\n";
        }
        indent(depth);
        out_ += ']';
        return true;
    }

    bool writeObject(const QJsonObject& object, int depth)
    {
        out_ += "{\n";
        // QJsonObject iterates its keys in ascending order.
        for (auto it = object.begin(); it != object.end(); ++it) {
            indent(depth + 1);
            if (!writeString(it.key()))
                return false;
            out_ += " : ";
            if (!write(it.value(), depth + 1))
                return false;
            // Looks one entry ahead, because JSON allows no comma after the last one.
            out_ += std::next(it) != object.end() ? ",\n" : "\n";
        }
        indent(depth);
        out_ += '}';
        return true;
    }

    // Runs of ordinary characters are copied as UTF-8 in one go.
    bool writeString(const QString& text)
    {
        out_ += '"';
        // Start of the text not yet copied. For a"b the quote at index 1 copies a, adds the escape
        // and moves `run` to 2; the copy after the loop then adds b.
        qsizetype run = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // A complete pair stays in the run and is stepped over whole, so toUtf8 sees both
            // halves together. Any surrogate that gets past this test is alone and fails the
            // write.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            if (c.isSurrogate())
                return false;
            const QByteArray escape = escaped(c.unicode());
            if (escape.isEmpty())
                continue;
            out_ += QStringView(text).mid(run, i - run).toUtf8();
            out_ += escape;
            run = i + 1;
        }
        out_ += QStringView(text).mid(run).toUtf8();
        out_ += '"';
        return true;
    }

    // An empty result means the character needs no escape and can stay in the run.
    static QByteArray escaped(char16_t u)
    {
        switch (u) {
        case '"': return QByteArrayLiteral("\\\"");
        case '\\': return QByteArrayLiteral("\\\\");
        case '/': return QByteArrayLiteral("\\/");
        case '\b': return QByteArrayLiteral("\\b");
        case '\f': return QByteArrayLiteral("\\f");
        case '\n': return QByteArrayLiteral("\\n");
        case '\r': return QByteArrayLiteral("\\r");
        case '\t': return QByteArrayLiteral("\\t");
        default:
            if (u >= 0x20)
                return {};
            static const char hex[] = "0123456789abcdef";
            return QByteArray("\\u00") + hex[u >> 4] + hex[u & 0xf];
        }
    }

    QByteArray out_;
};

} // namespace

std::optional<QByteArray> layoutJson(const QJsonValue& value)
{
    LayoutWriter writer;
    if (!writer.write(value, 0))
        return std::nullopt;
    return writer.take();
}

} // namespace tarvane
