#include "platform/x11/X11SelectionReader.h"

#include <QElapsedTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarvane {

namespace {

// Blocks until the connection has input or the time is up.
bool waitForInput(Display* display, const QElapsedTimer& timer, int timeoutMs)
{
    const qint64 left = timeoutMs - timer.elapsed();
    if (left <= 0)
        return false;
    pollfd input{ConnectionNumber(display), POLLIN, 0};
    // Returns true even when poll runs out, so the caller looks at its queue once more before the
    // next call reports the timeout.
    poll(&input, 1, static_cast<int>(left));
    return true;
}

} // namespace

X11SelectionReader::X11SelectionReader(Display* display, unsigned long requestor, unsigned long selection,
                                       int timeoutMs)
    : display_(display), requestor_(requestor), selection_(selection),
      property_(XInternAtom(display, "TARVANE_SELECTION", False)), timeoutMs_(timeoutMs)
{
}

void X11SelectionReader::dropStaleEvents()
{
    // Late answers to a request that timed out must not pass for this one.
    XEvent event;
    // PropertyNotify goes too: an old new-value notice would otherwise wake the first wait for a
    // chunk.
    while (XCheckTypedWindowEvent(display_, requestor_, SelectionNotify, &event)
           || XCheckTypedWindowEvent(display_, requestor_, PropertyNotify, &event)) {
    }
    XDeleteProperty(display_, requestor_, property_);
}

bool X11SelectionReader::waitForNotify(unsigned long target, unsigned long* property)
{
    // The timer belongs to this one wait. Each chunk of an incremental transfer gets the full
    // timeout again, so a large but steady transfer may last longer than timeoutMs_.
    QElapsedTimer timer;
    timer.start();
    XEvent event;
    do {
        while (XCheckTypedWindowEvent(display_, requestor_, SelectionNotify, &event)) {
            // Answers for another selection or target are taken off the queue and dropped.
            if (event.xselection.selection == selection_ && event.xselection.target == target) {
                *property = event.xselection.property;
                return true;
            }
        }
    } while (waitForInput(display_, timer, timeoutMs_));
    return false;
}

bool X11SelectionReader::waitForNewValue()
{
    QElapsedTimer timer;
    timer.start();
    XEvent event;
    do {
        while (XCheckTypedWindowEvent(display_, requestor_, PropertyNotify, &event)) {
            // Taking a property raises a deletion notice of our own, which must not count as a
            // chunk.
            if (event.xproperty.atom == property_ && event.xproperty.state == PropertyNewValue)
                return true;
        }
    } while (waitForInput(display_, timer, timeoutMs_));
    return false;
}

QByteArray X11SelectionReader::takeProperty(unsigned long* type, int* format)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads up to 0x1fffffff units of four bytes, so normally the whole property at once. The True
    // deletes it after a complete read, which is also the signal an incremental owner waits for
    // before sending more.
    if (XGetWindowProperty(display_, requestor_, property_, 0, 0x1fffffff, True, AnyPropertyType, &actualType,
                           &actualFormat, &count, &after, &data)
        != Success) {
        *type = None;
        return {};
    }
    *type = actualType;
    *format = actualFormat;
    if (!data)
        return {};
    QByteArray bytes;
    if (actualFormat == 32) {
        // Xlib hands 32-bit items as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        // Packs the items into four bytes each: where a long has eight bytes, three atoms shrink
        // from 24 bytes to 12. targets() relies on this packing.
        bytes.resize(static_cast<qsizetype>(count * 4));
        for (unsigned long i = 0; i < count; ++i) {
            const auto item = static_cast<std::uint32_t>(items[i]);
            std::memcpy(bytes.data() + i * 4, &item, 4);
        }
    } else {
        bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count * (actualFormat / 8)));
    }
    XFree(data);
    return bytes;
}

X11SelectionReader::Result X11SelectionReader::read(unsigned long target, qsizetype maxBytes)
{
    dropStaleEvents();
    XConvertSelection(display_, selection_, target, property_, requestor_, CurrentTime);
    XFlush(display_);
    Result result;
    unsigned long property = None;
    if (!waitForNotify(target, &property))
        return result;
    if (property == None) {
        result.status = Answer::refused;
        return result;
    }
    unsigned long type = None;
    result.bytes = takeProperty(&type, &result.format);
    XFlush(display_);
    if (type == XInternAtom(display_, "INCR", False)) {
        // Deleting the size announcement asks for the first chunk; an empty
        // chunk ends the transfer.
        result.bytes.clear();
        QElapsedTimer transfer;
        transfer.start();
        for (;;) {
            if (transfer.elapsed() > kMaxTransferMs)
                return {};
            if (!waitForNewValue())
                return {};
            const QByteArray chunk = takeProperty(&type, &result.format);
            XFlush(display_);
            // The announcement's own notice can still be queued: no property yet.
            if (type == None)
                continue;
            if (chunk.isEmpty())
                break;
            if (result.bytes.size() + chunk.size() > maxBytes) {
                // The owner goes on sending to a property nobody reads any more.
                dropStaleEvents();
                return {Answer::tooLarge, {}, type, result.format};
            }
            result.bytes += chunk;
        }
    } else if (type == None) {
        result.status = Answer::refused;
        return result;
    }
    result.type = type;
    result.status = Answer::ok;
    return result;
}

std::optional<std::vector<unsigned long>> X11SelectionReader::targets()
{
    const Result result = read(XInternAtom(display_, "TARGETS", False));
    // Atoms come as 32-bit items; a list in another format cannot be decoded.
    if (result.status != Answer::ok || result.format != 32)
        return std::nullopt;
    std::vector<unsigned long> atoms(static_cast<std::size_t>(result.bytes.size() / 4));
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, result.bytes.constData() + i * 4, 4);
        // Widens each packed item back to Xlib's atom size, so 12 bytes give three atoms.
        atoms[i] = atom;
    }
    return atoms;
}

} // namespace tarvane
