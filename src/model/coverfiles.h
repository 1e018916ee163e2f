#pragma once

// The cover files and embedded pictures of one import, shared by the threads
// that read its tracks.

#include "media/coverpicture.h"
#include "model/librarystore.h"
#include "platform/paths.h"

#include <QByteArray>
#include <QString>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace ImportScan {

// The cover files of one import, shared by the threads that read the tracks:
// each folder is listed once (so a cover that does not exist costs no failed
// open per track), each image file is read once and made into one cover
// shared by every track that uses it, and equal embedded pictures share one
// cover. No picture's whole bytes are kept.
class CoverFiles
{
public:
    CoverFiles();
    ~CoverFiles();
    CoverFiles(const CoverFiles &) = delete;
    CoverFiles &operator=(const CoverFiles &) = delete;

    // A cover another thread is still making (its preview), to be had once made.
    using Pending = std::shared_future<std::optional<Cover>>;

    // The cover of readImageFile(path), made once per path; the same cover for every caller.
    // With `pending`, a caller that finds the cover being made by another
    // thread does not wait for it: it gets none, and `pending` that cover.
    std::optional<Cover> image(const QString &path, Pending *pending = nullptr);
    // image() of folder/name, without touching the disk when the folder's
    // listing shows no such entry.
    std::optional<Cover> imageIn(const QString &folder, const QString &name, Pending *pending = nullptr);
    // The cover of an earlier equal embedded picture when there was one, else
    // a new one made of these bytes.
    Cover shared(const QByteArray &picture);
    std::optional<Cover> shared(const QByteArray &picture, Pending *pending);

    // The folder's modification time taken just before imageIn() listed it,
    // when it was listed and that time lies far enough in the past to show
    // any later change of its entries; 0 otherwise.
    qint64 listedTime(const QString &folder) const;
    // The stamp of the image file image() read, likewise; none otherwise.
    std::optional<LibraryStore::Stamp> readStamp(const QString &path) const;
    // Whether the folder still has that modification time, and the file that
    // stamp (each asked of the disk once per import).
    bool folderStill(const QString &folder, qint64 time);
    bool fileStill(const QString &path, const LibraryStore::Stamp &stamp);

    // Takes the folders an import's walk listed as they were found then, so
    // that they are not listed again for their covers.
    void takeListings(std::vector<paths::FolderListing> listings);

    // What one listing of a folder found (defined where it is made).
    struct Listing;

private:
    struct State;
    // The folder's listing, made by the first thread to ask for it (when
    // `list`, else none until then).
    std::shared_ptr<const Listing> listing(const QString &folder, bool list) const;

    std::unique_ptr<State> m_state;
};

// The whole file when it is a regular file (after following links) below
// 10,000,000 bytes and can be read; none otherwise.
std::optional<QByteArray> readImageFile(const QString &path);

} // namespace ImportScan
