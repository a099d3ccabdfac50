/*
 * Builds the French texts that describe an outcome, for the log, the tooltip, the recorder and the
 * notice. Each public function deals with success first, then picks its words from the status,
 * some adding the holder or the advice found in the detail. They keep no state, so they can be
 * called in any order.
 */
#include "shortcut/HotkeyWording.h"

namespace tarvane {

namespace {

using Status = HotkeyService::Status;

QString byHolder(const HotkeyManager::Outcome& outcome)
{
    // The leading space goes with the name, so an unknown holder leaves no gap in the sentence.
    return outcome.detail.holder.isEmpty() ? QString() : QStringLiteral(" par ") + outcome.detail.holder;
}

QString withAdvice(const QString& text, const HotkeyManager::Outcome& outcome)
{
    return outcome.detail.advice.isEmpty() ? text : text + QStringLiteral(" : ") + outcome.detail.advice;
}

} // namespace

QString HotkeyWording::logState(const HotkeyManager::Outcome& outcome)
{
    if (!outcome.refused)
        return QStringLiteral("enregistré");
    switch (outcome.status) {
    case Status::Refused:
        return QStringLiteral("REFUSÉ (déjà pris%1)").arg(byHolder(outcome));
    case Status::Unsupported:
        return QStringLiteral("NON ENREGISTRÉ (%1)").arg(outcome.detail.advice);
    // HotkeyManager never pairs Ok with a refusal, so in practice the text below stands for
    // Failed.
    case Status::Ok:
    case Status::Failed:
        break;
    }
    return outcome.detail.advice.isEmpty() ? QStringLiteral("ÉCHEC")
                                           : QStringLiteral("ÉCHEC (%1)").arg(outcome.detail.advice);
}

QString HotkeyWording::toolTip(const HotkeyManager::Outcome& outcome, const QString& label)
{
    if (!outcome.refused)
        return QStringLiteral("Tarvane");
    // Both arguments go in through one arg() call, so a "%2" inside the label would not be taken
    // for a placeholder.
    if (outcome.status == Status::Refused)
        return QStringLiteral("Tarvane — raccourci %1 déjà pris%2").arg(label, byHolder(outcome));
    return withAdvice(QStringLiteral("Tarvane — raccourci %1 non enregistré").arg(label), outcome);
}

std::optional<QString> HotkeyWording::problem(const HotkeyManager::Outcome& outcome, const QString& label)
{
    if (!outcome.refused)
        return std::nullopt;
    if (outcome.status == Status::Refused)
        return QStringLiteral("Raccourci %1 déjà pris%2").arg(label, byHolder(outcome));
    return withAdvice(QStringLiteral("Raccourci %1 non enregistré").arg(label), outcome);
}

std::optional<QString> HotkeyWording::notice(const HotkeyManager::Outcome& outcome, const QString& label)
{
    if (!outcome.refused || outcome.status == Status::Unsupported)
        return std::nullopt;
    if (outcome.status == Status::Refused)
        return QStringLiteral("Raccourci %1 déjà pris%2").arg(label, byHolder(outcome));
    // Leaves the advice out, unlike problem().
    return QStringLiteral("Raccourci %1 non enregistré").arg(label);
}

} // namespace tarvane
