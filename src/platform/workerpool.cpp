#include "platform/workerpool.h"

#include <QCoreApplication>
#include <QThreadPool>

QThreadPool *workerPool()
{
    // As many threads as the process may use processors, like Qt's own pool.
    static QThreadPool pool;
    // Its jobs end while the application, its event loop and what they post
    // to are still whole, as Qt's own pool's do.
    static const bool waitedFor = [] {
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    (void)waitedFor;
    return &pool;
}
