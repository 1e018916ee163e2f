#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class DeviceCheck;

namespace Storage {

// Whether the item is an AppleDouble file left by macOS: a regular file (not
// a link) named "._" + something whose first four bytes are 00 05 16 07.
// A file of such a name with other content is a real file of its own.
bool isAppleDouble(const QString &path);

// AppleDouble companions ("._name" starting with 00 05 16 07, beside an
// existing non-link "name") in the device's top-level folders whose name starts
// with "music" (any case), in walk order.
QStringList macMetadataFiles(const QString &root);

// Companions of given files inside the device (each "folder/._name" for a given
// "folder/name"), in order.
QStringList macMetadataCompanions(const QStringList &files, const QString &root);

// Backs every companion up into backupRoot/"MacMetadata-<UUID>" with a
// manifest.json, then deletes them from the device. Without candidates the
// music folders are searched. Only the file that was backed up is deleted: a
// path that holds something else by then (no longer AppleDouble, another
// file, other bytes) is left as it is. Returns the number removed; 0 creates
// nothing.
int cleanupMacMetadata(const QString &root, const QString &backupRoot,
                       const std::optional<QStringList> &candidates = std::nullopt);
// The same as one step of a longer operation on a device it inspected once:
// only the cheap check runs, at the start and before each removal.
int cleanupMacMetadata(const DeviceCheck &device, const QString &backupRoot,
                       const std::optional<QStringList> &candidates = std::nullopt);

// A manifest as the backups write it: one compact JSON object, name → path,
// with "/" written as "\/".
QByteArray encodeManifest(const QList<QPair<QString, QString>> &entries);

} // namespace Storage
