#include "platform/x11/X11PrimarySelection.h"

#include "platform/x11/X11Windows.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace tarvane {

// One conversion of PRIMARY to UTF-8 onto our requestor window, the
// incremental protocol included, within a deadline.
class X11PrimarySelection::Transfer {
public:
    Transfer(Display* display, Window requestor)
        : display_(display), requestor_(requestor),
          primary_(XA_PRIMARY), utf8_(XInternAtom(display, "UTF8_STRING", False)),
          incr_(XInternAtom(display, "INCR", False)), property_(XInternAtom(display, "TARVANE_PRIMARY", False))
    {
        // Started once per transfer, so the waits for all chunks together share kOwnerTimeoutMs.
        timer_.start();
    }

    std::optional<QByteArray> run(qsizetype maxBytes)
    {
        // Whatever a transfer that ran out of time left behind.
        XEvent stale;
        // SelectionNotify belongs to no event mask, so it needs the typed check beside the masked
        // one for property changes.
        while (XCheckWindowEvent(display_, requestor_, PropertyChangeMask, &stale)
               || XCheckTypedWindowEvent(display_, requestor_, SelectionNotify, &stale)) {
        }
        XDeleteProperty(display_, requestor_, property_);
        XConvertSelection(display_, primary_, utf8_, property_, requestor_, CurrentTime);
        XFlush(display_);
        XEvent event;
        // A property of None is the owner's refusal to convert to UTF-8.
        if (!waitFor(SelectionNotify, event) || event.xselection.property == None)
            return std::nullopt;
        Chunk first;
        if (!readProperty(first, maxBytes))
            return std::nullopt;
        // Any type but INCR means the whole answer came in one property. With INCR, the deletion
        // done by readProperty() has already asked the owner for the first chunk.
        if (first.type != incr_)
            return first.bytes;
        QByteArray bytes;
        // Ends at the owner's empty chunk or once the bytes exceed maxBytes: with 404 allowed, two
        // chunks of 300 stop it at 600.
        while (bytes.size() <= maxBytes) {
            if (!waitFor(PropertyNotify, event))
                return std::nullopt;
            // Our own deletions raise PropertyNotify as well, with the state PropertyDelete.
            if (event.xproperty.atom != property_ || event.xproperty.state != PropertyNewValue)
                continue;
            Chunk chunk;
            if (!readProperty(chunk, maxBytes))
                return std::nullopt;
            // The notice of the INCR header itself finds the property gone.
            if (chunk.type == None)
                continue;
            if (chunk.bytes.isEmpty())
                break;
            bytes += chunk.bytes;
        }
        XDeleteProperty(display_, requestor_, property_);
        XFlush(display_);
        return bytes;
    }

private:
    bool waitFor(int type, XEvent& event)
    {
        // The queue is checked before each poll, because Xlib may already have read the event from
        // the socket, and poll would then wait for nothing.
        while (timer_.elapsed() < kOwnerTimeoutMs) {
            if (XCheckTypedWindowEvent(display_, requestor_, type, &event))
                return true;
            pollfd input{ConnectionNumber(display_), POLLIN, 0};
            // At least 1 ms, since the time can run out after the loop test and a negative timeout
            // would make poll wait forever.
            poll(&input, 1, static_cast<int>(std::max<qint64>(1, kOwnerTimeoutMs - timer_.elapsed())));
        }
        return false;
    }

    struct Chunk {
        Atom type = None;
        QByteArray bytes;
    };

    // Reads and deletes the property; an INCR type starts the incremental transfer.
    bool readProperty(Chunk& chunk, qsizetype maxBytes)
    {
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // The length counts units of four bytes: 404 bytes give 103 units, so up to 412 bytes are
        // read and a text over the bound shows as such. The server deletes the property only when
        // the read reaches its end.
        const long longs = static_cast<long>(maxBytes / 4 + 2);
        const int status = XGetWindowProperty(display_, requestor_, property_, 0, longs, True, AnyPropertyType,
                                              &chunk.type, &format, &count, &remaining, &data);
        if (status == Success && data && format == 8 && chunk.type != incr_)
            chunk.bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        if (data)
            XFree(data);
        XFlush(display_);
        // A missing property and an INCR header pass as readable, and run() tells them apart by
        // type; filled properties of 16 or 32 bits are rejected.
        return status == Success && (chunk.type == None || chunk.type == incr_ || format == 8 || count == 0);
    }

    Display* display_;
    Window requestor_;
    Atom primary_;
    Atom utf8_;
    Atom incr_;
    Atom property_;
    QElapsedTimer timer_;
};

X11PrimarySelection::X11PrimarySelection(const X11Windows& windows)
    : windows_(windows)
{
}

X11PrimarySelection::~X11PrimarySelection() = default;

bool X11PrimarySelection::isOwnedBy(std::int64_t pid)
{
    Display* display = connection_.display();
    if (!display || pid <= 0)
        return false;
    // Qt owns the selection through its own connection, so for our own text the process id settles
    // it.
    if (QGuiApplication::clipboard()->ownsSelection())
        return pid == ::getpid();
    const Window owner = XGetSelectionOwner(display, XA_PRIMARY);
    if (owner == None)
        return false;
    // Ids handed to one client share the bits outside the resource mask.
    const XID mask = xcb_get_setup(XGetXCBConnection(display))->resource_id_mask;
    for (const X11Windows::Window window : windows_.clients()) {
        // With a mask of 0x1fffff, windows 0x3a00007 and 0x3a00012 both reduce to 0x3a00000 and so
        // belong to one client. This finds owners whose selection window carries no process id
        // itself.
        if ((window & ~mask) == (owner & ~mask) && windows_.pidOf(window) == pid)
            return true;
    }
    return windows_.pidOf(owner) == pid;
}

std::optional<QString> X11PrimarySelection::string(qsizetype limit)
{
    Display* display = connection_.display();
    if (!display || !requestor_.window())
        return std::nullopt;
    // Our own text must not go through Transfer: Qt's event loop would have to serve the request
    // while this call blocks it.
    if (QGuiApplication::clipboard()->ownsSelection())
        return QGuiApplication::clipboard()->text(QClipboard::Selection);
    if (XGetSelectionOwner(display, XA_PRIMARY) == None)
        return std::nullopt;
    // UTF-8 takes at most four bytes a character: past that, the text is
    // surely longer than the limit.
    const qsizetype maxBytes = std::min<qsizetype>(limit, (1 << 28)) * 4 + 4;
    // A limit of 100 gives 404 bytes. The cap of 1 << 28 keeps the multiplication from overflowing
    // when the limit is huge.
    const auto bytes = Transfer(display, requestor_.window()).run(maxBytes);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

void X11PrimarySelection::setString(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
}

bool X11PrimarySelection::ownsIt()
{
    return QGuiApplication::clipboard()->ownsSelection();
}

} // namespace tarvane
