// The lean reading of MP4 files: whatever it answers for any bytes (duration,
// the first audio stream, the items an import reads) is what TagLib's full
// reading answers for them.

#include "mediaanswers.h"

#include "platform/mp4reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::compareWithFullReading(QByteArrayView(data, qsizetype(size)), QStringLiteral("m4a"), mp4::parse,
                                    mp4::readFile);
    return 0;
}
