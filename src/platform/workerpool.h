#pragma once

// The threads that do the application's own work in the background: reading,
// writing and decoding files, making lists, letting go of large ones.
//
// Qt's global pool is left to Qt. The raster engine splits a large fill or a
// smooth scaling into parts on that pool and waits for them, on the main
// thread too; had our jobs taken its threads (the device's albums being read,
// Cover Flow's pictures being made), a paint would wait for one of them to
// end.

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

QThreadPool *workerPool();

namespace workerpool_detail {
struct Helping {
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    QMutex mutex;
    QWaitCondition ended;
    int helpers = 0;          // started and not ended yet, under `mutex`
    std::exception_ptr error; // the first a helper met, under `mutex`
};
} // namespace workerpool_detail

// Runs work(i) for every i below `count` on this thread, helped by as many of
// `pool`'s threads as are free as it starts, and returns once every one is
// done. It never waits for a thread of the pool to come free: QtConcurrent's
// blocking map queues its work on the pool and waits for it, which never ends
// when the caller is itself the pool's only thread (on a single processor) or
// every one of its threads waits the same way, and holds the main thread for
// as long as the pool is busy with long jobs. What `work` throws is thrown
// here, once no helper runs any more; the items not begun by then are left.
template <typename Work>
void withFreeWorkers(QThreadPool *pool, qsizetype count, const Work &work)
{
    if (count <= 0)
        return;
    using workerpool_detail::Helping;
    const auto state = std::make_shared<Helping>();
    // Takes items until none is left or one failed: what that one threw, or none.
    const auto take = [&work, count](Helping &helping) -> std::exception_ptr {
        try {
            for (qsizetype i = 0; !helping.failed.load(std::memory_order_relaxed)
                                  && (i = helping.next.fetch_add(1, std::memory_order_relaxed)) < count;)
                work(i);
        } catch (...) {
            helping.failed = true;
            return std::current_exception();
        }
        return nullptr;
    };
    // With this thread, as many as the pool runs at once.
    const qsizetype wanted = std::min<qsizetype>(count, pool->maxThreadCount()) - 1;
    for (qsizetype h = 0; h < wanted; ++h) {
        {
            const QMutexLocker lock(&state->mutex);
            ++state->helpers;
        }
        // A helper holds the state, which outlives this call should the
        // helper end after it; `work` it calls only before it counts itself out.
        const bool started = pool->tryStart([state, take] {
            const std::exception_ptr error = take(*state);
            const QMutexLocker lock(&state->mutex);
            if (error && !state->error)
                state->error = error;
            if (--state->helpers == 0)
                state->ended.wakeAll();
        });
        if (!started) {
            const QMutexLocker lock(&state->mutex);
            --state->helpers;
            break;
        }
    }
    std::exception_ptr error = take(*state);
    QMutexLocker lock(&state->mutex);
    while (state->helpers > 0)
        state->ended.wait(&state->mutex);
    if (!error)
        error = state->error;
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}
