// The lean reading of MP4 files: whatever it answers for any bytes (duration,
// the first audio stream, the items an import reads) is what TagLib's full
// reading answers for them.

#include "mediaanswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::compareWithFullReading(QByteArrayView(data, qsizetype(size)), QStringLiteral("track.m4a"),
                                    QStringLiteral("m4a"));
    return 0;
}
