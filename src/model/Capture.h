#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace tarvane {

// One text object's share of a selection: the object, the range it reported
// (in its own characters) and the text that range held.
struct SelectionSpan {
    AXElement element;
    AXRange range;
    QString text;

    bool operator==(const SelectionSpan&) const = default;
};

// Where the selection was when it was read, for the answer to go back there
// and nowhere else.
struct SelectionPlace {
    // The text objects holding the selection, in document order; none when it
    // was not read through accessibility.
    std::vector<SelectionSpan> spans;
    // Whether the spans hold the whole selection (a document shows only its
    // visible paragraphs to accessibility).
    bool whole = true;
    // The element with the keyboard focus at the press.
    AXElement focused;
    // Up to kContext characters around the selection in its first and last
    // objects, to find it again if the text has moved.
    QString before;
    QString after;

    static constexpr qsizetype kContext = 64;

    bool operator==(const SelectionPlace&) const = default;
};

// What a press of the shortcut read from the other application.
struct Capture {
    QString text;
    // Bottom-left-origin screen coordinates, when accessibility could tell.
    std::optional<QRectF> rect;
    std::optional<RunningApp> sourceApp;
    bool viaClipboard = false;
    SelectionPlace place;

    bool operator==(const Capture&) const = default;
};

} // namespace tarvane
