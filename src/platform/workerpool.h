#pragma once

// The threads that do the application's own work in the background: reading,
// writing and decoding files, making lists, letting go of large ones.
//
// Qt's global pool is left to Qt. The raster engine splits a large fill or a
// smooth scaling into parts on that pool and waits for them, on the main
// thread too; had our jobs taken its threads (the device's albums being read,
// Cover Flow's pictures being made), a paint would wait for one of them to
// end.

class QThreadPool;

QThreadPool *workerPool();
