#include "ui/album/clampedtext.h"

#include "platform/text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace {

// The text with each line break (a line feed, a carriage return and line feed
// pair, or any other Unicode line break) as the one character the text layout
// ends a line at. Left as they are, the layout would run a break into a line
// it measures as one, and drawing that line would put two lines of text into
// the height of one, over what lies above.
QString withLayoutBreaks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue; // the line feed that follows stands for both
        out.append(text::isNewline(c.unicode()) ? QChar(QChar::LineSeparator) : c);
    }
    return out;
}

} // namespace

ClampedText::ClampedText(int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_maxLines(qMax(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ClampedText::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList ClampedText::layoutLines(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font());
    const QString text = withLayoutBreaks(m_text);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == m_maxLines - 1) {
            // The last allowed line takes the whole rest, cut with an ellipsis.
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QStringList ClampedText::visibleLines() const
{
    return layoutLines(width());
}

int ClampedText::heightForWidth(int width) const
{
    const int count = qMax<qsizetype>(1, layoutLines(width).size());
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ClampedText::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int natural = metrics.horizontalAdvance(m_text);
    const int width = qMin(natural, 600);
    return {width, heightForWidth(qMax(1, width))};
}

QSize ClampedText::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ClampedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QString &line : layoutLines(width())) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        y += metrics.lineSpacing();
    }
}

void ClampedText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}
