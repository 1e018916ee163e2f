/*
 * Tests the model's music transfer to a connected device, and the queue and device-side choices
 * that feed it. The Transfer fixture builds a small library on disk (a two-disc album with
 * artwork, a one-disc album, a two-artist compilation) and sets it on the model; tests then queue
 * track ids, call transfer (optionally with an explicit track list) and wait for the worker to go
 * idle. After that they check the files on the device, the status, the alert, the queue and the
 * transferred list. Snapshot captures all of these at once, so guard tests can show that a refused
 * call changed none of them. Other cases cover failures that stop the copy, warnings that do not
 * (covers, macOS helper files), a device swapped mid-run, rereading the device's music, and the
 * English of the summaries.
 */
#include "operationstesting.h"

#include "platform/defaults.h"
#include "platform/text.h"
#include "support/imagefixtures.h"
#include "support/qtprinters.h"
#include "model/importscan.h"
#include "support/embedpicture.h"
#include "support/fakeaudio.h"
#include "support/restartedtracks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <algorithm>

namespace {

// Appended after a blank line to the summary of every successful transfer.
const QString successAdvice =
    u"Utwory są dostępne w Files → Music. Jeśli używasz Database, zaktualizuj bazę w menu Rockbox na iPodzie."_s;
// Appended only when a failed transfer may already have written tracks (see
// ACopyFailureStopsTheTransferAndKeepsTheQueue).
const QString failureAdvice =
    u"Część utworów mogła już zostać wgrana. Możesz ponowić transfer — identyczne pliki zostaną pominięte."_s;

// Collects the ids as the set type queued and selectedOnDevice use.
TavoModel::UuidSet idsOf(const QList<Track> &tracks)
{
    TavoModel::UuidSet ids;
    for (const Track &track : tracks)
        ids.insert(track.id);
    return ids;
}

// Artist and title come from the first track; an empty list gives an album with empty strings and
// no tracks.
Album albumOf(const QList<Track> &tracks)
{
    Album album;
    album.artist = tracks.isEmpty() ? QString() : tracks.first().artist;
    album.title = tracks.isEmpty() ? QString() : tracks.first().album;
    album.tracks = tracks;
    return album;
}

// A 64-byte buffer: four fixed leading bytes followed by 60 zero bytes, written as a "._"
// companion file.
QByteArray appleDouble()
{
    return QByteArray("\x00\x05\x16\x07", 4) + QByteArray(60, '\0');
}

// What the model publishes, to show that an operation changed none of it.
struct Snapshot {
    bool busy;
    double progress;
    QString status;
    std::optional<QString> alert;
    TavoModel::UuidSet queued;
    QStringList transferred;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const TavoModel &model)
{
    // The order of values follows the field order of Snapshot, because it is aggregate
    // initialisation.
    return {model.busy(), model.progress(), model.status(), model.alert(), model.queued(), model.transferred()};
}

class Transfer : public OperationsTest
{
protected:
    // A two-disc album in disc folders, a one-disc album whose tracks say disc 1,
    // and a compilation of two artists in one disc folder.
    void makeLibrary()
    {
        // Only the two-disc album carries artwork; at 640x480 it has to be resized to the 500x500
        // cover the device gets.
        const QByteArray cover = fixtures::jpeg(640, 480);
        // Disc numbers 1, 1, 2 in CD1 and CD2 folders become "CD 1" and "CD 2" folders on the
        // device.
        twoDiscs = {
            libraryTrack(library(u"Band/Double/CD1/01 Intro.mp3"_s), u"Band"_s, u"Double"_s, 1, 1, cover),
            libraryTrack(library(u"Band/Double/CD1/02 Song.mp3"_s), u"Band"_s, u"Double"_s, 1, 2, cover),
            libraryTrack(library(u"Band/Double/CD2/01 Outro.mp3"_s), u"Band"_s, u"Double"_s, 2, 1, cover),
        };
        single = {
            libraryTrack(library(u"Solo/Single/01 One.mp3"_s), u"Solo"_s, u"Single"_s, 1, 1),
            libraryTrack(library(u"Solo/Single/02 Two.mp3"_s), u"Solo"_s, u"Single"_s, 1, 2),
        };
        // Both compilation tracks are disc 1 in a CD1 folder, yet on the device they get no disc
        // folder and go under a shared folder rather than either artist's.
        compilation = {
            libraryTrack(library(u"Hits/CD1/01 First.mp3"_s), u"Anna"_s, u"Hits"_s, 1, 1),
            libraryTrack(library(u"Hits/CD1/02 Second.mp3"_s), u"Bartek"_s, u"Hits"_s, 1, 2),
        };
        model->setTracks(twoDiscs + single + compilation);
    }

    // Library order: two-disc album, then single, then compilation; the expected order after
    // forget relies on it.
    QList<Track> all() const { return twoDiscs + single + compilation; }

    void queueAll() { model->setQueued(idsOf(all())); }

    // An ASSERT failure here only leaves this helper, so callers that must stop too wrap it, as
    // readTheDeviceAfterOneAlbum's callers do with ASSERT_NO_FATAL_FAILURE.
    void transferAndWait(const std::optional<QList<Track>> &only = std::nullopt)
    {
        model->transfer(only);
        ASSERT_TRUE(waitUntilIdle(*model));
    }

    // The library made, the single album sent to the device, and the
    // device's music read: its two tracks.
    void readTheDeviceAfterOneAlbum()
    {
        makeLibrary();
        connectDevice();
        transferAndWait(single);
        model->scanDeviceMusic();
        ASSERT_TRUE(waitUntilIdle(*model));
        ASSERT_EQ(model->deviceTracks().size(), 2);
    }

    // Kept on the fixture so tests can change a list (its artwork, say) and set all() on the model
    // again.
    QList<Track> twoDiscs, single, compilation;
};

} // namespace

TEST_F(Transfer, ToggleAddsTheMissingTracksThenRemovesAll)
{
    makeLibrary();
    const Album album = albumOf(twoDiscs);
    const QUuid other = single.first().id;
    // One track of the album is queued already, plus one track from another album that must
    // survive every toggle.
    model->setQueued({twoDiscs[0].id, other});

    // A partly queued album gets its missing tracks added, rather than the queued one removed.
    model->toggle(album);
    EXPECT_EQ(model->queued(), idsOf(twoDiscs) + TavoModel::UuidSet{other});
    // Once fully queued, the same toggle removes all of the album's tracks.
    model->toggle(album);
    EXPECT_EQ(model->queued(), TavoModel::UuidSet{other});

    // An album without tracks counts as fully chosen: nothing to add or remove.
    model->toggle(Album{});
    EXPECT_EQ(model->queued(), TavoModel::UuidSet{other});

    // toggleTrack flips a single id in and out of the queue.
    model->toggleTrack(twoDiscs[2]);
    EXPECT_EQ(model->queued(), (TavoModel::UuidSet{other, twoDiscs[2].id}));
    model->toggleTrack(twoDiscs[2]);
    EXPECT_EQ(model->queued(), TavoModel::UuidSet{other});
    // Library-side toggles never touch the device selection.
    EXPECT_TRUE(model->selectedOnDevice().isEmpty());
}

TEST_F(Transfer, OnTheDeviceSideTogglesChangeThePlaylistChoice)
{
    makeLibrary();
    model->setQueued({single[0].id});
    // With the device side shown, toggles act on selectedOnDevice and leave the queue as it was.
    model->setLibraryOnDevice(true);

    model->toggle(albumOf(twoDiscs));
    EXPECT_EQ(model->selectedOnDevice(), idsOf(twoDiscs));
    // Removing one track leaves the album partly selected.
    model->toggleTrack(twoDiscs[0]);
    EXPECT_EQ(model->selectedOnDevice(), (TavoModel::UuidSet{twoDiscs[1].id, twoDiscs[2].id}));
    // A partly selected album is filled in again before a further toggle empties it.
    model->toggle(albumOf(twoDiscs));
    EXPECT_EQ(model->selectedOnDevice(), idsOf(twoDiscs));
    model->toggle(albumOf(twoDiscs));
    EXPECT_TRUE(model->selectedOnDevice().isEmpty());
    EXPECT_EQ(model->queued(), TavoModel::UuidSet{single[0].id});
}

TEST_F(Transfer, ForgetRemovesTheAlbumFromTheLibraryOnly)
{
    makeLibrary();
    queueAll();
    // Duplicate results are set so the test can see forget reset them.
    model->setDuplicateStatus(u"Znaleziono 1 grup duplikatów"_s);
    model->setDuplicateIssues({QualityIssue{}});

    // Guards: an operation running, or the device side shown.
    for (int guard = 0; guard < 2; ++guard) {
        model->setBusy(guard == 0);
        model->setLibraryOnDevice(guard == 1);
        // The status is set again on each pass, so a change made by forget would show up in that
        // pass's check.
        model->setDuplicateStatus(u"Znaleziono 1 grup duplikatów"_s);
        model->forget(albumOf(single));
        EXPECT_EQ(model->tracks().size(), all().size()) << guard;
        EXPECT_EQ(model->queued(), idsOf(all())) << guard;
        EXPECT_EQ(model->duplicateStatus(), u"Znaleziono 1 grup duplikatów"_s) << guard;
        // A refused forget never writes libraryPaths to the defaults.
        EXPECT_FALSE(Defaults::contains(u"libraryPaths"_s)) << guard;
    }
    model->setBusy(false);
    model->setLibraryOnDevice(false);
    model->setDuplicateIssues({QualityIssue{}});

    // With the guards cleared, forget removes the single's tracks from the library, the queue and
    // the stored paths, and resets the duplicate results.
    model->forget(albumOf(single));
    QStringList expected;
    for (const Track &track : twoDiscs + compilation)
        expected.append(track.url);
    QStringList remaining;
    for (const Track &track : model->tracks())
        remaining.append(track.url);
    EXPECT_EQ(remaining, expected);
    EXPECT_EQ(model->queued(), idsOf(twoDiscs + compilation));
    EXPECT_TRUE(model->duplicateIssues().isEmpty());
    EXPECT_EQ(model->duplicateStatus(), u"Duplikaty nie zostały jeszcze sprawdzone."_s);
    // The saved paths match the remaining tracks, in library order.
    EXPECT_EQ(Defaults::stringList(u"libraryPaths"_s), expected);
    // The audio itself stays where it was.
    EXPECT_TRUE(QFile::exists(single[0].url));
}

TEST_F(Transfer, GuardsLeaveEverythingAsItWas)
{
    makeLibrary();
    struct Case {
        const char *what;
        bool device;
        bool busy;
        bool queue;
    } cases[] = {
        {"no device", false, false, true},
        {"another operation running", true, true, true},
        {"empty queue", true, false, false},
    };
    for (const Case &c : cases) {
        // Once connected, the device stays connected for the later cases; the no-device case
        // therefore has to come first.
        if (c.device)
            connectDevice();
        model->setBusy(c.busy);
        model->setQueued(c.queue ? idsOf(all()) : TavoModel::UuidSet());
        // A known status and no alert give the snapshot fixed values to compare.
        model->setStatus(u"przed"_s);
        model->setAlert(std::nullopt);
        const Snapshot before = snapshot(*model);
        model->transfer();
        EXPECT_EQ(snapshot(*model), before) << c.what;
        // Queued events get their chance to run, so work started by mistake would show up as a
        // Music folder.
        QCoreApplication::processEvents();
        EXPECT_FALSE(device.exists(u"Music"_s)) << c.what;
        model->setBusy(false);
    }
}

TEST_F(Transfer, CopiesIntoArtistAlbumAndDiscFoldersWithCovers)
{
    makeLibrary();
    connectDevice();
    queueAll();
    // A stray AppleDouble companion from an earlier copy made on a Mac.
    device.writeFile(u"Music/Old/track.mp3"_s, "audio");
    device.writeFile(u"Music/Old/._track.mp3"_s, appleDouble());

    model->transfer();
    // Right after the call, before any file is written: busy, progress 0 and the uploading status.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->progress(), 0);
    EXPECT_EQ(model->status(), u"Wgrywam muzykę…"_s);
    ASSERT_TRUE(waitUntilIdle(*model));

    // Disc folders exist only for the album with two discs; the single gets none, and the
    // compilation sits under the shared folder.
    const QStringList expected = {
        u"Music/Band/Double/CD 1/01 Intro.mp3"_s,
        u"Music/Band/Double/CD 1/02 Song.mp3"_s,
        u"Music/Band/Double/CD 2/01 Outro.mp3"_s,
        u"Music/Solo/Single/01 One.mp3"_s,
        u"Music/Solo/Single/02 Two.mp3"_s,
        u"Music/Różni wykonawcy/Hits/01 First.mp3"_s,
        u"Music/Różni wykonawcy/Hits/02 Second.mp3"_s,
    };
    for (const QString &file : expected)
        EXPECT_TRUE(device.exists(file)) << file.toStdString();
    EXPECT_FALSE(device.exists(u"Music/Solo/Single/CD 1"_s));
    EXPECT_FALSE(device.exists(u"Music/Anna"_s));

    // Seven written, none skipped; the alert repeats the status and then adds the advice.
    EXPECT_EQ(model->status(), u"Wgrano: 7. Pominięto identyczne: 0."_s);
    EXPECT_EQ(model->alert(), u"Wgrano: 7. Pominięto identyczne: 0.\n\n"_s + successAdvice);
    EXPECT_TRUE(model->queued().isEmpty());
    EXPECT_EQ(model->progress(), 1);

    // transferred holds absolute device paths, sorted with text::plainLess.
    QStringList destinations;
    for (const QString &file : expected)
        destinations.append(device.path(file));
    std::sort(destinations.begin(), destinations.end(),
              [](const QString &a, const QString &b) { return text::plainLess(a, b); });
    EXPECT_EQ(model->transferred(), destinations);

    // Covers for the album with artwork, one per disc folder, none elsewhere.
    for (const QString &folder : {u"Music/Band/Double/CD 1"_s, u"Music/Band/Double/CD 2"_s}) {
        const QImage cover = fixtures::decode(device.read(folder + u"/cover.jpeg"_s));
        EXPECT_EQ(cover.size(), QSize(500, 500)) << folder.toStdString();
    }
    // Albums without artwork get no cover file.
    EXPECT_FALSE(device.exists(u"Music/Solo/Single/cover.jpeg"_s));
    EXPECT_FALSE(device.exists(u"Music/Różni wykonawcy/Hits/cover.jpeg"_s));

    // The companion went, with a copy kept on the computer.
    EXPECT_TRUE(device.exists(u"Music/Old/track.mp3"_s));
    EXPECT_FALSE(device.exists(u"Music/Old/._track.mp3"_s));
    const QStringList kept = QDir(support(u"Backups"_s)).entryList({u"MacMetadata-*"_s}, QDir::Dirs);
    EXPECT_EQ(kept.size(), 1);
    EXPECT_TRUE(model->backups().contains(support(u"Backups/"_s) + kept.value(0)));
    // Covers written where there were none replaced nothing: no backup of them.
    EXPECT_EQ(QDir(support(u"Backups"_s)).entryList({u"Covers-*"_s}, QDir::Dirs), QStringList());
}

// The player's file browser and the reading of the device's music skip names
// starting with ".": tracks tagged so land where both see them.
TEST_F(Transfer, TagsStartingWithADotGiveFoldersTheDeviceScanFinds)
{
    // A leading run of dots is dropped from the artist and album folder names; an artist made of
    // dots alone falls back to a fixed folder name.
    const struct {
        QString artist;
        QString album;
        QString folder;
    } cases[] = {
        {u".38 Special"_s, u"Wild-Eyed Southern Boys"_s, u"Music/38 Special/Wild-Eyed Southern Boys"_s},
        {u"Metallica"_s, u"...And Justice for All"_s, u"Music/Metallica/And Justice for All"_s},
        {u"..."_s, u".5"_s, u"Music/Bez nazwy/5"_s},
    };
    QList<Track> tracks;
    QStringList expected;
    for (const auto &c : cases) {
        // Numbering the files 1, 2, 3 keeps every file name distinct.
        const QString name = QString::number(tracks.size() + 1) + u" Song.mp3"_s;
        tracks.append(libraryTrack(library(c.folder + u'/' + name), c.artist, c.album, 1, 1));
        expected.append(device.path(c.folder + u'/' + name));
    }
    model->setTracks(tracks);
    connectDevice();
    model->setQueued(idsOf(tracks));
    transferAndWait();
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) { return text::plainLess(a, b); });
    EXPECT_EQ(model->transferred(), expected);

    // Reading the device's music finds exactly the files written, so none of them were hidden by a
    // leading dot.
    model->scanDeviceMusic();
    ASSERT_TRUE(waitUntilIdle(*model));
    QStringList found;
    for (const Track &track : model->deviceTracks())
        found.append(track.url);
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return text::plainLess(a, b); });
    EXPECT_EQ(found, expected);
}

TEST_F(Transfer, ASecondRunSkipsIdenticalFilesAndKeepsEachDestinationOnce)
{
    makeLibrary();
    connectDevice();
    queueAll();
    transferAndWait();
    // The first run's list, to compare after the repeat.
    const QStringList first = model->transferred();

    queueAll();
    transferAndWait();
    // Every file is now identical on the device, so all seven are skipped and transferred keeps
    // each path once.
    EXPECT_EQ(model->status(), u"Wgrano: 0. Pominięto identyczne: 7."_s);
    EXPECT_EQ(model->alert(), u"Wgrano: 0. Pominięto identyczne: 7.\n\n"_s + successAdvice);
    EXPECT_EQ(model->transferred(), first);
    EXPECT_TRUE(model->queued().isEmpty());

    // Sending only some tracks leaves the rest of the queue alone.
    queueAll();
    // Passing single sends only its two tracks and leaves the rest of the queue in place.
    transferAndWait(single);
    EXPECT_EQ(model->status(), u"Wgrano: 0. Pominięto identyczne: 2."_s);
    EXPECT_EQ(model->queued(), idsOf(twoDiscs + compilation));
}

TEST_F(Transfer, ATrackOutsideTheLibraryUsesItsOwnTags)
{
    makeLibrary();
    connectDevice();
    // The track is not in the model's library; although it says disc 2 and sits in a CD2 folder,
    // it lands with no disc folder.
    const Track stray = libraryTrack(library(u"Elsewhere/CD2/x.mp3"_s), u"Gość"_s, u"Luźne"_s, 2, 1);
    transferAndWait(QList<Track>{stray});
    EXPECT_TRUE(device.exists(u"Music/Gość/Luźne/x.mp3"_s));
    EXPECT_EQ(model->status(), u"Wgrano: 1. Pominięto identyczne: 0."_s);
}

// The advice to retry comes only when some tracks may have reached the
// device: a transfer refused before it wrote anything has nothing to resume.
TEST_F(Transfer, ACopyFailureStopsTheTransferAndKeepsTheQueue)
{
    struct Case {
        const char *what;
        std::function<void(DeviceFixture &)> prepare;
        QString error;
        bool somethingSent;
    } cases[] = {
        {"device full",
         [](DeviceFixture &) { DeviceCapacity::setProbe([](const QString &) { return VolumeCapacity{10, 1'000'000}; }); },
         u"Za mało wolnego miejsca na cały transfer."_s, false},
        {"a file where the music folder belongs",
         [](DeviceFixture &d) { d.writeFile(u"Music"_s, "not a folder"); }, QString(), false},
        {"a file where the last album's artist folder belongs",
         [](DeviceFixture &d) { d.writeFile(u"Music/Różni wykonawcy"_s, "not a folder"); }, QString(), true},
        // Named with the limit, before anything is written.
        {"a file too large for FAT32",
         [this](DeviceFixture &) {
             // A vfat volume with ample values reported, so only the FAT32 file-size limit can
             // refuse the transfer.
             DeviceCapacity::setProbe(
                 [](const QString &) { return VolumeCapacity{qint64(1) << 40, qint64(2) << 40, u"vfat"_s}; });
             QFile big(single[1].url);
             ASSERT_TRUE(big.open(QIODevice::ReadWrite));
             // 2^32 bytes is exactly 4 GiB, the smallest size refused; resizing leaves the file
             // sparse, so the disk is not filled.
             ASSERT_TRUE(big.resize(qint64(1) << 32)); // sparse
         },
         u"System plików FAT32 iPoda nie przyjmuje plików o rozmiarze 4 GiB (4 294 967 296 bajtów) lub większym. "
         u"Za duże pliki:\n02 Two.mp3"_s, false},
    };
    for (const Case &c : cases) {
        // A fresh device and support folder for each case, so nothing one case writes affects the
        // next.
        DeviceFixture fresh;
        AppFolders::setApplicationSupportOverride(fresh.outside(u"Support/Vontaro"_s));
        model->select(Device::inspect(fresh.root()));
        makeLibrary();
        queueAll();
        // A preset transferred entry must survive the failure unchanged.
        model->setTransferred({fresh.path(u"Music/earlier.mp3"_s)});
        c.prepare(fresh);

        transferAndWait();
        // The probe is reset once the transfer is done, so later cases and tests read the real
        // capacity.
        DeviceCapacity::setProbe({});
        EXPECT_EQ(model->status(), u"Transfer przerwany"_s) << c.what;
        ASSERT_TRUE(model->alert()) << c.what;
        // The retry advice is there exactly when somethingSent says so.
        EXPECT_EQ(model->alert()->endsWith(u"\n\n"_s + failureAdvice), c.somethingSent) << c.what;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(*model->alert(), c.error) << c.what;
        }
        // The alert neither starts with a blank line nor is blank, even in cases where the error
        // text is not checked.
        EXPECT_FALSE(model->alert()->startsWith(u"\n"_s)) << c.what;
        EXPECT_FALSE(model->alert()->trimmed().isEmpty()) << c.what;
        if (c.somethingSent) {
            EXPECT_TRUE(fresh.exists(u"Music/Band/Double/CD 1/01 Intro.mp3"_s)) << c.what;
        }
        // The FAT32 check runs before anything is written, so not even Music is created.
        if (c.error.startsWith(u"System plików FAT32"_s)) {
            EXPECT_FALSE(fresh.exists(u"Music"_s)) << c.what;
        }
        EXPECT_EQ(model->queued(), idsOf(all())) << c.what;
        EXPECT_EQ(model->transferred(), QStringList{fresh.path(u"Music/earlier.mp3"_s)}) << c.what;
        EXPECT_FALSE(model->busy()) << c.what;
    }
}

TEST_F(Transfer, AFailedCoverIsAWarningAndTheRestStillHappens)
{
    makeLibrary();
    connectDevice();
    // The one-disc album's artwork does not decode; the two-disc album's does.
    for (Track &track : single)
        track.artwork = QByteArray("not an image");
    // The changed copies have to be set on the model again.
    model->setTracks(all());
    queueAll();
    device.writeFile(u"Music/Old/track.mp3"_s, "audio");
    device.writeFile(u"Music/Old/._track.mp3"_s, appleDouble());

    transferAndWait();
    EXPECT_EQ(model->status(), u"Wgrano: 7. Pominięto identyczne: 0."_s);
    // The warning follows the summary and the advice, and a closing line says the music was still
    // written.
    EXPECT_EQ(model->alert(), u"Wgrano: 7. Pominięto identyczne: 0.\n\n"_s + successAdvice
                                  + u"\n\nNie zapisano okładki albumu „Single”:\nNie można odczytać obrazu."_s
                                  + u"\n\nMuzyka została wgrana mimo tych błędów"_s);
    EXPECT_TRUE(model->queued().isEmpty());
    EXPECT_EQ(model->transferred().size(), 7);
    EXPECT_TRUE(device.exists(u"Music/Band/Double/CD 1/cover.jpeg"_s));
    EXPECT_TRUE(device.exists(u"Music/Band/Double/CD 2/cover.jpeg"_s));
    // The failed album gets no cover; the other covers and the companion clean-up still happen.
    EXPECT_FALSE(device.exists(u"Music/Solo/Single/cover.jpeg"_s));
    EXPECT_FALSE(device.exists(u"Music/Old/._track.mp3"_s));
    EXPECT_FALSE(model->busy());

}

// The covers embedded in the tracks as the import keeps them, and as the
// next start brings them back from the records (false, true).
class EmbeddedCoverTransfer : public Transfer, public ::testing::WithParamInterface<bool>
{
};

TEST_P(EmbeddedCoverTransfer, ACoverEmbeddedInTheTracksIsReadFromTheirFilesForTheDevice)
{
    makeLibrary();
    connectDevice();
    // The single's tracks carry a large picture of their own, as an import
    // finds it: the library keeps its facts and preview, not its bytes.
    QImage picture(900, 900, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 200));
    // Padding to exactly 100 KiB makes the full picture larger than any preview, so the size
    // checks below can tell them apart.
    const QByteArray bytes = fixtures::paddedTo(fixtures::encode(picture, "jpeg", true), 100 * 1024);
    ASSERT_EQ(bytes.size(), 100 * 1024);
    ImportScan::CoverFiles covers;
    for (Track &track : single) {
        ASSERT_TRUE(fixtures::embedPicture(track.url, bytes));
        // Reading the file the way an import does yields embedded artwork, not the picture's
        // bytes.
        track.artwork = ImportScan::readFile(track.url, {}, covers).artwork;
        ASSERT_TRUE(track.artwork.has_value());
    }
    // With the parameter true, the tracks go through the records file, as they would after a
    // restart.
    if (GetParam()) {
        QTemporaryDir support;
        single = fixtures::throughRecords(single, support.filePath(u"Library.records"_s));
        ASSERT_EQ(single.size(), 2);
    }
    // Both routes must give embedded, not held artwork whose preview is smaller than the picture.
    for (const Track &track : single) {
        ASSERT_TRUE(track.artwork.has_value());
        ASSERT_TRUE(track.artwork->isEmbedded());
        ASSERT_FALSE(track.artwork->isHeld());
        ASSERT_LT(track.artwork->preview().size(), bytes.size());
    }
    model->setTracks(all());
    model->setQueued(idsOf(single));

    transferAndWait();
    EXPECT_EQ(model->status(), u"Wgrano: 2. Pominięto identyczne: 0."_s);
    // The cover on the device is the picture resized to 500x500, with its colour kept at the
    // centre.
    const QImage onDevice = fixtures::decode(device.read(u"Music/Solo/Single/cover.jpeg"_s));
    ASSERT_EQ(onDevice.size(), QSize(500, 500));
    EXPECT_TRUE(fixtures::near(onDevice.pixelColor(250, 250), QColor(30, 90, 200)));
}

INSTANTIATE_TEST_SUITE_P(Transfer, EmbeddedCoverTransfer, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Names the two instances after the route the artwork took.
                             return info.param ? "AfterARestart" : "ByTheImport";
                         });

TEST_F(Transfer, TheOperationInspectsTheDeviceOnceAndRefusesItsCoversOnceReplaced)
{
    makeLibrary();
    connectDevice();
    // Giving the single artwork means a cover for it is due after the swap has happened.
    for (Track &track : single)
        track.artwork = fixtures::jpeg(320, 320);
    model->setTracks(all());
    queueAll();
    // What choosing the device started (its content, its left-over partial
    // files) ends first: only the operation's own looks are counted.
    drainWork();

    // Reads of this device's capacity are counted: the inspection and the
    // space test, whatever the number of files and covers. Another device
    // takes its place once the second disc's cover is written, before the
    // next album's: after that cover, its album's clean-up looks twice (at
    // its start and before the folder's partial files); the third look is
    // the next album's.
    DeviceSwap swap(device, device.path(u"Music/Band/Double/CD 2/cover.jpeg"_s), 3);
    model->transfer();
    // The swap is stopped before the idle result is asserted, so it never outlives a failed wait.
    const bool idle = waitUntilIdle(*model);
    swap.stop();
    ASSERT_TRUE(idle);

    // Two reads of capacity (the inspection and the space test), whatever the number of files and
    // covers.
    EXPECT_EQ(swap.capacityReads(), 2);
    EXPECT_TRUE(swap.replaced());
    EXPECT_EQ(model->status(), u"Wgrano: 7. Pominięto identyczne: 0."_s);
    // The cover due after the swap is refused with a device-replaced warning, while all seven
    // tracks still count.
    EXPECT_TRUE(model->alert().value_or(QString()).contains(
        u"Nie zapisano okładki albumu „Single”:\nUrządzenie zostało zamienione na inne."_s));
    EXPECT_TRUE(device.exists(u"Music/Band/Double/CD 1/cover.jpeg"_s));
    EXPECT_TRUE(device.exists(u"Music/Band/Double/CD 2/cover.jpeg"_s));
    EXPECT_FALSE(device.exists(u"Music/Solo/Single/cover.jpeg"_s));
}

TEST_F(Transfer, AFailedCleanUpIsAWarningAndTheCopyStillCounts)
{
    makeLibrary();
    connectDevice();
    queueAll();
    device.writeFile(u"Music/Old/track.mp3"_s, "audio");
    device.writeFile(u"Music/Old/._track.mp3"_s, appleDouble());
    // The companion's copy has nowhere to go: a file stands where the backups folder belongs.
    QDir().mkpath(support(QString()));
    // A file where Backups belongs means the companion's copy has nowhere to go.
    QFile blocker(support(u"Backups"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();

    transferAndWait();
    const QString status = u"Wgrano: 7. Pominięto identyczne: 0."_s;
    EXPECT_EQ(model->status(), status);
    ASSERT_TRUE(model->alert());
    // The alert is built as summary, advice, warning, closing line, each separated by a blank
    // line.
    EXPECT_TRUE(model->alert()->startsWith(status + u"\n\n"_s + successAdvice + u"\n\n"_s)) << model->alert()->toStdString();
    EXPECT_TRUE(model->alert()->contains(u"\n\nNie usunięto plików pomocniczych macOS:\n"_s)) << model->alert()->toStdString();
    EXPECT_TRUE(model->alert()->endsWith(u"\n\nMuzyka została wgrana mimo tych błędów"_s));
    EXPECT_TRUE(model->queued().isEmpty());
    EXPECT_EQ(model->transferred().size(), 7);
    // The companion stays where it was: nothing is removed without its copy.
    EXPECT_TRUE(device.exists(u"Music/Old/._track.mp3"_s));
    EXPECT_FALSE(model->busy());
}

TEST_F(Transfer, FilesWrittenForADeviceNoLongerCurrentStayOutOfItsList)
{
    makeLibrary();
    connectDevice();
    queueAll();
    // A second device, under its own name, to switch to during the copy.
    DeviceFixture other(u"INNY"_s);

    model->transfer();
    ASSERT_TRUE(model->busy());
    // Another folder is chosen while the copy runs: the lists start afresh for it.
    model->select(Device::inspect(other.root()));
    ASSERT_TRUE(waitUntilIdle(*model));

    // The copy went where it started, and its outcome is still reported.
    EXPECT_TRUE(device.exists(u"Music/Solo/Single/01 One.mp3"_s));
    // The running copy keeps its first destination and never writes to the newly chosen device.
    EXPECT_FALSE(other.exists(u"Music"_s));
    EXPECT_EQ(model->status(), u"Wgrano: 7. Pominięto identyczne: 0."_s);
    EXPECT_TRUE(model->queued().isEmpty());
    // But the files of the first device never become playlist entries of the second.
    EXPECT_TRUE(model->transferred().isEmpty());
    EXPECT_TRUE(model->playlistTracks().isEmpty());
}

TEST(TransferTexts, EverySummaryReadsInEnglish)
{
    Defaults::clear();
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    const QString advice =
        u"The tracks are in Files → Music. If you use Database, update it in the Rockbox menu on the iPod."_s;
    struct Case {
        QString polish;
        QString english;
    } cases[] = {
        {u"Wgrano: 3. Pominięto identyczne: 1.\n\n"_s + successAdvice,
         u"Uploaded: 3. Identical files skipped: 1.\n\n"_s + advice},
        {u"Za mało wolnego miejsca na cały transfer.\n\n"_s + failureAdvice,
         AppLocalizer::translateEnglish(u"Za mało wolnego miejsca na cały transfer."_s)
             + u"\n\nSome tracks may already have been uploaded. You can retry the transfer — identical files will be skipped."_s},
        {u"Wgrano: 7. Pominięto identyczne: 0.\n\n"_s + successAdvice
             + u"\n\nNie zapisano okładki albumu „Single”:\nNie można odczytać obrazu.\n\nNie usunięto plików pomocniczych macOS:\nNie można odczytać obrazu.\n\nMuzyka została wgrana mimo tych błędów"_s,
         u"Uploaded: 7. Identical files skipped: 0.\n\n"_s + advice + u"\n\nThe cover of the album “Single” was not saved:\n"_s
             + AppLocalizer::translateEnglish(u"Nie można odczytać obrazu."_s)
             + u"\n\nThe macOS helper files were not removed:\n"_s
             + AppLocalizer::translateEnglish(u"Nie można odczytać obrazu."_s)
             + u"\n\nThe music was uploaded despite these errors"_s},
        {u"Plik zmienił się podczas kopiowania: 02 Łza.flac\n\n"_s + failureAdvice,
         u"The file changed while it was being copied: 02 Łza.flac\n\nSome tracks may already have been uploaded. "
         u"You can retry the transfer — identical files will be skipped."_s},
        {u"To nie jest zwykły plik: 02 Łza.flac"_s, u"This is not a regular file: 02 Łza.flac"_s},
        {u"Transfer przerwany"_s, u"Transfer interrupted"_s},
        {u"Wgrywam muzykę…"_s, u"Uploading music…"_s},
        {u"Usunięto niedokończone pliki przerwanego wgrywania (zwolniono "_s + text::byteCount(299'000'000) + u")."_s,
         u"Removed unfinished files of an interrupted upload ("_s + text::byteCount(299'000'000) + u" freed)."_s},
        {u"Usunięto niedokończone pliki przerwanego wgrywania (zwolniono "_s + text::byteCount(512) + u")."_s,
         u"Removed unfinished files of an interrupted upload ("_s
             + AppLocalizer::translateEnglish(text::byteCount(512)) + u" freed)."_s},
        {u"System plików FAT32 iPoda nie przyjmuje plików o rozmiarze 4 GiB (4 294 967 296 bajtów) lub większym. "
         u"Za duże pliki:\nKoncert.flac\nŁza.wav\n\n"_s + failureAdvice,
         u"The iPod's FAT32 file system does not take files of 4 GiB (4,294,967,296 bytes) or larger. Files too "
         u"large:\nKoncert.flac\nŁza.wav\n\nSome tracks may already have been uploaded. You can retry the transfer — "
         u"identical files will be skipped."_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppLocalizer::display(c.polish), c.english);
    // This check makes sure translateEnglish actually changes the phrase; otherwise the expected
    // texts built with it would match the Polish trivially.
    EXPECT_NE(AppLocalizer::translateEnglish(u"Nie można odczytać obrazu."_s), u"Nie można odczytać obrazu."_s);
    Defaults::clear();
}

// The music read from the device is what the device pages count and list: once
// a transfer has added files, it no longer matches the disk and is read again
// when next opened; a transfer that only found its files there changes nothing.
TEST_F(Transfer, MusicReadFromTheDeviceIsReadAgainOnceATransferAddsFiles)
{
    // The helper asserts inside; ASSERT_NO_FATAL_FAILURE makes this test stop too.
    ASSERT_NO_FATAL_FAILURE(readTheDeviceAfterOneAlbum());
    model->setLibraryOnDevice(false);
    // One device track is selected, to see whether the selection survives each transfer.
    model->setSelectedOnDevice({model->deviceTracks().first().id});

    // Sending files that are all identical writes nothing, so the device list and the selection
    // stay.
    transferAndWait(single);
    EXPECT_EQ(model->status(), u"Wgrano: 0. Pominięto identyczne: 2."_s);
    EXPECT_EQ(model->deviceTracks().size(), 2);
    EXPECT_EQ(model->selectedOnDevice().size(), 1);

    // Three new files make the list stale: it is emptied along with the selection until it is read
    // again, which then gives 2 + 3 = 5.
    transferAndWait(twoDiscs);
    EXPECT_EQ(model->status(), u"Wgrano: 3. Pominięto identyczne: 0."_s);
    EXPECT_TRUE(model->deviceTracks().isEmpty());
    EXPECT_TRUE(model->selectedOnDevice().isEmpty());
    model->scanDeviceMusic();
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->deviceTracks().size(), 5);
}

// A device track playing while a transfer adds files is still its row's once
// the device's music is read again: its button pauses it rather than starting
// it again.
TEST_F(Transfer, ADeviceTrackPlayingKeepsItsRowWhenTheMusicIsReadAgain)
{
    ASSERT_NO_FATAL_FAILURE(readTheDeviceAfterOneAlbum());
    // Fake audio records players and pauses instead of playing sound.
    const auto audio = installFakeAudio(*model->playback());
    const Track started = model->deviceTracks().at(1);
    model->playback()->play(started, model->deviceTracks());
    ASSERT_TRUE(waitForStart(*model->playback()));
    ASSERT_TRUE(model->playback()->playing());

    // The added files empty the device list while the track keeps playing.
    transferAndWait(twoDiscs);
    ASSERT_TRUE(model->deviceTracks().isEmpty());
    model->scanDeviceMusic();
    ASSERT_TRUE(waitUntilIdle(*model));
    ASSERT_EQ(model->deviceTracks().size(), 5);

    // The row is found by URL, because the list was rebuilt by the rescan.
    const auto row = std::find_if(model->deviceTracks().cbegin(), model->deviceTracks().cend(),
                                  [&](const Track &t) { return t.url == started.url; });
    ASSERT_NE(row, model->deviceTracks().cend());
    // The rescan gives the playing file its old id back, so the row is still that track's.
    EXPECT_EQ(row->id, started.id);
    // The other tracks read have ids of their own.
    EXPECT_EQ(std::count_if(model->deviceTracks().cbegin(), model->deviceTracks().cend(),
                            [&](const Track &t) { return t.id == started.id; }),
              1);
    // Playing the same row pauses it: no new player is made and exactly one pause is recorded.
    model->playback()->play(*row, model->deviceTracks());
    EXPECT_EQ(audio->players.size(), 1);
    EXPECT_FALSE(model->playback()->playing());
    EXPECT_EQ(audio->last()->pauses, 1);
}
