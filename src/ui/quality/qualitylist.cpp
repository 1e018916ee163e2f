/*
 * Lists quality problems through a model that holds plain QualityRow values and is replaced whole
 * by setRows(). QualityDelegate::layout() computes every part's rectangle from the fonts and the
 * width. sizeHint, paint, click hit-testing and the screen-reader button list all use it, so drawn
 * and clickable positions agree. Presses from a click, a key, the context menu or the
 * accessibility layer all go through QualityDelegate::press, which checks the row range and
 * isEnabled before emitting buttonClicked. The view tracks which button the keyboard is on and,
 * across a model reset, puts the current row back on the same problem by matching badge, title and
 * detail.
 */
#include "ui/quality/qualitylist.h"

#include "ui/kit/focusmarks.h"
#include "ui/kit/kit.h"
#include "ui/kit/paintedrows.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

constexpr int padding = 10;     // above and below a row
constexpr int spacing = 8;      // between the parts of a row
constexpr int sideMargin = 6;   // left and right
constexpr int buttonGap = 14;   // between two buttons
constexpr int maxListedPaths = 20;

// Cover problems are recognised only by this kind string, and only they get the cover buttons.
bool coverProblem(const QualityIssue &issue) { return issue.kind == u"Okładki"_s; }

} // namespace

void QualityListModel::setRows(std::vector<QualityRow> rows)
{
    // A full reset makes the view drop its current row. QualityListView's reset handlers restore
    // it.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int QualityListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QualityListModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end, or an invalid index, give an empty QVariant.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const QualityRow &r = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return r.title;
    case Qt::ToolTipRole: return r.detail;
    case Qt::AccessibleTextRole: return QString(r.badge + u" "_s + r.title);
    case Qt::AccessibleDescriptionRole: return r.detail;
    default: return {};
    }
}

void QualityListModel::setBusy(bool busy)
{
    // Only a real change repaints. dataChanged over every row makes the delegate redraw the cover
    // buttons in their new colours. On an empty list it is skipped, since index(-1) would be
    // invalid.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

bool QualityListModel::isEnabled(Button button) const
{
    // Only the three cover buttons wait while busy. openAlbum and showFiles are always enabled.
    const bool coverButton = button == repair || button == searchOnline || button == chooseCover;
    return !(coverButton && m_busy);
}

QList<QualityListModel::Button> QualityListModel::buttonsOf(const QualityRow &row)
{
    // The order matters, because the keyboard's button index, the accessibility press and layout()
    // all index into this list. A cover problem whose album has artwork gets five buttons, one
    // without artwork gets four, and any other row gets two.
    QList<Button> buttons;
    if (coverProblem(row.issue) && row.album) {
        if (row.albumHasArtwork)
            buttons.append(repair);
        buttons.append(searchOnline);
        buttons.append(chooseCover);
    }
    buttons.append(openAlbum);
    buttons.append(showFiles);
    return buttons;
}

QString QualityListModel::textOf(Button button)
{
    switch (button) {
    case repair: return u"Napraw dla Rockbox"_s;
    case searchOnline: return u"Znajdź w sieci…"_s;
    case chooseCover: return u"Wybierz okładkę…"_s;
    case openAlbum: return u"Otwórz album"_s;
    case showFiles: return u"Pokaż pliki"_s;
    }
    // Reached only for a value outside the enum.
    return {};
}

QStringList QualityListModel::listedPaths(const QualityIssue &issue)
{
    QStringList paths;
    // Duplicates list up to maxListedPaths, so 35 tracks list 20. Other kinds list one, and an
    // issue with no tracks lists none.
    const qsizetype count = issue.kind == u"Duplikaty"_s ? std::min<qsizetype>(maxListedPaths, issue.tracks.size())
                                                        : std::min<qsizetype>(1, issue.tracks.size());
    for (qsizetype i = 0; i < count; ++i)
        paths.append(issue.tracks.at(i).url);
    return paths;
}

QualityDelegate::QualityDelegate(QListView *view)
    : QStyledItemDelegate(view), m_view(view), m_badgeFont(kit::font(9, QFont::Bold)),
      m_titleFont(kit::font(kit::size::headline, QFont::DemiBold)), m_detailFont(kit::font(kit::size::caption)),
      m_pathFont(kit::font(kit::size::caption2)), m_buttonFont(kit::font(kit::size::caption))
{
}

int QualityDelegate::detailHeight(const QString &text, int width) const
{
    // The key joins width and text, so the same detail at another width is measured again. The
    // 100'000 height leaves wrapping alone to decide the result.
    const QString key = QString::number(width) + u'\n' + text;
    const auto found = m_detailHeights.constFind(key);
    if (found != m_detailHeights.constEnd())
        return *found;
    const int height = QFontMetrics(m_detailFont).boundingRect(QRect(0, 0, width, 100'000), Qt::TextWordWrap, text).height();
    m_detailHeights.insert(key, height);
    return height;
}

QualityDelegate::Layout QualityDelegate::layout(const QualityRow &row, const QRect &rect) const
{
    // Stacks header, detail, paths and buttons top to bottom, with spacing between parts and
    // padding above and below. Example: a header 16, detail 30, one path 14 and buttons 15 high
    // give y = 10+16+8+30+8+14+8+15+4+10 = 123, so the height is 123.
    Layout l;
    const int left = rect.left() + sideMargin;
    // Even a very narrow row lays out at a width of at least 40.
    const int width = std::max(40, rect.width() - 2 * sideMargin);
    double y = rect.top() + padding;

    const QFontMetricsF badgeMetrics(m_badgeFont), titleMetrics(m_titleFont);
    const double headerHeight = std::max(badgeMetrics.height(), titleMetrics.height());
    const double badgeWidth = badgeMetrics.horizontalAdvance(row.badge);
    l.badge = QRectF(left, y, badgeWidth, headerHeight);
    // The title starts 8 px after the badge, and its width never goes below zero.
    l.title = QRectF(left + badgeWidth + 8, y, std::max(0.0, width - badgeWidth - 8), headerHeight);
    y += headerHeight + spacing;

    const int detail = detailHeight(row.detail, width);
    l.detail = QRectF(left, y, width, detail);
    y += detail + spacing;

    const QFontMetricsF pathMetrics(m_pathFont);
    for (const QString &path : QualityListModel::listedPaths(row.issue)) {
        // A path too wide for one line gets exactly two. paint() breaks it and shortens the rest.
        const int lines = pathMetrics.horizontalAdvance(path) > width ? 2 : 1;
        const QRectF box(left, y, width, lines * pathMetrics.lineSpacing());
        l.paths.append(box);
        y += box.height() + spacing;
    }

    const QFontMetricsF buttonMetrics(m_buttonFont);
    double x = left;
    // The buttons sit on one line, left to right in buttonsOf order, each as wide as its
    // translated text, with buttonGap between them. Each is 4 px taller than the text.
    for (QualityListModel::Button button : QualityListModel::buttonsOf(row)) {
        const double w = buttonMetrics.horizontalAdvance(kit::tr(QualityListModel::textOf(button)));
        l.buttons.append({button, QRectF(x, y, w, buttonMetrics.height() + 4)});
        x += w + buttonGap;
    }
    y += buttonMetrics.height() + 4 + padding;
    l.height = int(std::ceil(y - rect.top()));
    return l;
}

QSize QualityDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = static_cast<const QualityListModel *>(index.model());
    // The width comes from the viewport, not the option. The zero height is fine because layout()
    // ignores it.
    const int width = m_view->viewport()->width();
    return {width, layout(model->row(index.row()), QRect(0, 0, width, 0)).height};
}

void QualityDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const QualityListModel *>(index.model());
    const QualityRow &row = model->row(index.row());
    // This is the same layout editorEvent hit-tests against, so the painted buttons are where
    // clicks land.
    const Layout l = layout(row, option.rect);
    const QPalette &palette = option.palette;

    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(kit::blue(palette));
    painter->setFont(m_badgeFont);
    painter->drawText(l.badge, Qt::AlignLeft | Qt::AlignVCenter, row.badge);
    painter->setPen(kit::primaryText(palette));
    painter->setFont(m_titleFont);
    painter->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(m_titleFont).elidedText(row.title, Qt::ElideRight, int(l.title.width())));

    painter->setPen(kit::secondaryText(palette));
    painter->setFont(m_detailFont);
    painter->drawText(l.detail, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip, row.detail);

    painter->setPen(kit::tertiaryText(palette));
    painter->setFont(m_pathFont);
    const QFontMetrics pathMetrics(m_pathFont);
    const QStringList paths = QualityListModel::listedPaths(row.issue);
    for (qsizetype i = 0; i < paths.size() && i < l.paths.size(); ++i) {
        const QRectF &box = l.paths[i];
        // A box one line high, with 0.5 px of slack for floating point, is drawn as it stands.
        if (box.height() <= pathMetrics.lineSpacing() + 0.5) {
            painter->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, paths[i]);
            continue;
        }
        // Two lines at most: the path broken where it no longer fits, the rest cut in the middle.
        const QString &path = paths[i];
        // Finds the longest prefix that fits: first cut to nine tenths until it fits, then grow
        // one character at a time. Example: with 100 characters of which 65 fit, 100, 90, 81, 72,
        // 64 fits, then it grows to 65.
        qsizetype fits = path.size();
        while (fits > 1 && pathMetrics.horizontalAdvance(path.left(fits)) > box.width())
            fits = fits * 9 / 10;
        while (fits < path.size() && pathMetrics.horizontalAdvance(path.left(fits + 1)) <= box.width())
            ++fits;
        const QString first = path.left(fits);
        // The middle is elided so the end of the path, the file name, stays visible.
        const QString rest = pathMetrics.elidedText(path.mid(fits), Qt::ElideMiddle, int(box.width()));
        painter->drawText(QRectF(box.left(), box.top(), box.width(), pathMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, first);
        painter->drawText(QRectF(box.left(), box.top() + pathMetrics.lineSpacing(), box.width(),
                                 pathMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, rest);
    }

    // The keyboard's row: a faint tint, and a ring around the button that
    // Return would press.
    const auto *list = qobject_cast<const QualityListView *>(m_view);
    // The tint and ring appear only on the current row, and only while the view shows the
    // keyboard's mark.
    const bool keyboardRow = list && kit::showsKeyboardMark(list) && list->currentIndex().row() == index.row();
    if (keyboardRow) {
        QColor tint = kit::blue(palette);
        tint.setAlphaF(0.06f);
        painter->fillRect(option.rect, tint);
    }
    painter->setFont(m_buttonFont);
    for (qsizetype i = 0; i < l.buttons.size(); ++i) {
        const auto &[button, box] = l.buttons[i];
        // Disabled buttons are still drawn, in the tertiary colour, and press() ignores them.
        painter->setPen(model->isEnabled(button) ? kit::blue(palette) : kit::tertiaryText(palette));
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, kit::tr(QualityListModel::textOf(button)));
        if (keyboardRow && i == list->focusedButton()) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(kit::focusRing(palette), 2));
            painter->setBrush(Qt::NoBrush);
            // The ring is 5 px wider on each side and 2 px taller than the text box.
            painter->drawRoundedRect(box.adjusted(-5, -2, 5, 2), 4, 4);
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
    }

    painter->setPen(kit::separator(palette));
    // The extra 0.5 centres the one-pixel line on a pixel row.
    painter->drawLine(QPointF(option.rect.left() + sideMargin, option.rect.bottom() + 0.5),
                      QPointF(option.rect.right() - sideMargin, option.rect.bottom() + 0.5));
    // Matches the save() above, so the view gets back its pen, font and hints.
    painter->restore();
}

bool QualityDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    // Only the left button's release presses. Every other event type goes to the base delegate.
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const auto *quality = static_cast<const QualityListModel *>(model);
    const QualityRow &row = quality->row(index.row());
    for (const auto &[button, box] : layout(row, option.rect).buttons) {
        // The hit area reaches 4 px beyond the text on each side and 2 px above and below. A
        // release over no button returns false.
        if (!box.adjusted(-4, -2, 4, 2).contains(mouse->position()))
            continue;
        press(quality, index.row(), button);
        return true;
    }
    return false;
}

void QualityDelegate::press(const QualityListModel *model, int row, QualityListModel::Button button)
{
    // Every route to a button ends here, so a busy model or a stale row index emits nothing.
    if (row < 0 || row >= model->rowCount() || !model->isEnabled(button))
        return;
    emit buttonClicked(row, button);
}

// --- QualityListView ---

QualityListView::QualityListView(QWidget *parent) : QListView(parent)
{
    // Strong focus lets both Tab and a click give the list the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    kit::followKeyboardFocus(this);
    kit::RowsDescription described;
    described.area = viewport();
    // These callbacks tell kit about the rows for screen readers. With no model the count is 0.
    described.count = [this] { return this->rows() ? this->rows()->rowCount() : 0; };
    described.name = [this](int row) {
        const QualityRow &r = this->rows()->row(row);
        return QString(r.badge + u": "_s + r.title);
    };
    described.description = [this](int row) { return this->rows()->row(row).detail; };
    described.rect = [this](int row) { return visualRect(this->rows()->index(row)); };
    described.buttons = [this](int row) {
        QList<kit::RowButton> buttons;
        const QualityRow &r = this->rows()->row(row);
        const QRect rect = visualRect(this->rows()->index(row));
        // The button rectangles come from the same layout() as paint(), so the reported boxes
        // match the drawn ones.
        for (const auto &[button, box] : delegate()->layout(r, rect).buttons)
            buttons.append({kit::tr(QualityListModel::textOf(button)), box.toAlignedRect(),
                            this->rows()->isEnabled(button)});
        return buttons;
    };
    described.press = [this](int row, int button) {
        const QList<QualityListModel::Button> buttons = QualityListModel::buttonsOf(this->rows()->row(row));
        // An index beyond the row's buttons is ignored.
        if (button >= 0 && button < buttons.size())
            delegate()->press(this->rows(), row, buttons.at(button));
    };
    described.current = [this] { return currentIndex().row(); };
    kit::describeRows(this, std::move(described));
}

void QualityListView::setModel(QAbstractItemModel *model)
{
    QListView::setModel(model);
    auto *list = qobject_cast<QualityListModel *>(model);
    // Any other model gets no current-row tracking across resets.
    if (!list)
        return;
    // A problem is identified by badge, title and detail, so two rows equal in all three count as
    // one.
    const auto key = [](const QualityRow &r) { return QStringList{r.badge, r.title, r.detail}; };
    connect(list, &QAbstractItemModel::modelAboutToBeReset, this, [this, list, key] {
        const int row = currentIndex().row();
        m_rowBeforeReset = row;
        // An out-of-range current row stores an empty key, which no row matches.
        m_problemBeforeReset = row >= 0 && row < list->rowCount() ? key(list->row(row)) : QStringList();
    });
    // After the view's own handling of the reset, which forgets the current row.
    connect(list, &QAbstractItemModel::modelReset, this, [this, list, key] {
        // The stored row is consumed here. Nothing is restored if nothing was current or the list
        // is now empty.
        const int before = std::exchange(m_rowBeforeReset, -1);
        const int count = list->rowCount();
        if (before < 0 || count == 0)
            return;
        // The fallback keeps the same position, clamped to the end. With row 7 current and 7 rows
        // left, row 6 becomes current.
        int row = std::min(before, count - 1);
        for (int i = 0; i < count; ++i)
            if (key(list->row(i)) == m_problemBeforeReset) {
                row = i;
                break;
            }
        // The button is read before setCurrentIndex, because currentChanged sets it back to 0.
        const int button = m_button;
        // NoUpdate moves only the current index and leaves the selection alone.
        selectionModel()->setCurrentIndex(list->index(row), QItemSelectionModel::NoUpdate);
        // The same problem keeps the button the keyboard was on.
        if (key(list->row(row)) == m_problemBeforeReset)
            m_button = std::min(button, int(QualityListModel::buttonsOf(list->row(row)).size()) - 1);
    });
}

QualityListModel *QualityListView::rows() const
{
    return static_cast<QualityListModel *>(model());
}

QualityDelegate *QualityListView::delegate() const
{
    return static_cast<QualityDelegate *>(itemDelegate());
}

void QualityListView::focusInEvent(QFocusEvent *event)
{
    // A click makes its own row current; the keyboard starts at the first.
    if (event->reason() != Qt::MouseFocusReason && !currentIndex().isValid() && rows() && rows()->rowCount() > 0)
        setCurrentIndex(rows()->index(0));
    QListView::focusInEvent(event);
    // The keyboard mark depends on focus, so the rows are redrawn.
    viewport()->update();
}

void QualityListView::mousePressEvent(QMouseEvent *event)
{
    // The flag is set only for the base handler's call, during which the click makes its row
    // current.
    m_pointing = true;
    QListView::mousePressEvent(event);
    m_pointing = false;
}

void QualityListView::currentChanged(const QModelIndex &current, const QModelIndex &)
{
    // Not the item view's own handling: it scrolls to the new current row,
    // which under a click on a tall row would move the row away between the
    // press and the release. Only the keyboard's moves scroll.
    m_button = 0;
    // The whole viewport is redrawn because both the old and the new row's tint change.
    viewport()->update();
    if (current.isValid() && !m_pointing)
        scrollTo(current);
    kit::announceCurrentRow(this, current.row());
}

void QualityListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // With no current row or no model, the base view handles keys, so Down can pick a first row.
    if (!current.isValid() || !rows()) {
        QListView::keyPressEvent(event);
        return;
    }
    const int count = int(QualityListModel::buttonsOf(rows()->row(current.row())).size());
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The index stops at the ends: Left on button 0 stays at 0, Right on the last button stays
        // there. buttonsOf always returns at least two buttons.
        m_button = std::clamp(m_button + (event->key() == Qt::Key_Right ? 1 : -1), 0, count - 1);
        // Only the current row's ring moves, so only that row is redrawn.
        viewport()->update(visualRect(current));
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        const QList<QualityListModel::Button> buttons = QualityListModel::buttonsOf(rows()->row(current.row()));
        // Guards a button index left from a row with more buttons.
        if (m_button < buttons.size())
            delegate()->press(rows(), current.row(), buttons.at(m_button));
        event->accept();
        return;
    }
    case Qt::Key_Menu:
        // The menu opens at the current row's top-left corner, which showMenu maps from viewport
        // coordinates.
        showMenu(current.row(), visualRect(current).topLeft());
        event->accept();
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

void QualityListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A keyboard-triggered menu uses the current row, a mouse one uses the row under the pointer,
    // and a point outside any row shows nothing.
    const QModelIndex index =
        event->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(event->pos());
    if (!index.isValid())
        return;
    showMenu(index.row(), visualRect(index).topLeft());
}

void QualityListView::showMenu(int row, const QPoint &at)
{
    // visualRect is in viewport coordinates, so the point is mapped from the viewport, not the
    // view.
    actionMenu(row)->popup(viewport()->mapToGlobal(at));
}

QMenu *QualityListView::actionMenu(int row)
{
    auto *menu = new QMenu(this);
    // A new menu is made on each call and deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QualityListModel::Button button : QualityListModel::buttonsOf(rows()->row(row))) {
        QAction *action = menu->addAction(kit::tr(QualityListModel::textOf(button)), this,
                                          [this, row, button] { delegate()->press(rows(), row, button); });
        action->setEnabled(rows()->isEnabled(button));
    }
    return menu;
}
