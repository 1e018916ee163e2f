/*
 * Builds image bytes for tests: solid QImages, encodings through QImageWriter, JPEGs padded with
 * comment segments or given an EXIF orientation, a hand-assembled GIF, a TIFF whose strips all
 * point at one deflate block, and TIFFs written by libtiff in strips or tiles. decode reads bytes
 * back without applying any orientation, so tests see the stored pixels. Each builder stands
 * alone; builders that can fail return an empty array.
 */
#include "support/imagefixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <tiffio.h>

namespace fixtures {

QImage solid(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QByteArray encode(const QImage &image, const char *format, bool progressive, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A failed write returns an empty array rather than a partial encoding.
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        return {};
    return out;
}

QByteArray paddedTo(const QByteArray &jpeg, int size)
{
    // One segment holds at most 65,533 bytes: as many as it takes.
    QByteArray padded = jpeg;
    // Each segment adds room + 4 bytes. Example: a 1,000-byte JPEG padded to 70,000 first gets
    // room 65,000 (66,004 bytes), then room 3,992, ending at exactly 70,000. Input already within
    // 4 bytes of size is returned unchanged.
    while (padded.size() + 4 < size) {
        const int room = std::min(int(size - padded.size()) - 4, 65000);
        QByteArray segment("\xFF\xFE", 2);
        // The length field counts its own two bytes plus the filler, hence room + 2.
        segment += char((room + 2) >> 8);
        segment += char((room + 2) & 0xFF);
        segment += QByteArray(room, 'c');
        // Inserted at offset 2, right after the start-of-image marker; each new segment goes
        // before the earlier ones.
        padded.insert(2, segment);
    }
    return padded;
}

QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    // Big-endian TIFF header, one IFD with the single Orientation (0x0112) entry.
    QByteArray tiff;
    tiff.append("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff.append("\x00\x01", 2);                    // one entry
    tiff.append("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // tag, SHORT, count 1
    tiff.append(char(orientation >> 8));
    tiff.append(char(orientation & 0xFF));
    tiff.append("\x00\x00", 2);                    // value padding
    tiff.append("\x00\x00\x00\x00", 4);            // no next IFD
    QByteArray payload("Exif\x00\x00", 6);
    payload.append(tiff);
    // The TIFF part is 26 bytes and the payload 32, so the length field holds 34, counting its own
    // two bytes.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8));
    segment.append(char(length & 0xFF));
    segment.append(payload);
    QByteArray out = jpeg.left(2);
    out.append(segment);
    out.append(jpeg.mid(2));
    return out;
}

QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Auto-transform off keeps an EXIF orientation from rotating the result.
    reader.setAutoTransform(false);
    return reader.read();
}

QByteArray gif(int width, int height, QColor color)
{
    QByteArray out("GIF89a");
    const auto word = [&](int value) {
        out.append(char(value & 0xFF));
        out.append(char((value >> 8) & 0xFF));
    };
    word(width);
    word(height);
    out.append(char(0x81)); // a global colour table of 4 entries
    out.append(2, '\0');    // background, aspect ratio
    out.append(char(color.red()));
    out.append(char(color.green()));
    out.append(char(color.blue()));
    // The table's remaining three entries stay black (9 zero bytes), so pixel value 0 is the given
    // colour.
    out.append(9, '\0');
    out.append(char(0x2C)); // the image: at 0, 0, the whole screen
    word(0);
    word(0);
    word(width);
    word(height);
    out.append('\0');
    // LZW of 2-bit values in 3-bit codes that never grow: a clear code (4)
    // before every pixel (0), so the table never fills; then the end (5).
    out.append(char(2));
    QByteArray codes;
    quint32 bits = 0;
    int held = 0;
    // Packs 3-bit codes least significant bit first and emits each byte as soon as 8 bits are
    // held.
    const auto code = [&](quint32 value) {
        bits |= value << held;
        held += 3;
        while (held >= 8) {
            codes.append(char(bits & 0xFF));
            bits >>= 8;
            held -= 8;
        }
    };
    // Each pixel costs 6 bits. A 2×2 image gives 24 bits plus the 3-bit end code: 3 whole bytes,
    // then the 3 leftover bits flushed as a fourth.
    for (qint64 i = 0; i < qint64(width) * height; ++i) {
        code(4);
        code(0);
    }
    code(5);
    if (held > 0)
        codes.append(char(bits & 0xFF));
    // Image data goes out in sub-blocks of at most 255 bytes, each preceded by its length; a
    // zero-length block and the 0x3B trailer then end the file.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    out.append(char(0x3B));
    return out;
}

QByteArray sharedStripTiff(quint32 width, quint32 height, quint32 rowsPerStrip)
{
    // A zlib stream of one strip of zeros: what qCompress gives after the
    // length it puts first.
    const QByteArray block = qCompress(QByteArray(qsizetype(quint64(width) * rowsPerStrip), '\0'), 9).mid(4);
    // Rounds up, so a partial last strip still counts: height 10 with 4 rows per strip gives 3.
    const quint32 strips = quint32((quint64(height) + rowsPerStrip - 1) / rowsPerStrip);
    constexpr quint32 entries = 9;
    // 8-byte header, 2-byte entry count, 9 entries of 12 bytes, 4-byte next pointer: the offset
    // array starts at 122.
    const quint32 offsetsAt = 8 + 2 + entries * 12 + 4;
    const quint32 countsAt = offsetsAt + 4 * strips;
    const quint32 blockAt = countsAt + 4 * strips;

    QByteArray out(qsizetype(blockAt), '\0');
    auto *d = reinterpret_cast<uchar *>(out.data());
    d[0] = 'I';
    d[1] = 'I';
    qToLittleEndian<quint16>(42, d + 2);
    qToLittleEndian<quint32>(8, d + 4);
    qToLittleEndian<quint16>(entries, d + 8);
    uchar *entry = d + 10;
    // Tag, type (3 SHORT, 4 LONG), count and value, or where the values are;
    // a single value is the offset itself. In increasing tag order.
    const auto put = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        qToLittleEndian<quint16>(tag, entry);
        qToLittleEndian<quint16>(type, entry + 2);
        qToLittleEndian<quint32>(count, entry + 4);
        if (type == 3 && count == 1)
            qToLittleEndian<quint16>(quint16(value), entry + 8);
        else
            qToLittleEndian<quint32>(value, entry + 8);
        entry += 12;
    };
    put(256, 4, 1, width);
    put(257, 4, 1, height);
    put(258, 3, 1, 8);                                   // bits per sample
    put(259, 3, 1, 8);                                   // deflate
    put(262, 3, 1, 1);                                   // grey, black is zero
    // With one strip the field holds the block's offset directly; with more it points to the
    // arrays filled below, whose every entry names the same block.
    put(273, 4, strips, strips == 1 ? blockAt : offsetsAt); // strip offsets
    put(277, 3, 1, 1);                                   // samples per pixel
    put(278, 4, 1, rowsPerStrip);
    put(279, 4, strips, strips == 1 ? quint32(block.size()) : countsAt); // strip byte counts
    qToLittleEndian<quint32>(0, entry);                  // no next directory
    for (quint32 i = 0; i < strips; ++i) {
        qToLittleEndian<quint32>(blockAt, d + offsetsAt + 4 * i);
        qToLittleEndian<quint32>(quint32(block.size()), d + countsAt + 4 * i);
    }
    out.append(block);
    return out;
}

QByteArray libtiffTiff(const QImage &image, quint32 rowsPerStrip, quint32 tileSide, quint16 orientation)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.tif"));
    // libtiff writes to a file, so the TIFF is made inside a temporary folder and read back; the
    // folder goes away when the function returns.
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return {};
    // RGB888 lays each scanline out as 3 contiguous bytes per pixel, matching the 3 interleaved
    // samples declared below.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const auto width = quint32(rgb.width()), height = quint32(rgb.height());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    bool written = true;
    // A nonzero tileSide selects tiles, and rowsPerStrip is then ignored.
    if (tileSide) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tileSide);
        std::vector<uchar> tile(size_t(tileSide) * tileSide * 3);
        for (quint32 ty = 0; ty < height && written; ty += tileSide) {
            for (quint32 tx = 0; tx < width && written; tx += tileSide) {
                // Tiles overhanging the right or bottom edge keep zeros where the image has no
                // pixels; only width - tx columns and the rows inside the image are copied.
                std::fill(tile.begin(), tile.end(), uchar(0));
                for (quint32 r = 0; r < tileSide && ty + r < height; ++r) {
                    const quint32 columns = std::min(tileSide, width - tx);
                    std::copy_n(rgb.constScanLine(int(ty + r)) + 3 * tx, 3 * columns, tile.data() + size_t(r) * tileSide * 3);
                }
                written = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        std::vector<uchar> line(size_t(width) * 3);
        for (quint32 y = 0; y < height && written; ++y) {
            std::copy_n(rgb.constScanLine(int(y)), line.size(), line.data());
            written = TIFFWriteScanline(tif, line.data(), y, 0) >= 0;
        }
    }
    // Closed before reading, so everything libtiff buffered is in the file.
    TIFFClose(tif);
    if (!written)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool near(QColor a, QColor b, int tolerance)
{
    // Compares red, green and blue only, each within the tolerance inclusive; alpha plays no part.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace fixtures
