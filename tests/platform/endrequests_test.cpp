// The requests to end that arrive as signals (a logout's SIGTERM, a closed
// terminal's SIGHUP, Ctrl+C's SIGINT) reach the program through its event
// loop, once; a second request, and any after the program let go, end the
// program as they would by default.

#include "platform/endrequests.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

namespace {

// The action the process takes now on `signal`.
void (*disposition(int signal))(int)
{
    struct sigaction current{};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(EndRequests, EachSignalArrivesThroughTheEventLoopOnceAndThenEndsTheProgram)
{
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        {
            EndRequests requests;
            QSignalSpy asked(&requests, &EndRequests::requested);
            ASSERT_EQ(::raise(signal), 0);
            // The handler only writes: nothing is emitted inside it.
            EXPECT_EQ(asked.count(), 0);
            ASSERT_TRUE(asked.wait(10'000));
            ASSERT_EQ(asked.count(), 1);
            EXPECT_EQ(asked.first().at(0).toInt(), signal);
            // Asked once: the next request is the default's again.
            for (const int other : {SIGTERM, SIGHUP, SIGINT})
                EXPECT_EQ(disposition(other), SIG_DFL) << other;
        }
        EXPECT_EQ(disposition(signal), SIG_DFL);
    }
}

TEST(EndRequests, ASecondRequestBeforeTheFirstIsAnsweredEndsTheProcess)
{
    EXPECT_EXIT(
        {
            // No event loop runs here: the first request waits unanswered.
            EndRequests requests;
            ::raise(SIGTERM);
            ::raise(SIGTERM);
            ::_exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

TEST(EndRequests, WithoutThemEachSignalKeepsItsOwnAction)
{
    EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
    {
        EndRequests requests;
        EXPECT_NE(disposition(SIGTERM), SIG_DFL);
        EXPECT_NE(disposition(SIGHUP), SIG_DFL);
        EXPECT_NE(disposition(SIGINT), SIG_DFL);
    }
    EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
    EXPECT_EQ(disposition(SIGHUP), SIG_DFL);
    EXPECT_EQ(disposition(SIGINT), SIG_DFL);
}

} // namespace
