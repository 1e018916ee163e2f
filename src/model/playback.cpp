#include "model/playback.h"

#include "model/modeltasks.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// How much of a file's beginning is read ahead of the engine: its header probe
// reads the start of the file, and an MP3's ID3v2 tag with a picture ahead of
// the audio easily takes several hundred kilobytes.
constexpr qint64 readAhead = 1024 * 1024;
constexpr qint64 readChunk = 64 * 1024;

enum class Reach {
    Ready,   // readable, or there but unopenable: the engine then says why
    Missing, // nothing there, or not a regular file
};

// Opens the file, checks it is a regular file and reads its beginning, so that
// the engine opening it on the main thread finds it in the page cache. A start
// made stale meanwhile stops reading at the next chunk and lets go at once.
Reach reachBeginning(const QString &path, quint64 generation, const std::atomic<quint64> &latest)
{
    const auto stale = [&] { return latest.load() != generation; };
    if (stale())
        return Reach::Ready;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QFileInfo::exists(path) ? Reach::Ready : Reach::Missing;
    // What counts is the file that was opened: a pipe or a device node would
    // block or never end when the engine reads it on the main thread.
    struct stat status {};
    if (::fstat(file.handle(), &status) != 0 || !S_ISREG(status.st_mode))
        return Reach::Missing;
    QByteArray buffer(readChunk, Qt::Uninitialized);
    for (qint64 total = 0; total < readAhead && !stale();) {
        const qint64 got = file.read(buffer.data(), readChunk);
        if (got <= 0)
            break;
        total += got;
    }
    return Reach::Ready;
}

const QString failurePrefix = u"Nie można odtworzyć pliku: "_s;
const QString missingDeviceFile = u"Plik nie jest dostępny. Sprawdź połączenie z iPodem."_s;
const QString missingLibraryFile = u"Plik nie jest już dostępny w zapisanej lokalizacji."_s;
const QString refused = u"Ten komputer nie może odtworzyć tego pliku lub wyjście audio jest niedostępne."_s;
const QString decodePrefix = u"Błąd dekodowania audio: "_s;
const QString unknownError = u"Nieznany błąd"_s;
} // namespace

void PlaybackFileReads::begin()
{
    QMutexLocker lock(&m_mutex);
    ++m_pending;
}

void PlaybackFileReads::end()
{
    QMutexLocker lock(&m_mutex);
    if (--m_pending == 0)
        m_none.wakeAll();
}

int PlaybackFileReads::pending() const
{
    QMutexLocker lock(&m_mutex);
    return m_pending;
}

int PlaybackFileReads::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return m_waiting;
}

bool PlaybackFileReads::waitUntilNone(int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    QDeadlineTimer deadline(milliseconds);
    ++m_waiting;
    while (m_pending > 0) {
        if (!m_none.wait(&m_mutex, deadline))
            break;
    }
    --m_waiting;
    return m_pending == 0;
}

Playback::Playback(QObject *parent)
    : Playback(nullptr, parent)
{
}

Playback::Playback(std::unique_ptr<AudioEngine> engine, QObject *parent)
    : QObject(parent), m_timer(new QTimer(this)), m_engine(std::move(engine))
{
    m_timer->setInterval(positionInterval);
    connect(m_timer, &QTimer::timeout, this, &Playback::tick);
}

Playback::~Playback()
{
    // A read still running for a start ends at its next chunk.
    ++*m_generation;
    // A player still loaded goes now, while the engine that made it exists.
    if (m_audio) {
        m_audio->disconnect(this);
        m_audio->stop();
        delete m_audio.release();
    }
}

void Playback::setEngine(std::unique_ptr<AudioEngine> engine)
{
    stop();
    m_engine = std::move(engine);
}

AudioEngine &Playback::engine()
{
    // Made on first use, so a model that never plays never loads a media backend.
    if (!m_engine)
        m_engine = AudioEngine::system();
    return *m_engine;
}

void Playback::play(const Track &track, const QList<Track> &queue)
{
    if (m_current && m_current->id == track.id && m_audio) {
        toggle();
        return;
    }
    // A second click while the track is still being reached is the same wish.
    if (m_current && m_current->id == track.id && m_opening)
        return;
    m_queue = queue.isEmpty() ? QList<Track>{track} : queue;
    m_index = 0;
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (m_queue[i].id == track.id) {
            m_index = i;
            break;
        }
    }
    start(track);
}

void Playback::dropPlayer()
{
    if (m_audio) {
        // Nothing a dropped player still sends may act on the next track.
        m_audio->disconnect(this);
        m_audio->stop();
        m_audio.reset();
    }
    m_timer->stop();
}

void Playback::start(const Track &track)
{
    dropPlayer();
    const quint64 generation = ++*m_generation;
    m_current = track;
    m_position = 0;
    m_duration = 0;
    m_playing = false;
    m_error.reset();
    m_opening = true;
    emit changed();

    // The first touch of the file may wait seconds for a sleeping disk: it
    // happens on a worker, and the engine opens the file afterwards from the
    // page cache. The read counts from now until its answer is posted, so an
    // unmount that waits for the count also waits for a read not yet begun.
    m_reads->begin();
    QPointer<Playback> guard(this);
    ModelTasks::trackFilePool()->start([path = track.url, generation, latest = m_generation, reads = m_reads, guard] {
        const Reach reach = reachBeginning(path, generation, *latest);
        ModelTasks::post([guard, generation, reach] {
            if (guard)
                guard->reached(generation, reach == Reach::Ready);
        });
        reads->end();
    });
}

void Playback::reached(quint64 generation, bool found)
{
    // Only the latest start goes on; stop() and every newer start win.
    if (*m_generation != generation || !m_current)
        return;
    m_opening = false;
    const Track track = *m_current;
    if (!found) {
        fail(m_inLibrary && m_inLibrary(track) ? missingLibraryFile : missingDeviceFile);
        return;
    }
    open(track);
}

void Playback::open(const Track &track)
{
    QString openError;
    AudioPlayerPtr player = engine().open(track.url, &openError);
    if (!player) {
        fail(openError);
        return;
    }
    // A child of the player, so one dropped while events are pending still
    // goes with the player at the latest.
    player->setParent(this);
    AudioPlayer *raw = player.get();
    // While one of its signals is handled the player must outlive the call.
    const auto handling = [this](auto handle) {
        ++m_inPlayerSignal;
        handle();
        --m_inPlayerSignal;
    };
    connect(raw, &AudioPlayer::finished, this, [handling, this, raw] { handling([&] { onFinished(raw); }); });
    connect(raw, &AudioPlayer::decodeError, this, [handling, this, raw](const QString &description) {
        handling([&] { onDecodeError(raw, description); });
    });
    connect(raw, &AudioPlayer::failed, this, [handling, this, raw](const QString &description) {
        handling([&] { onFailed(raw, description); });
    });
    connect(raw, &AudioPlayer::durationChanged, this,
            [handling, this, raw] { handling([&] { onDurationChanged(raw); }); });
    player->setVolume(float(m_volume));
    if (!player->prepareToPlay() || !player->play()) {
        player->disconnect(this);
        player.reset();
        fail(refused);
        return;
    }
    m_audio = std::move(player);
    m_duration = m_audio->duration();
    m_playing = true;
    emit changed();
    m_timer->start();
}

void Playback::fail(const QString &description)
{
    m_playing = false;
    m_error = failurePrefix + description;
    emit changed();
}

void Playback::tick()
{
    if (!m_audio)
        return;
    m_position = m_audio->currentTime();
    m_playing = m_audio->isPlaying();
    emit changed();
}

void Playback::stop()
{
    // The file is let go at once, not when the event loop next runs: ejecting
    // the device unmounts it right after this, and a player still holding
    // one of its files open would make the unmount fail.
    if (m_audio && m_inPlayerSignal == 0) {
        m_audio->disconnect(this);
        m_audio->stop();
        delete m_audio.release();
    }
    dropPlayer();
    // A start still reaching its file is dropped, and its read ends soon.
    ++*m_generation;
    m_opening = false;
    m_playing = false;
    m_current.reset();
    m_error.reset();
    m_position = 0;
    m_duration = 0;
    m_queue.clear();
    emit changed();
}

void Playback::toggle()
{
    if (m_audio) {
        if (m_audio->isPlaying()) {
            m_audio->pause();
            m_playing = false;
        } else {
            // A file that played to its end starts again from the beginning.
            if (!(m_audio->duration() > m_audio->currentTime()))
                m_audio->setCurrentTime(0);
            m_playing = m_audio->play();
            // Playing again after a decode error: the error no longer
            // describes what the player does, and the position shows again.
            if (m_playing)
                m_error.reset();
        }
        emit changed();
        return;
    }
    // A start under way already leads to playing.
    if (m_current && !m_opening) {
        const Track track = *m_current;
        start(track);
    }
}

void Playback::seek(double seconds)
{
    if (m_audio) {
        double target = seconds < 0 ? 0 : seconds;
        if (m_duration < target)
            target = m_duration;
        m_audio->setCurrentTime(target);
        m_position = m_audio->currentTime();
    } else {
        m_position = 0;
    }
    emit changed();
}

void Playback::next()
{
    if (m_index + 1 < m_queue.size()) {
        ++m_index;
        const Track track = m_queue[m_index];
        start(track);
    }
}

void Playback::previous()
{
    if (m_position > restartThreshold) {
        seek(0);
        return;
    }
    // After stop() the queue is empty while the index is kept: never step outside.
    if (m_index >= 1 && m_index <= m_queue.size()) {
        --m_index;
        const Track track = m_queue[m_index];
        start(track);
    }
}

void Playback::setVolume(double value)
{
    m_volume = value;
    if (m_audio)
        m_audio->setVolume(float(value));
    emit changed();
}

void Playback::onFinished(AudioPlayer *player)
{
    if (player != m_audio.get())
        return;
    m_playing = false;
    m_position = m_duration;
    emit changed();
    if (m_index + 1 < m_queue.size())
        next();
}

void Playback::onDecodeError(AudioPlayer *player, const QString &description)
{
    if (player != m_audio.get())
        return;
    m_playing = false;
    m_error = decodePrefix + (description.isEmpty() ? unknownError : description);
    emit changed();
}

void Playback::onFailed(AudioPlayer *player, const QString &description)
{
    if (player != m_audio.get())
        return;
    // Found unplayable only while loading: the same end as a start that failed.
    dropPlayer();
    fail(description);
}

void Playback::onDurationChanged(AudioPlayer *player)
{
    if (player != m_audio.get())
        return;
    m_duration = player->duration();
    emit changed();
}
