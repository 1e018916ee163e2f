/*
 * Paints the theme list as a grid of cards directly on a scroll area's viewport, with no child
 * widgets. Every geometry query goes through card, which works out a card's rectangles from its
 * index and the viewport width alone, so painting, hit testing, scrolling and the screen-reader
 * description agree. Card pictures come from loaders kept per theme url, created while painting
 * and deleted when their theme leaves the list. Clicks, keys and screen-reader presses all go
 * through setCurrent, which scrolls the card into view, and then open, which hands the theme to
 * the model.
 */
#include "ui/themes/themegrid.h"

#include "device/themeimage.h"
#include "model/tavomodel.h"
#include "ui/kit/focusmarks.h"
#include "ui/kit/kit.h"
#include "ui/kit/paintedrows.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QFont nameFont() { return kit::font(kit::size::headline, QFont::DemiBold); }
QFont sourceFont() { return kit::font(kit::size::caption2); }
QFont buttonFont() { return kit::font(kit::size::caption); }

// One untranslated label, translated at each use, so painting, measuring and the screen-reader
// button all follow a language change.
const QString detailsLabel = u"Szczegóły i podgląd"_s;

} // namespace

// Breaks text into at most the given number of lines. Earlier lines are their layout lines
// trimmed; the last takes all the remaining text, with whitespace collapsed, elided to the width.
// A text that fits on one line returns one entry, as createLine stops giving valid lines once the
// text runs out.
QStringList ThemeGrid::wrapped(const QString &text, const QFont &font, double width, int lines)
{
    QStringList out;
    QTextLayout layout(text, font);
    QTextOption option;
    // A long word with no break point, such as a file name, splits mid-word instead of overflowing
    // the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = out.size() == lines - 1;
        const QString piece = last ? text.mid(line.textStart()) : text.mid(line.textStart(), line.textLength());
        out.append(last ? QFontMetricsF(font).elidedText(piece.simplified(), Qt::ElideRight, width)
                        : piece.trimmed());
    }
    layout.endLayout();
    return out;
}

QStringList ThemeGrid::sourceLines(const QString &text, double width)
{
    return wrapped(text, sourceFont(), width, 2);
}

ThemeGrid::ThemeGrid(TavoModel *model, QWidget *parent)
    : QAbstractScrollArea(parent), m_model(model)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    kit::followKeyboardFocus(this);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setAccessibleName(kit::tr(u"Motywy"_s));
    connect(model, &TavoModel::themesChanged, this, &ThemeGrid::themesChanged);
    connect(model, &TavoModel::themePreviewsChanged, this, &ThemeGrid::previewsChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    // Loads the current list before the screen-reader description, whose callbacks read count and
    // m_themes.
    themesChanged();

    // Screen readers are told each card and its details button.
    kit::RowsDescription cards;
    cards.area = viewport();
    cards.count = [this] { return count(); };
    cards.name = [this](int index) { return themeName(m_themes.at(index)); };
    cards.description = [this](int index) { return sourceLine(*m_model, m_themes.at(index)); };
    // Rectangles are given in viewport coordinates, so they move with scrolling.
    cards.rect = [this](int index) { return viewportRect(card(index).frame).toAlignedRect(); };
    cards.buttons = [this](int index) {
        return QList<kit::RowButton>{{kit::tr(detailsLabel), viewportRect(card(index).button).toAlignedRect(), true}};
    };
    // A screen-reader press does what a click on the card does: it selects the card, scrolls it
    // into view and opens it.
    cards.press = [this](int index, int) {
        setCurrent(index);
        open(index);
    };
    cards.current = [this] { return m_current; };
    kit::describeRows(this, std::move(cards));
}

int ThemeGrid::columnCount(double width)
{
    // Fits as many minimum-width columns as the width allows, counting one spacing fewer than
    // columns. With a minimum of 200 and spacing of 20, for instance, a width of 650 gives
    // floor(670 / 220) = 3; any width gives at least 1.
    return std::max(1, int(std::floor((width + columnSpacing) / (minimumColumnWidth + columnSpacing))));
}

double ThemeGrid::columnWidth(double width)
{
    const int columns = columnCount(width);
    // Shares the remaining width among the columns: with the numbers above, (650 − 40) / 3 ≈
    // 203.3. A column is never narrower than the minimum.
    return std::max(minimumColumnWidth, (width - columnSpacing * (columns - 1)) / columns);
}

double ThemeGrid::nameHeight() const { return std::ceil(QFontMetricsF(nameFont()).height()); }
double ThemeGrid::sourceLineHeight() const { return std::ceil(QFontMetricsF(sourceFont()).height()); }
// 4 px are added to the font height for the details button's row.
double ThemeGrid::buttonHeight() const { return std::ceil(QFontMetricsF(buttonFont()).height()) + 4; }

double ThemeGrid::cardHeight(double width) const
{
    // The picture is three quarters as high as it is wide; below it come the name, two source
    // lines and the button, each set apart by stackSpacing.
    return width * 3 / 4 + stackSpacing + nameHeight() + stackSpacing + 2 * sourceLineHeight() + stackSpacing
        + buttonHeight();
}

int ThemeGrid::count() const { return int(m_themes.size()); }

ThemeGrid::Card ThemeGrid::card(int index) const
{
    const double width = viewport()->width();
    const int columns = columnCount(width);
    const double column = columnWidth(width);
    const double height = cardHeight(column);
    // Cards fill the grid row by row: with 3 columns, index 7 lands in row 2, column 1.
    const int row = index / columns;
    const double x = (index % columns) * (column + columnSpacing);
    const double y = row * (height + rowSpacing);
    Card card;
    card.frame = QRectF(x, y, column, height);
    card.picture = QRectF(x, y, column, column * 3 / 4);
    double top = card.picture.bottom() + stackSpacing;
    // value() rather than at(): an index past the end gives an empty theme and so an empty name.
    const QString name = m_themes.value(index).url.isEmpty() ? QString() : themeName(m_themes.at(index));
    // The name rectangle is only as wide as the text plus 1, capped at the column, so hovering or
    // clicking beside a short name misses it.
    const double nameWidth = std::min(column, std::ceil(QFontMetricsF(nameFont()).horizontalAdvance(name)) + 1);
    card.name = QRectF(x, top, nameWidth, nameHeight());
    top += nameHeight() + stackSpacing;
    card.source = QRectF(x, top, column, 2 * sourceLineHeight());
    top += 2 * sourceLineHeight() + stackSpacing;
    // The button rectangle likewise spans only its label, plus 2 px.
    const double buttonWidth = std::ceil(QFontMetricsF(buttonFont()).horizontalAdvance(kit::tr(detailsLabel))) + 2;
    card.button = QRectF(x, top, std::min(column, buttonWidth), buttonHeight());
    return card;
}

double ThemeGrid::contentHeight() const
{
    if (m_themes.isEmpty())
        return 0;
    // Cards fill rows in order, so the last card's bottom is the content height; an empty list has
    // no height.
    return card(count() - 1).frame.bottom();
}

QRectF ThemeGrid::viewportRect(const QRectF &contentRect) const
{
    // Converts content coordinates to viewport ones by subtracting the scroll offset.
    return contentRect.translated(0, -verticalScrollBar()->value());
}

ThemeGrid::Hit ThemeGrid::hitTest(QPointF point) const
{
    // Converts the viewport point to content coordinates, the inverse of viewportRect.
    const QPointF content = point + QPointF(0, verticalScrollBar()->value());
    for (int i = 0; i < count(); ++i) {
        const Card c = card(i);
        if (!c.frame.contains(content))
            continue;
        // The picture is tested first, against the frame that ThemeImage fits the image into
        // rather than the whole picture rectangle. A point inside a card but on no part returns
        // Part::none; a point outside every card returns a default Hit.
        if (ThemeImage::fittedFrame(c.picture).contains(content))
            return {i, Part::picture};
        if (c.name.contains(content))
            return {i, Part::name};
        if (c.button.contains(content))
            return {i, Part::button};
        if (c.source.contains(content))
            return {i, Part::source};
        return {i, Part::none};
    }
    return {};
}

const ThemeImageLoader *ThemeGrid::loader(int index) const
{
    // Looks up without creating: null for an index out of range or for a card not yet painted.
    if (index < 0 || index >= count())
        return nullptr;
    return m_loaders.value(m_themes.at(index).url, nullptr);
}

QString ThemeGrid::themeName(const Theme &theme)
{
    // Drops only the last suffix of the file name, so "a.b.zip" gives "a.b".
    return QFileInfo(theme.url).completeBaseName();
}

QString ThemeGrid::sourceLine(const TavoModel &model, const Theme &theme)
{
    const auto preview = model.themePreviews().constFind(theme.url);
    if (preview == model.themePreviews().constEnd())
        return kit::tr(u"Dodaj własny zrzut lub pobierz podgląd"_s);
    return kit::tr(preview->source);
}

std::optional<QUrl> ThemeGrid::pictureOf(const Theme &theme) const
{
    const auto preview = m_model->themePreviews().constFind(theme.url);
    if (preview == m_model->themePreviews().constEnd())
        return std::nullopt;
    // The card picture uses the playing screen only.
    return preview->playing;
}

ThemeImageLoader *ThemeGrid::loaderFor(int index)
{
    const Theme &theme = m_themes.at(index);
    // The map entry is filled in place, so one loader is made per url, owned by the grid as its
    // parent.
    ThemeImageLoader *&loader = m_loaders[theme.url];
    if (!loader) {
        loader = new ThemeImageLoader(this);
        // Each picture that loads or changes repaints the viewport.
        connect(loader, &ThemeImageLoader::changed, viewport(), qOverload<>(&QWidget::update));
        loader->setUrl(pictureOf(theme));
    }
    return loader;
}

void ThemeGrid::themesChanged()
{
    m_themes = m_model->themes();
    QSet<QString> present;
    for (const Theme &theme : std::as_const(m_themes))
        present.insert(theme.url);
    // Loaders whose url has left the list are deleted; the rest keep their pictures.
    for (auto it = m_loaders.begin(); it != m_loaders.end();) {
        if (present.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = m_loaders.erase(it);
        }
    }
    // Keeps the current index in range; an empty list makes it -1.
    if (m_current >= count())
        m_current = count() - 1;
    // Hover is cleared, since the card under the pointer may now show another theme.
    m_hover = {};
    updateScrollBar();
    updateGeometry();
    viewport()->update();
}

void ThemeGrid::previewsChanged()
{
    // Cards already shown follow their new picture; the loader drops the old
    // one at once, so it never shows for the new address.
    for (const Theme &theme : std::as_const(m_themes)) {
        if (ThemeImageLoader *loader = m_loaders.value(theme.url, nullptr))
            loader->setUrl(pictureOf(theme));
    }
    viewport()->update();
}

void ThemeGrid::updateScrollBar()
{
    // The scroll range is the content height less one viewport: 1500 px of cards in a 600-px
    // viewport allow scrolling to 900.
    const int total = int(std::ceil(contentHeight()));
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(24);
}

void ThemeGrid::resizeEvent(QResizeEvent *event)
{
    // A new width can change the column count and so the content height, so the range must follow.
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

void ThemeGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QPalette pal = palette();
    const double scroll = verticalScrollBar()->value();
    // The visible area in content coordinates; cards outside it are skipped, so loaders are made
    // only for cards that have been scrolled into view.
    const QRectF visible(0, scroll, viewport()->width(), viewport()->height());
    for (int i = 0; i < count(); ++i) {
        const Card c = card(i);
        if (!c.frame.intersects(visible))
            continue;
        painter.save();
        // Drawing below uses content coordinates shifted up by the scroll offset; save and restore
        // keep the shift from adding up across cards.
        painter.translate(0, -scroll);
        paintThemeImage(painter, c.picture, *loaderFor(i), pal);

        painter.setFont(nameFont());
        painter.setPen(kit::primaryText(pal));
        const QString name = themeName(m_themes.at(i));
        painter.drawText(c.name, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(nameFont()).elidedText(name, Qt::ElideRight, c.name.width()));

        painter.setFont(sourceFont());
        painter.setPen(kit::secondaryText(pal));
        // The source text is wrapped again on each paint to the card's width, two lines at most.
        const QStringList lines = sourceLines(sourceLine(*m_model, m_themes.at(i)), c.source.width());
        for (int l = 0; l < lines.size(); ++l)
            painter.drawText(QRectF(c.source.left(), c.source.top() + l * sourceLineHeight(), c.source.width(),
                                    sourceLineHeight()),
                             Qt::AlignLeft | Qt::AlignVCenter, lines.at(l));

        painter.setFont(buttonFont());
        QColor link = kit::blue(pal);
        // Hovering the details text darkens it: darker(125) divides its brightness by 1.25.
        if (m_hover.index == i && m_hover.part == Part::button)
            link = link.darker(125);
        painter.setPen(link);
        painter.drawText(c.button, Qt::AlignLeft | Qt::AlignVCenter, kit::tr(detailsLabel));

        // The ring goes around the current card's picture only while keyboard marks show, 2 px
        // outside the image frame.
        if (kit::showsKeyboardMark(this) && m_current == i) {
            QPen ring(kit::focusRing(pal), 2.5);
            painter.setPen(ring);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(continuousRoundedRect(ThemeImage::fittedFrame(c.picture).adjusted(-2, -2, 2, 2), 6));
        }
        painter.restore();
    }
}

void ThemeGrid::mouseMoveEvent(QMouseEvent *event)
{
    const Hit hit = hitTest(event->position());
    // Picture, name and button are clickable; the source text and empty card space are not.
    const bool clickable = hit.part == Part::picture || hit.part == Part::name || hit.part == Part::button;
    viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when the hovered card or part changes, not on every movement.
    if (hit.index != m_hover.index || hit.part != m_hover.part) {
        m_hover = hit;
        viewport()->update();
    }
}

void ThemeGrid::leaveEvent(QEvent *event)
{
    // Leaving clears hover, so no details text stays darkened.
    m_hover = {};
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

void ThemeGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // Opens on release of the left button over a clickable part; other buttons and other parts do
    // nothing.
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitTest(event->position());
    if (hit.part == Part::picture || hit.part == Part::name || hit.part == Part::button) {
        setCurrent(hit.index);
        open(hit.index);
    }
}

void ThemeGrid::keyPressEvent(QKeyEvent *event)
{
    if (count() == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int columns = columnCount(viewport()->width());
    // With no current card, keys count from the first one.
    const int current = std::max(0, m_current);
    switch (event->key()) {
    case Qt::Key_Right: setCurrent(std::min(count() - 1, current + 1)); break;
    case Qt::Key_Left: setCurrent(std::max(0, current - 1)); break;
    // Down moves one row and stops at the last card: with 7 cards in 3 columns, Down from 5 goes
    // to 6. Right and Left cross row ends, moving through the cards in order.
    case Qt::Key_Down: setCurrent(std::min(count() - 1, current + columns)); break;
    case Qt::Key_Up: setCurrent(std::max(0, current - columns)); break;
    case Qt::Key_Home: setCurrent(0); break;
    case Qt::Key_End: setCurrent(count() - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        setCurrent(current);
        open(current);
        break;
    // Unhandled keys go to the base class and return before the accept below.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void ThemeGrid::focusInEvent(QFocusEvent *event)
{
    // The first focus with no current card picks card 0, so the ring has a card to show on.
    if (m_current < 0 && count() > 0)
        m_current = 0;
    // The keyboard comes back to the card it left, which the wheel may have
    // scrolled out of sight meanwhile: it is brought into view with its ring.
    // A click chooses its own card, in sight already.
    if (event->reason() != Qt::MouseFocusReason && m_current >= 0)
        setCurrent(m_current);
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void ThemeGrid::focusOutEvent(QFocusEvent *event)
{
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void ThemeGrid::setCurrent(int index)
{
    // The screen reader hears only a real change of card.
    if (index != m_current)
        kit::announceCurrentRow(this, index);
    m_current = index;
    // Out-of-range indexes such as -1 are stored but scroll nothing.
    if (index >= 0 && index < count()) {
        const QRectF frame = card(index).frame;
        QScrollBar *bar = verticalScrollBar();
        // Scrolls by the least amount: a card above the view is aligned to the top, one below it
        // to the bottom. A card ending at 900 in a 600-px viewport scrolled to 100 moves the
        // scroll to 300.
        if (frame.top() < bar->value())
            bar->setValue(int(frame.top()));
        else if (frame.bottom() > bar->value() + viewport()->height())
            bar->setValue(int(std::ceil(frame.bottom() - viewport()->height())));
    }
    viewport()->update();
}

void ThemeGrid::open(int index)
{
    // Out-of-range indexes are ignored; the model is only told which theme to open.
    if (index < 0 || index >= count())
        return;
    m_model->setOpenTheme(m_themes.at(index));
}
