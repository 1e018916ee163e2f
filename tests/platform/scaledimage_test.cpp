#include "platform/scaledimage.h"

#include "support/imagefixtures.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <tiffio.h>

using namespace Qt::StringLiterals;

namespace {

const QColor red(220, 20, 20);
const QColor blue(20, 20, 220);
const QColor green(20, 200, 20);

// Left half red, right half blue, a green band over the bottom quarter.
QImage pattern(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(red);
    QPainter painter(&image);
    painter.fillRect(width / 2, 0, width - width / 2, height, blue);
    painter.fillRect(0, height * 3 / 4, width, height - height * 3 / 4, green);
    painter.end();
    return image;
}

// While alive, Qt's readers refuse any picture needing more than `megabytes`,
// so a decode that held the whole picture would fail.
class AllocationLimit
{
public:
    explicit AllocationLimit(int megabytes) : m_before(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(megabytes);
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(m_before); }

private:
    int m_before;
};

void expectPattern(const QImage &image, QSize size, const char *name)
{
    ASSERT_EQ(image.size(), size) << name;
    const int w = size.width(), h = size.height();
    EXPECT_TRUE(fixtures::near(image.pixelColor(w / 4, h / 4), red)) << name;
    EXPECT_TRUE(fixtures::near(image.pixelColor(w * 3 / 4, h / 4), blue)) << name;
    EXPECT_TRUE(fixtures::near(image.pixelColor(w / 4, h * 7 / 8), green)) << name;
    EXPECT_TRUE(fixtures::near(image.pixelColor(w * 3 / 4, h * 7 / 8), green)) << name;
}

// A top-down 16-bit BMP with 5-6-5 bit fields, written by hand (Qt writes
// neither form).
QByteArray bitFieldBmp(const QImage &source)
{
    const int w = source.width(), h = source.height();
    const qsizetype stride = ((qint64(w) * 16 + 31) / 32) * 4;
    const quint32 pixelsAt = 14 + 40 + 12;
    QByteArray bytes(pixelsAt + stride * h, '\0');
    auto *d = reinterpret_cast<uchar *>(bytes.data());
    d[0] = 'B';
    d[1] = 'M';
    qToLittleEndian<quint32>(quint32(bytes.size()), d + 2);
    qToLittleEndian<quint32>(pixelsAt, d + 10);
    qToLittleEndian<quint32>(40, d + 14);
    qToLittleEndian<qint32>(w, d + 18);
    qToLittleEndian<qint32>(-h, d + 22);
    qToLittleEndian<quint16>(1, d + 26);
    qToLittleEndian<quint16>(16, d + 28);
    qToLittleEndian<quint32>(3, d + 30);
    qToLittleEndian<quint32>(0xF800, d + 54);
    qToLittleEndian<quint32>(0x07E0, d + 58);
    qToLittleEndian<quint32>(0x001F, d + 62);
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint16 v = quint16((qRed(line[x]) >> 3) << 11 | (qGreen(line[x]) >> 2) << 5 | (qBlue(line[x]) >> 3));
            qToLittleEndian<quint16>(v, d + pixelsAt + stride * y + 2 * x);
        }
    }
    return bytes;
}

} // namespace

TEST(ScaledImage, LargePicturesOfEveryFormatAreDecodedScaled)
{
    // 4000 × 2000 needs 32 MB decoded whole; the readers may use only 8.
    const QImage big = pattern(4000, 2000);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"bmp 24-bit", fixtures::encode(big, "bmp")},
        {"bmp 8-bit palette", fixtures::encode(big.convertToFormat(QImage::Format_Indexed8), "bmp")},
        {"bmp 16-bit bit fields, top-down", bitFieldBmp(big)},
        {"tiff", fixtures::encode(big, "tiff")},
        {"webp", fixtures::encode(big, "webp", false, 100)},
        {"png", fixtures::encode(big, "png")},
        {"jpeg", fixtures::encode(big, "jpeg")},
    };
    AllocationLimit limit(8);
    for (const auto &c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        // Whole, the reader refuses it: this is what a full-size decode would meet.
        if (std::string_view(c.name) != "jpeg" && std::string_view(c.name) != "png") {
            EXPECT_TRUE(QImage::fromData(c.bytes).isNull()) << c.name;
        }
        expectPattern(ScaledImage::decode(c.bytes, QSize(500, 500)), QSize(500, 250), c.name);
    }
}

TEST(ScaledImage, SmallPicturesAreNeverScaledUp)
{
    const QImage small = pattern(200, 100);
    for (const char *format : {"bmp", "tiff", "webp", "png", "jpeg"}) {
        const QByteArray bytes = fixtures::encode(small, format, false, 100);
        expectPattern(ScaledImage::decode(bytes, QSize(500, 500)), QSize(200, 100), format);
    }
}

TEST(ScaledImage, TheBoundIsFittedKeepingTheShape)
{
    const QByteArray tall = fixtures::encode(pattern(600, 1800), "bmp");
    expectPattern(ScaledImage::decode(tall, QSize(500, 500)), QSize(166, 500), "tall");
    const QByteArray wide = fixtures::encode(pattern(3000, 600), "tiff");
    expectPattern(ScaledImage::decode(wide, QSize(300, 300)), QSize(300, 60), "wide");
}

TEST(ScaledImage, TranslucentPixelsAverageWithTheirAlpha)
{
    // Half transparent, half opaque white: averaged premultiplied, never a dark fringe.
    QImage image(2000, 1000, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(1000, 0, 1000, 1000, Qt::white);
    painter.end();
    for (const char *format : {"tiff", "webp"}) {
        const QImage out = ScaledImage::decode(fixtures::encode(image, format, false, 100), QSize(100, 100));
        ASSERT_EQ(out.size(), QSize(100, 50)) << format;
        EXPECT_EQ(out.pixelColor(10, 25).alpha(), 0) << format;
        EXPECT_TRUE(fixtures::near(out.pixelColor(90, 25), Qt::white)) << format;
    }
}

TEST(ScaledImage, WhatIsNoPictureGivesANullImage)
{
    AllocationLimit limit(8);
    const QByteArray bmp = fixtures::encode(pattern(4000, 2000), "bmp");
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a picture at all"),
        // A BMP cut short: its pixels are missing.
        bmp.left(bmp.size() / 2),
        fixtures::encode(pattern(4000, 2000), "tiff").left(4096),
    };
    for (const QByteArray &bytes : cases)
        EXPECT_TRUE(ScaledImage::decode(bytes, QSize(500, 500)).isNull()) << bytes.left(16).toHex().constData();
    EXPECT_TRUE(ScaledImage::decode(fixtures::encode(pattern(10, 10), "png"), QSize()).isNull());
}

namespace {

// A JPEG whose frame header claims `width` × `height`; the rest is as it was.
QByteArray jpegClaiming(quint16 width, quint16 height)
{
    QByteArray bytes = fixtures::encode(pattern(16, 16), "jpeg");
    const qsizetype frame = bytes.indexOf("\xFF\xC0");
    if (frame < 0)
        return {};
    auto *d = reinterpret_cast<uchar *>(bytes.data()) + frame;
    qToBigEndian<quint16>(height, d + 5);
    qToBigEndian<quint16>(width, d + 7);
    return bytes;
}

} // namespace

// A picture's size costs nothing to claim: a TIFF's strips may all point at
// one small block of data, so a file of 187 KB claims 10^12 pixels, and
// decoding it took hours. It is refused before any of it is read. No time is
// measured here: a decode that read such a picture would never end within
// the test's time-out.
TEST(ScaledImage, PicturesOfMorePixelsThanAnyCoverAreRefusedUnread)
{
    const QByteArray huge = fixtures::sharedStripTiff(1'000'000, 1'000'000, 64);
    EXPECT_LT(huge.size(), 200'000);
    {
        // What it claims, as libtiff reads it: valid, and 15,625 strips.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"huge.tif"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(huge);
        file.close();
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
        ASSERT_NE(tif, nullptr);
        uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        EXPECT_EQ(width, 1'000'000u);
        EXPECT_EQ(height, 1'000'000u);
        EXPECT_EQ(TIFFNumberOfStrips(tif), 15'625u);
        char message[1024];
        EXPECT_TRUE(TIFFRGBAImageOK(tif, message)) << message;
        TIFFClose(tif);
    }
    const struct {
        const char *name;
        QByteArray bytes;
        QSize claimed;
    } cases[] = {
        {"tiff 1,000,000 × 1,000,000", huge, {1'000'000, 1'000'000}},
        {"tiff 20,000 × 20,000", fixtures::sharedStripTiff(20'000, 20'000, 64), {20'000, 20'000}},
        {"tiff one pixel over the budget", fixtures::sharedStripTiff(11'586, 11'586, 64), {11'586, 11'586}},
        {"tiff a side too long", fixtures::sharedStripTiff(100'000, 4, 4), {100'000, 4}},
        {"jpeg 65,000 × 65,000", jpegClaiming(65'000, 65'000), {65'000, 65'000}},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        // Readable, and claiming the size: refused for that alone.
        const ScaledImage::Header header = ScaledImage::header(c.bytes);
        EXPECT_TRUE(header.readable) << c.name;
        EXPECT_EQ(header.size, c.claimed) << c.name;
        EXPECT_TRUE(ScaledImage::decode(c.bytes, QSize(500, 500)).isNull()) << c.name;
        EXPECT_TRUE(ScaledImage::decodeWhole(c.bytes).isNull()) << c.name;
    }
    // The same layout within the budget is a picture (black), read through
    // the strips it shares.
    const QImage shared = ScaledImage::decode(fixtures::sharedStripTiff(4000, 3000, 64), QSize(400, 400));
    ASSERT_EQ(shared.size(), QSize(400, 300));
    EXPECT_TRUE(fixtures::near(shared.pixelColor(200, 150), Qt::black, 0));
}

// Strips larger than what is converted at once are read in bands within
// them, tiles one at a time: the picture is the same.
TEST(ScaledImage, TiffsOfOneLargeStripOrOfTilesAreDecodedScaled)
{
    const QImage big = pattern(3000, 2000);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"one strip of 6 million pixels", fixtures::libtiffTiff(big, 2000)},
        {"strips of 1,500 rows", fixtures::libtiffTiff(big, 1500)},
        {"strips of 64 rows", fixtures::libtiffTiff(big, 64)},
        {"tiles of 256", fixtures::libtiffTiff(big, 0, 256)},
    };
    AllocationLimit limit(8);
    for (const auto &c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        expectPattern(ScaledImage::decode(c.bytes, QSize(600, 600)), QSize(600, 400), c.name);
    }
}

// Pictures from outside are read in raster formats only, each known by its
// own marks and read by that format's reader alone.
// A scan's orientation tag stands it upright however large it is: read in
// strips or tiles and averaged down, it comes out as Qt's reader turns the
// same picture at its own size.
TEST(ScaledImage, TheOrientationOfLargeTiffsIsApplied)
{
    const QImage stored = pattern(900, 600);
    const QPointF places[] = {{0.25, 0.3}, {0.75, 0.3}, {0.25, 0.9}, {0.75, 0.9},
                              {0.3, 0.25}, {0.3, 0.75}, {0.9, 0.25}, {0.9, 0.75}};
    for (quint16 orientation = 1; orientation <= 8; ++orientation) {
        for (const quint32 tileSide : {0u, 256u}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", tiles " << tileSide);
            const QByteArray tiff = fixtures::libtiffTiff(stored, 64, tileSide, orientation);
            ASSERT_FALSE(tiff.isEmpty());
            // Smaller than the bound: Qt's reader, which applies the tag.
            const QImage upright = ScaledImage::decode(tiff, QSize(1000, 1000));
            ASSERT_EQ(upright.size(), orientation >= 5 ? QSize(600, 900) : QSize(900, 600));
            const QImage scaled = ScaledImage::decode(tiff, QSize(300, 300));
            ASSERT_EQ(scaled.size(), orientation >= 5 ? QSize(200, 300) : QSize(300, 200));
            for (const QPointF &place : places) {
                const QPoint there(int(place.x() * scaled.width()), int(place.y() * scaled.height()));
                const QPoint here(int(place.x() * upright.width()), int(place.y() * upright.height()));
                EXPECT_TRUE(fixtures::near(scaled.pixelColor(there), upright.pixelColor(here)))
                    << place.x() << ", " << place.y();
            }
        }
    }
}

TEST(ScaledImage, FormatsAreKnownByTheirMarks)
{
    const QImage small = pattern(40, 20);
    for (const char *format : {"jpeg", "png", "bmp", "gif", "webp", "tiff", "ico"}) {
        // Qt writes no GIF.
        const QByteArray bytes = std::string_view(format) == "gif" ? fixtures::gif(40, 20) : fixtures::encode(small, format);
        ASSERT_FALSE(bytes.isEmpty()) << format;
        EXPECT_EQ(ScaledImage::formatOf(bytes), QByteArray(format)) << format;
        EXPECT_TRUE(ScaledImage::formats().contains(QByteArray(format))) << format;
        const ScaledImage::Header header = ScaledImage::header(bytes);
        EXPECT_TRUE(header.readable) << format;
        EXPECT_EQ(header.format, QByteArray(format)) << format;
        EXPECT_EQ(header.size, QSize(40, 20)) << format;
        EXPECT_EQ(ScaledImage::decode(bytes, QSize(100, 100)).size(), QSize(40, 20)) << format;
        EXPECT_EQ(ScaledImage::decodeWhole(bytes).size(), QSize(40, 20)) << format;
    }
    // Formats Qt reads but pictures from outside are never read in.
    for (const char *format : {"ppm", "xpm", "xbm", "tga", "wbmp"}) {
        const QByteArray bytes = fixtures::encode(small, format);
        if (bytes.isEmpty())
            continue; // no writer for it here
        EXPECT_TRUE(ScaledImage::formatOf(bytes).isEmpty()) << format;
        EXPECT_FALSE(ScaledImage::header(bytes).readable) << format;
        EXPECT_TRUE(ScaledImage::decode(bytes, QSize(100, 100)).isNull()) << format;
        EXPECT_TRUE(ScaledImage::decodeWhole(bytes).isNull()) << format;
    }
    const QStringList extensions = ScaledImage::extensions();
    for (const char *extension : {"jpg", "jpeg", "png", "bmp", "gif", "webp", "tif", "tiff", "ico"})
        EXPECT_TRUE(extensions.contains(QString::fromLatin1(extension))) << extension;
    EXPECT_FALSE(extensions.contains(u"svg"_s));
}
