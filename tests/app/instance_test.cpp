// One program at a time, with the real program started as a person starts it
// twice: a second start while the first runs brings the first one's window to
// the front and ends without touching the library, and of two programs
// started at once exactly one goes on.

#include "platform/singleinstance.h"
#include "support/fakeworkspace.h"
#include "support/qtprinters.h"
#include "ui/shell/appsession.h"
#include "ui/shell/mainwindow.h"

#include <QApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

const QString program = QStringLiteral(VONTARO_BUILD_DIR "/src/vontaro");

// The program as the desktop starts it, with the data home `home` (its
// library lies in home/Vontaro), its settings and its temporary folder beside
// it; the runtime folder, and so the socket, is this test's.
std::unique_ptr<QProcess> startProgram(const QString &home, const QString &token = QString())
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    environment.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    QDir().mkpath(home + u"/tmp"_s);
    environment.insert(u"TMPDIR"_s, home + u"/tmp"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.remove(u"DESKTOP_STARTUP_ID"_s);
    if (token.isEmpty())
        environment.remove(u"XDG_ACTIVATION_TOKEN"_s);
    else
        environment.insert(u"XDG_ACTIVATION_TOKEN"_s, token);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, {});
    return process;
}

bool finished(const QProcess &process)
{
    return process.state() == QProcess::NotRunning;
}

// Generous: a sanitised program on a busy machine starts slowly.
constexpr int patience = 120'000;

TEST(OneProgram, ASecondStartBringsTheFirstForwardAndEnds)
{
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);
    QTemporaryDir home;
    // This process is the first program: its window is in the taskbar.
    SingleInstance owner(home.filePath(u"data/Vontaro"_s));
    ASSERT_EQ(owner.claim(), SingleInstance::Claim::owner);
    ASSERT_TRUE(owner.listen());
    FakeWorkspace workspace;
    AppSession session([] { return QList<Device>(); }, &workspace);
    QObject::connect(&owner, &SingleInstance::comeForwardRequested, session.window(),
                     [&session](const QString &token) { session.comeForward(token); });
    QSignalSpy asked(&owner, &SingleInstance::comeForwardRequested);
    session.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(session.window()));
    session.window()->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.window()->isMinimized(); }));

    std::unique_ptr<QProcess> second = startProgram(home.path(), u"launcher-token-7"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(*second); }, patience));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(asked.count() > 0 || asked.wait(10'000));
    EXPECT_EQ(asked.first().at(0).toString(), u"launcher-token-7"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session.window()->isMinimized() && session.window()->isVisible(); }));
    EXPECT_TRUE(QTest::qWaitForWindowActive(session.window()));
    // The second start wrote nothing: no settings of its own, no library.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u"config/Vontaro"_s)));
    EXPECT_EQ(QDir(home.filePath(u"data/Vontaro"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u".lock"_s});
}

TEST(OneProgram, OfTwoStartsAtOnceExactlyOneGoesOn)
{
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);
    QTemporaryDir home;
    const QString folder = home.filePath(u"data/Vontaro"_s);
    std::unique_ptr<QProcess> a = startProgram(home.path());
    std::unique_ptr<QProcess> b = startProgram(home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(*a) || finished(*b); }, patience));
    QProcess *ended = finished(*a) ? a.get() : b.get();
    QProcess *running = ended == a.get() ? b.get() : a.get();
    EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended->exitCode(), 0) << "the later start did not reach the first";
    // The other goes on, holding the library.
    EXPECT_FALSE(running->waitForFinished(500));
    QString socketPath;
    {
        const SingleInstance probe(folder);
        EXPECT_EQ(probe.claim(), SingleInstance::Claim::otherRunning);
        socketPath = probe.socketPath();
    }

    // A third start finds it too.
    std::unique_ptr<QProcess> c = startProgram(home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(*c); }, patience));
    EXPECT_EQ(c->exitCode(), 0);
    EXPECT_FALSE(finished(*running));

    // Killed outright, it leaves the library free and its socket behind: the
    // next start takes the library over and answers a start after it.
    running->kill();
    ASSERT_TRUE(running->waitForFinished(patience));
    // Nor does it leave anything in the temporary folder.
    EXPECT_EQ(QDir(home.filePath(u"tmp"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    std::unique_ptr<QProcess> d = startProgram(home.path());
    // It holds the library once it answers on the socket. A look at the lock
    // itself would take the lock whenever it is free, and the start that
    // came meanwhile would find it taken, by no program that answers.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QLocalSocket socket;
            socket.connectToServer(socketPath);
            return socket.waitForConnected(1'000);
        },
        patience));
    std::unique_ptr<QProcess> e = startProgram(home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(*e); }, patience));
    EXPECT_EQ(e->exitCode(), 0);
    EXPECT_FALSE(finished(*d));
    d->kill();
    d->waitForFinished(patience);
}

// The desktop session logs out: the program gets SIGTERM (and a SIGKILL a
// few seconds later). It ends in order, as closing its window ends it,
// keeping the window's place for the next start; a second request while it
// ends ends it at once.
TEST(EndOfSession, ALogoutEndsTheProgramInOrderKeepingItsWindowsPlace)
{
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);
    QTemporaryDir home;
    // Of two starts one goes on; the other has ended once that one's event
    // loop answered it.
    std::unique_ptr<QProcess> a = startProgram(home.path());
    std::unique_ptr<QProcess> b = startProgram(home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(*a) || finished(*b); }, patience));
    QProcess *ended = finished(*a) ? a.get() : b.get();
    QProcess *running = ended == a.get() ? b.get() : a.get();
    ASSERT_EQ(ended->exitCode(), 0);
    ASSERT_EQ(::kill(pid_t(running->processId()), SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(*running); }, patience));
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running->exitCode(), 0);
    QFile settings(home.filePath(u"config/Vontaro/Vontaro.conf"_s));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains(MainWindow::geometryKey));
}

} // namespace
