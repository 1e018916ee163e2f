#pragma once
// What a benchmark reports beside its times: how busy the machine was, and
// how much processor time the process itself spent.

#include <QByteArray>
#include <QFile>
#include <QString>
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

// What this machine charges for the two things a start does most besides its
// own work, in microseconds of the calling thread's processor time: making a
// fresh page resident (the first write to memory just mapped, in pages of the
// usual size) and a system call that does no work. Both differ tenfold
// between bare hardware and a virtual machine, so a start's processor time
// measured on one machine says little of another's without them.
struct MachineCosts {
    double freshPage = -1;
    double systemCall = -1;
};

inline MachineCosts machineCosts()
{
    MachineCosts costs;
    const long page = ::sysconf(_SC_PAGESIZE);
    constexpr size_t bytes = 64 * 1024 * 1024;
    void *mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page > 0 && mapped != MAP_FAILED) {
        // Not in huge pages, which would make one fault of 512 pages.
        ::madvise(mapped, bytes, MADV_NOHUGEPAGE);
        auto *bytesAt = static_cast<volatile char *>(mapped);
        const qint64 start = threadCpuNs();
        for (size_t at = 0; at < bytes; at += size_t(page))
            bytesAt[at] = 1;
        costs.freshPage = double(threadCpuNs() - start) / 1e3 / double(bytes / size_t(page));
        ::munmap(mapped, bytes);
    }
    constexpr int calls = 200000;
    const qint64 start = threadCpuNs();
    for (int i = 0; i < calls; ++i)
        ::syscall(SYS_getppid); // never answered from the process's own memory
    costs.systemCall = double(threadCpuNs() - start) / 1e3 / calls;
    return costs;
}
