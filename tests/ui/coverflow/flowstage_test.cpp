#include "ui/coverflow/flowstage.h"

#include "ui/coverflow/flowgeometry.h"
#include "ui/coverflow/flowpictures.h"
#include "ui/coverflow/flowtesting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using flowtesting::waitFor;

} // namespace

TEST(FlowStage, aFrameShowsEveryCoverWholeAcrossItsBands)
{
    // Albums of one colour each: wherever a band began or ended inside a
    // cover, a line of another colour would cross it.
    const QSize size(1000, 500);
    FlowStage stage;
    stage.resize(size);
    const double cover = flowgeometry::coverSize(size);
    stage.pictures()->setCoverSize(cover, 1);
    const QList<FlowAlbum> items = FlowAlbum::prepare(flowtesting::albums(9, true, 300));
    const int centre = 4;
    stage.setItems(items, centre);
    ASSERT_TRUE(waitFor([&] {
        for (int p = 0; p < items.size(); ++p)
            if (!stage.pictures()->isReady(p))
                return false;
        return true;
    }));
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::black);
    {
        QPainter painter(&frame);
        stage.paintStage(painter, size);
    }

    for (int p : {centre - 1, centre, centre + 1}) {
        const QImage picture = fixtures::decode(items[p].artwork.bytes().value_or(QByteArray()));
        ASSERT_FALSE(picture.isNull());
        const QColor expected = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        // A vertical line through the middle of the face, clear of the rounded corners.
        const QTransform transform = flowgeometry::layout(p - centre, size).transform;
        int wrong = 0;
        for (double y = 12; y <= cover - 12; y += 1) {
            const QPoint at = transform.map(QPointF(cover / 2, y)).toPoint();
            if (!fixtures::near(frame.pixelColor(at), expected))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "item " << p;
    }
}
