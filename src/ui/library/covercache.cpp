/*
 * Keeps decoded, square-cropped album covers in memory at sizes rounded up to buckets, and decodes
 * missing ones on a small thread pool. cover() answers from the QCache of images, or else with the
 * nearest cached size of the same cover, and queues a request newest-first. work() takes requests
 * under m_queueLock, decodes them outside it and posts deliver() to the cache's own thread.
 * deliver() stores the image and records its size in m_sizes, or marks the key failed, then emits
 * decoded(). m_inFlight keeps one request per key and size, and m_failed makes later lookups of a
 * key fail at once.
 */
#include "ui/library/covercache.h"

#include "media/records.h"
#include "platform/scaledimage.h"

#include <QMutexLocker>
#include <QPointer>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Requests beyond this many are the oldest, for cards long scrolled past.
constexpr qsizetype queueLimit = 96;

} // namespace

CoverCache::CoverCache(qint64 budgetBytes, QObject *parent)
    : QObject(parent), m_budget(budgetBytes)
{
    // The cache's cost unit is KiB, the same unit deliver() passes, so the byte budget is divided
    // by 1024. It is at least 1, so the limit is never zero.
    m_images.setMaxCost(qMax<qint64>(1, budgetBytes / 1024));
    // Half the ideal thread count, kept between 1 and 4: 12 ideal threads give 4, and 2 give 1.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

CoverCache::~CoverCache()
{
    {
        // Emptying the queue first lets each running worker finish its current decode and then
        // leave on the empty check. waitForDone() then blocks until they all have.
        QMutexLocker lock(&m_queueLock);
        m_queue.clear();
    }
    m_pool.waitForDone();
}

CoverCache &CoverCache::shared()
{
    // Created once, on the first call. Initialisation of a function-local static is thread-safe in
    // C++.
    static CoverCache *cache = new CoverCache(defaultBudget);
    return *cache;
}

CoverSource CoverCache::sourceOf(const Album &album)
{
    return album.coverSource();
}

QString CoverCache::keyOf(const Album &album)
{
    // Only the first track that has artwork is looked at, in track order. No such track, or zero
    // bytes, gives an empty key, which cover() reports as failed.
    for (const Track &track : album.tracks) {
        if (track.artwork) {
            // Only the first track with bytes counts, as for the album's artwork.
            if (track.artwork->facts().bytes == 0)
                return QString();
            // The album id and the artwork identity are joined by a NUL character, so two albums
            // with the same picture still get distinct keys.
            return album.id() + QChar(u'\0') + QString::fromLatin1(track.artwork->identity().toBase64());
        }
    }
    return QString();
}

int CoverCache::bucket(int pixels)
{
    // Rounds up to the next multiple of step. Zero or negative sizes count as 1, so they land in
    // the first bucket, which equals step.
    const int p = qMax(1, pixels);
    return (p + step - 1) / step * step;
}

QString CoverCache::cacheKey(const QString &key, int bucketPixels)
{
    // NUL again separates the cover key from its size. m_sizes records which sizes of a key have
    // been stored.
    return key + QChar(u'\0') + QString::number(bucketPixels);
}

CoverCache::Lookup CoverCache::cover(const QString &key, const CoverSource &source, int pixels)
{
    // Empty keys, and keys whose decode once gave no image, fail at once without queueing. clear()
    // leaves m_failed as it is.
    if (key.isEmpty() || m_failed.contains(key))
        return {State::failed, QImage()};
    const int size = bucket(pixels);
    const QString wanted = cacheKey(key, size);
    // object() also marks the entry as recently used in the QCache.
    if (const QImage *image = m_images.object(wanted))
        return {State::ready, *image};

    // Meanwhile the same cover at the nearest size still cached.
    Lookup result{State::pending, QImage()};
    auto sizes = m_sizes.find(key);
    if (sizes != m_sizes.end()) {
        int best = 0;
        // Picks the cached size closest to the wanted one, keeping the first one seen on a tie.
        // Sizes whose images the QCache has evicted are erased from the list on the way.
        for (auto it = sizes->begin(); it != sizes->end();) {
            if (const QImage *image = m_images.object(cacheKey(key, *it))) {
                if (!best || std::abs(*it - size) < std::abs(best - size)) {
                    best = *it;
                    result.image = *image;
                }
                ++it;
            } else {
                it = sizes->erase(it); // evicted
            }
        }
    }

    // One request per key and bucket. A repeat call while it is in flight still returns pending
    // with the nearest image, but queues nothing.
    if (!m_inFlight.contains(wanted)) {
        m_inFlight.insert(wanted);
        std::optional<Request> dropped;
        {
            QMutexLocker lock(&m_queueLock);
            // The newest request goes to the front, and workers take from the front, so the most
            // recent requests are served first.
            m_queue.push_front(Request{key, source, size});
            if (qsizetype(m_queue.size()) > queueLimit) {
                // The back holds the oldest request. Its in-flight mark is removed below, outside
                // the lock, so a later cover() call for it queues it again.
                dropped = m_queue.back();
                m_queue.pop_back();
            }
        }
        if (dropped)
            m_inFlight.remove(cacheKey(dropped->key, dropped->pixels));
        startWorkers();
    }
    return result;
}

void CoverCache::startWorkers()
{
    QMutexLocker lock(&m_queueLock);
    // At most one worker per queued request, up to the pool limit. m_workers is counted under the
    // same lock the workers use when they leave, so a request pushed while a worker exits still
    // gets a worker.
    while (m_workers < m_pool.maxThreadCount() && size_t(m_workers) < m_queue.size()) {
        ++m_workers;
        m_pool.start([this] { work(); });
    }
}

void CoverCache::work()
{
    for (;;) {
        Request request;
        {
            QMutexLocker lock(&m_queueLock);
            // A worker leaves only when it finds the queue empty, and it decrements m_workers
            // under the lock.
            if (m_queue.empty()) {
                --m_workers;
                return;
            }
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Decoding runs outside the lock, so cover() can keep queueing meanwhile. A null image
        // tells deliver() that decoding failed.
        const QImage image = decodeSquare(request.source.bytesFor(request.pixels), request.pixels);
        // Queued to the main thread; dropped with the cache if it is gone.
        QMetaObject::invokeMethod(
            this, [this, key = request.key, size = request.pixels, image] { deliver(key, size, image); },
            Qt::QueuedConnection);
    }
}

void CoverCache::deliver(const QString &key, int bucketPixels, const QImage &image)
{
    const QString wanted = cacheKey(key, bucketPixels);
    // The in-flight mark is cleared whatever the outcome, so a later miss after eviction can queue
    // this size again.
    m_inFlight.remove(wanted);
    if (image.isNull()) {
        // A null image marks the whole key as failed, at every size, so no size of it is requested
        // again.
        m_failed.insert(key);
    } else {
        // The cost is in KiB and at least 1. For example, a 300x300 ARGB32 image is 360000 bytes,
        // which gives a cost of 351.
        const qint64 kib = qMax<qint64>(1, image.sizeInBytes() / 1024);
        // QCache::insert() returns false, and does not keep the image, when its cost exceeds the
        // maximum. The size is therefore recorded only on success.
        if (m_images.insert(wanted, new QImage(image), kib)) {
            QList<int> &sizes = m_sizes[key];
            if (!sizes.contains(bucketPixels))
                sizes.append(bucketPixels);
        }
    }
    // Emitted on failure as well, so listeners can ask again and get the failed state.
    emit decoded(key);
}

QImage CoverCache::decodeSquare(const QByteArray &bytes, int pixels)
{
    if (bytes.isEmpty() || pixels < 1)
        return QImage();
    const QSize stored = ScaledImage::header(bytes).size;
    // Decode so that the shorter side still covers the square; a square bound
    // as wide as the longer side would then be, so an orientation tag that
    // turns the picture does not matter.
    int side = 4096;
    // Example: a stored 1200x800 picture wanted at 300 pixels gives shorter 800, longer 1200 and
    // side min(1200, ceil(300*1200/800)) = 450. The bound stays 4096 when the header gives no
    // usable size.
    if (stored.isValid() && stored.width() > 0 && stored.height() > 0) {
        const qint64 shorter = std::min(stored.width(), stored.height());
        const qint64 longer = std::max(stored.width(), std::abs(stored.height()));
        side = int(std::min<qint64>(longer, (qint64(pixels) * longer + shorter - 1) / shorter));
    }
    QImage image = ScaledImage::decode(bytes, QSize(side, side));
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return QImage();
    const int square = std::min(image.width(), image.height());
    // Centre crop to the shorter side: a 450x300 image gives a 300x300 square starting at x 75.
    image = image.copy((image.width() - square) / 2, (image.height() - square) / 2, square, square);
    // Only shrinks. A picture smaller than the wanted size stays at its own size.
    if (square > pixels)
        image = image.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Every stored cover ends up in this one format.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

qint64 CoverCache::usedBytes() const
{
    // The costs are KiB rounded down per image, so this is an estimate in bytes.
    return qint64(m_images.totalCost()) * 1024;
}

int CoverCache::pending() const
{
    // Counts requests that are queued or decoding, plus those whose result has not yet reached
    // deliver().
    return int(m_inFlight.size());
}

void CoverCache::clear()
{
    // Drops the images and size lists, but not the failed keys or the queued requests.
    m_images.clear();
    m_sizes.clear();
}
