#pragma once

// The answers an import asks an audio file for, for the differential targets
// of the lean readers: what a lean reader gives for bytes in memory, and what
// the asset gives for them in a file it reads with that reader, against the
// same bytes in a file named so that TagLib alone reads them. A file named
// ".m4a", ".mp3" or ".ogg" and nothing else has no extension for the
// application, but TagLib takes what follows the last dot: it then reads the
// file as the application does when the lean reader leaves it, without the
// lean reader.

#include "fuzzing.h"

#include "support/mediareadings.h"

#include <iostream>

namespace fuzzing {

using mediareadings::Answers;
using mediareadings::answersOf;

inline const QList<QLatin1StringView> &importFrames()
{
    return mediareadings::importFrames;
}

inline void print(const char *who, const Answers &a)
{
    std::cerr << who << ": ";
    mediareadings::PrintTo(a, &std::cerr);
    std::cerr << std::endl;
}

// The answers the asset gives from a lean reading.
inline Answers answersOf(const LeanReading &reading)
{
    auto items = [&reading](const QList<QLatin1StringView> &frames) {
        QList<MetadataItem> kept;
        if (reading.formatID == audioformat::vorbis) {
            mediaitems::appendOggComments(reading.commentPacket, "\x03vorbis", kept, mediaitems::Wanted(frames));
            return kept;
        }
        for (const MetadataItem &item : reading.items)
            if (frames.contains(QStringView(item.identifier).sliced(4)))
                kept.append(item);
        return kept;
    };
    Answers a;
    a.duration = reading.lengthMs / 1000.0;
    a.stream = reading.stream();
    a.items = items(importFrames());
    a.titleOnly = items(QList<QLatin1StringView>{QLatin1StringView("TIT2")});
    return a;
}

inline void expectSame(const Answers &lean, const Answers &full, const char *what)
{
    if (lean == full)
        return;
    print("lean", lean);
    print("full", full);
    fail(what, __FILE__, __LINE__);
}

// A lean reader against TagLib: where the reader claims `bytes`, its answers
// are TagLib's full reading's; it reads them in memory as in a file; and the
// asset, which takes the reader's answers for a file named ".<extension>"
// where it claims one, answers as TagLib does.
inline void compareWithFullReading(QByteArrayView bytes, const QString &extension,
                                   std::optional<LeanReading> (*parse)(QByteArrayView),
                                   std::optional<LeanReading> (*readFile)(const QString &))
{
    const Answers full = answersOf(put(QStringLiteral("full/.") + extension, bytes));
    const QString lean = put(QStringLiteral("track.") + extension, bytes);
    expectSame(answersOf(lean), full, "the asset's answers differ from TagLib's");
    const std::optional<LeanReading> inMemory = parse(bytes);
    if (!(inMemory == readFile(lean)))
        fail("the reading in memory differs from the reading of the file", __FILE__, __LINE__);
    if (inMemory)
        expectSame(answersOf(*inMemory), full, "the lean reading differs from TagLib's");
}

} // namespace fuzzing
