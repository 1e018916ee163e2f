#pragma once

// The answers an import asks an audio file for, read through MediaAsset, for
// the differential targets of the lean readers: a file named so that the lean
// reader takes it, against the same bytes named so that TagLib alone reads
// them. A file named ".mp4", ".mp3" or ".ogg" and nothing else has no
// extension for the application, but TagLib takes what follows the last dot:
// it then reads the file as the application does when the lean reader leaves
// it, without the lean reader.

#include "fuzzing.h"

#include "platform/mediaasset.h"

#include <QLatin1StringView>
#include <cstdio>

namespace fuzzing {

// The frames an import asks an asset for.
inline const QList<QLatin1StringView> &importFrames()
{
    static const QList<QLatin1StringView> frames = {
        QLatin1StringView("TIT2"), QLatin1StringView("TPE1"), QLatin1StringView("TALB"),
        QLatin1StringView("APIC"), QLatin1StringView("TDRC"), QLatin1StringView("TYER"),
        QLatin1StringView("TPOS"), QLatin1StringView("TRCK"), QLatin1StringView("TPE2")};
    return frames;
}

struct Answers {
    std::optional<double> duration;
    std::optional<AudioStreamDescription> stream;
    std::optional<QList<MetadataItem>> items;
    std::optional<QList<MetadataItem>> titleOnly;
    bool operator==(const Answers &) const = default;
};

inline Answers answersOf(const QString &path)
{
    MediaAsset asset(path);
    Answers a;
    a.duration = asset.duration();
    a.stream = asset.firstAudioStream();
    a.items = asset.metadata(importFrames());
    a.titleOnly = asset.metadata(QList<QLatin1StringView>{QLatin1StringView("TIT2")});
    return a;
}

inline void print(const char *who, const Answers &a)
{
    std::fprintf(stderr, "%s: duration %s", who, a.duration ? std::to_string(*a.duration).c_str() : "none");
    if (a.stream)
        std::fprintf(stderr, ", stream %g Hz %08x flags %u, %u bits", a.stream->sampleRate, a.stream->formatID,
                     a.stream->formatFlags, a.stream->bitsPerChannel);
    else
        std::fprintf(stderr, ", no stream");
    for (const auto *items : {&a.items, &a.titleOnly}) {
        std::fprintf(stderr, "; items:");
        if (!*items) {
            std::fprintf(stderr, " none");
            continue;
        }
        for (const MetadataItem &item : **items)
            std::fprintf(stderr, " %s=%s", qPrintable(item.identifier),
                         item.stringValue ? qPrintable(*item.stringValue)
                                          : qPrintable(QString::number(item.dataValue ? item.dataValue->size() : -1)
                                                       + QStringLiteral(" bytes")));
    }
    std::fprintf(stderr, "\n");
}

// The lean reading of `bytes` under the name `lean` equals TagLib's own
// reading of them under the bare extension `extension`.
inline void compareWithFullReading(QByteArrayView bytes, const QString &lean, const QString &extension)
{
    const Answers quick = answersOf(put(lean, bytes));
    const Answers full = answersOf(put(QStringLiteral("full/.") + extension, bytes));
    if (!(quick == full)) {
        print("lean", quick);
        print("full", full);
        fail("the lean reading differs from TagLib's", __FILE__, __LINE__);
    }
}

} // namespace fuzzing
