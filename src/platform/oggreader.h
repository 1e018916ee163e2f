#pragma once

// A lean reading of plain Ogg Vorbis and Opus files. TagLib's readers build
// an object for every page up to the comment header, gather the first packets
// through them and look for the last page from the end of the file; an import
// needs the identification header, the granule positions of the first and
// last page and the comment packet. This reader takes them from the bytes
// exactly as TagLib computes its answers, and claims only a plain stream:
// both header packets whole, on pages of one serial number with the flags a
// single stream has, the identification header alone on the first page.
// Anything else is answered none and left to TagLib.
//
// The comment packet of Vorbis and Opus files alike is read here too, so that
// a reading of a few items takes it from the bytes already read.

#include "platform/bytesource.h"
#include "platform/leanreading.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace ogg {

// A Vorbis file's duration, stream and whole comment packet (in
// LeanReading::commentPacket; its items are mediaitems::appendOggComments's).
// None when TagLib is to read the file.
std::optional<LeanReading> readVorbis(ByteSource &source);
// The same over bytes in memory (the whole file).
std::optional<LeanReading> parseVorbis(QByteArrayView bytes);
// The same for a regular file by name; none too when it cannot be opened.
std::optional<LeanReading> readVorbisFile(const QString &path);

// The same for an Opus file, whose comment packet starts "OpusTags".
std::optional<LeanReading> readOpus(ByteSource &source);
std::optional<LeanReading> parseOpus(QByteArrayView bytes);
std::optional<LeanReading> readOpusFile(const QString &path);

// The second packet of a plain Ogg stream (a Vorbis or Opus comment header),
// gathered from its pages; none for anything else (another stream's page, a
// page cut short, a bad capture pattern).
std::optional<QByteArray> secondPacket(ByteSource &source);

} // namespace ogg
