#include "ui/coverflow/coverflowview.h"

#include "localization/applocalizer.h"
#include "model/modeltasks.h"
#include "model/tavomodel.h"
#include "platform/defaults.h"
#include "ui/coverflow/flowgeometry.h"
#include "ui/coverflow/flowpictures.h"
#include "ui/coverflow/flowstage.h"
#include "ui/coverflow/flowtesting.h"
#include "ui/kit/keyboard.h"
#include "ui/kit/kit.h"
#include "ui/playback/miniplayer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <functional>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using flowtesting::track;

namespace {

// A button's shortcut clicks it the way a mouse would, with the release a
// moment (100 ms) after the press: the key has acted once that has passed.
void key(QWidget &widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

using flowtesting::waitFor;

void pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void key(QWidget &widget, int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(&widget, Qt::Key(key), modifiers);
    pause(160);
}

QPushButton *buttonWithText(QWidget &root, const QString &text)
{
    for (QPushButton *b : root.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The two arrow buttons: those with an icon and no text, left one first.
std::pair<QPushButton *, QPushButton *> arrows(QWidget &root)
{
    QList<QPushButton *> found;
    for (QPushButton *b : root.findChildren<QPushButton *>())
        if (b->text().isEmpty())
            found.append(b);
    std::sort(found.begin(), found.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    return found.size() == 2 ? std::pair{found[0], found[1]} : std::pair<QPushButton *, QPushButton *>{};
}

bool showsText(QWidget &root, const QString &text)
{
    for (QLabel *l : root.findChildren<QLabel *>())
        if (l->isVisibleTo(&root) && l->text() == text)
            return true;
    return false;
}

class CoverFlowViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Defaults::clear();
        AppLocalizer::setPreferredLanguages([] { return QStringList{u"pl-PL"_s}; });
        model = std::make_unique<TavoModel>([] { return QList<Device>(); }, false);
    }
    // Runs `each` with every interface language chosen, then with every
    // palette set in turn (its name given), for the pictures of both looks.
    template <typename Each>
    static void inEachLanguage(const Each &each)
    {
        for (const char *language : {"pl", "en"}) {
            const QString lang = QString::fromLatin1(language);
            AppLocalizer::setPreferredLanguages([lang] { return QStringList{lang}; });
            each(lang);
        }
    }
    template <typename Each>
    static void inEachPalette(const Each &each)
    {
        for (const auto &[paletteName, palette] :
             {std::pair{u"light"_s, kit::lightPalette()}, std::pair{u"dark"_s, kit::darkPalette()}}) {
            QApplication::setPalette(palette);
            each(paletteName);
        }
        QApplication::setPalette(QPalette());
    }
    void TearDown() override
    {
        view.reset();
        model.reset();
        AppLocalizer::setPreferredLanguages({});
        Defaults::clear();
    }

    // A view of two albums at 1000 × 740, just shown: its full-screen button,
    // which stays off until the window system knows the window.
    QPushButton *showForFullScreen()
    {
        model->setDeviceTracks(flowtesting::albums(2));
        view = std::make_unique<CoverFlowView>(model.get(), true, [this] { ++closes; });
        QPushButton *fullScreen = buttonWithText(*view, u"Pełny ekran"_s);
        view->resize(1000, 740);
        view->show();
        return fullScreen;
    }

    // A shown view, with its first build applied.
    CoverFlowView &open(const QList<Track> &tracks, bool reduceMotion = true, QSize size = QSize(1000, 740))
    {
        model->setDeviceTracks(tracks);
        view = std::make_unique<CoverFlowView>(model.get(), reduceMotion, [this] { ++closes; });
        view->resize(size);
        view->show();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The arrows' keys are window shortcuts: they act only once the window
        // is the active one, which a busy machine may not have reached yet.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        EXPECT_TRUE(waitFor([&] { return view->buildsStarted() == 1 && !view->loading(); }));
        return *view;
    }

    bool picturesReady()
    {
        FlowPictures *pictures = view->stage()->pictures();
        const auto [first, last] = flowgeometry::builtRange(view->index(), int(view->items().size()));
        for (int p = first; p <= last; ++p)
            if (!pictures->isReady(p))
                return false;
        return true;
    }

    void screenshot(const QString &name)
    {
        ASSERT_TRUE(waitFor([&] { return picturesReady(); }));
        pause(30);
        const QString dir = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
        QDir().mkpath(dir);
        EXPECT_TRUE(view->grab().save(dir + u"/coverflow-"_s + name + u".png"_s));
    }

    std::unique_ptr<TavoModel> model;
    std::unique_ptr<CoverFlowView> view;
    int closes = 0;
};

} // namespace

TEST_F(CoverFlowViewTest, theFirstBuildComesAfterTheDebounceAndBurstsMakeOneBuild)
{
    QElapsedTimer clock;
    clock.start();
    model->setDeviceTracks(flowtesting::albums(3));
    view = std::make_unique<CoverFlowView>(model.get(), true, [] {});
    model->setDeviceTracks(flowtesting::albums(4)); // within 100 ms: the same build
    while (clock.elapsed() < 80) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() < CoverFlowView::debounceMilliseconds) {
            ASSERT_EQ(view->buildsStarted(), 0);
        }
    }
    ASSERT_TRUE(waitFor([&] { return !view->loading() && view->buildsStarted() >= 1; }));
    pause(150);
    EXPECT_EQ(view->buildsStarted(), 1);
    EXPECT_EQ(view->items().size(), 4);

    // A burst: the second change comes before the debounce can end, however
    // busy the machine is (no event is handled in between).
    model->setDeviceTracks(flowtesting::albums(5));
    model->setDeviceTracks(flowtesting::albums(6));
    ASSERT_TRUE(waitFor([&] { return view->items().size() == 6; }));
    pause(150);
    EXPECT_EQ(view->buildsStarted(), 2);
}

TEST_F(CoverFlowViewTest, onlyTheLastBuildStartedIsApplied)
{
    // The first build holds its worker until the second has started on another.
    if (ModelTasks::filePool()->maxThreadCount() < 2)
        GTEST_SKIP() << "the builds need two workers at once";
    QSemaphore release;
    model->setDeviceTracks(flowtesting::albums(7, false));
    view = std::make_unique<CoverFlowView>(model.get(), true, [] {});
    std::atomic<int> calls{0};
    view->setPreparation([&](const QList<Track> &tracks) {
        if (calls.fetch_add(1) == 0)
            release.tryAcquire(1, 120'000); // the first build waits until the second has started
        return FlowAlbum::prepare(tracks);
    });
    QList<qsizetype> applied;
    QObject::connect(view.get(), &CoverFlowView::itemsApplied, [&] { applied.append(view->items().size()); });
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    EXPECT_TRUE(view->loading());
    model->setDeviceTracks(flowtesting::albums(3, false));
    ASSERT_TRUE(waitFor([&] { return view->buildsStarted() == 2 && applied.size() == 1; }));
    release.release();
    pause(200);
    EXPECT_EQ(applied, (QList<qsizetype>{3}));
    EXPECT_EQ(view->items().size(), 3);
    EXPECT_FALSE(view->loading());
}

TEST_F(CoverFlowViewTest, theCentredAlbumStaysCentredAcrossRebuilds)
{
    QList<Track> tracks = flowtesting::albums(10, false);
    CoverFlowView &v = open(tracks);
    v.select(6);
    const QString centred = v.items()[6].id;
    // Two albums before it go: it is now at position 4, still in the centre.
    tracks.remove(0, 4);
    model->setDeviceTracks(tracks);
    ASSERT_TRUE(waitFor([&] { return v.items().size() == 8 && !v.loading(); }));
    EXPECT_EQ(v.index(), 4);
    EXPECT_EQ(v.items()[v.index()].id, centred);
    EXPECT_EQ(v.stage()->position(), 4.0); // put in place without animation
    // It goes too: the first album is centred.
    tracks.remove(8, 2);
    model->setDeviceTracks(tracks);
    ASSERT_TRUE(waitFor([&] { return v.items().size() == 7 && !v.loading(); }));
    EXPECT_EQ(v.index(), 0);
    // No tracks at all: no items, index 0, not loading.
    model->setDeviceTracks({});
    ASSERT_TRUE(waitFor([&] { return v.items().isEmpty() && !v.loading(); }));
    EXPECT_EQ(v.index(), 0);
}

TEST_F(CoverFlowViewTest, theEmptyPageInvitesToReadTheDevice)
{
    CoverFlowView &v = open({});
    EXPECT_TRUE(showsText(v, u"Twoje okładki czekają po drugiej stronie kabla."_s));
    EXPECT_TRUE(showsText(v, u"0 albumów"_s));
    EXPECT_FALSE(v.stage()->isVisibleTo(&v));
    QPushButton *scan = buttonWithText(v, u"Odczytaj albumy z iPoda"_s);
    ASSERT_TRUE(scan);
    EXPECT_FALSE(scan->isEnabled()); // no device
    model->setDevice(Device{u"/media/IPOD"_s, u"IPOD"_s, u"v4"_s, 10, 20, false});
    EXPECT_TRUE(scan->isEnabled());
    model->setBusy(true);
    model->setProgress(0.5);
    model->setStatus(u"Odczytuję utwory: 3 / 12"_s);
    EXPECT_FALSE(scan->isEnabled());
    QProgressBar *bar = nullptr;
    for (QProgressBar *b : v.findChildren<QProgressBar *>())
        if (b->maximum() > 0)
            bar = b;
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisibleTo(&v));
    EXPECT_EQ(bar->value(), 500);
    EXPECT_TRUE(showsText(v, u"Odczytuję utwory: 3 / 12"_s));
    screenshot(u"empty-busy-pl"_s);
    model->setBusy(false);
    EXPECT_FALSE(bar->isVisibleTo(&v));
    // While the list is being built the button waits, and says so.
    QSemaphore release;
    v.setPreparation([&](const QList<Track> &tracks) {
        release.acquire();
        return FlowAlbum::prepare(tracks);
    });
    model->setDeviceTracks({});
    ASSERT_TRUE(waitFor([&] { return v.loading(); }));
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_TRUE(showsText(v, u"Przygotowuję okładki…"_s));
    release.release();
    ASSERT_TRUE(waitFor([&] { return !v.loading(); }));
    EXPECT_TRUE(scan->isEnabled());
    EXPECT_FALSE(showsText(v, u"Przygotowuję okładki…"_s));
}

// While the list is built the empty page says so, in the interface language.
TEST_F(CoverFlowViewTest, theLoadingLineIsInTheInterfaceLanguage)
{
    const struct {
        const char *language;
        QString shown, notShown;
    } cases[] = {{"pl", u"Przygotowuję okładki…"_s, u"Preparing covers…"_s},
                 {"en", u"Preparing covers…"_s, u"Przygotowuję okładki…"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        Defaults::setString(u"appLanguage"_s, QString::fromLatin1(c.language));
        CoverFlowView &v = open({});
        QSemaphore release;
        v.setPreparation([&](const QList<Track> &tracks) {
            release.acquire();
            return FlowAlbum::prepare(tracks);
        });
        model->setDeviceTracks({});
        ASSERT_TRUE(waitFor([&] { return v.loading(); }));
        EXPECT_TRUE(showsText(v, c.shown));
        EXPECT_FALSE(showsText(v, c.notShown));
        release.release();
        ASSERT_TRUE(waitFor([&] { return !v.loading(); }));
        view.reset();
    }
}

TEST_F(CoverFlowViewTest, arrowsReturnAndButtonsMoveAndOpen)
{
    CoverFlowView &v = open(flowtesting::albums(3));
    auto [previous, next] = arrows(v);
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(showsText(v, u"1 / 3 · 2 utwory"_s));
    EXPECT_TRUE(showsText(v, u"Album 000"_s));
    EXPECT_TRUE(showsText(v, u"Artist 000"_s));
    EXPECT_TRUE(showsText(v, u"3 albumy"_s));

    key(v, Qt::Key_Left); // at the first album: nothing
    EXPECT_EQ(v.index(), 0);
    key(v, Qt::Key_Right);
    EXPECT_EQ(v.index(), 1);
    EXPECT_TRUE(showsText(v, u"2 / 3 · 2 utwory"_s));
    EXPECT_TRUE(previous->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(v.index(), 2);
    EXPECT_FALSE(next->isEnabled());
    key(v, Qt::Key_Right); // at the last: nothing
    EXPECT_EQ(v.index(), 2);
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(v.index(), 1);

    key(v, Qt::Key_Return);
    ASSERT_TRUE(v.detail());
    EXPECT_EQ(v.detail()->id(), v.items()[1].id);
}

// Return presses the focused button, as Space does; only where no button has
// the keyboard does it open the centred album.
TEST_F(CoverFlowViewTest, returnPressesTheFocusedButtonRatherThanOpeningTheAlbum)
{
    kit::installKeyboardRules(); // as the Cover Flow window does
    CoverFlowView &v = open(flowtesting::albums(3));
    QPushButton *listen = buttonWithText(v, u"Odsłuchaj"_s);
    ASSERT_TRUE(listen);
    listen->setFocus(Qt::TabFocusReason);
    QSignalSpy listened(listen, &QAbstractButton::clicked);
    key(*listen, Qt::Key_Return);
    EXPECT_EQ(listened.count(), 1);
    EXPECT_FALSE(v.detail());
    ASSERT_TRUE(model->playback()->current());
    EXPECT_EQ(model->playback()->current()->album, v.items()[0].album.title);
    model->playback()->stop();

    // The arrow to the right, by Enter on the keypad.
    auto [previous, next] = arrows(v);
    ASSERT_TRUE(next);
    next->setFocus(Qt::TabFocusReason);
    QTest::keyClick(next, Qt::Key_Enter, Qt::KeypadModifier);
    pause(160);
    EXPECT_EQ(v.index(), 1);
    EXPECT_FALSE(v.detail());

    // The stage itself has no use for Return: it opens the album.
    v.stage()->setFocus(Qt::TabFocusReason);
    key(*v.stage(), Qt::Key_Return);
    ASSERT_TRUE(v.detail());
    EXPECT_EQ(v.detail()->id(), v.items()[1].id);
}

// The mini player's sliders keep the arrows: the album moves with them only
// while the focus is elsewhere.
TEST_F(CoverFlowViewTest, theArrowsMoveTheFocusedSliderRatherThanTheAlbum)
{
    kit::installKeyboardRules(); // as the Cover Flow window does
    CoverFlowView &v = open(flowtesting::albums(3));
    QPushButton *listen = buttonWithText(v, u"Odsłuchaj"_s);
    ASSERT_TRUE(listen);
    QTest::mouseClick(listen, Qt::LeftButton);
    auto *player = v.findChild<MiniPlayer *>();
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitFor([&] { return player->isVisible(); }));
    QSlider *volume = player->volumeSlider();
    volume->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return volume->hasFocus(); }));
    const int before = volume->value();
    ASSERT_LT(before, volume->maximum());
    key(*volume, Qt::Key_Right);
    EXPECT_EQ(volume->value(), before + volume->singleStep());
    EXPECT_EQ(v.index(), 0);
    key(*volume, Qt::Key_Left);
    EXPECT_EQ(volume->value(), before);
    EXPECT_EQ(v.index(), 0);

    // On the mini player's buttons the arrows move the albums again.
    player->playButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return player->playButton()->hasFocus(); }));
    key(*player->playButton(), Qt::Key_Right);
    EXPECT_EQ(v.index(), 1);
    model->playback()->stop();
}

TEST_F(CoverFlowViewTest, oneAlbumDisablesBothArrowsAndTwoDiscsShowInTheLine)
{
    QList<Track> tracks = {track(u"A"_s, u"Double"_s, u"1"_s, 1, 1), track(u"A"_s, u"Double"_s, u"2"_s, 1, 2),
                           track(u"A"_s, u"Double"_s, u"3"_s, 2, 2)};
    CoverFlowView &v = open(tracks);
    auto [previous, next] = arrows(v);
    ASSERT_TRUE(previous && next);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(showsText(v, u"1 / 1 · 3 utwory · 2 CD"_s));
}

// A title or name longer than the window is one line that begins as the tag
// does and ends in an ellipsis, not its middle cut off at both sides; a line
// break in a tag does not make a second line.
TEST_F(CoverFlowViewTest, aLongTitleAndArtistAreCutAtTheEndOnOneLine)
{
    const QString title = u"Początek tytułu "_s + QString(u"bardzo długiego "_s).repeated(12) + u"koniec tytułu"_s;
    const QString artist = u"Pierwszy wykonawca\n"_s + QString(u"i jeszcze jeden "_s).repeated(14) + u"ostatni"_s;
    QList<Track> tracks = {track(artist, title, u"1"_s, 1, 0)};
    CoverFlowView &v = open(tracks, true, QSize(800, 640));
    const QStringList beginnings{u"Początek tytułu"_s, u"Pierwszy wykonawca"_s};
    for (const QString &beginning : beginnings) {
        QLabel *shown = nullptr;
        for (QLabel *l : v.findChildren<QLabel *>())
            if (l->isVisibleTo(&v) && l->text().startsWith(beginning))
                shown = l;
        ASSERT_TRUE(shown) << qPrintable(beginning);
        const QString text = shown->text();
        EXPECT_TRUE(text.endsWith(u'…')) << qPrintable(text);
        EXPECT_FALSE(text.contains(u'\n')) << qPrintable(text);
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(text), shown->contentsRect().width()) << qPrintable(text);
        // The whole text is still there for a pointer held over it and for a screen reader.
        EXPECT_TRUE(shown->toolTip().startsWith(beginning));
        EXPECT_TRUE(shown->toolTip().endsWith(beginning == beginnings[0] ? u"koniec tytułu"_s : u"ostatni"_s));
    }
    // A wider window shows more of the title, still from its beginning.
    QLabel *titleLabel = nullptr;
    for (QLabel *l : v.findChildren<QLabel *>())
        if (l->isVisibleTo(&v) && l->text().startsWith(beginnings[0]))
            titleLabel = l;
    ASSERT_TRUE(titleLabel);
    const qsizetype narrow = titleLabel->text().size();
    v.resize(1600, 740);
    EXPECT_TRUE(waitFor([&] { return titleLabel->text().size() > narrow; }));
    EXPECT_TRUE(titleLabel->text().startsWith(beginnings[0]));
    view.reset();

    // Pictures of the long caption at the main window's default size and on a
    // 1366 × 768 screen, in both languages and palettes.
    inEachLanguage([&](const QString &lang) {
        inEachPalette([&](const QString &paletteName) {
            for (QSize size : {QSize(1260, 820), QSize(1366, 768)}) {
                open(tracks, true, size);
                screenshot(u"long-title-"_s + lang + u"-"_s + paletteName + u"-"_s + QString::number(size.width()));
                view.reset();
            }
        });
    });
}

TEST_F(CoverFlowViewTest, clicksCentreSideItemsAndOpenTheCentredOne)
{
    CoverFlowView &v = open(flowtesting::albums(9));
    v.select(4);
    FlowStage *stage = v.stage();
    const QSizeF size = stage->size();
    const double cover = flowgeometry::coverSize(size);
    const QPoint centre(int(size.width() / 2), int(size.height() / 2));
    const QPoint right = centre + QPoint(int(cover * 0.62 + cover * 0.2), 0);
    QTest::mouseClick(stage, Qt::LeftButton, {}, right);
    EXPECT_EQ(v.index(), 5);
    EXPECT_FALSE(v.detail());
    QTest::mouseClick(stage, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(v.detail());
    EXPECT_EQ(v.detail()->id(), v.items()[5].id);
    // The background takes no click.
    const int before = v.index();
    QTest::mouseClick(stage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(v.index(), before);
}

TEST_F(CoverFlowViewTest, aDragPastFortyPointsMovesOneAlbum)
{
    CoverFlowView &v = open(flowtesting::albums(9));
    v.select(4);
    FlowStage *stage = v.stage();
    const QPoint start(stage->width() / 2, 20); // above the covers
    const struct {
        int dx, index;
    } cases[] = {{-40, 4}, {-41, 5}, {-600, 6}, {41, 5}, {40, 5}, {300, 4}};
    for (const auto &c : cases) {
        QTest::mousePress(stage, Qt::LeftButton, {}, start);
        QTest::mouseMove(stage, start + QPoint(c.dx / 2, 0));
        QTest::mouseRelease(stage, Qt::LeftButton, {}, start + QPoint(c.dx, 0));
        EXPECT_EQ(v.index(), c.index) << c.dx;
    }
}

// A mouse wheel, or a touchpad's two-finger swipe (which this desktop sends as
// wheel turns, sideways or up and down), flips the covers: a notch is one
// album, smaller turns add up, a turn back starts again, and the ends hold.
TEST_F(CoverFlowViewTest, aWheelOrATouchpadSwipeFlipsTheCovers)
{
    CoverFlowView &v = open(flowtesting::albums(9));
    v.select(4);
    FlowStage *stage = v.stage();
    const QPointF at(stage->width() / 2.0, stage->height() / 2.0);
    const auto turn = [&](QPoint angle, QPoint pixels = {}) {
        QWheelEvent event(at, stage->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(stage, &event);
    };
    const struct {
        const char *what;
        QPoint angle;
        int index;
    } cases[] = {
        {"a notch down goes on", {0, -120}, 5},
        {"half a notch does not yet", {0, -60}, 5},
        {"the other half does", {0, -60}, 6},
        {"a notch up goes back", {0, 120}, 5},
        {"a swipe to the left goes on by its length", {-360, 0}, 8},
        {"past the last album it stays there", {-240, 0}, 8},
        {"half back, then", {60, 0}, 8},
        {"a turn the other way forgets the half", {0, -60}, 8},
    };
    for (const auto &c : cases) {
        turn(c.angle);
        EXPECT_EQ(v.index(), c.index) << c.what;
    }
    // A swipe to the right goes back.
    turn({600, 0}, {300, 0});
    EXPECT_EQ(v.index(), 3);
    turn({0, 1200});
    EXPECT_EQ(v.index(), 0);
}

TEST_F(CoverFlowViewTest, movesAnimateUnlessMotionIsReduced)
{
    for (bool reduce : {false, true}) {
        CoverFlowView &v = open(flowtesting::albums(6), reduce);
        v.select(3);
        EXPECT_EQ(v.index(), 3);
        if (reduce) {
            EXPECT_EQ(v.stage()->position(), 3.0);
            EXPECT_FALSE(v.stage()->moving());
        } else {
            EXPECT_TRUE(v.stage()->moving());
            EXPECT_LT(v.stage()->position(), 3.0);
            ASSERT_TRUE(waitFor([&] { return !v.stage()->moving(); }, 3000));
            EXPECT_EQ(v.stage()->position(), 3.0);
        }
        view.reset();
    }
}

TEST_F(CoverFlowViewTest, theSpringSettlesWithinTheMove)
{
    EXPECT_EQ(FlowStage::spring(0), 0.0);
    EXPECT_GT(FlowStage::spring(0.1), 0.5);
    EXPECT_NEAR(FlowStage::spring(FlowStage::moveMilliseconds / 1000.0), 1.0, 0.005);
    double most = 0;
    for (double t = 0; t < 1; t += 0.005)
        most = std::max(most, FlowStage::spring(t));
    EXPECT_LT(most, 1.01); // damped: hardly any overshoot
}

TEST_F(CoverFlowViewTest, listenPlaysTheCentredAlbumFromItsFirstTrack)
{
    CoverFlowView &v = open(flowtesting::albums(3));
    v.select(2);
    QPushButton *listen = buttonWithText(v, u"Odsłuchaj"_s);
    ASSERT_TRUE(listen);
    QTest::mouseClick(listen, Qt::LeftButton);
    const auto &current = model->playback()->current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, v.items()[2].album.tracks.first().id);
    EXPECT_EQ(model->playback()->queue().size(), 2);
}

// F11, the full-screen key of a Linux desktop, switches full screen both ways.
TEST_F(CoverFlowViewTest, f11SwitchesFullScreen)
{
    QPushButton *fullScreen = showForFullScreen();
    ASSERT_TRUE(fullScreen);
    CoverFlowView &v = *view;
    ASSERT_TRUE(waitFor([&] { return fullScreen->isEnabled(); }));
    QApplication::setActiveWindow(&v);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &v; }));

    key(v, Qt::Key_F11);
    ASSERT_TRUE(waitFor([&] { return v.fullScreen(); }));
    EXPECT_EQ(fullScreen->text(), u"Wyjdź z pełnego ekranu"_s);
    QApplication::setActiveWindow(&v);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &v; }));
    key(v, Qt::Key_F11);
    ASSERT_TRUE(waitFor([&] { return !v.fullScreen(); }));
    EXPECT_EQ(closes, 0);
}

TEST_F(CoverFlowViewTest, fullScreenAndEscape)
{
    QPushButton *fullScreen = showForFullScreen();
    ASSERT_TRUE(fullScreen);
    CoverFlowView &v = *view;
    // Until the window is known, full screen can't be asked for.
    EXPECT_FALSE(fullScreen->isEnabled());
    ASSERT_TRUE(waitFor([&] { return fullScreen->isEnabled(); }));
    QApplication::setActiveWindow(&v);

    key(v, Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier);
    ASSERT_TRUE(waitFor([&] { return v.fullScreen(); }));
    EXPECT_EQ(fullScreen->text(), u"Wyjdź z pełnego ekranu"_s);
    key(v, Qt::Key_Escape); // leaves full screen only
    ASSERT_TRUE(waitFor([&] { return !v.fullScreen(); }));
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(fullScreen->text(), u"Pełny ekran"_s);
    // Leaving full screen may pass the activation around; Escape is a window
    // shortcut, so it reaches the view only once its window is active again.
    QApplication::setActiveWindow(&v);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &v; }));
    key(v, Qt::Key_Escape); // now closes
    EXPECT_TRUE(waitFor([&] { return closes == 1; }));
}

TEST_F(CoverFlowViewTest, screenshotsAtSeveralPositionsSizesAndLanguages)
{
    inEachLanguage([&](const QString &lang) {
        inEachPalette([&](const QString &paletteName) {
            QList<Track> tracks = flowtesting::albums(24, true, 300);
            // One album without a picture and one with a broken one show the placeholder.
            tracks.append(track(u"Bez okładki"_s, u"Zażółć gęślą jaźń"_s, u"1"_s, 1, 1));
            tracks.append(track(u"Bez okładki"_s, u"Zażółć gęślą jaźń"_s, u"2"_s, 1, 2));
            tracks.append(track(u"Artist 012"_s, u"Uszkodzona"_s, u"1"_s, 1, 0, QByteArray("broken")));
            // The default size, a 1366 × 768 laptop screen's free area below its panel, and a large screen.
            for (QSize size : {QSize(1000, 740), QSize(1366, 720), QSize(2000, 1000)}) {
                CoverFlowView &v = open(tracks, true, size);
                const int count = int(v.items().size());
                const QString base = lang + u"-"_s + paletteName + u"-"_s + QString::number(size.width());
                for (const auto &[where, index] : {std::pair{u"first"_s, 0}, std::pair{u"middle"_s, count / 2},
                                                   std::pair{u"last"_s, count - 1}}) {
                    v.select(index);
                    screenshot(base + u"-"_s + where);
                }
                view.reset();
            }
        });
        CoverFlowView &empty = open({});
        Q_UNUSED(empty);
        screenshot(lang + u"-empty"_s);
        view.reset();
    });
}
