#include "platform/sim/SimAccessibility.h"

#include "platform/sim/SimQueue.h"
#include "platform/sim/SimWorkspace.h"

namespace tarvane {

const QString SimAccessibility::kSystemWideKey = QStringLiteral("sim:system");

bool SimAccessibility::isTrusted(bool prompt)
{
    if (prompt)
        ++prompts_;
    return trusted_;
}

AXElement SimAccessibility::systemWide()
{
    return AXElement{kSystemWideKey, {}};
}

AXElement SimAccessibility::application(std::int64_t pid)
{
    if (SimApplication* app = workspace_.application(pid))
        return app->element().handle();
    // An unknown pid still gets a handle that is not null, since its key has text.
    return AXElement{QStringLiteral("sim:%1:none").arg(pid), {}};
}

// The cheap refusals come first, so a call without trust or on an inaccessible application costs
// no time and is not counted.
SimElement* SimAccessibility::reach(const AXElement& element)
{
    if (!trusted_)
        return nullptr;
    SimElement* found = workspace_.element(element.key);
    if (!found || !found->application().behaviour().accessible)
        return nullptr;
    return answers(found->application()) ? found : nullptr;
}

bool SimAccessibility::answers(SimApplication& app)
{
    // A hung application fails at once, without moving the clock or setting spent_.
    if (isHung(app.pid()))
        return false;
    if (budgetEnd_ && queue_.now() >= *budgetEnd_) {
        spent_ = true;
        hungUntil_[app.pid()] = queue_.now() + kHungPause;
        return false;
    }
    ++calls_;
    const double delay = app.behaviour().answerDelay;
    // The call's time-out is what is left of the budget.
    if (budgetEnd_ && queue_.now() + delay > *budgetEnd_) {
        // Moves the clock just to the budget's end. With 0.25 s left, a delay of 0.5 s elapses
        // 0.25 s and fails; a delay of exactly 0.25 s succeeds, and the next call finds the budget
        // used up.
        queue_.elapse(*budgetEnd_ - queue_.now());
        spent_ = true;
        hungUntil_[app.pid()] = queue_.now() + kHungPause;
        return false;
    }
    queue_.elapse(delay);
    return true;
}

bool SimAccessibility::isHung(std::int64_t pid) const
{
    const auto until = hungUntil_.find(pid);
    return until != hungUntil_.end() && queue_.now() < until->second;
}

// Clears spent_ but not hungUntil_, so an application hung under an earlier budget can still be
// refused under this one.
void SimAccessibility::beginBudget(double seconds)
{
    budgetEnd_ = queue_.now() + seconds;
    spent_ = false;
}

void SimAccessibility::endBudget()
{
    // spent_ keeps its value until the next beginBudget.
    budgetEnd_.reset();
}

// Text over the limit is withheld whole, not cut: with a limit of 100, 100 characters pass and 101
// give nothing. A limit of 0 means none, and other kinds of value pass unchanged.
std::optional<AXValue> SimAccessibility::bounded(const SimApplication& app, std::optional<AXValue> value) const
{
    const qsizetype limit = app.behaviour().maxTextPerRead;
    const QString* text = value ? std::get_if<QString>(&*value) : nullptr;
    if (limit > 0 && text && text->size() > limit)
        return std::nullopt;
    return value;
}

std::optional<AXValue> SimAccessibility::attribute(const AXElement& element, const QString& name)
{
    // The system-wide handle stands for no element, so it is answered here without reach. Its role
    // costs no time.
    if (trusted_ && element.key == kSystemWideKey) {
        if (name == u"AXRole")
            return QStringLiteral("AXSystemWide");
        SimApplication* front = workspace_.front();
        // The order matters: answers() charges the delay before the window and focus checks, so
        // finding nothing focused takes time too.
        if (name != u"AXFocusedUIElement" || !front || !front->behaviour().accessible || !answers(*front)
            || !front->behaviour().windowActive || !front->focused())
            return std::nullopt;
        return front->focused()->handle();
    }
    if (SimElement* found = reach(element))
        return bounded(found->application(), found->attribute(name));
    return std::nullopt;
}

std::optional<AXValue> SimAccessibility::parameterizedAttribute(const AXElement& element, const QString& name,
                                                                const AXValue& parameter)
{
    if (const AXRange* range = std::get_if<AXRange>(&parameter))
        rangesAsked_.emplace_back(name, *range);
    if (SimElement* found = reach(element))
        return bounded(found->application(), found->parameterizedAttribute(name, parameter));
    return std::nullopt;
}

QStringList SimAccessibility::attributeNames(const AXElement& element)
{
    if (SimElement* found = reach(element))
        return found->attributeNames();
    return {};
}

bool SimAccessibility::isSettable(const AXElement& element, const QString& name)
{
    SimElement* found = reach(element);
    if (!found)
        return false;
    if (name == u"AXValue")
        return found->isSettable() && found->text().has_value();
    return name == u"AXFocused" && found->acceptsFocus();
}

bool SimAccessibility::setAttribute(const AXElement& element, const QString& name, const AXValue& value)
{
    SimElement* found = reach(element);
    if (!found)
        return false;
    if (name == u"AXFocused") {
        const bool* on = std::get_if<bool>(&value);
        if (!on || !*on || !found->acceptsFocus())
            return false;
        found->application().focus(found);
        return true;
    }
    if (name == u"AXSelectedTextRange") {
        const AXRange* range = std::get_if<AXRange>(&value);
        if (!range || !found->text())
            return false;
        if (found->application().behaviour().caretKeepsSelection && range->length == 0 && found->selection().length > 0)
            return true;
        // A document has one selection: setting it in one paragraph drops
        // it from the others.
        if (SimElement* parent = found->parent(); parent && parent->isDocument()) {
            for (const auto& sibling : parent->children())
                sibling->select(0, 0);
            found->application().focus(found);
        }
        found->select(range->location, range->length);
        return true;
    }
    const QString* text = std::get_if<QString>(&value);
    if (name != u"AXValue" || !text || !isSettable(element, name) || !found->acceptsValueWrites())
        return false;
    found->setText(*text);
    return true;
}

} // namespace tarvane

namespace tarvane {

bool SimAccessibility::replaceRange(const AXElement& element, const AXRange& range, const QString& text)
{
    SimElement* found = reach(element);
    if (!found || !found->isSettable() || !found->acceptsValueWrites() || !found->text())
        return false;
    if (range.location < 0 || range.length < 0 || range.location + range.length > found->text()->size())
        return false;
    found->replaceRange(range, text);
    return true;
}

} // namespace tarvane
