#pragma once

#include "model/Capture.h"
#include "platform/Accessibility.h"

#include <QRectF>
#include <QString>

#include <optional>

namespace tarvane::Selection {

// What accessibility shows of a selection that runs through an element: the
// text objects holding it, their texts joined as the user reads them, and
// where it is on screen.
struct AccessibleRead {
    QString text;
    SelectionPlace place;
    // From the first character to the last, top-left screen coordinates.
    std::optional<QRectF> bounds;
    // Whether the selection may run on past what accessibility showed: past
    // the paragraphs a document shows, or into objects it did not resolve.
    // Only what the application itself serves (PRIMARY) can tell then.
    bool mayGoOn = false;
    // The application answered with an empty rectangle: it had not measured
    // the text yet, and may by the next request.
    bool boundsNotReady = false;

    bool operator==(const AccessibleRead&) const = default;
};

struct SelectionBounds {
    std::optional<QRectF> rect;
    bool notReady = false;
};

// From the first character of the first span to the last of the last, in
// top-left screen coordinates.
SelectionBounds boundsOf(Accessibility& ax, const std::vector<SelectionSpan>& spans);

// Reads the selection of `focused`, whose selected range and text are given:
// object replacement characters are resolved into the text of the objects
// they stand for (web pages), and a selection that goes on in neighbouring
// paragraphs (word processors) is followed there. A paragraph is separated
// from the next by a line break. Not `thorough`, it reads only what placing
// the popup needs: for an application slow to answer.
AccessibleRead readSelection(Accessibility& ax, const AXElement& focused, const AXRange& range, const QString& selected,
                             bool thorough = true);

} // namespace tarvane::Selection
