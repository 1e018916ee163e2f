// The main thread's side of a 50,000-track library, on a warm cache.
//
// Start-up: a library of generated files is imported once through the model,
// which stores its records and paths; every start is then a fresh model on
// the same settings and data folders (the settings read again from disk, as a
// new process does). Timed: until the library's tracks are published, and
// until the pages' first reads of the albums and the track list after that.
//
// Import: the same files imported into an empty library.
//
// Both record the longest time the main thread went without turning its event
// loop (a 1 ms timer notes the largest gap between two of its ticks), with a
// slot on tracksChanged that reads the albums and the track list as the pages
// do, so the finish and the first reads count as the steps they are.
//
// Start-up in a new process: the same stored library, restored by a process
// of its own (this program again, with --restore), from its main() until the
// library is shown (its tracks first published, from the records, before
// the files are looked at) and until it is ready (the look ended, the model
// no longer busy), then
// the time its end takes (the model waits for any records being written).
// Its processor time counts from the process's start: what loading the
// program and its libraries took before main() is reported on its own, and
// so are its page faults.
// Whether that run rewrote the records file is reported beside the load
// average, which is what makes two figures of a busy machine comparable.
// So is what this machine charges for a fresh page and for a system call,
// which set much of a start's processor time: two machines' figures are
// compared only beside them.
//
// Import in a new process: the same files imported into an empty library by
// a process of its own (--import), with settings and data folders of its own,
// from its main() until the import has ended and its files are saved; its
// peak resident memory is the import's. With the argument 1, the process runs
// on one processor alone (the first it may run on), its pools one thread
// each: the import's work without what this machine adds to work done on
// every processor at once, for its processor time to be read beside TagLib's
// single thread.
//
//   startup_bench --benchmark_filter=Startup
//   startup_bench --benchmark_filter=Import
//   startup_bench --benchmark_filter=NewProcess
//   startup_bench --benchmark_filter=LookAtSavedFiles
//   startup_bench --benchmark_filter=FreshPages
//
// For a profile of one step, a kept home (VONTARO_BENCH_HOME) can be read
// again by a process of its own, with XDG_CONFIG_HOME and XDG_DATA_HOME set
// to it: `startup_bench --restore 0` restores the library as a start does,
// `startup_bench --read-stored` reads the records and the paths alone.

#include "childfigures.h"
#include "generatedlibrary.h"
#include "model/librarystore.h"
#include "model/tavomodel.h"
#include "platform/defaults.h"
#include "isolatedmain.h"
#include "machineload.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTracks = 50'000;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double processMs()
{
    return processSeconds() * 1e3;
}

// The page faults this process has taken that needed no reading from disk:
// each a fresh page written to first, or a page of a file already cached.
// Pages made resident ahead in one system call count here too, one by one,
// though they cost a fraction of a fault each (BM_FreshPages).
long minorPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

generated::AudioLibrary &library()
{
    static const QByteArray cover = generated::noiseJPEG(120, 90);
    static generated::AudioLibrary lib(kTracks, 10, [](int) { return cover; });
    static const bool aged = (lib.backdate(24 * 3600), true);
    (void)aged;
    return lib;
}

QList<Device> noDevices()
{
    return {};
}

// What one run of the main thread saw.
struct MainThreadWatch {
    qint64 longestStep = 0;  // ns, the largest gap between two ticks
    qint64 shown = -1;       // ns from the start until the tracks were published
    qint64 shownAndRead = -1; // ... and the first reads of the lists done
    qint64 firstReads = 0;    // ns the first reads took
    qint64 done = 0;          // ns until the model was no longer busy
    qint64 started = 0;       // ns the start itself took (the settings read, the model made)
};

// Runs `start` (which makes or uses the model) and the event loop until the
// model is busy no more with `expected` tracks.
MainThreadWatch watch(const std::function<TavoModel *()> &start, qsizetype expected, benchmark::State &state)
{
    MainThreadWatch seen;
    QElapsedTimer sinceStart;
    QElapsedTimer sinceLastTurn;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        seen.longestStep = std::max(seen.longestStep, sinceLastTurn.nsecsElapsed());
        sinceLastTurn.restart();
    });
    QEventLoop loop;
    sinceStart.start();
    sinceLastTurn.start();
    tick.start();
    TavoModel *model = start();
    seen.started = sinceStart.nsecsElapsed();
    QObject::connect(model, &TavoModel::tracksChanged, &loop, [&] {
        if (model->tracks().size() != expected || seen.shown >= 0)
            return;
        seen.shown = sinceStart.nsecsElapsed();
        QElapsedTimer reads;
        reads.start();
        benchmark::DoNotOptimize(model->albums().size());
        benchmark::DoNotOptimize(model->filteredTracks().size());
        seen.firstReads = reads.nsecsElapsed();
        seen.shownAndRead = sinceStart.nsecsElapsed();
    });
    auto finished = [&] {
        if (!model->busy()) {
            seen.done = sinceStart.nsecsElapsed();
            loop.quit();
        }
    };
    QObject::connect(model, &TavoModel::busyChanged, &loop, finished);
    if (model->busy())
        loop.exec();
    else
        finished();
    tick.stop();
    // The last gap, until the loop ended.
    seen.longestStep = std::max(seen.longestStep, sinceLastTurn.nsecsElapsed());
    if (model->tracks().size() != expected)
        state.SkipWithError("not every file became a track");
    return seen;
}

void report(benchmark::State &state, const MainThreadWatch &seen)
{
    state.counters["shown_ms"] = double(seen.shown) / 1e6;
    state.counters["shown_and_read_ms"] = double(seen.shownAndRead) / 1e6;
    state.counters["first_reads_ms"] = double(seen.firstReads) / 1e6;
    state.counters["done_ms"] = double(seen.done) / 1e6;
    state.counters["start_step_ms"] = double(seen.started) / 1e6;
    state.counters["longest_main_thread_step_ms"] = double(seen.longestStep) / 1e6;
}

// Imports the library once, so that its records and paths are stored.
void saveLibraryOnce()
{
    static bool saved = false;
    if (saved)
        return;
    saved = true;
    Defaults::clear();
    TavoModel model(noDevices, false);
    QEventLoop loop;
    QObject::connect(&model, &TavoModel::busyChanged, &loop, [&] {
        if (!model.busy())
            loop.quit();
    });
    model.importURLs({library().dir.path()}, false, true);
    loop.exec();
    Defaults::flush();
    // The model's destruction waits for its records to be written.
}

void BM_StartupFromStoredRecords(benchmark::State &state)
{
    library();
    saveLibraryOnce();
    for (auto _ : state) {
        std::unique_ptr<TavoModel> model;
        const MainThreadWatch seen = watch([&] {
            // A new process reads the settings from disk first.
            Defaults::reload();
            model = std::make_unique<TavoModel>(noDevices, true);
            return model.get();
        }, kTracks, state);
        state.SetIterationTime(double(seen.shownAndRead) / 1e9);
        report(state, seen);
        state.PauseTiming();
        model.reset();
        Defaults::flush();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupFromStoredRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

// Reading the stored records alone (on a worker at start-up).
void BM_LoadStoredRecords(benchmark::State &state)
{
    library();
    saveLibraryOnce();
    qsizetype count = 0;
    const double cpuBefore = processSeconds();
    double load = 0;
    for (auto _ : state) {
        load = std::max(load, loadAverage());
        count = LibraryStore::load(LibraryStore::defaultFile()).value_or(LibraryStore::Records()).size();
    }
    state.counters["records"] = double(count);
    state.counters["cpu_ms_per_load"] = (processSeconds() - cpuBefore) * 1e3 / double(state.iterations());
    state.counters["load_avg"] = load;
    state.counters["file_mb"] = double(QFileInfo(LibraryStore::defaultFile()).size()) / 1e6;
}
BENCHMARK(BM_LoadStoredRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Writing them (on a thread of its own after every import or forget): the
// end of an import waits for it when the application closes. The first
// `range(0)` records in the order the library lists them, as an import's
// end saves them.
void BM_SaveStoredRecords(benchmark::State &state)
{
    library();
    saveLibraryOnce();
    const LibraryStore::Records records = LibraryStore::load(LibraryStore::defaultFile()).value_or(LibraryStore::Records());
    QStringList paths = records.keys();
    paths.sort();
    paths.resize(std::min(paths.size(), qsizetype(state.range(0))));
    QTemporaryDir dir;
    const double cpuBefore = processSeconds();
    double load = 0;
    for (auto _ : state) {
        load = std::max(load, loadAverage());
        if (!LibraryStore::save(dir.path() + u"/Library.records"_s, records, paths))
            state.SkipWithError("the records were not written");
    }
    state.counters["records"] = double(paths.size());
    state.counters["cpu_ms_per_write"] = (processSeconds() - cpuBefore) * 1e3 / double(state.iterations());
    state.counters["load_avg"] = load;
}
BENCHMARK(BM_SaveStoredRecords)->Arg(10'000)->Arg(kTracks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_ImportMainThreadSteps(benchmark::State &state)
{
    library();
    for (auto _ : state) {
        Defaults::clear();
        std::unique_ptr<TavoModel> model;
        const MainThreadWatch seen = watch([&] {
            model = std::make_unique<TavoModel>(noDevices, false);
            model->importURLs({library().dir.path()}, false, true);
            return model.get();
        }, kTracks, state);
        state.SetIterationTime(double(seen.done) / 1e9);
        report(state, seen);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportMainThreadSteps)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

// The child: restores the stored library and prints its figures.
int restoreChild(int argc, char **argv, qint64 launched)
{
    const qint64 atMain = monotonicNs();
    const double atMainCpu = processMs();
    const long atMainFaults = minorPageFaults();
    allocator::keepLargeBlocksInHeaps(); // as the application does
    QCoreApplication app(argc, argv);
    auto model = std::make_unique<TavoModel>(noDevices, true);
    // When the library is first shown: from its records, before the start
    // has looked at its files.
    std::optional<std::tuple<qint64, double, long>> shown;
    QObject::connect(model.get(), &TavoModel::tracksChanged, model.get(), [&] {
        if (!shown && !model->tracks().isEmpty())
            shown.emplace(monotonicNs(), processMs(), minorPageFaults());
    });
    QEventLoop loop;
    // Until the restore has ended, whatever it found: a run on settings that
    // do not hold the generated library (its folders not given, say) ends
    // with the tracks it has, which the parent reports, rather than never.
    QObject::connect(model.get(), &TavoModel::busyChanged, &loop, [&] {
        if (!model->busy())
            loop.quit();
    });
    if (model->busy())
        loop.exec();
    const qint64 readyAt = monotonicNs();
    const double readyCpu = processMs();
    const long readyFaults = minorPageFaults();
    const double readyResident = peakResidentMegabytes();
    const qsizetype restored = model->tracks().size();
    model.reset();
    Defaults::flush();
    const qint64 endedAt = monotonicNs();
    std::printf("figure from_launch_ms %.3f\n", double(readyAt - launched) / 1e6);
    std::printf("figure from_main_ms %.3f\n", double(readyAt - atMain) / 1e6);
    std::printf("figure ready_cpu_ms %.3f\n", readyCpu);
    const auto [shownAt, shownCpu, shownFaults] = shown.value_or(std::tuple(readyAt, readyCpu, readyFaults));
    std::printf("figure shown_from_main_ms %.3f\n", double(shownAt - atMain) / 1e6);
    std::printf("figure shown_cpu_ms %.3f\n", shownCpu);
    std::printf("figure shown_page_faults %ld\n", shownFaults);
    std::printf("figure main_cpu_ms %.3f\n", atMainCpu);
    std::printf("figure ready_page_faults %ld\n", readyFaults);
    std::printf("figure main_page_faults %ld\n", atMainFaults);
    std::printf("figure ready_resident_mb %.1f\n", readyResident);
    std::printf("figure end_ms %.3f\n", double(endedAt - readyAt) / 1e6);
    std::printf("figure tracks %lld\n", static_cast<long long>(restored));
    return 0;
}

// Keeps this process to the first processor it may run on.
void runOnOneProcessor()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed))
        ++cpu;
    if (cpu == CPU_SETSIZE)
        return;
    CPU_ZERO(&allowed);
    CPU_SET(cpu, &allowed);
    ::sched_setaffinity(0, sizeof allowed, &allowed);
}

// The child of an import: imports `folder` into the empty library of the
// home it is given and prints its figures.
int importChild(int argc, char **argv, const QString &folder, bool oneProcessor)
{
    const qint64 atMain = monotonicNs();
    // Before any thread is made: every pool is sized by the processors the
    // process may run on.
    if (oneProcessor)
        runOnOneProcessor();
    allocator::keepLargeBlocksInHeaps(); // as the application does
    QCoreApplication app(argc, argv);
    auto model = std::make_unique<TavoModel>(noDevices, false);
    QEventLoop loop;
    QObject::connect(model.get(), &TavoModel::busyChanged, &loop, [&] {
        if (!model->busy())
            loop.quit();
    });
    model->importURLs({folder}, false, true);
    if (model->busy())
        loop.exec();
    const qsizetype tracks = model->tracks().size();
    // The model's end waits for the records being written; the settings are
    // written by the flush.
    model.reset();
    Defaults::flush();
    const qint64 doneAt = monotonicNs();
    const double cpu = processMs();
    const double resident = peakResidentMegabytes();
    std::printf("figure from_main_ms %.3f\n", double(doneAt - atMain) / 1e6);
    std::printf("figure cpu_ms %.3f\n", cpu);
    std::printf("figure resident_mb %.1f\n", resident);
    std::printf("figure tracks %lld\n", (long long)tracks);
    return 0;
}

// The figures ("figure NAME VALUE" lines) a child printed; none when it failed.
std::optional<std::map<std::string, double>> childFigures(const QStringList &arguments,
                                                          const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // A child that never started has not finished either.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "child process: %s, exit code %d\n", qPrintable(child.errorString()), child.exitCode());
        return std::nullopt;
    }
    return figuresIn(child.readAllStandardOutput());
}

struct FileState {
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const FileState &) const = default;
};

FileState fileState(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? FileState{info.size(), info.lastModified()} : FileState{};
}

void BM_StartupNewProcess(benchmark::State &state)
{
    library();
    saveLibraryOnce();
    const MachineCosts costs = machineCosts();
    FigureRanges ranges;
    int rewritten = 0;
    double load = 0;
    for (auto _ : state) {
        const FileState before = fileState(LibraryStore::defaultFile());
        load = std::max(load, loadAverage());
        std::optional<std::map<std::string, double>> ran = childFigures(
            {u"--restore"_s, QString::number(monotonicNs())}, QProcessEnvironment::systemEnvironment());
        if (!ran)
            state.SkipWithError("the restoring process failed");
        std::map<std::string, double> figures = ran.value_or(std::map<std::string, double>());
        if (figures["tracks"] != kTracks)
            state.SkipWithError("not every file became a track");
        state.SetIterationTime(figures["from_main_ms"] / 1e3);
        ranges.add(figures);
        rewritten += fileState(LibraryStore::defaultFile()) == before ? 0 : 1;
    }
    ranges.report(state);
    state.counters["records_rewritten"] = rewritten;
    state.counters["load_avg"] = load;
    state.counters["fresh_page_us"] = costs.freshPage;
    state.counters["system_call_us"] = costs.systemCall;
    state.counters["fresh_page_us_all_processors"] = costs.freshPageAllProcessors;
    std::fprintf(stderr,
                 "load average %.2f; a fresh page costs %.2f µs of processor time here (%.2f µs on every processor "
                 "at once), a system call %.2f µs; "
                 "shown from main %.1f–%.1f ms with %.0f–%.0f ms of processor time; "
                 "ready from main %.1f–%.1f ms with %.0f–%.0f ms of processor time (%.0f–%.0f ms "
                 "of it before main) and %.0f–%.0f page faults (%.0f–%.0f before main), %.0f–%.0f MB resident; "
                 "records rewritten %d times\n",
                 load, costs.freshPage, costs.freshPageAllProcessors, costs.systemCall,
                 ranges.best("shown_from_main_ms"), ranges.worst("shown_from_main_ms"),
                 ranges.best("shown_cpu_ms"), ranges.worst("shown_cpu_ms"), ranges.best("from_main_ms"),
                 ranges.worst("from_main_ms"), ranges.best("ready_cpu_ms"),
                 ranges.worst("ready_cpu_ms"), ranges.best("main_cpu_ms"), ranges.worst("main_cpu_ms"),
                 ranges.best("ready_page_faults"), ranges.worst("ready_page_faults"), ranges.best("main_page_faults"),
                 ranges.worst("main_page_faults"), ranges.best("ready_resident_mb"), ranges.worst("ready_resident_mb"),
                 rewritten);
}
BENCHMARK(BM_StartupNewProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The one look at each saved file that a start makes, to tell the files
// still there, and those changed since their records were made, from the
// rest: all 50,000 on one thread, the folders in the system's cache. A
// start's processor time cannot be less than this.
void BM_LookAtSavedFiles(benchmark::State &state)
{
    const QStringList &files = library().files;
    qsizetype seen = 0;
    for (const QString &file : files)
        seen += LibraryStore::look(file).has_value() ? 1 : 0;
    if (seen != files.size())
        state.SkipWithError("a generated file could not be looked at");
    double load = 0;
    const double cpuBefore = processSeconds();
    for (auto _ : state) {
        load = std::max(load, loadAverage());
        for (const QString &file : files)
            benchmark::DoNotOptimize(LibraryStore::look(file));
    }
    const double cpuMs = (processSeconds() - cpuBefore) * 1e3 / double(state.iterations());
    state.counters["files"] = double(files.size());
    state.counters["cpu_ms_all"] = cpuMs;
    state.counters["cpu_us_per_file"] = cpuMs * 1e3 / double(files.size());
    state.counters["load_avg"] = load;
}
BENCHMARK(BM_LookAtSavedFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What this machine charges for fresh memory, on one thread: the processor
// time of the first write to each page of a new 64 MB mapping (a page fault
// each), of making the same pages resident in one system call instead, and
// of the first write to each 2 MB huge page. A start's processor time is
// largely its page faults and its looks at files (BM_LookAtSavedFiles), and
// both cost many times more on some machines (a virtual one, say) than on
// others: with `ready_page_faults` of BM_StartupNewProcess these tell how much.
void BM_FreshPages(benchmark::State &state)
{
    constexpr size_t bytes = size_t(64) << 20;
    constexpr size_t hugePage = size_t(2) << 20;
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    const auto mapped = [&](size_t size) {
        void *at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return at == MAP_FAILED ? nullptr : static_cast<char *>(at);
    };
    double faulted = 0, populated = 0, huge = 0, load = 0;
    for (auto _ : state) {
        load = std::max(load, loadAverage());
        char *at = mapped(bytes);
        char *again = mapped(bytes);
        char *wide = mapped(bytes + hugePage);
        if (!at || !again || !wide) {
            state.SkipWithError("no memory mapped");
            break;
        }
        madvise(at, bytes, MADV_NOHUGEPAGE);
        madvise(again, bytes, MADV_NOHUGEPAGE);
        double before = processSeconds();
        for (size_t i = 0; i < bytes; i += page)
            at[i] = 1;
        faulted += processSeconds() - before;
        before = processSeconds();
        if (madvise(again, bytes, MADV_POPULATE_WRITE) != 0)
            state.SkipWithError("pages cannot be made resident in one call here");
        populated += processSeconds() - before;
        // Huge pages need a start aligned to their size.
        const uintptr_t start = (reinterpret_cast<uintptr_t>(wide) + hugePage - 1) / hugePage * hugePage;
        char *aligned = reinterpret_cast<char *>(start);
        madvise(aligned, bytes, MADV_HUGEPAGE);
        before = processSeconds();
        for (size_t i = 0; i < bytes; i += page)
            aligned[i] = 1;
        huge += processSeconds() - before;
        munmap(at, bytes);
        munmap(again, bytes);
        munmap(wide, bytes + hugePage);
    }
    if (state.iterations() == 0)
        return;
    const double runs = double(state.iterations());
    const double pages = double(bytes / page);
    state.counters["fault_us_per_page"] = faulted * 1e6 / runs / pages;
    state.counters["populate_us_per_page"] = populated * 1e6 / runs / pages;
    state.counters["huge_us_per_2mb"] = huge * 1e6 / runs / double(bytes / hugePage);
    state.counters["load_avg"] = load;
}
BENCHMARK(BM_FreshPages)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportNewProcess(benchmark::State &state)
{
    const generated::AudioLibrary &lib = library();
    FigureRanges ranges;
    double load = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, home.path());
        environment.insert(u"XDG_DATA_HOME"_s, home.path());
        load = std::max(load, loadAverage());
        QStringList arguments{u"--import"_s, lib.dir.path()};
        if (state.range(0) != 0)
            arguments.append(u"--one-processor"_s);
        std::optional<std::map<std::string, double>> ran = childFigures(arguments, environment);
        if (!ran || (*ran)["tracks"] != kTracks)
            state.SkipWithError("the importing process failed or missed files");
        const std::map<std::string, double> figures = ran.value_or(std::map<std::string, double>());
        state.SetIterationTime(figures.count("from_main_ms") ? figures.at("from_main_ms") / 1e3 : 0);
        ranges.add(figures);
    }
    ranges.report(state);
    state.counters["load_avg"] = load;
    std::fprintf(stderr,
                 "load average %.2f; import%s from main %.0f–%.0f ms with %.0f–%.0f ms of processor time, %.0f–%.0f MB "
                 "resident at most\n",
                 load, state.range(0) != 0 ? " on one processor" : "", ranges.best("from_main_ms"),
                 ranges.worst("from_main_ms"), ranges.best("cpu_ms"), ranges.worst("cpu_ms"), ranges.best("resident_mb"),
                 ranges.worst("resident_mb"));
}
BENCHMARK(BM_ImportNewProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The child of a profile: reads the stored records, then the saved paths, of
// the home it is given (XDG_CONFIG_HOME and XDG_DATA_HOME, as a kept
// VONTARO_BENCH_HOME leaves them), and prints the time of each.
int readStoredChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double cpu = processMs();
    qint64 at = monotonicNs();
    auto step = [&](const char *what, qsizetype count) {
        const double cpuNow = processMs();
        const qint64 now = monotonicNs();
        std::printf("%s: %lld, %.1f ms, %.1f ms of processor time, %.1f MB resident at most, load %.2f\n", what,
                    (long long)count, double(now - at) / 1e6, cpuNow - cpu, peakResidentMegabytes(),
                    loadAverage());
        cpu = cpuNow;
        at = now;
    };
    {
        const std::optional<LibraryStore::Records> records = LibraryStore::load(LibraryStore::defaultFile());
        step("records", records ? records->size() : -1);
    }
    step("records freed", 0);
    const std::optional<QStringList> paths = Defaults::stringList(u"libraryPaths"_s);
    step("paths", paths ? paths->size() : -1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A restoring child inherits the parent's private folders.
    if (argc == 3 && QByteArray(argv[1]) == "--restore")
        return restoreChild(argc, argv, QByteArray(argv[2]).toLongLong());
    if (argc == 2 && QByteArray(argv[1]) == "--read-stored")
        return readStoredChild(argc, argv);
    const bool oneProcessor = argc == 4 && QByteArray(argv[3]) == "--one-processor";
    if ((argc == 3 || oneProcessor) && QByteArray(argv[1]) == "--import")
        return importChild(argc, argv, QString::fromLocal8Bit(argv[2]), oneProcessor);
    // The start-up reads the settings again from the private folder.
    return runIsolatedBenchmarks(argc, argv);
}
