#pragma once

// Starting a track reaches its file on a worker first; a test that needs the
// start to have ended (playing, or failed with its text) waits for it here.

#include "model/playback.h"
#include "support/specialfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Runs the event loop until no start of `player` is still reading its file and
// every read's answer has reached the player, so that the latest start has
// either opened its player or failed; false when that took over `milliseconds`.
inline bool waitForStart(Playback &player, int milliseconds = 10'000)
{
    QElapsedTimer clock;
    clock.start();
    while (player.fileReads()->pending() > 0 && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // An answer is posted before its read stops counting: deliver it now.
    QCoreApplication::sendPostedEvents();
    return player.fileReads()->pending() == 0 && !player.opening();
}

// A track's file that has not answered yet, as on a disk still spinning up: a
// FIFO, whose opening for reading waits until someone opens it for writing.
class UnansweredFile
{
public:
    explicit UnansweredFile(const QString &path) : m_path(path), m_made(special::makeFifo(path)) {}
    ~UnansweredFile() { answer(); } // never leaves a reader waiting behind the test
    UnansweredFile(const UnansweredFile &) = delete;
    UnansweredFile &operator=(const UnansweredFile &) = delete;

    bool made() const { return m_made; }
    // True while a thread of this process waits to open a FIFO: the kernel
    // names the wait where it lets a reader wait for its writer.
    static bool awaited()
    {
        const QDir tasks(u"/proc/self/task"_s);
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile wchan(tasks.filePath(task + u"/wchan"_s));
            if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().trimmed() == "wait_for_partner")
                return true;
        }
        return false;
    }
    // Lets a reader waiting to open the file go on (it finds the file empty);
    // false while no reader is waiting yet.
    bool answer()
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

private:
    QString m_path;
    bool m_made;
};
