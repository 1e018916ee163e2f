// One program at a time for one library: the lock on the library's folder
// decides, and a later program reaches the first through its socket.

#include "platform/singleinstance.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Asks on a thread of its own, so that this thread's event loop can answer.
std::future<bool> askFromAnotherThread(const SingleInstance &other, const QString &token,
                                       std::chrono::milliseconds patience = 10s)
{
    return std::async(std::launch::async, [&other, token, patience] { return other.askOwnerToComeForward(token, patience); });
}

bool waitFor(std::future<bool> &answer)
{
    // The owner answers from this thread's event loop, which runs until the
    // answer is there (the asker's own patience bounds it).
    if (!QTest::qWaitFor([&] { return answer.wait_for(0ms) == std::future_status::ready; }, 60'000))
        return false;
    return answer.get();
}

TEST(SingleInstance, TheFirstHoldsTheLibraryAndALaterOneDoesNot)
{
    QTemporaryDir home;
    const QString folder = home.filePath(u"data/Vontaro"_s);
    auto first = std::make_unique<SingleInstance>(folder);
    EXPECT_EQ(first->claim(), SingleInstance::Claim::owner);
    EXPECT_TRUE(QDir(folder).exists()) << "the library's folder is made for the lock";
    SingleInstance second(folder);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::otherRunning);
    EXPECT_FALSE(second.listen()) << "only the owner listens";
    // Another library (another data home) has a program of its own.
    SingleInstance elsewhere(home.filePath(u"other/Vontaro"_s));
    EXPECT_EQ(elsewhere.claim(), SingleInstance::Claim::owner);
    EXPECT_NE(elsewhere.socketPath(), first->socketPath());
    // When the first ends, the library is free for the next one.
    first.reset();
    SingleInstance third(folder);
    EXPECT_EQ(third.claim(), SingleInstance::Claim::owner);
}

TEST(SingleInstance, ALaterOneAsksTheFirstToComeForwardWithItsToken)
{
    QTemporaryDir home;
    const QString folder = home.filePath(u"Vontaro"_s);
    SingleInstance owner(folder);
    ASSERT_EQ(owner.claim(), SingleInstance::Claim::owner);
    ASSERT_TRUE(owner.listen());
    QSignalSpy asked(&owner, &SingleInstance::comeForwardRequested);

    SingleInstance later(folder);
    ASSERT_EQ(later.claim(), SingleInstance::Claim::otherRunning);
    for (const QString &token : {u"gnome-shell/Vontaro/1234-0-host_TIME42"_s, QString(), u"zażółć token"_s}) {
        std::future<bool> answer = askFromAnotherThread(later, token);
        EXPECT_TRUE(waitFor(answer)) << "the owner did not say it heard";
        ASSERT_TRUE(asked.count() > 0 || asked.wait(5000));
        EXPECT_EQ(asked.takeFirst().at(0).toString(), token);
    }
}

TEST(SingleInstance, ASocketLeftByAProgramThatEndedIsReplaced)
{
    QTemporaryDir home;
    const QString folder = home.filePath(u"Vontaro"_s);
    QString socket;
    {
        SingleInstance crashed(folder);
        ASSERT_TRUE(crashed.listen());
        socket = crashed.socketPath();
    }
    // A program killed outright leaves its socket file behind; one that is
    // bound but never answers stands for it here.
    QFile::remove(socket);
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socket);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFile::exists(socket));

    SingleInstance owner(folder);
    ASSERT_EQ(owner.claim(), SingleInstance::Claim::owner);
    EXPECT_TRUE(owner.listen());
    QSignalSpy asked(&owner, &SingleInstance::comeForwardRequested);
    SingleInstance later(folder);
    std::future<bool> answer = askFromAnotherThread(later, u"t"_s);
    EXPECT_TRUE(waitFor(answer));
    EXPECT_TRUE(asked.count() > 0 || asked.wait(5000));
}

TEST(SingleInstance, AnOwnerThatDoesNotAnswerIsGivenUpOnInTime)
{
    QTemporaryDir home;
    const QString folder = home.filePath(u"Vontaro"_s);
    SingleInstance owner(folder); // holds the lock but never listens
    ASSERT_EQ(owner.claim(), SingleInstance::Claim::owner);
    SingleInstance later(folder);
    ASSERT_EQ(later.claim(), SingleInstance::Claim::otherRunning);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(later.askOwnerToComeForward(u"t"_s, 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// A relative XDG_RUNTIME_DIR names another folder from each folder a
// program is started in, and QLocalServer takes a relative name as one under
// the temporary folder: the first program would not listen, and a later start
// would never reach it. It is ignored.
TEST(SingleInstance, ALaterStartFromAnotherFolderReachesTheFirstDespiteARelativeRuntimeFolder)
{
    QTemporaryDir home, startedIn, laterIn;
    ASSERT_TRUE(QDir(startedIn.path()).mkdir(u"run"_s) && QDir(laterIn.path()).mkdir(u"run"_s));
    const QString before = QDir::currentPath();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "run");
    const QString folder = home.filePath(u"data/Vontaro"_s);

    ASSERT_TRUE(QDir::setCurrent(startedIn.path()));
    SingleInstance first(folder);
    ASSERT_TRUE(first.listen());
    QSignalSpy asked(&first, &SingleInstance::comeForwardRequested);
    ASSERT_TRUE(QDir::setCurrent(laterIn.path()));
    SingleInstance later(folder);
    EXPECT_EQ(later.claim(), SingleInstance::Claim::otherRunning);
    std::future<bool> answer = askFromAnotherThread(later, u"token"_s, 2s);
    EXPECT_TRUE(waitFor(answer));
    EXPECT_EQ(asked.size(), 1);

    QDir::setCurrent(before);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST(SingleInstance, AFolderThatCannotBeMadeGuardsNothing)
{
    QTemporaryDir home;
    QFile blocker(home.filePath(u"file"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SingleInstance instance(home.filePath(u"file/Vontaro"_s));
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::unavailable);
    EXPECT_FALSE(instance.listen());
    EXPECT_FALSE(instance.askOwnerToComeForward(u"t"_s, 100ms));
}

TEST(SingleInstance, TheStartupTokenComesFromTheDesktop)
{
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    EXPECT_EQ(SingleInstance::startupToken(), QString());
    qputenv("DESKTOP_STARTUP_ID", "x11-id");
    EXPECT_EQ(SingleInstance::startupToken(), u"x11-id"_s);
    qputenv("XDG_ACTIVATION_TOKEN", "wayland-token");
    EXPECT_EQ(SingleInstance::startupToken(), u"wayland-token"_s);
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
}

} // namespace
