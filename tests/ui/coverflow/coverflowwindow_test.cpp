/*
 * Tests the Cover Flow window, which sheets::presentCoverFlow shows as one top-level window for a
 * TavoModel. The tests cover its size and placement, reuse of the same window when it is presented
 * again, what closing does to the model and to an album list still being built, reduced motion,
 * and how an open window follows the main window's language. Every test starts from a model with
 * six albums, Cover Flow switched on and Polish preferred, so the tests look for Polish texts
 * first. The album list fills in only after the window opens, so the tests poll with waitFor
 * rather than checking items at once.
 */
#include "ui/coverflow/coverflowwindow.h"

#include "localization/applocalizer.h"
#include "model/tavomodel.h"
#include "platform/defaults.h"
#include "platform/motion.h"
#include "ui/coverflow/flowstage.h"
#include "ui/coverflow/coverflowview.h"
#include "ui/coverflow/flowgeometry.h"
#include "ui/coverflow/flowpictures.h"
#include "ui/coverflow/flowtesting.h"
#include "support/fakeaudio.h"
#include "support/fakeworkspace.h"
#include "ui/kit/kit.h"
#include "ui/playback/miniplayer.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSemaphore>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using flowtesting::waitFor;

// Counts only visible windows, so a closed window that is hidden but not yet deleted no longer
// counts.
int coverFlowWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<CoverFlowWindow *>(w) && w->isVisible())
            ++n;
    return n;
}

// Returns the first button shown under root whose text matches exactly, or nullptr. Callers that
// click the result depend on the text being in the current language.
QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->isVisibleTo(root) && b->text() == text)
            return b;
    return nullptr;
}

// The mini player shown (one built before a language change may still be
// waiting to be deleted, hidden).
MiniPlayer *shownPlayer(QWidget *root)
{
    for (MiniPlayer *player : root->findChildren<MiniPlayer *>())
        if (player->isVisibleTo(root))
            return player;
    return nullptr;
}

// What a person or a screen reader meets in the window: the texts of the
// labels and buttons shown, tooltips and accessible names.
QStringList shownTexts(QWidget *root)
{
    QStringList texts;
    // Widgets hidden relative to root are skipped, so texts of hidden parts and of an old hidden
    // mini player are not counted.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        // Tooltips and accessible names are taken from every shown widget, not only from labels
        // and buttons.
        texts << w->toolTip() << w->accessibleName();
    }
    // Widgets without a tooltip or accessible name add empty strings, which are dropped here.
    texts.removeAll(QString());
    return texts;
}

using Texts = std::pair<QString, QString>; // Polish, English

// The window with six albums, the third centred and playing.
const Texts windowTexts[] = {
    {u"Sekret z 2007 · albumy z Twojego iPoda"_s, u"A secret from 2007 · albums from your iPod"_s},
    {u"6 albumów"_s, u"6 albums"_s},
    {u"Zamknij"_s, u"Close"_s},
    {u"3 / 6 · 2 utwory"_s, u"3 / 6 · 2 tracks"_s},
    {u"Otwórz album"_s, u"Open Album"_s},
    {u"Odsłuchaj"_s, u"Listen"_s},
    {u"Poprzedni album"_s, u"Previous Album"_s},
    {u"Następny album"_s, u"Next Album"_s},
    {u"Przesuwaj okładki gestem lub strzałkami. Kliknij środkową, aby zajrzeć do środka."_s,
     u"Flip through the covers with a gesture or the arrow keys. Click the one in the centre to look inside."_s},
    // The mini player's.
    {u"Poprzedni"_s, u"Previous"_s},
    {u"Następny"_s, u"Next"_s},
    {u"Zakończ odsłuch"_s, u"Stop listening"_s},
    {u"Głośność odsłuchu"_s, u"Listening volume"_s},
};

// Every text of the window in one language, none in the other.
void expectLanguage(QWidget *window, bool english, const Texts &fullScreen)
{
    const QStringList shown = shownTexts(window);
    auto expect = [&](const Texts &texts) {
        const QString &wanted = english ? texts.second : texts.first;
        const QString &other = english ? texts.first : texts.second;
        EXPECT_TRUE(shown.contains(wanted)) << qPrintable(wanted) << " not in " << qPrintable(shown.join(u" | "_s));
        // A text left in the other language means a part of the window was not relabelled.
        EXPECT_FALSE(shown.contains(other)) << qPrintable(other);
    };
    for (const Texts &texts : windowTexts)
        expect(texts);
    // The full-screen text is passed in separately because it appears only while the window is
    // full screen.
    expect(fullScreen);
}

// Chooses the language in the main window's menu and waits for the Cover
// Flow window to follow.
void chooseLanguage(MainWindow &main, QWidget *flow, bool english)
{
    main.action(english ? u"English"_s : u"Polski"_s)->trigger();
    // Waits until the Close button carries the chosen language. An ASSERT here only leaves this
    // helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(waitFor([&] { return buttonWithText(flow, english ? u"Close"_s : u"Zamknij"_s); }));
}

class CoverFlowWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears stored defaults so that settings saved by one test do not leak into the next.
        Defaults::clear();
        // With pl-PL preferred, every window starts in Polish, which is why the tests look for
        // texts such as "Zamknij".
        AppLocalizer::setPreferredLanguages([] { return QStringList{u"pl-PL"_s}; });
        model = std::make_unique<TavoModel>([] { return QList<Device>(); }, false);
        model->setDeviceTracks(flowtesting::albums(6, false));
        // Tests that close the window expect this to turn false, and they set it again before
        // presenting a new window.
        model->setShowCoverFlow(true);
    }
    void TearDown() override
    {
        // Closes any window a test left open and waits up to 2000 ms for it to disappear. The
        // deferred deletes are then sent so that the window is destroyed before the model it was
        // given.
        if (CoverFlowWindow *open = CoverFlowWindow::current())
            open->close();
        waitFor([] { return coverFlowWindows() == 0; }, 2000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model.reset();
        // Removes the pl-PL language provider set up in SetUp.
        AppLocalizer::setPreferredLanguages({});
        Defaults::clear();
    }

    std::unique_ptr<TavoModel> model;
};

} // namespace

TEST_F(CoverFlowWindowTest, opensOneCentredWindowOfItsOwnSize)
{
    sheets::presentCoverFlow(model.get());
    CoverFlowWindow *window = CoverFlowWindow::current();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Cover Flow"_s);
    EXPECT_EQ(window->size(), QSize(1000, 740));
    EXPECT_EQ(window->minimumSize(), QSize(800, 640));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The window's centre may differ from the screen's centre by up to 2 pixels in Manhattan
    // distance, which allows for rounding.
    EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 2);
    // It can't be made smaller than its minimum.
    window->resize(500, 400);
    EXPECT_EQ(window->size(), QSize(800, 640));
    ASSERT_TRUE(waitFor([&] { return window->view()->items().size() == 6; }));
}

TEST_F(CoverFlowWindowTest, presentingAgainBringsTheSameWindowBack)
{
    sheets::presentCoverFlow(model.get());
    QPointer<CoverFlowWindow> window = CoverFlowWindow::current();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Minimises the window so the test can show that presenting again restores this same window
    // instead of opening a second one.
    window->showMinimized();
    ASSERT_TRUE(waitFor([&] { return window->isMinimized(); }));
    sheets::presentCoverFlow(model.get());
    EXPECT_EQ(CoverFlowWindow::current(), window.data());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(coverFlowWindows(), 1);
    // The model's request to come forward does the same.
    window->showMinimized();
    ASSERT_TRUE(waitFor([&] { return window->isMinimized(); }));
    // The signal is emitted directly, and it must restore the window just as presenting again
    // does.
    emit model->coverFlowRaiseRequested();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(coverFlowWindows(), 1);
}

TEST_F(CoverFlowWindowTest, closingTellsTheModelAndAReopenedWindowStartsAfresh)
{
    sheets::presentCoverFlow(model.get());
    QPointer<CoverFlowWindow> first = CoverFlowWindow::current();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitFor([&] { return first->view()->items().size() == 6; }));
    // Centres album 4 so the test can show that a reopened window does not remember it.
    first->view()->select(4);
    first->close();
    EXPECT_FALSE(model->showCoverFlow());
    EXPECT_EQ(CoverFlowWindow::current(), nullptr);
    // The closed window is deleted, which clears the QPointer.
    ASSERT_TRUE(waitFor([&] { return first.isNull(); }));

    model->setShowCoverFlow(true);
    sheets::presentCoverFlow(model.get());
    CoverFlowWindow *second = CoverFlowWindow::current();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), QSize(1000, 740));
    EXPECT_TRUE(second->view()->items().isEmpty()); // built anew…
    ASSERT_TRUE(waitFor([&] { return second->view()->items().size() == 6; }));
    EXPECT_EQ(second->view()->index(), 0); // …without the album centred before
}

TEST_F(CoverFlowWindowTest, closingWhileTheListIsBuiltAppliesNothing)
{
    sheets::presentCoverFlow(model.get());
    QPointer<CoverFlowWindow> window = CoverFlowWindow::current();
    ASSERT_TRUE(window);
    QPointer<CoverFlowView> view = window->view();
    auto release = std::make_shared<QSemaphore>();
    auto started = std::make_shared<std::atomic<bool>>(false);
    // The preparation marks that it has started and then blocks on the semaphore. The list is
    // therefore still being built when the window closes. It still returns FlowAlbum::prepare's
    // result, so only the timing changes.
    view->setPreparation([release, started](const QList<Track> &tracks) {
        started->store(true);
        release->acquire();
        return FlowAlbum::prepare(tracks);
    });
    bool applied = false;
    // applied is captured by reference. This is fine because the connection goes away with the
    // view, which is destroyed before the test ends.
    QObject::connect(view, &CoverFlowView::itemsApplied, [&] { applied = true; });
    ASSERT_TRUE(waitFor([&] { return started->load(); }));
    window->close();
    EXPECT_FALSE(model->showCoverFlow());
    ASSERT_TRUE(waitFor([&] { return view.isNull() && window.isNull(); }));
    // The preparation is released only after the view and the window are gone, so its result has
    // nothing left to apply to.
    release->release();
    QElapsedTimer clock;
    clock.start();
    // Processes events for 200 ms in 5 ms slices so that any result still queued would be
    // delivered before the check.
    while (clock.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(applied);
}

TEST_F(CoverFlowWindowTest, theCloseButtonClosesTheWindow)
{
    sheets::presentCoverFlow(model.get());
    QPointer<CoverFlowWindow> window = CoverFlowWindow::current();
    ASSERT_TRUE(window);
    QPushButton *close = nullptr;
    // Looks for the Polish label because pl-PL is preferred. If several buttons match, the last
    // one found is used.
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (b->text() == u"Zamknij"_s)
            close = b;
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(model->showCoverFlow());
    ASSERT_TRUE(waitFor([&] { return window.isNull(); }));
}

TEST_F(CoverFlowWindowTest, theDesktopsReduceMotionTurnsTheAnimationOff)
{
    // With reduced motion on, select jumps straight to the album, so the stage is not moving. With
    // it off, the stage animates. In both cases the stage settles at position 3.0.
    for (bool reduce : {true, false}) {
        motion::setReduceMotionForTesting(reduce);
        sheets::presentCoverFlow(model.get());
        QPointer<CoverFlowWindow> window = CoverFlowWindow::current();
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        CoverFlowView *view = window->view();
        ASSERT_TRUE(waitFor([&] { return view->items().size() == 6; }));
        view->select(3);
        EXPECT_EQ(view->stage()->moving(), !reduce);
        ASSERT_TRUE(waitFor([&] { return !view->stage()->moving(); }));
        EXPECT_EQ(view->stage()->position(), 3.0);
        window->close();
        ASSERT_TRUE(waitFor([&] { return window.isNull(); }));
        // Closing set showCoverFlow to false, so it is set again before the next round presents a
        // window.
        model->setShowCoverFlow(true);
    }
    // Removes the test override so later tests use the platform's own setting.
    motion::setReduceMotionForTesting(std::nullopt);
}

// The main window's language reaches an open Cover Flow window: every text
// follows, while the centred album, full screen, playback and the keyboard's
// place stay as they were.
TEST_F(CoverFlowWindowTest, anOpenWindowFollowsTheLanguageAndKeepsItsState)
{
    // Fake audio lets the Listen button start playback. The returned object is kept alive for the
    // whole test.
    const auto audio = installFakeAudio(*model->playback());
    FakeWorkspace workspace;
    MainWindow main(model.get(), &workspace);
    main.show();
    sheets::presentCoverFlow(model.get());
    QPointer<CoverFlowWindow> window = CoverFlowWindow::current();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CoverFlowView *view = window->view();
    ASSERT_TRUE(waitFor([&] { return view->items().size() == 6; }));
    view->select(2);
    ASSERT_TRUE(waitFor([&] { return !view->stage()->moving(); }));
    // Clicking "Odsłuchaj" (Listen) plays the centred album. Its current track is recorded so it
    // can be compared after each language change.
    QTest::mouseClick(buttonWithText(window, u"Odsłuchaj"_s), Qt::LeftButton);
    ASSERT_TRUE(model->playback()->current());
    const Track playing = *model->playback()->current();
    ASSERT_TRUE(waitFor([&] { return shownPlayer(window); }));
    // Puts the focus on the volume slider, so the test can check that the keyboard's place
    // survives relabelling.
    shownPlayer(window)->volumeSlider()->setFocus(Qt::TabFocusReason);
    window->setWindowState(Qt::WindowFullScreen);
    ASSERT_TRUE(waitFor([&] { return view->fullScreen(); }));
    const Texts leaveFullScreen{u"Wyjdź z pełnego ekranu"_s, u"Exit Full Screen"_s};
    expectLanguage(window, false, leaveFullScreen);

    // Switches to English and then back to Polish, so both directions are checked on the same
    // window.
    for (bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "Polish");
        ASSERT_NO_FATAL_FAILURE(chooseLanguage(main, window, english));
        expectLanguage(window, english, leaveFullScreen);
        EXPECT_EQ(CoverFlowWindow::current(), window.data());
        EXPECT_EQ(window->view()->index(), 2);
        EXPECT_EQ(window->view()->stage()->position(), 2.0);
        EXPECT_TRUE(window->view()->fullScreen());
        EXPECT_TRUE(window->windowState().testFlag(Qt::WindowFullScreen));
        ASSERT_TRUE(model->playback()->current());
        EXPECT_EQ(model->playback()->current()->id, playing.id);
        MiniPlayer *player = shownPlayer(window);
        ASSERT_TRUE(player);
        // The player is looked up again because a player built before the change may remain
        // hidden. The focus must be on the slider of the one that is shown.
        EXPECT_EQ(window->focusWidget(), player->volumeSlider());
    }
    // Stops playback before the fake audio and the main window go out of scope.
    model->playback()->stop();
}

// Pictures of the window after a change of language, in both palettes, at
// the default size and at a 1366 x 768 laptop screen's free area.
TEST_F(CoverFlowWindowTest, screenshotsAfterALanguageChange)
{
    const auto audio = installFakeAudio(*model->playback());
    model->setDeviceTracks(flowtesting::albums(12, true, 300));
    FakeWorkspace workspace;
    MainWindow main(model.get(), &workspace);
    main.show();
    // VONTARO_BUILD_DIR comes from the build. mkpath creates the screenshots folder if it is
    // missing.
    const QString folder = QStringLiteral(VONTARO_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const auto &[paletteName, palette] :
         {std::pair{u"light"_s, kit::lightPalette()}, std::pair{u"dark"_s, kit::darkPalette()}}) {
        // The application palette is switched for each round and reset to a default QPalette at
        // the end.
        QApplication::setPalette(palette);
        for (QSize size : {CoverFlowWindow::defaultSize, QSize(1366, 720)}) {
            SCOPED_TRACE(qPrintable(paletteName + u' ' + QString::number(size.width())));
            // Each size opens a new window, and the previous close turned showCoverFlow off.
            model->setShowCoverFlow(true);
            sheets::presentCoverFlow(model.get());
            QPointer<CoverFlowWindow> window = CoverFlowWindow::current();
            ASSERT_TRUE(window);
            window->resize(size);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            CoverFlowView *view = window->view();
            ASSERT_TRUE(waitFor([&] { return view->items().size() == 12; }));
            view->select(5);
            QTest::mouseClick(buttonWithText(window, u"Odsłuchaj"_s), Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return shownPlayer(window); }));
            for (bool english : {true, false}) {
                ASSERT_NO_FATAL_FAILURE(chooseLanguage(main, window, english));
                // A change of language must not resize the window.
                EXPECT_EQ(window->size(), size);
                // Layouts settle through posted events.
                QApplication::processEvents();
                QApplication::processEvents();
                ASSERT_TRUE(waitFor([&] {
                    // builtRange gives the first and last album indices whose covers are built
                    // around the centred one. The test waits until every one of those pictures is
                    // ready, so the screenshot shows no missing covers.
                    const auto [first, last] = flowgeometry::builtRange(view->index(), int(view->items().size()));
                    for (int p = first; p <= last; ++p)
                        if (!view->stage()->pictures()->isReady(p))
                            return false;
                    return true;
                }));
                const QString name = u"coverflow-relabelled-"_s + (english ? u"en-"_s : u"pl-"_s) + paletteName +
                                     u'-' + QString::number(size.width());
                // grab renders the window into a pixmap. save returns false if the file cannot be
                // written, and the EXPECT reports that.
                EXPECT_TRUE(window->grab().save(folder + u'/' + name + u".png"_s));
            }
            // Playback is stopped before closing, so each round starts without a track playing.
            model->playback()->stop();
            window->close();
            ASSERT_TRUE(waitFor([&] { return window.isNull(); }));
        }
    }
    QApplication::setPalette(QPalette());
}
