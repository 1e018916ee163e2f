#pragma once

// Limits a test sets for as long as it runs and gives back at its end.

#include <QThreadPool>
#include <csignal>
#include <sys/resource.h>

// Makes writes beyond `bytes` fail with EFBIG, as a full disk would fail them.
struct FileSizeLimit {
    rlimit saved{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
};

// Gives a thread pool `threads` threads at the most, as on a computer with
// that many cores.
struct PoolThreadLimit {
    QThreadPool *pool;
    int saved;
    PoolThreadLimit(QThreadPool *pool, int threads) : pool(pool), saved(pool->maxThreadCount())
    {
        pool->setMaxThreadCount(threads);
    }
    ~PoolThreadLimit() { pool->setMaxThreadCount(saved); }
    PoolThreadLimit(const PoolThreadLimit &) = delete;
    PoolThreadLimit &operator=(const PoolThreadLimit &) = delete;
};
