#pragma once

// Encoded test pictures made in memory, so each test states the exact size,
// format and colours it needs.

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace fixtures {

// A picture of one colour.
QImage solid(int width, int height, QColor color = QColor(200, 30, 30));
// Encodes with Qt's writers; format "jpeg", "png", "bmp"…
QByteArray encode(const QImage &image, const char *format, bool progressive = false, int quality = 90);
inline QByteArray jpeg(int width, int height, bool progressive = false)
{
    return encode(solid(width, height), "jpeg", progressive);
}
inline QByteArray png(int width, int height, QColor color = QColor(200, 30, 30))
{
    return encode(solid(width, height, color), "png");
}
// Inserts an EXIF APP1 segment carrying the given orientation (1…8) right after SOI.
QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation);
// The JPEG brought to `size` bytes, as large as real covers are, by comment
// segments right after SOI; the picture stays the same.
QByteArray paddedTo(const QByteArray &jpeg, int size);
// Decodes encoded bytes (no orientation applied).
QImage decode(const QByteArray &bytes);
// A GIF of one colour, written by hand (Qt writes none).
QByteArray gif(int width, int height, QColor color = QColor(200, 30, 30));
// A TIFF claiming width × height 8-bit grey pixels, deflate, `rowsPerStrip`
// rows a strip, whose strips all point at one compressed block of zeros (as
// libtiff lets them): the pixels it claims are not bounded by its size. One of
// 1,000,000 × 1,000,000 pixels in strips of 64 rows is 187 KB.
QByteArray sharedStripTiff(quint32 width, quint32 height, quint32 rowsPerStrip);
// The picture as an 8-bit RGB TIFF written by libtiff, deflate: in strips of
// `rowsPerStrip` rows, or, with tileSide, in square tiles of that side; its
// orientation tag (1…8) says how the stored rows stand upright.
QByteArray libtiffTiff(const QImage &image, quint32 rowsPerStrip, quint32 tileSide = 0, quint16 orientation = 1);
// True when the two colours differ by at most `tolerance` in each channel.
bool near(QColor a, QColor b, int tolerance = 24);

} // namespace fixtures
