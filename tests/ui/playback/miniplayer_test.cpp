/*
 * Tests the mini player widget against a real Playback model whose audio output is the fake that
 * the fixture installs, with Polish as the interface language. Each test builds a MiniPlayer over
 * the shared player, starts a track with play() and waits on waitForStart before looking at the
 * widget. Through the shared FakeAudioState a test can set what the next start does (duration,
 * prepareResult) and read or move the live fake player's time. The tests cover visibility, the
 * transport and volume controls, a position slider counted in hundredths of a second that seeks
 * only on the user's moves, the error row and both languages. Pictures saves screenshots for every
 * language, palette and playing state.
 */
#include "ui/playback/miniplayer.h"

#include "model/playback.h"
#include "platform/defaults.h"
#include "support/fakeaudio.h"
#include "ui/kit/kit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Makes the screenshots folder beside the binary's folder when it is missing and returns the path
// of `name` in it; a folder that cannot be made shows up as a failed save in the caller's EXPECT.
QString screenshotPath(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Where the slider's style draws `part` (its groove or its thumb) now.
QRect sliderPart(const QSlider *slider, QStyle::SubControl part)
{
    // The option copies the slider's current value into both sliderPosition and sliderValue, so
    // the style places the handle where the thumb is drawn now rather than at the minimum.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, part, slider);
}

class MiniPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // fakeTracks writes its files into this folder, so an invalid one stops the test before
        // any track exists.
        ASSERT_TRUE(dir.isValid());
        // Set before any MiniPlayer is built, because every expected text below is Polish;
        // TearDown removes the key so the next test starts from the default.
        Defaults::setString(u"appLanguage"_s, u"pl"_s);
        // The returned state is shared with the fake backend: audio->last() is the fake player of
        // the latest start, and fields such as duration and prepareResult apply to the next start.
        audio = installFakeAudio(player);
        tracks = fakeTracks(dir, 3);
        // A long title with Polish diacritics and an artist with them, so the subtitle and the
        // screenshots show how such text is laid out.
        tracks[0].title = u"Zażółć gęślą jaźń — bardzo długi tytuł utworu, który nie mieści się w jednej linii"_s;
        tracks[0].artist = u"Łukasz Żółkiewski"_s;
    }
    void TearDown() override { Defaults::remove(u"appLanguage"_s); }
    // A mini player shown at a usual size while the first track plays.
    std::unique_ptr<MiniPlayer> shownPlaying()
    {
        auto mini = std::make_unique<MiniPlayer>(&player);
        // A fixed, shown size gives the position slider a real geometry, which the mouse tests
        // below need to compute their points.
        mini->resize(700, 80);
        mini->show();
        player.play(tracks[0], tracks);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(waitForStart(player));
        return mini;
    }

    QTemporaryDir dir;
    Playback player;
    std::shared_ptr<FakeAudioState> audio;
    QList<Track> tracks;
};

TEST_F(MiniPlayerTest, HiddenUntilATrackLoadsAndGoneAfterStop)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *mini = new MiniPlayer(&player, &window);
    layout->addWidget(new QWidget(&window), 1);
    layout->addWidget(mini);
    window.resize(700, 400);
    window.show();
    // The window is shown, yet the mini player stays hidden while nothing is loaded.
    EXPECT_FALSE(mini->isVisible());

    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_TRUE(mini->isVisible());
    EXPECT_EQ(mini->title(), tracks[0].title);
    // The subtitle joins the place of playback and the artist with " · ".
    EXPECT_EQ(mini->subtitle(), u"Odsłuch na komputerze · Łukasz Żółkiewski"_s);

    // The close button stops playback altogether: the player has no current track and the widget
    // hides again.
    QTest::mouseClick(mini->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(player.current());
    EXPECT_FALSE(mini->isVisible());
}

TEST_F(MiniPlayerTest, TransportButtonsDriveThePlayer)
{
    MiniPlayer mini(&player);
    mini.resize(700, 80);
    player.play(tracks[1], tracks);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(mini.playButton()->accessibleName(), u"Pauza"_s);
    EXPECT_EQ(mini.previousButton()->accessibleName(), u"Poprzedni"_s);
    EXPECT_EQ(mini.nextButton()->accessibleName(), u"Następny"_s);
    EXPECT_EQ(mini.closeButton()->toolTip(), u"Zakończ odsłuch"_s);
    EXPECT_EQ(mini.volumeSlider()->toolTip(), u"Głośność odsłuchu"_s);
    // The previous button carries an accessible name but no tooltip, while the close button and
    // the volume slider have tooltips.
    EXPECT_TRUE(mini.previousButton()->toolTip().isEmpty());

    // The play button toggles; its accessible name tells what a click will do, so it reads "Pauza"
    // while playing and "Odtwórz" once paused.
    QTest::mouseClick(mini.playButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(mini.playButton()->accessibleName(), u"Odtwórz"_s);
    QTest::mouseClick(mini.playButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_TRUE(player.playing());

    QTest::mouseClick(mini.nextButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(player.current()->id, tracks[2].id);
    QTest::mouseClick(mini.previousButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(player.current()->id, tracks[1].id);
    EXPECT_EQ(mini.title(), tracks[1].title);
}

TEST_F(MiniPlayerTest, VolumeSliderFollowsAndSets)
{
    MiniPlayer mini(&player);
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    // The slider shows the player's volume (0 to 1) in percent: Home gives 0, End gives 1, and
    // setVolume(0.3) puts the slider at 30.
    EXPECT_EQ(mini.volumeSlider()->value(), 60);
    mini.volumeSlider()->setFocus();
    QTest::keyClick(mini.volumeSlider(), Qt::Key_Home);
    EXPECT_EQ(player.volume(), 0);
    // The change reaches the fake output as well as the model.
    EXPECT_FLOAT_EQ(audio->last()->volume, 0.f);
    QTest::keyClick(mini.volumeSlider(), Qt::Key_End);
    EXPECT_EQ(player.volume(), 1);
    player.setVolume(0.3);
    EXPECT_EQ(mini.volumeSlider()->value(), 30);
}

TEST_F(MiniPlayerTest, PositionMovesWithTheTimerWithoutSeekingAndSeeksOnTheUsersMove)
{
    const std::unique_ptr<MiniPlayer> mini = shownPlaying();
    FakeAudioPlayer *live = audio->last();
    QSlider *slider = mini->positionSlider();
    // The maximum is the track's length times 100: the fake's 180 s gives 18 000.
    EXPECT_EQ(slider->maximum(), 18'000); // 180 s in hundredths

    // Every timer tick moves the slider; none of them seeks.
    live->time = 61.5;
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() == 61.5; }));
    // 61.5 s × 100 = 6 150; the elapsed label shows whole seconds as m:ss, so 61.5 s reads 1:01.
    EXPECT_EQ(slider->value(), 6'150);
    EXPECT_EQ(mini->elapsedLabel()->text(), u"1:01"_s);
    EXPECT_EQ(mini->lengthLabel()->text(), u"3:00"_s);
    // The fake's time is untouched, so the slider's change from the tick was not sent back as a
    // seek.
    EXPECT_EQ(live->time, 61.5);

    // The user's move seeks to where the thumb went.
    slider->setFocus();
    // PageUp is a user move, so it seeks both the fake and the player to the thumb's new place.
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_GT(live->time, 61.5);
    EXPECT_EQ(player.position(), live->time);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(live->time, 0);
    EXPECT_EQ(player.position(), 0);
}

// The arrows and the page keys move through a song by steps a listener can
// hear, not by the slider's hundredths of a second.
TEST_F(MiniPlayerTest, KeysSeekBySecondsAListenerHears)
{
    const std::unique_ptr<MiniPlayer> mini = shownPlaying();
    FakeAudioPlayer *live = audio->last();
    QSlider *slider = mini->positionSlider();
    slider->setFocus();
    const struct {
        Qt::Key key;
        double from;
        double to;
    } cases[] = {
        {Qt::Key_Right, 60, 65},   {Qt::Key_Up, 60, 65},        {Qt::Key_Left, 60, 55},
        {Qt::Key_Down, 60, 55},    {Qt::Key_PageUp, 60, 90},    {Qt::Key_PageDown, 60, 30},
        {Qt::Key_Left, 2, 0},      {Qt::Key_Right, 178, 180},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + " from " + std::to_string(c.from));
        player.seek(c.from);
        // A seek from the model moves the slider too: 60 s shows as 6 000.
        ASSERT_EQ(slider->value(), int(c.from * 100));
        QTest::keyClick(slider, c.key);
        // Arrows step 5 s and page keys 30 s, and a step past either end stops there: Left from 2
        // s lands on 0, Right from 178 s on 180.
        EXPECT_NEAR(live->time, c.to, 1e-9);
        EXPECT_NEAR(player.position(), c.to, 1e-9);
    }
}

TEST_F(MiniPlayerTest, ADragSeeksAndTicksNeverMoveTheThumbUnderIt)
{
    const std::unique_ptr<MiniPlayer> mini = shownPlaying();
    FakeAudioPlayer *live = audio->last();
    QSlider *slider = mini->positionSlider();
    // Lets the show and the layout finish, so the style reports the handle where it is drawn.
    QCoreApplication::processEvents();

    const QRect handle = sliderPart(slider, QStyle::SC_SliderHandle);
    // A press on the handle itself starts a drag, which isSliderDown reports.
    QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
    ASSERT_TRUE(slider->isSliderDown());
    // Built by hand so the move carries the held left button; it goes to the middle of the slider,
    // about 90 s, well over the 5 000 checked next.
    QMouseEvent move(QEvent::MouseMove, QPointF(slider->width() / 2, handle.center().y()),
                     slider->mapToGlobal(QPointF(slider->width() / 2, handle.center().y())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    const int dragged = slider->value();
    EXPECT_GT(dragged, 5'000);
    // The drag seeks while it goes, at the slider value times positionStep.
    EXPECT_NEAR(live->time, dragged * MiniPlayer::positionStep, 1e-9);

    // The player moves on meanwhile; the thumb stays where the user holds it.
    live->time = 10;
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() == 10; }));
    EXPECT_EQ(slider->value(), dragged);
    // Let go, the thumb follows the next tick.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, handle.center().y()));
    // After release the next tick sets the slider from the position again: 10 s gives 1 000.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() == 1'000; }));
}

// A click on the bar goes to the place clicked, as in any player, and holding
// the button there drags on from it.
TEST_F(MiniPlayerTest, AClickOnTheBarGoesWhereItWasClicked)
{
    const std::unique_ptr<MiniPlayer> mini = shownPlaying();
    FakeAudioPlayer *live = audio->last();
    QSlider *slider = mini->positionSlider();
    QCoreApplication::processEvents();

    const QRect groove = sliderPart(slider, QStyle::SC_SliderGroove);
    const QRect handle = sliderPart(slider, QStyle::SC_SliderHandle);
    const int y = handle.center().y();
    // The handle's centre runs from half a handle in from the groove's left end
    // to half a handle in from its right end.
    const auto pointAt = [&](double fraction) {
        const double left = groove.left() + handle.width() / 2.0;
        const double right = groove.right() - handle.width() / 2.0;
        return QPoint(int(std::lround(left + fraction * (right - left))), y);
    };
    // 180 s over the span the handle travels: one pixel is worth under a second.
    const double pixel = 180.0 / (groove.width() - handle.width());
    for (double fraction : {0.75, 0.25, 0.5}) {
        SCOPED_TRACE(fraction);
        QTest::mouseClick(slider, Qt::LeftButton, {}, pointAt(fraction));
        // A click at 0.75 lands at about 135 s, 0.25 at 45 s and 0.5 at 90 s.
        EXPECT_NEAR(live->time, 180 * fraction, 2 * pixel);
        EXPECT_EQ(player.position(), live->time);
        // A click that is released leaves no drag in progress.
        EXPECT_FALSE(slider->isSliderDown());
    }

    // Pressed on the bar and held, the thumb follows the pointer from there.
    QTest::mousePress(slider, Qt::LeftButton, {}, pointAt(0.25));
    EXPECT_TRUE(slider->isSliderDown());
    QMouseEvent move(QEvent::MouseMove, QPointF(pointAt(0.5)), slider->mapToGlobal(QPointF(pointAt(0.5))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    // Moving the held button from 0.25 to 0.5 drags on to about 90 s.
    EXPECT_NEAR(live->time, 90, 2 * pixel);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, pointAt(0.5));
    EXPECT_FALSE(slider->isSliderDown());
}

TEST_F(MiniPlayerTest, AZeroDurationStillGivesTheSliderARange)
{
    // Set before play so the fake reports a zero length for this start.
    audio->duration = 0;
    MiniPlayer mini(&player);
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(mini.positionSlider()->minimum(), 0);
    // The maximum stays at 1 (0.01 s) instead of 0, so the slider keeps a range even for a zero
    // length.
    EXPECT_EQ(mini.positionSlider()->maximum(), 1); // 0.01 s
}

TEST_F(MiniPlayerTest, TheErrorStandsInThePositionRowInOrange)
{
    MiniPlayer mini(&player);
    mini.resize(700, 80);
    mini.show();
    // The next start fails to prepare; the player keeps the track, so the widget shows and reports
    // the error.
    audio->prepareResult = false;
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    ASSERT_TRUE(mini.isVisible());
    EXPECT_TRUE(mini.showsError());
    // The error takes the position slider's place in the same row.
    EXPECT_FALSE(mini.positionSlider()->isVisible());
    EXPECT_EQ(mini.errorLabel()->text(), *player.error());
    // The error text is drawn in the kit's orange for the widget's own palette.
    EXPECT_EQ(mini.errorLabel()->palette().color(QPalette::WindowText), kit::orange(mini.palette()));
    // After a failed start the button offers to play again.
    EXPECT_EQ(mini.playButton()->accessibleName(), u"Odtwórz"_s);

    // The next successful start brings the position row back.
    audio->prepareResult = true;
    QTest::mouseClick(mini.playButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(mini.showsError());
    EXPECT_TRUE(mini.positionSlider()->isVisible());
}

TEST_F(MiniPlayerTest, ReadsEnglish)
{
    // Set inside the test; TearDown removes the key again.
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    MiniPlayer mini(&player);
    audio->prepareResult = false;
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(mini.subtitle(), u"Playing on this computer · Łukasz Żółkiewski"_s);
    // The error label shows the player's own error text, here in English.
    EXPECT_EQ(mini.errorLabel()->text(),
              u"Cannot play the file: This computer cannot play this file, or the audio output is unavailable."_s);
    EXPECT_EQ(mini.closeButton()->toolTip(), u"Stop listening"_s);
    EXPECT_EQ(mini.previousButton()->accessibleName(), u"Previous"_s);
}

// A screen reader names the position bar, as it names the volume beside it,
// in the interface language.
TEST_F(MiniPlayerTest, ThePositionBarHasAName)
{
    const struct {
        QString language, name;
    } cases[] = {{u"pl"_s, u"Pozycja w utworze"_s}, {u"en"_s, u"Position in the track"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        Defaults::setString(u"appLanguage"_s, c.language);
        // Each language gets a new MiniPlayer built after the setting is changed.
        MiniPlayer mini(&player);
        player.play(tracks[0], tracks);
        ASSERT_TRUE(waitForStart(player));
        EXPECT_EQ(mini.positionSlider()->accessibleName(), c.name);
        // Stopping lets the next case start its track afresh.
        player.stop();
    }
}

TEST_F(MiniPlayerTest, Pictures)
{
    // Two languages, two palettes and two states make eight pictures.
    for (const QString &language : {u"pl"_s, u"en"_s}) {
        for (bool dark : {false, true}) {
            for (bool failing : {false, true}) {
                Defaults::setString(u"appLanguage"_s, language);
                // Stopped first so the last picture's track does not carry over, and prepareResult
                // is set before the play it governs.
                player.stop();
                audio->prepareResult = !failing;
                QWidget window;
                window.setPalette(dark ? kit::darkPalette() : kit::lightPalette());
                window.setAutoFillBackground(true);
                auto *layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                auto *mini = new MiniPlayer(&player, &window);
                layout->addStretch(1);
                layout->addWidget(mini);
                // The failing picture plays the second track and the playing one the first, whose
                // long Polish title shows.
                player.play(tracks[failing ? 1 : 0], tracks);
                ASSERT_TRUE(waitForStart(player));
                if (!failing) {
                    // The fake's clock and the player's position both go to 83 s, so the slider
                    // and the label show 1:23.
                    audio->last()->time = 83;
                    player.seek(83);
                }
                // Twenty pixels over the widget's own height leave a little room for the stretch
                // above it.
                window.resize(760, mini->sizeHint().height() + 20);
                window.show();
                QCoreApplication::processEvents();
                // For example, the playing state in Polish on the light palette saves as
                // miniplayer-playing-pl-light.png.
                const QString name = u"miniplayer-%1-%2-%3.png"_s.arg(failing ? u"error"_s : u"playing"_s, language,
                                                                       dark ? u"dark"_s : u"light"_s);
                EXPECT_TRUE(window.grab().save(screenshotPath(name)));
            }
        }
    }
}

} // namespace
