#include "desktop/host/ServiceManager.h"

#include <pwd.h>
#include <unistd.h>

namespace quorvel {

QString ServiceManager::ownAccount() const
{
    const uid_t uid = ::geteuid();
    // A user without a password entry (a container's bare uid) still has a number to show.
    if (const passwd *entry = ::getpwuid(uid); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

} // namespace quorvel
