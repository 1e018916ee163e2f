/*
 * Tests of the track list view, each building it over the shared library model with fake audio on
 * the model's playback, so play clicks start tracks without real sound. makeView replaces the view
 * with one listing the given tracks. The helpers turn a row and column into the point a click must
 * hit, including the play button inside the title cell. The tests check the row texts, the colour
 * of the titles, play and queue clicks, keyboard and screen reader use, how little is repainted
 * after a selection change, the row menu and screenshots.
 */
#include "ui/library/tracklist.h"

#include "librarytesting.h"
#include "model/playback.h"
#include "support/accessiblerows.h"
#include "support/fakeaudio.h"
#include "ui/kit/kit.h"
#include "ui/kit/playbutton.h"
#include "ui/library/librarytexts.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace librarytesting;

namespace {

class TrackListTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Fake audio goes on the model's playback before any view exists, so every play in these
        // tests uses it.
        audio = installFakeAudio(*model->playback());
    }
    void TearDown() override
    {
        // The view goes before the model that it was built over.
        view.reset();
        LibraryTest::TearDown();
    }

    // Replaces any earlier view, so a test can rebuild the list with new tracks.
    void makeView(const QList<Track> &tracks, QSize size = {760, 420})
    {
        view = std::make_unique<TrackListView>(model.get(), &workspace);
        view->resize(size);
        view->setTracks(tracks);
        view->show();
        QCoreApplication::processEvents();
    }

    QPoint cellPoint(int row, int column) const
    {
        return view->list()->visualRect(view->rows()->index(row, column)).center();
    }
    QPoint playPoint(int row) const
    {
        const QRect cell = view->list()->visualRect(view->rows()->index(row, TrackListModel::title));
        // The play button is a rectangle inside the title cell, worked out by the delegate from
        // the cell's rectangle.
        return TrackRowDelegate::playRect(cell).center().toPoint();
    }
    // Clicks go to the viewport, where the list receives mouse input.
    void click(QPoint at) { QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, at); }

    QAction *menuAction(QMenu *menu, const QString &text) const
    {
        for (QAction *a : menu->actions()) {
            if (a->text() == text)
                return a;
        }
        // Null when no action has this text, so a caller can check for it before triggering.
        return nullptr;
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeAudioState> audio;
    RecordingWorkspace workspace;
    std::unique_ptr<TrackListView> view;
};

TEST_F(TrackListTest, HeaderAndRowTexts)
{
    Spec s;
    s.title = u"Zażółć gęślą jaźń"_s;
    s.artist = u"Łucja"_s;
    s.album = u"Źródła"_s;
    s.trackNumber = 7;
    s.duration = 3725;
    s.bitDepth = 24;
    s.sampleRate = 96000;
    const Track t = track(s);
    makeView({t});
    TrackListModel *rows = view->rows();
    QStringList headers;
    for (int c = 0; c < rows->columnCount(); ++c)
        headers.append(rows->headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(headers, (QStringList{u"Utwór"_s, u"Czas"_s, u"Format"_s, u"Parametry"_s, u"Wybór"_s}));
    // The number is padded to two digits and set two spaces before the title.
    EXPECT_EQ(rows->index(0, TrackListModel::title).data().toString(), u"07  Zażółć gęślą jaźń"_s);
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, shown as 1:02:05.
    EXPECT_EQ(rows->index(0, TrackListModel::time).data().toString(), u"1:02:05"_s);
    // No codec is set in the spec, and the row shows FLAC.
    EXPECT_EQ(rows->index(0, TrackListModel::format).data().toString(), u"FLAC"_s);
    EXPECT_EQ(rows->index(0, TrackListModel::parameters).data().toString(), u"24-bit / 96 kHz"_s);
    EXPECT_EQ(rows->index(0, TrackListModel::choice).data(Qt::ToolTipRole).toString(), u"Dodaj / usuń z kolejki"_s);

    // An empty list still has its header.
    makeView({});
    EXPECT_EQ(view->rows()->rowCount(), 0);
    // The header stays shown with no rows.
    EXPECT_FALSE(view->list()->header()->isHidden());
}

// A desktop palette may draw an inactive widget's text grey. The titles keep
// the text colour of the window whether the list has keyboard focus or not.
TEST_F(TrackListTest, TitlesKeepTheTextColourWithoutKeyboardFocus)
{
    Spec s;
    // A title of wide letters gives plenty of inked pixels to count.
    s.title = u"WWWWWWWWWWWW"_s;
    makeView({track(s)});
    QPalette desktop = view->list()->palette();
    // Red for the active group and green for the inactive one, so the pixel colours tell which
    // group the titles were drawn with.
    desktop.setColor(QPalette::Active, QPalette::WindowText, QColor(255, 0, 0));
    desktop.setColor(QPalette::Inactive, QPalette::WindowText, QColor(0, 160, 0));
    view->list()->setPalette(desktop);
    const QRect title = view->list()->visualRect(view->rows()->index(0, TrackListModel::title));
    const auto inks = [&] {
        const QImage image = view->list()->viewport()->grab(title).toImage();
        int red = 0, green = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as red or green only when that channel is strong and the other
                // two are weak, so anti-aliased and background pixels fall in neither count.
                red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
                green += c.green() > 100 && c.red() < 90 && c.blue() < 90;
            }
        return std::pair{red, green};
    };
    // The window must be active, or focus would not change as the loop below expects.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    for (bool focused : {true, false}) {
        if (focused)
            view->list()->setFocus();
        else
            view->list()->clearFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(view->list()->hasFocus(), focused);
        const auto [red, green] = inks();
        // More than 20 red pixels and no green ones, with and without focus, means the titles
        // always use the active text colour.
        EXPECT_GT(red, 20) << focused;
        EXPECT_EQ(green, 0) << focused;
    }
}

TEST_F(TrackListTest, PlayButtonPlaysThroughTheWholeListInItsOrder)
{
    const QList<Track> tracks = fakeTracks(dir, 5);
    makeView(tracks);
    // Playing the third row puts the whole list into the queue in its order and starts at that
    // row.
    click(playPoint(2));
    Playback *player = model->playback();
    ASSERT_TRUE(waitForStart(*player));
    ASSERT_TRUE(player->current().has_value());
    EXPECT_EQ(player->current()->id, tracks[2].id);
    ASSERT_EQ(player->queue().size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(player->queue()[i].id, tracks[i].id);
    // Next moves to the row after the one that was clicked, following the list's order.
    player->next();
    ASSERT_TRUE(waitForStart(*player));
    EXPECT_EQ(player->current()->id, tracks[3].id);
    // A click elsewhere in the title cell plays nothing.
    click(cellPoint(0, TrackListModel::title) + QPoint(100, 0));
    EXPECT_EQ(player->current()->id, tracks[3].id);
    EXPECT_TRUE(model->queued().isEmpty());
}

TEST_F(TrackListTest, ToggleActsOnTheSelectionSetOfTheSide)
{
    const QList<Track> tracks = album(u"A"_s, u"B"_s, 3);
    makeView(tracks);
    // A click in the choice column toggles that track in the queue; a second click takes it out.
    click(cellPoint(1, TrackListModel::choice));
    EXPECT_EQ(model->queued(), TavoModel::UuidSet{tracks[1].id});
    EXPECT_TRUE(view->rows()->isChosen(1));
    click(cellPoint(1, TrackListModel::choice));
    EXPECT_TRUE(model->queued().isEmpty());

    model->setBusy(true);
    // While busy the toggle is ignored.
    click(cellPoint(0, TrackListModel::choice));
    EXPECT_TRUE(model->queued().isEmpty()) << "disabled while busy";
    model->setBusy(false);

    // On the device side the tooltip names the playlist and the toggle writes the device
    // selection, leaving the queue untouched.
    model->setLibraryOnDevice(true);
    EXPECT_EQ(view->rows()->index(0, TrackListModel::choice).data(Qt::ToolTipRole).toString(),
              u"Dodaj / usuń z playlisty"_s);
    click(cellPoint(0, TrackListModel::choice));
    EXPECT_EQ(model->selectedOnDevice(), TavoModel::UuidSet{tracks[0].id});
    EXPECT_TRUE(model->queued().isEmpty());
}

// Without a mouse: the list takes focus, the arrows move, Return plays,
// Space switches the selection, the menu key opens the row's menu; a screen
// reader finds each row and its two buttons.
TEST_F(TrackListTest, TheKeyboardAndAScreenReaderReachEveryRow)
{
    const QList<Track> tracks = fakeTracks(dir, 4);
    makeView(tracks);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTreeView *list = view->list();
    ASSERT_NE(list->focusPolicy() & Qt::TabFocus, 0);
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    // Taking focus makes the first row current.
    ASSERT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 2);

    // Space toggles the current row in the queue; Return then plays it with the whole list of four
    // as the queue.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(model->queued(), TavoModel::UuidSet{tracks[2].id});
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(model->playback()->current().has_value());
    EXPECT_EQ(model->playback()->current()->id, tracks[2].id);
    EXPECT_EQ(model->playback()->queue().size(), 4);

    // The menu key opens the current row's menu as the active popup; closing it keeps it from
    // catching the keys that follow.
    QTest::keyClick(list, Qt::Key_Menu);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menuAction(menu, u"Otwórz album"_s), nullptr);
    menu->close();

    const std::vector<AccessibleRow> rows = accessibleRows(list);
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].role, QAccessible::ListItem);
        EXPECT_EQ(rows[i].name,
                  library::firstLine(tracks[int(i)]) + u", "_s + library::secondLine(tracks[int(i)]));
        // Each row shows the play button and the toggle, in that order.
        EXPECT_EQ(rows[i].buttons, (QStringList{PlayButton::helpText(), u"Dodaj / usuń z kolejki"_s}));
        // Only row 2 is reported focused, since it is the current row.
        EXPECT_EQ(rows[i].focused, i == 2);
    }
    // Pressing row 1's second button adds that track to the queue, next to row 2's track.
    ASSERT_TRUE(pressAccessible(list, 1, 1));
    EXPECT_EQ(model->queued(), (TavoModel::UuidSet{tracks[1].id, tracks[2].id}));
    // Pressing row 3's first button plays that track.
    ASSERT_TRUE(pressAccessible(list, 3, 0));
    EXPECT_EQ(model->playback()->current()->id, tracks[3].id);
    model->setBusy(true);
    // While busy, play stays enabled and only the toggle is disabled.
    EXPECT_EQ(accessibleRows(list)[0].enabled, (QList<bool>{true, false}));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(model->queued().size(), 2) << "no toggle while busy";
    model->setBusy(false);
}

TEST_F(TrackListTest, SelectionChangeRepaintsOnlyTheRowsItTouches)
{
    QList<Track> tracks;
    for (int i = 0; i < 200; ++i)
        tracks.append(track({.title = QString::number(i), .trackNumber = i}));
    makeView(tracks);
    QSignalSpy changed(view->rows(), &QAbstractItemModel::dataChanged);
    // Two changed tracks out of 200 give two single-row changes, not one change spanning rows 5 to
    // 150.
    model->setQueued({tracks[5].id, tracks[150].id});
    ASSERT_EQ(changed.count(), 2);
    QSet<int> rows;
    for (const QList<QVariant> &signal : changed) {
        const QModelIndex from = signal[0].toModelIndex(), to = signal[1].toModelIndex();
        EXPECT_EQ(from.row(), to.row());
        rows.insert(from.row());
    }
    EXPECT_EQ(rows, (QSet<int>{5, 150}));
    changed.clear();
    // Toggling one track repaints only its row.
    model->toggleTrack(tracks[5]);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 5);
    changed.clear();
    // A queue change of tracks not listed repaints nothing.
    model->setQueued({tracks[150].id, QUuid::createUuid()});
    EXPECT_EQ(changed.count(), 0);
    // The side changes every tooltip: one change over all rows.
    model->setLibraryOnDevice(true);
    // The tooltip of every row changes with the side, so one change covers rows 0 to 199.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 199);
}

TEST_F(TrackListTest, MenuOpensTheWholeAlbumAndReveals)
{
    Spec flac;
    flac.disc = 1;
    // Two FLAC tracks on disc 1 and one MP3 on disc 2 of the same album.
    QList<Track> tracks = album(u"A"_s, u"Podwójny"_s, 2, flac);
    Spec mp3 = flac;
    mp3.codec = u"MP3"_s;
    mp3.disc = 2;
    mp3.artist = u"A"_s;
    mp3.album = u"Podwójny"_s;
    tracks.append(track(mp3));
    model->setTracks(tracks);
    model->setFormatFilter(u"FLAC"_s);
    // The FLAC filter leaves two rows, while the album still has three tracks in the model.
    makeView(model->filteredTracks());
    ASSERT_EQ(view->rows()->rowCount(), 2);
    QMenu *menu = view->contextMenu(0);
    QStringList texts;
    for (QAction *a : menu->actions()) {
        texts.append(a->text());
        EXPECT_TRUE(a->isEnabled());
    }
    EXPECT_EQ(texts, (QStringList{u"Otwórz album"_s, u"Pokaż w menedżerze plików"_s}));
    menuAction(menu, u"Otwórz album"_s)->trigger();
    ASSERT_TRUE(model->openAlbum().has_value());
    // Opening the album takes every disc, including the track the filter hides.
    EXPECT_EQ(model->openAlbum()->tracks.size(), 3) << "all discs, also the ones the filter hides";
    menuAction(menu, u"Pokaż w menedżerze plików"_s)->trigger();
    // Revealing hands the workspace one list holding the path of row 0.
    EXPECT_EQ(workspace.revealed, (QList<QStringList>{{view->rows()->track(0).url}}));
    // The test deletes the menu it was handed.
    delete menu;
}

TEST_F(TrackListTest, Screenshots)
{
    QList<Track> tracks;
    const struct {
        const char *title;
        const char *codec;
        qint64 bits, rate, bitrate;
        double duration;
    } rows[] = {
        {"Zażółć gęślą jaźń", "FLAC", 24, 96000, 0, 245},
        {"Łąka o świcie", "FLAC", 16, 44100, 0, 3725},
        {"Źdźbło", "MP3", 0, 44100, 320, 65},
        {"Ćma nad żółtą lampą", "AAC", 0, 48000, 256, 301},
        {"Bez numeru i parametrów", "WAV", 0, 0, 0, -1},
    };
    int number = 1;
    for (const auto &r : rows) {
        Spec s;
        s.title = QString::fromUtf8(r.title);
        s.codec = QString::fromUtf8(r.codec);
        s.bitDepth = r.bits;
        s.sampleRate = r.rate;
        s.duration = r.duration;
        s.artist = u"Żaneta Łęcka"_s;
        s.album = u"Pieśni źródlane"_s;
        // The fifth row gets track number 0, so it shows without a number.
        s.trackNumber = number == 5 ? 0 : number;
        Track t = track(s);
        // The bitrate is written straight into the track's info once the track is built.
        t.info.bitrate = r.bitrate;
        tracks.append(t);
        ++number;
    }
    // One queued row, so the screenshots show a chosen row.
    model->setQueued({tracks[1].id});
    for (const char *language : {"pl", "en"}) {
        for (bool dark : {false, true}) {
            setLanguage(QString::fromLatin1(language));
            makeView(tracks, {760, 300});
            // The palette and filled background are set on the view itself, since it has no holder
            // widget.
            view->setPalette(dark ? kit::darkPalette() : kit::lightPalette());
            view->setAutoFillBackground(true);
            screenshot(*view, u"library-tracks-"_s + QString::fromLatin1(language) + (dark ? u"-dark"_s : u"-light"_s));
        }
    }
}

} // namespace
