// The iPod drawing as the device page shows it, on the main thread (the
// "Time" column is the clock, "CPU" this thread's own processor time):
//  - BM_FirstPaint: a new drawing of a model, 198 points wide with its blue
//    glow in a 230 × 340 frame, painted once: its case drawn, then its shadow
//    and glow blurred, as on the page's first paint; before each, the process
//    hands its free memory back to the system, as the application does once
//    a library is loaded, so the paint takes fresh pages as it would there;
//  - BM_Repaint: the same drawing painted again, everything made before.
// "load" is the one-minute load average while the benchmark ran.

#include "device/ipodillustration.h"
#include "platform/allocator.h"
#include "machineload.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<IPodIllustration> heroDrawing()
{
    const IPodProfile &profile = IPodProfile::all().constFirst();
    auto drawing = std::make_unique<IPodIllustration>(profile, std::nullopt, std::nullopt, 220 * 0.9, 370 * 0.9);
    drawing->setGlow(QColor(0x0A, 0x84, 0xFF, 102), 32, QPointF(0, 16));
    drawing->resize(230, 340);
    return drawing;
}

void paintOnce(IPodIllustration &drawing, QImage &into)
{
    into.fill(Qt::transparent);
    drawing.render(&into);
    benchmark::DoNotOptimize(into.constBits());
}

void BM_FirstPaint(benchmark::State &state)
{
    QImage into(230, 340, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<IPodIllustration> drawing = heroDrawing();
        allocator::giveBackFreed();
        state.ResumeTiming();
        paintOnce(*drawing, into);
        state.PauseTiming();
        drawing.reset();
        state.ResumeTiming();
    }
    state.counters["load"] = loadAverage();
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

void BM_Repaint(benchmark::State &state)
{
    QImage into(230, 340, QImage::Format_ARGB32_Premultiplied);
    std::unique_ptr<IPodIllustration> drawing = heroDrawing();
    paintOnce(*drawing, into);
    for (auto _ : state)
        paintOnce(*drawing, into);
    state.counters["load"] = loadAverage();
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    allocator::keepLargeBlocksInHeaps(); // as the application does
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
