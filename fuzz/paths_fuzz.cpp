// The library's paths file, read through the settings store as a start reads
// it: bytes that load are saved and loaded again to the same paths; bytes
// that don't are refused without a crash, a hang or an allocation beyond the
// fuzzer's bound.
// Bytes that load are also read as a start reads them, beside the texts it
// holds already.
// Each input is also tried with its digest made right (fuzzing::stateFile).
// With VONTARO_FUZZ_SEEDS set, files saved by the current code are written
// into that folder first, so that the seeds always have the current form.

#include "fuzzing.h"

#include "platform/defaults.h"

#include <QStringList>
#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace {

const QString pathsKey = u"libraryPaths"_s;

QString pathsFile()
{
    return fuzzing::scratch() + u"/config/Vontaro/Library.paths"_s;
}

void tryBytes(const QByteArray &bytes)
{
    fuzzing::put(u"config/Vontaro/Library.paths"_s, bytes);
    Defaults::reload();
    const std::optional<QStringList> loaded = Defaults::stringList(pathsKey);
    if (!loaded)
        return;
    // Read again as a start reads them, beside texts it holds already: the
    // same paths, whichever texts are offered for them.
    Defaults::reload();
    const std::optional<QStringList> beside = Defaults::libraryPaths([&](qsizetype place, QStringView text) {
        FUZZ_EXPECT(place >= 0 && place < loaded->size() && text == loaded->at(place));
        return place % 2 == 0 ? loaded->at(place) : u"/inny"_s;
    });
    FUZZ_EXPECT(beside == loaded);
    Defaults::setStringList(pathsKey, *loaded);
    Defaults::flush();
    Defaults::reload();
    const std::optional<QStringList> again = Defaults::stringList(pathsKey);
    FUZZ_EXPECT(again == loaded);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    const QList<QStringList> lists = {
        {},
        {u"/music/a/1.flac"_s},
        {u"/music/Zespół/Płyta (1999)/01 — Utwór.flac"_s, u"/music/b/x.mp3"_s, QString(), u"/home/ü/ß.ogg"_s},
    };
    int n = 0;
    for (const QStringList &list : lists) {
        Defaults::setStringList(pathsKey, list);
        Defaults::flush();
        QFile seed(folder + u"/%1.paths"_s.arg(n++));
        if (seed.open(QIODevice::WriteOnly | QIODevice::Truncate))
            seed.write(readAll(pathsFile()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The settings store keeps its files under the configuration folder.
    qputenv("XDG_CONFIG_HOME", (fuzzing::scratch() + u"/config"_s).toLocal8Bit());
    if (const QString seeds = fuzzing::seedFolder(); !seeds.isEmpty())
        writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzing::stateFile(data, size, tryBytes);
    return 0;
}
