#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Storage {

// The entries of ".rockbox" that a settings backup copies, in order.
const QStringList &backupEntries();

// Copies the device's settings and look (config.cfg, themes, wps, sbs, fonts,
// icons, backdrops, eqs, fmpresets) and a README.txt into destination, which must
// not exist and must lie outside the device. Built under a hidden partial folder
// beside destination, renamed into place when complete and synced (files,
// folders and the new name), so it outlasts a power loss from the moment this
// returns; nothing is left behind after a failure.
void backup(const QString &root, const QString &destination);

// Removes the hidden partial folders that backups into `folder` left behind
// when the program was killed or the computer lost power while one was being
// made: real folders of exactly that name pattern. Nothing is removed while
// a backup is being made into `folder` (it holds the folder shared). Returns
// how many were removed.
int removeStalePartialBackups(const QString &folder);

// Recursive copy of a file or folder to a new path that must not exist,
// refusing symbolic links. Files are created exclusively with mode 0644; each
// file and each folder made is synced (the name of the top one is not).
void copyTree(const QString &source, const QString &destination);

// The four lines of README.txt for a device name and a moment.
QString backupReadme(const QString &deviceName, const QDateTime &when);

} // namespace Storage
