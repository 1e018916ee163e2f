// The lean reading of MP3 files (an ID3v2 tag and the MPEG frames behind it):
// whatever it answers for any bytes (duration, the first audio stream, the
// items an import reads) is what TagLib's full reading answers for them.

#include "mediaanswers.h"

#include "platform/mpegreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::compareWithFullReading(QByteArrayView(data, qsizetype(size)), QStringLiteral("mp3"), mpeg::parse,
                                    mpeg::readFile);
    return 0;
}
