#pragma once

// A cover as the library keeps it. A library of thousands of albums cannot
// hold every cover's whole bytes (2,000 covers of 400 KB are 800 MB), so a
// cover keeps what the views and the checks need at every moment: the facts
// of its header (format, pixel size, progressive or not) and a small preview
// the grid and Cover Flow decode, held in memory or, for covers restored from
// the stored records, left in that file until it is asked for. The whole
// bytes are read again, on a worker, from where they came (the track's own
// file for an embedded picture, the image file for a cover file) by the
// steps that need them: preparing a cover for the player, the album sheet's
// large picture. Copies share one picture, unchanging but for where its
// preview lies; equal pictures found by one import share one copy.

#include "platform/posixfile.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

// What the header of a picture says; no pixels are decoded for it.
struct CoverFacts {
    bool readable = false; // an image reader recognises the bytes
    QByteArray format;     // as Qt's image reader names it: "jpeg", "png", "bmp", …
    bool progressive = false;
    QSize size;          // the stored pixel size, before any orientation tag
    qint64 bytes = 0;    // the size of the whole picture

    static CoverFacts of(const QByteArray &picture);
    bool operator==(const CoverFacts &) const = default;
};

// The open file stored covers' previews are read from whenever one is asked
// for, so that a library of thousands of albums does not hold them all in
// memory. Read by its descriptor: a file put in its place (as every save
// does) leaves the one opened readable as it was; bytes changed in place by
// someone else are told by the check taken when they were first read.
class PreviewFile
{
public:
    explicit PreviewFile(posixfile::File file) : m_file(std::move(file)) {}
    // The check of bytes, as read() compares them.
    static size_t checkOf(QByteArrayView bytes);
    // The `size` bytes at `offset`; empty when they cannot be read or are not
    // what was checked.
    QByteArray read(qint64 offset, qsizetype size, size_t check) const;
    // Writes the bytes at `offset`, for a file of this process's own; throws
    // the file system's error.
    void write(qint64 offset, QByteArrayView bytes) const { m_file.writeAllAt(bytes.data(), bytes.size(), offset); }

private:
    posixfile::File m_file;
};

// Where a stored preview lies in its file.
struct StoredPreview {
    std::shared_ptr<const PreviewFile> file;
    qint64 offset = 0;
    qsizetype size = 0;
    size_t check = 0;

    // `preview`, which lies (or will) at `offset` of `file`.
    static StoredPreview of(std::shared_ptr<const PreviewFile> file, qint64 offset, QByteArrayView preview)
    {
        return StoredPreview{std::move(file), offset, preview.size(), PreviewFile::checkOf(preview)};
    }
};

class Cover;

// An unnamed file of this process's own that the previews a long step makes
// (an import of thousands of albums) are moved into as they are made, until
// a save writes them where they are kept: 2,000 covers' previews are 60–120
// MB, which the step would otherwise hold in memory. Gone once nothing reads
// from it any more.
class PreviewSpill
{
public:
    // A spill in `folder` (made when missing); none when it cannot hold one.
    static std::shared_ptr<PreviewSpill> in(const QString &folder);
    // Moves the cover's preview into the file. A preview that cannot be
    // written, and a cover held whole, stay in memory.
    void take(const Cover &cover);

private:
    explicit PreviewSpill(std::shared_ptr<const PreviewFile> file) : m_file(std::move(file)) {}

    std::shared_ptr<const PreviewFile> m_file;
    std::atomic<qint64> m_end{0};
};

class Cover
{
public:
    // The largest side of a preview: the grid's tiles and Cover Flow at their
    // usual sizes decode nothing larger.
    static constexpr int previewSide = 400;
    // Pictures this small are their own preview.
    static constexpr qsizetype wholePreviewBytes = 48 * 1024;

    // A picture held whole in memory (one the user just chose or downloaded,
    // before any file holds it).
    Cover(const QByteArray &bytes); // NOLINT(google-explicit-constructor): bytes stand for a cover

    // A picture whose bytes stay where they are: in the image file `file`, or,
    // when `file` is empty, embedded in the audio file of whichever track
    // carries the cover. Makes the facts and the preview; keeps no bytes.
    static Cover read(const QByteArray &bytes, const QString &file, const QByteArray &identity);
    // An image file known only by its path, read whenever its bytes are asked
    // for (a picture the user chose, on its way to being prepared).
    static Cover inFile(const QString &path);
    // A cover as stored: nothing is decoded. The preview is held, or left
    // in its file and read from there whenever it is asked for.
    static Cover stored(const QByteArray &identity, const CoverFacts &facts, const QByteArray &preview,
                        bool previewIsWhole, const QString &file);
    static Cover stored(const QByteArray &identity, const CoverFacts &facts, StoredPreview preview,
                        bool previewIsWhole, const QString &file);

    // Equal for equal bytes (the size and two 64-bit hashes): what shares a copy.
    static QByteArray identityOf(const QByteArray &bytes);

    const QByteArray &identity() const;
    const CoverFacts &facts() const;
    // A JPEG of at most previewSide pixels a side, or the whole picture when
    // that is small (previewIsWhole()). Reads the disk when the preview was
    // left in its file: never on the main thread.
    QByteArray preview() const;
    // The same preview as `other`'s, told without reading either from disk
    // when both lie in one place.
    bool samePreview(const Cover &other) const;
    // The preview is read from `place` from now on, rather than held (or read
    // from where it lay before): a file just written holds it. Every copy of
    // the cover reads it from there; a cover held whole keeps its bytes.
    // The size of the preview it held until now (0 when it held none).
    qsizetype leaveIn(const StoredPreview &place) const;
    bool previewIsWhole() const;
    // The image file the bytes are in; empty for an embedded or held picture.
    const QString &file() const;
    bool isEmbedded() const;
    bool isHeld() const;

    // The whole picture: held bytes, the image file's, or the picture embedded
    // in `trackPath`. None when the file is gone or holds no picture now.
    // Reads the disk: never on the main thread.
    std::optional<QByteArray> bytes(const QString &trackPath) const;
    // What to decode for a square of `pixels` a side: the preview when it is
    // large enough (or all there is), else the whole picture read again, else
    // the preview. Reads the disk when the preview is too small.
    QByteArray bytesFor(int pixels, const QString &trackPath) const;

    // Copies of one cover share this address.
    const void *address() const { return m_data.get(); }
    // The same picture: equal bytes, wherever they are kept.
    bool operator==(const Cover &other) const;

private:
    struct Data;
    explicit Cover(std::shared_ptr<const Data> data);
    // A stored cover whose preview is `held`, or lies where `stored` says.
    static Cover storedAt(const QByteArray &identity, const CoverFacts &facts, const QByteArray &held,
                          StoredPreview stored, bool previewIsWhole, const QString &file);
    std::shared_ptr<const Data> m_data;
};
// One shared pointer: moved by copying its bytes.
Q_DECLARE_TYPEINFO(Cover, Q_RELOCATABLE_TYPE);

namespace CoverPictures {
// The picture embedded in the audio file as the library reads it (FLAC
// pictures by our own reader, the other formats' artwork item); none when it
// has none or cannot be read.
std::optional<QByteArray> embedded(const QString &audioPath);
} // namespace CoverPictures
