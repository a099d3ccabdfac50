#pragma once

#include <QString>

namespace tarvane {

// The account's full name, else its login name.
QString fullUserName();

// The first field of the account's GECOS entry, else the login name.
QString userNameFromPasswd(const QString& gecos, const QString& login);

} // namespace tarvane
