// The library's records file: bytes that load are saved and loaded again to
// the same library; bytes that don't are refused without a crash, a hang or
// an allocation beyond the fuzzer's bound.
// Each input is also tried with its digest made right (fuzzing::stateFile).
// With VONTARO_FUZZ_SEEDS set, files saved by the current code are written
// into that folder first, so that the seeds always have the current form.

#include "fuzzing.h"

#include "media/coverpicture.h"
#include "model/librarystore.h"
#include "support/imagefixtures.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace {

void roundTrip(const LibraryStore::Records &loaded)
{
    const QString first = fuzzing::scratch() + u"/saved.records"_s;
    FUZZ_EXPECT(LibraryStore::save(first, loaded));
    const std::optional<LibraryStore::Records> again = LibraryStore::load(first);
    FUZZ_EXPECT(again.has_value());
    if (!again)
        return;
    FUZZ_EXPECT(LibraryStore::same(loaded, *again));
}

void tryBytes(const QByteArray &bytes)
{
    const QString path = fuzzing::put(u"input.records"_s, bytes);
    if (const std::optional<LibraryStore::Records> loaded = LibraryStore::load(path))
        roundTrip(*loaded);
}

LibraryStore::Record record(const QString &path, const QString &title)
{
    LibraryStore::Record r;
    r.stamp = {12345, 1'700'000'000'000'000'000};
    r.track.url = path;
    r.track.title = title;
    r.track.artist = u"Zespół"_s;
    r.track.album = u"Płyta"_s;
    r.track.bytes = 12345;
    r.track.info.codec = u"FLAC"_s;
    r.track.info.sampleRate = 44100;
    r.track.info.bitDepth = 16;
    r.track.info.duration = 187.5;
    r.track.info.trackNumber = 3;
    r.track.info.discNumber = 1;
    r.track.info.year = u"1999"_s;
    r.track.info.tags = {{u"TITLE"_s, title}, {u"ARTIST"_s, u"Zespół"_s}, {u"DATE"_s, u"1999-05-01"_s}};
    return r;
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    LibraryStore::save(folder + u"/empty.records"_s, {});

    LibraryStore::Records records;
    const QByteArray picture = fixtures::png(40, 30, Qt::darkGreen);
    const Cover embedded = Cover::read(picture, QString(), Cover::identityOf(picture));
    const QByteArray other = fixtures::png(600, 500, Qt::darkRed);
    const Cover file = Cover::read(other, u"/music/a/cover.png"_s, Cover::identityOf(other));
    for (int n = 1; n <= 3; ++n) {
        LibraryStore::Record r = record(u"/music/a/%1.flac"_s.arg(n), u"Utwór %1"_s.arg(n));
        r.track.hasEmbeddedArt = n != 3;
        if (n != 3)
            r.embedded = embedded;
        r.folder = 1'700'000'000'000'000'001;
        r.cover = n != 3 ? embedded : file;
        r.coverFile = n != 3 ? LibraryStore::Stamp{} : LibraryStore::Stamp{4242, 1'600'000'000'000'000'000};
        records.insert(r.track.url, r);
    }
    LibraryStore::Record plain = record(u"/music/b/x.mp3"_s, QString());
    plain.track.info.tags.clear();
    records.insert(plain.track.url, plain);
    LibraryStore::save(folder + u"/album.records"_s, records);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const QString seeds = fuzzing::seedFolder(); !seeds.isEmpty())
        writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::stateFile(data, size, tryBytes);
    return 0;
}
