/*
 * Teaches GoogleTest to print the compared values as text instead of raw bytes. The overload for
 * QString sits outside the namespace because argument-dependent lookup searches where the type is
 * declared.
 */
#pragma once

#include "model/Capture.h"
#include "platform/sim/SimSyntheticInput.h"

#include <QString>

#include <ostream>

// Readable failure messages for the values these tests compare.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarvane {

// A missing rect or application prints as "none", which keeps it distinct from a rect of zeros.
inline void PrintTo(const Capture& capture, std::ostream* out)
{
    *out << "Capture{\"" << capture.text.toStdString() << "\", rect=";
    if (capture.rect)
        *out << capture.rect->x() << ',' << capture.rect->y() << ' ' << capture.rect->width() << 'x'
             << capture.rect->height();
    else
        *out << "none";
    *out << ", app=" << (capture.sourceApp ? capture.sourceApp->localizedName.toStdString() : "none")
         << ", viaClipboard=" << capture.viaClipboard << '}';
}

inline void PrintTo(const SimEvent& event, std::ostream* out)
{
    // The kind decides which fields are meaningful, so a key prints no position and a mouse event
    // no key code.
    if (event.kind == SimEvent::Kind::Key)
        *out << "key " << event.keyCode << " flags " << event.flags;
    else
        *out << "mouse " << int(event.mouse) << " at " << event.point.x() << ',' << event.point.y();
    *out << " t=" << event.time;
}

} // namespace tarvane
