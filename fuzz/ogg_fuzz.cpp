// The lean reading of Ogg Vorbis files: whatever it answers for any bytes
// (duration, the first audio stream, the items an import reads) is what
// TagLib's full reading answers for them. For Opus, which TagLib reads, the
// items of a few frames taken from the comment packet are those of the
// whole list.

#include "mediaanswers.h"

#include "platform/oggreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    fuzzing::compareWithFullReading(bytes, QStringLiteral("ogg"), ogg::parseVorbis, ogg::readVorbisFile);

    const QString opus = fuzzing::put(QStringLiteral("track.opus"), bytes);
    const std::optional<QList<MetadataItem>> few = MediaAsset(opus).metadata(fuzzing::importFrames());
    std::optional<QList<MetadataItem>> all = MediaAsset(opus).metadata();
    if (all)
        all->removeIf([](const MetadataItem &item) {
            return !fuzzing::importFrames().contains(QStringView(item.identifier).sliced(4));
        });
    FUZZ_EXPECT(few == all);
    return 0;
}
