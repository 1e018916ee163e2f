/*
 * Tests the album detail sheet (AlbumDetailView). The sheet finds its album by id in the fixture's
 * model and follows the model as tracks, side, busy state and status change. The AlbumSheet
 * fixture builds a one-disc FLAC album or a two-disc MP3 album, groups them to get the album id,
 * and opens a shown, exposed sheet tied to the fixture's workspace, which records URLs opened and
 * files revealed. Widgets are found by their visible Polish text, or through t when English is
 * set. The tests cover the info line, queueing, uploading, listening, the cover source link, disc
 * layout, text clamping and the nested cover search, and save screenshots in both palettes and
 * languages.
 */
#include "ui/album/albumdetail.h"

#include "albumtesting.h"
#include "media/albumgrouping.h"
#include "model/coverlookup.h"
#include "ui/album/clampedtext.h"
#include "platform/text.h"
#include "ui/album/coversearchview.h"
#include "ui/album/disctracklist.h"
#include "ui/library/librarytexts.h"
#include "ui/library/tracklist.h"
#include "ui/shell/pages.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QSignalSpy>
#include <QTest>

using namespace albumtesting;

namespace {

// Returns the first descendant button whose text matches exactly, hidden or not, or nullptr when
// none does; visibility is checked separately with shown.
QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A button is shown when it and everything above it are.
bool shown(QWidget *widget)
{
    // Accepts nullptr so the results of button and labelWith can be passed straight in.
    return widget && widget->isVisible();
}

// Matches by substring and skips hidden labels, so a label that exists but is hidden counts as
// absent.
QLabel *labelWith(QWidget *root, const QString &text)
{
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->text().contains(text) && l->isVisible())
            return l;
    return nullptr;
}

class AlbumSheet : public SheetTest
{
protected:
    // Three tracks on disc 1. The second can be marked as having embedded art, and the third has
    // no year, so the album's year comes from the first track.
    QList<Track> oneDisc(std::optional<QByteArray> artwork = std::nullopt, bool embedded = false)
    {
        return albumTracks(folder(u"Nightfall/Athenian Echoes"_s), u"Nightfall"_s, u"Athenian Echoes"_s,
                           {{u"Aye Aye Aye"_s, 1, 1, 245.2, u"FLAC"_s, u"1995"_s, 31'500'000},
                            {u"Ishtar (Celebrate Your Beauty)"_s, 1, 2, 301, u"FLAC"_s, u"1996"_s, 38'250'000, embedded},
                            {u"The Vineyard"_s, 1, 3, 280, u"FLAC"_s, QString(), 35'000'000}},
                           std::move(artwork));
    }

    // Eight MP3 tracks, four on each of two discs, lasting 201 to 204 seconds. Titles and album
    // name use Polish letters to exercise non-ASCII text.
    QList<Track> twoDiscs()
    {
        QList<TrackSpec> specs;
        for (int disc = 1; disc <= 2; ++disc)
            for (int n = 1; n <= 4; ++n)
                specs.append({u"Część %1.%2 — żółć"_s.arg(disc).arg(n), disc, n, 200.0 + n, u"MP3"_s, QString(),
                              8'000'000});
        return albumTracks(folder(u"Kult/Ostateczny krach"_s), u"Kult"_s, u"Ostateczny krach systemu korporacji"_s,
                           specs);
    }

    // Expects the tracks to group into exactly one album and returns that album's id.
    static QString idOf(const QList<Track> &tracks)
    {
        const QList<Album> albums = AlbumGrouping::albums(tracks);
        EXPECT_EQ(albums.size(), 1);
        return albums.first().id();
    }

    // side left empty makes the sheet follow the window's side; true pins it to the device side.
    std::unique_ptr<AlbumDetailView> open(const QString &id, std::optional<bool> side = std::nullopt)
    {
        auto sheet = std::make_unique<AlbumDetailView>(model.get(), id, side, nullptr, &workspace);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }

    // Translates a Polish source string, so lookups by text still work once setEnglish(true) is in
    // force.
    QString t(const QString &polish) const { return kit::tr(polish); }
};

} // namespace

TEST(AlbumDetailText, infoLineTakesTheYearOfTheFirstTrackOnly)
{
    QTemporaryDir dir;
    // Two tracks of 59.9 s and 3600.5 s, 3660.4 s in all, which shows as 1:01:00; their sizes add
    // up to 3.5 MB.
    const auto album = [&](const QString &firstYear, const QString &laterYear) {
        Album a;
        a.tracks = albumTracks(dir.filePath(u"A"_s), u"A"_s, u"B"_s,
                               {{u"1"_s, 1, 1, 59.9, u"MP3"_s, firstYear, 1'500'000},
                                {u"2"_s, 1, 2, 3600.5, u"MP3"_s, laterYear, 2'000'000}});
        return a;
    };
    EXPECT_EQ(AlbumDetailView::infoLine(album(u"2001"_s, QString())), u"2001 · Utwory: 2 · 1:01:00 · 3.5 MB"_s);
    // With the year only on the second track, no year is shown at all.
    EXPECT_EQ(AlbumDetailView::infoLine(album(QString(), u"2001"_s)), u"Utwory: 2 · 1:01:00 · 3.5 MB"_s);
    // An empty album still gives the count, a zero duration and the byte formatter's text for 0.
    EXPECT_EQ(AlbumDetailView::infoLine(Album()), u"Utwory: 0 · 0:00 · "_s + text::byteCount(0));
}

TEST_F(AlbumSheet, anUnknownAlbumShowsTheNoticeUntilItArrives)
{
    const QList<Track> tracks = oneDisc();
    // The sheet is opened before the model holds the album, so it starts on the notice with only
    // Done available.
    auto sheet = open(idOf(tracks));
    EXPECT_TRUE(shown(labelWith(sheet.get(), u"Album nie jest już dostępny w tej bibliotece."_s)));
    EXPECT_FALSE(shown(button(sheet.get(), u"Odsłuchaj album"_s)));
    EXPECT_TRUE(shown(button(sheet.get(), u"Gotowe"_s)));

    // The sheet follows the model: the album comes, then is forgotten.
    model->setTracks(tracks);
    EXPECT_TRUE(shown(button(sheet.get(), u"Odsłuchaj album"_s)));
    EXPECT_FALSE(shown(labelWith(sheet.get(), u"Album nie jest już dostępny"_s)));
    // 245.2 + 301 + 280 = 826.2 s gives 13:46; 31.5 + 38.25 + 35 million bytes gives 104.8 MB.
    EXPECT_TRUE(shown(labelWith(sheet.get(), u"1995 · Utwory: 3 · 13:46 · 104.8 MB"_s)));
    model->setTracks({});
    EXPECT_TRUE(shown(labelWith(sheet.get(), u"Album nie jest już dostępny w tej bibliotece."_s)));
}

TEST_F(AlbumSheet, theLookupIgnoresTheLibraryFiltersAndFollowsTheWindowsSide)
{
    const QList<Track> tracks = oneDisc();
    model->setTracks(tracks);
    // Search, format and hi-res filters that would hide every track do not hide the album from the
    // sheet.
    model->setSearch(u"nothing matches this"_s);
    model->setFormatFilter(u"MP3"_s);
    model->setHiResOnly(true);
    auto sheet = open(idOf(tracks));
    ASSERT_TRUE(sheet->album());
    EXPECT_EQ(sheet->album()->tracks.size(), 3);

    // Switching the window to the device side empties the sheet until the device has the tracks.
    // On that side the playlist button replaces the upload button.
    model->setLibraryOnDevice(true);
    EXPECT_FALSE(sheet->album());
    model->setDeviceTracks(tracks);
    EXPECT_TRUE(sheet->album());
    EXPECT_TRUE(shown(button(sheet.get(), u"Dodaj album do playlisty"_s)));
    EXPECT_FALSE(shown(button(sheet.get(), u"Wgraj album"_s)));
}

TEST_F(AlbumSheet, fromCoverFlowTheDeviceSideHoldsWhateverTheWindowShows)
{
    const QList<Track> tracks = oneDisc();
    model->setDeviceTracks(tracks);
    model->setLibraryOnDevice(false);
    const TavoModel::UuidSet earlier{QUuid::createUuid()};
    model->setSelectedOnDevice(earlier);
    // The sheet is pinned to the device side while the window shows the computer, so the queue
    // button stays hidden.
    auto sheet = open(idOf(tracks), true);
    ASSERT_TRUE(sheet->album());
    EXPECT_FALSE(shown(button(sheet.get(), u"Dodaj album do kolejki"_s)));

    // Track toggles act on the device's choice, not on the upload queue.
    QTreeView *list = sheet->flatList()->list();
    // Clicks the centre of the choice cell in the first row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, TrackListModel::choice)).center());
    EXPECT_TRUE(model->queued().isEmpty());
    EXPECT_TRUE(model->selectedOnDevice().contains(tracks[0].id));

    QSignalSpy finished(sheet.get(), &QDialog::finished);
    QTest::mouseClick(button(sheet.get(), u"Dodaj album do playlisty"_s), Qt::LeftButton);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(model->section(), Section::playlists);
    // Adding the album to the playlist keeps the earlier selection and adds every album track. It
    // also finishes the sheet and switches to the playlists section.
    TavoModel::UuidSet expected = earlier;
    for (const Track &track : tracks)
        expected.insert(track.id);
    EXPECT_EQ(model->selectedOnDevice(), expected);
}

TEST_F(AlbumSheet, queueingTwiceKeepsTheAlbumQueuedAndUploadNeedsADevice)
{
    const QList<Track> tracks = oneDisc();
    model->setTracks(tracks);
    auto sheet = open(idOf(tracks));
    QPushButton *enqueue = button(sheet.get(), u"Dodaj album do kolejki"_s);
    QTest::mouseClick(enqueue, Qt::LeftButton);
    QTest::mouseClick(enqueue, Qt::LeftButton);
    // The second click does not undo the first: the three tracks remain queued.
    EXPECT_EQ(model->queued().size(), 3);
    // With no device connected, upload stays disabled while queueing does not.
    EXPECT_FALSE(button(sheet.get(), u"Wgraj album"_s)->isEnabled()) << "no device";
    EXPECT_TRUE(enqueue->isEnabled());
}

TEST_F(AlbumSheet, whileBusyToolsAndActionsAreDisabledButDoneIsNot)
{
    const QList<Track> tracks = oneDisc(fixtures::jpeg(40, 40));
    model->setTracks(tracks);
    // A stored cover source makes the source link appear, so the busy check covers it too.
    Defaults::setStringMap(u"coverSources"_s, {{idOf(tracks), u"https://musicbrainz.org/release-group/x"_s}});
    auto sheet = open(idOf(tracks));
    // The prepare button appears only once the artwork has been read, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return shown(button(sheet.get(), u"Przygotuj obecną dla Rockbox"_s)); }));
    const QStringList controls = {u"Dodaj / zmień okładkę…"_s, u"Znajdź w sieci…"_s, u"Przygotuj obecną dla Rockbox"_s,
                                  u"Odsłuchaj album"_s,          u"Dodaj album do kolejki"_s, u"Wgraj album"_s,
                                  u"Pokaż w menedżerze plików"_s};
    model->setBusy(true);
    for (const QString &text : controls)
        EXPECT_FALSE(button(sheet.get(), text)->isEnabled()) << text.toStdString();
    // Done and the source link stay usable while every listed tool and action is disabled.
    EXPECT_TRUE(button(sheet.get(), u"Gotowe"_s)->isEnabled());
    EXPECT_TRUE(labelWith(sheet.get(), u"Źródło pobranej okładki"_s)->isEnabled());
    model->setBusy(false);
    EXPECT_TRUE(button(sheet.get(), u"Odsłuchaj album"_s)->isEnabled());
}

TEST_F(AlbumSheet, thePrepareButtonAndTheEmbeddedNoteFollowTheTracks)
{
    QList<Track> tracks = oneDisc(std::nullopt, true);
    model->setTracks(tracks);
    auto sheet = open(idOf(tracks));
    const QString note = u"Rockbox może najpierw wyświetlić okładkę osadzoną w utworze."_s;
    // With no artwork but an embedded picture, the note shows and there is nothing to prepare.
    EXPECT_FALSE(shown(button(sheet.get(), u"Przygotuj obecną dla Rockbox"_s)));
    EXPECT_TRUE(shown(labelWith(sheet.get(), note)));

    for (Track &track : tracks) {
        track.artwork = fixtures::jpeg(300, 200);
        track.hasEmbeddedArt = false;
    }
    model->setTracks(tracks);
    // Real artwork with no embedded picture brings the prepare button and hides the note, after
    // the artwork is read.
    ASSERT_TRUE(waitUntil([&] { return shown(button(sheet.get(), u"Przygotuj obecną dla Rockbox"_s)); }));
    EXPECT_FALSE(shown(labelWith(sheet.get(), note)));

    // Bytes that are no picture leave the album without artwork.
    for (Track &track : tracks)
        track.artwork = QByteArray("not a picture");
    model->setTracks(tracks);
    ASSERT_TRUE(waitUntil([&] { return !shown(button(sheet.get(), u"Przygotuj obecną dla Rockbox"_s)); }));
}

TEST_F(AlbumSheet, theSourceLinkShowsOnlyForAWebAddressAndOpensIt)
{
    const QList<Track> tracks = oneDisc();
    model->setTracks(tracks);
    const QString id = idOf(tracks);
    const struct {
        QString stored;
        bool linked;
    } cases[] = {
        {u"https://musicbrainz.org/release-group/4a9421e6-9def-4616-82bf-674d5a5c7a29"_s, true},
        {u"http://example.org/page"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"not an address"_s, false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        workspace.opened.clear();
        // A second entry in the map checks that the link is chosen by this album's id. Only http
        // and https addresses give a link.
        Defaults::setStringMap(u"coverSources"_s, {{id, c.stored}, {u"other"_s, u"https://a.org/"_s}});
        auto sheet = open(id);
        QLabel *link = labelWith(sheet.get(), u"Źródło pobranej okładki"_s);
        EXPECT_EQ(link != nullptr, c.linked) << c.stored.toStdString();
        if (link) {
            // Emitting linkActivated stands for a click; the workspace records the URL opened.
            emit link->linkActivated(c.stored);
            ASSERT_EQ(workspace.opened.size(), 1);
            EXPECT_EQ(workspace.opened.first(), QUrl(c.stored));
        }
    }
    // A plain string stored instead of a map must not produce a link.
    Defaults::setString(u"coverSources"_s, u"a plain text"_s);
    auto sheet = open(id);
    EXPECT_FALSE(labelWith(sheet.get(), u"Źródło pobranej okładki"_s));
}

// The keyboard's stop on the source link is the link itself, from either
// direction, where Return opens it; the next Tab or Shift+Tab leaves it.
TEST_F(AlbumSheet, theSourceLinkIsOneTabStopThatReturnOpens)
{
    const QList<Track> tracks = oneDisc();
    model->setTracks(tracks);
    const QString id = idOf(tracks);
    const QString address = u"https://musicbrainz.org/release-group/4a9421e6-9def-4616-82bf-674d5a5c7a29"_s;
    Defaults::setStringMap(u"coverSources"_s, {{id, address}});
    auto sheet = open(id);
    sheet->activateWindow();
    QLabel *link = labelWith(sheet.get(), u"Źródło pobranej okładki"_s);
    ASSERT_TRUE(link);
    // Runs the same checks arriving forward with Tab and backward with Shift+Tab.
    for (const Qt::FocusReason arriving : {Qt::TabFocusReason, Qt::BacktabFocusReason}) {
        const bool forward = arriving == Qt::TabFocusReason;
        workspace.opened.clear();
        link->setFocus(arriving);
        ASSERT_EQ(QApplication::focusWidget(), link) << forward;
        // The whole link text is selected, which shows the link itself holds the focus.
        EXPECT_EQ(link->selectedText(), u"Źródło pobranej okładki"_s) << forward;
        QTest::keyClick(link, Qt::Key_Return);
        ASSERT_EQ(workspace.opened.size(), 1) << forward;
        EXPECT_EQ(workspace.opened.first(), QUrl(address)) << forward;
        // Moving on in the same direction must leave the label rather than stop inside it.
        QTest::keyClick(link, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        EXPECT_NE(QApplication::focusWidget(), link) << forward;
    }
}

TEST_F(AlbumSheet, listeningRevealingAndTheStatusLine)
{
    const QList<Track> tracks = oneDisc();
    model->setTracks(tracks);
    auto sheet = open(idOf(tracks));
    QTest::mouseClick(button(sheet.get(), u"Odsłuchaj album"_s), Qt::LeftButton);
    // Listening starts at the first track, queues all three and plays them.
    ASSERT_TRUE(waitForStart(*model->playback()));
    ASSERT_TRUE(model->playback()->current());
    EXPECT_EQ(model->playback()->current()->id, tracks[0].id);
    EXPECT_EQ(model->playback()->queue().size(), 3);
    EXPECT_TRUE(model->playback()->playing());
    // Once more on the loaded first track: a pause, not a new start.
    QTest::mouseClick(button(sheet.get(), u"Odsłuchaj album"_s), Qt::LeftButton);
    EXPECT_FALSE(model->playback()->playing());
    // The pause reused the player: still only one was created.
    EXPECT_EQ(audio->players.size(), 1);

    QTest::mouseClick(button(sheet.get(), u"Pokaż w menedżerze plików"_s), Qt::LeftButton);
    ASSERT_EQ(workspace.revealed.size(), 1);
    // Reveal asks for all three files in one call, in track order.
    EXPECT_EQ(workspace.revealed.first(), QStringList({tracks[0].url, tracks[1].url, tracks[2].url}));

    model->setStatus(u"Odczytano utwory: 12"_s);
    EXPECT_TRUE(shown(labelWith(sheet.get(), u"Odczytano utwory: 12"_s)));
}

TEST_F(AlbumSheet, twoDiscsAreListedPerDiscAndOneDiscAsOneList)
{
    // The two-disc tracks come first, so the first eight belong to that album and the rest to the
    // one-disc album.
    model->setTracks(twoDiscs() + oneDisc());
    auto two = open(idOf(model->tracks().mid(0, 8)));
    // The two-disc album uses the per-disc list and hides the flat one; the one-disc album does
    // the opposite.
    EXPECT_TRUE(two->trackList()->trackModel()->byDisc());
    EXPECT_EQ(two->trackList()->trackModel()->rowCount(), 4);
    EXPECT_TRUE(shown(two->trackList()));
    EXPECT_FALSE(shown(two->flatList()));
    auto one = open(idOf(model->tracks().mid(8)));
    EXPECT_FALSE(shown(one->trackList()));
    ASSERT_TRUE(shown(one->flatList()));
    EXPECT_EQ(one->flatList()->rows()->rowCount(), 3);
}

TEST_F(AlbumSheet, aOneDiscCompilationShowsTheTrackListWithItsColumnsArtistsAndHiResMarks)
{
    // Tracks of several artists in one disc folder group as one album of one disc.
    QList<Track> tracks =
        albumTracks(folder(u"Składanka/CD1"_s), u"Kasia Kowalska"_s, u"Przeboje lata"_s,
                    {{u"Pierwsza"_s, 1, 1, 200}, {u"Druga"_s, 1, 2, 210}, {u"Trzecia"_s, 1, 3, 220}});
    // Each track gets a different artist, and only the second is 24-bit at 96 kHz.
    const QStringList artists{u"Kasia Kowalska"_s, u"Lady Pank"_s, u"Perfect"_s};
    for (int i = 0; i < tracks.size(); ++i) {
        tracks[i].artist = artists[i];
        tracks[i].info.bitDepth = i == 1 ? 24 : 16;
        tracks[i].info.sampleRate = i == 1 ? 96'000 : 44'100;
    }
    model->setTracks(tracks);
    auto sheet = open(idOf(tracks));
    ASSERT_TRUE(sheet->album());
    // Mixed artists make the album's artist the various-artists label.
    EXPECT_EQ(sheet->album()->artist, u"Różni wykonawcy"_s);
    ASSERT_EQ(sheet->album()->discs().size(), 1);
    EXPECT_FALSE(shown(sheet->trackList()));
    ASSERT_TRUE(shown(sheet->flatList()));

    QTreeView *list = sheet->flatList()->list();
    EXPECT_TRUE(list->header()->isVisible());
    QStringList titles;
    for (int c = 0; c < TrackListModel::columnCount_; ++c)
        titles << list->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({u"Utwór"_s, u"Czas"_s, u"Format"_s, u"Parametry"_s, u"Wybór"_s}));

    // Each row names its own artist beside the album; only the 24-bit track's parameters are orange.
    QApplication::processEvents();
    const QImage shot = list->viewport()->grab().toImage();
    const QColor orange = kit::orange(list->palette());
    auto orangePixels = [&](int row) {
        const QRect cell = list->visualRect(list->model()->index(row, TrackListModel::parameters));
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                // Scales widget coordinates to image coordinates, because the grab can be larger
                // than the widget on high-density screens.
                const QColor c = shot.pixelColor(x * shot.width() / list->viewport()->width(),
                                                 y * shot.height() / list->viewport()->height());
                // A pixel counts as orange when every channel is within 40 of the palette's
                // orange.
                count += qAbs(c.red() - orange.red()) < 40 && qAbs(c.green() - orange.green()) < 40 &&
                         qAbs(c.blue() - orange.blue()) < 40;
            }
        return count;
    };
    for (int row = 0; row < 3; ++row) {
        const Track &track = sheet->flatList()->rows()->track(row);
        EXPECT_EQ(library::secondLine(track), track.artist + u" · Przeboje lata"_s);
        EXPECT_TRUE(artists.contains(track.artist));
        if (track.info.bitDepth > 16)
            EXPECT_GT(orangePixels(row), 5) << row;
        else
            EXPECT_EQ(orangePixels(row), 0) << row;
    }

    // The toggle queues the track on the computer's side.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(2, TrackListModel::choice)).center());
    // The sheet is not pinned and the window shows the computer, so the toggle queues this one
    // track.
    EXPECT_EQ(model->queued(), TavoModel::UuidSet({sheet->flatList()->rows()->track(2).id}));
}

TEST_F(AlbumSheet, escapeAndDoneFinishTheSheet)
{
    const QList<Track> tracks = oneDisc();
    model->setTracks(tracks);
    // Runs once with the Done button and once with Escape; each must finish the sheet exactly
    // once.
    for (bool escape : {false, true}) {
        auto sheet = open(idOf(tracks));
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        if (escape)
            QTest::keyClick(sheet.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(button(sheet.get(), u"Gotowe"_s), Qt::LeftButton);
        EXPECT_EQ(finished.size(), 1);
    }
}

TEST_F(AlbumSheet, theShellsHookBuildsTheSheetForTheAlbum)
{
    const QList<Track> tracks = oneDisc();
    model->setTracks(tracks);
    // The shell's hook gives the sheet no side of its own.
    std::unique_ptr<QDialog> sheet(sheets::albumDetail(model.get(), AlbumGrouping::albums(tracks).first(), nullptr));
    auto *detail = qobject_cast<AlbumDetailView *>(sheet.get());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->albumID(), idOf(tracks));
    model->setLibraryOnDevice(true);
    // After the switch to the device side, which holds no tracks, the sheet has no album.
    EXPECT_FALSE(detail->album()) << "no side of its own: it follows the window";
}

TEST_F(AlbumSheet, theNestedSearchGetsTheSidesValueAndDiesWithTheSheetMidRequest)
{
    HttpServer::Response never;
    // The cover server never answers, so the search stays in flight while the album goes and the
    // sheet is destroyed.
    never.hang = true;
    server.setResponse("/ws/2/release-group/", never);
    const QList<Track> tracks = oneDisc();
    model->setDeviceTracks(tracks);
    model->setLibraryOnDevice(true);
    auto sheet = open(idOf(tracks));
    QTest::mouseClick(button(sheet.get(), u"Znajdź w sieci…"_s), Qt::LeftButton);
    ASSERT_TRUE(sheet->coverSearch());
    // The nested search inherits the sheet's device side.
    EXPECT_EQ(sheet->coverSearch()->onDeviceOverride(), std::optional<bool>(true));
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    EXPECT_TRUE(sheet->coverSearch()->searching());

    // The album goes: the nested sheet shows nothing and stops looking.
    model->setDeviceTracks({});
    EXPECT_FALSE(sheet->coverSearch()->searching());
    model->setDeviceTracks(tracks);

    // Destroys the sheet while the request is still pending. Once the background work has drained,
    // the model must not be left busy and the device tracks must be untouched.
    sheet.reset();
    drainWork();
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->deviceTracks().size(), 3);
}

TEST_F(AlbumSheet, screenshots)
{
    // A cover with some structure, so cropping and scaling show.
    QImage art(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x)
            art.setPixel(x, y, qRgb(40 + x * 180 / 800, 30 + y * 120 / 600, 120 + ((x / 80 + y / 80) % 2) * 60));
    const QList<Track> single = oneDisc(fixtures::encode(art, "jpeg"), true);
    const QList<Track> double_ = twoDiscs();
    model->setTracks(single + double_);
    // A few queued tracks and a status line so the shots show selection marks and the status.
    model->setQueued({single[1].id, double_[1].id, double_[2].id});
    model->setStatus(u"Okładka przygotowana; zostanie wgrana razem z albumem."_s);
    Defaults::setStringMap(u"coverSources"_s,
                           {{idOf(single), u"https://musicbrainz.org/release-group/4a9421e6-9def-4616-82bf-674d5a5c7a29"_s}});

    // One set of shots for each palette and language pair, named by the suffix.
    for (bool dark : {false, true}) {
        QApplication::setPalette(dark ? kit::darkPalette() : kit::lightPalette());
        for (bool english : {false, true}) {
            setEnglish(english);
            const QString suffix = QString(english ? u"-en"_s : u"-pl"_s) + (dark ? u"-dark"_s : u"-light"_s);

            auto one = open(idOf(single));
            // Waits until the cover has been read, so the shot shows the artwork and the prepare
            // button.
            ASSERT_TRUE(waitUntil([&] { return shown(button(one.get(), t(u"Przygotuj obecną dla Rockbox"_s))); }));
            QTest::mouseClick(button(one.get(), t(u"Odsłuchaj album"_s)), Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_TRUE(one->grab().save(screenshotPath(u"albumdetail-one-disc-cover"_s + suffix + u".png"_s)));
            // Stops the playback started for the shot before the next palette or language is used.
            model->playback()->stop();

            auto two = open(idOf(double_));
            DiscTrackListView *list = two->trackList();
            // Clicks the first row of the disc list before the grab.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->trackModel()->index(0, 0)).center());
            QCoreApplication::processEvents();
            EXPECT_TRUE(two->grab().save(screenshotPath(u"albumdetail-two-discs-placeholder"_s + suffix + u".png"_s)));
        }
    }
    // Restores Polish and the light palette for the missing-album shot.
    setEnglish(false);
    QApplication::setPalette(kit::lightPalette());
    // An id that matches no album shows the notice.
    auto missing = open(u"no such album"_s);
    EXPECT_TRUE(missing->grab().save(screenshotPath(u"albumdetail-missing-pl-light.png"_s)));
}

// A title with a line break keeps to its two lines, the break ending the
// first; a long artist wraps onto a second line and ends in an ellipsis
// instead of running out of the sheet.
TEST_F(AlbumSheet, aLongTitleWithABreakAndALongArtistKeepToTwoLinesEach)
{
    // The title has a line break after its first words, and both texts are far too long for two
    // lines.
    const QString title = u"Początek tytułu\n"_s + QString(u"bardzo długiego "_s).repeated(14) + u"koniec"_s;
    const QString artist = u"Pierwszy wykonawca "_s + QString(u"i jeszcze jeden "_s).repeated(14) + u"ostatni"_s;
    const QList<Track> tracks = albumTracks(folder(u"X/Y"_s), artist, title,
                                            {{u"Jeden"_s, 1, 1, 245.2, u"FLAC"_s, u"1995"_s, 31'500'000}});
    model->setTracks(tracks);
    auto sheet = open(idOf(tracks));
    QCoreApplication::processEvents();
    ClampedText *titleText = nullptr, *artistText = nullptr;
    // Finds the title and the artist by their full, unclamped text.
    for (ClampedText *text : sheet->findChildren<ClampedText *>()) {
        if (text->text() == title)
            titleText = text;
        if (text->text() == artist)
            artistText = text;
    }
    ASSERT_TRUE(titleText && artistText);
    // The first visible line ends exactly at the break.
    EXPECT_EQ(titleText->visibleLines().value(0), u"Początek tytułu"_s);
    for (ClampedText *text : {titleText, artistText}) {
        const QStringList lines = text->visibleLines();
        ASSERT_EQ(lines.size(), 2) << qPrintable(lines.join(u'|'));
        EXPECT_TRUE(lines[1].endsWith(u'…')) << qPrintable(lines[1]);
        EXPECT_FALSE(lines.join(QString()).contains(u'\n'));
        // Whole inside the sheet, not under its edge.
        EXPECT_LE(text->mapTo(sheet.get(), QPoint(text->width(), 0)).x(), sheet->width());
        // The widget is at least as tall as its own height for its width, so the second line is
        // not cut off.
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    }
    // Closes the measured sheet before opening one for each palette and language.
    sheet.reset();
    for (bool dark : {false, true}) {
        QApplication::setPalette(dark ? kit::darkPalette() : kit::lightPalette());
        for (bool english : {false, true}) {
            setEnglish(english);
            // Each sheet opened here replaces the previous one, which is then destroyed.
            auto shown = open(idOf(tracks));
            QCoreApplication::processEvents();
            EXPECT_TRUE(shown->grab().save(screenshotPath(u"albumdetail-long-title"_s + (english ? u"-en"_s : u"-pl"_s)
                                                          + (dark ? u"-dark"_s : u"-light"_s) + u".png"_s)));
        }
    }
    setEnglish(false);
    QApplication::setPalette(kit::lightPalette());
}
