#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarvane {

// How formal an answer must be.
enum class Registre { familier, soutenu, neutre };

enum class InsertMode { replace, append };

QString rawValue(Registre registre);
QString rawValue(InsertMode mode);
// Only the exact, case-sensitive raw values convert.
std::optional<Registre> registreFromRaw(const QString& text);
std::optional<InsertMode> insertModeFromRaw(const QString& text);
// Declaration order.
const QList<Registre>& allRegistres();
const QList<InsertMode>& allInsertModes();
// By case, for QHash and QSet (std::hash already covers enumerations).
size_t qHash(Registre registre, size_t seed = 0) noexcept;
size_t qHash(InsertMode mode, size_t seed = 0) noexcept;

// One entry of the popup's numbered menu.
struct Action {
    QString id;
    QString title;
    QString symbol;
    QString instruction;
    std::optional<Registre> registre;
    bool asksForPrompt = false;
    bool tools = false;
    bool enabled = true;

    bool operator==(const Action&) const = default;

    // The eight built-in actions, in menu order.
    static const QList<Action>& defaults();

    QJsonObject toJson() const;
    // Nothing when a required key is missing or of the wrong type, or the
    // register is not one of the raw values. Unknown keys are ignored.
    static std::optional<Action> fromJson(const QJsonObject& object);
};

} // namespace tarvane
