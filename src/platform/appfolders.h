#pragma once

#include <QString>

namespace AppFolders {

// The user's folders for settings ("~/.config") and for data
// ("~/.local/share"), as QStandardPaths names them, except that a relative
// XDG_CONFIG_HOME or XDG_DATA_HOME is ignored, as the XDG base directory
// rules ask: a relative folder would be found from wherever the program was
// started, and its settings and library would seem gone at a start from
// another folder. Empty when none can be named.
QString configHome();
QString dataHome();

// The user's Application Support folder for Vontaro ("…/.local/share/Vontaro").
// Throws TavoError when the platform names no data location.
QString applicationSupport();
QString backups();  // applicationSupport() + "/Backups"
QString artwork();  // applicationSupport() + "/Artwork"

// Tests point the folder somewhere else; an empty path restores the default.
void setApplicationSupportOverride(const QString &path);

} // namespace AppFolders
