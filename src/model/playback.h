#pragma once

// The player for listening to tracks on this computer. The model owns exactly
// one for its whole life. It plays one track at a time from a short play list
// (the queue) and publishes what it does, so the mini player and the play
// buttons can show it. Its failures stay in its own `error` text; nothing of
// it reaches the model's alert or status.

#include "media/records.h"
#include "model/audioengine.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// The reads of track files that starts run on worker threads, each counted from
// the start that asks for it until the file is closed again and the answer is
// on its way to the player. Unmounting a disk waits for them: a file of ours
// still open would keep the volume busy. Safe on any thread.
class PlaybackFileReads
{
public:
    void begin();
    void end();
    // How many are under way now.
    int pending() const;
    // How many threads are in waitUntilNone() now.
    int waiting() const;
    // Blocks until none is under way; false when one still was after `milliseconds`.
    bool waitUntilNone(int milliseconds);

private:
    mutable QMutex m_mutex;
    QWaitCondition m_none;
    int m_pending = 0;
    int m_waiting = 0;
};

class Playback : public QObject
{
    Q_OBJECT

public:
    // Plays through Qt Multimedia, opened on the first start.
    explicit Playback(QObject *parent = nullptr);
    // Plays through `engine` (tests give a fake one).
    explicit Playback(std::unique_ptr<AudioEngine> engine, QObject *parent = nullptr);
    ~Playback() override;

    // Replaces the engine; whatever is loaded is stopped first.
    void setEngine(std::unique_ptr<AudioEngine> engine);

    // The loaded track; stays set after a start that failed.
    const std::optional<Track> &current() const { return m_current; }
    bool playing() const { return m_playing; }
    double position() const { return m_position; } // seconds
    double duration() const { return m_duration; } // seconds of the loaded file
    // The last failure, a Polish text.
    const std::optional<QString> &error() const { return m_error; }
    double volume() const { return m_volume; }
    const QList<Track> &queue() const { return m_queue; }
    qsizetype index() const { return m_index; }
    // True while an engine player holds the loaded file.
    bool loaded() const { return bool(m_audio); }
    // True while a start waits for a worker to reach the track's file; the
    // track is then current, not playing, without an error.
    bool opening() const { return m_opening; }
    // The reads of track files that starts have running; they outlive this player.
    std::shared_ptr<PlaybackFileReads> fileReads() const { return m_reads; }

    // Toggles pause when `track` (by id) is loaded in a player, and does nothing
    // while that track is still opening; otherwise makes `queue` the play queue
    // (the track alone when it is empty) and plays the track. The file is first
    // reached on a worker (a disk that has spun down takes seconds to answer);
    // the player is opened and started once that is done, unless another
    // start or stop() came in between.
    void play(const Track &track, const QList<Track> &queue);
    // Ends listening and unloads everything, closing the file before it
    // returns; the queue position is kept.
    void stop();
    // Pauses or resumes (a resume that plays clears a decode error); restarts
    // a file that played to its end; tries the loaded track again when its
    // start failed. While a start is opening its file it does nothing: the
    // track is already on its way to playing.
    void toggle();
    // Moves within the loaded file, clamped to 0…duration.
    void seek(double seconds);
    // The next track of the queue; nothing at its end.
    void next();
    // Back to the start of the track after its first 3 seconds, else the track before.
    void previous();
    // Also sets the live player's volume; not clamped here.
    void setVolume(double value);
    // Tells the library's own files from the device's: a file of the library
    // that is gone was moved or deleted on this computer, and only the device's
    // files call for checking the connection. Without a test every file counts
    // as the device's.
    void setLibraryTest(std::function<bool(const Track &)> inLibrary) { m_inLibrary = std::move(inLibrary); }

    // How often the position is read while a player exists.
    static constexpr int positionInterval = 400; // ms
    // Up to this position `previous()` goes to the track before.
    static constexpr double restartThreshold = 3.0; // s

signals:
    // Any published value changed.
    void changed();

private:
    void start(const Track &track);
    void reached(quint64 generation, bool found);
    void open(const Track &track);
    void dropPlayer();
    void fail(const QString &description);
    void tick();
    void onFinished(AudioPlayer *player);
    void onDecodeError(AudioPlayer *player, const QString &description);
    void onFailed(AudioPlayer *player, const QString &description);
    void onDurationChanged(AudioPlayer *player);
    AudioEngine &engine();

    std::optional<Track> m_current;
    bool m_playing = false;
    double m_position = 0;
    double m_duration = 0;
    std::optional<QString> m_error;
    double m_volume = 0.6;
    AudioPlayerPtr m_audio;
    QTimer *m_timer = nullptr;
    QList<Track> m_queue;
    qsizetype m_index = 0;
    std::unique_ptr<AudioEngine> m_engine;
    std::function<bool(const Track &)> m_inLibrary;
    int m_inPlayerSignal = 0; // depth of the player's signals being handled
    bool m_opening = false;
    // Raised by every start and stop; a worker's answer for an older one is
    // dropped, and its read of the file ends early.
    std::shared_ptr<std::atomic<quint64>> m_generation = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<PlaybackFileReads> m_reads = std::make_shared<PlaybackFileReads>();
};
