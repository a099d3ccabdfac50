#include "platform/x11/X11Pasteboard.h"

#include "platform/x11/X11SelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QMimeData>

#include <X11/Xlib.h>

#include <algorithm>
#include <utility>

namespace tarvane {

X11Pasteboard::X11Pasteboard(QObject* parent)
    : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        // QClipboard reports the primary selection here too, and merely selecting text must not
        // count as a clipboard change.
        if (mode == QClipboard::Clipboard)
            ++changeCount_;
    });
}

X11Pasteboard::~X11Pasteboard() = default;

// True also means that the display and the requestor window exist, which readForeignItems and
// string rely on. The local ownership test comes first and spares the round trip to the server.
bool X11Pasteboard::foreignOwner()
{
    Display* display = connection_.display();
    if (!display || !requestor_.window() || QGuiApplication::clipboard()->ownsClipboard())
        return false;
    return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False)) != None;
}

namespace {

// The text targets in the order their bytes are preferred for "text/plain".
enum class TextSource { utf8, plain, latin1, none };

TextSource textSource(const QString& target)
{
    if (target == QLatin1String("UTF8_STRING"))
        return TextSource::utf8;
    if (target == kPlainTextType)
        return TextSource::plain;
    if (target == QLatin1String("STRING"))
        return TextSource::latin1;
    return TextSource::none;
}

// The Latin-1 byte 0xE9 becomes 0xC3 0xA9; bytes from the other sources pass unchanged.
QByteArray asUtf8(TextSource source, const QByteArray& bytes)
{
    return source == TextSource::latin1 ? QString::fromLatin1(bytes).toUtf8() : bytes;
}

} // namespace

std::optional<std::vector<PasteboardItemRead>> X11Pasteboard::readForeignItems()
{
    Display* display = connection_.display();
    X11SelectionReader reader(display, requestor_.window(), XInternAtom(display, "CLIPBOARD", False), kOwnerTimeoutMs);
    const auto targets = reader.targets();
    if (!targets)
        return std::nullopt;
    std::vector<std::pair<QString, Atom>> named;
    for (Atom target : *targets) {
        char* name = XGetAtomName(display, target);
        if (!name)
            continue;
        const QString type = QString::fromLatin1(name);
        XFree(name);
        // TEXT is left to Qt, which derives it from "text/plain".
        if (!isPseudoTarget(type) && type != QLatin1String("TEXT"))
            named.emplace_back(type, target);
    }
    std::vector<std::pair<TextSource, Atom>> texts;
    for (const auto& [type, target] : named) {
        if (textSource(type) != TextSource::none)
            texts.emplace_back(textSource(type), target);
    }
    std::sort(texts.begin(), texts.end());

    // The first candidate that gives data; none when every one refuses. A
    // target the owner is too slow with (or sends without end) is left out,
    // and the others are asked for with less patience; only an owner that
    // answers none of them is not answering.
    int answered = 0;
    bool slow = false;
    auto readFirst = [&](const std::vector<std::pair<TextSource, Atom>>& candidates) -> std::optional<QByteArray> {
        for (const auto& [source, atom] : candidates) {
            const auto read = reader.read(atom);
            if (read.status == X11SelectionReader::Answer::noAnswer) {
                slow = true;
                reader.setTimeout(kSlowOwnerTimeoutMs);
                return std::nullopt;
            }
            ++answered;
            if (read.status == X11SelectionReader::Answer::ok)
                return asUtf8(source, read.bytes);
            if (read.status == X11SelectionReader::Answer::tooLarge)
                return std::nullopt;
        }
        return std::nullopt;
    };
    PasteboardItemRead item;
    bool textDone = false;
    for (const auto& [type, target] : named) {
        const bool text = textSource(type) != TextSource::none;
        if (text && std::exchange(textDone, true))
            continue;
        auto bytes = readFirst(text ? texts : std::vector<std::pair<TextSource, Atom>>{{TextSource::none, target}});
        item.emplace_back(text ? kPlainTextType : type, std::move(bytes));
    }
    if (slow && answered == 0)
        return std::nullopt;
    if (item.empty())
        return std::vector<PasteboardItemRead>{};
    return std::vector<PasteboardItemRead>{std::move(item)};
}

bool X11Pasteboard::isPseudoTarget(const QString& format)
{
    // Qt also lists its own alias for any image the owner offers; the owner's
    // real image types are kept.
    static const QStringList pseudo{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                    QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                    QStringLiteral("application/x-qt-image")};
    return pseudo.contains(format);
}

std::int64_t X11Pasteboard::changeCount()
{
    return changeCount_;
}

void X11Pasteboard::clear()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void X11Pasteboard::setString(const QString& text)
{
    auto* data = new QMimeData; // the clipboard takes ownership
    data->setData(kPlainTextType, text.toUtf8());
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

std::optional<QString> X11Pasteboard::string()
{
    if (foreignOwner()) {
        Display* display = connection_.display();
        X11SelectionReader reader(display, requestor_.window(), XInternAtom(display, "CLIPBOARD", False), kOwnerTimeoutMs);
        for (const char* target : {"UTF8_STRING", "text/plain", "STRING"}) {
            auto read = reader.read(XInternAtom(display, target, False));
            if (read.status == X11SelectionReader::Answer::noAnswer)
                return std::nullopt;
            if (read.status != X11SelectionReader::Answer::ok)
                continue;
            // An owner may send a C string's terminator along; one zero byte is removed, so four
            // bytes holding "abc" and a zero give "abc".
            if (read.bytes.endsWith('\0'))
                read.bytes.chop(1);
            return QString::fromUtf8(asUtf8(textSource(QString::fromLatin1(target)), read.bytes));
        }
        return std::nullopt;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasFormat(kPlainTextType))
        return std::nullopt;
    return QString::fromUtf8(data->data(kPlainTextType));
}

std::optional<std::vector<PasteboardItemRead>> X11Pasteboard::readItems()
{
    if (foreignOwner())
        return readForeignItems();
    // Our own content, or none at all.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Past this point the content is this program's own. Otherwise the empty vector says there is
    // nothing to read, unlike the nullopt for an owner that does not answer.
    if (!data || !QGuiApplication::clipboard()->ownsClipboard())
        return std::vector<PasteboardItemRead>{};
    PasteboardItemRead item;
    for (const QString& format : data->formats()) {
        if (!isPseudoTarget(format))
            item.emplace_back(format, data->data(format));
    }
    if (item.empty())
        return std::vector<PasteboardItemRead>{};
    return std::vector<PasteboardItemRead>{std::move(item)};
}

bool X11Pasteboard::ownsContent()
{
    return QGuiApplication::clipboard()->ownsClipboard();
}

bool X11Pasteboard::keptAtExit()
{
    Display* display = connection_.display();
    return display && XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False)) != None;
}

void X11Pasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    if (items.empty()) {
        clear();
        return;
    }
    // X11 has one item per selection: later items add the types the
    // earlier ones lack.
    auto* data = new QMimeData;
    // The first item to offer a type wins. If the first has text/plain "a" and the second has
    // text/plain "b" and text/html, the clipboard gets "a" and the second item's HTML, and
    // readItems later returns them as one item.
    for (const PasteboardItem& item : items) {
        for (const auto& [type, bytes] : item) {
            if (!data->hasFormat(type))
                data->setData(type, bytes);
        }
    }
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

} // namespace tarvane
