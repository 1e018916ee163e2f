// The cover search service's answers: any bytes give the candidates they hold
// or DecodingError, never a crash; every candidate's addresses stay on the
// services' own paths, whatever its identifier said.

#include "fuzzing.h"

#include "media/coversearch.h"
#include "platform/errors.h"
#include "platform/http.h"

using namespace Qt::StringLiterals;

namespace {

bool under(const QUrl &url, const QUrl &base, const QString &path)
{
    return url.isValid() && url.scheme() == base.scheme() && url.host() == base.host() && url.port() == base.port()
           && url.path().startsWith(base.path() + path) && !url.path().contains(u"/../"_s) && !url.hasQuery()
           && !url.hasFragment();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<CoverCandidate> candidates;
    try {
        candidates = CoverSearch::decode(bytes);
    } catch (const DecodingError &) {
        return 0;
    }
    for (const CoverCandidate &candidate : candidates) {
        FUZZ_EXPECT(under(candidate.artworkURL(), ServiceBase::coverArtArchive(), u"release-group/"_s));
        FUZZ_EXPECT(under(candidate.pageURL(), ServiceBase::musicBrainz(), u"release-group/"_s));
        (void)candidate.matches(candidate.artist(), candidate.title);
    }
    return 0;
}
