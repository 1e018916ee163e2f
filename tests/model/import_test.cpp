/*
 * Drives the import of TavoModel and the ImportScan helpers against real audio files copied into a
 * fresh temporary folder for each test. Helper functions build fixtures: plain copies, MP3s
 * stripped of every tag, and MP3s carrying chosen ID3v2 text frames. importAndWait starts
 * model->importURLs and blocks until the model is idle, after which each test checks tracks,
 * queue, status strings, saved defaults and artwork. The checks cover progress posting, paths
 * reached more than once, names taken from folders, tag reading per format, and cover choice and
 * sharing. They also cover scan filtering, track order, and whether an import still ends when a
 * thread pool has one thread.
 */
#include "model/importscan.h"
#include "model/modeltasks.h"
#include "model/tavomodel.h"
#include "modeltesting.h"

#include "media/records.h"
#include "platform/defaults.h"
#include "platform/paths.h"
#include "support/imagefixtures.h"
#include "support/logcapture.h"
#include "support/modeoverrides.h"
#include "support/qtprinters.h"
#include "support/scopedlimits.h"
#include "support/coverbytes.h"
#include "support/embedpicture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <flacfile.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <xiphcomment.h>

namespace {

// Builds a path under the audio folder of the test data directory; the macro must expand to a
// string literal, since it is joined to the literal at compile time.
QString testAudio(const QString &name)
{
    return QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/") + name;
}

// Same as testAudio but for the corpus audio folder, which holds the "full" and "date" fixtures
// used by OtherFormatsYieldTheirTags.
QString corpusAudio(const QString &name)
{
    return QStringLiteral(VONTARO_TEST_DATA_DIR "/corpus/audio/") + name;
}

// Copies a fixture to `target`, making the folders on the way.
QString copyTo(const QString &source, const QString &target)
{
    // QFile::copy does not create folders, so the parents are made first; copy also fails when the
    // target already exists, and the EXPECT then names that target.
    QDir().mkpath(QFileInfo(target).path());
    EXPECT_TRUE(QFile::copy(source, target)) << target.toStdString();
    // Gives the copy owner read and write, whatever permissions the fixture had, so the TagLib
    // strip and save calls that follow can rewrite it.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// Used for covers, fake images and raw bytes; the file is closed and flushed when `file` leaves
// scope, before the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // ASSERT_TRUE in a void helper returns from this helper only; the calling test keeps running
    // and reports the failure at the end.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Goes through a UTF-8 std::string so that letters outside Latin-1, such as those in the Polish
// fixtures, reach TagLib unchanged.
TagLib::String tagString(const QString &s)
{
    return TagLib::String(s.toStdString(), TagLib::String::UTF8);
}

// An MP3 with no tags at all.
QString untaggedMp3(const QString &target)
{
    // Starts from the tagged fixture and strips every tag kind in place, so only the audio stream
    // remains and every name must come from the path.
    copyTo(testAudio(u"tagged.mp3"_s), target);
    TagLib::MPEG::File file(QFile::encodeName(target).constData());
    EXPECT_TRUE(file.strip(TagLib::MPEG::File::AllTags));
    return target;
}

// Untagged MP3 carrying exactly the given ID3v2 text frames, in order.
QString mp3WithFrames(const QString &target, const QList<std::pair<QByteArray, QString>> &frames)
{
    // Frames are added in list order, and repeats of one ID are kept as separate frames; several
    // tests depend on a later frame following an earlier one.
    untaggedMp3(target);
    TagLib::MPEG::File file(QFile::encodeName(target).constData());
    // Passing true makes TagLib create an ID3v2 tag, because the stripped file has none.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    for (const auto &[id, value] : frames) {
        // The four-byte frame ID is copied into a ByteVector, and the frame is given UTF-8
        // encoding so non-ASCII values survive; addFrame hands ownership of the raw pointer to the
        // tag.
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id.constData(), uint(id.size())),
                                                                  TagLib::String::UTF8);
        frame->setText(tagString(value));
        tag->addFrame(frame);
    }
    // Only the ID3v2 tag is written, so no ID3v1 tag comes back that could supply values of its
    // own.
    EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    return target;
}

// The defaults match most tests: a library-side import (fromDevice false) whose tracks are queued.
// The model is returned even when waiting fails, so the EXPECT records the failure without
// aborting the test.
std::unique_ptr<TavoModel> importAndWait(const QStringList &urls, bool fromDevice = false, bool enqueue = true)
{
    auto model = makeModel();
    model->importURLs(urls, fromDevice, enqueue);
    EXPECT_TRUE(waitUntilIdle(*model));
    return model;
}

// A linear search on the file name alone, so the first track whose name matches wins; it returns a
// pointer into the model's list, which is valid only while that list is unchanged, and nullptr
// when nothing matches.
const Track *trackNamed(const TavoModel &model, const QString &fileName)
{
    for (const Track &track : model.tracks()) {
        if (QFileInfo(track.url).fileName() == fileName)
            return &track;
    }
    return nullptr;
}

class ImportTest : public ModelTest
{
protected:
    // Each test gets its own temporary directory; fixture files from one test never reach another.
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
};

// An import started while the model is busy must leave everything as it was: the status string,
// zero progress, no tracks and no saved libraryPaths.
TEST_F(ImportTest, ImportWhileBusyChangesNothing)
{
    const QString file = untaggedMp3(root() + u"/A/B/01 a.mp3"_s);
    auto model = makeModel();
    // Busy and status are set by hand to put the model in the state an ongoing job would leave.
    model->setBusy(true);
    model->setStatus(u"Kopiuję"_s);
    model->importURLs({file}, false, true);
    EXPECT_EQ(model->status(), u"Kopiuję"_s);
    EXPECT_EQ(model->progress(), 0);
    // Spins the event loop for 200 ms, so any work the import had posted in spite of being busy
    // would land before the checks.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(model->tracks().isEmpty());
    EXPECT_EQ(model->status(), u"Kopiuję"_s);
    EXPECT_FALSE(Defaults::contains(u"libraryPaths"_s));
}

// With 45 files a reading status is posted for file 1, 21 and 41 (every twentieth starting at the
// first), then a final count; progress is left at the last posted step.
TEST_F(ImportTest, ProgressIsPostedForEveryTwentiethFileThenTheCount)
{
    const QString album = root() + u"/Artist/Album"_s;
    const QString first = untaggedMp3(album + u"/01.mp3"_s);
    // %02d gives 02 to 45, so the names sort the same way as text and as numbers.
    for (int i = 2; i <= 45; ++i)
        copyTo(first, album + QString::asprintf("/%02d.mp3", i));

    auto model = makeModel();
    QStringList statuses;
    // Records the status at each statusChanged emission; the lambda captures the model pointer by
    // reference, and the model outlives the connection's use here.
    QObject::connect(model.get(), &TavoModel::statusChanged, [&] { statuses.append(model->status()); });
    model->importURLs({album}, false, true);
    ASSERT_TRUE(waitUntilIdle(*model));

    // The album-reading status comes first, then one progress line per twentieth file, then the
    // count of files read.
    const QStringList expected = {u"Odczytuję albumy…"_s, u"Odczytuję utwory: 1 / 45"_s, u"Odczytuję utwory: 21 / 45"_s,
                                  u"Odczytuję utwory: 41 / 45"_s, u"Odczytano utwory: 45"_s};
    EXPECT_EQ(statuses, expected);
    // The last progress posted was at file 41, so progress stays at 41 / 45 ≈ 0.911 rather than
    // reaching 1.
    EXPECT_DOUBLE_EQ(model->progress(), 41.0 / 45.0);
    ASSERT_EQ(model->tracks().size(), 45);
    // Read in Finder order of the paths.
    EXPECT_EQ(QFileInfo(model->tracks().first().url).fileName(), u"01.mp3"_s);
    EXPECT_EQ(QFileInfo(model->tracks().last().url).fileName(), u"45.mp3"_s);
    // The import enqueues, so every one of the 45 new tracks is queued.
    EXPECT_EQ(model->queued().size(), 45);
}

// Files already in the model are skipped without a progress line of their own: file 1 is known, so
// "1 / 45" never appears, yet 21 and 41 still are posted against the full total of 45.
TEST_F(ImportTest, KnownFilesArePassedOverWithoutProgress)
{
    const QString album = root() + u"/Artist/Album"_s;
    const QString first = untaggedMp3(album + u"/01.mp3"_s);
    QStringList firstTwenty = {first};
    for (int i = 2; i <= 45; ++i) {
        // copyTo returns the target, so the first twenty paths (01 to 20) are gathered for the
        // first import.
        const QString path = copyTo(first, album + QString::asprintf("/%02d.mp3", i));
        if (i <= 20)
            firstTwenty.append(path);
    }
    auto model = makeModel();
    // This first import does not enqueue; only the tracks matter here.
    model->importURLs(firstTwenty, false, false);
    ASSERT_TRUE(waitUntilIdle(*model));

    QStringList statuses;
    QObject::connect(model.get(), &TavoModel::statusChanged, [&] { statuses.append(model->status()); });
    model->importURLs({album}, false, false);
    ASSERT_TRUE(waitUntilIdle(*model));
    // The final count is 25, the new files only: 45 found minus the 20 already known.
    const QStringList expected = {u"Odczytuję albumy…"_s, u"Odczytuję utwory: 21 / 45"_s, u"Odczytuję utwory: 41 / 45"_s,
                                  u"Odczytano utwory: 25"_s};
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(model->tracks().size(), 45);
}

// A second import that finds nothing new still finishes and resets state: the status says no new
// audio files, the queue stays empty, libraryOnDevice is cleared, duplicate results are dropped,
// and the saved paths are unchanged.
TEST_F(ImportTest, ReimportFindsNothingNewAndStillFinishes)
{
    const QString file = untaggedMp3(root() + u"/Artist/Album/01 a.mp3"_s);
    auto model = importAndWait({root()});
    ASSERT_EQ(model->tracks().size(), 1);
    // value_or turns a missing key into an empty list, so a missing save fails the comparison with
    // a readable message.
    const QStringList saved = Defaults::stringList(u"libraryPaths"_s).value_or(QStringList());
    // The saved library paths hold the file found, not the folder that was chosen.
    EXPECT_EQ(saved, QStringList{file});

    // These four settings are state the reimport is expected to reset or leave empty.
    model->setLibraryOnDevice(true);
    model->setDuplicateIssues({QualityIssue{u"Duplikaty"_s, u"x"_s, u"y"_s, {}}});
    model->setDuplicateStatus(u"Znaleziono"_s);
    model->setQueued({});
    // Both the root and the known file itself are chosen, so the same track is reached twice and
    // is still known.
    model->importURLs({root(), file}, false, true);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->status(), u"Nie znaleziono nowych plików audio"_s);
    EXPECT_EQ(model->tracks().size(), 1);
    EXPECT_TRUE(model->queued().isEmpty());
    EXPECT_FALSE(model->libraryOnDevice());
    EXPECT_TRUE(model->duplicateIssues().isEmpty());
    EXPECT_EQ(model->duplicateStatus(), u"Duplikaty nie zostały jeszcze sprawdzone."_s);
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), saved);
}

// Four chosen items lead to one file; after path standardization they must give one track and a
// count of 1.
TEST_F(ImportTest, AFileReachedTwiceBecomesOneTrack)
{
    const QString folder = root() + u"/Artist/Album"_s;
    const QString file = untaggedMp3(folder + u"/01 a.mp3"_s);
    // The folder, a file inside it, the folder again and a non-standard spelling of the file.
    auto model = importAndWait({folder, file, folder, folder + u"/./../Album/01 a.mp3"_s});
    ASSERT_EQ(model->tracks().size(), 1);
    EXPECT_EQ(model->status(), u"Odczytano utwory: 1"_s);
}

// 3000 rounds of two items plus one makes 6001 chosen items. Even rounds add b and odd rounds add
// c; the second item is the "./02 b" spelling unless the round is a multiple of three, when it is
// "../Album/03 c".
TEST_F(ImportTest, ThousandsOfChosenItemsNamingFewFilesGiveEachFileOnce)
{
    // As many chosen items as a start passes for a big library, naming three
    // files over and over, in several spellings; one file the list has already.
    const QString folder = root() + u"/Artist/Album"_s;
    const QString a = untaggedMp3(folder + u"/01 a.mp3"_s);
    const QString b = untaggedMp3(folder + u"/02 b.mp3"_s);
    const QString c = untaggedMp3(folder + u"/03 c.mp3"_s);
    QStringList chosen;
    for (int i = 0; i < 3000; ++i) {
        chosen.append(i % 2 ? c : b);
        chosen.append(i % 3 ? folder + u"/./02 b.mp3"_s : folder + u"/../Album/03 c.mp3"_s);
    }
    chosen.append(a);
    // ImportScan::run gets the chosen items and the standardized paths already known; b is known
    // in every spelling, so only c and a remain.
    const QList<Track> tracks = ImportScan::run(chosen, {paths::standardized(b)}, {}, {});
    // In the natural order of the paths as found ("../" before "01"), the
    // first spelling of each file is the one kept.
    ASSERT_EQ(tracks.size(), 2);
    // c appears both as the plain path and as the "../Album" spelling; the spelling that comes
    // first in sorted order is the one kept.
    EXPECT_EQ(tracks.at(0).url, folder + u"/../Album/03 c.mp3"_s);
    EXPECT_EQ(tracks.at(1).url, a);
}

// Stripped files get the title from the base name and the track number from leading digits only,
// and the artist and album from the folders; a "CD 2" folder becomes the album while the artist
// still comes from the folder above "Album".
TEST_F(ImportTest, UntaggedFilesTakeTheirNamesFromTheFolders)
{
    struct Case {
        QString relative;
        QString title, artist, album;
        qint64 track;
    };
    // Worked cases: "03 Song" yields track 3, "Intro 07" yields 0 because the digits do not lead,
    // and "2024.MP3" yields 2024 with an upper-case extension.
    const Case cases[] = {
        {u"Artist/Album/CD 2/03 Song.mp3"_s, u"03 Song"_s, u"Artist"_s, u"CD 2"_s, 3},
        {u"Artist/Album/03 Song.mp3"_s, u"03 Song"_s, u"Artist"_s, u"Album"_s, 3},
        {u"Other/Record/Intro 07.mp3"_s, u"Intro 07"_s, u"Other"_s, u"Record"_s, 0},
        {u"Other/Record/2024.MP3"_s, u"2024"_s, u"Other"_s, u"Record"_s, 2024},
    };
    QStringList files;
    for (const Case &c : cases)
        files.append(untaggedMp3(root() + u'/' + c.relative));
    auto model = importAndWait(files);
    // size() is qsizetype while std::size gives size_t; the cast keeps the comparison signed on
    // both sides.
    ASSERT_EQ(model->tracks().size(), qsizetype(std::size(cases)));
    for (const Case &c : cases) {
        const Track *track = nullptr;
        for (const Track &t : model->tracks())
            if (t.url == root() + u'/' + c.relative)
                track = &t;
        ASSERT_NE(track, nullptr) << c.relative.toStdString();
        EXPECT_EQ(track->title, c.title);
        EXPECT_EQ(track->artist, c.artist);
        EXPECT_EQ(track->album, c.album);
        EXPECT_EQ(track->info.trackNumber, c.track);
        EXPECT_EQ(track->info.discNumber, 0);
        // No tags, no embedded art and no artwork, because the folders hold no images.
        EXPECT_TRUE(track->info.tags.isEmpty());
        EXPECT_FALSE(track->hasEmbeddedArt);
        EXPECT_FALSE(track->artwork.has_value());
        // The byte count is the size of the file on disk.
        EXPECT_EQ(track->bytes, QFileInfo(track->url).size());
    }
}

// A FLAC stream preceded by an ID3v2 tag must still be read as FLAC, with the same Vorbis comments
// and stream facts as the plain copy.
TEST_F(ImportTest, FlacWithALeadingId3TagKeepsItsTags)
{
    const QString plain = copyTo(testAudio(u"tagged.flac"_s), root() + u"/A/Plain/01 plain.flac"_s);
    QFile source(plain);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // An ID3v2.3 tag of 30 bytes (one title frame and padding) ahead of the stream.
    QByteArray id3("ID3\x03\x00\x00\x00\x00\x00\x1e", 10);
    // The 10-byte header is followed by a 15-byte frame and 15 zero bytes, which together fill the
    // 30 bytes the header announces.
    id3 += QByteArray("TIT2\x00\x00\x00\x05\x00\x00\x00ID3!", 15) + QByteArray(15, '\0');
    const QString prefixed = root() + u"/A/Prefixed/01 prefixed.flac"_s;
    // The prefixed file is that tag followed by the plain file's whole contents, so the two differ
    // only by the 40 leading bytes.
    writeFile(prefixed, id3 + source.readAll());

    auto model = importAndWait({plain, prefixed});
    const Track *a = trackNamed(*model, u"01 plain.flac"_s);
    const Track *b = trackNamed(*model, u"01 prefixed.flac"_s);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->info.tags.isEmpty());
    // The whole tag maps are compared, not only the fields checked below.
    EXPECT_EQ(b->info.tags, a->info.tags);
    EXPECT_EQ(b->title, a->title);
    EXPECT_EQ(b->artist, a->artist);
    EXPECT_EQ(b->album, a->album);
    EXPECT_EQ(b->info.sampleRate, a->info.sampleRate);
    EXPECT_EQ(b->info.codec, u"FLAC"_s);
    // Each its own file's size (our reader opens the file itself).
    EXPECT_EQ(a->bytes, QFileInfo(plain).size());
    // The prefixed file's size is 40 bytes more than the plain file's, and each track reports its
    // own size.
    EXPECT_EQ(b->bytes, QFileInfo(prefixed).size());
}

// Seven tracks and three images: cover.jpg serves the four tracks in One, and folder.jpg serves
// Two except for 02.mp3, which has 02.jpeg beside it. Tracks using the same image file must share
// one cover object.
TEST_F(ImportTest, ACoverIsHeldOncePerImageFile)
{
    // Two albums with a folder cover each, one track with its own picture beside it.
    const QByteArray first = fixtures::jpeg(21, 21);
    const QByteArray second = fixtures::jpeg(22, 22);
    const QByteArray own = fixtures::jpeg(23, 23);
    QStringList files;
    for (int i = 1; i <= 4; ++i)
        files.append(untaggedMp3(root() + QString::asprintf("/A/One/%02d.mp3", i)));
    for (int i = 1; i <= 3; ++i)
        files.append(untaggedMp3(root() + QString::asprintf("/A/Two/%02d.mp3", i)));
    writeFile(root() + u"/A/One/cover.jpg"_s, first);
    writeFile(root() + u"/A/Two/folder.jpg"_s, second);
    writeFile(root() + u"/A/Two/02.jpeg"_s, own);
    auto model = importAndWait({root()});
    ASSERT_EQ(model->tracks().size(), 7);

    // Keyed by image bytes, it holds the address of the first cover seen with those bytes; each
    // later track with the same bytes must point to that same address.
    QHash<QByteArray, const void *> storage; // contents → the one cover made of them
    for (const Track &track : model->tracks()) {
        ASSERT_TRUE(track.artwork.has_value()) << track.url.toStdString();
        const QString name = QFileInfo(track.url).fileName();
        const bool inOne = track.url.contains(u"/One/"_s);
        // One's tracks expect the first image, 02.mp3 in Two expects its own image, and the other
        // tracks in Two expect folder.jpg.
        const QByteArray &expected = inOne ? first : name == u"02.mp3"_s ? own : second;
        EXPECT_EQ(fixtures::coverBytes(track), expected) << track.url.toStdString();
        // Every track of a cover file shares one cover, not a copy of it,
        // and the cover names its file rather than holding the bytes.
        EXPECT_FALSE(track.artwork->isHeld());
        EXPECT_FALSE(track.artwork->file().isEmpty());
        const auto known = storage.constFind(expected);
        if (known == storage.constEnd())
            storage.insert(expected, track.artwork->address());
        else
            EXPECT_EQ(*known, track.artwork->address()) << track.url.toStdString();
    }
    EXPECT_EQ(storage.size(), 3);
}

// Three imports with the folder changed between them; each import must choose covers from the disk
// as it is now, even when the same threads handled the folder before.
TEST_F(ImportTest, EachImportChoosesCoversFromTheFolderAsItIsNow)
{
    // One folder of enough tracks that every reading thread meets it in both
    // imports, the second in the same process and on the same threads.
    constexpr int count = 48;
    const QString folder = root() + u"/A/Album"_s;
    for (int t = 1; t <= count; ++t)
        untaggedMp3(folder + QString::asprintf("/%02d.mp3", t));
    const QByteArray first = fixtures::jpeg(30, 30);
    writeFile(folder + u"/cover.jpg"_s, first);
    // Maps file name to cover bytes, and records a failure for any track left without artwork.
    const auto coversOf = [](const TavoModel &model) {
        QMap<QString, QByteArray> covers; // file name → cover
        for (const Track &track : model.tracks()) {
            EXPECT_TRUE(track.artwork.has_value()) << track.url.toStdString();
            covers.insert(QFileInfo(track.url).fileName(), fixtures::coverBytes(track));
        }
        return covers;
    };
    {
        auto model = importAndWait({root()});
        ASSERT_EQ(model->tracks().size(), count);
        for (const QByteArray &cover : coversOf(*model))
            EXPECT_EQ(cover, first);
    }

    // The cover file gives way to one of another name, and one track gets a
    // picture of its own.
    ASSERT_TRUE(QFile::remove(folder + u"/cover.jpg"_s));
    const QByteArray second = fixtures::encode(fixtures::solid(40, 40), "png");
    writeFile(folder + u"/folder.png"_s, second);
    const QByteArray own = fixtures::jpeg(70, 70);
    writeFile(folder + u"/07.jpg"_s, own);
    {
        auto model = importAndWait({root()});
        ASSERT_EQ(model->tracks().size(), count);
        const QMap<QString, QByteArray> covers = coversOf(*model);
        for (auto it = covers.cbegin(); it != covers.cend(); ++it)
            EXPECT_EQ(*it, it.key() == u"07.mp3"_s ? own : second) << it.key().toStdString();
    }

    // The same name with another picture.
    const QByteArray third = fixtures::encode(fixtures::solid(50, 50), "png");
    writeFile(folder + u"/folder.png"_s, third);
    auto model = importAndWait({root()});
    const QMap<QString, QByteArray> covers = coversOf(*model);
    for (auto it = covers.cbegin(); it != covers.cend(); ++it)
        EXPECT_EQ(*it, it.key() == u"07.mp3"_s ? own : third) << it.key().toStdString();
}

// Runs once with the picture embedded in every track and once with a cover.jpg per album. Six
// albums of eight tracks each; every album's tracks must share one cover in file order, however
// the threads split the work.
TEST_F(ImportTest, AlbumsWithLargeCoversShareOneCoverEachAndKeepTheirOrder)
{
    // Covers large enough to have previews of their own, the tracks of each
    // album read at once by several threads: each album's tracks share its one
    // cover, whichever thread made it, in the order of their files.
    struct Case {
        const char *name;
        bool embedded; // in every track, else the folder's cover.jpg
    };
    for (const Case &c : {Case{"embedded", true}, Case{"cover file", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir here;
        constexpr int albums = 6;
        constexpr int perAlbum = 8;
        QStringList expected;
        QList<QByteArray> pictures;
        for (int a = 0; a < albums; ++a) {
            // The color depends on the album index, so each album's image differs; for album 5 the
            // color is (150, 100, 90).
            const QImage image = fixtures::solid(1024, 1024, QColor(30 * a, 200 - 20 * a, 90));
            // The size asked for differs per album (102400 bytes for album 0, 102405 for album 5),
            // so no two albums' covers have the same bytes.
            pictures.append(fixtures::paddedTo(fixtures::encode(image, "jpeg"), 100 * 1024 + a));
            const QString folder = here.path() + QString::asprintf("/Band/Album %d", a);
            for (int t = 1; t <= perAlbum; ++t) {
                const QString file = untaggedMp3(folder + QString::asprintf("/%02d song.mp3", t));
                if (c.embedded) {
                    ASSERT_TRUE(fixtures::embedPicture(file, pictures.last()));
                }
                expected.append(file);
            }
            if (!c.embedded)
                writeFile(folder + u"/cover.jpg"_s, pictures.last());
        }
        auto model = importAndWait({here.path()});
        // expected lists files in creation order: album 0 songs 01 to 08, then album 1, and so on.
        ASSERT_EQ(model->tracks().size(), expected.size());
        QSet<const void *> covers;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const Track &track = model->tracks().at(i);
            // i - i % perAlbum is the index of the album's first track; for i = 13 that is 8, the
            // first track of album 1.
            const Track &first = model->tracks().at(i - i % perAlbum);
            SCOPED_TRACE(track.url.toStdString());
            EXPECT_EQ(track.url, expected.at(i));
            ASSERT_TRUE(track.artwork.has_value());
            EXPECT_EQ(track.artwork->isEmbedded(), c.embedded);
            // Covers this large must carry a preview smaller than the whole image, yet the facts
            // still report the full 1024 × 1024.
            EXPECT_FALSE(track.artwork->previewIsWhole());
            EXPECT_FALSE(track.artwork->preview().isEmpty());
            EXPECT_EQ(track.artwork->facts().size, QSize(1024, 1024));
            // Each track in an album points to the cover of that album's first track, not to a
            // copy.
            EXPECT_EQ(track.artwork->address(), first.artwork->address());
            covers.insert(track.artwork->address());
            if (i % perAlbum == 0) {
                // The bytes are checked once per album; the other tracks are covered by the shared
                // address.
                EXPECT_EQ(fixtures::coverBytes(track), pictures.at(i / perAlbum));
            }
        }
        // Six albums must give six distinct cover objects.
        EXPECT_EQ(covers.size(), albums);
    }
}

// The track orders and search texts an import leaves to a worker after its
// end are those the lists make themselves when asked.
TEST_F(ImportTest, OrdersAndSearchesMadeAfterAnImportEndsAreThoseMadeWhenAsked)
{
    // The band names include Polish letters and a pair that differ only by case and diacritic, so
    // sorting and search have cases to disagree on.
    const QStringList bands = {u"Zespół"_s, u"Ąbel"_s, u"abel"_s, u"Łza"_s};
    for (int i = 0; i < 60; ++i) {
        // For i = 5 the path is "Ąbel/Album 5/6 utwór 2.mp3": band 5 % 4, album 5 % 7, number 5 %
        // 9 + 1, and suffix 185 % 61 = 2.
        untaggedMp3(root() + u'/' + bands.at(i % 4)
                    + QString::asprintf("/Album %d/%d utwór %d.mp3", i % 7, i % 9 + 1, (i * 37) % 61));
    }
    auto model = importAndWait({root()});
    ASSERT_EQ(model->tracks().size(), 60);
    // What the worker made is handed over by now.
    ModelTasks::filePool()->waitForDone();
    QCoreApplication::sendPostedEvents();
    auto asked = makeModel();
    // The second model receives the same tracks through setTracks, so it must build every order
    // and search itself.
    asked->setTracks(model->tracks());

    auto ids = [](const QList<Track> &tracks) {
        QList<QUuid> out;
        for (const Track &t : tracks)
            out.append(t.id);
        return out;
    };
    auto albumIds = [](const QList<Album> &albums) {
        QStringList out;
        for (const Album &a : albums)
            out.append(a.id());
        return out;
    };
    // An empty search, an upper-case search and a lower-case one, each combined with four sort
    // modes, for twelve comparisons.
    for (const QString &search : {QString(), u"ŁZA ALBUM 3"_s, u"utwór 1"_s}) {
        for (const QString &mode : {u"Album"_s, u"Rok"_s, u"Rozmiar"_s, u"Wykonawca"_s}) {
            SCOPED_TRACE(QString(search + u" / "_s + mode).toStdString());
            // The same search and sort mode are applied to both models before they are compared.
            for (TavoModel *m : {model.get(), asked.get()}) {
                m->setSearch(search);
                m->setSortMode(mode);
            }
            EXPECT_EQ(ids(model->filteredTracks()), ids(asked->filteredTracks()));
            EXPECT_EQ(albumIds(model->albums()), albumIds(asked->albums()));
            // A non-empty search must drop some of the 60 tracks, or the comparison would only
            // show that both models list everything.
            if (!search.isEmpty()) {
                EXPECT_LT(model->filteredTracks().size(), 60);
            }
        }
    }
}

// An import groups the list it publishes on its worker: the first reads of
// that list take those albums rather than grouping the tracks again on the
// main thread, on either side.
TEST_F(ImportTest, TheListAnImportPublishesIsNotGroupedAgainOnTheMainThread)
{
    // Track i goes to band i % 3 and album i % 4; for i from 0 to 11 every pair is distinct, so
    // twelve tracks make twelve albums.
    for (int i = 0; i < 12; ++i)
        untaggedMp3(root() + QString::asprintf("/Zespół %d/Album %d/%02d utwór.mp3", i % 3, i % 4, i));
    for (const bool fromDevice : {false, true}) {
        SCOPED_TRACE(fromDevice ? "device" : "library");
        // Captures log messages of the lists category for this round, so the check can see whether
        // any grouping happened on the main thread.
        LogCapture grouped("vontaro.lists");
        auto model = importAndWait({root()}, fromDevice, false);
        const QList<Track> side = fromDevice ? model->deviceTracks() : model->tracks();
        ASSERT_EQ(side.size(), 12);
        // Selects which side albums() and filteredTracks() read, matching the side the import
        // filled.
        model->setLibraryOnDevice(fromDevice);
        EXPECT_EQ(model->albums().size(), 12);
        EXPECT_EQ(model->filteredTracks().size(), 12);
        // No message means the first reads used the albums the import had already grouped.
        EXPECT_THAT(grouped.messages(), ::testing::IsEmpty());

        // A list no worker grouped is grouped here, and said so.
        const QList<Track> reversed(side.crbegin(), side.crend());
        if (fromDevice)
            model->setDeviceTracks(reversed);
        else
            model->setTracks(reversed);
        EXPECT_EQ(model->albums().size(), 12);
        EXPECT_THAT(grouped.messages(),
                    ::testing::ElementsAre(u"12 tracks grouped into albums on the main thread"_s));
    }

    // Unless switched on, the category says nothing.
    LogCapture quiet("vontaro.lists", false);
    auto model = importAndWait({root()}, false, false);
    const QList<Track> imported = model->tracks();
    model->setTracks(QList<Track>(imported.crbegin(), imported.crend()));
    EXPECT_EQ(model->albums().size(), 12);
    EXPECT_THAT(quiet.messages(), ::testing::IsEmpty());
}

// 700 files across 14 albums of 50; every track must keep its own file's data and a unique id, and
// the order must follow album number, then song number.
TEST_F(ImportTest, ManyFilesKeepTheirOrderAndTheirOwnData)
{
    // Enough files for several threads and batches: every track still belongs
    // to its own file, in Finder order.
    QStringList expected;
    for (int i = 0; i < 700; ++i) {
        // For i = 123 the path is "Album 2/24 song.mp3": album i / 50 and song i % 50 + 1.
        const QString file = root() + QString::asprintf("/Band/Album %d/%d song.mp3", i / 50, i % 50 + 1);
        untaggedMp3(file);
        expected.append(file);
    }
    auto model = importAndWait({root()});
    ASSERT_EQ(model->tracks().size(), 700);
    QStringList urls;
    QSet<QUuid> ids;
    for (const Track &track : model->tracks()) {
        urls.append(track.url);
        // Each track its own random id, a well-formed one.
        EXPECT_EQ(track.id.version(), QUuid::Random);
        EXPECT_EQ(track.id.variant(), QUuid::DCE);
        ids.insert(track.id);
        EXPECT_EQ(track.title, QFileInfo(track.url).completeBaseName());
        // The track number is the first space-separated part of the file name, read as a number.
        EXPECT_EQ(track.info.trackNumber, QFileInfo(track.url).fileName().section(u' ', 0, 0).toLongLong());
        EXPECT_EQ(track.album, QFileInfo(track.url).dir().dirName());
    }
    // Finder order: album 2 before album 10, song 2 before song 10.
    QStringList sorted = urls;
    // The reference order compares the album number first and the song number second, both as
    // numbers, so "Album 2" comes before "Album 10".
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        const QString albumA = QFileInfo(a).dir().dirName(), albumB = QFileInfo(b).dir().dirName();
        const int na = albumA.section(u' ', 1).toInt(), nb = albumB.section(u' ', 1).toInt();
        if (na != nb)
            return na < nb;
        return QFileInfo(a).fileName().section(u' ', 0, 0).toInt() < QFileInfo(b).fileName().section(u' ', 0, 0).toInt();
    });
    EXPECT_EQ(urls, sorted);
    EXPECT_EQ(ids.size(), 700);
    // Sorting both lists as text checks that the tracks cover exactly the files made, with none
    // missing or doubled.
    QStringList all = urls;
    all.sort();
    expected.sort();
    EXPECT_EQ(all, expected);
}

// Each case file holds only the listed frames; "Artist" is the folder fallback, and names starting
// with 09 show the file-name track number wherever no track frame set one.
TEST_F(ImportTest, Id3FramesFillNumbersYearAndAlbumArtist)
{
    struct Case {
        const char *name;
        QList<std::pair<QByteArray, QString>> frames;
        QString artist;
        qint64 track, disc;
        QString year;
    };
    // An empty TPE2 still beats TPE1 and gives an empty artist; "/3" yields disc 3; "4/10" yields
    // track 4; a date keeps only the year, while "99" stays as it is.
    const Case cases[] = {
        {"album artist wins", {{"TPE1", u"Solo"_s}, {"TPE2", u"Band"_s}}, u"Band"_s, 0, 0, QString()},
        {"empty album artist", {{"TPE1", u"Solo"_s}, {"TPE2", QString()}}, QString(), 0, 0, QString()},
        {"artist only", {{"TPE1", u"Solo"_s}}, u"Solo"_s, 0, 0, QString()},
        {"disc one of two", {{"TPOS", u"1/2"_s}}, u"Artist"_s, 0, 1, QString()},
        {"disc x", {{"TPOS", u"x"_s}}, u"Artist"_s, 0, 0, QString()},
        {"disc slash three", {{"TPOS", u"/3"_s}}, u"Artist"_s, 0, 3, QString()},
        {"track four of ten", {{"TRCK", u"4/10"_s}}, u"Artist"_s, 4, 0, QString()},
        {"track x", {{"TRCK", u"x"_s}}, u"Artist"_s, 0, 0, QString()},
        // A later value that is not a number sets the disc to 0 but leaves the
        // track number as the earlier value made it (the leading 9 of the file
        // name would show if it were reset).
        {"09 disc 2 then x", {{"TPOS", u"2"_s}, {"TPOS", u"x"_s}}, u"Artist"_s, 9, 0, QString()},
        {"09 track 4 then x", {{"TRCK", u"4"_s}, {"TRCK", u"x"_s}}, u"Artist"_s, 4, 0, QString()},
        {"09 disc 2 then 3", {{"TPOS", u"2"_s}, {"TPOS", u"3/4"_s}}, u"Artist"_s, 9, 3, QString()},
        {"year", {{"TDRC", u"2003-05-12"_s}}, u"Artist"_s, 0, 0, u"2003"_s},
        {"short year", {{"TDRC", u"99"_s}}, u"Artist"_s, 0, 0, u"99"_s},
    };
    QStringList files;
    for (const Case &c : cases)
        files.append(mp3WithFrames(root() + u"/Artist/Album/"_s + QString::fromLatin1(c.name) + u".mp3"_s, c.frames));
    auto model = importAndWait(files);
    for (const Case &c : cases) {
        const Track *track = trackNamed(*model, QString::fromLatin1(c.name) + u".mp3"_s);
        ASSERT_NE(track, nullptr) << c.name;
        EXPECT_EQ(track->artist, c.artist) << c.name;
        EXPECT_EQ(track->info.trackNumber, c.track) << c.name;
        EXPECT_EQ(track->info.discNumber, c.disc) << c.name;
        EXPECT_EQ(track->info.year, c.year) << c.name;
    }
}

// An empty TIT2 gives an empty title with no TITLE tag and no fallback to the file name; the track
// number then comes from the "05" prefix, while a TRCK of 9 overrides the "06" prefix.
TEST_F(ImportTest, TitleItemsDecideTheTitle)
{
    const QString empty = mp3WithFrames(root() + u"/A/B/05 empty.mp3"_s, {{"TIT2", QString()}});
    const QString named = mp3WithFrames(root() + u"/A/B/06 named.mp3"_s, {{"TIT2", u"Name"_s}, {"TRCK", u"9"_s}});
    auto model = importAndWait({empty, named});
    const Track *first = trackNamed(*model, u"05 empty.mp3"_s);
    const Track *second = trackNamed(*model, u"06 named.mp3"_s);
    ASSERT_TRUE(first && second);
    // An empty title item gives an empty title, not the file name, and no tag.
    EXPECT_FALSE(first->info.tags.contains(u"TITLE"_s));
    EXPECT_TRUE(first->title.isEmpty());
    EXPECT_EQ(first->info.trackNumber, 5);
    EXPECT_EQ(second->title, u"Name"_s);
    EXPECT_EQ(second->info.tags.value(u"TITLE"_s), u"Name"_s);
    EXPECT_EQ(second->info.trackNumber, 9);
}

// ARTIST and ALBUMARTIST are added to the fixture's Xiph comment, and the album artist must win;
// the other values are those the fixture already carries.
TEST_F(ImportTest, FlacTagsComeFromTheFlacReaderAndAlbumArtistWins)
{
    const QString flac = copyTo(testAudio(u"tagged.flac"_s), root() + u"/X/Y/01 flac.flac"_s);
    {
        TagLib::FLAC::File file(QFile::encodeName(flac).constData());
        TagLib::Ogg::XiphComment *comment = file.xiphComment(true);
        // The final true replaces any existing field of that name rather than adding a second
        // value.
        comment->addField("ARTIST", tagString(u"Wykonawca"_s), true);
        comment->addField("ALBUMARTIST", tagString(u"Zespół"_s), true);
        ASSERT_TRUE(file.save());
    }
    auto model = importAndWait({flac});
    ASSERT_EQ(model->tracks().size(), 1);
    const Track &track = model->tracks().first();
    EXPECT_EQ(track.artist, u"Zespół"_s);
    EXPECT_EQ(track.title, u"Tytuł"_s);
    EXPECT_EQ(track.album, u"Album"_s);
    EXPECT_EQ(track.info.trackNumber, 4);
    EXPECT_EQ(track.info.discNumber, 2);
    EXPECT_EQ(track.info.year, u"2011"_s);
    // The embedded picture moves to the artwork and leaves the record.
    EXPECT_TRUE(track.hasEmbeddedArt);
    EXPECT_TRUE(track.artwork.has_value());
    EXPECT_FALSE(track.info.picture.has_value());
}

// MPEG bytes behind a .flac name give no tags, so every name comes from the path, and the track
// number comes from "02".
TEST_F(ImportTest, MpegBytesNamedFlacGetNamesFromTheFolders)
{
    // The metadata items are never asked for a ".flac" file, even when our reader refuses it.
    const QString fake = copyTo(testAudio(u"tagged.mp3"_s), root() + u"/Band/Live/02 fake.flac"_s);
    auto model = importAndWait({fake});
    ASSERT_EQ(model->tracks().size(), 1);
    const Track &track = model->tracks().first();
    EXPECT_EQ(track.title, u"02 fake"_s);
    EXPECT_EQ(track.artist, u"Band"_s);
    EXPECT_EQ(track.album, u"Live"_s);
    EXPECT_EQ(track.info.trackNumber, 2);
    EXPECT_FALSE(track.hasEmbeddedArt);
}

// Seven fixtures of four formats, each with the title, artist, album, numbers and year it must
// yield; the TITLE and ALBUM tag entries must match the resolved fields.
TEST_F(ImportTest, OtherFormatsYieldTheirTags)
{
    struct Case {
        QString source;
        QString title, artist, album;
        qint64 track, disc;
        QString year;
    };
    const Case cases[] = {
        {testAudio(u"tagged.mp3"_s), u"Tytuł"_s, u"Album Artist"_s, u"Album"_s, 4, 2, u"2011"_s},
        {testAudio(u"vorbis.ogg"_s), u"Tytuł"_s, u"Album Artist"_s, u"Album"_s, 4, 2, u"2011"_s},
        {testAudio(u"opus.opus"_s), u"Tytuł"_s, u"Album Artist"_s, u"Album"_s, 4, 2, u"2011"_s},
        {corpusAudio(u"full.m4a"_s), u"full"_s, u"the album artist"_s, u"the album"_s, 2, 4, u"2001"_s},
        {corpusAudio(u"full.ogg"_s), u"full"_s, u"the artist"_s, u"the album"_s, 2, 4, u"2001"_s},
        {corpusAudio(u"full.opus"_s), u"full"_s, u"the artist"_s, u"the album"_s, 2, 4, u"2001"_s},
        {corpusAudio(u"date.mp3"_s), u"full"_s, u"the album artist"_s, u"the album"_s, 2, 4, u"1987"_s},
    };
    QStringList files;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i)
        files.append(copyTo(cases[i].source, root() + u"/F/G/"_s + QString::number(i) + u'_' +
                                                 QFileInfo(cases[i].source).fileName()));
    auto model = importAndWait(files);
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const Case &c = cases[i];
        const Track *track = trackNamed(*model, QFileInfo(files[i]).fileName());
        ASSERT_NE(track, nullptr) << c.source.toStdString();
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(track->title, c.title);
        EXPECT_EQ(track->artist, c.artist);
        EXPECT_EQ(track->album, c.album);
        EXPECT_EQ(track->info.trackNumber, c.track);
        EXPECT_EQ(track->info.discNumber, c.disc);
        EXPECT_EQ(track->info.year, c.year);
        EXPECT_EQ(track->info.tags.value(u"TITLE"_s), c.title);
        EXPECT_EQ(track->info.tags.value(u"ALBUM"_s), c.album);
    }
}

TEST_F(ImportTest, CoverComesFromTheFirstSourceThatHasOne)
{
    const QByteArray overrideImage = fixtures::jpeg(10, 10);
    const QByteArray besideJpeg = fixtures::jpeg(11, 11);
    const QByteArray besideJpg = fixtures::jpeg(12, 12);
    const QByteArray folderJpg = fixtures::jpeg(13, 13);
    const QByteArray folderPng = fixtures::encode(fixtures::solid(14, 14), "png");

    // Each album folder holds one track with a different set of sources.
    const QString embeddedOnly = copyTo(testAudio(u"tagged.mp3"_s), root() + u"/A/Embedded/t.mp3"_s);
    writeFile(root() + u"/A/Embedded/cover.jpg"_s, folderJpg);

    const QString besideWins = copyTo(testAudio(u"tagged.mp3"_s), root() + u"/A/Beside/t.mp3"_s);
    writeFile(root() + u"/A/Beside/t.jpg"_s, besideJpg);

    const QString jpegFirst = untaggedMp3(root() + u"/A/Both/t.mp3"_s);
    writeFile(root() + u"/A/Both/t.jpeg"_s, besideJpeg);
    writeFile(root() + u"/A/Both/t.jpg"_s, besideJpg);

    const QString overridden = copyTo(testAudio(u"tagged.mp3"_s), root() + u"/A/Override/t.mp3"_s);
    writeFile(root() + u"/A/Override/t.jpeg"_s, besideJpeg);
    writeFile(root() + u"/covers/chosen.jpg"_s, overrideImage);

    const QString bigCover = untaggedMp3(root() + u"/A/Big/t.mp3"_s);
    // 12,000,000 bytes of 'x' exceed the limit, so folder.png must be chosen; the content never
    // needs to decode.
    writeFile(root() + u"/A/Big/cover.jpg"_s, QByteArray(12'000'000, 'x'));
    writeFile(root() + u"/A/Big/folder.png"_s, folderPng);

    const QString atLimit = untaggedMp3(root() + u"/A/Limit/t.mp3"_s);
    writeFile(root() + u"/A/Limit/cover.jpeg"_s, QByteArray(10'000'000, 'x'));
    writeFile(root() + u"/A/Limit/cover.jpg"_s, QByteArray(9'999'999, 'y'));

    const QString none = untaggedMp3(root() + u"/A/None/t.mp3"_s);

    // The override key: resolved artist, album and the track's folder.
    Defaults::setStringMap(u"artworkOverrides"_s,
                           {{u"Album Artist"_s + QChar(u'\0') + u"Album"_s + QChar(u'\0') + root() + u"/A/Override"_s,
                             root() + u"/covers/chosen.jpg"_s}});

    auto model = importAndWait({root() + u"/A"_s});
    // On a miss the lambda records a failure and returns a static empty Track, so the checks below
    // run without touching a dangling reference.
    auto find = [&](const QString &path) -> const Track & {
        for (const Track &t : model->tracks())
            if (t.url == path)
                return t;
        ADD_FAILURE() << path.toStdString();
        static Track missing;
        return missing;
    };

    const Track &embedded = find(embeddedOnly);
    EXPECT_TRUE(embedded.hasEmbeddedArt);
    ASSERT_TRUE(embedded.artwork.has_value());
    // The embedded picture wins, so the bytes differ from the folder's cover.jpg, and the picture
    // has moved out of info.
    EXPECT_NE(fixtures::coverBytes(embedded), folderJpg);
    EXPECT_FALSE(embedded.info.picture.has_value());

    const Track &beside = find(besideWins);
    EXPECT_TRUE(beside.hasEmbeddedArt);
    EXPECT_EQ(beside.artwork, besideJpg);

    EXPECT_EQ(find(jpegFirst).artwork, besideJpeg);
    EXPECT_FALSE(find(jpegFirst).hasEmbeddedArt);

    EXPECT_EQ(find(overridden).artwork, overrideImage);
    // The override wins, while hasEmbeddedArt still reports the tag's own picture.
    EXPECT_TRUE(find(overridden).hasEmbeddedArt);

    EXPECT_EQ(find(bigCover).artwork, folderPng);
    EXPECT_EQ(find(atLimit).artwork, QByteArray(9'999'999, 'y'));
    EXPECT_FALSE(find(none).artwork.has_value());
}

// Cover names are matched regardless of case, in the usual order of names; where two names differ
// only by case, the one spelled exactly as looked for comes first.
TEST_F(ImportTest, CoverFilesAreFoundWhateverTheCaseOfTheirNames)
{
    // Rippers and other systems' players name covers "Folder.jpg",
    // "COVER.JPG" or "01 Song.JPG"; on a disk that tells case apart they are
    // still the album's covers, in the usual order of names.
    const QByteArray first = fixtures::jpeg(10, 10);
    const QByteArray second = fixtures::jpeg(11, 11);
    struct Case {
        const char *folder;
        QList<std::pair<QString, QByteArray>> files;
        QByteArray expected;
    };
    const Case cases[] = {
        {"Folder", {{u"Folder.jpg"_s, first}}, first},
        {"Upper", {{u"COVER.JPG"_s, first}}, first},
        {"Png", {{u"Cover.PNG"_s, first}}, first},
        {"Beside", {{u"t.JPG"_s, first}, {u"cover.jpg"_s, second}}, first},
        // "cover.jpg" comes before "folder.jpg", whatever the case of either.
        {"Order", {{u"folder.jpg"_s, second}, {u"Cover.Jpg"_s, first}}, first},
        // The name as written is taken first.
        {"Exact", {{u"Cover.jpg"_s, second}, {u"cover.jpg"_s, first}}, first},
    };
    QStringList tracks;
    for (const Case &c : cases) {
        // Each case gets its own album folder holding t.mp3 and its image files.
        const QString folder = root() + u"/A/"_s + QLatin1StringView(c.folder);
        tracks.append(untaggedMp3(folder + u"/t.mp3"_s));
        for (const auto &[name, bytes] : c.files)
            writeFile(folder + u'/' + name, bytes);
    }
    auto model = importAndWait({root() + u"/A"_s});
    ASSERT_EQ(model->tracks().size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto track = std::find_if(model->tracks().cbegin(), model->tracks().cend(),
                                        [&](const Track &t) { return t.url == tracks[qsizetype(i)]; });
        ASSERT_NE(track, model->tracks().cend()) << cases[i].folder;
        EXPECT_EQ(track->artwork, cases[i].expected) << cases[i].folder;
    }
}

// In One, t.jpeg is a folder, t.jpg is a FIFO and the override points to a folder; in Two, the
// override is 10,000,000 bytes and cover.jpeg is a FIFO. Both tracks must end with cover.jpg, and
// reading a FIFO with no writer would block the import.
TEST_F(ImportTest, OnlyRegularSmallFilesServeAsCovers)
{
    // An override that is a folder or too big, and a folder or FIFO named like the
    // image beside the track, are passed over; the folder's cover file is taken.
    const QByteArray folderJpg = fixtures::jpeg(13, 13);
    const QString first = untaggedMp3(root() + u"/A/One/t.mp3"_s);
    QDir().mkpath(root() + u"/A/One/t.jpeg"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root() + u"/A/One/t.jpg"_s).constData(), 0644), 0);
    writeFile(root() + u"/A/One/cover.jpg"_s, folderJpg);

    const QString second = untaggedMp3(root() + u"/A/Two/t.mp3"_s);
    writeFile(root() + u"/A/Two/cover.jpg"_s, folderJpg);
    writeFile(root() + u"/huge.jpg"_s, QByteArray(10'000'000, 'x'));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root() + u"/A/Two/cover.jpeg"_s).constData(), 0644), 0);

    // A one-character string holding NUL, the separator used in override keys; "A" and "One" are
    // the folder names the untagged tracks resolve to.
    const QString nul = QString(QChar(u'\0'));
    Defaults::setStringMap(u"artworkOverrides"_s, {{u"A"_s + nul + u"One"_s + nul + root() + u"/A/One"_s, root()},
                                                   {u"A"_s + nul + u"Two"_s + nul + root() + u"/A/Two"_s,
                                                    root() + u"/huge.jpg"_s}});
    auto model = importAndWait({first, second});
    ASSERT_EQ(model->tracks().size(), 2);
    for (const Track &track : model->tracks())
        EXPECT_EQ(track.artwork, folderJpg) << track.url.toStdString();
}

// A folder walk takes regular files with an audio extension in any case and searches folders whose
// names look like tracks, while it skips hidden names, playlists, text files, FIFOs and symbolic
// links to files or folders.
TEST_F(ImportTest, ScanTakesOnlyRegularAudioFiles)
{
    const QString music = root() + u"/Music"_s;
    const QString song = untaggedMp3(music + u"/Band/01 Song.mp3"_s);
    untaggedMp3(music + u"/Band/Live.flac/02 Inside.mp3"_s); // a folder named like a track is searched
    untaggedMp3(music + u"/Band/.hidden.mp3"_s);
    untaggedMp3(music + u"/.Hidden folder/03.mp3"_s);
    untaggedMp3(music + u"/Band/04 Upper.MP3"_s);
    writeFile(music + u"/Band/list.m3u"_s, "#EXTM3U\n");
    writeFile(music + u"/Band/notes.txt"_s, "x");
    ASSERT_EQ(::mkfifo(QFile::encodeName(music + u"/Band/pipe.mp3"_s).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(song, music + u"/Band/link.mp3"_s));
    ASSERT_TRUE(QFile::link(music + u"/Band"_s, music + u"/Linked band"_s));
    const QString outside = untaggedMp3(root() + u"/Elsewhere/05.mp3"_s);
    ASSERT_TRUE(QFile::link(root() + u"/Elsewhere"_s, music + u"/Band/elsewhere"_s));

    // Sorted, because only which files the walk finds matters here.
    QStringList found = scanAudio({music});
    found.sort();
    const QStringList expected = {music + u"/Band/01 Song.mp3"_s, music + u"/Band/04 Upper.MP3"_s,
                                  music + u"/Band/Live.flac/02 Inside.mp3"_s};
    EXPECT_EQ(found, expected);

    // Chosen items directly: links, hidden names, other extensions, a FIFO and a
    // missing path yield nothing; a chosen file keeps its spelling; duplicates stay.
    const QStringList direct = scanAudio({music + u"/Band/link.mp3"_s, music + u"/Linked band"_s,
                                          music + u"/Band/.hidden.mp3"_s, music + u"/Band/list.m3u"_s,
                                          music + u"/Band/pipe.mp3"_s, music + u"/Band/missing.mp3"_s, song,
                                          outside, song});
    // Chosen items are filtered one by one: only the real files survive, in the order given and
    // with the duplicate kept.
    EXPECT_EQ(direct, (QStringList{song, outside, song}));
    EXPECT_TRUE(scanAudio({}).isEmpty());

    // Many chosen items (a saved library passes each of its files) are told
    // apart on several threads and still come out in their order.
    QStringList many, expectedMany;
    for (int i = 0; i < 40; ++i) {
        many += {music + u"/Band/link.mp3"_s, music + u"/Band/.hidden.mp3"_s, music + u"/Band/pipe.mp3"_s,
                 music + u"/Band/missing.mp3"_s, song, music + u"/Linked band"_s, outside};
        expectedMany += {song, outside};
        if (i == 20) {
            many.append(music + u"/Band/Live.flac"_s);
            expectedMany.append(music + u"/Band/Live.flac/02 Inside.mp3"_s);
        }
    }
    // The test needs more than 256 items; the check fails if the list ever shrinks to that size.
    ASSERT_GT(many.size(), 256);
    EXPECT_EQ(scanAudio(many), expectedMany);

    // Through the model the folder yields three tracks and the FIFO never blocks it.
    auto model = importAndWait({music});
    EXPECT_EQ(model->tracks().size(), 3);
}

namespace {

// What the scan found before its folders were listed on several threads: each
// chosen item in turn, a folder walked one folder after another.
QStringList scannedOneByOne(const QStringList &urls, qsizetype *unreadableNames)
{
    QStringList found;
    for (const QString &url : urls) {
        if (paths::lastComponent(url).startsWith(u'.') || paths::isSymbolicLink(url))
            continue;
        if (paths::isDirectory(url)) {
            std::vector<paths::WalkEntry> unreadable;
            // The callback returns true to keep walking; only regular files with an audio
            // extension are gathered, in walk order.
            paths::walk(url, true, [&](const paths::WalkEntry &entry) {
                if (entry.isRegular && hasAudioExtension(entry.path))
                    found.append(entry.path);
                return true;
            }, &unreadable);
            for (const paths::WalkEntry &entry : unreadable)
                *unreadableNames += entry.isDirectory || (entry.isRegular && hasAudioExtension(entry.path)) ? 1 : 0;
        } else if (paths::isRegularFile(url) && hasAudioExtension(url)) {
            found.append(url);
        }
    }
    return found;
}

} // namespace

// 60 albums, one bonus file, and faults mixed in: hidden names, links, a FIFO, names holding bytes
// outside UTF-8 and a locked folder. The scan must return exactly what the reference walk finds,
// in the same order and with the same unreadable count.
TEST_F(ImportTest, ScanOfManyFoldersFindsWhatAWalkOneFolderAfterAnotherFinds)
{
    // A library big enough to be listed on several threads, with a fault in
    // some of its folders.
    const QString music = root() + u"/Music"_s;
    for (int album = 0; album < 60; ++album) {
        const QString folder = music + QString::asprintf("/Artist %d/Album %d", album / 3, album);
        for (int track = 1; track <= 4; ++track)
            writeFile(folder + QString::asprintf("/%02d.%s", track, track % 2 ? "mp3" : "flac"), "a");
        writeFile(folder + u"/cover.jpg"_s, "c");
    }
    // Album 7 of Artist 2 gains a nested Bonus file, which makes the library total 60 × 4 + 1 =
    // 241.
    writeFile(music + u"/Artist 2/Album 7/CD 2/Bonus/01.ogg"_s, "a");
    writeFile(music + u"/Artist 2/.hidden.mp3"_s, "h");
    writeFile(music + u"/.Hidden/Album/01.mp3"_s, "h");
    ASSERT_TRUE(QFile::link(music + u"/Artist 0"_s, music + u"/Artist 3/folder link"_s));
    ASSERT_TRUE(QFile::link(music + u"/Artist 0/Album 0/01.mp3"_s, music + u"/Artist 3/file link.mp3"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(music + u"/Artist 4/pipe.mp3"_s).constData(), 0644), 0);
    // The path is kept as raw bytes, so names can carry bytes that a QString cannot hold.
    const QByteArray raw = QFile::encodeName(music + u"/Artist 5"_s);
    ASSERT_EQ(::mkdir(QByteArray(raw + "/bad\xff folder").constData(), 0755), 0);
    for (const QByteArray &name : {QByteArray("/bad\xfe.mp3"), QByteArray("/Album 15/bad\xfe\xff.flac"),
                                   QByteArray("/bad\xfe.txt")}) {
        // Each file is created under a plain name and then renamed to the raw-byte name through
        // POSIX rename; the same temporary name is reused for each one.
        QFile file(QFile::decodeName(raw) + u"/tmp"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::rename(QFile::encodeName(file.fileName()).constData(), QByteArray(raw + name).constData()), 0);
    }
    writeFile(music + u"/Artist 6/Locked/01.mp3"_s, "l");
    // Mode 0 makes the folder unlistable, so its file must never be found.
    ASSERT_EQ(::chmod(QFile::encodeName(music + u"/Artist 6/Locked"_s).constData(), 0), 0);
    const QString single = music + u"/Artist 18/Album 54/01.mp3"_s;

    // Mixed case: single 1 + Artist 5 12 + the link 0 + music 241 + single 1 + Artist 2 13 +
    // .Hidden 0 = 268 files, with Artist 5's 3 unreadable counted both alone and within music.
    const struct Case {
        const char *name;
        QStringList chosen;
        qsizetype files;
        qsizetype unreadable;
    } cases[] = {
        {"library", {music}, 60 * 4 + 1, 3},
        {"one album", {music + u"/Artist 2/Album 7"_s}, 5, 0},
        {"one file", {single}, 1, 0},
        {"an empty folder and a missing one", {root() + u"/Empty"_s, music + u"/Missing"_s}, 0, 0},
        {"folders and files mixed",
         {single, music + u"/Artist 5"_s, music + u"/Artist 3/folder link"_s, music, single,
          music + u"/Artist 2"_s, music + u"/.Hidden"_s},
         1 + 4 * 3 + 60 * 4 + 1 + 1 + 4 * 3 + 1, 3 + 3},
    };
    ASSERT_TRUE(QDir().mkpath(root() + u"/Empty"_s));
    // The locked folder can't be listed, as root too.
    withoutModeOverrides([&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            qsizetype expectedUnreadable = 0;
            // The reference runs inside the same lambda as the scan, so both see the folder
            // locked.
            const QStringList expected = scannedOneByOne(c.chosen, &expectedUnreadable);
            EXPECT_EQ(expected.size(), c.files);
            EXPECT_EQ(expectedUnreadable, c.unreadable);
            EXPECT_FALSE(expected.contains(music + u"/Artist 6/Locked/01.mp3"_s));
            // Two runs check that the order repeats from one run to the next.
            for (int run = 0; run < 2; ++run) {
                qsizetype unreadable = 0;
                // The same order as the walk's, run after run.
                EXPECT_EQ(scanAudio(c.chosen, &unreadable), expected);
                EXPECT_EQ(unreadable, expectedUnreadable);
            }
        }
    });
    ::chmod(QFile::encodeName(music + u"/Artist 6/Locked"_s).constData(), 0755);
    ::rmdir(QByteArray(raw + "/bad\xff folder").constData());
    for (const char *name : {"/bad\xfe.mp3", "/Album 15/bad\xfe\xff.flac", "/bad\xfe.txt"})
        ::unlink(QByteArray(raw + name).constData());
}

// Old gives 6 tracks in 2 albums and New gives 9 in 3, so 15 tracks and 5 albums; lists built with
// the import must match a fresh model's, even with a sort mode and search set during the import.
TEST_F(ImportTest, ListsAfterAnImportAreThoseOfItsTracks)
{
    // The albums and the track list after an import (made on the worker with
    // the tracks) are those the tracks give, in every order and with a search.
    for (int i = 0; i < 6; ++i)
        untaggedMp3(root() + QString::asprintf("/Old/Album %d/%02d song.mp3", i % 2, i + 1));
    for (int i = 0; i < 9; ++i)
        untaggedMp3(root() + QString::asprintf("/New/Album %d/%02d song.mp3", i % 3, i + 1));
    auto model = makeModel();
    // Old is imported without enqueueing, so only New's 9 tracks are queued afterwards.
    model->importURLs({root() + u"/Old"_s}, false, false);
    ASSERT_TRUE(waitUntilIdle(*model));
    {
        // Without a search, the track list is made while the tracks are grouped.
        auto reference = makeModel();
        reference->setTracks(model->tracks());
        EXPECT_EQ(listLinesInEveryOrder(*model, u"album 1"_s), listLinesInEveryOrder(*reference, u"album 1"_s));
    }
    model->setSortMode(u"Rozmiar"_s);
    EXPECT_EQ(model->albums().size(), 2);
    // The search is active while the second import runs, and is cleared before the final
    // comparison.
    model->setSearch(u"album 1"_s);
    model->importURLs({root() + u"/New"_s}, false, true);
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->tracks().size(), 15);
    EXPECT_EQ(model->queued().size(), 9);
    model->setSearch(QString());
    model->setSortMode(u"Wykonawca"_s);

    auto reference = makeModel();
    reference->setTracks(model->tracks());
    EXPECT_EQ(listLinesInEveryOrder(*model, u"album 1"_s), listLinesInEveryOrder(*reference, u"album 1"_s));
    EXPECT_EQ(model->albums().size(), 5);
}

// Order ignores case and compares digit runs as numbers: "A" and "b" come before "Track 2", which
// comes before "Track 10".
TEST_F(ImportTest, FilesAreReadInFinderOrder)
{
    const QString folder = root() + u"/Artist/Album"_s;
    for (const QString &name : {u"Track 10.mp3"_s, u"b.mp3"_s, u"Track 2.mp3"_s, u"A.mp3"_s})
        untaggedMp3(folder + u'/' + name);
    auto model = importAndWait({folder});
    QStringList names;
    for (const Track &track : model->tracks())
        names.append(QFileInfo(track.url).fileName());
    EXPECT_EQ(names, (QStringList{u"A.mp3"_s, u"b.mp3"_s, u"Track 2.mp3"_s, u"Track 10.mp3"_s}));
}

// Three imports of 3, 1 and 5 files; after each one the queue must be the union of all ids queued
// so far, 9 in the end.
TEST_F(ImportTest, AnImportAddsWhatItQueuesToTheQueueAsItIs)
{
    // Whichever holds more, the queue so far or what the import queues,
    // the queue afterwards holds both.
    auto model = makeModel();
    auto import = [&](const QString &folder, int files) {
        QStringList paths;
        for (int i = 0; i < files; ++i)
            paths.append(untaggedMp3(root() + u"/%1/%2.mp3"_s.arg(folder).arg(i)));
        model->importURLs(paths, false, true);
        EXPECT_TRUE(waitUntilIdle(*model));
        TavoModel::UuidSet ids;
        for (const Track &track : model->tracks()) {
            if (paths.contains(track.url))
                ids.insert(track.id);
        }
        EXPECT_EQ(ids.size(), files);
        return ids;
    };
    TavoModel::UuidSet expected = import(u"A"_s, 3);
    EXPECT_EQ(model->queued(), expected);
    expected += import(u"B"_s, 1);
    EXPECT_EQ(model->queued(), expected);
    expected += import(u"C"_s, 5);
    EXPECT_EQ(model->queued(), expected);
    EXPECT_EQ(expected.size(), 9);
}

// Library imports update tracks, the queue and libraryPaths; a device import fills deviceTracks
// only and leaves the library, the queue and the saved paths as they were.
TEST_F(ImportTest, LibraryAndDeviceSidesAreKeptApart)
{
    const QString first = untaggedMp3(root() + u"/Lib/A/01.mp3"_s);
    const QString onDevice = untaggedMp3(root() + u"/Device/Music/A/01.mp3"_s);

    auto model = makeModel();
    // Not enqueued, so the queue stays empty while the path is still saved.
    model->importURLs({first}, false, false);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_TRUE(model->queued().isEmpty());
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), QStringList{first});

    const QString second = untaggedMp3(root() + u"/Lib/A/02.mp3"_s);
    model->importURLs({second}, false, true);
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->tracks().size(), 2);
    // Only the track added by the enqueueing import is queued.
    EXPECT_EQ(model->queued(), TavoModel::UuidSet{model->tracks().at(1).id});
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), (QStringList{first, second}));

    // Device music goes to its own list: the library, the queue and the saved paths stay.
    model->setLibraryOnDevice(true);
    // The device import takes the device folder and the library's first file; both become device
    // tracks, even though the library already holds that file.
    model->importURLs({root() + u"/Device/Music"_s, first}, true, true);
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->deviceTracks().size(), 2); // the library's copy is no device track yet
    EXPECT_EQ(model->tracks().size(), 2);
    EXPECT_EQ(model->queued().size(), 1);
    EXPECT_TRUE(model->libraryOnDevice());
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), (QStringList{first, second}));
    // The count is that of the device side, 2.
    EXPECT_EQ(model->status(), u"Odczytano utwory: 2"_s);
    (void)onDevice;
}

// The import asks each file only for the frames it uses. Over every audio
// file of the test data, and over files whose frames repeat, mix dates and
// carry frames the import never reads, that reading keeps exactly the items
// the full list has of those frames, and the track gets the same values as
// from the full list.
TEST_F(ImportTest, TheImportsFramesGiveWhatTheFullItemListGives)
{
    QStringList files;
    QDirIterator it(QStringLiteral(VONTARO_TEST_DATA_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (hasAudioExtension(file))
            files.append(file);
    }
    ASSERT_GE(files.size(), 40);
    files.append(mp3WithFrames(root() + u"/mixed dates.mp3"_s, {{"TYER", u"1999"_s},
                                                                {"TIT2", u"First"_s},
                                                                {"TDRC", u"2004-01-02"_s},
                                                                {"TCON", u"Rock"_s},
                                                                {"TYER", u"2001"_s},
                                                                {"TIT2", u"Second"_s},
                                                                {"TRCK", u"7"_s},
                                                                {"TRCK", u"x"_s},
                                                                {"TPE2", u"Band"_s},
                                                                {"TPE2", QString()}}));
    files.append(mp3WithFrames(root() + u"/unread frames.mp3"_s,
                               {{"TCOM", u"Composer"_s}, {"TSSE", u"Encoder"_s}, {"TPOS", u"3"_s}, {"TPOS", u"y"_s}}));
    // Sorting makes the traced file order stable from run to run.
    files.sort();

    const QList<QLatin1StringView> &frames = ImportScan::tagFrames();
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        MediaAsset whole(file);
        MediaAsset some(file);
        // One asset is asked for every item and another only for the import's frames; both must
        // succeed or fail together.
        const std::optional<QList<MetadataItem>> all = whole.metadata();
        const std::optional<QList<MetadataItem>> kept = some.metadata(frames);
        ASSERT_EQ(all.has_value(), kept.has_value());
        if (!all)
            continue;
        QList<MetadataItem> expected;
        for (const MetadataItem &item : *all)
            if (frames.contains(QStringView(item.identifier).sliced(4)))
                expected.append(item);
        EXPECT_EQ(*kept, expected);
        // The values resolved from the narrow list must match those resolved from the full list.
        EXPECT_EQ(ImportScan::tagValues(*kept), ImportScan::tagValues(*all));
        // The same asset answers the narrow question from what it read whole.
        EXPECT_EQ(whole.metadata(frames), kept);
    }
    // The mixed file: the last date, title and readable track number decide.
    MediaAsset mixed(root() + u"/mixed dates.mp3"_s);
    // value() throws if the narrow read fails; it succeeded in the loop above for this file.
    const ImportScan::TagValues values = ImportScan::tagValues(mixed.metadata(frames).value());
    // TYER 2001 is the last date frame and wins over the earlier TDRC; "x" after TRCK 7 leaves the
    // track at 7.
    EXPECT_EQ(values.info.year, u"2001"_s);
    EXPECT_EQ(values.title, u"Second"_s);
    EXPECT_EQ(values.info.trackNumber, 7);
    // The last TPE2 is empty, so ALBUMARTIST exists with an empty value rather than falling back
    // to the "none" default.
    EXPECT_EQ(values.info.tags.value(u"ALBUMARTIST"_s, u"none"_s), QString());
    // Kept for as long as the library is: none of the room it grew by is left.
    EXPECT_EQ(values.info.tags.block().capacity(), values.info.tags.block().size());
}

// Only ASCII digits at the very start count: "½" and full-width digits give 0, a 20-digit run
// beyond the qint64 range gives 0, and "003" gives 3.
TEST(ImportNumbers, LeadingNumberOfAFileName)
{
    struct Case {
        QString name;
        qint64 expected;
    };
    const Case cases[] = {
        {u"07 - Intro.mp3"_s, 7}, {u"Intro.mp3"_s, 0},     {u"2024.flac"_s, 2024},
        {u"Intro 07.mp3"_s, 0},   {u"½ time.mp3"_s, 0},    {u"99999999999999999999 x.mp3"_s, 0},
        {u"１２ wide.mp3"_s, 0},  {u"003.mp3"_s, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImportScan::leadingNumber(c.name), c.expected) << c.name.toStdString();
}

} // namespace

// With the file pool and Qt's global pool both held to one thread, an import of 40 one-track
// folders must still end rather than wait on itself.
TEST_F(ImportTest, AnImportOfManyFoldersEndsWhenTheFilePoolHasASingleThread)
{
    // As on a computer with one core: the import's own job takes the file
    // pool's only thread while the folders are listed on several.
    const PoolThreadLimit oneThread(ModelTasks::filePool(), 1);
    const PoolThreadLimit oneForQt(QThreadPool::globalInstance(), 1);

    const QString track = untaggedMp3(root() + u"/track.mp3"_s);
    for (int album = 0; album < 40; ++album) {
        const QString folder = root() + QString::asprintf("/Music/Album %d", album);
        ASSERT_TRUE(QDir().mkpath(folder));
        // Plain QFile::copy is enough here, since these copies are only read.
        ASSERT_TRUE(QFile::copy(track, folder + u"/01.mp3"_s));
    }
    auto model = makeModel();
    model->importURLs({root() + u"/Music"_s}, false, false);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->tracks().size(), 40);
}

// With both pools at one thread, two tracks sharing a large folder cover must still get artwork
// with a full-size facts entry and a preview smaller than the whole image.
TEST_F(ImportTest, AnImportOfLargeCoversEndsWhenTheFilePoolHasASingleThread)
{
    // As on a computer with one core: the import's own job takes the file
    // pool's only thread, and Qt scales the covers' previews on the only
    // thread of its own.
    const PoolThreadLimit oneThread(ModelTasks::filePool(), 1);
    const PoolThreadLimit oneForQt(QThreadPool::globalInstance(), 1);

    // A 1000 × 1000 gradient with a different color at each pixel, so the JPEG is not a trivial
    // block of one color.
    QImage photo(1000, 1000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, QColor(x % 256, y % 256, (x + y) % 256));
    }
    // The size asked for is 300 × 1024 = 307,200 bytes, large enough that the cover gets a preview
    // of its own.
    const QByteArray folderCover = fixtures::paddedTo(fixtures::encode(photo, "jpeg"), 300 * 1024);
    untaggedMp3(root() + u"/A/One/01.mp3"_s);
    untaggedMp3(root() + u"/A/One/02.mp3"_s);
    writeFile(root() + u"/A/One/cover.jpg"_s, folderCover);

    auto model = makeModel();
    model->importURLs({root()}, false, false);
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->tracks().size(), 2);
    for (const Track &track : model->tracks()) {
        ASSERT_TRUE(track.artwork.has_value()) << track.url.toStdString();
        EXPECT_EQ(track.artwork->facts().size, QSize(1000, 1000));
        EXPECT_FALSE(track.artwork->previewIsWhole());
    }
}
