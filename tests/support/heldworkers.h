#pragma once

// Every thread of a pool held by a job that waits until the test lets it go,
// for a test of work that must go on while no worker is free. A job also
// ends by itself after two minutes: that limit only catches the work never
// ending, which then shows as jobs not let go by the test.

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <mutex>

class HeldWorkers
{
public:
    // Returns once every thread of `pool` is held.
    explicit HeldWorkers(QThreadPool *pool) : m_pool(pool), m_threads(pool->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            pool->start([this] {
                std::unique_lock lock(m_mutex);
                ++m_holding;
                m_changed.notify_all();
                if (m_changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_released; }))
                    ++m_letGo;
            });
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_holding == m_threads; });
    }
    HeldWorkers(const HeldWorkers &) = delete;
    HeldWorkers &operator=(const HeldWorkers &) = delete;
    ~HeldWorkers() { letGo(); }

    // Lets every job go and waits for the pool; whether the test let each of
    // them go, rather than its limit.
    bool letGo()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        m_pool->waitForDone();
        const std::lock_guard lock(m_mutex);
        return m_letGo == m_threads;
    }

private:
    QThreadPool *m_pool;
    const int m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holding = 0;
    bool m_released = false;
    int m_letGo = 0;
};
