#include "platform/workerpool.h"
#include "support/heldworkers.h"

#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(WorkerPool, APaintGoesOnWhileEveryWorkerIsBusy)
{
    // Every worker is held by a job that waits for the paint below. The
    // raster engine splits a large translucent fill into parts on a pool of
    // its own and waits for them, so the paint ends, and lets the jobs go,
    // only if that pool's threads are not the workers.
    QThreadPool *pool = workerPool();
    ASSERT_NE(pool, QThreadPool::globalInstance());
    HeldWorkers held(pool);

    QImage image(1600, 1600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 800, 1600, 800), QColor(0, 0, 255, 100));
    painter.end();
    EXPECT_TRUE(held.letGo());
    EXPECT_NE(image.pixel(800, 0), image.pixel(800, 1599)) << "the fill was not painted";
}

namespace {

// Runs `call` on a thread of its own and tells whether it returned within
// two minutes: a call that waits for itself never does.
bool returns(const std::function<void()> &call)
{
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> returned = ended->get_future();
    std::thread([call, ended] {
        call();
        ended->set_value();
    }).detach();
    return returned.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
}

} // namespace

TEST(WorkerPool, WorkWithFreeWorkersDoesEveryItemOnceHoweverManyThreadsHelp)
{
    const struct {
        int threads;
        qsizetype count;
    } cases[] = {{1, 0}, {1, 1}, {1, 9}, {2, 2}, {4, 3}, {4, 1000}, {16, 5000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " items");
        QThreadPool pool;
        pool.setMaxThreadCount(c.threads);
        std::vector<std::atomic<int>> done(size_t(c.count));
        std::mutex mutex;
        std::set<std::thread::id> workers;
        withFreeWorkers(&pool, c.count, [&](qsizetype i) {
            done[size_t(i)].fetch_add(1);
            const std::lock_guard lock(mutex);
            workers.insert(std::this_thread::get_id());
        });
        for (qsizetype i = 0; i < c.count; ++i)
            ASSERT_EQ(done[size_t(i)].load(), 1) << "item " << i;
        EXPECT_LE(workers.size(), size_t(std::max(1, c.threads)));
    }
}

TEST(WorkerPool, WorkWithFreeWorkersEndsWhereThePoolHasNoThreadToSpare)
{
    // The caller is the pool's only thread (as on a single processor): work
    // that waited for a thread of that pool would wait forever.
    QThreadPool single;
    single.setMaxThreadCount(1);
    std::atomic<int> fromTheOnlyThread{0};
    EXPECT_TRUE(returns([&] {
        QFuture<void> job = QtConcurrent::run(&single, [&] {
            withFreeWorkers(&single, 50, [&](qsizetype) { ++fromTheOnlyThread; });
        });
        job.waitForFinished();
    }));
    EXPECT_EQ(fromTheOnlyThread.load(), 50);

    // Every thread of the pool is held by a job that waits for the work: it
    // is done by the caller alone rather than after the jobs.
    QThreadPool busy;
    busy.setMaxThreadCount(3);
    HeldWorkers held(&busy);
    std::atomic<int> items{0};
    withFreeWorkers(&busy, 20, [&](qsizetype) { ++items; });
    EXPECT_TRUE(held.letGo());
    EXPECT_EQ(items.load(), 20);
}

TEST(WorkerPool, WorkWithFreeWorkersThrowsWhatAnItemThrewOnceNoHelperRuns)
{
    // With helpers (whichever thread meets the failing item) and without.
    for (const int threads : {4, 1}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        std::atomic<int> running{0}, begun{0};
        EXPECT_THROW(withFreeWorkers(&pool, 10'000,
                                     [&](qsizetype i) {
                                         ++running;
                                         ++begun;
                                         const bool fails = i == 100;
                                         --running;
                                         if (fails)
                                             throw std::runtime_error("item 100");
                                     }),
                     std::runtime_error);
        // Nothing runs any more once the call is back.
        EXPECT_EQ(running.load(), 0);
        const int begunThen = begun.load();
        pool.waitForDone();
        EXPECT_EQ(begun.load(), begunThen);
        // Alone, this thread begins no item after the failing one.
        if (threads == 1) {
            EXPECT_EQ(begunThen, 101);
        }
    }
}
