/*
 * Reads the passwd entry of the process's real user id and takes the name to display from it,
 * falling back to the login name, or to $USER when the lookup fails.
 */
#include "model/Account.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tarvane::Account {

QString fullNameFrom(const QString& gecos, const QString& login)
{
    const QString name = gecos.section(QLatin1Char(','), 0, 0).trimmed();
    return name.isEmpty() ? login : name;
}

QString fullName()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest, hence the fallback. The strings that
    // `entry` points to live in this buffer, so it must outlast their use.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return qEnvironmentVariable("USER");
    return fullNameFrom(QString::fromUtf8(found->pw_gecos ? found->pw_gecos : ""),
                        QString::fromUtf8(found->pw_name ? found->pw_name : ""));
}

} // namespace tarvane::Account
