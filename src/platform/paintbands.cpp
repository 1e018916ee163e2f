#include "platform/paintbands.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace paintbands {

void paint(QPainter &painter, const QRect &area, const std::function<void()> &draw)
{
    if (area.isEmpty())
        return;
    const double dpr = painter.device() ? std::max(0.1, painter.device()->devicePixelRatioF()) : 1.0;
    // The edges lie on whole device pixels, also where a point is one and a
    // half of them: a pixel cut by an edge would be drawn in part twice.
    const int first = int(std::floor(area.top() * dpr));
    const int end = int(std::ceil((area.bottom() + 1) * dpr));
    for (int top = first; top < end; top += pixels) {
        const int bottom = std::min(end, top + pixels);
        painter.save();
        painter.setClipRect(QRectF(area.left(), top / dpr, area.width(), (bottom - top) / dpr), Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

} // namespace paintbands
