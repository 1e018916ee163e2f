/*
 * Tests the album sheet's disc track list: a model whose top rows alternate disc headings and
 * dividers, with tracks as children of headings, and a view that draws them and turns clicks, keys
 * and accessibility actions into playback, toggles and menus. The fixture builds a two-disc album
 * through AlbumGrouping, shows it at a fixed size so rows get real rectangles, and reaches rows
 * through the model's indexes. The tests cover closed groups and heading texts, the open state
 * surviving a new album value, playback across the whole album, which set a toggle changes, the
 * busy state, single-disc albums, keyboard and screen reader access, context menus and drawing
 * titles that hold line breaks.
 */
#include "ui/album/disctracklist.h"

#include "albumtesting.h"
#include "media/albumgrouping.h"
#include "support/accessiblerows.h"
#include "support/startedplayback.h"
#include "ui/library/librarytexts.h"
#include "ui/kit/playbutton.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace albumtesting;

namespace {

// Fixture for the disc list tests; the model and the other shared pieces come from SheetTest, and
// the workspace records what the view asks it to reveal.
class DiscList : public SheetTest
{
protected:
    // Two discs: three tracks on the first (one without a number), two on the second.
    Album twoDiscs()
    {
        // Each entry gives a title, a disc, a track number and a length. Disc 1 holds 61.5 + 120 +
        // 30 = 211.5 seconds, which the heading shows as 3:31. The track numbered 0 tests rows
        // without a number, and disc 2's zero lengths test a 0:00 sum.
        const QList<Track> tracks = albumTracks(folder(u"Band/Double"_s), u"Band"_s, u"Double"_s,
                                                {{u"One"_s, 1, 1, 61.5},
                                                 {u"Two"_s, 1, 2, 120},
                                                 {u"Hidden"_s, 1, 0, 30},
                                                 {u"Three"_s, 2, 1, 0},
                                                 {u"Four"_s, 2, 2, 0}});
        // The expectations only check the grouping here; a failed check is reported, but the
        // fixture still returns the first album.
        const QList<Album> albums = AlbumGrouping::albums(tracks);
        EXPECT_EQ(albums.size(), 1);
        EXPECT_EQ(albums.first().discs().size(), 2);
        return albums.first();
    }

    // Shows the list at a real size, so rows have rectangles.
    std::unique_ptr<DiscTrackListView> show(const Album &album, std::optional<bool> side = std::nullopt)
    {
        // The list takes the shared model and the recording workspace. A side of nullopt makes
        // toggles follow whichever side the window shows, as the toggle test's cases trace.
        auto view = std::make_unique<DiscTrackListView>(model.get(), side, nullptr, &workspace);
        view->resize(700, 420);
        // The second argument is true only for two or more discs; the single-disc test checks that
        // the model then has no disc groups.
        view->setAlbum(album, album.discs().size() >= 2);
        view->show();
        // Waiting for exposure gives rows their geometry before tests click or grab them.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Each disc heading is followed by a divider row, so disc n sits at top-level row 2n: disc 0
    // is row 0 and disc 1 is row 2.
    static QModelIndex heading(const DiscTrackListView &view, int disc)
    {
        return view.trackModel()->index(disc * 2, 0);
    }

    static QModelIndex trackRow(const DiscTrackListView &view, const QUuid &id)
    {
        return view.trackModel()->indexOf(id);
    }

    // The click lands on the rectangle's centre in viewport coordinates, where the view reads
    // mouse events.
    void click(DiscTrackListView &view, const QRect &rect)
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Opens the disc groups so their rows can be reached.
    void expandAll(DiscTrackListView &view)
    {
        // Half the top-level rows are headings. A click toggles a heading, so only closed ones are
        // clicked; clicking an open one would close it.
        for (int disc = 0; disc < view.trackModel()->rowCount() / 2; ++disc)
            if (!view.isExpanded(heading(view, disc)))
                click(view, view.visualRect(heading(view, disc)));
    }

    // Collects the file lists the view asks to reveal, so the menu test can check the track's URL.
    RecordingWorkspace workspace;
};

// Finds a menu action by its exact visible text. The first match wins, and nullptr means there is
// none, which callers assert against.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

// Numbers of 0 or below show a dash, 1 to 9 get a leading zero ("07"), and 100 or more are printed
// in full.
TEST(DiscTrackModelText, numbersAreTwoDigitsOrADash)
{
    const struct {
        qint64 number;
        QString text;
    } cases[] = {{0, u"—"_s}, {-3, u"—"_s}, {1, u"01"_s}, {7, u"07"_s}, {10, u"10"_s}, {123, u"123"_s}};
    for (const auto &c : cases)
        EXPECT_EQ(DiscTrackModel::numberText(c.number), c.text) << c.number;
}

// With two discs the top level has four rows, heading, divider, heading, divider, and both groups
// start closed.
TEST_F(DiscList, groupsStartClosedAndEachIsFollowedByADivider)
{
    const Album album = twoDiscs();
    auto view = show(album);
    const DiscTrackModel &rows = *view->trackModel();
    ASSERT_EQ(rows.rowCount(), 4);
    using Kind = DiscTrackModel::Kind;
    const Kind expected[] = {Kind::disc, Kind::divider, Kind::disc, Kind::divider};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(rows.kind(rows.index(row, 0)), expected[row]) << row;
    EXPECT_FALSE(view->isExpanded(heading(*view, 0)));
    EXPECT_FALSE(view->isExpanded(heading(*view, 1)));

    // Headings sum their own disc only; a disc of silent tracks reads 0:00.
    EXPECT_EQ(rows.data(heading(*view, 0)).toString(), u"CD 1 · Utwory: 3 · 3:31"_s);
    EXPECT_EQ(rows.data(heading(*view, 1)).toString(), u"CD 2 · Utwory: 2 · 0:00"_s);
    // Changing the interface language changes the heading's label on the next data() call, with no
    // rebuild of the model.
    setEnglish(true);
    EXPECT_EQ(rows.data(heading(*view, 1)).toString(), u"CD 2 · Tracks: 2 · 0:00"_s);
}

// Setting the same album again keeps disc 2 open, so a refresh does not collapse what the user
// opened.
TEST_F(DiscList, aClickOnAHeadingOpensItAndTheStateOutlivesANewAlbumValue)
{
    const Album album = twoDiscs();
    auto view = show(album);
    click(*view, view->visualRect(heading(*view, 1)));
    EXPECT_TRUE(view->isExpanded(heading(*view, 1)));
    EXPECT_FALSE(view->isExpanded(heading(*view, 0)));
    EXPECT_EQ(view->trackModel()->rowCount(heading(*view, 1)), 2);

    view->setAlbum(album, true);
    EXPECT_TRUE(view->isExpanded(heading(*view, 1)));
    EXPECT_FALSE(view->isExpanded(heading(*view, 0)));

    click(*view, view->visualRect(heading(*view, 1)));
    EXPECT_FALSE(view->isExpanded(heading(*view, 1)));
}

// "Three" is the fourth of the album's five tracks, so the queue holds all five with index 3;
// next() then reaches album.tracks[4] on the same disc, and the playing mark moves with it.
TEST_F(DiscList, aTrackOfTheSecondDiscPlaysWithinTheWholeAlbum)
{
    const Album album = twoDiscs();
    auto view = show(album);
    expandAll(*view);
    const Track three = album.discs()[1].tracks[0];
    click(*view, view->trackGeometry(trackRow(*view, three.id)).play);

    Playback &player = *model->playback();
    ASSERT_TRUE(waitForStart(player));
    ASSERT_TRUE(player.current());
    EXPECT_EQ(player.current()->id, three.id);
    ASSERT_EQ(player.queue().size(), album.tracks.size());
    EXPECT_EQ(player.index(), 3);
    EXPECT_EQ(player.queue()[player.index()].id, three.id);
    // Playing on goes past the disc's end into the album's next track.
    player.next();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(player.current()->id, album.tracks[4].id);
    EXPECT_TRUE(view->isPlaying(album.tracks[4].id));
    EXPECT_FALSE(view->isPlaying(three.id));
}

// Each case gives the list's side, the window's side, and whether the device set or the queue
// changes. An explicit side overrides the window: true changes the device set while the window
// shows the computer, and false changes the queue while it shows the device.
TEST_F(DiscList, togglesChangeTheSetOfTheirSideAndOnlyTheRowsConcerned)
{
    const Album album = twoDiscs();
    const struct {
        std::optional<bool> side;
        bool windowOnDevice;
        bool changesDeviceSet;
    } cases[] = {
        {std::nullopt, false, false},
        {std::nullopt, true, true},
        // From Cover Flow: the device's choice, even while the window shows the computer.
        {true, false, true},
        {false, true, false},
    };
    for (const auto &c : cases) {
        // Both sets are cleared and the window side is set before the view exists, so each case
        // starts from the same state.
        model->setQueued({});
        model->setSelectedOnDevice({});
        model->setLibraryOnDevice(c.windowOnDevice);
        auto view = show(album, c.side);
        expandAll(*view);
        const Track &two = album.tracks[1];
        // The spy is attached only after showing and expanding, so it counts only the redraws that
        // the toggle causes.
        QSignalSpy changed(view->trackModel(), &QAbstractItemModel::dataChanged);
        click(*view, view->trackGeometry(trackRow(*view, two.id)).toggle);

        const TavoModel::UuidSet expected{two.id};
        EXPECT_EQ(model->selectedOnDevice(), c.changesDeviceSet ? expected : TavoModel::UuidSet());
        EXPECT_EQ(model->queued(), c.changesDeviceSet ? TavoModel::UuidSet() : expected);
        EXPECT_TRUE(view->isMarked(two.id));
        ASSERT_EQ(changed.size(), 1) << "only the toggled row is drawn again";
        // The first argument of dataChanged is the top-left index, which must be the toggled track
        // and no wider range.
        EXPECT_EQ(changed.first().first().value<QModelIndex>(), trackRow(*view, two.id));

        // The symbol follows the set the toggle changes, not the other one.
        if (c.changesDeviceSet)
            model->setQueued({album.tracks[2].id});
        else
            model->setSelectedOnDevice({album.tracks[2].id});
        // Track 3 is only in the set this view does not use, so it must show as unmarked.
        EXPECT_FALSE(view->isMarked(album.tracks[2].id));

        click(*view, view->trackGeometry(trackRow(*view, two.id)).toggle);
        EXPECT_FALSE(view->isMarked(two.id));
    }
}

// While the model is busy, toggle clicks are ignored and the queue stays empty, but playback still
// starts. Once busy is cleared the same click works.
TEST_F(DiscList, whileBusyTogglesAreDisabledButPlayButtonsAreNot)
{
    const Album album = twoDiscs();
    auto view = show(album);
    expandAll(*view);
    model->setBusy(true);
    const QModelIndex row = trackRow(*view, album.tracks[0].id);
    click(*view, view->trackGeometry(row).toggle);
    EXPECT_TRUE(model->queued().isEmpty());
    click(*view, view->trackGeometry(row).play);
    ASSERT_TRUE(model->playback()->current());
    EXPECT_EQ(model->playback()->current()->id, album.tracks[0].id);
    model->setBusy(false);
    click(*view, view->trackGeometry(row).toggle);
    EXPECT_EQ(model->queued(), TavoModel::UuidSet({album.tracks[0].id}));
}

// A one-disc album lists its two tracks at the top level with no heading or divider, and toggles
// still work there.
TEST_F(DiscList, anAlbumOfOneDiscListsItsTracksWithoutGroups)
{
    const QList<Track> tracks = albumTracks(folder(u"Band/Single"_s), u"Band"_s, u"Single"_s,
                                            {{u"A"_s, 1, 1, 60}, {u"B"_s, 1, 2, 60}});
    const Album album = AlbumGrouping::albums(tracks).first();
    auto view = show(album);
    EXPECT_FALSE(view->trackModel()->byDisc());
    EXPECT_EQ(view->trackModel()->rowCount(), 2);
    click(*view, view->trackGeometry(trackRow(*view, album.tracks[1].id)).toggle);
    EXPECT_EQ(model->queued(), TavoModel::UuidSet({album.tracks[1].id}));
}

// Without a mouse: the list takes focus, the arrows pass from heading to
// heading over the dividers, Right and Return open a disc, Return plays a
// track within the whole album, Space switches its selection, the menu key
// opens its menu; a screen reader finds each heading (and whether it is open),
// each track and its two buttons.
TEST_F(DiscList, theKeyboardAndAScreenReaderReachEveryHeadingAndTrack)
{
    // The view must accept tab focus, and gaining it makes the first heading current, so keys have
    // a starting row.
    const Album album = twoDiscs();
    auto view = show(album);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_NE(view->focusPolicy() & Qt::TabFocus, 0);
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->hasFocus());
    ASSERT_EQ(view->currentIndex(), heading(*view, 0));

    // Closed discs: Down goes to the next heading, never to a divider.
    QTest::keyClick(view.get(), Qt::Key_Down);
    // Down from the last heading stays put: the divider after it is skipped and nothing else
    // follows.
    EXPECT_EQ(view->currentIndex(), heading(*view, 1));
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(view->currentIndex(), heading(*view, 1));
    QTest::keyClick(view.get(), Qt::Key_Up);
    ASSERT_EQ(view->currentIndex(), heading(*view, 0));

    // Only the two headings are reported, since dividers are not accessible rows and closed groups
    // hide their tracks. Headings carry no buttons.
    std::vector<AccessibleRow> rows = accessibleRows(view.get());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, u"CD 1 · Utwory: 3 · 3:31"_s);
    EXPECT_EQ(rows[0].role, QAccessible::TreeItem);
    EXPECT_TRUE(rows[0].buttons.isEmpty());
    EXPECT_TRUE(rows[0].focused);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::Tree);
    EXPECT_TRUE(list->child(0)->state().collapsed);

    // Return opens the first disc, Right the second; Down then walks the tracks.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(view->isExpanded(heading(*view, 0)));
    EXPECT_TRUE(list->child(0)->state().expanded);
    // After disc 1 opens, four Downs pass its three tracks and land on heading 2, skipping the
    // divider between them.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(view.get(), Qt::Key_Down);
    ASSERT_EQ(view->currentIndex(), heading(*view, 1));
    QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_TRUE(view->isExpanded(heading(*view, 1)));
    QTest::keyClick(view.get(), Qt::Key_Down);
    const Track three = album.discs()[1].tracks[0];
    ASSERT_EQ(view->currentIndex(), trackRow(*view, three.id));

    // Return on a track plays it within the whole album, as a click does; Space then adds it to
    // the queue.
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(model->playback()->current());
    EXPECT_EQ(model->playback()->current()->id, three.id);
    EXPECT_EQ(model->playback()->queue().size(), album.tracks.size());
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_EQ(model->queued(), TavoModel::UuidSet{three.id});

    QTest::keyClick(view.get(), Qt::Key_Menu);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction *reveal = actionNamed(menu, u"Pokaż w menedżerze plików"_s);
    ASSERT_NE(reveal, nullptr);
    reveal->trigger();
    menu->close();
    EXPECT_EQ(workspace.revealed, QList<QStringList>{{three.url}});

    // Two headings, the first disc's three tracks, the second's two.
    rows = accessibleRows(view.get());
    // Seven rows: heading 0, disc 1's tracks at rows 1 to 3, heading 1 at row 4, disc 2's tracks
    // at rows 5 and 6.
    ASSERT_EQ(rows.size(), 7u);
    const QList<Track> listed = album.discs()[0].tracks + album.discs()[1].tracks;
    const int trackRows[] = {1, 2, 3, 5, 6};
    for (int i = 0; i < 5; ++i) {
        const AccessibleRow &row = rows[size_t(trackRows[i])];
        EXPECT_EQ(row.name, library::firstLine(listed[i])) << i;
        EXPECT_EQ(row.role, QAccessible::TreeItem);
        EXPECT_EQ(row.buttons, (QStringList{PlayButton::helpText(), u"Dodaj / usuń z kolejki"_s})) << i;
        // Only row 5, the current track "Three", reports focus.
        EXPECT_EQ(row.focused, trackRows[i] == 5) << i;
    }
    EXPECT_EQ(rows[4].name, u"CD 2 · Utwory: 2 · 0:00"_s);

    // The buttons press as a click does; the toggle is off while the model works.
    ASSERT_TRUE(pressAccessible(view.get(), 2, 1));
    EXPECT_EQ(model->queued(), (TavoModel::UuidSet{three.id, listed[1].id}));
    ASSERT_TRUE(pressAccessible(view.get(), 6, 0));
    EXPECT_EQ(model->playback()->current()->id, listed[4].id);
    model->setBusy(true);
    // While busy, row 1 reports its play button enabled and its toggle disabled.
    EXPECT_EQ(accessibleRows(view.get())[1].enabled, (QList<bool>{true, false}));
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_EQ(model->queued().size(), 2) << "no toggle while busy";
    model->setBusy(false);

    // Left goes back to the heading, Return closes the disc again.
    QTest::keyClick(view.get(), Qt::Key_Left);
    ASSERT_EQ(view->currentIndex(), heading(*view, 1));
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_FALSE(view->isExpanded(heading(*view, 1)));
    // Closing disc 2 leaves heading 0, disc 1's three tracks and heading 1.
    EXPECT_EQ(accessibleRows(view.get()).size(), 5u);
}

// The mouse's right button opens the same menu over a track, none over a heading.
TEST_F(DiscList, aTrackRowHasAMenuUnderTheRightButton)
{
    const Album album = twoDiscs();
    auto view = show(album);
    expandAll(*view);
    const QModelIndex row = trackRow(*view, album.tracks[1].id);
    // The event is sent straight to the viewport with the row's centre in local coordinates and
    // the matching global position.
    QContextMenuEvent onTrack(QContextMenuEvent::Mouse, view->visualRect(row).center(),
                              view->viewport()->mapToGlobal(view->visualRect(row).center()));
    QApplication::sendEvent(view->viewport(), &onTrack);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction *choose = actionNamed(menu, u"Dodaj / usuń z kolejki"_s);
    ASSERT_NE(choose, nullptr);
    choose->trigger();
    menu->close();
    EXPECT_EQ(model->queued(), TavoModel::UuidSet{album.tracks[1].id});

    // Handling pending events after the menu closes means the next check sees only a popup that
    // the heading event itself might open.
    QApplication::processEvents();
    const QPoint headingCentre = view->visualRect(heading(*view, 0)).center();
    QContextMenuEvent onHeading(QContextMenuEvent::Mouse, headingCentre, view->viewport()->mapToGlobal(headingCentre));
    QApplication::sendEvent(view->viewport(), &onHeading);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A title holding a line break is one line in its row, drawn as the same
// title with a space there: not two lines squeezed into the row's height.
TEST_F(DiscList, aTitleWithALineBreakIsDrawnOnOneLine)
{
    // Three kinds of line break are tried: LF, CRLF and the Unicode line separator.
    const QString breaks[] = {u"\n"_s, u"\r\n"_s, QString(QChar::LineSeparator)};
    for (const QString &lineBreak : breaks) {
        // Track 1's title holds the break, and track 2 holds the same words with a space. Drawn on
        // one line, both titles should look identical.
        const QList<Track> tracks = albumTracks(folder(u"Band/Double"_s), u"Band"_s, u"Double"_s,
                                                {{u"Pierwsza linia"_s + lineBreak + u"druga linia"_s, 1, 1, 61.5},
                                                 {u"Pierwsza linia druga linia"_s, 1, 2, 61.5},
                                                 {u"Three"_s, 2, 1, 0}});
        const Album album = AlbumGrouping::albums(tracks).first();
        auto view = show(album);
        expandAll(*view);
        QCoreApplication::processEvents();
        const QImage shot = view->viewport()->grab().toImage();
        const auto titleArea = [&](int i) {
            const QModelIndex row = trackRow(*view, album.tracks[i].id);
            // The title's place with the rows' room above and below it.
            return view->trackGeometry(row).title.adjusted(0, -4, 0, 4);
        };
        const QRect broken = titleArea(0), spaced = titleArea(1);
        ASSERT_EQ(broken.size(), spaced.size());
        const QImage brokenShot = shot.copy(broken), spacedShot = shot.copy(spaced);
        // The first code unit of the break names the failing case, and a screenshot is saved only
        // when the two crops differ.
        EXPECT_TRUE(brokenShot == spacedShot) << int(lineBreak.at(0).unicode());
        if (brokenShot != spacedShot)
            shot.save(QCoreApplication::applicationDirPath() + u"/../screenshots/disctracklist-line-break.png"_s);
    }
}
