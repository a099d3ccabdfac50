#include "platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tarvane {

X11Pasteboard::X11Pasteboard(QObject* parent)
    : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++changeCount_;
    });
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
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

std::vector<PasteboardItem> X11Pasteboard::items()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    PasteboardItem item;
    for (const QString& format : data->formats()) {
        if (!isPseudoTarget(format))
            item.emplace_back(format, data->data(format));
    }
    if (item.empty())
        return {};
    return {item};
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
    for (const PasteboardItem& item : items) {
        for (const auto& [type, bytes] : item) {
            if (!data->hasFormat(type))
                data->setData(type, bytes);
        }
    }
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

} // namespace tarvane
