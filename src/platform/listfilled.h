#pragma once

// A QList of many items made where they will lie, rather than appended one
// by one: the storage is taken once, and the caller constructs each item in
// its place (on as many threads as it likes, each making the pages of its
// own stretch resident first), then the list takes them all at once. A list
// of megabytes is filled in 2 MB pages where the system gives them.

#include "platform/allocator.h"

#include <QArrayDataPointer>
#include <QList>
#include <utility>

// `fill(items)` constructs each of items[0] to items[count - 1] in place; it
// must not throw.
template <typename T, typename Fill>
QList<T> listFilledInPlace(qsizetype count, Fill fill)
{
    if (count <= 0)
        return {};
    QArrayDataPointer<T> data(QTypedArrayData<T>::allocate(count));
    allocator::preferHugePages(data.data(), size_t(count) * sizeof(T));
    fill(data.data());
    data.size = count;
    return QList<T>(std::move(data));
}
