#pragma once

// Reading pictures that come from outside: covers embedded in audio files of
// any origin, covers the cover search downloads, theme screenshots.
//
// Only raster formats are read, each by the one reader its own marks name:
// the reader is fixed to that format before it is asked anything, so no other
// image plugin is ever consulted. That keeps out, above all, Qt's SVG reader,
// which loads whatever file an <image> names (a picture of the user's own, or
// a FIFO that blocks the reading thread for ever), and any reader that follows
// references out of the bytes. Every reading of such bytes goes through here;
// nothing else gives them to QImageReader or QImage::fromData.
//
// Decoding a picture at the size it will be shown at. A very large picture
// decoded whole needs width × height × 4 bytes (a 10,000-pixel square: 400 MB)
// and Qt's readers refuse such allocations, so a big BMP, TIFF, WebP or PNG
// could never become a cover. Here a picture larger than the bound is never
// held at full size: JPEG scales in its own decoder, WebP in libwebp, and BMP,
// TIFF and PNG are read a row (or band of strips, or tile) at a time and
// averaged down as they are read. A picture claiming more pixels than any
// cover has is refused before anything of it is decoded: its size costs
// nothing to claim (a TIFF's strips may all share one block of data), while
// reading it costs time for every pixel. Safe on any thread; returns QImage only.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>

namespace ScaledImage {

// The formats a picture from outside is read in, as Qt's readers name them:
// "jpeg", "png", "bmp", "gif", "webp", "tiff", "ico".
QList<QByteArray> formats();
// Their file name extensions, in lower case ("jpg", "jpeg", "png", "tif"…).
QStringList extensions();
// The format of formats() whose marks the bytes begin with; empty when none.
QByteArray formatOf(QByteArrayView bytes);

// The most pixels a picture may have, width × height: 128 Mi, a square of
// 11,585 pixels (a 12-inch LP sleeve scanned at 900 dpi, a CD booklet at
// 2,400). A real cover is a few megabytes (the import and the cover search
// take files of at most 10 MB), which hold a photograph or a scan of far fewer.
inline constexpr qint64 pixelBudget = qint64(128) * 1024 * 1024;
// The longest side a picture may have, as JPEG and GIF can't exceed it.
inline constexpr int sideLimit = 65'535;

// What the header of a picture says; no pixels are decoded for it.
struct Header {
    bool readable = false; // the reader of the format its marks name takes the bytes
    QByteArray format;     // one of formats(); empty when not readable
    QSize size;            // as that reader gives it (a top-down BMP's height negative); invalid when it can't tell
};
Header header(const QByteArray &bytes);

// The picture in `bytes`, scaled down (aspect ratio kept, never up) to fit
// `bound`; its orientation tag applied. A null image when it can't be read,
// is in none of formats(), or is larger than pixelBudget or sideLimit.
QImage decode(const QByteArray &bytes, QSize bound);

// The picture at its own size, as QImage::fromData reads it; a null image
// under the same conditions as decode().
QImage decodeWhole(const QByteArray &bytes);

} // namespace ScaledImage
