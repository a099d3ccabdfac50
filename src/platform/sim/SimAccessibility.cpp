#include "platform/sim/SimAccessibility.h"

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
    return AXElement{QStringLiteral("sim:%1:none").arg(pid), {}};
}

SimElement* SimAccessibility::reach(const AXElement& element) const
{
    if (!trusted_)
        return nullptr;
    SimElement* found = workspace_.element(element.key);
    return found && found->application().behaviour().accessible ? found : nullptr;
}

std::optional<AXValue> SimAccessibility::attribute(const AXElement& element, const QString& name)
{
    if (trusted_ && element.key == kSystemWideKey) {
        if (name == u"AXRole")
            return QStringLiteral("AXSystemWide");
        SimApplication* front = workspace_.front();
        if (name != u"AXFocusedUIElement" || !front || !front->behaviour().accessible || !front->focused())
            return std::nullopt;
        return front->focused()->handle();
    }
    if (SimElement* found = reach(element))
        return found->attribute(name);
    return std::nullopt;
}

std::optional<AXValue> SimAccessibility::parameterizedAttribute(const AXElement& element, const QString& name,
                                                                const AXValue& parameter)
{
    if (SimElement* found = reach(element))
        return found->parameterizedAttribute(name, parameter);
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
