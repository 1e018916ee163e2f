#include "platform/endrequests.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGHUP, SIGINT};

// The pair the handler writes into and the event loop reads from; a signal
// handler may call write() and nothing of Qt.
int channel[2] = {-1, -1};

extern "C" void onEndSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(channel[0], &number, 1);
    errno = saved;
}

void setDisposition(void (*handler)(int), int flags)
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

EndRequests::EndRequests(QObject *parent) : QObject(parent)
{
    if (channel[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, channel) != 0) {
        channel[0] = channel[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(channel[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndRequests::receive);
    // Once: a second request while the first is being answered (the program
    // waiting for a stuck disk) ends the program as the default would.
    setDisposition(onEndSignal, SA_RESTART | SA_RESETHAND);
}

EndRequests::~EndRequests()
{
    if (!m_notifier)
        return;
    setDisposition(SIG_DFL, 0);
    delete m_notifier;
    ::close(channel[0]);
    ::close(channel[1]);
    channel[0] = channel[1] = -1;
}

void EndRequests::receive()
{
    unsigned char number = 0;
    bool any = false;
    while (::read(channel[1], &number, 1) == 1) {
        any = true;
        emit requested(number);
    }
    // Asked once: any request after this one ends the program at once.
    if (any)
        setDisposition(SIG_DFL, 0);
}
