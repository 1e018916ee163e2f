#pragma once

// The requests to end that reach the program as signals: SIGTERM when the
// desktop session logs out or the system shuts down (a SIGKILL follows a few
// seconds later), SIGHUP when its terminal goes, SIGINT for Ctrl+C in one.
// Left to their default, each ends the program on the spot, its window's
// place and whatever it was doing with it. Here each becomes a Qt signal
// delivered by the event loop, where the program can end in order. The
// handlers then give way: a second request ends the program at once.

#include <QObject>

class QSocketNotifier;

class EndRequests : public QObject
{
    Q_OBJECT
public:
    // Takes over SIGTERM, SIGHUP and SIGINT for as long as it lives (one at a
    // time); needs the application object.
    explicit EndRequests(QObject *parent = nullptr);
    ~EndRequests() override;
    EndRequests(const EndRequests &) = delete;
    EndRequests &operator=(const EndRequests &) = delete;

signals:
    // An end was asked for, with the signal's number.
    void requested(int signal);

private:
    void receive();

    QSocketNotifier *m_notifier = nullptr;
};
