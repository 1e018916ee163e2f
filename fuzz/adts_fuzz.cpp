// The reader of raw AAC streams in ADTS framing (".aac" files, which TagLib
// does not know): any bytes give the stream's facts or none, never a crash,
// and the same bytes read from a file give the same answer.

#include "fuzzing.h"

#include "platform/adts.h"

#include <cmath>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<adts::StreamInfo> inMemory = adts::parse(data, qint64(size));
    if (inMemory) {
        FUZZ_EXPECT(inMemory->sampleRate >= 7350 && inMemory->sampleRate <= 96000);
        FUZZ_EXPECT(inMemory->channels >= 0 && inMemory->channels <= 7);
        // At most four blocks of 1,024 samples to a frame, and a frame takes 7 bytes at least.
        FUZZ_EXPECT(inMemory->frames > 0 && inMemory->frames <= 4 * (qint64(size) / 7));
        FUZZ_EXPECT(std::isfinite(inMemory->duration) && inMemory->duration > 0);
    }
    const QString path = fuzzing::put(u"track.aac"_s, QByteArrayView(data, qsizetype(size)));
    FUZZ_EXPECT(adts::read(path) == inMemory);
    return 0;
}
