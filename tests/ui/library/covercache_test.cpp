/*
 * Checks the album cover cache and the tile that draws from it. Decoding turns artwork bytes into
 * a centred, downscaled square, and keys are derived from an album's artwork. Lookups answer
 * pending, ready or failed while decodes run in the background, all within a memory budget. The
 * cover() fixture paints a left half red and a right half blue, so colour samples show where a
 * crop landed. The lookup tests poll with waitFor until the decoded signal has fired the expected
 * number of times, and only then ask again.
 */
#include "ui/library/covercache.h"

#include "librarytesting.h"
#include "support/imagefixtures.h"
#include "ui/library/covertile.h"

#include <QSignalSpy>

using namespace librarytesting;

namespace {

// Builds an album with a single track whose artwork is the given bytes, or no artwork for nullopt.
Album albumWith(const std::optional<QByteArray> &artwork)
{
    Spec s;
    s.artwork = artwork;
    Album a;
    a.title = u"Album"_s;
    a.tracks = {track(s)};
    return a;
}

TEST(CoverCacheDecode, AnyAspectBecomesTheCentredSquare)
{
    // Here pixels is the requested size and side is the expected edge. For example, 1200 by 600
    // crops to the shorter side of 600 and scales down to 200, while 100 by 60 stays at 60 because
    // 256 would mean scaling up.
    struct Case {
        int width, height, pixels, side;
    } cases[] = {
        {1200, 600, 200, 200}, // landscape: the middle square
        {600, 1200, 200, 200}, // portrait
        {800, 800, 256, 256},
        {100, 60, 256, 60}, // never scaled up beyond the shorter side
    };
    for (const Case &c : cases) {
        // Left half red, right half blue: a centred crop keeps both colours at its edges.
        const QImage square = CoverCache::decodeSquare(cover(c.width, c.height), c.pixels);
        ASSERT_FALSE(square.isNull()) << c.width << "x" << c.height;
        EXPECT_EQ(square.size(), QSize(c.side, c.side)) << c.width << "x" << c.height;
        // Sampling at mid-height, two pixels in from each side, shows the crop is centred, because
        // an off-centre square would lose one of the two colours.
        const int y = c.side / 2;
        EXPECT_TRUE(fixtures::near(square.pixelColor(2, y), QColor(200, 40, 40))) << c.width << "x" << c.height;
        EXPECT_TRUE(fixtures::near(square.pixelColor(c.side - 3, y), QColor(40, 40, 200))) << c.width << "x" << c.height;
    }
}

TEST(CoverCacheDecode, LandscapeCropDropsTheSides)
{
    // Three vertical bands; the square of a 3:1 picture is the middle band only.
    QImage image(900, 300, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter p(&image);
    p.fillRect(0, 0, 300, 300, Qt::red);
    p.fillRect(600, 0, 300, 300, Qt::blue);
    p.end();
    // The picture is encoded as JPEG so decodeSquare gets bytes as if from a file. The 900 by 300
    // picture crops to its middle 300 by 300 band, which is green, and that is scaled to 100.
    const QImage square = CoverCache::decodeSquare(fixtures::encode(image, "jpeg"), 100);
    ASSERT_EQ(square.size(), QSize(100, 100));
    // The samples at x 3 and x 96 sit near the crop's edges, where a crop that was too wide would
    // pick up red or blue.
    for (int x : {3, 50, 96})
        EXPECT_TRUE(fixtures::near(square.pixelColor(x, 50), Qt::green)) << x;
}

TEST(CoverCacheDecode, UndecodableBytesGiveNothing)
{
    // Garbage bytes, empty bytes and a zero target size each give a null image.
    EXPECT_TRUE(CoverCache::decodeSquare(QByteArray("not a picture"), 100).isNull());
    EXPECT_TRUE(CoverCache::decodeSquare(QByteArray(), 100).isNull());
    EXPECT_TRUE(CoverCache::decodeSquare(cover(10, 10), 0).isNull());
}

TEST(CoverCacheKeys, KeyFollowsTheFirstArtworkBytes)
{
    const QByteArray a = cover(300, 300);
    const QByteArray b = cover(300, 300, Qt::yellow, Qt::black);
    // No artwork and empty artwork both give an empty key.
    EXPECT_TRUE(CoverCache::keyOf(albumWith(std::nullopt)).isEmpty());
    EXPECT_TRUE(CoverCache::keyOf(albumWith(QByteArray())).isEmpty());
    EXPECT_EQ(CoverCache::keyOf(albumWith(a)), CoverCache::keyOf(albumWith(a)));
    // The second album takes the first's url and artist, so only the artwork differs, and the keys
    // must still differ.
    Album first = albumWith(a), second = albumWith(b);
    QList<Track> tracks = second.tracks;
    tracks.first().url = first.tracks.first().url; // the same album id
    tracks.first().artist = first.tracks.first().artist;
    second.tracks = tracks;
    EXPECT_NE(CoverCache::keyOf(first), CoverCache::keyOf(second)) << "a changed cover is another key";
    // sourceOf hands back exactly the artwork bytes the album was built with.
    EXPECT_EQ(CoverCache::sourceOf(first).bytes(), a);
}

TEST(CoverCacheLookup, PendingThenReadyOffTheMainThread)
{
    CoverCache cache;
    QSignalSpy decoded(&cache, &CoverCache::decoded);
    const QByteArray bytes = cover(1000, 800);
    // The first request schedules a decode and returns at once with no image yet.
    const CoverCache::Lookup first = cache.cover(u"k"_s, bytes, 150);
    EXPECT_EQ(first.state, CoverCache::State::pending);
    EXPECT_TRUE(first.image.isNull()) << "the placeholder until the decode lands";
    EXPECT_EQ(cache.pending(), 1);
    // Asking again while it decodes starts nothing more.
    cache.cover(u"k"_s, bytes, 150);
    EXPECT_EQ(cache.pending(), 1);
    // Decodes finish away from the main thread and are announced through decoded, so the test
    // waits on the signal before asking again.
    ASSERT_TRUE(waitFor([&] { return decoded.count() == 1; }));
    const CoverCache::Lookup ready = cache.cover(u"k"_s, bytes, 150);
    EXPECT_EQ(ready.state, CoverCache::State::ready);
    // Decoded at the size step above the tile, not at the picture's size.
    EXPECT_EQ(ready.image.size(), QSize(192, 192));
    EXPECT_EQ(cache.pending(), 0);

    // Another size of the same cover: meanwhile the one at hand is offered.
    const CoverCache::Lookup bigger = cache.cover(u"k"_s, bytes, 300);
    EXPECT_EQ(bigger.state, CoverCache::State::pending);
    // While the 300 decode runs, the cached 192 image is offered and the state stays pending.
    EXPECT_EQ(bigger.image.size(), QSize(192, 192));
    ASSERT_TRUE(waitFor([&] { return decoded.count() == 2; }));
    EXPECT_EQ(cache.cover(u"k"_s, bytes, 300).image.size(), QSize(320, 320));
}

TEST(CoverCacheLookup, FailuresAreRememberedAndNotRetried)
{
    CoverCache cache;
    QSignalSpy decoded(&cache, &CoverCache::decoded);
    // An empty key with no bytes fails at once and nothing is scheduled.
    EXPECT_EQ(cache.cover(QString(), QByteArray(), 100).state, CoverCache::State::failed);
    EXPECT_EQ(cache.cover(u"bad"_s, QByteArray("nonsense"), 100).state, CoverCache::State::pending);
    ASSERT_TRUE(waitFor([&] { return decoded.count() == 1; }));
    // Once the bytes fail to decode, the key answers failed at every size, including 300, which
    // was never tried, and no new decode starts.
    EXPECT_EQ(cache.cover(u"bad"_s, QByteArray("nonsense"), 100).state, CoverCache::State::failed);
    EXPECT_EQ(cache.cover(u"bad"_s, QByteArray("nonsense"), 300).state, CoverCache::State::failed);
    EXPECT_EQ(cache.pending(), 0);
}

TEST(CoverCacheLookup, StaysWithinItsMemoryBudget)
{
    // Room for about three 256-pixel covers (256 KiB each).
    const qint64 budget = 800 * 1024;
    // At 4 bytes a pixel, a 256 by 256 cover takes 256 KiB. Three take 768 KiB and fit in 800 KiB,
    // while a fourth would not.
    CoverCache cache(budget);
    QSignalSpy decoded(&cache, &CoverCache::decoded);
    const QByteArray bytes = cover(600, 600);
    for (int i = 0; i < 8; ++i)
        cache.cover(u"album "_s + QString::number(i), bytes, 256);
    ASSERT_TRUE(waitFor([&] { return decoded.count() == 8; }));
    EXPECT_LE(cache.usedBytes(), budget);
    EXPECT_GT(cache.usedBytes(), 0);
    int ready = 0;
    for (int i = 0; i < 8; ++i)
        ready += cache.cover(u"album "_s + QString::number(i), bytes, 256).state == CoverCache::State::ready;
    // All eight decodes completed, but at most three may still be ready. The bounds leave open
    // which ones the cache keeps.
    EXPECT_LE(ready, 3);
    EXPECT_GE(ready, 1);
}

TEST(CoverTile, ShowsThePlaceholderThenTheCover)
{
    const QByteArray bytes = cover(900, 600);
    // The view takes its image from the shared cache, so its first grab comes before the decode
    // has landed.
    CoverView view(albumWith(bytes));
    view.resize(170, 170);
    // Until the shared cache has it, the placeholder.
    QImage before = view.grab().toImage();
    const QColor placeholderCorner = before.pixelColor(20, 20);
    // shownCover becomes non-null once the decoded image reaches the view.
    ASSERT_TRUE(waitFor([&] { return !view.shownCover().isNull(); }));
    const QImage after = view.grab().toImage();
    // The 900 by 600 cover crops to its middle 600 pixels, which are half red and half blue. At
    // 170 pixels wide, x 20 and x 150 at mid-height fall in the two halves.
    EXPECT_TRUE(fixtures::near(after.pixelColor(20, 85), QColor(200, 40, 40)));
    EXPECT_TRUE(fixtures::near(after.pixelColor(150, 85), QColor(40, 40, 200)));
    EXPECT_FALSE(fixtures::near(placeholderCorner, QColor(200, 40, 40)));
    // Rounded corners: the very corner pixel stays unpainted.
    EXPECT_EQ(after.pixelColor(0, 0).alpha() == 255 && fixtures::near(after.pixelColor(0, 0), QColor(200, 40, 40)),
              false);
    screenshot(view, u"library-cover-tile"_s);
    // Switching to an album without artwork clears the shown cover, leaving the placeholder.
    view.setAlbum(albumWith(std::nullopt));
    EXPECT_TRUE(view.shownCover().isNull());
    screenshot(view, u"library-cover-placeholder"_s);
}

} // namespace
