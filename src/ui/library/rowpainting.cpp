/*
 * Shared painting helpers for the library's painted rows: the caption fonts, one elided line of
 * text, a symbol pixmap placed at a line's start or centred in an area, and the colour of a
 * selection toggle. drawLine sets the painter's font and pen and leaves them set, so callers save
 * and restore around it.
 */
#include "ui/library/rowpainting.h"

#include "ui/kit/kit.h"

#include <QFontMetricsF>
#include <QPainter>

namespace library {

QFont captionFont() { return kit::font(kit::size::caption); }
QFont caption2Font() { return kit::font(kit::size::caption2); }

void drawLine(QPainter &painter, const QRectF &rect, const QFont &font, const QColor &color, const QString &text,
              Qt::Alignment align)
{
    painter.setFont(font);
    painter.setPen(color);
    // The text goes through kit::oneLine and is then elided at the right to the rect's width, so a
    // long title ends in an ellipsis instead of running into the next column.
    const QString elided = QFontMetricsF(font).elidedText(kit::oneLine(text), Qt::ElideRight, rect.width());
    painter.drawText(rect, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, elided);
}

void drawSymbolAtStart(QPainter &painter, const QPixmap &symbol, const QRectF &line)
{
    // deviceIndependentSize divides by the pixmap's device pixel ratio, so a symbol rendered for a
    // dense screen is placed by its logical size.
    const QSizeF size = symbol.deviceIndependentSize();
    painter.drawPixmap(QPointF(line.left(), line.center().y() - size.height() / 2), symbol);
}

void drawSymbolCentred(QPainter &painter, const QPixmap &symbol, const QRectF &area)
{
    const QSizeF size = symbol.deviceIndependentSize();
    painter.drawPixmap(QPointF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), symbol);
}

// While the model is busy the toggles are drawn in tertiary text, matching the track list, which
// ignores toggle clicks then.
QColor toggleColor(const QPalette &palette, bool busy)
{
    return busy ? kit::tertiaryText(palette) : kit::blue(palette);
}

} // namespace library
