/*
 * Tests of the library page, each building it inside a holder widget over a shared library model,
 * a recording workspace and a cover cache, then driving it by mouse, keys and drag events and
 * checking both the widgets and the values the model keeps. makePage must run after the model is
 * set up for a case and again whenever the palette, language or stored settings change, because it
 * builds a fresh page. Drops go through a page subclass that records each batch of paths instead
 * of importing them. The one test that needs a real import builds a plain LibraryPage and waits
 * for the model to stop being busy.
 */
#include "ui/library/librarypage.h"

#include "librarytesting.h"
#include "ui/kit/kit.h"
#include "ui/library/albumgrid.h"
#include "ui/library/covercache.h"
#include "ui/library/foldertree.h"
#include "ui/library/segmentedpicker.h"
#include "ui/library/tracklist.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace librarytesting;

namespace {

// The page with its dropped files recorded instead of imported.
class RecordingPage : public LibraryPage
{
public:
    using LibraryPage::LibraryPage;
    // One entry per call to importDropped, each holding the paths of one drop in the order they
    // arrived.
    QList<QStringList> imports;

protected:
    // Replaces the import so the drop tests can check which paths a drop yields and how many calls
    // it makes, without reading any file.
    void importDropped(const QStringList &paths) override { imports.append(paths); }
};

class LibraryPageTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // A fresh cache per test, so covers made in one test are not counted as pending or ready
        // in the next.
        covers = std::make_unique<CoverCache>();
    }
    void TearDown() override
    {
        // The page goes before the holder it was built on, and the cache goes after both because
        // the page was handed it.
        page.reset();
        holder.reset();
        covers.reset();
        LibraryTest::TearDown();
    }

    void makePage(const QPalette &palette = kit::lightPalette(), QSize size = {1000, 780})
    {
        // The old page is dropped before its holder is replaced, so it never outlives the widget
        // it was built on.
        page.reset();
        holder = std::make_unique<QWidget>();
        // The palette and filled background sit on the holder, so grabbing the holder for a
        // screenshot shows the chosen light or dark colours behind the page.
        holder->setPalette(palette);
        holder->setAutoFillBackground(true);
        holder->resize(size);
        page = std::make_unique<RecordingPage>(model.get(), holder.get(), &workspace, covers.get());
        page->resize(size);
        holder->show();
        // Lets the page finish laying itself out before the test reads sizes, visibility or
        // counts.
        QCoreApplication::processEvents();
    }

    // Two albums: FLAC Hi-Res and MP3.
    QList<Track> library()
    {
        Spec hires;
        hires.bitDepth = 24;
        hires.sampleRate = 96000;
        // Two 24-bit, 96 kHz tracks, which are the only ones the Hi-Res filter keeps; the three
        // MP3 tracks make five tracks in two albums.
        QList<Track> tracks = album(u"Ala"_s, u"Źródła"_s, 2, hires);
        Spec mp3;
        mp3.codec = u"MP3"_s;
        tracks += album(u"Bartek"_s, u"Jedna"_s, 3, mp3);
        return tracks;
    }

    // Sends a drop of these URLs; true when the page took it.
    bool drop(const QList<QUrl> &urls)
    {
        auto *mime = new QMimeData;
        mime->setUrls(urls);
        // Both events are aimed at the middle of the page so they land inside it at any size.
        const QPointF at(page->width() / 2.0, page->height() / 2.0);
        // The page sees the drag enter first, as it would in a real drag, and it may decide
        // whether to accept there.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page.get(), &enter);
        QDropEvent event(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page.get(), &event);
        // The events only point at the mime data, so it is deleted once both have been sent.
        delete mime;
        // Counts as taken only when both the entry and the drop were accepted; a page that refuses
        // while busy fails at either step.
        return enter.isAccepted() && event.isAccepted();
    }

    std::unique_ptr<CoverCache> covers;
    RecordingWorkspace workspace;
    std::unique_ptr<QWidget> holder;
    std::unique_ptr<RecordingPage> page;
};

TEST_F(LibraryPageTest, EmptyStatesAndCounts)
{
    makePage();
    struct Case {
        const char *view;
        const char *format;
        bool hiRes;
    } filters[] = {{"Albumy", "Wszystko", false}, {"Utwory", "FLAC", true}, {"Foldery", "MP3", false}};
    for (const Case &c : filters) {
        model->setViewMode(QString::fromUtf8(c.view));
        model->setFormatFilter(QString::fromUtf8(c.format));
        model->setHiResOnly(c.hiRes);
        EXPECT_EQ(page->content(), LibraryPage::Content::empty) << c.view;
        EXPECT_EQ(page->emptyHeadline()->text(), u"Dodaj muzykę lub odczytaj iPoda"_s) << c.view;
    }
    // Filters are reset before adding tracks so the album view with both albums is what shows
    // next.
    model->setHiResOnly(false);
    model->setFormatFilter(u"Wszystko"_s);
    model->setViewMode(u"Albumy"_s);
    model->setTracks(library());
    EXPECT_EQ(page->content(), LibraryPage::Content::albums);
    // Two albums and 2 + 3 = 5 tracks from library().
    EXPECT_EQ(page->countLine()->text(), u"Albumy: 2 · Utwory: 5"_s);

    // A filter that hides every track.
    model->setFormatFilter(u"Pozostałe"_s);
    EXPECT_EQ(page->content(), LibraryPage::Content::empty);
    EXPECT_EQ(page->emptyHeadline()->text(), u"Brak utworów dla tych filtrów"_s);
    EXPECT_EQ(page->countLine()->text(), u"Albumy: 0 · Utwory: 0"_s);

    // The count is of filtered tracks and of whole albums holding one of them.
    model->setFormatFilter(u"Wszystko"_s);
    model->setSearch(u"utwór 3"_s);
    // Only one track matches the search, yet its album counts once and its card still carries all
    // three tracks of that album.
    EXPECT_EQ(page->countLine()->text(), u"Albumy: 1 · Utwory: 1"_s);
    EXPECT_EQ(page->grid()->cards()->rowCount(), 1);
    EXPECT_EQ(page->grid()->cards()->album(0).tracks.size(), 3);
}

TEST_F(LibraryPageTest, ControlsWriteTheModel)
{
    model->setTracks(library());
    makePage();
    // Format segments.
    QTest::mouseClick(page->formatPicker()->button(2), Qt::LeftButton);
    EXPECT_EQ(model->formatFilter(), u"FLAC"_s);
    QTest::mouseClick(page->formatPicker()->button(3), Qt::LeftButton);
    EXPECT_EQ(model->formatFilter(), u"Pozostałe"_s);
    QTest::mouseClick(page->formatPicker()->button(0), Qt::LeftButton);
    EXPECT_EQ(model->formatFilter(), u"Wszystko"_s);

    // Hi-Res with its note.
    EXPECT_TRUE(page->hiResNote()->isHidden());
    QTest::mouseClick(page->hiResBox(), Qt::LeftButton);
    EXPECT_TRUE(model->hiResOnly());
    EXPECT_FALSE(page->hiResNote()->isHidden());
    // Only the two 24-bit tracks of the first album pass, giving one album and two tracks.
    EXPECT_EQ(page->countLine()->text(), u"Albumy: 1 · Utwory: 2"_s);
    QTest::mouseClick(page->hiResBox(), Qt::LeftButton);
    EXPECT_FALSE(model->hiResOnly());
    EXPECT_TRUE(page->hiResNote()->isHidden());

    // Search as it is typed.
    QTest::keyClicks(page->searchField(), u"Jedna"_s);
    EXPECT_EQ(model->search(), u"Jedna"_s);
    EXPECT_EQ(page->grid()->cards()->rowCount(), 1);
    // Select all, then Backspace, empties the field, and the model's search must follow it to an
    // empty string.
    QTest::keyClick(page->searchField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(page->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(model->search(), QString());

    // View and sort pickers by keys; the slider only with albums.
    EXPECT_FALSE(page->tileSlider()->isHidden());
    page->viewPicker()->setFocus();
    // Each Down moves the view picker one item: albums, then tracks, then folders.
    QTest::keyClick(page->viewPicker(), Qt::Key_Down);
    EXPECT_EQ(model->viewMode(), u"Utwory"_s);
    EXPECT_EQ(page->content(), LibraryPage::Content::tracks);
    EXPECT_TRUE(page->tileSlider()->isHidden());
    EXPECT_TRUE(page->tileSymbol()->isHidden());
    // The tracks view lists all five tracks, because every filter is back at its neutral value.
    EXPECT_EQ(page->trackList()->rows()->rowCount(), 5);
    QTest::keyClick(page->viewPicker(), Qt::Key_Down);
    EXPECT_EQ(model->viewMode(), u"Foldery"_s);
    EXPECT_EQ(page->content(), LibraryPage::Content::folders);
    page->sortPicker()->setFocus();
    // Down twice from the starting sort gives "Album" and then "Rok".
    QTest::keyClick(page->sortPicker(), Qt::Key_Down);
    EXPECT_EQ(model->sortMode(), u"Album"_s);
    QTest::keyClick(page->sortPicker(), Qt::Key_Down);
    EXPECT_EQ(model->sortMode(), u"Rok"_s);

    // Any other view value shows the folder tree, without the slider.
    model->setViewMode(u"Coś innego"_s);
    EXPECT_EQ(page->content(), LibraryPage::Content::folders);
    EXPECT_TRUE(page->tileSlider()->isHidden());
    model->setViewMode(u"Albumy"_s);
    EXPECT_EQ(page->content(), LibraryPage::Content::albums);
    page->tileSlider()->setFocus();
    // End and Home jump the slider to its ends, 240 and 140, and both the model and the grid take
    // the new size.
    QTest::keyClick(page->tileSlider(), Qt::Key_End);
    EXPECT_EQ(model->tileSize(), 240);
    EXPECT_EQ(page->grid()->tileSize(), 240);
    QTest::keyClick(page->tileSlider(), Qt::Key_Home);
    EXPECT_EQ(model->tileSize(), 140);
    EXPECT_EQ(page->grid()->tileSize(), 140);
}

TEST_F(LibraryPageTest, EnglishLabelsStorePolishValues)
{
    setLanguage(u"en"_s);
    model->setTracks(library());
    makePage();
    EXPECT_EQ(page->addButton()->text(), u"Add Music…"_s);
    EXPECT_EQ(page->countLine()->text(), u"Albums: 2 · Tracks: 5"_s);
    EXPECT_EQ(page->sourcePicker()->button(0)->text(), u"On this computer"_s);
    EXPECT_EQ(page->formatPicker()->button(0)->text(), u"All"_s);
    EXPECT_EQ(page->formatPicker()->button(3)->text(), u"Other"_s);
    EXPECT_EQ(page->searchField()->placeholderText(), u"Search for an album, artist or track"_s);
    EXPECT_EQ(page->tileSlider()->toolTip(), u"Cover size"_s);
    QStringList sortLabels;
    for (int i = 0; i < page->sortPicker()->count(); ++i)
        sortLabels.append(page->sortPicker()->itemText(i));
    // The sort picker shows English labels in the same order as the stored Polish values.
    EXPECT_EQ(sortLabels, (QStringList{u"Artist"_s, u"Album"_s, u"Year"_s, u"Size"_s}));
    page->sortPicker()->setFocus();
    QTest::keyClick(page->sortPicker(), Qt::Key_End);
    // End picks the last sort, and both the model and the saved defaults hold the Polish
    // "Rozmiar", not the English label.
    EXPECT_EQ(model->sortMode(), u"Rozmiar"_s);
    EXPECT_EQ(Defaults::string(u"sortMode"_s).value_or(QString()), u"Rozmiar"_s);
    QTest::mouseClick(page->formatPicker()->button(3), Qt::LeftButton);
    EXPECT_EQ(model->formatFilter(), u"Pozostałe"_s);
    page->viewPicker()->setFocus();
    QTest::keyClick(page->viewPicker(), Qt::Key_Down);
    // The view picker also stores the Polish value under English labels.
    EXPECT_EQ(model->viewMode(), u"Utwory"_s);
}

TEST_F(LibraryPageTest, SideDeviceButtonAndBusy)
{
    makePage();
    EXPECT_TRUE(page->deviceButton()->isHidden()) << "absent on the computer side";
    // Button 1 of the source picker switches the page to the device side, where the device button
    // appears.
    QTest::mouseClick(page->sourcePicker()->button(1), Qt::LeftButton);
    EXPECT_TRUE(model->libraryOnDevice());
    EXPECT_FALSE(page->deviceButton()->isHidden());
    EXPECT_FALSE(page->deviceButton()->isEnabled()) << "no device";

    // An empty temporary folder acts as a device root with no music on it.
    QTemporaryDir dir;
    Device device;
    device.root = dir.path();
    device.name = u"IPOD"_s;
    model->setDevice(device);
    EXPECT_TRUE(page->deviceButton()->isEnabled());
    // Reading a device without music ends with nothing found.
    QTest::mouseClick(page->deviceButton(), Qt::LeftButton);
    // Reading runs until the model is no longer busy; 30 seconds bounds the wait.
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }, 30'000));
    EXPECT_EQ(model->status(), u"Nie znaleziono nowych plików audio"_s);
    EXPECT_TRUE(model->libraryOnDevice());
    // While busy, the device button, the add button and the side picker are all disabled, so no
    // second task can start.
    model->setBusy(true);
    EXPECT_FALSE(page->deviceButton()->isEnabled());
    EXPECT_FALSE(page->addButton()->isEnabled());
    EXPECT_FALSE(page->sourcePicker()->isEnabled());
    model->setBusy(false);
    EXPECT_TRUE(page->addButton()->isEnabled());
    EXPECT_TRUE(page->sourcePicker()->isEnabled());
    QTest::mouseClick(page->sourcePicker()->button(0), Qt::LeftButton);
    EXPECT_FALSE(model->libraryOnDevice());
    EXPECT_TRUE(page->deviceButton()->isHidden());

    // "Dodaj muzykę…" asks for files.
    QStringList prompts;
    // The chooser returns no selection, as a cancelled dialog would, so the click only records the
    // prompt it was shown.
    model->setFilesChooser([&](const QString &prompt) -> std::optional<QStringList> {
        prompts.append(prompt);
        return std::nullopt;
    });
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    EXPECT_EQ(prompts, QStringList{u"Dodaj muzykę"_s});
}

TEST_F(LibraryPageTest, FolderTreeRootFollowsTheSide)
{
    // The same track sits in both the computer and the device lists, so only the chosen side and
    // device change what the tree shows.
    const QList<Track> tracks = {track({.folder = u"/media/IPOD/Music/A"_s})};
    model->setTracks(tracks);
    model->setDeviceTracks(tracks);
    model->setViewMode(u"Foldery"_s);
    makePage();
    FolderTreeModel *tree = page->folderTree()->tree();
    // On the computer side the tree is keyed by whole paths from the file system root.
    EXPECT_TRUE(tree->indexOf(u"//media"_s).isValid()) << "computer side: whole paths";
    model->setLibraryOnDevice(true);
    // With no device set, the device side still keys the tree by whole paths.
    EXPECT_TRUE(tree->indexOf(u"//media"_s).isValid()) << "device side without a device: no root";
    Device device;
    device.root = u"/media/IPOD"_s;
    device.name = u"IPOD"_s;
    model->setDevice(device);
    // Once the device has a root, the tree starts below it: the Music folder becomes a top entry
    // and the whole-path entry is gone.
    EXPECT_TRUE(tree->indexOf(u"/media/IPOD/Music"_s).isValid());
    EXPECT_FALSE(tree->indexOf(u"//media"_s).isValid());
}

TEST_F(LibraryPageTest, DroppedFilesGoToOneImportInDropOrder)
{
    makePage();
    // The web address is dropped from the list, while files and folders keep the order in which
    // they were dropped.
    ASSERT_TRUE(drop({QUrl::fromLocalFile(u"/m/b.flac"_s), QUrl(u"https://example.org/x.mp3"_s),
                      QUrl::fromLocalFile(u"/m/folder"_s), QUrl::fromLocalFile(u"/m/a.mp3"_s)}));
    ASSERT_EQ(page->imports.size(), 1);
    EXPECT_EQ(page->imports.first(), (QStringList{u"/m/b.flac"_s, u"/m/folder"_s, u"/m/a.mp3"_s}));

    // Nothing that is a file still makes one call, with nothing in it.
    ASSERT_TRUE(drop({QUrl(u"https://example.org/"_s)}));
    ASSERT_EQ(page->imports.size(), 2);
    EXPECT_TRUE(page->imports.last().isEmpty());

    // Refused while busy.
    model->setBusy(true);
    // While busy the drop is refused and nothing reaches the import.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(u"/m/c.mp3"_s)}));
    EXPECT_EQ(page->imports.size(), 2);
}

TEST_F(LibraryPageTest, ADroppedFileIsImportedAndQueued)
{
    QTemporaryDir dir;
    // A non-ASCII file name puts such a path through the real import.
    const QString file = dir.filePath(u"Żółw.mp3"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/tagged.mp3"), file));
    holder = std::make_unique<QWidget>();
    // A plain LibraryPage, not the recording one, so the drop runs a real import into the model.
    LibraryPage real(model.get(), holder.get(), &workspace, covers.get());
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(file)});
    ASSERT_FALSE(model->busy());
    // A drop always follows the drag entering the page.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&real, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&real, &event);
    delete mime;
    EXPECT_TRUE(event.isAccepted());
    // The import runs while the model is busy; 30 seconds bounds the wait for it to end.
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }, 30'000));
    ASSERT_EQ(model->tracks().size(), 1);
    EXPECT_EQ(model->tracks().first().url, file);
    // An imported track is also queued, not just added to the library.
    EXPECT_TRUE(model->queued().contains(model->tracks().first().id));
    EXPECT_EQ(real.content(), LibraryPage::Content::albums);
    EXPECT_EQ(real.countLine()->text(), u"Albumy: 1 · Utwory: 1"_s);
}

TEST_F(LibraryPageTest, Screenshots)
{
    QList<Track> tracks = library();
    const QColor colours[] = {QColor(230, 160, 40), QColor(30, 140, 90), QColor(120, 60, 160)};
    // Four more albums with alternating FLAC and MP3, each in its own folder; the second gets no
    // artwork, and the other three get covers of growing height in cycling colours.
    for (int i = 0; i < 4; ++i) {
        Spec s;
        s.codec = i % 2 ? u"MP3"_s : u"FLAC"_s;
        s.folder = u"/home/ola/Muzyka/Żaneta Łęcka/Pieśni "_s + QString::number(i);
        if (i != 1)
            s.artwork = cover(900, 700 + 100 * i, colours[i % 3], colours[(i + 1) % 3]);
        tracks += album(u"Żaneta Łęcka"_s, u"Pieśni źródlane "_s + QString::number(i), 3, s);
    }
    model->setTracks(tracks);
    // Two queued tracks, so the screenshots show chosen rows.
    model->setQueued({tracks[0].id, tracks[1].id});
    const struct {
        const char *view;
        const char *name;
    } views[] = {{"Albumy", "albums"}, {"Utwory", "tracks"}, {"Foldery", "folders"}};
    for (const char *language : {"pl", "en"}) {
        for (bool dark : {false, true}) {
            setLanguage(QString::fromLatin1(language));
            const QString suffix = QString::fromLatin1(language) + (dark ? u"-dark"_s : u"-light"_s);
            for (const auto &v : views) {
                model->setViewMode(QString::fromUtf8(v.view));
                // Only the tracks view is shot with Hi-Res on, so the Hi-Res note shows in one
                // screenshot.
                model->setHiResOnly(QByteArray(v.name) == "tracks");
                makePage(dark ? kit::darkPalette() : kit::lightPalette());
                if (QByteArray(v.name) == "folders")
                    page->folderTree()->outline()->expandToDepth(4);
                // Each grab paints the page; the wait ends once the cover cache has nothing
                // pending, so the screenshot has its covers drawn.
                ASSERT_TRUE(waitFor([&] {
                    holder->grab();
                    return covers->pending() == 0;
                }));
                screenshot(*holder, u"library-page-"_s + QString::fromLatin1(v.name) + u'-' + suffix);
            }
            model->setHiResOnly(false);
            // A search that no track matches gives the "no match" page for the empty-state
            // screenshot.
            model->setSearch(u"nic takiego"_s);
            makePage(dark ? kit::darkPalette() : kit::lightPalette());
            screenshot(*holder, u"library-page-empty-"_s + suffix);
            model->setSearch(QString());
        }
    }
}

} // namespace

namespace {

// Tab goes through the controls in the order they are seen, left to right and
// row by row, in the roomy layout and in the low window's merged rows alike,
// on the device's side (where "Odczytaj iPoda" shows) as on the computer's.
TEST_F(LibraryPageTest, TabFollowsTheControlsAsTheyAreLaidOut)
{
    // A device with an empty root is set up front, so the device side shows an enabled device
    // button among the Tab stops.
    model->setTracks(library());
    QTemporaryDir dir;
    Device device;
    device.root = dir.path();
    device.name = u"IPOD"_s;
    model->setDevice(device);
    for (bool onDevice : {false, true}) {
        for (bool compact : {false, true}) {
            SCOPED_TRACE((onDevice ? "device " : "computer ") + std::string(compact ? "compact" : "roomy"));
            model->setLibraryOnDevice(onDevice);
            // The same wide, low size for every run; setCompact then picks the layout, and
            // pickersMerged confirms that compact merged the picker rows.
            makePage(kit::lightPalette(), {1300, 700});
            page->setCompact(compact);
            QCoreApplication::processEvents();
            ASSERT_EQ(page->pickersMerged(), compact);
            // Every control that Tab stops at, from the side picker to the view picker.
            QList<QWidget *> stops;
            QWidget *w = page->sourcePicker()->button(0);
            // Follows the focus chain from the first side button, capped at 40 steps, and keeps
            // only stops a user can reach: visible, tab-focusable, enabled and inside the page; it
            // ends at the search field.
            for (int i = 0; i < 40 && w; ++i, w = w->nextInFocusChain()) {
                if (w->isVisibleTo(holder.get()) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
                    && page->isAncestorOf(w))
                    stops.append(w);
                if (w == page->searchField())
                    break;
            }
            // At least four stops are needed for the order to mean anything.
            ASSERT_GE(stops.size(), 4);
            // Seen order: by row (the middle of each control), then from the left.
            QList<QWidget *> seen = stops;
            const auto place = [&](QWidget *x) { return x->mapTo(page.get(), x->rect().center()); };
            // Centres within 8 pixels of each other count as one row and are ordered by x;
            // otherwise the higher centre comes first. A stable sort keeps Tab order among equal
            // places.
            std::stable_sort(seen.begin(), seen.end(), [&](QWidget *a, QWidget *b) {
                const QPoint pa = place(a), pb = place(b);
                if (std::abs(pa.y() - pb.y()) > 8)
                    return pa.y() < pb.y();
                return pa.x() < pb.x();
            });
            QStringList tabbed, looked;
            for (QWidget *x : stops)
                tabbed.append(x->objectName().isEmpty() ? QString::fromLatin1(x->metaObject()->className()) + u':'
                                                              + x->property("text").toString()
                                                        : x->objectName());
            for (QWidget *x : seen)
                looked.append(tabbed.at(stops.indexOf(x)));
            // Comparing joined strings prints both orders in full when they differ.
            EXPECT_EQ(tabbed.join(u" → "_s).toStdString(), looked.join(u" → "_s).toStdString());
        }
    }
}

} // namespace

namespace {

// A tile size stored far outside the slider's range (a settings file edited
// by hand) lays the grid out at the nearest end of the range: no card wider
// than the screen, no cover made at that size.
TEST_F(LibraryPageTest, AStoredTileSizeOutsideTheSliderIsKeptToItsRange)
{
    const struct {
        double stored;
        double shown;
    } cases[] = {{1e6, LibraryPage::maximumTile}, {300, LibraryPage::maximumTile}, {20, LibraryPage::minimumTile},
                 {200, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        // The page goes before the model it was built on is replaced.
        page.reset();
        Defaults::setNumber(u"tileSize"_s, c.stored);
        // A new model reads the tile size just stored in the defaults.
        model = makeModel();
        model->setTracks(library());
        makePage(kit::lightPalette(), {1000, 780});
        EXPECT_EQ(page->grid()->tileSize(), c.shown);
        // No column may be wider than the grid's viewport, even for a stored size of a million.
        EXPECT_LE(page->grid()->columnWidth(), page->grid()->viewport()->width());
        // Painting the page as well checks that drawing at the stored size goes through.
        holder->grab();
        // The stored value itself is the user's and stays as it is.
        EXPECT_EQ(model->tileSize(), c.stored);
    }
}

} // namespace
