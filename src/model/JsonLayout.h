#pragma once

#include <QByteArray>
#include <QJsonValue>

#include <optional>

namespace tarvane {

// Pretty-prints JSON in the actions file's layout: keys sorted, two-space
// indentation, "key" : value, brackets and braces on lines of their own,
// non-ASCII as UTF-8, "/" written as "\/", no final line feed. Nothing when
// a text holds a lone surrogate, which UTF-8 cannot carry.
std::optional<QByteArray> layoutJson(const QJsonValue& value);

} // namespace tarvane
