#pragma once
// What a benchmark reports beside its times: how busy the machine was, and
// how much processor time the process itself spent.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>
#include <algorithm>
#include <latch>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The one-minute load average, or -1 where it can't be read.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// Processor time of the whole process so far (user and system, all threads).
inline double processSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The most memory the process has had resident (VmHWM), in megabytes; -1
// where it can't be read. Unlike getrusage's ru_maxrss, which a child started
// by fork and exec inherits from the parent it was forked from (a benchmark
// holding a whole library), this counts only the process since its exec.
inline double peakResidentMegabytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

// The calling thread's own processor time, in nanoseconds: its work without
// the time it waited for a processor on a busy machine.
inline qint64 threadCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The processor time, in microseconds, that making one fresh page resident
// costs the calling thread: the first write to memory just mapped, in pages
// of the usual size (not huge pages, which would make one fault of 512).
inline double freshPageMicroseconds()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    constexpr size_t bytes = 32 * 1024 * 1024;
    void *mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page <= 0 || mapped == MAP_FAILED)
        return -1;
    ::madvise(mapped, bytes, MADV_NOHUGEPAGE);
    auto *bytesAt = static_cast<volatile char *>(mapped);
    const qint64 start = threadCpuNs();
    for (size_t at = 0; at < bytes; at += size_t(page))
        bytesAt[at] = 1;
    const double cost = double(threadCpuNs() - start) / 1e3 / double(bytes / size_t(page));
    ::munmap(mapped, bytes);
    return cost;
}

// What this machine charges for the two things a start does most besides its
// own work, in microseconds of the calling thread's processor time: making a
// fresh page resident, and a system call that does no work. Both differ
// tenfold between bare hardware and a virtual machine, so a start's processor
// time measured on one machine says little of another's without them.
// A fresh page costs more again when every processor the process may run on
// takes them at once, as an import's threads do: the pages of one process are
// made under its locks, and a virtual machine's by its host as well. Measured
// too, it tells how much of a many-threaded step's processor time, set beside
// one thread's, the machine adds.
struct MachineCosts {
    double freshPage = -1;
    double freshPageAllProcessors = -1; // each thread's, all of them at once
    double systemCall = -1;
};

inline MachineCosts machineCosts()
{
    MachineCosts costs;
    // Alone before and after, together between: the host's own load moves
    // while this measures, and the two alone measures straddle it.
    const double aloneBefore = freshPageMicroseconds();
    // As many as the program's pools have threads: the processors it may run on.
    std::vector<double> together(size_t(std::max(QThread::idealThreadCount(), 1)), -1);
    {
        std::latch begin(std::ptrdiff_t(together.size()));
        std::vector<std::thread> threads;
        for (size_t i = 0; i < together.size(); ++i) {
            threads.emplace_back([&, i] {
                begin.arrive_and_wait();
                together[i] = freshPageMicroseconds();
            });
        }
        for (std::thread &thread : threads)
            thread.join();
    }
    costs.freshPage = (aloneBefore + freshPageMicroseconds()) / 2;
    double sum = 0;
    for (double each : together)
        sum += each;
    costs.freshPageAllProcessors = sum / double(together.size());
    constexpr int calls = 200000;
    const qint64 start = threadCpuNs();
    for (int i = 0; i < calls; ++i)
        ::syscall(SYS_getppid); // never answered from the process's own memory
    costs.systemCall = double(threadCpuNs() - start) / 1e3 / calls;
    return costs;
}
