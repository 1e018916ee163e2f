#pragma once

// A lean reading of plain MP4 files (".m4a" and the other names TagLib reads
// as MP4). TagLib builds an object for every atom and every item of an MP4
// file and copies each one through its own buffers; an import asks for a
// duration, the first audio stream and a few items. This reader walks the
// atom headers of the "moov" atom alone and converts only those items. It
// gives exactly what TagLib would, and claims only files laid out as it
// expects: anything else (64-bit or open-ended atom sizes, atoms overrunning
// their parent, repeated items, data of unexpected shape, text that is not
// clean UTF-8) is answered none and left to TagLib.

#include "platform/bytesource.h"
#include "platform/leanreading.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace mp4 {

// The "moov" atom may hold this many bytes at most; a larger one is left to TagLib.
inline constexpr qint64 maxMoovBytes = 64 * 1024 * 1024;
// A "moov" of more atoms than this is left to TagLib.
inline constexpr int maxAtoms = 4096;

// The reading of a whole file's bytes; none when TagLib is to read it.
std::optional<LeanReading> read(ByteSource &source);
// The same over bytes in memory (the whole file).
std::optional<LeanReading> parse(QByteArrayView bytes);
// The same for a regular file by name; none too when it cannot be opened.
std::optional<LeanReading> readFile(const QString &path);

} // namespace mp4
