/*
 * Tests for the theme picture: the 4:3 frame geometry, the file reader's size and format limits,
 * the loader's states (noPicture, loading, loaded, failed) for local files and HTTP URLs, the
 * dropping of stale results, painting and placeholders, the symbol icons, and download timeouts.
 * The helpers write fixture files into a temporary directory, run the event loop until a condition
 * holds, and paint a loader into a transparent image. Loader tests set a URL, wait for the state
 * to leave loading, then check the image. Network tests use a local HttpServer with a response set
 * per path, and afterwards flush the connection caches of any QNetworkAccessManager children of
 * the application.
 */
#include "device/themeimage.h"
#include "platform/icons.h"
#include "support/httpserver.h"
#include "support/imagefixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using State = ThemeImageLoader::State;

namespace {

// Writes bytes to a file in dir and returns its path. A failed open is reported as a test failure,
// but the path is still returned.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A valid PNG grown to exactly `size` bytes by data after its end, which
// decoders skip.
QByteArray paddedPng(qint64 size)
{
    QByteArray bytes = fixtures::png(8, 6, Qt::darkCyan);
    // The padding is size minus the PNG's own length, so size must be at least that length. For
    // example, 9'999'999 gives a file of exactly that many bytes, one under the 10'000'000 case
    // below.
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Runs the event loop in slices of up to 20 ms until done is true or 15 s have passed, then
// returns done's final value. Callers ASSERT on it so a stuck load fails the test instead of
// hanging.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 15'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Paints the loader over the whole of a fully transparent image. Pixels that are left alone keep
// alpha 0, so anything drawn shows up in the alpha channel.
QImage painted(const ThemeImageLoader &loader, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    paintThemeImage(painter, QRectF(QPointF(0, 0), size), loader, palette);
    return image;
}

} // namespace

// The frame is the largest 4:3 rectangle centred in the available space. For 400x150 the height
// limits it: 150*4/3 = 200 wide, at x = (400-200)/2 = 100. For 100x400 the height is 75, at y =
// (400-75)/2 = 162.5. A zero width gives an empty rectangle.
TEST(ThemeImageFrame, isTheLargestCentredFourToThree)
{
    const struct {
        QRectF available, expected;
    } cases[] = {
        {{0, 0, 400, 300}, {0, 0, 400, 300}},
        {{0, 0, 400, 150}, {100, 0, 200, 150}},
        {{0, 0, 100, 400}, {0, 162.5, 100, 75}},
        {{10, 20, 80, 60}, {10, 20, 80, 60}},
        {{0, 0, 0, 100}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ThemeImage::fittedFrame(c.available), c.expected) << c.available.width() << "x" << c.available.height();
    // fittedImage keeps the picture's own ratio inside the frame. A 2:1 picture in 400x300 becomes
    // 400x200, centred at y = 50.
    EXPECT_EQ(ThemeImage::fittedImage({2, 1}, {0, 0, 400, 300}), QRectF(0, 50, 400, 200));
    EXPECT_EQ(ThemeImage::fittedImage({320, 240}, {0, 0, 400, 300}), QRectF(0, 0, 400, 300));

    ThemeImage widget;
    EXPECT_TRUE(widget.hasHeightForWidth());
    // The height follows the 4:3 ratio: 240*3/4 = 180.
    EXPECT_EQ(widget.heightForWidth(240), 180);
}

TEST(ThemeImageFile, readsOnlySmallEnoughPictures)
{
    QTemporaryDir dir;
    const QString picture = write(dir, u"wps.png"_s, fixtures::png(320, 240, Qt::red));
    const QString text = write(dir, u"notes.txt"_s, "not a picture\n");
    const QString empty = write(dir, u"empty.png"_s, {});
    // These two files sit just under and exactly at 10'000'000 bytes. The first reads as its 8x6
    // PNG, and the second reads as no picture.
    const QString largest = write(dir, u"largest.png"_s, paddedPng(9'999'999));
    const QString tooLarge = write(dir, u"too-large.png"_s, paddedPng(10'000'000));
    // An SVG would load the files it names: a picture of the user's own here.
    const QString svg = write(dir, u"wps.svg"_s,
                              R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                              R"(width="320" height="240"><image width="320" height="240" xlink:href=")"_ba
                                  + picture.toUtf8() + R"("/></svg>)"_ba);
    // The SVG is refused although it is valid, and so are the text file, the empty file, a missing
    // path and a directory.
    const struct {
        QString path;
        QSize size; // 0 × 0: no picture
    } cases[] = {
        {picture, {320, 240}},
        {largest, {8, 6}},
        {tooLarge, {}},
        {svg, {}},
        {text, {}},
        {empty, {}},
        {dir.filePath(u"missing.png"_s), {}},
        {dir.path(), {}},
    };
    // A default QSize is invalid, so those cases expect the 0x0 size of a null image.
    for (const auto &c : cases)
        EXPECT_EQ(ThemeImageLoader::readFile(c.path).size(), c.size.isValid() ? c.size : QSize(0, 0))
            << c.path.toStdString();
}

TEST(ThemeImageLoading, fileTurnsFromLoadingToPicture)
{
    QTemporaryDir dir;
    const QString path = write(dir, u"menu.png"_s, fixtures::png(40, 30, Qt::red));
    ThemeImageLoader loader;
    EXPECT_EQ(loader.state(), State::noPicture);
    int changes = 0;
    QObject::connect(&loader, &ThemeImageLoader::changed, [&] { ++changes; });
    loader.setUrl(QUrl::fromLocalFile(path));
    // setUrl switches to loading at once, before any read. The result arrives through the event
    // loop, which is why waitFor is needed. At least two changes cover entering loading and
    // reaching loaded.
    EXPECT_EQ(loader.state(), State::loading);
    EXPECT_TRUE(loader.isFile());
    ASSERT_TRUE(waitFor([&] { return loader.state() != State::loading; }));
    EXPECT_EQ(loader.state(), State::loaded);
    EXPECT_EQ(loader.image().size(), QSize(40, 30));
    EXPECT_GE(changes, 2);

    loader.setUrl(QUrl::fromLocalFile(dir.filePath(u"missing.png"_s)));
    ASSERT_TRUE(waitFor([&] { return loader.state() != State::loading; }));
    EXPECT_EQ(loader.state(), State::failed);
    EXPECT_TRUE(loader.image().isNull());

    // Clearing the URL returns to noPicture synchronously, with no wait.
    loader.setUrl(std::nullopt);
    EXPECT_EQ(loader.state(), State::noPicture);
}

TEST(ThemeImageLoading, anOldPictureNeverComesBack)
{
    QTemporaryDir dir;
    const QString first = write(dir, u"first.png"_s, fixtures::png(40, 30, Qt::red));
    const QString second = write(dir, u"second.png"_s, fixtures::png(80, 60, Qt::blue));
    ThemeImageLoader loader;
    QList<QSize> shown;
    // Records the image size at every changed signal, so a late result from a dropped read would
    // show up in the list.
    QObject::connect(&loader, &ThemeImageLoader::changed, [&] { shown.append(loader.image().size()); });

    loader.setUrl(QUrl::fromLocalFile(first));
    ASSERT_TRUE(waitFor([&] { return loader.state() == State::loaded; }));
    loader.setUrl(QUrl::fromLocalFile(second));
    // Until the new file is decoded, nothing of the old one is shown.
    EXPECT_EQ(loader.state(), State::loading);
    EXPECT_TRUE(loader.image().isNull());
    ASSERT_TRUE(waitFor([&] { return loader.state() == State::loaded; }));
    EXPECT_EQ(loader.image().size(), QSize(80, 60));

    // A change while the first read is still running drops that read's result.
    shown.clear();
    // The second setUrl comes straight after the first, so the read of first is still pending when
    // it is replaced.
    loader.setUrl(QUrl::fromLocalFile(first));
    loader.setUrl(QUrl::fromLocalFile(second));
    ASSERT_TRUE(waitFor([&] { return loader.state() == State::loaded; }));
    // Keeps the event loop running after loaded, so a slower first read would have time to arrive
    // if it were not dropped.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(shown.contains(QSize(40, 30)));
    EXPECT_EQ(loader.image().size(), QSize(80, 60));
}

TEST(ThemeImageLoading, remotePicturesAndTheirFailures)
{
    HttpServer server;
    server.setResponse("/wps.png", {200, {{"Content-Type", "image/png"}}, fixtures::png(64, 48, Qt::green)});
    server.setResponse("/page.html", {200, {{"Content-Type", "text/html"}}, "<html></html>"});
    server.setResponse("/error.png", {500, {}, fixtures::png(64, 48, Qt::green)});
    // This body hits the same 10'000'000-byte limit as the file case.
    server.setResponse("/huge.png", {200, {}, paddedPng(10'000'000)});
    // page.html is served as text/html, and error.png is a valid PNG served with status 500. Both
    // are expected to fail, as are a 404 and an address from refusingBase.
    const struct {
        QUrl url;
        State state;
    } cases[] = {
        {server.base().resolved(QUrl(u"wps.png"_s)), State::loaded},
        {server.base().resolved(QUrl(u"page.html"_s)), State::failed},
        {server.base().resolved(QUrl(u"missing.png"_s)), State::failed}, // 404
        {server.base().resolved(QUrl(u"error.png"_s)), State::failed},   // a picture, but with a failing status
        {server.base().resolved(QUrl(u"huge.png"_s)), State::failed},
        {HttpServer::refusingBase().resolved(QUrl(u"wps.png"_s)), State::failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        ThemeImageLoader loader;
        loader.setUrl(c.url);
        // Only a local-file URL counts as a file.
        EXPECT_FALSE(loader.isFile());
        EXPECT_EQ(loader.state(), State::loading);
        ASSERT_TRUE(waitFor([&] { return loader.state() != State::loading; }));
        EXPECT_EQ(loader.state(), c.state);
        // The image is null exactly when the state is anything other than loaded.
        EXPECT_EQ(loader.image().isNull(), c.state != State::loaded);
    }
}

TEST(ThemeImagePainting, picturesArePixelExactAndCornersRounded)
{
    QTemporaryDir dir;
    // In the 400x300 frame the 2:1 picture becomes 400x200 at y = 50, so each source pixel covers
    // 200 columns. Column 199 is the last red one and column 200 the first blue one.
    QImage twoPixels(2, 1, QImage::Format_RGB32);
    twoPixels.setPixel(0, 0, qRgb(255, 0, 0));
    twoPixels.setPixel(1, 0, qRgb(0, 0, 255));
    const QString path = dir.filePath(u"two.png"_s);
    ASSERT_TRUE(twoPixels.save(path));
    ThemeImageLoader loader;
    loader.setUrl(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitFor([&] { return loader.state() == State::loaded; }));

    const QImage image = painted(loader, {400, 300});
    // Scaled without smoothing: the two halves meet without a blend.
    EXPECT_EQ(image.pixel(199, 150), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(200, 150), qRgb(0, 0, 255));
    // Outside the 2:1 picture only the faint background shows.
    EXPECT_LT(qAlpha(image.pixel(200, 20)), 20);
    EXPECT_GT(qAlpha(image.pixel(200, 20)), 0);
    // The rounded corner leaves the very corner empty.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST(ThemeImagePainting, placeholdersShowASymbolAndAText)
{
    ThemeImageLoader none;
    const QImage empty = painted(none, {200, 150});
    // Something darker than the faint background is drawn in the middle (symbol and caption).
    int marked = 0;
    // Counts pixels with alpha above 60 in the central 120x70 area of the 200x150 image.
    for (int y = 40; y < 110; ++y) {
        for (int x = 40; x < 160; ++x)
            marked += qAlpha(empty.pixel(x, y)) > 60 ? 1 : 0;
    }
    EXPECT_GT(marked, 30);
    EXPECT_EQ(qAlpha(empty.pixel(0, 0)), 0);

    ThemeImage widget;
    widget.resize(200, 150);
    // The widget grab and the failed picture are only saved next to the test binary. Nothing
    // checks them.
    widget.grab().save(QCoreApplication::applicationDirPath() + u"/themeimage-none.png"_s);

    ThemeImageLoader missing;
    missing.setUrl(QUrl::fromLocalFile(u"/nonexistent/wps.png"_s));
    ASSERT_TRUE(waitFor([&] { return missing.state() == State::failed; }));
    const QImage failed = painted(missing, {200, 150});
    failed.save(QCoreApplication::applicationDirPath() + u"/themeimage-failed.png"_s);
    // The label is one line across the middle.
    bool markedInMiddle = false;
    // Row 75 is the vertical middle of the 150-pixel-high image.
    for (int x = 20; x < 180; ++x)
        markedInMiddle = markedInMiddle || qAlpha(failed.pixel(x, 75)) > 60;
    EXPECT_TRUE(markedInMiddle);
}

TEST(SymbolIcons, everySymbolHasAnIcon)
{
    // Each listed symbol must map to a path under :/icons/ that QSvgRenderer accepts. An unknown
    // symbol maps to an empty path.
    for (const QString &symbol : icons::symbols()) {
        const QString path = icons::path(symbol);
        ASSERT_TRUE(path.startsWith(u":/icons/"_s)) << symbol.toStdString();
        QSvgRenderer renderer(path);
        EXPECT_TRUE(renderer.isValid()) << path.toStdString();
    }
    EXPECT_EQ(icons::path(u"no.such.symbol"), QString());
    EXPECT_EQ(symbolSize(u"photo", 10), QSizeF(10, 10));
    // A square symbol gets size x size, while playpause.fill is 1.5 times as wide as it is high.
    EXPECT_EQ(symbolSize(u"playpause.fill", 10), QSizeF(15, 10));
    EXPECT_TRUE(QFile::exists(u":/icons/LICENSE-tabler.txt"_s));
}

TEST(ThemeImageLoading, goingAwayWhileLoadingIsHarmless)
{
    // The views drop pictures while they load (scrolling, changing pages); a late
    // result must find nothing to write to.
    QTemporaryDir dir;
    // A 1600x1200 file is large enough that each widget is deleted while its read is still
    // pending.
    const QString path = write(dir, u"big.png"_s, fixtures::png(1600, 1200, Qt::yellow));
    HttpServer server;
    server.setResponse("/slow.png", {200, {}, {}, true});
    for (int i = 0; i < 5; ++i)
        delete new ThemeImage(QUrl::fromLocalFile(path));
    // A download that is under way when its view goes.
    auto *remote = new ThemeImage(server.base().resolved(QUrl(u"slow.png"_s)));
    // Waits until the server has received exactly one request, so the delete happens while the
    // download is under way.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; }));
    delete remote;
    // Runs the event loop so any late result or abort notice is delivered after the deletion.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Qt keeps the aborted request's connection cached and does not always free it
    // at exit; flush it so the leak checker sees a clean exit.
    for (auto *manager : QCoreApplication::instance()->findChildren<QNetworkAccessManager *>())
        manager->clearConnectionCache();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    SUCCEED();
}

TEST(ThemeImageLoading, slowDownloadsGiveUpInTime)
{
    // A server that never answers, and one that keeps the download alive with
    // a byte now and then: both end as unavailable once the time is up.
    ThemeImageLoader::setDownloadTimeout(600);
    HttpServer server;
    server.setResponse("/silent.png", {200, {}, {}, true});
    HttpServer::Response trickle{200, {}, fixtures::png(64, 48, Qt::green)};
    trickle.trickleMs = 100;
    server.setResponse("/trickle.png", trickle);
    for (const char *path : {"silent.png", "trickle.png"}) {
        SCOPED_TRACE(path);
        ThemeImageLoader loader;
        QElapsedTimer clock;
        clock.start();
        loader.setUrl(server.base().resolved(QUrl(QString::fromLatin1(path))));
        ASSERT_TRUE(waitFor([&] { return loader.state() != State::loading; }));
        EXPECT_EQ(loader.state(), State::failed);
        // The bounds allow for timer slack around the 600 ms limit, while staying well below the
        // default.
        EXPECT_GE(clock.elapsed(), 500);
        EXPECT_LT(clock.elapsed(), 6'000);
    }
    // A value of 0 restores the default timeout, so later tests are not affected by the short
    // limit.
    ThemeImageLoader::setDownloadTimeout(0);
    EXPECT_EQ(ThemeImageLoader::downloadTimeout(), ThemeImageLoader::defaultDownloadTimeout);
    for (auto *manager : QCoreApplication::instance()->findChildren<QNetworkAccessManager *>())
        manager->clearConnectionCache();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
