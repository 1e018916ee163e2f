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
#include <utility>

QThreadPool *workerPool();

// Threads of a pool taken for one job only while they are free, and waited
// for: none is ever waited for to come free. Whatever each runs ends before
// waitForAll() returns, and before this is gone however the job ends; the
// count each leaves is shared with it, as the last may still be leaving as
// the job's caller goes on.
class FreeHelpers
{
public:
    FreeHelpers() = default;
    FreeHelpers(const FreeHelpers &) = delete;
    FreeHelpers &operator=(const FreeHelpers &) = delete;
    ~FreeHelpers() { waitForAll(); }

    // Runs `run` on a thread of `pool` when one is free; false when none is.
    template <typename Run>
    bool tryStart(QThreadPool *pool, Run run)
    {
        {
            const QMutexLocker lock(&m_state->mutex);
            ++m_state->running;
        }
        const bool started = pool->tryStart([state = m_state, run = std::move(run)]() mutable {
            run();
            const QMutexLocker lock(&state->mutex);
            if (--state->running == 0)
                state->ended.wakeAll();
        });
        if (!started) {
            const QMutexLocker lock(&m_state->mutex);
            --m_state->running;
        }
        return started;
    }

    // Returns once every thread started has ended.
    void waitForAll()
    {
        QMutexLocker lock(&m_state->mutex);
        while (m_state->running > 0)
            m_state->ended.wait(&m_state->mutex);
    }

private:
    struct State {
        QMutex mutex;
        QWaitCondition ended;
        int running = 0; // started and not ended yet, under `mutex`
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Waits for every one of `futures`, setting aside what they threw: for a
// guard that lets jobs end before what they read is gone, once their caller
// ends by an exception of its own or has already taken their results.
template <typename Futures>
void waitForEvery(Futures &futures)
{
    for (auto &future : futures) {
        try {
            future.waitForFinished();
        } catch (...) {
            // Only the first exception met is told, by whoever met it.
        }
    }
}

namespace workerpool_detail {
struct Helping {
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    QMutex mutex;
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
    Helping state;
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
    // With this thread, as many as the pool runs at once. Every helper has
    // ended before this returns, however it returns, so they share this
    // call's own state (declared before `helpers`, which waits for them).
    FreeHelpers helpers;
    const qsizetype wanted = std::min<qsizetype>(count, pool->maxThreadCount()) - 1;
    for (qsizetype h = 0; h < wanted; ++h) {
        const bool started = helpers.tryStart(pool, [&state, &take] {
            const std::exception_ptr error = take(state);
            const QMutexLocker lock(&state.mutex);
            if (error && !state.error)
                state.error = error;
        });
        if (!started)
            break;
    }
    std::exception_ptr error = take(state);
    helpers.waitForAll();
    // No helper runs any more, and their ends were waited for under a lock.
    if (!error)
        error = state.error;
    if (error)
        std::rethrow_exception(error);
}
