#pragma once

// One program at a time for one library. The program that holds an exclusive
// lock on a file in the library's folder is the one that reads and writes the
// library; a program started while another holds it asks that one, over a
// local socket, to bring its window to the front, and exits without touching
// the library. The lock goes with the process that held it, however it ends,
// so a crash never leaves the library locked. Where no socket answers (the
// first program is hung), the lock alone still decides.

#include "platform/posixfile.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        owner,       // this process holds the library now
        otherRunning, // another process holds it
        unavailable, // the folder or its lock file could not be made: nothing guards it
    };

    // Tries to take the lock of the library kept in `folder` (made when
    // missing). Needs no application object: the entry point calls it before
    // it connects to the display.
    explicit SingleInstance(const QString &folder);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    Claim claim() const { return m_claim; }
    QString folder() const { return m_folder; }
    // The socket through which the owner is asked to come forward.
    QString socketPath() const { return m_socketPath; }

    // The owner listens for later programs (needs the application object and
    // its event loop); false when the socket could not be made, in which case
    // later programs still exit, unanswered. Does nothing unless owner.
    bool listen();

    // Another program's side: asks the owner to bring its window to the front,
    // passing the desktop's start-up token (Wayland's XDG_ACTIVATION_TOKEN or
    // X11's DESKTOP_STARTUP_ID; empty when the desktop gave none). Tries to
    // reach the socket until `patience` is spent (the owner may be starting
    // and not listen yet, or still be building its window, which it answers
    // from). Blocks; true once the owner said it heard.
    bool askOwnerToComeForward(const QString &startupToken,
                               std::chrono::milliseconds patience = std::chrono::seconds(20)) const;

    // The start-up token the desktop gave this process, if any.
    static QString startupToken();

signals:
    // A later program asked the owner to come forward, with its token.
    void comeForwardRequested(const QString &startupToken);

private:
    void answer();

    QString m_folder;
    QString m_socketPath;
    Claim m_claim = Claim::unavailable;
    posixfile::File m_lockFile; // closed after the server, letting go of the lock
    std::unique_ptr<QLocalServer> m_server;
};
