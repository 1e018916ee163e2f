#include "model/playback.h"

#include "support/fakeaudio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString prefix = u"Nie można odtworzyć pliku: "_s;

bool waitFor(const std::function<bool()> &done, int milliseconds = 5'000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class PlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        audio = installFakeAudio(player);
        tracks = fakeTracks(dir, 3);
    }

    FakeAudioPlayer *live() const { return audio->last(); }

    QTemporaryDir dir;
    Playback player;
    std::shared_ptr<FakeAudioState> audio;
    QList<Track> tracks;
};

TEST_F(PlaybackTest, StartsIdleAtVolumeSixTenths)
{
    Playback fresh;
    EXPECT_FALSE(fresh.current());
    EXPECT_FALSE(fresh.playing());
    EXPECT_EQ(fresh.position(), 0);
    EXPECT_EQ(fresh.duration(), 0);
    EXPECT_FALSE(fresh.error());
    EXPECT_EQ(fresh.volume(), 0.6);
    EXPECT_FALSE(fresh.loaded());
}

TEST_F(PlaybackTest, PlayFindsTheTrackInItsQueue)
{
    struct Case {
        const char *name;
        int track;          // index into tracks; 3 = a track outside every list
        QList<int> queue;   // indices into tracks
        qsizetype index;    // expected position in the queue
        qsizetype queueSize;
        int afterNext;      // track expected after next(); -1 = unchanged
    };
    const Case cases[] = {
        {"in the list", 1, {0, 1, 2}, 1, 3, 2},
        {"empty list: the track alone", 2, {}, 0, 1, -1},
        {"outside the list: index 0, next is the second", 3, {0, 1, 2}, 0, 3, 1},
        {"last of the list", 2, {0, 1, 2}, 2, 3, -1},
    };
    const Track outside = fakeTracks(dir, 4).last();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        player.stop();
        const Track track = c.track == 3 ? outside : tracks[c.track];
        QList<Track> queue;
        for (int i : c.queue)
            queue << tracks[i];
        player.play(track, queue);
        ASSERT_TRUE(waitForStart(player));
        ASSERT_TRUE(player.current());
        EXPECT_EQ(player.current()->id, track.id); // played even when not in the list
        EXPECT_TRUE(player.playing());
        EXPECT_EQ(player.index(), c.index);
        EXPECT_EQ(player.queue().size(), c.queueSize);
        EXPECT_EQ(live()->path, track.url);
        EXPECT_FLOAT_EQ(live()->volume, 0.6f);
        EXPECT_EQ(player.duration(), 180);
        player.next();
        ASSERT_TRUE(waitForStart(player));
        EXPECT_EQ(player.current()->id, c.afterNext < 0 ? track.id : tracks[c.afterNext].id);
    }
}

TEST_F(PlaybackTest, PlayOnTheLoadedTrackTogglesWhateverTheQueue)
{
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    FakeAudioPlayer *first = live();
    player.play(tracks[0], {tracks[2]});
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(first->pauses, 1);
    EXPECT_EQ(player.queue().size(), 3); // the new list is ignored
    player.play(tracks[0], {});
    ASSERT_TRUE(waitForStart(player));
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(audio->players.size(), 1);
    EXPECT_EQ(first->plays, 2);
}

TEST_F(PlaybackTest, TogglePausesResumesRestartsAtTheEndAndRetries)
{
    player.toggle(); // nothing loaded: nothing happens
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(player.current());
    EXPECT_TRUE(audio->players.isEmpty());

    player.play(tracks[0], {});
    ASSERT_TRUE(waitForStart(player));
    live()->time = 50;
    player.toggle();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(player.playing());
    player.toggle();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(live()->time, 50); // resumed, not restarted

    // Played to its end: the next toggle starts it again from 0.
    live()->playToEnd();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.position(), 180);
    player.toggle();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(live()->time, 0);

    // A refused resume publishes not playing and no text.
    live()->playingNow = false;
    live()->playResult = false;
    player.toggle();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.error());
}

TEST_F(PlaybackTest, FailuresKeepTheTrackAndSayWhy)
{
    struct Case {
        const char *name;
        std::function<Track()> setUp;
        QString error;
    };
    const Track missing = [&] {
        Track t = tracks[0];
        t.url = dir.filePath(u"gone/away.mp3"_s);
        return t;
    }();
    const Case cases[] = {
        {"the file is gone", [&] { return missing; },
         prefix + u"Plik nie jest dostępny. Sprawdź połączenie z iPodem."_s},
        {"the platform cannot open it",
         [&] {
             audio->openErrors.insert(tracks[1].url, u"Invalid data found when processing input"_s);
             return tracks[1];
         },
         prefix + u"Invalid data found when processing input"_s},
        {"prepare refuses (no audio output)",
         [&] {
             audio->prepareResult = false;
             return tracks[2];
         },
         prefix + u"Ten komputer nie może odtworzyć tego pliku lub wyjście audio jest niedostępne."_s},
        {"play refuses",
         [&] {
             audio->playResult = false;
             return tracks[0];
         },
         prefix + u"Ten komputer nie może odtworzyć tego pliku lub wyjście audio jest niedostępne."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        player.stop();
        audio->prepareResult = true;
        audio->playResult = true;
        const Track track = c.setUp();
        player.play(track, tracks);
        ASSERT_TRUE(waitForStart(player));
        ASSERT_TRUE(player.current());
        EXPECT_EQ(player.current()->id, track.id);
        EXPECT_FALSE(player.playing());
        EXPECT_FALSE(player.loaded());
        EXPECT_EQ(player.error(), c.error);
        EXPECT_EQ(player.duration(), 0);
    }

    // The loaded track is retried by toggle, and a successful start clears the text.
    audio->playResult = true;
    player.toggle();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_TRUE(player.playing());
    EXPECT_FALSE(player.error());
}

// Only a file of the device calls for checking the connection to the iPod; a
// library file that is gone was moved or deleted on this computer.
TEST_F(PlaybackTest, AMissingFileIsToldByWhereItBelongs)
{
    Track ofLibrary = tracks[0];
    ofLibrary.url = dir.filePath(u"moved/away.mp3"_s);
    Track ofDevice = tracks[1];
    ofDevice.url = dir.filePath(u"ipod/Music/gone.mp3"_s);
    player.setLibraryTest([&](const Track &track) { return track.id == ofLibrary.id; });

    player.play(ofLibrary, {ofLibrary, ofDevice});
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(player.error(), prefix + u"Plik nie jest już dostępny w zapisanej lokalizacji."_s);
    player.play(ofDevice, {ofLibrary, ofDevice});
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(player.error(), prefix + u"Plik nie jest dostępny. Sprawdź połączenie z iPodem."_s);
}

TEST_F(PlaybackTest, ALoadingFailureAfterTheStartDropsThePlayer)
{
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    live()->sendFailure(u"Could not open file"_s);
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.loaded());
    EXPECT_EQ(player.error(), prefix + u"Could not open file"_s);
    ASSERT_TRUE(player.current());
    // The timer went with the player: nothing moves any more.
    QTest::qWait(Playback::positionInterval + 150);
    EXPECT_FALSE(player.playing());
}

TEST_F(PlaybackTest, ADecodeErrorPausesAndKeepsThePlayer)
{
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    live()->sendDecodeError(u"corrupt frame"_s);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.error(), u"Błąd dekodowania audio: corrupt frame"_s);
    EXPECT_TRUE(player.loaded());
    live()->sendDecodeError(QString());
    EXPECT_EQ(player.error(), u"Błąd dekodowania audio: Nieznany błąd"_s);

    // Resumed, it plays and the error no longer stands; a resume the engine
    // refuses keeps it.
    player.toggle();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_TRUE(player.playing());
    EXPECT_FALSE(player.error().has_value());
    live()->sendDecodeError(u"corrupt frame"_s);
    live()->playResult = false;
    player.toggle();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.error(), u"Błąd dekodowania audio: corrupt frame"_s);
}

TEST_F(PlaybackTest, PreviousRestartsAfterThreeSecondsElseStepsBack)
{
    struct Case {
        const char *name;
        int from;
        double position;
        int expectTrack;
        double expectPosition;
        bool newStart;
    };
    const Case cases[] = {
        {"exactly 3.0 s: the track before", 1, 3.0, 0, 0, true},
        {"3.1 s: the same track from its start", 1, 3.1, 1, 0, false},
        {"first track at 3.0 s: nothing", 0, 3.0, 0, 3.0, false},
        {"first track at 3.1 s: its start", 0, 3.1, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        player.stop();
        player.play(tracks[c.from], tracks);
        ASSERT_TRUE(waitForStart(player));
        live()->time = c.position;
        player.seek(c.position);
        const qsizetype opened = audio->players.size();
        player.previous();
        ASSERT_TRUE(waitForStart(player));
        EXPECT_EQ(player.current()->id, tracks[c.expectTrack].id);
        EXPECT_EQ(player.position(), c.expectPosition);
        EXPECT_EQ(audio->players.size(), opened + (c.newStart ? 1 : 0));
    }
}

TEST_F(PlaybackTest, SeekClampsToTheFile)
{
    player.seek(12); // without a player: position 0
    EXPECT_EQ(player.position(), 0);

    player.play(tracks[0], {});
    ASSERT_TRUE(waitForStart(player));
    const struct {
        double asked;
        double got;
    } cases[] = {{-5, 0}, {0, 0}, {42.5, 42.5}, {180, 180}, {999, 180}};
    for (const auto &c : cases) {
        player.seek(c.asked);
        EXPECT_EQ(live()->time, c.got) << c.asked;
        EXPECT_EQ(player.position(), c.got) << c.asked;
    }
}

TEST_F(PlaybackTest, TheQueueAdvancesAtEachEndAndStopsAfterTheLast)
{
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    live()->playToEnd();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(player.current()->id, tracks[1].id);
    EXPECT_TRUE(player.playing());
    live()->playToEnd();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(player.current()->id, tracks[2].id);
    FakeAudioPlayer *last = live();
    last->playToEnd();
    ASSERT_TRUE(waitForStart(player));
    // The finished track stays loaded with its player, showing its end.
    EXPECT_EQ(player.current()->id, tracks[2].id);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.position(), 180);
    EXPECT_TRUE(player.loaded());
    EXPECT_EQ(audio->players.size(), 3);
    player.next(); // at the last track: nothing
    EXPECT_EQ(audio->players.size(), 3);
}

TEST_F(PlaybackTest, EventsOfAReplacedPlayerNeverActOnTheNewTrack)
{
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    QPointer<FakeAudioPlayer> old = live();
    player.play(tracks[2], tracks);
    ASSERT_TRUE(waitForStart(player));
    ASSERT_TRUE(old);
    EXPECT_GE(old->stops, 1);
    old->playToEnd();
    old->sendDecodeError(u"late"_s);
    old->sendFailure(u"late"_s);
    old->learnDuration(7);
    EXPECT_EQ(player.current()->id, tracks[2].id);
    EXPECT_TRUE(player.playing());
    EXPECT_FALSE(player.error());
    EXPECT_EQ(player.duration(), 180);
    EXPECT_EQ(audio->players.size(), 2);
    // The dropped player goes once control is back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

TEST_F(PlaybackTest, StopClearsEverythingButTheIndexAndNeverStepsOutside)
{
    player.play(tracks[2], tracks);
    ASSERT_TRUE(waitForStart(player));
    player.setVolume(0.3);
    player.stop();
    EXPECT_FALSE(player.current());
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.error());
    EXPECT_EQ(player.position(), 0);
    EXPECT_EQ(player.duration(), 0);
    EXPECT_TRUE(player.queue().isEmpty());
    EXPECT_EQ(player.index(), 2);
    EXPECT_EQ(player.volume(), 0.3);
    // next() and previous() on the emptied queue do nothing.
    player.next();
    ASSERT_TRUE(waitForStart(player));
    player.previous();
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(player.current());
    EXPECT_EQ(audio->players.size(), 1);
}

// Stopping lets go of the player (and its open file) before it returns,
// except while the player's own signal is handled: then it goes once that
// signal has returned.
TEST_F(PlaybackTest, StopLetsGoOfThePlayerAtOnceButNeverUnderItsOwnSignal)
{
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    const QPointer<FakeAudioPlayer> first = live();
    player.stop();
    EXPECT_TRUE(first.isNull());

    player.play(tracks[2], tracks);
    ASSERT_TRUE(waitForStart(player));
    const QPointer<FakeAudioPlayer> last = live();
    QObject::connect(&player, &Playback::changed, &player, [&] {
        if (player.current() && player.loaded() && !player.playing())
            player.stop();
    });
    last->playToEnd(); // the end of the queue: a listener stops then
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FALSE(player.current());
    EXPECT_FALSE(last.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(last.isNull());
}

TEST_F(PlaybackTest, VolumeReachesTheLivePlayerAndTheNextOne)
{
    player.setVolume(0.25); // nothing loaded
    EXPECT_EQ(player.volume(), 0.25);
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    EXPECT_FLOAT_EQ(live()->volume, 0.25f);
    player.setVolume(0.9);
    EXPECT_FLOAT_EQ(live()->volume, 0.9f);
}

TEST_F(PlaybackTest, TheTimerReadsPositionAndStateWhileAPlayerExists)
{
    player.play(tracks[0], tracks);
    ASSERT_TRUE(waitForStart(player));
    QSignalSpy changed(&player, &Playback::changed);
    live()->time = 12.5;
    EXPECT_TRUE(waitFor([&] { return player.position() == 12.5; }));
    // The player stopping by itself shows at the next tick.
    live()->playingNow = false;
    EXPECT_TRUE(waitFor([&] { return !player.playing(); }));
    // The timer runs on while paused.
    live()->time = 13;
    EXPECT_TRUE(waitFor([&] { return player.position() == 13; }));
    EXPECT_GE(changed.size(), 3);
    // A duration learnt later is published.
    live()->learnDuration(241);
    EXPECT_EQ(player.duration(), 241);
}

} // namespace

namespace {

const QString missingOnDevice = u"Nie można odtworzyć pliku: Plik nie jest dostępny. Sprawdź połączenie z iPodem."_s;

// A click on Play returns at once even while the track's file does not
// answer: the window keeps running, showing the track as loading (not playing,
// no error), and no player touches the file before a worker has reached it.
TEST_F(PlaybackTest, PlayReturnsWhileTheFileHasNotAnswered)
{
    Track asleep = tracks[0];
    asleep.url = dir.filePath(u"asleep.mp3"_s);
    UnansweredFile file(asleep.url);
    ASSERT_TRUE(file.made());

    player.play(asleep, tracks);
    const auto loading = [&] {
        return player.opening() && player.current() && player.current()->id == asleep.id && !player.playing()
               && !player.error() && !player.loaded() && audio->players.isEmpty();
    };
    EXPECT_TRUE(loading());
    // The event loop runs on while a worker waits for the file.
    bool loadingThroughout = true;
    ASSERT_TRUE(waitFor([&] {
        loadingThroughout = loadingThroughout && loading();
        return UnansweredFile::awaited();
    }));
    EXPECT_TRUE(loadingThroughout);
    EXPECT_TRUE(loading());
    ASSERT_TRUE(file.answer());

    // What answered is no regular file: it is not there as a track.
    ASSERT_TRUE(waitForStart(player));
    EXPECT_EQ(player.error(), missingOnDevice);
    EXPECT_FALSE(player.playing());
    EXPECT_TRUE(audio->players.isEmpty());
    ASSERT_TRUE(player.current());
    EXPECT_EQ(player.current()->id, asleep.id);
}

// Whatever the user does while a start waits for its file acts as at any other
// time, and the late answer for that file is dropped.
TEST_F(PlaybackTest, WhatComesWhileAFileHasNotAnsweredWins)
{
    struct Case {
        const char *name;
        std::function<void()> act;
        int expectTrack; // index into tracks; -1 = nothing loaded; 3 = the waiting track
        QString error;
    };
    const Case cases[] = {
        {"another track", [&] { player.play(tracks[2], tracks); }, 2, {}},
        {"next", [&] { player.next(); }, 1, {}},
        {"stop", [&] { player.stop(); }, -1, {}},
        // Play or pause while loading is a wish to play: the start goes on.
        {"toggle", [&] { player.toggle(); }, 3, missingOnDevice},
        {"the same track again", [&] { player.play(tracks.first(), tracks); }, 3, missingOnDevice},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        player.stop();
        player.setVolume(0.6);
        audio->players.clear();
        QList<Track> queue = tracks;
        queue[0].url = dir.filePath(u"asleep-%1.mp3"_s.arg(QString::fromLatin1(c.name)));
        UnansweredFile file(queue[0].url);
        ASSERT_TRUE(file.made());
        tracks[0] = queue[0];
        player.play(queue[0], queue);
        ASSERT_TRUE(player.opening());
        ASSERT_TRUE(waitFor([&] { return UnansweredFile::awaited(); }));
        // Seeking and the volume during the wait: no player to move, and the
        // volume reaches whichever player comes next.
        player.seek(20);
        EXPECT_EQ(player.position(), 0);
        player.setVolume(0.3);

        c.act();
        // The file answers only now, after the worker waited for it throughout.
        ASSERT_TRUE(file.answer());
        ASSERT_TRUE(waitForStart(player));

        EXPECT_EQ(player.error(), c.error.isEmpty() ? std::nullopt : std::optional<QString>(c.error));
        EXPECT_EQ(player.fileReads()->pending(), 0);
        if (c.expectTrack < 0) {
            EXPECT_FALSE(player.current());
            EXPECT_TRUE(audio->players.isEmpty());
            continue;
        }
        const Track expected = c.expectTrack == 3 ? queue[0] : tracks[c.expectTrack];
        ASSERT_TRUE(player.current());
        EXPECT_EQ(player.current()->id, expected.id);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(player.playing());
            ASSERT_EQ(audio->players.size(), 1); // the waiting track never got a player
            EXPECT_EQ(live()->path, expected.url);
            EXPECT_FLOAT_EQ(live()->volume, 0.3f);
        } else {
            EXPECT_FALSE(player.playing());
            EXPECT_TRUE(audio->players.isEmpty());
        }
    }
}

} // namespace
