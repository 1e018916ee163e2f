/*
 * Names the folders for settings, data, backups and artwork. Backups and artwork sit under the
 * application data folder. A test override, kept under a mutex, replaces that folder while it is
 * non-empty; otherwise it is the data home plus the application folder, and an empty data home
 * throws.
 */
#include "platform/appfolders.h"

#include "platform/errors.h"
#include "platform/paths.h"

#include <QDir>
#include <QStandardPaths>
#include <mutex>

using namespace Qt::StringLiterals;

namespace AppFolders {
namespace {
std::mutex overrideMutex;
QString overridePath;

// `fallback` under the home folder is where Qt looks when the variable is not set.
QString userFolder(const char *variable, QStandardPaths::StandardLocation location, QLatin1StringView fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // A relative value falls back to the home-folder default; an unset or absolute one is left to
    // QStandardPaths.
    if (!value.isEmpty() && !QDir::isAbsolutePath(value))
        return QDir::homePath() + fallback;
    return QStandardPaths::writableLocation(location);
}
} // namespace

QString configHome()
{
    return userFolder("XDG_CONFIG_HOME", QStandardPaths::GenericConfigLocation, QLatin1StringView("/.config"));
}

QString dataHome()
{
    return userFolder("XDG_DATA_HOME", QStandardPaths::GenericDataLocation, QLatin1StringView("/.local/share"));
}

QString applicationSupport()
{
    {
        // The braces release the lock before dataHome() runs, so the folder lookup happens outside
        // it.
        std::lock_guard lock(overrideMutex);
        if (!overridePath.isEmpty())
            return overridePath;
    }
    const QString base = dataHome();
    if (base.isEmpty())
        throw TavoError(u"Nie można ustalić folderu danych aplikacji."_s);
    return paths::appending(base, u"Vontaro"_s);
}

QString backups()
{
    // Throws whenever applicationSupport() does, so callers such as a transfer catch it.
    return paths::appending(applicationSupport(), u"Backups"_s);
}

QString artwork()
{
    return paths::appending(applicationSupport(), u"Artwork"_s);
}

void setApplicationSupportOverride(const QString &path)
{
    std::lock_guard lock(overrideMutex);
    overridePath = path;
}

} // namespace AppFolders
