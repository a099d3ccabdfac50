/*
 * Turns a key press into calls on the popup's model and reports whether the press was used.
 * Control with 1 to 3 is tried first, in whatever phase the model is; outside the menu phase only
 * Escape is left after that, and in it menuKey decides.
 */
#include "popup/PopupKeys.h"

#include "popup/PopupModel.h"

#include <algorithm>

namespace tarvane::PopupKeys {

namespace {

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Copies the action before changing the model, so that it doesn't depend on the list staying as it
// was. The caller checks the index.
void startAt(PopupModel& model, int index)
{
    const Action action = model.actions().at(index);
    model.setFreeText(QString());
    model.start(action);
}

Result menuKey(PopupModel& model, const KeyPress& press)
{
    const int count = static_cast<int>(model.actions().size());
    switch (press.key) {
    case Qt::Key_Escape:
        model.close();
        return Result::handled;
    case Qt::Key_Down:
        // Stops at the last row without wrapping. With no actions this gives a negative index,
        // which the range test under Return turns away.
        model.setHighlighted(std::min(count - 1, model.highlighted() + 1));
        return Result::handled;
    case Qt::Key_Up:
        model.setHighlighted(std::max(0, model.highlighted() - 1));
        return Result::handled;
    default:
        break;
    }
    if (isReturn(press.key)) {
        if (model.highlighted() >= 0 && model.highlighted() < count)
            startAt(model, model.highlighted());
        return Result::handled;
    }
    const std::optional<int> digit = leadingDigit(press.text);
    if (!digit || *digit < 1 || *digit > count)
        return Result::ignored;
    startAt(model, *digit - 1);
    return Result::handled;
}

} // namespace

std::optional<int> leadingDigit(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // UCS-4 joins surrogate pairs, so a digit beyond 16 bits is read whole. Only the first
    // character counts: "12" gives 1.
    const char32_t first = text.toUcs4().constFirst();
    const int value = QChar::digitValue(first);
    if (value < 0)
        return std::nullopt;
    return value;
}

Result handle(PopupModel& model, const KeyPress& press)
{
    if (press.modifiers.testFlag(Qt::ControlModifier)) {
        const std::optional<int> digit = leadingDigit(press.text);
        if (digit && *digit >= 1 && *digit <= 3) {
            model.setRegistre(allRegistres().at(*digit - 1));
            // A finished run is launched again, now under the newly chosen setting.
            if (model.phase().kind == PopupModel::Phase::Kind::done)
                model.launch(*model.phase().action);
            return Result::handled;
        }
    }
    if (model.phase().kind != PopupModel::Phase::Kind::menu) {
        if (press.key != Qt::Key_Escape)
            return Result::ignored;
        model.close();
        return Result::handled;
    }
    return menuKey(model, press);
}

} // namespace tarvane::PopupKeys
