#pragma once

// What one of our own format readers (mp4reader.h, mpegreader.h,
// oggreader.h) gives for a file it claims: exactly the answers TagLib's full
// reading gives for it. A reader claims only files laid out as it expects and
// answers none for any other, which MediaAsset then leaves to TagLib; none is
// never an error.

#include "platform/bytesource.h"
#include "platform/mediaasset.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

struct LeanReading {
    int lengthMs = 0;
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    quint32 formatID = 0; // audioformat::…; 0 for an MP4 codec TagLib does not name
    // The items of the frames an import reads (mediaitems::isLeanFrame), in
    // the order and with the values MediaAsset::metadata() lists them; empty
    // for Ogg, whose items come from `commentPacket`.
    QList<MetadataItem> items;
    // Ogg only: the whole comment packet ("\x03vorbis" first), from which
    // the items of any frames are read.
    QByteArray commentPacket;

    bool operator==(const LeanReading &) const = default;

    // MediaAsset::firstAudioStream()'s answer.
    std::optional<AudioStreamDescription> stream() const;
};

// A reader's reading over bytes in memory, and over a regular file by name
// (none too when it cannot be opened): what each reader's parse() and
// readFile() give.
using LeanReader = std::optional<LeanReading> (*)(ByteSource &);
std::optional<LeanReading> leanParse(LeanReader reader, QByteArrayView bytes);
std::optional<LeanReading> leanReadFile(LeanReader reader, const QString &path);

// A stream's description as the asset gives it: lossy codecs have no source
// depth; ALAC has its depth and the depth code in the flags.
AudioStreamDescription describedStream(quint32 formatID, int sampleRate, int bitsPerSample);

namespace lean {

// The bytes `piece` views inside `buffer`, kept in the buffer's own memory
// rather than copied: removing bytes at the front of a buffer no one shares
// moves no byte, so a picture of hundreds of kilobytes is not copied again.
inline QByteArray pieceOf(QByteArray buffer, QByteArrayView piece)
{
    const qsizetype offset = piece.data() - buffer.constData();
    buffer.truncate(offset + piece.size());
    buffer.remove(0, offset);
    return buffer;
}

// Numbers as the formats store them.

inline quint32 bigEndian32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

inline qint16 bigEndian16(QByteArrayView v, qsizetype at)
{
    return qint16(quint16(uchar(v[at])) << 8 | quint16(uchar(v[at + 1])));
}

inline quint32 littleEndian32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

inline qint64 littleEndian64(const uchar *p)
{
    return qint64(quint64(littleEndian32(p)) | quint64(littleEndian32(p + 4)) << 32);
}

} // namespace lean
