#include "platform/sim/SimApplication.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tarvane {

SimElement::SimElement(QString key, QString role, SimApplication* app, SimElement* parent)
    : key_(std::move(key)), role_(std::move(role)), app_(app), parent_(parent)
{
}

SimElement& SimElement::addChild(const QString& role)
{
    // The returned reference stays valid as more children are added: a growing vector moves the
    // owning pointers, not the elements.
    children_.push_back(app_->make(role, this));
    return *children_.back();
}

SimElement& SimElement::setRole(const QString& role)
{
    role_ = role;
    return *this;
}

SimElement& SimElement::setText(const QString& text)
{
    text_ = text;
    // Clamps the old selection to the new text: {4, 3} over a new text of 5 units becomes {4, 1}.
    return select(selection_.location, selection_.length);
}

SimElement& SimElement::select(std::int64_t location, std::int64_t length)
{
    const std::int64_t size = text_ ? text_->size() : 0;
    // The location is clamped first because the room left for the length depends on it. On 5
    // units, select(3, 10) gives {3, 2} and select(9, 1) gives {5, 0}.
    location = std::clamp<std::int64_t>(location, 0, size);
    selection_ = {location, std::clamp<std::int64_t>(length, 0, size - location)};
    return *this;
}

QString SimElement::selectedText() const
{
    return text_ ? text_->mid(selection_.location, selection_.length) : QString();
}

void SimElement::replaceSelection(const QString& text)
{
    // Missing text counts as empty, so an element without text has one afterwards. Replacing {1,
    // 3} of "hello" with "a" gives "hao" and the caret at 2.
    QString updated = text_.value_or(QString());
    updated.replace(selection_.location, selection_.length, text);
    text_ = updated;
    selection_ = {selection_.location + text.size(), 0};
}

SimElement& SimElement::setSettable(bool settable)
{
    settable_ = settable;
    return *this;
}

SimElement& SimElement::setEditable(bool editable)
{
    editable_ = editable;
    return *this;
}

SimElement& SimElement::setShowing(bool showing)
{
    showing_ = showing;
    return *this;
}

SimElement& SimElement::setDocument(bool document)
{
    document_ = document;
    return *this;
}

void SimElement::replaceRange(const AXRange& range, const QString& text)
{
    QString updated = text_.value_or(QString());
    updated.replace(range.location, range.length, text);
    text_ = updated;
    const std::int64_t shift = text.size() - range.length;
    if (selection_.location >= range.location + range.length)
        selection_.location += shift;
    else if (selection_.location + selection_.length > range.location)
        selection_ = {range.location + text.size(), 0};
}

void SimElement::removeChildren(std::size_t first, std::size_t last)
{
    for (std::size_t i = first; i <= last && i < children_.size(); ++i) {
        if (app_->focused() && (app_->focused() == children_[i].get()))
            app_->focus(nullptr);
        app_->forget(*children_[i]);
    }
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(first),
                    children_.begin() + static_cast<std::ptrdiff_t>(std::min(last + 1, children_.size())));
}

SimElement& SimElement::insertChild(std::size_t at, const QString& role)
{
    auto it = children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), app_->make(role, this));
    return **it;
}

const SimElement* SimElement::window() const
{
    const SimElement* at = this;
    while (at->parent_ && at->parent_->parent_)
        at = at->parent_;
    return at->parent_ ? at : nullptr;
}

SimElement& SimElement::setFrame(const QRectF& frame)
{
    frame_ = frame;
    return *this;
}

SimElement& SimElement::setActivationPoint(const QPointF& point)
{
    activationPoint_ = point;
    return *this;
}

SimElement& SimElement::setAcceptsFocus(bool accepts)
{
    acceptsFocus_ = accepts;
    return *this;
}

SimElement& SimElement::setAcceptsValueWrites(bool accepts)
{
    acceptsValueWrites_ = accepts;
    return *this;
}

SimElement& SimElement::fail(const QString& name, bool listed)
{
    // The empty entry stops attribute() before it reaches derived(). Whether the name is still
    // listed is kept apart, in hidden_.
    overrides_[name] = std::nullopt;
    hidden_[name] = !listed;
    return *this;
}

SimElement& SimElement::override(const QString& name, const AXValue& value)
{
    overrides_[name] = value;
    // Drops the listing choice left by an earlier fail() on the same name.
    hidden_.erase(name);
    return *this;
}

SimElement& SimElement::restore(const QString& name)
{
    overrides_.erase(name);
    hidden_.erase(name);
    return *this;
}

std::optional<AXValue> SimElement::attribute(const QString& name) const
{
    if (auto it = overrides_.find(name); it != overrides_.end())
        return it->second;
    return derived(name);
}

std::optional<AXValue> SimElement::derived(const QString& name) const
{
    if (name == u"AXRole")
        return role_;
    if (name == u"AXChildren") {
        std::vector<AXElement> handles;
        for (const auto& child : children_)
            handles.push_back(child->handle());
        return handles;
    }
    if (name == u"AXFocused")
        return app_->focused() == this;
    if (name == u"AXShowing")
        return showing_;
    if (name == u"AXEditable")
        return isEditable();
    if (name == u"AXParent" && parent_)
        return parent_->handle();
    if (name == u"AXWindow" && window())
        return window()->handle();
    if (name == u"AXFrame" && frame_)
        return *frame_;
    if (name == u"AXPosition" && frame_)
        return frame_->topLeft();
    if (name == u"AXActivationPoint" && activationPoint_)
        return *activationPoint_;
    if (parent_ == nullptr) {
        if (name == u"AXFocusedUIElement" && app_->behaviour().windowActive && app_->focused())
            return app_->focused()->handle();
        if (name == u"AXFocusedWindow" && app_->behaviour().windowActive && app_->focusedWindow())
            return app_->focusedWindow()->handle();
        if (name == u"AXTitle")
            return app_->runningApp().localizedName;
    }
    if (!text_)
        return std::nullopt;
    if (name == u"AXValue")
        return *text_;
    if (name == u"AXNumberOfCharacters")
        return std::int64_t(text_->size());
    if (name == u"AXSelectedText")
        return selectedText();
    if (name == u"AXSelectedTextRange")
        return selection_;
    return std::nullopt;
}

std::optional<AXValue> SimElement::parameterizedAttribute(const QString& name, const AXValue& parameter) const
{
    if (name != u"AXBoundsForRange" && name != u"AXStringForRange" && name != u"AXEmbeddedObject")
        return std::nullopt;
    if (auto it = overrides_.find(name); it != overrides_.end())
        return it->second;
    const AXRange* range = std::get_if<AXRange>(&parameter);
    if (!range)
        return std::nullopt;
    if (name == u"AXEmbeddedObject")
        return embeddedObject(range->location);
    if (name == u"AXStringForRange") {
        if (!text_ || range->location < 0 || range->length < 0 || range->location + range->length > text_->size())
            return std::nullopt;
        return text_->mid(range->location, range->length);
    }
    if (auto bounds = boundsForRange(*range))
        return *bounds;
    return std::nullopt;
}

// The n-th object replacement character of the text stands for the n-th child.
std::optional<AXValue> SimElement::embeddedObject(std::int64_t offset) const
{
    if (!text_ || offset < 0 || offset >= text_->size() || text_->at(offset) != QChar(0xFFFC))
        return std::nullopt;
    const auto index = static_cast<std::size_t>(text_->left(offset).count(QChar(0xFFFC)));
    if (index >= children_.size())
        return std::nullopt;
    return children_[index]->handle();
}

std::optional<QRectF> SimElement::boundsForRange(const AXRange& range) const
{
    if (!text_ || !frame_ || range.location < 0 || range.length < 0 || range.location + range.length > text_->size())
        return std::nullopt;
    // With the frame at (100, 50), range {2, 3} gives x 116, y 50, width 24 and height 18. The
    // frame's own width sets no limit, so long text runs past its right edge.
    return QRectF(frame_->x() + double(range.location) * kCharWidth, frame_->y(), double(range.length) * kCharWidth,
                  kLineHeight);
}

QStringList SimElement::attributeNames() const
{
    static const QStringList kAll = {
        u"AXRole"_s,          u"AXChildren"_s,           u"AXFocused"_s,         u"AXFrame"_s,
        u"AXPosition"_s,      u"AXActivationPoint"_s,    u"AXFocusedUIElement"_s, u"AXFocusedWindow"_s,
        u"AXTitle"_s,         u"AXValue"_s,              u"AXNumberOfCharacters"_s, u"AXSelectedText"_s,
        u"AXSelectedTextRange"_s,
    };
    QStringList names;
    for (const QString& name : kAll) {
        const auto hidden = hidden_.find(name);
        // An entry in hidden_ decides alone, so a listed failure shows up even where nothing could
        // be derived. Without an entry, a name is listed when it is overridden or has a value now.
        if (hidden != hidden_.end() ? !hidden->second : (overrides_.contains(name) || derived(name).has_value()))
            names << name;
    }
    // Adds overridden names that are not in the fixed list.
    for (const auto& [name, value] : overrides_) {
        const auto hidden = hidden_.find(name);
        if (!kAll.contains(name) && (hidden == hidden_.end() || !hidden->second) && name != u"AXBoundsForRange")
            names << name;
    }
    return names;
}

// make() runs during member initialisation and uses pid_, serial_ and index_, so these must stay
// declared before root_. For pid 42 the root's key is "sim:42:0".
SimApplication::SimApplication(std::int64_t pid, QString name, ActivationPolicy policy)
    : pid_(pid), name_(std::move(name)), policy_(policy), root_(make(u"AXApplication"_s, nullptr))
{
}

void SimApplication::forget(const SimElement& element)
{
    for (const auto& child : element.children())
        forget(*child);
    index_.erase(element.key());
}

std::unique_ptr<SimElement> SimApplication::make(const QString& role, SimElement* parent)
{
    const QString key = u"sim:%1:%2"_s.arg(pid_).arg(serial_++);
    std::unique_ptr<SimElement> element(new SimElement(key, role, this, parent));
    index_[key] = element.get();
    return element;
}

SimElement& SimApplication::addWindow()
{
    return root_->addChild(u"AXWindow"_s);
}

SimElement* SimApplication::focusedWindow() const
{
    // Climbs from the focus to the element directly under the root. No focus, or focus on the root
    // itself, falls through to the first window.
    for (SimElement* at = focused_; at; at = at->parent()) {
        if (at->parent() == root_.get())
            return at;
    }
    return root_->children().empty() ? nullptr : root_->children().front().get();
}

SimElement* SimApplication::find(const QString& key) const
{
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : it->second;
}

namespace {

SimElement* deepestAt(SimElement& element, const QPointF& point)
{
    const auto& children = element.children();
    // Later siblings count as lying on top. Children are tried before the element's own frame, so
    // a child that sticks out of its parent can still be hit.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (SimElement* hit = deepestAt(**it, point))
            return hit;
    }
    return element.frame() && element.frame()->contains(point) ? &element : nullptr;
}

} // namespace

SimElement* SimApplication::elementAt(const QPointF& point) const
{
    const auto& windows = root_->children();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (SimElement* hit = deepestAt(**it, point))
            return hit;
    }
    return nullptr;
}

} // namespace tarvane
