/*
 * Tests paintbands::paint, which calls a drawing callback once per horizontal band of an area
 * while the painter is clipped to that band. The first test records each band's clip rectangle and
 * checks that the bands tile the area from top to bottom and are never taller than
 * paintbands::pixels device rows. It then checks by pixel colour that every pixel of the area was
 * painted exactly once. The second test compares a scene drawn whole with the same scene drawn in
 * bands. The third checks that a clip set before the call narrows every band and is back in force
 * afterwards.
 */
#include "platform/paintbands.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Drawing of the kinds Qt splits across threads: a gradient under a rounded clip, a soft
// radial glow, antialiased rounded shapes with a pen, a translated part.
void drawScene(QPainter &painter, const QRect &area)
{
    // Antialiased edges produce partly covered pixels, so a seam where two bands meet would show
    // up as a pixel that differs from the whole drawing.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(area), 24, 24);
    // IntersectClip combines the rounded rectangle with whatever clip is already set, so inside a
    // band the corners are cut within that band rather than replacing it.
    painter.setClipPath(clip, Qt::IntersectClip);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, QColor(19, 23, 43));
    gradient.setColorAt(1, QColor(33, 31, 66));
    painter.fillRect(area, gradient);
    QRadialGradient glow(QRectF(area).center() + QPointF(40, 15), 205);
    glow.setColorAt(0, QColor(10, 132, 255, 64));
    glow.setColorAt(1, QColor(10, 132, 255, 0));
    painter.fillRect(area, glow);
    painter.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
    painter.setBrush(QColor(240, 240, 245, 200));
    // The fractional adjustments put the shape's edges between pixels, so its antialiased borders
    // can fall on rows that a band boundary splits.
    painter.drawRoundedRect(QRectF(area).adjusted(20.5, 30.25, -15.5, -40.75), 16, 16);
    painter.translate(area.center());
    painter.setBrush(QColor(200, 40, 40, 120));
    painter.drawEllipse(QPointF(0, 0), area.width() / 3.0, area.height() / 2.5);
}

// Renders the scene onto a transparent image of size times dpr device pixels, either directly or
// through paintbands::paint, so the two results can be compared pixel for pixel. The callback
// captures the same painter by reference, so it draws with whatever clip paint has set.
QImage painted(const QSize &size, double dpr, const QRect &area, bool inBands)
{
    // QSize times a double rounds each dimension, so 260×300 at 1.5 gives 390×450 device pixels.
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (inBands)
        paintbands::paint(painter, area, [&] { drawScene(painter, area); });
    else
        drawScene(painter, area);
    // Ending the painter finishes all drawing before the image is returned.
    painter.end();
    return image;
}

} // namespace

TEST(PaintBands, BandsCoverTheAreaOnceAndAreNeverTallerThanTheLimit)
{
    const struct {
        QRect area;
        double dpr;
    } cases[] = {
        {{0, 0, 300, 500}, 1},    // several bands and a short last one
        {{10, 40, 200, 64}, 1},   // exactly one band
        {{0, 0, 120, 30}, 1},     // lower than one band
        {{20, 100, 300, 257}, 1}, // starting inside the device, one row over
        {{0, 0, 200, 300}, 2},    // bands of half as many points
        {{0, 2, 150, 200}, 1.5},
    };
    for (const auto &c : cases) {
        // The device reaches 21 points past the area's right and bottom edges, scaled and rounded
        // up, so a band that strays outside the area lands on black pixels that the check below
        // counts. For example, area 20,100 300×257 at dpr 1 has right 319 and bottom 356, which
        // gives 340×377 device pixels.
        const QSize device(int(std::ceil((c.area.right() + 21) * c.dpr)), int(std::ceil((c.area.bottom() + 21) * c.dpr)));
        QImage image(device, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(c.dpr);
        image.fill(Qt::black);
        // Holds the clip bounding rectangle seen inside each callback, in logical points, in the
        // order the callbacks ran.
        QList<QRectF> bands;
        {
            QPainter painter(&image);
            paintbands::paint(painter, c.area, [&] {
                bands.append(painter.clipBoundingRect());
                // Half-transparent white: a row painted twice would be lighter.
                painter.fillRect(c.area, QColor(255, 255, 255, 128));
            });
        }
        const QString where = u"%1,%2 %3×%4 at %5"_s.arg(c.area.x())
                                  .arg(c.area.y())
                                  .arg(c.area.width())
                                  .arg(c.area.height())
                                  .arg(c.dpr);
        ASSERT_FALSE(bands.isEmpty()) << qPrintable(where);
        // Bands must follow one another: the first starts at the area's top, and each later band
        // starts where the previous one ended.
        double top = c.area.top();
        for (const QRectF &band : bands) {
            EXPECT_DOUBLE_EQ(band.top(), top) << qPrintable(where);
            // The limit is in device pixels, so the band's logical height is multiplied by dpr
            // first. At dpr 2, a band may span at most half as many points as the limit.
            EXPECT_LE(band.height() * c.dpr, paintbands::pixels) << qPrintable(where);
            EXPECT_DOUBLE_EQ(band.left(), c.area.left()) << qPrintable(where);
            EXPECT_DOUBLE_EQ(band.width(), c.area.width()) << qPrintable(where);
            // QRectF::bottom is top plus height, unlike QRect::bottom, so it is exactly where the
            // next band must start.
            top = band.bottom();
        }
        // After the last band, the running top must equal the area's exclusive bottom, for example
        // 40 + 64 = 104 in the second case.
        EXPECT_DOUBLE_EQ(top, c.area.top() + c.area.height()) << qPrintable(where);

        // Every pixel of the area painted once, none outside it.
        const QRect inDevice(QPoint(int(std::lround(c.area.left() * c.dpr)), int(std::lround(c.area.top() * c.dpr))),
                             QPoint(int(std::lround((c.area.right() + 1) * c.dpr)) - 1,
                                    int(std::lround((c.area.bottom() + 1) * c.dpr)) - 1));
        // Inside the area, one pass of half-transparent white over opaque black gives a red value
        // of about 128; a tolerance of 2 allows for rounding. Two passes would give about 191.
        // Outside the area, red must stay 0.
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int red = qRed(image.pixel(x, y));
                const bool inside = inDevice.contains(x, y);
                if (inside ? std::abs(red - 128) > 2 : red != 0)
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << qPrintable(where);
    }
}

TEST(PaintBands, ADrawingInBandsHasThePixelsOfTheWholeDrawing)
{
    const struct {
        QSize size;
        QRect area;
        double dpr;
    } cases[] = {
        {{420, 520}, {0, 0, 420, 520}, 1},   // many bands, a short last one
        {{300, 400}, {10, 7, 270, 383}, 2},  // bands of half as many points
        {{260, 300}, {0, 3, 250, 290}, 1.5}, // bands starting between device pixels
        {{200, 60}, {0, 0, 200, 60}, 1},     // lower than one band
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.width() << "x" << c.area.height() << " at " << c.dpr);
        const QImage whole = painted(c.size, c.dpr, c.area, false);
        const QImage banded = painted(c.size, c.dpr, c.area, true);
        ASSERT_EQ(whole.size(), banded.size());
        int different = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x)
                different += whole.pixel(x, y) != banded.pixel(x, y);
        }
        // The comparison is exact: the banded drawing must match the whole one bit for bit, not
        // merely closely.
        EXPECT_EQ(different, 0);
    }
}

TEST(PaintBands, NoBandIsTallerThanTheLimitAndTheClipBeforeIsKept)
{
    // 100×300 points at dpr 2 gives 200×600 device pixels.
    QImage image(QSize(100, 300) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    painter.setClipRect(QRect(0, 50, 100, 100));
    QList<QRectF> bands;
    paintbands::paint(painter, QRect(0, 0, 100, 300), [&] { bands.append(painter.clipBoundingRect()); });
    ASSERT_FALSE(bands.isEmpty());
    for (const QRectF &band : bands) {
        if (band.isEmpty())
            continue; // a band outside the painter's clip
        EXPECT_LE(band.height() * 2, paintbands::pixels);
        // Each non-empty band lies inside the earlier clip, so paint intersects its band with the
        // existing clip instead of replacing it.
        EXPECT_GE(band.top(), 50);
        EXPECT_LE(band.bottom(), 150);
    }
    // The painter's own clip is back after the bands.
    EXPECT_EQ(painter.clipBoundingRect(), QRectF(0, 50, 100, 100));
}
