// The pictures a library meets in its files and folders, as an import and the
// views read them: their facts from the headers (the format and size, whether
// a JPEG's frame is progressive, what would keep the player from showing it)
// and a decode fitted to a bound, through our own readers (BMP, the marker walk
// of a JPEG, the scaling WebP and TIFF decodes) as well as Qt's. Any bytes give
// an answer, never a crash or a picture larger than the bound.

#include "fuzzing.h"

#include "media/artwork.h"
#include "media/coverpicture.h"
#include "media/jpegmarkers.h"
#include "platform/scaledimage.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<JpegMarkers::Frame> frame = JpegMarkers::frame(bytes);
    if (frame) {
        FUZZ_EXPECT(frame->marker >= 0xC0 && frame->marker <= 0xCF);
        FUZZ_EXPECT(frame->marker != 0xC4 && frame->marker != 0xC8 && frame->marker != 0xCC);
        FUZZ_EXPECT(frame->width >= 0 && frame->width <= 0xFFFF && frame->height >= 0 && frame->height <= 0xFFFF);
    }
    FUZZ_EXPECT(JpegMarkers::isProgressive(bytes) == (frame && frame->progressive));

    const CoverFacts facts = CoverFacts::of(bytes);
    FUZZ_EXPECT(facts.bytes == qint64(size));
    FUZZ_EXPECT(facts.readable || (facts.format.isEmpty() && !facts.progressive));
    (void)Artwork::compatibilityIssue(bytes);
    (void)Artwork::compatibilityIssue(facts);

    constexpr int bound = 48;
    const QImage image = ScaledImage::decode(bytes, QSize(bound, bound));
    FUZZ_EXPECT(image.width() <= bound && image.height() <= bound);
    return 0;
}
