// Reading technical data from a folder of 2,000 mixed audio files on a warm
// cache, one thread: AudioInfo::read alone, as the import uses it (plus the
// metadata items of non-FLAC files), and a plain TagLib FileRef for comparison.
// Then MP3 files alone and Ogg Vorbis files alone, each read as an import
// reads it.

#include "machineload.h"
#include "media/audioinfo.h"
#include "model/importscan.h"
#include "platform/mediaasset.h"
#include "platform/paths.h"

#include "machineload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <taglib/fileref.h>
#include <taglib/tag.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int fileCount = 2000;

const QStringList &files()
{
    static QTemporaryDir dir;
    static QStringList list = [] {
        const QStringList sources = {u"tagged.flac"_s, u"tagged.mp3"_s, u"aac.m4a"_s,   u"alac.m4a"_s,   u"vorbis.ogg"_s,
                                     u"opus.opus"_s,   u"wav24.wav"_s,  u"adts.aac"_s, u"tagged.aiff"_s};
        QStringList out;
        for (int i = 0; i < fileCount; ++i) {
            const QString source = QString::fromUtf8(VONTARO_TEST_DATA_DIR "/audio/") + sources[i % sources.size()];
            const QString target = dir.filePath(QString::number(i).rightJustified(4, u'0') + u' ' + paths::lastComponent(source));
            if (!QFile::copy(source, target))
                qFatal("cannot copy the sample files");
            out.append(target);
        }
        return out;
    }();
    return list;
}

void warmUp()
{
    for (const QString &path : files()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            benchmark::DoNotOptimize(file.readAll());
    }
}

void BM_AudioInfoRead(benchmark::State &state)
{
    warmUp();
    for (auto _ : state)
        for (const QString &path : files()) {
            MediaAsset asset(path);
            benchmark::DoNotOptimize(AudioInfo::read(path, asset));
        }
    state.SetItemsProcessed(state.iterations() * files().size());
}
BENCHMARK(BM_AudioInfoRead)->Unit(benchmark::kMillisecond);

void BM_AudioInfoReadWithMetadataItems(benchmark::State &state)
{
    warmUp();
    for (auto _ : state)
        for (const QString &path : files()) {
            MediaAsset asset(path);
            benchmark::DoNotOptimize(AudioInfo::read(path, asset));
            if (paths::extension(path) != u"flac")
                benchmark::DoNotOptimize(asset.metadata());
        }
    state.SetItemsProcessed(state.iterations() * files().size());
}
BENCHMARK(BM_AudioInfoReadWithMetadataItems)->Unit(benchmark::kMillisecond);

void BM_TagLibFileRef(benchmark::State &state)
{
    warmUp();
    for (auto _ : state)
        for (const QString &path : files()) {
            const QByteArray name = QFile::encodeName(path);
            TagLib::FileRef ref(name.constData(), true, TagLib::AudioProperties::Accurate);
            if (!ref.isNull() && ref.tag())
                benchmark::DoNotOptimize(ref.tag()->title());
            if (!ref.isNull() && ref.audioProperties())
                benchmark::DoNotOptimize(ref.audioProperties()->lengthInMilliseconds());
        }
    state.SetItemsProcessed(state.iterations() * files().size());
}
BENCHMARK(BM_TagLibFileRef)->Unit(benchmark::kMillisecond);

// 2,000 copies, read once so they are in the cache, of the test data's files
// of one format that match `pattern` (several encoders' among the corpus).
QStringList warmCopies(QTemporaryDir &dir, const QString &pattern)
{
    QStringList sources;
    for (const char *folder : {"/audio", "/corpus/audio"}) {
        const QDir source(QString::fromUtf8(VONTARO_TEST_DATA_DIR) + QString::fromUtf8(folder));
        for (const QString &name : source.entryList({pattern}, QDir::Files, QDir::Name))
            sources.append(source.filePath(name));
    }
    QStringList out;
    for (int i = 0; i < fileCount; ++i) {
        const QString source = sources[i % sources.size()];
        const QString target = dir.filePath(QString::number(i).rightJustified(4, u'0') + u' ' + paths::lastComponent(source));
        if (!QFile::copy(source, target))
            qFatal("cannot copy the sample files");
        QFile file(target);
        if (file.open(QIODevice::ReadOnly))
            benchmark::DoNotOptimize(file.readAll());
        out.append(target);
    }
    return out;
}

// Files of one format read as an import reads each one: its technical data
// and the items of the frames it uses, with the processor time per file and
// the load average when the benchmark started.
void importReading(benchmark::State &state, const QStringList &paths)
{
    state.counters["load1"] = loadAverage();
    const double before = processSeconds();
    for (auto _ : state)
        for (const QString &path : paths) {
            MediaAsset asset(path);
            benchmark::DoNotOptimize(AudioInfo::read(path, asset));
            benchmark::DoNotOptimize(asset.metadata(ImportScan::tagFrames()));
        }
    const double files = double(state.iterations()) * double(paths.size());
    state.counters["cpu_us_per_file"] = (processSeconds() - before) * 1e6 / files;
    state.SetItemsProcessed(int64_t(files));
}

void BM_MP3ImportReading(benchmark::State &state)
{
    static QTemporaryDir dir;
    static const QStringList paths = warmCopies(dir, u"*.mp3"_s);
    importReading(state, paths);
}
BENCHMARK(BM_MP3ImportReading)->Unit(benchmark::kMillisecond);

void BM_ImportReadOfVorbisFiles(benchmark::State &state)
{
    static QTemporaryDir dir;
    static const QStringList paths = warmCopies(dir, u"*.ogg"_s);
    importReading(state, paths);
}
BENCHMARK(BM_ImportReadOfVorbisFiles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
