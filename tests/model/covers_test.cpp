/*
 * Exercises the model's cover-art flow. A cover is either downloaded for a search candidate or
 * taken from a picture the user picks or from the album's current artwork. It is then written to
 * the device at once, or held in a cache for the next transfer. The Covers fixture installs an
 * image chooser that records every prompt and answers with whatever `chosen` holds. Helpers build
 * a device-side or computer-side album and make the local HTTP server answer the front-cover path.
 * Each test starts one operation, waits for the model to go idle or drains the worker tasks, then
 * checks status, alert, cache file, stored defaults and the tracks' artwork.
 */
#include "operationstesting.h"

#include "media/coversearch.h"
#include "platform/defaults.h"
#include "platform/sha256.h"
#include "support/imagefixtures.h"
#include "support/qtprinters.h"
#include "support/coverbytes.h"

#include <QDir>
#include <sys/stat.h>

namespace {

// One release-group id shared by candidate() and serveCover(), so the path the download asks for
// is the path the server answers.
const QString releaseGroup = u"0b4ea8f4-7c8c-4b3a-9f55-2d8e3a1c5b77"_s;

// A search result for releaseGroup with the top score; downloadCover builds its request from c.id,
// so only this id reaches the served response.
CoverCandidate candidate()
{
    CoverCandidate c;
    c.id = releaseGroup;
    c.title = u"Album"_s;
    c.artistCredit = {{u"Band"_s}};
    c.score = 100;
    return c;
}

// Takes artist, title and folder from the first track, so `tracks` must not be empty.
Album albumOf(const QList<Track> &tracks)
{
    Album album;
    album.artist = tracks.first().artist;
    album.title = tracks.first().album;
    album.tracks = tracks;
    // As the grouping names albums: by release, not by the first track's folder.
    album.groupID = u"release"_s + QChar(u'\0') + QFileInfo(tracks.first().url).path();
    return album;
}

// The served picture is 300x200, while the tests expect 500x500 wherever the cover is stored, so a
// size check tells the model's re-encoded result apart from the raw download.
QByteArray png(QColor color = QColor(20, 120, 220))
{
    return fixtures::encode(fixtures::solid(300, 200, color), "png");
}

class Covers : public OperationsTest
{
protected:
    // The chooser reads `chosen` when it is called, not when it is installed, so a test may set or
    // change the answer right before chooseArtwork; leaving it empty acts as a cancelled dialog.
    void SetUp() override
    {
        OperationsTest::SetUp();
        model->setImageChooser([this](const QString &prompt) -> std::optional<QString> {
            prompts.append(prompt);
            return chosen;
        });
    }

    // An album of two tracks on the device, shown on the device side.
    Album deviceAlbum()
    {
        QList<Track> tracks = {
            libraryTrack(device.path(u"Music/Band/Album/01 A.mp3"_s), u"Band"_s, u"Album"_s, 1, 1),
            libraryTrack(device.path(u"Music/Band/Album/02 B.mp3"_s), u"Band"_s, u"Album"_s, 1, 2),
        };
        // Both the track list and the shown side are set, so the model treats this album as one on
        // the device.
        model->setDeviceTracks(tracks);
        model->setLibraryOnDevice(true);
        return albumOf(tracks);
    }

    // An album on the computer whose tracks lie in two folders.
    Album libraryAlbum()
    {
        QList<Track> tracks = {
            libraryTrack(library(u"Band/Album/CD1/01 A.mp3"_s), u"Band"_s, u"Album"_s, 1, 1),
            libraryTrack(library(u"Band/Album/CD2/01 B.mp3"_s), u"Guest"_s, u"Album"_s, 2, 1),
        };
        // Only the computer's list is set; the second track has another artist and disc and lies
        // in another folder, which is what the per-folder override check needs.
        model->setTracks(tracks);
        return albumOf(tracks);
    }

    // Registers the answer for the exact front-500 path of releaseGroup; a status other than 200
    // lets a case make the download fail.
    void serveCover(const QByteArray &image, int status = 200)
    {
        HttpServer::Response answer;
        answer.status = status;
        answer.body = image;
        server.setResponse("/release-group/" + releaseGroup.toUtf8() + "/front-500", answer);
    }

    // The cache name is the SHA-256 hex of the album id under Artwork, so one album always maps to
    // one file and a second cover for it overwrites the first.
    QString cacheFile(const Album &album) const
    {
        return support(u"Artwork/"_s + sha256::hex(album.id().toUtf8()) + u".jpg"_s);
    }

    // The override key for a source folder: artist, album and folder path joined by NUL
    // characters, so each folder of a multi-folder album gets its own entry.
    static QString folderKey(const Track &track)
    {
        return track.artist + QChar(u'\0') + track.album + QChar(u'\0') + QFileInfo(track.url).path();
    }

    // Every prompt the chooser was opened with, in order; an empty list proves the chooser was
    // never shown.
    QStringList prompts;
    // What the chooser returns; nullopt stands for a cancelled dialog.
    std::optional<QString> chosen;
};

} // namespace

TEST_F(Covers, ADownloadedCoverGoesOntoTheDeviceAtOnce)
{
    connectDevice();
    const Album album = deviceAlbum();
    serveCover(png());

    model->downloadCover(candidate(), album);
    // Busy and the progress status are set before the download runs, so the caller sees them
    // straight after the call.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->status(), u"Pobieram okładkę…"_s);
    ASSERT_TRUE(waitUntilIdle(*model));

    EXPECT_EQ(model->status(), u"Pobrano i zapisano okładkę na iPodzie."_s);
    EXPECT_FALSE(model->alert());
    // The progress value goes back to 0 once the work is done.
    EXPECT_EQ(model->progress(), 0);
    const QByteArray onDevice = device.read(u"Music/Band/Album/cover.jpeg"_s);
    // The served 300x200 picture arrives as a 500x500 cover.
    EXPECT_EQ(fixtures::decode(onDevice).size(), QSize(500, 500));

    // Cached, remembered for later imports, and shown on the device's tracks.
    QFile cached(cacheFile(album));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), onDevice);
    // A missing map reads as empty, so the lookups below fail cleanly instead of dereferencing
    // nothing.
    const auto overrides = Defaults::stringMap(u"artworkOverrides"_s).value_or(QMap<QString, QString>());
    EXPECT_EQ(overrides.value(album.id()), cacheFile(album));
    // The same cache file is also keyed by the first track's folder, so a later import of that
    // folder picks up the cover.
    EXPECT_EQ(overrides.value(folderKey(album.tracks[0])), cacheFile(album));
    for (const Track &track : model->deviceTracks())
        EXPECT_EQ(track.artwork, onDevice);
    // The remembered source is the release-group page resolved against the test server's base URL,
    // not the image path.
    EXPECT_EQ(Defaults::stringMap(u"coverSources"_s)->value(album.id()),
              server.base().resolved(QUrl(u"release-group/"_s + releaseGroup)).toString());
}

TEST_F(Covers, ADownloadForTheComputerSideWaitsForTheTransfer)
{
    connectDevice();
    const Album album = libraryAlbum();
    serveCover(png());

    model->downloadCover(candidate(), album, false);
    ASSERT_TRUE(waitUntilIdle(*model));

    EXPECT_EQ(model->status(), u"Pobrano okładkę; zostanie wgrana razem z albumem."_s);
    // No Music folder on the device proves nothing was written there yet.
    EXPECT_FALSE(device.exists(u"Music"_s));
    for (const Track &track : model->tracks()) {
        ASSERT_TRUE(track.artwork);
        // Every computer-side track carries the resized 500x500 cover.
        EXPECT_EQ(fixtures::decode(fixtures::coverBytes(track)).size(), QSize(500, 500));
    }
    // One entry per source folder, each keyed by the track's own artist.
    const auto overrides = *Defaults::stringMap(u"artworkOverrides"_s);
    // Three entries: the two folder keys checked below, one for each of CD1 and CD2, plus one
    // more; the test above also shows an entry stored under album.id().
    EXPECT_EQ(overrides.size(), 3);
    EXPECT_EQ(overrides.value(folderKey(album.tracks[0])), cacheFile(album));
    EXPECT_EQ(overrides.value(folderKey(album.tracks[1])), cacheFile(album));
    EXPECT_TRUE(folderKey(album.tracks[1]).startsWith(u"Guest"_s));
}

TEST_F(Covers, AFailedDownloadOnlyReportsInTheStatus)
{
    struct Case {
        const char *what;
        int status;
        bool device;
        QString text;
    } cases[] = {
        {"the device side without a device", 200, false, u"Nie udało się pobrać okładki: Podłącz iPoda."_s},
        {"no front cover", 404, true,
         u"Nie udało się pobrać okładki: To wydanie nie ma dostępnej przedniej okładki. Wybierz inny wynik lub własny obraz."_s},
    };
    for (const Case &c : cases) {
        // A known coverSources value is seeded before each case, so the check below proves a
        // failed download leaves it untouched.
        Defaults::setStringMap(u"coverSources"_s, {{u"x"_s, u"y"_s}});
        // The first case leaves the device unconnected; the second connects it, and it stays
        // connected for any case after.
        if (c.device)
            connectDevice();
        const Album album = deviceAlbum();
        serveCover(png(), c.status);

        model->downloadCover(candidate(), album, true);
        ASSERT_TRUE(waitUntilIdle(*model)) << c.what;
        EXPECT_EQ(model->status(), c.text) << c.what;
        // A failed download shows only in the status line; the alert stays empty, unlike a failed
        // choice further down.
        EXPECT_FALSE(model->alert()) << c.what;
        EXPECT_EQ(Defaults::stringMap(u"coverSources"_s), (QMap<QString, QString>{{u"x"_s, u"y"_s}})) << c.what;
        EXPECT_FALSE(Defaults::contains(u"artworkOverrides"_s)) << c.what;
        EXPECT_FALSE(QFile::exists(cacheFile(album))) << c.what;
        EXPECT_FALSE(device.exists(u"Music/Band/Album/cover.jpeg"_s)) << c.what;
        for (const Track &track : model->deviceTracks())
            EXPECT_FALSE(track.artwork) << c.what;
    }
}

TEST_F(Covers, AChosenPictureIsPreparedForTheNextTransfer)
{
    const Album album = libraryAlbum();
    // The picture lies outside the device tree, as a file picked from the computer would.
    chosen = device.outside(u"Pictures/front.png"_s);
    QDir().mkpath(QFileInfo(*chosen).path());
    QFile file(*chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png());
    file.close();

    // The false argument asks for a picked picture rather than the current artwork, so the chooser
    // opens.
    model->chooseArtwork(album, false);
    EXPECT_EQ(prompts, QStringList{u"Dodaj okładkę"_s});
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->status(), u"Przygotowuję okładkę…"_s);
    ASSERT_TRUE(waitUntilIdle(*model));

    EXPECT_EQ(model->status(), u"Okładka przygotowana; zostanie wgrana razem z albumem."_s);
    EXPECT_FALSE(model->alert());
    for (const Track &track : model->tracks()) {
        ASSERT_TRUE(track.artwork);
        // FF D8 is the JPEG start-of-image marker: the PNG was re-encoded to JPEG for the tracks.
        EXPECT_TRUE(fixtures::coverBytes(track).startsWith("\xFF\xD8"));
    }

    // A second picture for the same album replaces the cached one.
    file.open(QIODevice::WriteOnly);
    file.write(png(QColor(250, 250, 0)));
    file.close();
    model->chooseArtwork(album, false);
    ASSERT_TRUE(waitUntilIdle(*model));
    // Exactly one file remains under Artwork, named for this album, so the second picture
    // overwrote the first.
    EXPECT_EQ(QDir(support(u"Artwork"_s)).entryList(QDir::Files), QStringList{QFileInfo(cacheFile(album)).fileName()});
    QFile cached(cacheFile(album));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    // A pixel well inside the 500x500 result has the new yellow colour, not the first picture's
    // blue.
    EXPECT_TRUE(fixtures::near(fixtures::decode(cached.readAll()).pixelColor(250, 250), QColor(250, 250, 0)));
}

TEST_F(Covers, TheCurrentArtworkIsWrittenToTheDeviceOnTheDeviceSide)
{
    connectDevice();
    Album album = deviceAlbum();
    const QByteArray art = fixtures::jpeg(800, 800);
    QList<Track> tracks = album.tracks;
    // Only the second track carries artwork; the current-artwork path must find it on any track,
    // not only the first.
    tracks[1].artwork = art;
    album.tracks = tracks;
    // The cover it replaces is kept on the computer.
    device.writeFile(u"Music/Band/Album/cover.jpeg"_s, fixtures::jpeg(100, 100));

    // With true the model uses the album's own artwork, so no chooser opens.
    model->chooseArtwork(album, true);
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_EQ(model->status(), u"Okładka zapisana na iPodzie. Poprzednie obrazy mają kopię na komputerze."_s);
    // The 800x800 artwork is written as 500x500, replacing the 100x100 cover that was there.
    EXPECT_EQ(fixtures::decode(device.read(u"Music/Band/Album/cover.jpeg"_s)).size(), QSize(500, 500));
    // Exactly one Covers-* backup folder holds what was replaced.
    EXPECT_EQ(QDir(support(u"Backups"_s)).entryList({u"Covers-*"_s}, QDir::Dirs).size(), 1);
}

TEST_F(Covers, AFailedChoiceShowsTheErrorInTheAlert)
{
    struct Case {
        const char *what;
        QByteArray picture;
        QString alert;
    } cases[] = {
        {"the device side without a device", png(), u"Podłącz iPoda."_s},
        {"not a picture", "plain text, not an image", u"Nie można odczytać obrazu."_s},
    };
    for (const Case &c : cases) {
        // deviceAlbum puts the model on the device side without connecting a device.
        const Album album = deviceAlbum();
        chosen = device.outside(u"Pictures/picked"_s);
        QDir().mkpath(QFileInfo(*chosen).path());
        QFile file(*chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.picture);
        file.close();

        model->chooseArtwork(album, false);
        ASSERT_TRUE(waitUntilIdle(*model)) << c.what;
        EXPECT_EQ(model->alert(), c.alert) << c.what;
        // Both cases share one status line; only the alert carries the reason.
        EXPECT_EQ(model->status(), u"Nie udało się zapisać okładki"_s) << c.what;
        EXPECT_FALSE(QFile::exists(cacheFile(album))) << c.what;
        EXPECT_FALSE(Defaults::contains(u"artworkOverrides"_s)) << c.what;
        for (const Track &track : model->deviceTracks())
            EXPECT_FALSE(track.artwork) << c.what;
    }
}

TEST_F(Covers, NothingHappensWithoutAPicture)
{
    const Album album = libraryAlbum();
    struct Case {
        const char *what;
        // Whether chooseArtwork is asked for the current artwork instead of opening the chooser.
        bool current;
        std::optional<QString> chosen;
        // Marks another operation as running; in that case the model must refuse the work even
        // though a picture exists.
        bool busy;
    } cases[] = {
        {"current artwork but none there", true, std::nullopt, false},
        {"chooser cancelled", false, std::nullopt, false},
        {"unreadable file", false, device.outside(u"missing.png"_s), false},
        {"a folder", false, device.base(), false},
        {"a named pipe", false, device.outside(u"pipe.png"_s), false},
        {"another operation running", true, std::nullopt, true},
    };
    // A pipe is never opened in a way that waits for a writer.
    ASSERT_EQ(::mkfifo(device.outside(u"pipe.png"_s).toUtf8().constData(), 0644), 0);
    for (const Case &c : cases) {
        chosen = c.chosen;
        // A preset busy flag stands for another operation already running.
        model->setBusy(c.busy);
        // A sentinel status that must survive each case, proving nothing was reported.
        model->setStatus(u"przed"_s);
        Album withArt = album;
        if (c.busy) {
            QList<Track> tracks = withArt.tracks;
            // Gives the busy case real artwork, so only the busy flag can stop the current-artwork
            // path.
            tracks[0].artwork = png();
            withArt.tracks = tracks;
        }
        model->chooseArtwork(withArt, c.current);
        // The download is tried as well while busy, and must neither start nor send a request.
        if (c.busy)
            model->downloadCover(candidate(), withArt);
        // A chosen file is looked at by a worker; once it has been, nothing shows.
        drainWork();
        EXPECT_EQ(model->busy(), c.busy) << c.what;
        EXPECT_EQ(model->status(), u"przed"_s) << c.what;
        EXPECT_FALSE(model->alert()) << c.what;
        // Clears the simulated operation so it does not leak into the next case.
        model->setBusy(false);
    }
    drainWork();
    // No case may create the Artwork folder or contact the server, checked once all cases have
    // run.
    EXPECT_FALSE(QDir(support(u"Artwork"_s)).exists());
    EXPECT_TRUE(server.requests().isEmpty());
}

// The picture may lie on a slow or hung disk (a network share, a USB stick):
// the main thread never looks at it, even to tell whether it is a file.
TEST_F(Covers, AChosenPictureIsLookedAtOnlyByAWorker)
{
    const Album album = libraryAlbum();
    chosen = device.outside(u"Pictures/front.png"_s);
    QDir().mkpath(QFileInfo(*chosen).path());
    // While `held` lives, the worker's look at the picture is kept from running, until
    // held.release() below.
    FilePoolHeld held;

    model->chooseArtwork(album, false);
    // The model is already busy, with the preparing status, before anything has read the picture.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->status(), u"Przygotowuję okładkę…"_s);
    // The picture is saved only now: had the main thread looked for it, it
    // would have found nothing there.
    QFile file(*chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png());
    file.close();
    // Only now may the worker run; drainWork waits for it to finish.
    held.release();
    drainWork();

    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->status(), u"Okładka przygotowana; zostanie wgrana razem z albumem."_s);
    EXPECT_FALSE(model->alert());
    for (const Track &track : model->tracks())
        EXPECT_TRUE(track.artwork);
    EXPECT_TRUE(QFile::exists(cacheFile(album)));
}

TEST_F(Covers, AnOperationStartedWhileThePickerWasOpenIsNotOverlapped)
{
    const Album album = libraryAlbum();
    const QString picture = device.outside(u"Pictures/front.png"_s);
    QDir().mkpath(QFileInfo(picture).path());
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png());
    file.close();
    // The event loop runs under the dialog; here another operation starts meanwhile.
    model->setImageChooser([&](const QString &) -> std::optional<QString> {
        // The chooser itself starts another operation, as one started from the event loop under an
        // open dialog would.
        model->setBusy(true);
        model->setStatus(u"Kopiuję"_s);
        return picture;
    });

    model->chooseArtwork(album, false);
    // The busy flag and status belong to the other operation; chooseArtwork must see busy after
    // the chooser returns and drop its own work.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->status(), u"Kopiuję"_s);
    // Runs the event loop for 200 ms, so any cover work that had been queued would have time to
    // finish and show.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    // Nothing of the cover work ran: no cache, no artwork, and the other operation still owns busy.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->status(), u"Kopiuję"_s);
    EXPECT_FALSE(model->alert());
    EXPECT_FALSE(QDir(support(u"Artwork"_s)).exists());
    for (const Track &track : model->tracks())
        EXPECT_FALSE(track.artwork);
    // Ends the simulated operation so the fixture's teardown finds the model idle.
    model->setBusy(false);
}

TEST_F(Covers, ThePromptFollowsTheInterfaceLanguage)
{
    // With the interface language set to English, the chooser's prompt is translated.
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    model->chooseArtwork(libraryAlbum(), false);
    EXPECT_EQ(prompts, QStringList{u"Add Cover"_s});
}

// A plain test without the fixture, so it clears the stored defaults itself before and after.
TEST(CoverTexts, ReadInEnglish)
{
    Defaults::clear();
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    const QString texts[] = {
        u"Pobieram okładkę…"_s,
        u"Przygotowuję okładkę…"_s,
        u"Pobrano i zapisano okładkę na iPodzie."_s,
        u"Pobrano okładkę; zostanie wgrana razem z albumem."_s,
        u"Okładka zapisana na iPodzie. Poprzednie obrazy mają kopię na komputerze."_s,
        u"Okładka przygotowana; zostanie wgrana razem z albumem."_s,
        u"Nie udało się zapisać okładki"_s,
        u"Podłącz iPoda."_s,
    };
    // Each listed message must have an English display text differing from its source.
    for (const QString &text : texts)
        EXPECT_NE(AppLocalizer::display(text), text) << text.toStdString();
    // A composite message is translated as its prefix and its reason separately, then joined.
    EXPECT_EQ(AppLocalizer::display(u"Nie udało się pobrać okładki: Podłącz iPoda."_s),
              u"Could not download the cover: Connect your iPod."_s);
    Defaults::clear();
}
