/*
 * Checks the play button on each track row, driven through a shared Playback with the fake audio
 * backend in place of real output. Before each test the fixture sets the app language to Polish,
 * installs the fake audio on the player and makes three fake tracks in a temporary directory.
 * After each test it removes the language setting. The tests click buttons and wait for the player
 * to start, then check row state, accessible labels, the tooltip and how many fake players were
 * made. The last test also paints two buttons in both palettes and saves screenshots of them.
 */
#include "ui/kit/playbutton.h"

#include "localization/applocalizer.h"
#include "model/playback.h"
#include "platform/defaults.h"
#include "support/fakeaudio.h"
#include "ui/kit/kit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Screenshots go to a screenshots folder beside the test binary's directory, which is created when
// first needed.
QString screenshotPath(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + u"/../screenshots"_s;
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

class PlayButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tracks are made inside this directory, so the test stops here if it could not be
        // created.
        ASSERT_TRUE(dir.isValid());
        // This is set before any button exists, so labels and tooltips come out in Polish.
        // TearDown removes the key so that later tests get the default language.
        Defaults::setString(u"appLanguage"_s, u"pl"_s);
        // The returned state lets tests steer the fake through prepareResult and inspect the
        // players it made and their time.
        audio = installFakeAudio(player);
        tracks = fakeTracks(dir, 3);
    }
    void TearDown() override { Defaults::remove(u"appLanguage"_s); }

    QTemporaryDir dir;
    Playback player;
    std::shared_ptr<FakeAudioState> audio;
    QList<Track> tracks;
};

TEST_F(PlayButtonTest, ShowsPauseOnlyOnTheLoadedPlayingRow)
{
    PlayButton first(&player, tracks[0], tracks);
    PlayButton second(&player, tracks[1], tracks);
    EXPECT_FALSE(first.rowPlaying());
    EXPECT_FALSE(second.rowPlaying());

    // Clicking the second row loads the whole list as the queue at index 1, not only that one
    // track.
    QTest::mouseClick(&second, Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    ASSERT_TRUE(player.current());
    EXPECT_EQ(player.current()->id, tracks[1].id);
    EXPECT_EQ(player.index(), 1);
    EXPECT_EQ(player.queue().size(), 3);
    EXPECT_TRUE(second.rowPlaying());
    EXPECT_FALSE(first.rowPlaying());
    EXPECT_EQ(second.accessibleName(), u"Pauza"_s);
    EXPECT_EQ(first.accessibleName(), u"Odtwórz"_s);

    // Pressing the loaded row pauses it: play shows again, and the track stays loaded.
    QTest::mouseClick(&second, Qt::LeftButton);
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(second.rowPlaying());
    EXPECT_EQ(second.accessibleName(), u"Odtwórz"_s);
    EXPECT_EQ(audio->players.size(), 1);

    // Pressing it once more resumes the same player instead of starting over.
    audio->last()->time = 42;
    QTest::mouseClick(&second, Qt::LeftButton);
    EXPECT_TRUE(second.rowPlaying());
    EXPECT_EQ(audio->players.size(), 1);
    // The time of 42 set before the click is still there, so the player resumed rather than being
    // prepared again.
    EXPECT_EQ(audio->last()->time, 42);

    // Another row takes over; the first player is dropped.
    QTest::mouseClick(&first, Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_TRUE(first.rowPlaying());
    EXPECT_FALSE(second.rowPlaying());
    EXPECT_EQ(audio->players.size(), 2);
}

TEST_F(PlayButtonTest, KeepsItsTooltipInEveryStateAndReadsEnglish)
{
    PlayButton button(&player, tracks[0], tracks);
    EXPECT_EQ(button.toolTip(), u"Odsłuch na komputerze"_s);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(button.toolTip(), u"Odsłuch na komputerze"_s);

    // The language changes only after the button was built, so this checks the static texts, which
    // pick up the new setting.
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    EXPECT_EQ(PlayButton::helpText(), u"Listen on this computer"_s);
    EXPECT_EQ(PlayButton::accessibleLabel(true), u"Pause"_s);
    EXPECT_EQ(PlayButton::accessibleLabel(false), u"Play"_s);
}

TEST_F(PlayButtonTest, AFailedStartShowsPlayAndPressingRetries)
{
    // With prepare failing, the start still completes: the track becomes current, an error is
    // recorded and the button keeps showing play.
    audio->prepareResult = false;
    PlayButton button(&player, tracks[0], {});
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(button.rowPlaying());
    ASSERT_TRUE(player.current());
    EXPECT_TRUE(player.error().has_value());

    // Once the fake succeeds, pressing again retries the same track and the error is cleared.
    audio->prepareResult = true;
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_TRUE(button.rowPlaying());
    EXPECT_FALSE(player.error().has_value());
}

TEST_F(PlayButtonTest, SymbolsAndPictures)
{
    EXPECT_EQ(PlayButton::symbol(true), u"pause.fill"_s);
    EXPECT_EQ(PlayButton::symbol(false), u"play.fill"_s);

    // Each palette gets its own row, and player.stop at the end of the pass means the second pass
    // starts with nothing playing.
    for (bool dark : {false, true}) {
        QWidget row;
        row.setPalette(dark ? kit::darkPalette() : kit::lightPalette());
        row.setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(&row);
        auto *playing = new PlayButton(&player, tracks[0], tracks, &row);
        auto *other = new PlayButton(&player, tracks[1], tracks, &row);
        layout->addWidget(playing);
        layout->addWidget(other);
        row.resize(80, 30);
        QTest::mouseClick(playing, Qt::LeftButton);
        ASSERT_TRUE(waitForStart(player));
        ASSERT_TRUE(playing->rowPlaying());
        const QImage image = row.grab().toImage();
        // Something blue is drawn inside each button.
        for (PlayButton *button : {playing, other}) {
            const QRect area = button->geometry();
            bool drawn = false;
            // The scan covers only the button's own rectangle within the grabbed row, and it stops
            // at the first bluish pixel (blue above 180, red below 100).
            for (int y = area.top(); y <= area.bottom() && !drawn; ++y)
                for (int x = area.left(); x <= area.right() && !drawn; ++x)
                    drawn = image.pixelColor(x, y).blue() > 180 && image.pixelColor(x, y).red() < 100;
            EXPECT_TRUE(drawn);
        }
        row.grab().save(screenshotPath(dark ? u"playbutton-dark.png"_s : u"playbutton-light.png"_s));
        player.stop();
    }
}

} // namespace
