#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tarvane {

// A handle on one accessible object of some application. Two handles are
// equal when they name the same object; `key` identifies it (for AT-SPI the
// bus name and object path) and `native` keeps whatever the platform needs.
struct AXElement {
    QString key;
    std::shared_ptr<void> native;

    bool isNull() const { return key.isEmpty(); }
    bool operator==(const AXElement& other) const { return key == other.key; }
};

// A range of characters in a text, as "AXSelectedTextRange" gives it.
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const AXRange&) const = default;
};

// Every kind of value an attribute can hold. Points and rectangles are in
// global coordinates, origin at the top-left of the primary screen, y down.
using AXValue = std::variant<bool, std::int64_t, double, QString, QPointF, QRectF, AXRange, AXElement,
                             std::vector<AXElement>>;

// The platform's accessibility interface, in the vocabulary of the macOS
// attributes ("AXFocusedUIElement", "AXSelectedText", "AXValue", ...) and roles
// ("AXTextField", "AXTextArea", ...). Every read that fails gives nothing.
//
// Besides those, every platform answers:
// - "AXParent", "AXWindow" (the top-level window holding the element);
// - "AXShowing" and "AXEditable" (booleans): on screen now, and a field the
//   user types into (with or without a way to write it through accessibility,
//   which "AXValue" being settable tells);
// - "AXEmbeddedObject" with a one-character range: the object that an
//   object replacement character (U+FFFC) of the element's text stands for.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether every operation below may be used; with `prompt` the platform
    // may ask the user (or turn the accessibility bus on).
    virtual bool isTrusted(bool prompt) = 0;

    virtual AXElement systemWide() = 0;
    virtual AXElement application(std::int64_t pid) = 0;

    virtual std::optional<AXValue> attribute(const AXElement& element, const QString& name) = 0;
    virtual std::optional<AXValue> parameterizedAttribute(const AXElement& element, const QString& name,
                                                          const AXValue& parameter) = 0;
    virtual QStringList attributeNames(const AXElement& element) = 0;
    virtual bool isSettable(const AXElement& element, const QString& name) = 0;
    // True when the platform accepted the change.
    virtual bool setAttribute(const AXElement& element, const QString& name, const AXValue& value) = 0;
    // Replaces the range of the element's text ("AXReplaceRangeWithText"),
    // without keys and without moving the focus; an empty range inserts.
    // True when the platform accepted the change.
    virtual bool replaceRange(const AXElement& element, const AXRange& range, const QString& text) = 0;

    // Bounds the calls that follow, all together, to `seconds`: past it every
    // call fails at once, and the application that used the time up counts
    // as hung for a while. `endBudget` lifts the bound.
    virtual void beginBudget(double seconds) { (void)seconds; }
    virtual void endBudget() {}
    // Whether calls failed because the current budget ran out.
    virtual bool budgetSpent() const { return false; }
};

// One budget for a scope of calls.
class AXBudget {
public:
    AXBudget(Accessibility& ax, double seconds) : ax_(ax) { ax_.beginBudget(seconds); }
    ~AXBudget() { ax_.endBudget(); }
    AXBudget(const AXBudget&) = delete;
    AXBudget& operator=(const AXBudget&) = delete;

    bool spent() const { return ax_.budgetSpent(); }

private:
    Accessibility& ax_;
};

// Typed reads: nothing when the attribute is missing or of another kind.
template <typename T>
std::optional<T> axGet(Accessibility& ax, const AXElement& element, const QString& name)
{
    auto value = ax.attribute(element, name);
    if (!value)
        return std::nullopt;
    if (const T* typed = std::get_if<T>(&*value))
        return *typed;
    return std::nullopt;
}

} // namespace tarvane
