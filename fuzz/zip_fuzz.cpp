// The ZIP structure check that every theme package passes before anything
// unpacks it: any bytes are accepted or refused with TavoError, never a crash,
// and the check of the archive's file refuses exactly what the check of the
// same bytes in memory refuses. The list check takes any text.

#include "fuzzing.h"

#include "device/zipcheck.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace {

bool accepted(const std::function<void()> &check)
{
    try {
        check();
        return true;
    } catch (const TavoError &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool inMemory = accepted([&] { Storage::inspectZipData(bytes); });
    const QString path = fuzzing::put(u"theme.zip"_s, bytes);
    const bool asFile = accepted([&] { Storage::inspectZip(path); });
    FUZZ_EXPECT(inMemory == asFile);

    // The same bytes as the unzip tool's list of names.
    const QString listing = QString::fromUtf8(bytes);
    if (accepted([&] { Storage::validateZipListing(listing); })) {
        for (const QString &line : listing.split(u'\n', Qt::SkipEmptyParts))
            FUZZ_EXPECT(!line.startsWith(u'/') && !line.split(u'/').contains(u".."_s));
    }
    return 0;
}
