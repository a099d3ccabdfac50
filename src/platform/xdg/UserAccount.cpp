/*
 * Finds a display name for the user running the process, from the passwd entry or, failing that,
 * the USER variable.
 */
#include "platform/xdg/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <array>

namespace tarvane {

QString userNameFromPasswd(const QString& gecos, const QString& login)
{
    // "Guest User,Room 4" gives "Guest User"; ",Room 4" falls back to the login.
    const QString full = gecos.section(QLatin1Char(','), 0, 0).trimmed();
    return full.isEmpty() ? login : full;
}

QString fullUserName()
{
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry yields 0 with found left null, hence both tests.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return qEnvironmentVariable("USER");
    return userNameFromPasswd(QString::fromLocal8Bit(found->pw_gecos), QString::fromLocal8Bit(found->pw_name));
}

} // namespace tarvane
