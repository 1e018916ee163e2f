#pragma once

// A QList of many items made where they will lie, on several threads.
//
// A list of tens of thousands of tracks is megabytes of fresh memory, and a
// new process pays for each fresh page the first time it is written: made
// one by one, as QList(count) or append() make it, a list of 50,000 tracks
// keeps one thread busy for tens of milliseconds while the others wait. Here
// the storage is taken once and each stretch of items is made in place on
// the caller's thread and `pool`'s free ones, its pages made resident together first.

#include "platform/allocator.h"
#include "platform/listfilled.h"
#include "platform/workerpool.h"

#include <QList>
#include <QThreadPool>
#include <algorithm>
#include <new>

// `make(i)` gives the item at i; it must not throw.
template <typename T, typename Make>
QList<T> listMadeInPlace(qsizetype count, QThreadPool *pool, Make make)
{
    return listFilledInPlace<T>(count, [&](T *items) {
        constexpr qsizetype stretch = 2048;
        withFreeWorkers(pool, (count + stretch - 1) / stretch, [&](qsizetype part) {
            const qsizetype start = part * stretch, end = std::min(count, start + stretch);
            allocator::makeResident(items + start, size_t(end - start) * sizeof(T));
            for (qsizetype i = start; i < end; ++i)
                new (items + i) T(make(i));
        });
    });
}
