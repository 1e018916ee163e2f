#pragma once

// A lean reading of plain MP3 files. TagLib builds an object for every frame
// of an ID3v2 tag and scans the MPEG stream through its own buffers; an
// import asks for a duration, the sample rate and a few text frames and the
// artwork. This reader takes an ID3v2 tag (version 2.2 to 2.4) at the start
// of the file and the first MPEG frame right behind it, and gives exactly what
// TagLib would. It claims only files it reads without doubt: flags of the tag
// or of a frame, sizes running past the tag, text in an encoding or with
// characters TagLib converts in its own way, a frame TagLib would merge with
// another, an APE tag, an MPEG frame found only far from where it is expected
// — all of these are answered none and left to TagLib. One thing it reads
// better than TagLib, and the asset's TagLib reading follows it there: UTF-16
// text without a byte order mark (see storedTextFrames()).

#include "platform/bytesource.h"
#include "platform/leanreading.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

namespace mpeg {

// An ID3v2 tag may hold this many bytes at most; a larger one is left to TagLib.
inline constexpr qint64 maxTagBytes = 64 * 1024 * 1024;
// A file shorter than this is left to TagLib.
inline constexpr qint64 minFileBytes = 1024;

// The reading of a whole file's bytes; none when TagLib is to read it.
std::optional<LeanReading> read(ByteSource &source);
// The same over bytes in memory (the whole file).
std::optional<LeanReading> parse(QByteArrayView bytes);
// The same for a regular file by name; none too when it cannot be opened.
std::optional<LeanReading> readFile(const QString &path);

// The frames a file's second tag (an MP3's ID3v1 tag, a WAV file's INFO
// list) fills where its ID3v2 tag has no text for them: title, artist,
// album, year and track.
bool id3v1Fills(QLatin1StringView frame);

// One text frame of a stored ID3v2 tag: its identifier as TagLib names it
// (a version 2.3 "TYER" is "TDRC") and, when its UTF-16 text bears no byte
// order mark, the value the lean reading gives it. TagLib reads such a text
// as empty; the value is then what stands for it.
struct StoredTextFrame {
    QByteArray id;
    std::optional<QString> bomlessValue;
};
// The text frames (but "TXXX") of the version 2.3 or 2.4 tag without flags
// at the start of `source`, in stored order; none for any other tag.
std::vector<StoredTextFrame> storedTextFrames(ByteSource &source);

} // namespace mpeg
