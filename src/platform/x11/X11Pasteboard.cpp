#include "platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QMimeData>

#include <X11/Xlib.h>
#include <poll.h>

namespace tarvane {

X11Pasteboard::X11Pasteboard(QObject* parent)
    : QObject(parent)
{
    if (Display* display = connection_.display()) {
        requestor_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XFlush(display);
    }
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++changeCount_;
    });
}

X11Pasteboard::~X11Pasteboard()
{
    if (requestor_)
        XDestroyWindow(connection_.display(), requestor_);
}

bool X11Pasteboard::ownerAnswers()
{
    Display* display = connection_.display();
    if (!display || !requestor_ || QGuiApplication::clipboard()->ownsClipboard())
        return true;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    if (XGetSelectionOwner(display, clipboard) == None)
        return true;
    const Atom property = XInternAtom(display, "TARVANE_OWNER_CHECK", False);
    XConvertSelection(display, clipboard, XInternAtom(display, "TARGETS", False), property, requestor_,
                      CurrentTime);
    XFlush(display);
    QElapsedTimer timer;
    timer.start();
    XEvent event;
    while (timer.elapsed() < kOwnerTimeoutMs) {
        while (XCheckTypedWindowEvent(display, requestor_, SelectionNotify, &event)) {
            if (event.xselection.selection == clipboard) {
                XDeleteProperty(display, requestor_, property);
                return true;
            }
        }
        pollfd input{ConnectionNumber(display), POLLIN, 0};
        poll(&input, 1, static_cast<int>(std::max<qint64>(1, kOwnerTimeoutMs - timer.elapsed())));
    }
    return false;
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
    if (!ownerAnswers())
        return std::nullopt;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

std::vector<PasteboardItem> X11Pasteboard::items()
{
    if (!ownerAnswers())
        return {};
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
