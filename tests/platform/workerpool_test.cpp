#include "platform/workerpool.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

TEST(WorkerPool, APaintGoesOnWhileEveryWorkerIsBusy)
{
    // Every worker is held by a job that waits for the paint below. The
    // raster engine splits a large translucent fill into parts on a pool of
    // its own and waits for them, so the paint ends, and lets the jobs go,
    // only if that pool's threads are not the workers. The jobs' limit only
    // catches the paint never ending.
    QThreadPool *pool = workerPool();
    ASSERT_NE(pool, QThreadPool::globalInstance());
    const int threads = pool->maxThreadCount();
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool painted = false;
    int letGoByThePaint = 0;
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            std::unique_lock lock(mutex);
            ++holding;
            changed.notify_all();
            if (changed.wait_for(lock, std::chrono::minutes(2), [&] { return painted; }))
                ++letGoByThePaint;
        });
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding == threads; });
    }

    QImage image(1600, 1600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 800, 1600, 800), QColor(0, 0, 255, 100));
    painter.end();
    {
        std::lock_guard lock(mutex);
        painted = true;
    }
    changed.notify_all();
    pool->waitForDone();
    EXPECT_EQ(letGoByThePaint, threads);
    EXPECT_NE(image.pixel(800, 0), image.pixel(800, 1599)) << "the fill was not painted";
}
