#include "platform/singleinstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The one request and its answer; a request is one line of at most this many bytes.
constexpr QByteArrayView request = "come-forward ";
constexpr QByteArrayView heard = "ok\n";
constexpr qsizetype longestRequest = 4096;

// The socket lives in the user's runtime folder, named after the library's
// folder, so two libraries (two data homes) each have their own program.
// Without a runtime folder it lies in the library's folder itself, where a
// socket's path fits (108 bytes), else in the temporary folder.
QString socketPathFor(const QString &folder)
{
    const QByteArray key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString name = u"vontaro-"_s + QString::fromLatin1(key) + u".socket"_s;
    // A relative one is not taken (the XDG rules say to ignore it): it would
    // name another folder from each folder the program is started in.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    const QString beside = QDir(folder).filePath(u".socket"_s);
    if (QFile::encodeName(beside).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
        return beside;
    return QDir(QDir::tempPath()).filePath(u"vontaro-%1-"_s.arg(getuid()) + name);
}

// A connected socket to `path`, or -1.
int connectTo(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (encoded.size() >= qsizetype(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t sent = ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes = bytes.sliced(sent);
    }
    return true;
}

// Reads until the answer is complete, the peer closes or `deadline` passes.
bool receiveAnswer(int fd, std::chrono::steady_clock::time_point deadline)
{
    QByteArray received;
    while (received.size() < heard.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[16];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        received.append(buffer, got);
    }
    return received.startsWith(heard);
}

} // namespace

SingleInstance::SingleInstance(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return;
    m_folder = QFileInfo(folder).canonicalFilePath();
    m_socketPath = socketPathFor(m_folder);
    // flock, not a lock file with a process id in it: the kernel lets go of it
    // when the process ends, however it ends, and it holds across the
    // processes of one machine whatever their user folders say.
    posixfile::File lockFile(::open(QFile::encodeName(QDir(m_folder).filePath(u".lock"_s)).constData(),
                                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lockFile.isOpen())
        return;
    if (lockFile.tryLock()) {
        m_claim = Claim::owner;
        m_lockFile = std::move(lockFile);
        return;
    }
    m_claim = errno == EWOULDBLOCK ? Claim::otherRunning : Claim::unavailable;
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

bool SingleInstance::listen()
{
    if (m_claim != Claim::owner)
        return false;
    if (m_server)
        return m_server->isListening();
    m_server = std::make_unique<QLocalServer>();
    // Only this user may ask.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left there belongs to a program that held the lock before and
    // has ended: this process holds it now.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return false;
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::answer);
    return true;
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guarded(socket);
        auto read = [this, guarded] {
            if (!guarded)
                return;
            if (!guarded->canReadLine()) {
                // A peer that sends a line without end is not ours.
                if (guarded->bytesAvailable() > longestRequest)
                    guarded->abort();
                return;
            }
            const QByteArray line = guarded->readLine(longestRequest).trimmed();
            if (!line.startsWith(request.trimmed())) {
                guarded->abort();
                return;
            }
            const QString token = QString::fromUtf8(line.mid(request.size()).trimmed());
            guarded->write(heard.data(), heard.size());
            guarded->flush();
            guarded->disconnectFromServer();
            emit comeForwardRequested(token);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

bool SingleInstance::askOwnerToComeForward(const QString &startupToken, std::chrono::milliseconds patience) const
{
    if (m_socketPath.isEmpty())
        return false;
    QByteArray line = request.toByteArray() + startupToken.toUtf8().left(longestRequest - request.size() - 1);
    line.replace('\n', ' ');
    line.append('\n');
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (const int fd = connectTo(m_socketPath); fd >= 0) {
            const bool answered = sendAll(fd, line) && receiveAnswer(fd, deadline);
            ::close(fd);
            if (answered)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The owner may have taken the lock a moment ago and not listen yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

QString SingleInstance::startupToken()
{
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QString token = qEnvironmentVariable(name);
        if (!token.isEmpty())
            return token;
    }
    return {};
}
