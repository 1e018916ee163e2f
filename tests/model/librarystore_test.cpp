#include "model/coverfiles.h"
#include "model/importscan.h"
#include "model/librarystore.h"
#include "model/tavomodel.h"
#include "modeltesting.h"

#include "platform/appfolders.h"
#include "platform/defaults.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "support/coverbytes.h"
#include "support/embedpicture.h"
#include "support/fakeaudio.h"
#include "support/imagefixtures.h"
#include "support/qtprinters.h"
#include "support/scopedlimits.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <tuple>
#include <limits>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

class LibraryStoreTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        AppFolders::setApplicationSupportOverride(dir.path() + u"/Support"_s);
    }
    void TearDown() override
    {
        AppFolders::setApplicationSupportOverride(QString());
        ModelTest::TearDown();
    }

    QString copy(const QString &fixture, const QString &relative)
    {
        const QString target = dir.path() + u"/Music/"_s + relative;
        QDir().mkpath(QFileInfo(target).path());
        EXPECT_TRUE(QFile::copy(QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/") + fixture, target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }

    // A library of a few albums, imported and saved; returns the model's tracks.
    // Settled: its files and folders were last changed long ago, as a
    // library's mostly were, so that the covers chosen are kept in the records.
    QList<Track> importLibrary(bool settled = false)
    {
        const QStringList files = {copy(u"tagged.mp3"_s, u"A/One/01 a.mp3"_s),
                                   copy(u"tagged.flac"_s, u"A/One/02 b.flac"_s),
                                   copy(u"vorbis.ogg"_s, u"B/Two/01 c.ogg"_s),
                                   copy(u"aac.m4a"_s, u"B/Two/02 d.m4a"_s)};
        QFile cover(dir.path() + u"/Music/B/Two/cover.jpg"_s);
        EXPECT_TRUE(cover.open(QIODevice::WriteOnly));
        cover.write(fixtures::jpeg(30, 30));
        cover.close();
        if (settled) {
            const QString music = dir.path() + u"/Music"_s;
            for (const QString &path : files + QStringList{cover.fileName(), music + u"/A/One"_s, music + u"/B/Two"_s}) {
                struct utimbuf times {1'000'000, 1'000'000};
                EXPECT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
            }
        }
        auto model = makeModel();
        model->importURLs({dir.path() + u"/Music"_s}, false, false);
        EXPECT_TRUE(waitUntilIdle(*model));
        const QList<Track> tracks = model->tracks();
        model.reset(); // the records are written by the time the model is gone
        Defaults::flush();
        return tracks;
    }

    std::unique_ptr<TavoModel> restore()
    {
        Defaults::reload();
        auto model = makeModel(true);
        EXPECT_TRUE(waitUntilIdle(*model));
        return model;
    }

    static void expectSameTracks(const QList<Track> &a, const QList<Track> &b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(a[i].url.toStdString());
            EXPECT_EQ(a[i].url, b[i].url);
            EXPECT_EQ(a[i].title, b[i].title);
            EXPECT_EQ(a[i].artist, b[i].artist);
            EXPECT_EQ(a[i].album, b[i].album);
            EXPECT_EQ(a[i].bytes, b[i].bytes);
            EXPECT_EQ(a[i].hasEmbeddedArt, b[i].hasEmbeddedArt);
            EXPECT_EQ(a[i].artwork, b[i].artwork);
            EXPECT_EQ(a[i].info, b[i].info);
        }
    }

    QTemporaryDir dir;
};

TEST_F(LibraryStoreTest, AStartFromRecordsGivesWhatAFullReadGives)
{
    const QList<Track> imported = importLibrary();
    ASSERT_EQ(imported.size(), 4);
    ASSERT_TRUE(QFile::exists(LibraryStore::defaultFile()));
    const auto records = LibraryStore::load(LibraryStore::defaultFile());
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->size(), 4);

    auto model = restore();
    expectSameTracks(model->tracks(), imported);
    EXPECT_TRUE(model->queued().isEmpty());
}

TEST_F(LibraryStoreTest, ARecordIsUsedOnlyWhileItsFileIsUnchanged)
{
    const QList<Track> imported = importLibrary();
    // Give one record a title of its own: shown while the file keeps its size
    // and time, so the record really is what the start used.
    LibraryStore::Records records = *LibraryStore::load(LibraryStore::defaultFile());
    const QString path = imported.first().url;
    records[path].track.title = u"Z zapisu"_s;
    ASSERT_TRUE(LibraryStore::save(LibraryStore::defaultFile(), records));
    {
        auto model = restore();
        ASSERT_EQ(model->tracks().size(), 4);
        EXPECT_EQ(model->tracks().first().title, u"Z zapisu"_s);
    }

    // A new modification time: the file is read again.
    ASSERT_TRUE(LibraryStore::save(LibraryStore::defaultFile(), records));
    struct utimbuf times {1'000'000, 1'000'000};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    auto model = restore();
    expectSameTracks(model->tracks(), imported);
}

// The records file as it lies on disk: its bytes and its modification time.
std::pair<QByteArray, qint64> fileState(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {file.readAll(), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

TEST_F(LibraryStoreTest, AStartThatFindsNothingChangedWritesNothing)
{
    const QList<Track> imported = importLibrary();
    // A time in the past, so that any write would show in it.
    struct utimbuf times {1'000'000, 1'000'000};
    ASSERT_EQ(::utime(QFile::encodeName(LibraryStore::defaultFile()).constData(), &times), 0);
    const auto before = fileState(LibraryStore::defaultFile());
    ASSERT_FALSE(before.first.isEmpty());
    for (int start = 0; start < 2; ++start) {
        auto model = restore();
        expectSameTracks(model->tracks(), imported);
        model.reset(); // waits for any write
        Defaults::flush();
        EXPECT_EQ(fileState(LibraryStore::defaultFile()), before) << "start " << start;
    }

    // A changed file is read again, and what was read is kept for the next start.
    const QString path = imported.first().url;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    {
        auto model = restore();
        expectSameTracks(model->tracks(), imported);
    }
    Defaults::flush();
    const auto after = fileState(LibraryStore::defaultFile());
    EXPECT_NE(after.second, before.second);
    const auto records = LibraryStore::load(LibraryStore::defaultFile());
    ASSERT_TRUE(records.has_value());
    ASSERT_TRUE(records->contains(path));
    EXPECT_EQ(records->value(path).stamp, LibraryStore::stamp(path));
    {
        auto model = restore();
        expectSameTracks(model->tracks(), imported);
    }
    EXPECT_EQ(fileState(LibraryStore::defaultFile()), after);

    // An album forgotten is written away and stays away after a restart.
    {
        auto model = restore();
        const QList<Album> albums = model->albums();
        ASSERT_FALSE(albums.isEmpty());
        model->forget(albums.first());
        ASSERT_TRUE(waitUntilIdle(*model));
        EXPECT_EQ(model->tracks().size(), imported.size() - albums.first().tracks.size());
    }
    Defaults::flush();
    EXPECT_NE(fileState(LibraryStore::defaultFile()).first, after.first);
    auto model = restore();
    EXPECT_LT(model->tracks().size(), imported.size());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// An old time, so that the folder and its files count as long settled.
void age(const QString &path, time_t when = 1'000'000)
{
    struct utimbuf times {when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

// What a start showed, each time its tracks changed: whether it was still
// busy, the titles, in order.
struct Shown {
    bool busy = false;
    QStringList titles;
    bool operator==(const Shown &) const = default;
};

std::vector<Shown> watchShown(TavoModel &model)
{
    auto seen = std::make_shared<std::vector<Shown>>();
    QObject::connect(&model, &TavoModel::tracksChanged, &model, [&model, seen] {
        Shown shown{model.busy(), {}};
        for (const Track &track : model.tracks())
            shown.titles.append(track.title);
        seen->push_back(shown);
    });
    EXPECT_TRUE(waitUntilIdle(model));
    return *seen;
}

QStringList titlesOf(const QList<Track> &tracks)
{
    QStringList titles;
    for (const Track &track : tracks)
        titles.append(track.title);
    return titles;
}

// A start shows the library its records give before it has looked at the
// files, and is busy until it has: then a file changed is read again and one
// gone leaves, each replacing what was shown; nothing changed shows nothing
// twice and writes nothing.
TEST_F(LibraryStoreTest, AStartShowsTheRecordedLibraryAtOnceThenWhatItsFilesSay)
{
    const QList<Track> imported = importLibrary(true);
    ASSERT_EQ(imported.size(), 4);
    const QStringList read = titlesOf(imported);
    // A title the records alone hold: what was shown came from them.
    LibraryStore::Records records = *LibraryStore::load(LibraryStore::defaultFile());
    const QString changed = imported.at(0).url;
    const QString gone = imported.at(3).url;
    records[changed].track.title = u"Z zapisu"_s;
    ASSERT_TRUE(LibraryStore::save(LibraryStore::defaultFile(), records));
    QStringList recorded = read;
    recorded[0] = u"Z zapisu"_s;
    age(LibraryStore::defaultFile());
    const auto before = fileState(LibraryStore::defaultFile());

    {
        Defaults::reload();
        auto model = makeModel(true);
        EXPECT_EQ(watchShown(*model), (std::vector<Shown>{{true, recorded}}));
        EXPECT_EQ(titlesOf(model->tracks()), recorded);
        EXPECT_FALSE(model->busy());
    }
    Defaults::flush();
    EXPECT_EQ(fileState(LibraryStore::defaultFile()), before);

    // One file changed, one gone: shown as recorded, then as they are.
    age(changed, 2'000'000);
    ASSERT_TRUE(QFile::remove(gone));
    {
        Defaults::reload();
        auto model = makeModel(true);
        const std::vector<Shown> shown = watchShown(*model);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0], (Shown{true, recorded}));
        EXPECT_EQ(shown[1].titles, read.mid(0, 3));
        EXPECT_EQ(titlesOf(model->tracks()), read.mid(0, 3));
        EXPECT_FALSE(model->busy());
        EXPECT_EQ(model->status(), u"Odczytano utwory: 3"_s);
    }
    Defaults::flush();
    // The file read again is recorded as it is now; the one gone stays saved
    // until it comes back.
    const auto after = LibraryStore::load(LibraryStore::defaultFile());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->value(changed).track.title, read.at(0));
    EXPECT_EQ(after->value(changed).stamp, LibraryStore::stamp(changed));
    Defaults::reload();
    EXPECT_TRUE(Defaults::stringList(u"libraryPaths"_s).value_or(QStringList()).contains(gone));
}

// What the user starts on the library shown from the records, before the
// files were looked at, still holds once the look replaced it: the track
// playing is that row's, and its button pauses it rather than starting it
// again, and its album is found by it.
TEST_F(LibraryStoreTest, WhatTheShownLibraryStartedStillHoldsOnceItIsReplaced)
{
    const QList<Track> imported = importLibrary(true);
    ASSERT_EQ(imported.size(), 4);
    // One file changed since it was recorded: the look reads it again and
    // replaces the library shown.
    age(imported.at(0).url, 2'000'000);

    Defaults::reload();
    auto model = makeModel(true);
    const auto audio = installFakeAudio(*model->playback());
    QList<Track> shown;
    QObject::connect(model.get(), &TavoModel::tracksChanged, model.get(), [&] {
        if (!shown.isEmpty())
            return;
        shown = model->tracks();
        // Played while the start still looks at the files.
        EXPECT_TRUE(model->busy());
        model->playback()->play(shown.at(2), shown);
    });
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_TRUE(waitForStart(*model->playback()));
    ASSERT_EQ(shown.size(), 4);
    ASSERT_EQ(model->tracks().size(), 4);
    ASSERT_EQ(audio->players.size(), 1);

    for (qsizetype i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i].url.toStdString());
        EXPECT_EQ(model->tracks().at(i).url, shown[i].url);
        EXPECT_EQ(model->tracks().at(i).id, shown[i].id);
    }
    const Track playing = model->tracks().at(2);
    ASSERT_TRUE(model->playback()->current());
    EXPECT_EQ(model->playback()->current()->id, playing.id);
    EXPECT_TRUE(model->albumContaining(playing.id).has_value());
    model->playback()->play(playing, model->tracks());
    EXPECT_EQ(audio->players.size(), 1);
    EXPECT_FALSE(model->playback()->playing());
    EXPECT_EQ(audio->last()->pauses, 1);
}

// Where the library's folder is not there (a disk not mounted), a start
// does not show the recorded library only to take it away again.
TEST_F(LibraryStoreTest, ALibraryWhoseFolderIsNotThereIsNotShownFirst)
{
    const QList<Track> imported = importLibrary(true);
    ASSERT_EQ(imported.size(), 4);
    const QString music = dir.path() + u"/Music"_s;
    ASSERT_TRUE(QDir().rename(music, dir.path() + u"/Away"_s));
    {
        Defaults::reload();
        auto model = makeModel(true);
        EXPECT_EQ(watchShown(*model), std::vector<Shown>{});
        EXPECT_TRUE(model->tracks().isEmpty());
    }
    Defaults::flush();
    ASSERT_TRUE(QDir().rename(dir.path() + u"/Away"_s, music));
    Defaults::reload();
    auto model = makeModel(true);
    EXPECT_EQ(watchShown(*model), (std::vector<Shown>{{true, titlesOf(imported)}}));
    expectSameTracks(model->tracks(), imported);
}

// A file read anew takes its record's stamp from the stat of the descriptor it
// was read through, whichever reader opened it (our FLAC reader, the asset's
// stream, or neither for a file only its own reader opens), and that stamp
// is the one a start's look at the path gives: the next start reads nothing.
TEST_F(LibraryStoreTest, AnImportsRecordsStampEachFileAsTheDiskDoes)
{
    const QStringList files = {copy(u"tagged.flac"_s, u"K/01 a.flac"_s), copy(u"tagged.mp3"_s, u"K/02 mpeg.flac"_s),
                               copy(u"tagged.mp3"_s, u"K/03 c.mp3"_s),   copy(u"aac.m4a"_s, u"K/04 d.m4a"_s),
                               copy(u"alac.m4a"_s, u"K/05 e.m4a"_s),     copy(u"vorbis.ogg"_s, u"K/06 f.ogg"_s),
                               copy(u"opus.opus"_s, u"K/07 g.opus"_s),   copy(u"adts.aac"_s, u"K/08 h.aac"_s),
                               copy(u"tagged.aiff"_s, u"K/09 i.aiff"_s), copy(u"wav24.wav"_s, u"K/10 j.wav"_s)};
    const QString garbage = dir.path() + u"/Music/K/11 noise.mp3"_s;
    writeFile(garbage, QByteArray(3000, 'x'));
    // Times of their own, to the nanosecond, unlike the time of any change.
    qint64 when = 1'200'000'000;
    QHash<QString, LibraryStore::Stamp> expected;
    for (const QString &path : files + QStringList{garbage}) {
        const struct timespec times[2] = {{when, 0}, {when, 123'456'789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        expected.insert(path, LibraryStore::Stamp{QFileInfo(path).size(), when * 1'000'000'000 + 123'456'789});
        when += 1000;
    }
    auto model = makeModel();
    model->importURLs({dir.path() + u"/Music"_s}, false, false);
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->tracks().size(), expected.size());
    for (const Track &track : model->tracks())
        EXPECT_EQ(track.bytes, expected.value(track.url).size) << track.url.toStdString();
    model.reset();
    Defaults::flush();

    const auto records = LibraryStore::load(LibraryStore::defaultFile());
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(records->contains(it.key()));
        EXPECT_EQ(records->value(it.key()).stamp, it.value());
        EXPECT_EQ(LibraryStore::stamp(it.key()), it.value());
    }
    const auto before = fileState(LibraryStore::defaultFile());
    restore().reset();
    Defaults::flush();
    EXPECT_EQ(fileState(LibraryStore::defaultFile()), before);
}

// A start hands back only the records of the files it read again: those of
// the files it took from their records must not be lost on the way to the
// next save.
TEST_F(LibraryStoreTest, AStartKeepsTheRecordsOfUnchangedFilesBesideAChangedOne)
{
    const QList<Track> imported = importLibrary(true);
    const auto first = LibraryStore::load(LibraryStore::defaultFile());
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), imported.size());
    for (const LibraryStore::Record &record : *first)
        EXPECT_NE(record.folder, 0) << record.track.url.toStdString(); // the covers' choice is kept

    const QString changed = imported.at(2).url;
    age(changed, 2'000'000);
    {
        auto model = restore();
        expectSameTracks(model->tracks(), imported);
    }
    Defaults::flush();
    const auto records = LibraryStore::load(LibraryStore::defaultFile());
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), imported.size());
    for (const Track &track : imported) {
        SCOPED_TRACE(track.url.toStdString());
        ASSERT_TRUE(records->contains(track.url));
        const LibraryStore::Record &record = records->value(track.url);
        EXPECT_EQ(record.stamp, LibraryStore::stamp(track.url));
        EXPECT_EQ(record.track.title, track.title);
        EXPECT_EQ(record.cover, track.artwork);
        if (track.url != changed) {
            EXPECT_EQ(record.folder, first->value(track.url).folder);
            EXPECT_EQ(record.coverFile, first->value(track.url).coverFile);
        }
    }

    // Nothing changed since: the next start writes nothing.
    const auto before = fileState(LibraryStore::defaultFile());
    {
        auto model = restore();
        expectSameTracks(model->tracks(), imported);
    }
    Defaults::flush();
    EXPECT_EQ(fileState(LibraryStore::defaultFile()), before);
}

// A start takes hundreds of files from their records on every core at once:
// each twentieth file's step is posted, in the files' order, whichever thread
// happens to post it. Only a file read anew hands back a record; the others'
// records are the stored ones still.
TEST_F(LibraryStoreTest, AStartFromRecordsHandsBackOnlyWhatItReadAndPostsEveryStepInOrder)
{
    const QString music = dir.path() + u"/Music"_s;
    for (int album = 0; album < 30; ++album) {
        for (int track = 1; track <= 12; ++track)
            age(copy(u"tagged.mp3"_s, QString::asprintf("Artist/Album %02d/%02d.mp3", album, track)));
        // Long settled, as a library's folders are: the covers chosen then still hold.
        age(music + QString::asprintf("/Artist/Album %02d", album));
    }
    LibraryStore::Records first;
    const QList<Track> read = ImportScan::run({music}, {}, {}, {}, nullptr, &first);
    ASSERT_EQ(read.size(), 360);
    ASSERT_EQ(first.size(), 360);

    // From the third round on, one file has changed since its record.
    const QString changed = read.at(100).url;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        if (round == 2)
            age(changed, 2'000'000);
        QMutex postedMutex;
        std::vector<qsizetype> posted;
        const ImportScan::ProgressPost post = [&](qsizetype position, qsizetype total) {
            EXPECT_EQ(total, 360);
            QMutexLocker lock(&postedMutex);
            posted.push_back(position);
        };
        LibraryStore::Records again;
        const QList<Track> tracks = ImportScan::run({music}, {}, {}, post, &first, &again);
        ASSERT_EQ(tracks.size(), read.size());
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            EXPECT_EQ(tracks[i].url, read[i].url);
            EXPECT_EQ(tracks[i].title, read[i].title);
            EXPECT_FALSE(tracks[i].id.isNull());
            EXPECT_NE(tracks[i].id, read[i].id);
        }
        if (round < 2) {
            EXPECT_TRUE(again.isEmpty()) << again.size();
        } else {
            ASSERT_EQ(again.keys(), QStringList{changed});
            EXPECT_EQ(again.value(changed).stamp, LibraryStore::stamp(changed));
            EXPECT_EQ(again.value(changed).track.title, read.at(100).title);
        }
        std::vector<qsizetype> expected;
        for (qsizetype position = 0; position < 360; position += 20)
            expected.push_back(position);
        EXPECT_EQ(posted, expected);
    }
}

// A start passes the saved files themselves, looked at once. However they
// were saved (out of order, twice, spelled otherwise, beside a hidden file or
// one changed since its record), the tracks are those of a scan of the same
// files: each once, in natural order, from its record while it is unchanged.
TEST_F(LibraryStoreTest, AStartOfSavedFilesGivesWhatTheScanGivesHoweverTheyWereSaved)
{
    const QString music = dir.path() + u"/Music"_s;
    for (int album = 0; album < 3; ++album) {
        for (int track = 1; track <= 4; ++track)
            age(copy(album % 2 ? u"tagged.flac"_s : u"tagged.mp3"_s,
                     QString::asprintf("Artist/Album %d/%02d.%s", album, track, album % 2 ? "flac" : "mp3")));
        age(music + QString::asprintf("/Artist/Album %d", album));
    }
    LibraryStore::Records records;
    const QList<Track> scanned = ImportScan::run({music}, {}, {}, {}, nullptr, &records);
    ASSERT_EQ(scanned.size(), 12);
    QStringList inOrder;
    for (const Track &track : scanned)
        inOrder.append(track.url);
    // A hidden file beside the saved ones (it has a record, as if it was
    // saved before the folder's hidden files were skipped).
    const QString hidden = copy(u"tagged.mp3"_s, u"Artist/Album 0/.05.mp3"_s);
    age(hidden);
    age(music + u"/Artist/Album 0"_s); // as it was when its cover was chosen
    records.insert(hidden, LibraryStore::Record{*LibraryStore::stamp(hidden), scanned.first(), {}, 0, {}, {}});
    records[hidden].track.url = hidden;

    QStringList reversed = inOrder;
    std::reverse(reversed.begin(), reversed.end());
    QStringList twice = inOrder;
    twice.insert(3, inOrder.at(2));
    QStringList respelled = inOrder;
    const QString otherSpelling = QString(inOrder.at(4)).replace(u"/Album 1/"_s, u"/Album 1/./"_s);
    respelled.insert(5, otherSpelling);
    QStringList withHidden = inOrder;
    withHidden.insert(1, hidden);
    const QString changed = inOrder.at(6);
    struct Case {
        const char *name;
        QStringList saved;
        bool change = false;
    };
    const std::vector<Case> cases = {{"in order", inOrder},        {"reversed", reversed},
                                     {"one saved twice", twice},   {"one spelled otherwise", respelled},
                                     {"a hidden file", withHidden}, {"one changed", inOrder, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.change)
            age(changed, 2'000'000);
        // As a start does: one look at each saved file.
        std::vector<std::optional<LibraryStore::Seen>> looks;
        for (const QString &path : c.saved)
            looks.push_back(LibraryStore::look(path));
        const LibraryStore::SeenItems seen(c.saved, std::move(looks));
        LibraryStore::Records read;
        const QList<Track> tracks = ImportScan::run(c.saved, {}, {}, {}, &records, &read, nullptr, &seen);
        ASSERT_EQ(tracks.size(), scanned.size());
        QSet<QUuid> ids;
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(paths::standardized(tracks[i].url), inOrder[i]);
            EXPECT_EQ(tracks[i].title, scanned[i].title);
            EXPECT_EQ(tracks[i].info, scanned[i].info);
            EXPECT_EQ(tracks[i].artwork, scanned[i].artwork);
            EXPECT_NE(tracks[i].id, scanned[i].id);
            ids.insert(tracks[i].id);
        }
        EXPECT_EQ(ids.size(), tracks.size());
        // A file kept by a spelling without a record is read under it.
        QStringList readAnew = read.keys();
        readAnew.removeOne(otherSpelling);
        EXPECT_EQ(readAnew, c.change ? QStringList{changed} : QStringList());
    }
}

TEST_F(LibraryStoreTest, TheScanTakesWhatTheStartSawOfEachFile)
{
    const QList<Track> imported = importLibrary();
    LibraryStore::Records records = *LibraryStore::load(LibraryStore::defaultFile());
    const QString path = imported.first().url;
    records[path].track.title = u"Z zapisu"_s;
    const std::optional<LibraryStore::Seen> seen = LibraryStore::look(path);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->kind, LibraryStore::Seen::Kind::regular);
    EXPECT_EQ(seen->stamp, LibraryStore::stamp(path));
    EXPECT_EQ(LibraryStore::look(dir.path())->kind, LibraryStore::Seen::Kind::folder);
    EXPECT_FALSE(LibraryStore::look(dir.path() + u"/nie ma.mp3"_s).has_value());

    // The file changes after the look: the scan goes by the look (the change
    // is seen at the next start), and the record of that look is kept.
    struct utimbuf times {1'000'000, 1'000'000};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    const LibraryStore::SeenItems items({path}, {seen});
    LibraryStore::Records read;
    const QList<Track> tracks =
        ImportScan::run({path}, {}, {}, {}, &records, &read, nullptr, &items);
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks.first().title, u"Z zapisu"_s);
    EXPECT_EQ(read.value(path).stamp, seen->stamp);

    // Without it the disk is asked, and the changed file read.
    const QList<Track> again = ImportScan::run({path}, {}, {}, {}, &records, &read);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first().title, imported.first().title);
}

TEST_F(LibraryStoreTest, TheChosenCoverIsKeptWhileItsFolderAndFileAreUnchanged)
{
    const QString folder = dir.path() + u"/Music/C/Three"_s;
    const QString first = copy(u"vorbis.ogg"_s, u"C/Three/01 c.ogg"_s);
    const QString second = copy(u"vorbis.ogg"_s, u"C/Three/02 d.ogg"_s);
    const QString coverFile = folder + u"/cover.jpg"_s;
    writeFile(coverFile, fixtures::jpeg(30, 30));
    for (const QString &path : {first, second, coverFile, folder})
        age(path);
    {
        auto model = makeModel();
        model->importURLs({folder}, false, false);
        ASSERT_TRUE(waitUntilIdle(*model));
    }
    Defaults::flush();

    // The record keeps the choice, with the folder's time and the file's stamp.
    LibraryStore::Records records = *LibraryStore::load(LibraryStore::defaultFile());
    ASSERT_EQ(records.size(), 2);
    for (const LibraryStore::Record &record : records) {
        SCOPED_TRACE(record.track.url.toStdString());
        EXPECT_FALSE(record.track.hasEmbeddedArt);
        EXPECT_EQ(record.folder, qint64(1'000'000) * 1'000'000'000);
        ASSERT_TRUE(record.cover.has_value());
        EXPECT_EQ(record.cover->file(), coverFile);
        EXPECT_EQ(record.cover->facts().size, QSize(30, 30));
        EXPECT_EQ(record.coverFile, LibraryStore::stamp(coverFile));
    }

    auto coverSizes = [&] {
        auto model = restore();
        QList<QSize> sizes;
        for (const Track &track : model->tracks())
            sizes.append(track.artwork ? track.artwork->facts().size : QSize());
        return sizes;
    };
    // A start takes the kept cover without reading the folder or the picture:
    // a record that says otherwise is believed while nothing changed.
    const QByteArray other = fixtures::jpeg(44, 44);
    for (const QString &path : records.keys())
        records[path].cover = Cover::read(other, coverFile, Cover::identityOf(other));
    ASSERT_TRUE(LibraryStore::save(LibraryStore::defaultFile(), records));
    EXPECT_EQ(coverSizes(), (QList<QSize>{QSize(44, 44), QSize(44, 44)}));

    // The picture changed in place (the folder keeps its time): read again.
    writeFile(coverFile, fixtures::jpeg(50, 50));
    age(coverFile, 2'000'000);
    age(folder);
    EXPECT_EQ(coverSizes(), (QList<QSize>{QSize(50, 50), QSize(50, 50)}));
    // ... and that is kept for the next start.
    EXPECT_EQ(LibraryStore::load(LibraryStore::defaultFile())->value(first).coverFile, LibraryStore::stamp(coverFile));
    EXPECT_EQ(coverSizes(), (QList<QSize>{QSize(50, 50), QSize(50, 50)}));

    // A picture named like the first track added: the folder's time tells.
    writeFile(folder + u"/01 c.jpg"_s, fixtures::jpeg(60, 60));
    age(folder + u"/01 c.jpg"_s);
    age(folder, 3'000'000);
    EXPECT_EQ(coverSizes(), (QList<QSize>{QSize(60, 60), QSize(50, 50)}));

    // The folder's cover removed, another named otherwise added.
    ASSERT_TRUE(QFile::remove(coverFile));
    writeFile(folder + u"/folder.png"_s, QByteArray());
    {
        QImage image(70, 70, QImage::Format_RGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(folder + u"/folder.png"_s, "PNG"));
    }
    age(folder + u"/folder.png"_s);
    age(folder, 4'000'000);
    EXPECT_EQ(coverSizes(), (QList<QSize>{QSize(60, 60), QSize(70, 70)}));

    // Every cover file gone: no cover, and none comes back from the records.
    ASSERT_TRUE(QFile::remove(folder + u"/folder.png"_s));
    ASSERT_TRUE(QFile::remove(folder + u"/01 c.jpg"_s));
    age(folder, 5'000'000);
    EXPECT_EQ(coverSizes(), (QList<QSize>{QSize(), QSize()}));
    EXPECT_EQ(coverSizes(), (QList<QSize>{QSize(), QSize()}));

    // A folder changed just now is not trusted: its listing is not kept, and
    // each start chooses from the folder as it is.
    writeFile(coverFile, fixtures::jpeg(80, 80));
    EXPECT_EQ(coverSizes(), (QList<QSize>{QSize(80, 80), QSize(80, 80)}));
    EXPECT_EQ(LibraryStore::load(LibraryStore::defaultFile())->value(first).folder, 0);
}

// The records as the previous format stored them: each distinct embedded
// picture once as its facts and preview, and no cover choice.
void writePreviousFormat(const QString &path, const LibraryStore::Records &records)
{
    QList<Cover> pictures;
    QByteArray chunk;
    {
        QDataStream out(&chunk, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        for (const LibraryStore::Record &record : records) {
            qint32 picture = -1;
            if (record.embedded) {
                picture = qint32(pictures.indexOf(*record.embedded));
                if (picture < 0) {
                    picture = qint32(pictures.size());
                    pictures.append(*record.embedded);
                }
            }
            const Track &t = record.track;
            const AudioInfo &i = t.info;
            out << record.stamp.size << record.stamp.modified << t.url << t.title << t.artist << t.album << t.bytes
                << t.hasEmbeddedArt << i.codec << i.sampleRate << i.bitDepth << i.duration << i.bitrate
                << i.trackNumber << i.discNumber << i.year << i.tags << picture;
        }
    }
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(3) << quint32(pictures.size());
        for (const Cover &cover : pictures) {
            const CoverFacts &facts = cover.facts();
            out << cover.identity() << facts.readable << facts.format << facts.progressive << facts.size
                << facts.bytes << cover.preview() << cover.previewIsWhole() << cover.file();
        }
        out << quint32(records.size()) << quint32(1) << quint32(records.size()) << chunk;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("VONTARO-LIBRARY\n");
    file.write(payload);
    file.write(sha256::of(payload));
}

TEST_F(LibraryStoreTest, RecordsOfThePreviousFormatAreReadThenWrittenOnceInTheNewOne)
{
    const QList<Track> imported = importLibrary();
    const LibraryStore::Records records = *LibraryStore::load(LibraryStore::defaultFile());
    writePreviousFormat(LibraryStore::defaultFile(), records);
    age(LibraryStore::defaultFile());
    bool current = true;
    const auto loaded = LibraryStore::load(LibraryStore::defaultFile(), &current);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_FALSE(current);
    ASSERT_EQ(loaded->size(), records.size());
    for (const LibraryStore::Record &record : records) {
        SCOPED_TRACE(record.track.url.toStdString());
        const LibraryStore::Record &back = loaded->value(record.track.url);
        EXPECT_EQ(back.stamp, record.stamp);
        EXPECT_EQ(back.track.title, record.track.title);
        EXPECT_EQ(back.track.info, record.track.info);
        EXPECT_EQ(back.embedded, record.embedded);
        EXPECT_EQ(back.folder, 0);
        EXPECT_FALSE(back.cover.has_value());
    }

    // The first start shows what a full read gives and writes the new format...
    const auto before = fileState(LibraryStore::defaultFile());
    {
        auto model = restore();
        expectSameTracks(model->tracks(), imported);
    }
    Defaults::flush();
    const auto after = fileState(LibraryStore::defaultFile());
    EXPECT_NE(after.second, before.second);
    ASSERT_TRUE(LibraryStore::load(LibraryStore::defaultFile(), &current).has_value());
    EXPECT_TRUE(current);
    // ... which the next start leaves as it is.
    {
        auto model = restore();
        expectSameTracks(model->tracks(), imported);
    }
    Defaults::flush();
    EXPECT_EQ(fileState(LibraryStore::defaultFile()), after);
}

TEST_F(LibraryStoreTest, ADamagedOrForeignFileIsIgnored)
{
    const QList<Track> imported = importLibrary();
    QFile file(LibraryStore::defaultFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    LibraryStore::Records records = *LibraryStore::load(LibraryStore::defaultFile());
    for (const QString &path : records.keys())
        records[path].track.title = u"Z zapisu"_s;
    ASSERT_TRUE(LibraryStore::save(LibraryStore::defaultFile(), records));
    QFile poisoned(LibraryStore::defaultFile());
    ASSERT_TRUE(poisoned.open(QIODevice::ReadOnly));
    const QByteArray trusted = poisoned.readAll();
    poisoned.close();

    QByteArray flipped = trusted;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"one bit changed", flipped},
        {"cut short", trusted.left(trusted.size() - 10)},
        {"another program's file", QByteArray("{\"tracks\": []}")},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(LibraryStore::load(LibraryStore::defaultFile() + u".x"_s).has_value());
        QFile target(LibraryStore::defaultFile());
        ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.write(c.bytes);
        target.close();
        EXPECT_FALSE(LibraryStore::load(LibraryStore::defaultFile()).has_value());
        auto model = restore();
        expectSameTracks(model->tracks(), imported);
    }
    (void)good;
}

// A cover of `side` pixels padded with a comment segment to 100 KB, as large
// as real covers are, so that it has a preview of its own.
QByteArray largeCover(int side, QColor colour)
{
    QByteArray jpeg = fixtures::encode(fixtures::solid(side, side, colour), "jpeg");
    const int room = 100 * 1024 - int(jpeg.size());
    QByteArray segment("\xFF\xFE", 2);
    segment += char((room + 2) >> 8);
    segment += char((room + 2) & 0xFF);
    segment += QByteArray(room, 'c');
    jpeg.insert(2, segment);
    return jpeg;
}

TEST_F(LibraryStoreTest, EmbeddedCoversComeBackAfterARestartWithoutTheirBytes)
{
    const QByteArray picture = largeCover(800, QColor(20, 160, 40));
    const QStringList files = {copy(u"tagged.mp3"_s, u"A/One/01 a.mp3"_s), copy(u"tagged.flac"_s, u"A/One/02 b.flac"_s),
                               copy(u"aac.m4a"_s, u"A/One/03 c.m4a"_s)};
    for (const QString &file : files)
        ASSERT_TRUE(fixtures::embedPicture(file, picture)) << file.toStdString();

    auto check = [&](const QList<Track> &tracks) {
        ASSERT_EQ(tracks.size(), 3);
        for (const Track &track : tracks) {
            SCOPED_TRACE(track.url.toStdString());
            ASSERT_TRUE(track.artwork.has_value());
            const Cover &cover = *track.artwork;
            // One cover for the three files, which holds none of their bytes.
            EXPECT_EQ(cover.address(), tracks.first().artwork->address());
            EXPECT_TRUE(cover.isEmbedded());
            EXPECT_FALSE(cover.isHeld());
            EXPECT_EQ(cover.facts().size, QSize(800, 800));
            EXPECT_EQ(cover.facts().format, QByteArray("jpeg"));
            EXPECT_FALSE(cover.facts().progressive);
            EXPECT_EQ(cover.facts().bytes, picture.size());
            EXPECT_LT(cover.preview().size(), picture.size() / 2);
            const QImage preview = fixtures::decode(cover.preview());
            EXPECT_EQ(preview.size(), QSize(Cover::previewSide, Cover::previewSide));
            EXPECT_TRUE(fixtures::near(preview.pixelColor(200, 200), QColor(20, 160, 40)));
            // The whole picture is read again from the track's own file.
            EXPECT_EQ(fixtures::coverBytes(track), picture);
            EXPECT_EQ(CoverSource::of(track).bytesFor(100), cover.preview());
            EXPECT_EQ(CoverSource::of(track).bytesFor(600), picture);
        }
    };
    auto model = makeModel();
    model->importURLs({dir.path() + u"/Music"_s}, false, false);
    ASSERT_TRUE(waitUntilIdle(*model));
    const QList<Track> imported = model->tracks();
    check(imported);
    model.reset();
    Defaults::flush();

    // The records keep the picture once, as its facts and preview.
    EXPECT_LT(QFileInfo(LibraryStore::defaultFile()).size(), picture.size() / 2);
    auto restored = restore();
    check(restored->tracks());
    expectSameTracks(restored->tracks(), imported);
}

TEST_F(LibraryStoreTest, RecordsOfTheEarlierFormatStillLoad)
{
    // The earlier format stored each distinct picture's whole bytes; its
    // covers are made again from them, and the records read as before.
    const QByteArray picture = largeCover(600, QColor(200, 40, 40));
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        QByteArray chunk;
        {
            QDataStream records(&chunk, QIODevice::WriteOnly);
            records.setVersion(QDataStream::Qt_6_4);
            for (int i = 0; i < 2; ++i) {
                Track track;
                track.url = u"/m/A/"_s + QString::number(i) + u".mp3"_s;
                track.title = u"Tytuł "_s + QString::number(i);
                track.hasEmbeddedArt = true;
                const AudioInfo &info = track.info;
                records << qint64(100 + i) << qint64(1'700'000'000'000'000'000LL) << track.url << track.title
                        << track.artist << track.album << track.bytes << track.hasEmbeddedArt << info.codec
                        << info.sampleRate << info.bitDepth << info.duration << info.bitrate << info.trackNumber
                        << info.discNumber << info.year << info.tags << qint32(i == 0 ? 0 : -1);
            }
        }
        out << quint32(2) << quint32(1) << picture << quint32(2) << quint32(1) << quint32(2) << chunk;
    }
    QDir().mkpath(QFileInfo(LibraryStore::defaultFile()).path());
    QFile file(LibraryStore::defaultFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("VONTARO-LIBRARY\n");
    file.write(payload);
    file.write(sha256::of(payload));
    file.close();

    bool current = true;
    const auto loaded = LibraryStore::load(LibraryStore::defaultFile(), &current);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 2);
    // Worth writing again in the current format, which then reads as current.
    EXPECT_FALSE(current);
    const QString rewritten = dir.path() + u"/again.records"_s;
    ASSERT_TRUE(LibraryStore::save(rewritten, *loaded));
    const auto again = LibraryStore::load(rewritten, &current);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(current);
    EXPECT_TRUE(LibraryStore::same(*again, *loaded));
    const LibraryStore::Record &first = loaded->value(u"/m/A/0.mp3"_s);
    EXPECT_EQ(first.track.title, u"Tytuł 0"_s);
    EXPECT_EQ(first.stamp, (LibraryStore::Stamp{100, 1'700'000'000'000'000'000LL}));
    ASSERT_TRUE(first.embedded.has_value());
    EXPECT_EQ(*first.embedded, Cover(picture));
    EXPECT_TRUE(first.embedded->isEmbedded());
    EXPECT_EQ(first.embedded->facts().size, QSize(600, 600));
    EXPECT_EQ(fixtures::decode(first.embedded->preview()).size(), QSize(Cover::previewSide, Cover::previewSide));
    EXPECT_FALSE(loaded->value(u"/m/A/1.mp3"_s).embedded.has_value());
}

TEST_F(LibraryStoreTest, RecordsRoundTripWithTheirPicturesOnce)
{
    LibraryStore::Records records;
    const QByteArray picture = fixtures::jpeg(40, 40) + QByteArray(100000, 'p');
    for (int i = 0; i < 3; ++i) {
        LibraryStore::Record record;
        record.stamp = {1000 + i, 1'700'000'000'123'456'789LL + i};
        record.track.url = u"/m/Żółć/"_s + QString::number(i) + u".flac"_s;
        record.track.title = u"Tytuł "_s + QString::number(i);
        record.track.artist = u"Wykonawca"_s;
        record.track.album = u"Album"_s;
        record.track.bytes = 1000 + i;
        record.track.hasEmbeddedArt = i < 2;
        record.track.info.codec = u"FLAC"_s;
        record.track.info.sampleRate = 96000;
        record.track.info.duration = 12.5 + i;
        record.track.info.tags = {{u"TITLE"_s, u"Tytuł"_s}};
        if (i < 2)
            record.embedded = picture;
        records.insert(record.track.url, record);
    }
    const QString file = dir.path() + u"/x/Library.records"_s;
    ASSERT_TRUE(LibraryStore::save(file, records));
    const auto loaded = LibraryStore::load(file);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 3);
    for (const auto &record : records) {
        const LibraryStore::Record &back = loaded->value(record.track.url);
        EXPECT_EQ(back.stamp, record.stamp);
        EXPECT_EQ(back.track.title, record.track.title);
        EXPECT_EQ(back.track.info, record.track.info);
        EXPECT_EQ(back.track.hasEmbeddedArt, record.track.hasEmbeddedArt);
        EXPECT_EQ(back.embedded, record.embedded);
    }
    // The picture shared by two records is stored once.
    EXPECT_LT(QFileInfo(file).size(), 2 * picture.size());
}

TEST_F(LibraryStoreTest, ManyRecordsRoundTripThroughSeveralChunks)
{
    // Records are written in chunks that are read on several threads: every
    // record comes back whole, whichever chunk held it, the last one short,
    // also past the few chunks made ahead of the one being written. The
    // largest takes several megabytes, given back as they are read while
    // the digest is still being worked out.
    for (const int count : {0, 1, 2048, 5001, 6 * 2048 + 5, 40'000}) {
        SCOPED_TRACE(count);
        LibraryStore::Records records;
        for (int i = 0; i < count; ++i) {
            LibraryStore::Record record;
            record.stamp = {i, 1'700'000'000'000'000'000LL + i};
            record.track.url = u"/m/Album %1/%2.mp3"_s.arg(i / 10).arg(i);
            record.track.title = u"Tytuł %1"_s.arg(i);
            record.track.info.trackNumber = i % 10 + 1;
            record.track.info.tags = {{u"TITLE"_s, record.track.title}, {u"N"_s, QString::number(i)}};
            if (i % 7 == 0)
                record.embedded = QByteArray(1 + i % 3, char('a' + i % 3));
            records.insert(record.track.url, record);
        }
        const QString file = dir.path() + u"/many.records"_s;
        ASSERT_TRUE(LibraryStore::save(file, records));
        // Mapped from the page cache, and read into memory when the file is
        // open for writing somewhere and so cannot be held unchanged.
        for (const bool heldOpenForWriting : {false, true}) {
            SCOPED_TRACE(heldOpenForWriting);
            QFile writer(file);
            if (heldOpenForWriting) {
                ASSERT_TRUE(writer.open(QIODevice::ReadWrite));
            }
            const auto loaded = LibraryStore::load(file);
            ASSERT_TRUE(loaded.has_value());
            ASSERT_EQ(loaded->size(), records.size());
            for (const auto &record : records) {
                const auto back = loaded->constFind(record.track.url);
                ASSERT_NE(back, loaded->constEnd()) << record.track.url.toStdString();
                EXPECT_EQ(back->stamp, record.stamp);
                EXPECT_EQ(back->track.title, record.track.title);
                EXPECT_EQ(back->track.info, record.track.info);
                EXPECT_EQ(back->embedded, record.embedded);
            }
        }
    }
}

TEST_F(LibraryStoreTest, TagsComeBackWholeWithRecurringTextsHeldOnce)
{
    // Every tag comes back as it was (names in order, empty values, a value
    // equal to the title, artist or album); the codec and the year, which
    // recur across the records, are held once, not once per track.
    LibraryStore::Records records;
    for (int i = 0; i < 40; ++i) {
        LibraryStore::Record record;
        record.stamp = {i, i};
        Track &t = record.track;
        t.url = u"/m/%1.flac"_s.arg(i);
        t.title = u"Tytuł %1"_s.arg(i);
        t.artist = u"Wykonawca %1"_s.arg(i % 3);
        t.album = i % 2 ? u"Płyta"_s : QString();
        t.info.codec = u"FLAC"_s;
        t.info.year = u"2001"_s;
        t.info.tags = {{u"ALBUM"_s, t.album},
                       {u"ALBUMARTIST"_s, t.artist},
                       {u"ARTIST"_s, t.artist},
                       {u"COMMENT"_s, QString()},
                       {u"TITLE"_s, t.title},
                       {u"TRACKNUMBER"_s, QString::number(i)},
                       {u"ZWYKŁY %1"_s.arg(i), u"Tytuł %1"_s.arg(i + 1)}};
        records.insert(t.url, record);
    }
    const QString file = dir.path() + u"/tags.records"_s;
    ASSERT_TRUE(LibraryStore::save(file, records));
    const auto loaded = LibraryStore::load(file);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), records.size());
    for (const auto &record : records) {
        SCOPED_TRACE(record.track.url.toStdString());
        const LibraryStore::Record &back = loaded->value(record.track.url);
        EXPECT_EQ(back.track.info, record.track.info);
        EXPECT_EQ(back.track.info.tags.keys(), record.track.info.tags.keys());
        EXPECT_EQ(back.track.info.tags.toMap(), record.track.info.tags.toMap());
        EXPECT_EQ(back.track.info.tags.value(u"TITLE"_s), back.track.title);
    }
    const Track &a = loaded->value(u"/m/1.flac"_s).track;
    const Track &b = loaded->value(u"/m/2.flac"_s).track;
    EXPECT_TRUE(a.info.codec.isSharedWith(b.info.codec));
    EXPECT_TRUE(a.info.year.isSharedWith(b.info.year));
}

// The tracks of an album follow each other in the file: each repeats the
// artist, album, codec and year of the one before, which are then held once.
// A text that differs (a guest artist, an album titled like the artist before
// it, an empty or missing text) comes back as it was.
TEST_F(LibraryStoreTest, TextsRepeatedByTheRecordBeforeAreHeldOnce)
{
    struct Row {
        QString artist, album, year;
    };
    const QString empty = QString::fromLatin1("");
    const std::vector<Row> rows = {
        {u"Kult"_s, u"Spokojnie"_s, u"1988"_s},    {u"Kult"_s, u"Spokojnie"_s, u"1988"_s},
        {u"Kazik"_s, u"Spokojnie"_s, u"1988"_s},   {u"Kult"_s, u"Spokojnie"_s, u"1988"_s},
        {u"Spokojnie"_s, u"Kult"_s, u"1988"_s},    {u"Spokojnie"_s, u"Kult"_s, empty},
        {empty, QString(), QString()},             {empty, QString(), QString()},
        {u"Kult"_s, u"Kult"_s, u"1988"_s},
    };
    LibraryStore::Records records;
    QStringList order;
    for (size_t i = 0; i < rows.size(); ++i) {
        LibraryStore::Record record;
        record.stamp = {qint64(i), qint64(i)};
        Track &t = record.track;
        t.url = u"/m/%1.flac"_s.arg(i);
        t.title = u"Utwór %1"_s.arg(i);
        t.artist = QString(rows[i].artist.constData(), rows[i].artist.size()); // each its own copy
        if (rows[i].artist.isNull())
            t.artist = QString();
        t.album = rows[i].album.isNull() ? QString() : QString(rows[i].album.constData(), rows[i].album.size());
        t.info.codec = i % 3 == 2 ? u"MP3"_s : u"FLAC"_s;
        t.info.year = rows[i].year;
        records.insert(t.url, record);
        order.append(t.url);
    }
    const QString file = dir.path() + u"/repeated.records"_s;
    ASSERT_TRUE(LibraryStore::save(file, records, order));
    const auto loaded = LibraryStore::load(file);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), records.size());
    for (qsizetype i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        const Track &want = records.value(order[i]).track;
        const Track &back = loaded->value(order[i]).track;
        EXPECT_EQ(back.artist, want.artist);
        EXPECT_EQ(back.artist.isNull(), want.artist.isNull());
        EXPECT_EQ(back.album, want.album);
        EXPECT_EQ(back.album.isNull(), want.album.isNull());
        EXPECT_EQ(back.info.codec, want.info.codec);
        EXPECT_EQ(back.info.year, want.info.year);
        EXPECT_EQ(back.info.year.isNull(), want.info.year.isNull());
        EXPECT_EQ(back.title, want.title);
    }
    const auto track = [&](int i) { return loaded->value(order[i]).track; };
    EXPECT_EQ(track(0).artist.constData(), track(1).artist.constData());
    EXPECT_EQ(track(0).album.constData(), track(1).album.constData());
    EXPECT_EQ(track(0).info.year.constData(), track(1).info.year.constData());
    EXPECT_NE(track(1).artist.constData(), track(2).artist.constData());
    EXPECT_EQ(track(2).album.constData(), track(3).album.constData());
    EXPECT_EQ(track(4).artist.constData(), track(5).artist.constData());
}

// One record as the current format stores it, its tags' count given apart
// from the one tag that follows it.
QByteArray recordBytes(quint32 tagsClaimed)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << qint64(12) << qint64(34) << u"/m/Żółć.flac"_s << u""_s << u"Wykonawca"_s << QString() << qint64(5) << true
        << u"FLAC"_s << qint64(96000) << qint64(24) << 1.25 << qint64(900) << qint64(3) << qint64(1) << u"1999"_s;
    out << tagsClaimed << u"ARTIST"_s << u"Wykonawca"_s;
    out << qint32(-1) << qint64(0) << qint32(-1) << qint64(0) << qint64(0);
    return bytes;
}

// The record that recordBytes and compactRecord make, as it reads back.
void expectTheMadeRecord(const LibraryStore::Record &record)
{
    EXPECT_EQ(record.stamp, (LibraryStore::Stamp{12, 34}));
    const Track &t = record.track;
    EXPECT_EQ(t.url, u"/m/Żółć.flac"_s);
    // As a stream reads them: an empty text is empty, a null one null.
    EXPECT_TRUE(t.title.isEmpty());
    EXPECT_FALSE(t.title.isNull());
    EXPECT_TRUE(t.album.isNull());
    EXPECT_EQ(t.artist, u"Wykonawca"_s);
    EXPECT_EQ(t.bytes, 5);
    EXPECT_EQ(t.info.codec, u"FLAC"_s);
    EXPECT_EQ(t.info.sampleRate, 96000);
    EXPECT_EQ(t.info.bitDepth, 24);
    EXPECT_EQ(t.info.duration, 1.25);
    EXPECT_EQ(t.info.bitrate, 900);
    EXPECT_EQ(t.info.trackNumber, 3);
    EXPECT_EQ(t.info.discNumber, 1);
    EXPECT_EQ(t.info.year, u"1999"_s);
    EXPECT_EQ(t.info.tags, (QMap<QString, QString>{{u"ARTIST"_s, u"Wykonawca"_s}}));
    EXPECT_FALSE(record.cover.has_value());
}

TEST_F(LibraryStoreTest, RecordsThatAreNotWhatTheySayAreNotUsedThoughTheDigestHolds)
{
    const QByteArray whole = recordBytes(1);
    QByteArray oddText = whole;
    oddText[19] = char(oddText[19] | 1); // the path's byte count
    const struct {
        const char *name;
        QByteArray chunk;
        quint32 count;
        bool loads;
    } cases[] = {
        {"whole", whole, 1, true},
        {"one record more than the chunk holds", whole, 2, false},
        {"a stray byte after the records", whole + 'x', 1, false},
        {"cut inside a text", whole.left(30), 1, false},
        {"a text of an odd byte count", oddText, 1, false},
        {"more tags than it holds", recordBytes(2), 1, false},
    };
    const QString path = dir.path() + u"/made.records"_s;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_4);
            out << quint32(4) << quint32(0) << c.count << quint32(1) << c.count << c.chunk;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("VONTARO-LIBRARY\n");
        file.write(payload);
        file.write(sha256::of(payload));
        file.close();
        const auto loaded = LibraryStore::load(path);
        ASSERT_EQ(loaded.has_value(), c.loads);
        if (!loaded)
            continue;
        ASSERT_EQ(loaded->size(), 1);
        const LibraryStore::Record &record = *loaded->cbegin();
        expectTheMadeRecord(record);
        EXPECT_TRUE(record.track.hasEmbeddedArt);
        EXPECT_FALSE(record.embedded.has_value());
    }
}

// Appends `value`'s bytes, little-endian, as the compact layout keeps numbers.
void appendLittle(QByteArray &bytes, auto value)
{
    for (size_t b = 0; b < sizeof value; ++b)
        bytes.append(char((quint64(value) >> (8 * b)) & 0xFF));
}

// The file of an earlier version for `records` in the order of `paths`: 4,
// every field as a QDataStream writes it (version Qt_6_4), or 5, the records
// in the compact layout with every text as its UTF-16 units.
QByteArray streamedFile(const LibraryStore::Records &records, const QStringList &paths, quint32 version = 4)
{
    QList<const LibraryStore::Record *> ordered;
    QSet<const LibraryStore::Record *> taken;
    for (const QString &path : paths) {
        const auto record = records.constFind(path);
        if (record != records.cend() && !taken.contains(&*record)) {
            taken.insert(&*record);
            ordered.append(&*record);
        }
    }
    auto keyOf = [](const Cover &cover) -> QByteArray { return cover.identity() + '\0' + cover.file().toUtf8(); };
    QHash<QByteArray, qint32> index;
    QList<const Cover *> pictures;
    auto gather = [&](const std::optional<Cover> &cover) {
        if (cover && !index.contains(keyOf(*cover))) {
            index.insert(keyOf(*cover), qint32(pictures.size()));
            pictures.append(&*cover);
        }
    };
    for (const LibraryStore::Record *record : ordered) {
        gather(record->embedded);
        if (record->cover && !record->cover->isHeld())
            gather(record->cover);
    }
    auto indexOf = [&](const std::optional<Cover> &cover) {
        return cover ? index.value(keyOf(*cover), -1) : qint32(-1);
    };
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << version << quint32(pictures.size());
    for (const Cover *cover : pictures) {
        const CoverFacts &facts = cover->facts();
        out << cover->identity() << facts.readable << facts.format << facts.progressive << facts.size << facts.bytes
            << cover->preview() << cover->previewIsWhole() << cover->file();
    }
    constexpr qsizetype perChunk = 2048;
    const qsizetype count = ordered.size();
    out << quint32(count) << quint32((count + perChunk - 1) / perChunk);
    for (qsizetype start = 0; start < count; start += perChunk) {
        QByteArray chunk;
        QDataStream records(&chunk, QIODevice::WriteOnly);
        records.setVersion(QDataStream::Qt_6_4);
        const qsizetype end = std::min(count, start + perChunk);
        for (qsizetype r = start; r < end; ++r) {
            const LibraryStore::Record &record = *ordered[r];
            const Track &t = record.track;
            const AudioInfo &i = t.info;
            const bool coverKept = !record.cover || !record.cover->isHeld();
            if (version == 5) {
                const auto little = [&chunk](auto value) { appendLittle(chunk, value); };
                quint64 duration = 0;
                std::memcpy(&duration, &i.duration, sizeof duration);
                for (qint64 n : {record.stamp.size, record.stamp.modified, t.bytes, i.sampleRate, i.bitDepth,
                                 qint64(duration), i.bitrate, i.trackNumber, i.discNumber,
                                 coverKept ? record.folder : qint64(0), record.coverFile.size,
                                 record.coverFile.modified})
                    little(n);
                little(indexOf(record.embedded));
                little(coverKept ? indexOf(record.cover) : qint32(-1));
                little(quint8(t.hasEmbeddedArt ? 1 : 0));
                for (const QString &text : {t.url, t.title, t.artist, t.album, i.codec, i.year, i.tags.block()}) {
                    little(text.isNull() ? 0xFFFFFFFFu : quint32(text.size()));
                    for (QChar c : text)
                        little(quint16(c.unicode()));
                }
                continue;
            }
            records << record.stamp.size << record.stamp.modified << t.url << t.title << t.artist << t.album
                    << t.bytes << t.hasEmbeddedArt << i.codec << i.sampleRate << i.bitDepth << i.duration
                    << i.bitrate << i.trackNumber << i.discNumber << i.year << i.tags << indexOf(record.embedded);
            records << (coverKept ? record.folder : qint64(0)) << (coverKept ? indexOf(record.cover) : qint32(-1))
                    << record.coverFile.size << record.coverFile.modified;
        }
        out << quint32(end - start) << chunk;
    }
    EXPECT_EQ(out.status(), QDataStream::Ok);
    return QByteArray("VONTARO-LIBRARY\n") + payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
}

// Records of every kind of field: null and empty texts, characters beyond
// the 16-bit range, tags of several entries, zero, negative and odd numbers,
// and every kind of picture (one cover object shared, equal pictures held
// apart, a cover file of an embedded picture's bytes, covers held in memory
// only, a file known by its path alone).
LibraryStore::Records recordsOfEveryKind(int count)
{
    const QString empty = QString::fromLatin1("");
    EXPECT_FALSE(empty.isNull());
    const QByteArray jpeg = fixtures::jpeg(24, 16);
    const Cover embedded = Cover::read(jpeg, QString(), Cover::identityOf(jpeg));
    const Cover sameBytesInAFile = Cover::read(jpeg, u"/m/Okładki/🎵 front.jpg"_s, Cover::identityOf(jpeg));
    const Cover odd = Cover::stored("b", CoverFacts{false, QByteArray(), true, QSize(), 0}, QByteArray(""), true,
                                    QString());
    const Cover oddFile = Cover::stored(QByteArray(), CoverFacts{true, "png", false, QSize(0, 7), -5},
                                        QByteArray("\x00\xFF", 2), false, empty);
    const Cover held(QByteArray("trzymana w pamięci"));
    const double durations[] = {0.0, -0.0, -12.25, 1e300, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), 4.9e-324, 215.123456789};
    LibraryStore::Records records;
    for (int i = 0; i < count; ++i) {
        LibraryStore::Record record;
        record.stamp = {i - 2, qint64(-i) * 1'000'000'007LL};
        Track &t = record.track;
        t.url = u"/m/Płyta %1/🎸 %2.flac"_s.arg(i / 10).arg(i);
        // A text that is not valid UTF-16 (a lone surrogate) and those that
        // begin with one or two byte-order marks come back as they were too.
        t.title = i % 5 == 0   ? QString()
                  : i % 5 == 1 ? empty
                  : i % 5 == 2 ? QString(QChar(0xD800) + u"Tytuł bez pary %1"_s.arg(i))
                               : QString((i % 5 == 3 ? u"\uFEFF"_s : u"\uFEFF\uFEFF"_s) + u"Tytuł 𝄞 %1"_s.arg(i));
        t.artist = i % 3 == 0 ? u"Wykonawca 😀"_s : u"Ä"_s;
        t.album = i % 4 == 0 ? QString() : i % 4 == 1 ? empty : u"Płyta %1"_s.arg(i / 10);
        t.bytes = i % 3 == 0 ? 0 : i % 3 == 1 ? -i : (qint64(1) << 40) + i;
        t.hasEmbeddedArt = i % 2 == 0;
        AudioInfo &info = t.info;
        info.codec = i % 7 == 0 ? QString() : u"FLAC"_s;
        info.sampleRate = i % 5 == 0 ? -1 : 44100 * (1 + i % 2);
        info.bitDepth = i % 2 ? 0 : 24;
        info.duration = durations[i % std::size(durations)];
        info.bitrate = std::numeric_limits<qint64>::min() + i;
        info.trackNumber = i % 12;
        info.discNumber = -(i % 3);
        info.year = i % 3 == 0 ? QString() : i % 3 == 1 ? empty : u"1999"_s;
        if (i % 4 != 0)
            info.tags = {{u"ALBUM"_s, t.album},
                         {u"COMMENT"_s, QString()},
                         {u"PUSTY"_s, empty},
                         {u"TRACKNUMBER"_s, QString::number(i)},
                         {u"😀 NAZWA"_s, u"wartość 🎶 %1"_s.arg(i)}};
        switch (i % 6) {
        case 0: record.embedded = embedded; break;
        // Equal pictures read apart, one per album: stored once each.
        case 1: record.embedded = Cover::stored("album " + QByteArray::number(i / 10), CoverFacts{}, "p", true, {}); break;
        case 2: record.embedded = odd; break;
        case 3: record.embedded = held; break; // the track's own picture is kept even so
        case 4: break;
        case 5: record.embedded = Cover::read(jpeg, QString(), Cover::identityOf(jpeg)); break;
        }
        switch (i % 5) {
        case 0: record.cover = sameBytesInAFile; break;
        case 1: record.cover = held; break; // not kept
        case 2: record.cover = oddFile; break;
        case 3: break;
        case 4: record.cover = Cover::inFile(u"/m/Płyta %1/folder.jpg"_s.arg(i / 10)); break;
        }
        record.folder = i % 2 ? -i : 1'700'000'000'000'000'000LL + i;
        record.coverFile = {i % 3 - 1, -i};
        records.insert(t.url, record);
    }
    return records;
}

// Whether two records hold the same stored fields, told bit for bit (a null
// text apart from an empty one, a NaN duration equal to itself).
void expectStoredAlike(const LibraryStore::Record &a, const LibraryStore::Record &b)
{
    const auto sameText = [](const QString &x, const QString &y) { return x == y && x.isNull() == y.isNull(); };
    const Track &s = a.track;
    const Track &t = b.track;
    EXPECT_EQ(a.stamp, b.stamp);
    EXPECT_TRUE(sameText(s.url, t.url) && sameText(s.title, t.title) && sameText(s.artist, t.artist)
                && sameText(s.album, t.album));
    EXPECT_EQ(s.bytes, t.bytes);
    EXPECT_EQ(s.hasEmbeddedArt, t.hasEmbeddedArt);
    const AudioInfo &i = s.info;
    const AudioInfo &j = t.info;
    EXPECT_TRUE(sameText(i.codec, j.codec) && sameText(i.year, j.year));
    EXPECT_EQ(std::memcmp(&i.duration, &j.duration, sizeof i.duration), 0);
    EXPECT_EQ(std::tie(i.sampleRate, i.bitDepth, i.bitrate, i.trackNumber, i.discNumber),
              std::tie(j.sampleRate, j.bitDepth, j.bitrate, j.trackNumber, j.discNumber));
    EXPECT_EQ(i.tags.toMap(), j.tags.toMap());
    EXPECT_EQ(a.folder, b.folder);
    EXPECT_EQ(a.coverFile, b.coverFile);
    const auto samePicture = [](const std::optional<Cover> &x, const std::optional<Cover> &y) {
        return x.has_value() == y.has_value()
               && (!x
                   || (x->identity() == y->identity() && x->facts() == y->facts() && x->preview() == y->preview()
                       && x->previewIsWhole() == y->previewIsWhole() && x->file() == y->file()));
    };
    EXPECT_TRUE(samePicture(a.embedded, b.embedded));
    EXPECT_TRUE(samePicture(a.cover, b.cover));
}

TEST_F(LibraryStoreTest, RecordsOfEarlierFormatsLoadAndComeBackAlikeFromTheCurrentOne)
{
    // Stored libraries of the streamed format and of the compact one with
    // UTF-16 texts are read by this version, once, and written again in the
    // current one, which gives back every field as it was, whatever the
    // count (none, one chunk, several with the last one short).
    for (const auto &[version, count] : std::vector<std::pair<quint32, int>>{
             {4, 0}, {4, 1}, {4, 2048}, {4, 2 * 2048 + 37}, {5, 0}, {5, 1}, {5, 2 * 2048 + 37}}) {
        SCOPED_TRACE(count);
        SCOPED_TRACE(version);
        const LibraryStore::Records records = recordsOfEveryKind(count);
        QStringList paths = records.keys();
        std::sort(paths.begin(), paths.end());
        paths.append(u"/m/nie ma.flac"_s); // no record: passed over
        if (!paths.isEmpty())
            paths.append(paths.first()); // twice: kept once
        const QString streamed = dir.path() + u"/streamed.records"_s;
        {
            QFile file(streamed);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(streamedFile(records, paths, version));
        }
        bool current = true;
        const auto fromStream = LibraryStore::load(streamed, &current);
        ASSERT_TRUE(fromStream.has_value());
        EXPECT_FALSE(current);
        ASSERT_EQ(fromStream->size(), records.size());

        const QString compact = dir.path() + u"/compact.records"_s;
        LibraryStore::write(compact, records, paths);
        const auto loaded = LibraryStore::load(compact, &current);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_TRUE(current);
        ASSERT_EQ(loaded->size(), records.size());
        for (const LibraryStore::Record &record : records) {
            SCOPED_TRACE(record.track.url.toStdString());
            const auto back = loaded->constFind(record.track.url);
            ASSERT_NE(back, loaded->cend());
            expectStoredAlike(*back, fromStream->value(record.track.url));
            // What is not stored: a cover held in memory only, with its folder's time.
            if (!record.cover || !record.cover->isHeld()) {
                expectStoredAlike(*back, record);
            } else {
                EXPECT_FALSE(back->cover.has_value());
                EXPECT_EQ(back->folder, 0);
            }
        }
        // Written again from what it gave, it gives the same again.
        LibraryStore::write(compact, *loaded, paths);
        const auto again = LibraryStore::load(compact);
        ASSERT_TRUE(again.has_value());
        ASSERT_EQ(again->size(), loaded->size());
        for (auto it = loaded->cbegin(); it != loaded->cend(); ++it)
            expectStoredAlike(again->value(it.key()), *it);
    }
}

// No reader gives a duration that is not a number, but a stored record may
// hold one (a file written by something else, its digest made right): it is
// kept as it was, and the record read back is the record written. Records
// differing in anything else, or in a duration that is a number, still differ.
TEST_F(LibraryStoreTest, ARecordWithADurationThatIsNotANumberIsTheSameRecordReadBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    LibraryStore::Records records;
    QStringList paths;
    for (const double duration : {nan, -nan, inf, -inf, 0.0, 187.5}) {
        LibraryStore::Record record;
        record.stamp = {100, 1'700'000'000'000'000'000LL};
        record.track.url = u"/m/%1.flac"_s.arg(paths.size());
        record.track.info.codec = u"FLAC"_s;
        record.track.info.duration = duration;
        records.insert(record.track.url, record);
        paths.append(record.track.url);
    }
    const QString streamed = dir.path() + u"/streamed.records"_s;
    {
        QFile file(streamed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(streamedFile(records, paths));
    }
    const QString compact = dir.path() + u"/compact.records"_s;
    ASSERT_TRUE(LibraryStore::save(compact, records));
    for (const QString &file : {streamed, compact}) {
        SCOPED_TRACE(file.toStdString());
        const auto loaded = LibraryStore::load(file);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_TRUE(LibraryStore::same(records, *loaded));
        for (const QString &path : paths)
            EXPECT_TRUE(LibraryStore::same(records.value(path), loaded->value(path))) << path.toStdString();
    }

    const LibraryStore::Record notANumber = records.value(paths.first());
    LibraryStore::Record other = notANumber;
    other.track.info.bitrate = 320;
    EXPECT_FALSE(LibraryStore::same(notANumber, other));
    other = notANumber;
    other.track.info.duration = 0;
    EXPECT_FALSE(LibraryStore::same(notANumber, other));
    EXPECT_FALSE(LibraryStore::same(other, notANumber));
    EXPECT_FALSE(LibraryStore::same(records.value(paths.at(4)), records.value(paths.at(5))));
}

TEST_F(LibraryStoreTest, StoredPreviewsOutliveTheRecordsTheyCameWith)
{
    // The previews are left in the bytes read: a cover kept after its
    // records are gone still has them, and the bytes it gives out stay
    // good after the cover is gone too.
    const LibraryStore::Records records = recordsOfEveryKind(40);
    const QString path = dir.path() + u"/previews.records"_s;
    ASSERT_TRUE(LibraryStore::save(path, records));
    std::vector<std::pair<Cover, QByteArray>> kept; // each stored picture, with its preview as saved
    {
        std::optional<LibraryStore::Records> loaded = LibraryStore::load(path);
        ASSERT_TRUE(loaded.has_value());
        for (const LibraryStore::Record &record : *loaded) {
            for (const std::optional<Cover> &cover : {record.embedded, record.cover}) {
                if (cover && !cover->preview().isEmpty())
                    kept.emplace_back(*cover, QByteArray(cover->preview().constData(), cover->preview().size()));
            }
        }
    }
    ASSERT_FALSE(kept.empty());
    std::vector<QByteArray> given;
    for (const auto &[cover, preview] : kept) {
        EXPECT_EQ(cover.preview(), preview);
        given.push_back(cover.bytesFor(1, QString()));
    }
    kept.clear();
    for (const QByteArray &bytes : given)
        EXPECT_FALSE(bytes.isEmpty());
}

// Changes one byte of `bytes` where they lie in the file, as someone else
// writing into it would.
void changeInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qsizetype at = file.readAll().indexOf(bytes);
    ASSERT_GE(at, 0);
    ASSERT_TRUE(file.seek(at + bytes.size() / 2));
    ASSERT_EQ(file.write(QByteArray(1, char(~bytes.at(bytes.size() / 2)))), 1);
}

// Writes each file with its bytes.
void writeFiles(std::initializer_list<std::pair<QString, QByteArray>> files)
{
    for (const auto &[file, bytes] : files) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
}

TEST_F(LibraryStoreTest, StoredPreviewsAreReadFromTheFileAsItWasRead)
{
    // The previews are not held in memory: they are read from the records
    // file when asked for. A save that puts a new file in its place leaves
    // those read before as they were; bytes changed in the file itself are
    // never given out as a preview, and the picture is then read from
    // where it came from.
    const QByteArray large = fixtures::paddedTo(fixtures::jpeg(900, 600), 120 * 1024);
    const QByteArray small = fixtures::jpeg(24, 16);
    const QString largeFile = dir.path() + u"/front.jpg"_s;
    const QString smallFile = dir.path() + u"/cover.jpg"_s;
    ASSERT_NO_FATAL_FAILURE(writeFiles({{largeFile, large}, {smallFile, small}}));
    const Cover made = Cover::read(large, largeFile, Cover::identityOf(large));
    ASSERT_FALSE(made.previewIsWhole());
    LibraryStore::Records records;
    records[u"/m/a.flac"_s].cover = made;
    records[u"/m/b.flac"_s].cover = Cover::read(small, smallFile, Cover::identityOf(small));
    for (auto it = records.begin(); it != records.end(); ++it)
        records[it.key()].track.url = it.key();
    const QString path = dir.path() + u"/previews.records"_s;
    ASSERT_TRUE(LibraryStore::save(path, records));
    const std::optional<LibraryStore::Records> first = LibraryStore::load(path);
    ASSERT_TRUE(first.has_value());
    const auto coverOf = [](const LibraryStore::Records &from, const QString &url) {
        return from.value(url).cover.value_or(Cover(QByteArray()));
    };
    // Saved again over it, with a record more.
    records[u"/m/c.flac"_s].track.url = u"/m/c.flac"_s;
    ASSERT_TRUE(LibraryStore::save(path, records));
    for (const auto &[url, preview] : {std::pair(u"/m/a.flac"_s, made.preview()), std::pair(u"/m/b.flac"_s, small)}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(coverOf(*first, url).preview(), preview);
    }
    const std::optional<LibraryStore::Records> second = LibraryStore::load(path);
    ASSERT_TRUE(second.has_value());
    for (const QByteArray &preview : {made.preview(), small})
        changeInPlace(path, preview);
    for (const auto &[url, whole] : {std::pair(u"/m/a.flac"_s, large), std::pair(u"/m/b.flac"_s, small)}) {
        SCOPED_TRACE(url.toStdString());
        const Cover changed = coverOf(*second, url);
        EXPECT_TRUE(changed.preview().isEmpty());
        EXPECT_EQ(changed.bytesFor(100, url), whole);
        EXPECT_EQ(changed.bytes(url), std::optional<QByteArray>(whole));
        // What was read before the change is untouched by it.
        EXPECT_FALSE(coverOf(*first, url).preview().isEmpty());
    }
}

TEST_F(LibraryStoreTest, PreviewsAreReadFromTheFileTheyWereLastSavedIn)
{
    // Once saved, a cover made in memory reads its preview from the file it
    // was saved in, and from the later one once saved again; a cover held
    // whole keeps its bytes.
    const QByteArray large = fixtures::paddedTo(fixtures::jpeg(900, 600), 120 * 1024);
    const QString largeFile = dir.path() + u"/front.jpg"_s;
    {
        QFile out(largeFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(large), large.size());
    }
    const Cover made = Cover::read(large, largeFile, Cover::identityOf(large));
    const Cover alike = Cover::read(large, largeFile, Cover::identityOf(large)); // stored once with `made`
    const Cover held(QByteArray("trzymana w pamięci"));
    const QByteArray preview = made.preview();
    ASSERT_FALSE(preview.isEmpty());
    LibraryStore::Records records;
    const QString a = u"/m/a.flac"_s, b = u"/m/b.flac"_s;
    records[a].track.url = a;
    records[a].cover = made;
    records[a].embedded = held;
    records[b].track.url = b;
    records[b].cover = alike;
    const QString first = dir.path() + u"/first.records"_s;
    const QString second = dir.path() + u"/second.records"_s;
    ASSERT_TRUE(LibraryStore::save(first, records));
    ASSERT_TRUE(LibraryStore::save(second, records));
    changeInPlace(first, preview);
    EXPECT_EQ(made.preview(), preview);
    EXPECT_EQ(alike.preview(), preview);
    changeInPlace(second, preview);
    for (const Cover &cover : {made, alike}) {
        EXPECT_TRUE(cover.preview().isEmpty());
        EXPECT_EQ(cover.bytesFor(100, a), large);
    }
    EXPECT_EQ(held.preview(), QByteArray("trzymana w pamięci"));
    EXPECT_EQ(held.bytesFor(100, a), QByteArray("trzymana w pamięci"));
}

TEST_F(LibraryStoreTest, AnImportsPreviewsWaitInAFileOfTheirOwnUntilSaved)
{
    // The previews an import makes, of image files and of embedded pictures,
    // leave memory as they are made; they read back as made, also once the
    // import is over, and are saved and loaded alike.
    const QByteArray large = fixtures::paddedTo(fixtures::jpeg(900, 600), 120 * 1024);
    const QByteArray small = fixtures::jpeg(24, 16);
    const QByteArray embedded = fixtures::paddedTo(fixtures::jpeg(800, 800), 90 * 1024);
    const QString largeFile = dir.path() + u"/front.jpg"_s;
    const QString smallFile = dir.path() + u"/cover.jpg"_s;
    ASSERT_NO_FATAL_FAILURE(writeFiles({{largeFile, large}, {smallFile, small}}));
    // Somewhere else for a preview to lie: what a cover held in memory until
    // it moves there is told by leaveIn().
    const auto elsewhere = [&] {
        const int fd = ::open(paths::encode(smallFile).constData(), O_RDONLY | O_CLOEXEC);
        return StoredPreview::of(std::make_shared<const PreviewFile>(posixfile::File(fd)), 0, small);
    };
    std::vector<std::pair<Cover, QByteArray>> made; // each cover with its preview as made in memory
    {
        ImportScan::CoverFiles covers;
        made.emplace_back(covers.image(largeFile).value(),
                          Cover::read(large, largeFile, Cover::identityOf(large)).preview());
        made.emplace_back(covers.image(smallFile).value(), small);
        made.emplace_back(covers.shared(embedded),
                          Cover::read(embedded, QString(), Cover::identityOf(embedded)).preview());
    }
    ASSERT_NE(made[0].second, large);
    LibraryStore::Records records;
    for (size_t i = 0; i < made.size(); ++i) {
        const auto &[cover, preview] = made[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(cover.preview(), preview);
        const QString url = u"/m/%1.flac"_s.arg(i);
        records[url].track.url = url;
        records[url].cover = cover;
    }
    const QString path = dir.path() + u"/previews.records"_s;
    ASSERT_TRUE(LibraryStore::save(path, records));
    const std::optional<LibraryStore::Records> loaded = LibraryStore::load(path);
    ASSERT_TRUE(loaded.has_value());
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded->value(u"/m/%1.flac"_s.arg(i)).cover.value().preview(), made[i].second);
    }
    // None holds its preview in memory, before any save; one made outside
    // an import does.
    {
        ImportScan::CoverFiles covers;
        for (const Cover &cover :
             {covers.image(largeFile).value(), covers.image(smallFile).value(), covers.shared(embedded)})
            EXPECT_EQ(cover.leaveIn(elsewhere()), 0);
    }
    EXPECT_GT(Cover::read(large, largeFile, Cover::identityOf(large)).leaveIn(elsewhere()), 0);
    // A folder that cannot hold the file: the previews stay in memory.
    EXPECT_EQ(PreviewSpill::in(smallFile), nullptr);
}

TEST_F(LibraryStoreTest, EqualEmbeddedPicturesShareOneCoverAndOthersNever)
{
    // A thread's tracks one after another, each with its picture in a buffer
    // of its own (as each file's reader hands it over): equal bytes give the
    // one cover, while a picture of the same size that differs in one byte,
    // or in its size alone, is a cover of its own. The last is a picture too
    // big to be kept for comparing, so it is told by its identity alone.
    const QByteArray picture = fixtures::paddedTo(fixtures::jpeg(64, 48), 40 * 1024);
    QByteArray oneByteOff = picture;
    oneByteOff[10] = 'd'; // inside the padding: the same image, other bytes
    ASSERT_EQ(oneByteOff.size(), picture.size());
    const QByteArray longer = fixtures::paddedTo(fixtures::jpeg(64, 48), 40 * 1024 + 8);
    const QByteArray big = fixtures::paddedTo(fixtures::jpeg(64, 48), 3 * 1024 * 1024);
    const auto copyOf = [](const QByteArray &bytes) { return QByteArray(bytes.constData(), bytes.size()); };

    ImportScan::CoverFiles covers;
    const Cover first = covers.shared(copyOf(picture));
    const struct {
        const char *what;
        QByteArray bytes;
        bool sameAsFirst;
    } cases[] = {
        {"equal bytes in another buffer", copyOf(picture), true},
        {"one byte off", copyOf(oneByteOff), false},
        {"equal bytes after another picture", copyOf(picture), true},
        {"equal bytes but one longer", copyOf(longer), false},
        {"too big to keep", copyOf(big), false},
        {"too big to keep, again", copyOf(big), false},
        {"equal bytes after a big one", copyOf(picture), true},
    };
    std::optional<Cover> bigCover;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Cover cover = covers.shared(c.bytes);
        EXPECT_EQ(cover.address() == first.address(), c.sameAsFirst);
        EXPECT_EQ(cover.identity() == first.identity(), c.sameAsFirst);
        EXPECT_EQ(cover.identity(), Cover::identityOf(c.bytes));
        if (c.bytes.size() == big.size()) {
            // Both readings of the big picture are the one cover.
            if (bigCover) {
                EXPECT_EQ(cover.address(), bigCover->address());
            }
            bigCover = cover;
        }
    }
}

// The two versions of the compact format: texts as UTF-16 units, and as
// UTF-8 bytes (the current one).
enum class Texts { units, utf8 };

// A payload of the compact format with no pictures and one chunk of
// `records` records, whose bytes are `chunk`.
QByteArray compactPayload(quint32 records, const QByteArray &chunk, quint32 pictures = 0, Texts texts = Texts::utf8)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint32(texts == Texts::utf8 ? 6 : 5) << pictures;
    for (quint32 p = 0; p < pictures; ++p)
        out << QByteArray("id") << true << QByteArray("jpeg") << false << QSize(1, 1) << qint64(3) << QByteArray("p")
            << true << QString();
    out << records << quint32(1) << records << chunk;
    return payload;
}

// One record in the compact layout: its numbers, then its texts (a count,
// little-endian, then the UTF-8 bytes or the UTF-16 units; the count of
// units has its top bit set in UTF-8's version), the tags' block given
// whole. `urlCount` stands for the path's count when given; `artistAsUnits`
// writes the artist as units in UTF-8's version too.
QByteArray compactRecord(const QString &tagsBlock, quint8 flags = 1, qint32 embedded = -1,
                         quint32 urlCount = 0xFFFFFFFEu, Texts texts = Texts::utf8, bool artistAsUnits = false,
                         const QString &path = u"/m/Żółć.flac"_s)
{
    QByteArray bytes;
    const auto little = [&bytes](auto value) { appendLittle(bytes, value); };
    auto text = [&](const QString &value, quint32 count, bool asUnits = false) {
        if (texts == Texts::utf8 && !asUnits) {
            const QByteArray utf8 = value.toUtf8();
            little(value.isNull() ? 0xFFFFFFFFu : count == 0xFFFFFFFEu ? quint32(utf8.size()) : count);
            bytes += utf8;
            return;
        }
        const quint32 flag = texts == Texts::utf8 ? 0x80000000u : 0u;
        little(value.isNull() ? 0xFFFFFFFFu : count == 0xFFFFFFFEu ? quint32(value.size()) | flag : count);
        for (QChar c : value)
            little(quint16(c.unicode()));
    };
    for (qint64 n : {qint64(12), qint64(34), qint64(5), qint64(96000), qint64(24)})
        little(n);
    quint64 duration = 0;
    const double seconds = 1.25;
    std::memcpy(&duration, &seconds, sizeof duration);
    little(duration);
    for (qint64 n : {qint64(900), qint64(3), qint64(1), qint64(0), qint64(0), qint64(0)})
        little(n);
    little(embedded);
    little(qint32(-1));
    little(flags);
    text(path, urlCount);
    text(u""_s, 0xFFFFFFFEu);
    text(u"Wykonawca"_s, 0xFFFFFFFEu, artistAsUnits);
    text(QString(), 0xFFFFFFFEu);
    text(u"FLAC"_s, 0xFFFFFFFEu);
    text(u"1999"_s, 0xFFFFFFFEu);
    text(tagsBlock, 0xFFFFFFFEu);
    return bytes;
}

TEST_F(LibraryStoreTest, CompactRecordsThatAreNotWhatTheySayAreRefusedWithoutBeingMade)
{
    const QString tags = Tags{{u"ARTIST"_s, u"Wykonawca"_s}}.block();
    const QByteArray whole = compactRecord(tags);
    QString unordered = Tags{{u"ZZ"_s, u"z"_s}}.block() + Tags{{u"AA"_s, u"a"_s}}.block();
    QString repeated = tags + tags;
    QString cutTags = tags.left(tags.size() - 1);
    const QByteArray unitsWhole = compactRecord(tags, 1, -1, 0xFFFFFFFEu, Texts::units);
    const struct {
        const char *name;
        QByteArray payload;
        bool loads;
        bool current = true;
    } cases[] = {
        {"whole", compactPayload(1, whole), true},
        {"whole, its texts in their units", compactPayload(1, unitsWhole, 0, Texts::units), true, false},
        {"one text in its units", compactPayload(1, compactRecord(tags, 1, -1, 0xFFFFFFFEu, Texts::utf8, true)), true},
        {"with its picture", compactPayload(1, compactRecord(tags, 0, 0), 1), true},
        {"one record more than the chunk holds", compactPayload(2, whole), false},
        {"a count far beyond the bytes", compactPayload(0x7FFFFFFF, whole), false},
        {"a stray byte after the records", compactPayload(1, whole + 'x'), false},
        {"cut inside a text", compactPayload(1, whole.left(whole.size() - 3)), false},
        {"cut inside a text of units", compactPayload(1, unitsWhole.left(unitsWhole.size() - 3), 0, Texts::units),
         false},
        {"a text longer than the bytes", compactPayload(1, compactRecord(tags, 1, -1, 0x7FFFFFFF)), false},
        {"a text of more units than the bytes", compactPayload(1, compactRecord(tags, 1, -1, 0xFFFFFFF0u)), false},
        {"a text of units longer than the bytes",
         compactPayload(1, compactRecord(tags, 1, -1, 0x7FFFFFFF, Texts::units), 0, Texts::units), false},
        {"a flag that is not one", compactPayload(1, compactRecord(tags, 2)), false},
        {"a picture that is not there", compactPayload(1, compactRecord(tags, 1, 0)), false},
        {"tags out of order", compactPayload(1, compactRecord(unordered)), false},
        {"a tag twice", compactPayload(1, compactRecord(repeated)), false},
        {"tags cut short", compactPayload(1, compactRecord(cutTags)), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool current = false;
        const auto loaded = LibraryStore::fromPayload(c.payload, &current);
        ASSERT_EQ(loaded.has_value(), c.loads);
        if (!loaded)
            continue;
        EXPECT_EQ(current, c.current);
        ASSERT_EQ(loaded->size(), 1);
        const LibraryStore::Record &record = *loaded->cbegin();
        expectTheMadeRecord(record);
        EXPECT_EQ(record.embedded.has_value(), !record.track.hasEmbeddedArt);
    }
    // The payload of a file this version writes, with every way of cutting it short.
    const LibraryStore::Records records = recordsOfEveryKind(30);
    const QString path = dir.path() + u"/cut.records"_s;
    ASSERT_TRUE(LibraryStore::save(path, records));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QByteArray payload = bytes.mid(16, bytes.size() - 16 - 32);
    ASSERT_TRUE(LibraryStore::fromPayload(payload).has_value());
    for (qsizetype size = 0; size < payload.size(); size += 1 + size / 40)
        EXPECT_FALSE(LibraryStore::fromPayload(payload.left(size)).has_value()) << size;
}

TEST_F(LibraryStoreTest, APathStoredTwiceKeepsItsFirstPlaceAndTakesItsLastRecord)
{
    // This program stores each path once. A file that holds one twice, in
    // two chunks, is read as inserts one after another would be: the later
    // record replaces the earlier one in its place, and the rest keep their
    // order and are found by their paths.
    const QString tags = Tags{{u"ARTIST"_s, u"Wykonawca"_s}}.block();
    const QString laterTags = Tags{{u"ARTIST"_s, u"Wykonawca"_s}, {u"GENRE"_s, u"Jazz"_s}}.block();
    const auto record = [](const QString &block, const QString &path) {
        return compactRecord(block, 1, -1, 0xFFFFFFFEu, Texts::utf8, false, path);
    };
    const QString twice = u"/m/Żółć.flac"_s;
    const QStringList order{twice, u"/m/drugi.flac"_s, u"/m/trzeci.flac"_s, u"/m/czwarty.flac"_s};
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(6) << quint32(0) << quint32(5) << quint32(2);
        out << quint32(2) << (record(tags, twice) + record(tags, order.at(1)));
        out << quint32(3) << (record(tags, order.at(2)) + record(laterTags, twice) + record(tags, order.at(3)));
    }
    const auto loaded = LibraryStore::fromPayload(payload);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->keys(), order);
    for (const QString &path : order) {
        SCOPED_TRACE(path.toStdString());
        const auto found = loaded->constFind(path);
        ASSERT_NE(found, loaded->cend());
        EXPECT_EQ(found.key(), path);
        EXPECT_EQ(found->track.url, path);
        EXPECT_EQ(found->track.info.tags.value(u"GENRE"_s), path == twice ? u"Jazz"_s : QString());
    }
    EXPECT_FALSE(loaded->contains(u"/m/piąty.flac"_s));
    // A record added afterwards comes last, and the others stay where they are.
    LibraryStore::Records more = *loaded;
    more.insert(u"/m/piąty.flac"_s, LibraryStore::Record());
    EXPECT_EQ(more.keys(), order + QStringList{u"/m/piąty.flac"_s});
    EXPECT_EQ(more.value(twice).track.info.tags.value(u"GENRE"_s), u"Jazz"_s);
}

TEST_F(LibraryStoreTest, AWriteThatFailsAnywhereThrowsItsErrorAndLeavesTheEarlierFile)
{
    const LibraryStore::Records records = recordsOfEveryKind(2 * 2048 + 37);
    const QStringList paths = records.keys();
    const QString folder = dir.path() + u"/full"_s;
    const QString path = folder + u"/Library.records"_s;
    LibraryStore::write(path, records, paths);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray earlier = file.readAll();
    file.close();
    // The disk fills in the header, in the pictures, in a later chunk, at the digest.
    for (const qsizetype room : {qsizetype(10), qsizetype(300), earlier.size() * 2 / 3, earlier.size() - 8}) {
        SCOPED_TRACE(room);
        int code = 0;
        {
            const FileSizeLimit limit(static_cast<rlim_t>(room));
            try {
                LibraryStore::write(path, records, paths);
            } catch (const PosixError &e) {
                code = e.code();
            }
        }
        EXPECT_EQ(code, EFBIG);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == earlier);
        file.close();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"Library.records"_s});
    }
}

// What the model saves: the records of the library's paths alone, each once,
// whatever else the table holds.
TEST_F(LibraryStoreTest, SavingByPathKeepsOnlyThoseRecordsOnce)
{
    LibraryStore::Records records;
    for (int i = 0; i < 3000; ++i) {
        LibraryStore::Record record;
        record.stamp = {i, i};
        record.track.url = u"/m/%1.flac"_s.arg(i);
        record.track.title = u"Tytuł %1"_s.arg(i);
        records.insert(record.track.url, record);
    }
    QStringList paths;
    for (int i = 2999; i >= 0; i -= 2)
        paths.append(u"/m/%1.flac"_s.arg(i));
    paths.append(u"/m/1.flac"_s);       // twice
    paths.append(u"/m/nie ma.flac"_s); // no record
    const QString file = dir.path() + u"/paths.records"_s;
    ASSERT_TRUE(LibraryStore::save(file, records, paths));
    const auto loaded = LibraryStore::load(file);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 1500);
    for (int i = 1; i < 3000; i += 2) {
        const auto back = loaded->constFind(u"/m/%1.flac"_s.arg(i));
        ASSERT_NE(back, loaded->constEnd()) << i;
        EXPECT_EQ(back->track.title, u"Tytuł %1"_s.arg(i));
        EXPECT_EQ(back->stamp, (LibraryStore::Stamp{i, i}));
    }
}

// The table of records behaves as a map of paths to records: one record per
// path however it is added, the others found after the table has grown many
// times, and a copy untouched by changes to the table it came from.
TEST(LibraryStoreRecords, BehaveAsAMapOfPathsToRecordsSharedUntilChanged)
{
    const auto record = [](qint64 size, const QString &title) {
        LibraryStore::Record r;
        r.stamp = {size, size};
        r.track.title = title;
        return r;
    };
    LibraryStore::Records empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.cbegin(), empty.cend());
    EXPECT_EQ(empty.constFind(u"/m/a.flac"_s), empty.cend());
    EXPECT_EQ(empty.value(u"/m/a.flac"_s).stamp, LibraryStore::Stamp{});
    EXPECT_TRUE(empty.keys().isEmpty());

    LibraryStore::Records records;
    QStringList paths;
    for (int i = 0; i < 5000; ++i) {
        // Paths that differ only by letter case, by a last character or by a
        // NUL are paths of their own.
        paths.append(i % 3 == 0   ? u"/m/Płyta/%1.flac"_s.arg(i)
                     : i % 3 == 1 ? u"/m/płyta/%1.flac"_s.arg(i)
                                  : u"/m/Płyta/%1.flac"_s.arg(i) + QChar(0));
        records.insert(paths.back(), record(i, u"pierwszy"_s));
    }
    const LibraryStore::Records before = records;
    EXPECT_TRUE(before.isSharedWith(records));
    records.insert(paths[7], record(-7, u"drugi"_s));                 // replaced
    records.emplace(paths[8], record(-8, u"trzeci"_s));               // replaced
    records[paths[9]].track.title = u"czwarty"_s;                     // changed in place
    records[u"/m/nowy.flac"_s].track.title = u"nowy"_s;              // added
    LibraryStore::Records more;
    more.insert(paths[10], record(-10, u"piąty"_s));
    more.insert(u"/m/inny.flac"_s, record(1, u"inny"_s));
    records.insert(more);
    EXPECT_FALSE(before.isSharedWith(records));

    ASSERT_EQ(records.size(), 5002);
    QStringList order = paths;
    order << u"/m/nowy.flac"_s << u"/m/inny.flac"_s;
    EXPECT_EQ(records.keys(), order); // in the order they came
    for (int i = 0; i < 5000; ++i) {
        const auto found = records.constFind(paths[i]);
        ASSERT_NE(found, records.cend()) << i;
        EXPECT_EQ(found.key(), paths[i]);
        const QString title = i == 7 ? u"drugi"_s : i == 8 ? u"trzeci"_s : i == 9 ? u"czwarty"_s
                              : i == 10 ? u"piąty"_s : u"pierwszy"_s;
        EXPECT_EQ(found->track.title, title) << i;
        EXPECT_EQ(before.value(paths[i]).track.title, u"pierwszy"_s) << i;
    }
    EXPECT_EQ(records.value(u"/m/inny.flac"_s).stamp, (LibraryStore::Stamp{1, 1}));
    // Looked for at a place first: found wherever the place is.
    for (const qsizetype hint : {qsizetype(12), qsizetype(13), qsizetype(-1), qsizetype(5002), qsizetype(1) << 40}) {
        EXPECT_EQ(records.constFind(paths[12], hint), records.constFind(paths[12])) << hint;
        EXPECT_EQ(records.constFind(u"/m/brak.flac"_s, hint), records.cend()) << hint;
        // The key itself, its text shared, for a spelling of the path held elsewhere.
        const QString spelled(paths[12].constData(), paths[12].size());
        const QString key = records.key(spelled, hint);
        EXPECT_EQ(key, paths[12]) << hint;
        EXPECT_EQ(key.constData(), records.constFind(paths[12]).key().constData()) << hint;
        EXPECT_TRUE(records.key(u"/m/brak.flac", hint).isNull()) << hint;
        EXPECT_TRUE(records.key(u"/m/Płyta/2.flac", hint).isNull()) << hint; // without its NUL
    }
    EXPECT_TRUE(empty.key(paths[12], 12).isNull());
    EXPECT_FALSE(records.contains(u"/m/Płyta/1.flac"_s)); // spelled with "p"
    EXPECT_FALSE(records.contains(u"/m/Płyta/2.flac"_s)); // without its NUL
    EXPECT_EQ(before.size(), 5000);
    EXPECT_FALSE(before.contains(u"/m/nowy.flac"_s));

    // Joined with itself or with a copy of itself, nothing changes.
    LibraryStore::Records same = records;
    same.insert(records);
    EXPECT_TRUE(same.isSharedWith(records));
    LibraryStore::Records joined;
    joined.insert(records);
    EXPECT_TRUE(joined.isSharedWith(records));
}

} // namespace
