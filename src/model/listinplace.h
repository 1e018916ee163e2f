#pragma once

// A QList of many items made where they will lie, on several threads.
//
// A list of tens of thousands of tracks is megabytes of fresh memory, and a
// new process pays for each fresh page the first time it is written: made
// one by one, as QList(count) or append() make it, a list of 50,000 tracks
// keeps one thread busy for tens of milliseconds while the others wait. Here
// the storage is taken once and each stretch of items is made in place by
// whichever thread `spread` hands it to.

#include <QArrayDataPointer>
#include <QList>
#include <new>

// `spread(count, work)` calls work(begin, end) for stretches covering
// [0, count), possibly on several threads at once, and returns when all are
// done; `make(i)` gives the item at i. `make` must not throw.
template <typename T, typename Spread, typename Make>
QList<T> listMadeInPlace(qsizetype count, Spread spread, Make make)
{
    if (count <= 0)
        return {};
    QArrayDataPointer<T> data(QTypedArrayData<T>::allocate(count));
    T *const items = data.data();
    spread(count, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            new (items + i) T(make(i));
    });
    data.size = count;
    return QList<T>(std::move(data));
}
