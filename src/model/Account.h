#pragma once

#include <QString>

namespace tarvane::Account {

// The account's full name from its passwd entry, else its login name.
QString fullName();

// The first comma-separated part of the passwd full-name (gecos) field,
// trimmed; the login name when that part is empty.
QString fullNameFrom(const QString& gecos, const QString& login);

} // namespace tarvane::Account
