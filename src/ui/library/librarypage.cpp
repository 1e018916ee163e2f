/*
 * Builds the library page: a header with counts and an add button, a computer-or-device row,
 * format and Hi-Res filters, a search field, view, sort and tile-size controls, and a stack
 * showing an empty state, album grid, track list or folder tree. Controls only write to TavoModel.
 * Every listed model signal calls reload(), which reads the model back into the controls and picks
 * the stack page. arrange() runs on each resize and on setCompact(). In compact mode it moves the
 * filters into the side row and the search field into the view row when they fit. Dropped local
 * files are imported unless the model is busy.
 */
#include "ui/library/librarypage.h"

#include "model/tavomodel.h"
#include "ui/kit/keyboard.h"
#include "ui/kit/kit.h"
#include "ui/library/albumgrid.h"
#include "ui/library/covercache.h"
#include "ui/library/foldertree.h"
#include "ui/library/librarytexts.h"
#include "ui/library/segmentedpicker.h"
#include "ui/library/tracklist.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A combo box whose item data is each option as given. Model values are set from that data, not
// from the shown label, so they do not depend on the language.
QComboBox *picker(const QStringList &options, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    // Each label is translated on its own; the value kept is the Polish text.
    for (const QString &option : options)
        combo->addItem(kit::tr(option), option);
    return combo;
}

void choose(QComboBox *combo, const QString &value)
{
    // Blocked so that showing the model's value sends nothing back to it. An unknown value gives
    // findData() -1, which leaves no item current.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findData(value));
}

QLabel *label(const QString &text, const QFont &font, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    // Plain text, so names containing markup characters show as written.
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

const QStringList &LibraryPage::formatOptions()
{
    // Order matters: a segment's index picks the option by position, and reload() maps the model's
    // value back with indexOf().
    static const QStringList options{u"Wszystko"_s, u"MP3"_s, u"FLAC"_s, u"Pozostałe"_s};
    return options;
}

const QStringList &LibraryPage::viewOptions()
{
    // reload() compares the view mode with "Albumy" and "Utwory". Any other value shows the folder
    // tree.
    static const QStringList options{u"Albumy"_s, u"Utwory"_s, u"Foldery"_s};
    return options;
}

const QStringList &LibraryPage::sortOptions()
{
    static const QStringList options{u"Wykonawca"_s, u"Album"_s, u"Rok"_s, u"Rozmiar"_s};
    return options;
}

LibraryPage::LibraryPage(TavoModel *model, QWidget *parent, Workspace *workspace, CoverCache *covers)
    : QWidget(parent), m_model(model)
{
    // Drops land on the page as a whole. The search field refuses them below, so dropped files are
    // not pasted as text.
    setAcceptDrops(true);
    auto *page = m_page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(15);

    // 1. Header: title and counts, the add button.
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(label(kit::tr(u"Twoja muzyka"_s), kit::font(28, QFont::Bold), this));
    m_count = label(QString(), kit::font(kit::size::caption), this);
    kit::setTextColor(m_count, kit::secondaryText(palette()));
    titles->addWidget(m_count);
    header->addLayout(titles);
    header->addStretch(1);
    m_add = new QPushButton(kit::tr(u"Dodaj muzykę…"_s), this);
    kit::makeProminent(m_add);
    // The add button only calls the model. Its enabled state comes back through reload().
    connect(m_add, &QPushButton::clicked, model, &TavoModel::importMusic);
    header->addWidget(m_add);
    page->addLayout(header);

    // 2. Side: the computer or the device, and reading the device.
    auto *sourceRow = m_sourceRow = new QHBoxLayout;
    m_source = new SegmentedPicker({u"Na komputerze"_s, u"Na iPodzie"_s}, this);
    m_source->setAccessibleName(kit::tr(u"Źródło"_s));
    m_source->setFixedWidth(300); // "Na komputerze" and "On this computer" whole
    // Index 1 is the device side. reload() sets the index back from libraryOnDevice().
    connect(m_source, &SegmentedPicker::activated, model, [model](int index) { model->setLibraryOnDevice(index == 1); });
    sourceRow->addWidget(m_source);
    sourceRow->addStretch(1);
    m_readDevice = new QPushButton(kit::tr(u"Odczytaj iPoda"_s), this);
    // The row keeps the button's height while it is hidden: the page does not
    // move as the side changes.
    {
        QSizePolicy policy = m_readDevice->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        m_readDevice->setSizePolicy(policy);
    }
    connect(m_readDevice, &QPushButton::clicked, model, &TavoModel::scanDeviceMusic);
    sourceRow->addWidget(m_readDevice);
    page->addLayout(sourceRow);

    // 3. Filters.
    auto *filterRow = m_filterRow = new QHBoxLayout;
    m_format = new SegmentedPicker(formatOptions(), this);
    m_format->setAccessibleName(kit::tr(u"Format"_s));
    connect(m_format, &SegmentedPicker::activated, model,
            [model](int index) { model->setFormatFilter(formatOptions().value(index)); });
    filterRow->addWidget(m_format);
    m_hiRes = new QCheckBox(kit::tr(u"Hi-Res"_s), this);
    m_hiRes->setToolTip(
        kit::tr(u"Pliki powyżej 16-bit lub 48 kHz. Parametry pliku, niezależnie od możliwości wyjścia iPoda."_s));
    // The box writes to the model. reload() sets it back with its signals blocked, so there is no
    // loop.
    connect(m_hiRes, &QCheckBox::toggled, model, &TavoModel::setHiResOnly);
    filterRow->addWidget(m_hiRes);
    filterRow->addStretch(1);
    page->addLayout(filterRow);

    // 4. Search.
    auto *searchBox = new QFrame(this);
    m_searchBox = searchBox;
    searchBox->setObjectName(u"searchBox"_s);
    // A 5% tint of the text colour, so the field shows on both light and dark palettes.
    QColor fill = kit::primaryText(palette());
    fill.setAlphaF(0.05f);
    searchBox->setStyleSheet(QStringLiteral("#searchBox { background: %1; border-radius: 7px; }")
                                 .arg(fill.name(QColor::HexArgb)));
    auto *searchRow = m_searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(9, 9, 9, 9);
    auto *glass = new QLabel(searchBox);
    glass->setPixmap(kit::symbolPixmap(u"magnifyingglass"_s, 14, kit::secondaryText(palette()), devicePixelRatioF()));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setFrame(false);
    m_search->setAcceptDrops(false);
    m_search->setPlaceholderText(kit::tr(u"Szukaj albumu, wykonawcy lub utworu"_s));
    // A style sheet takes the field's colours from the application; give it the page's own.
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                                .arg(kit::primaryText(palette()).name(QColor::HexArgb)));
    QPalette searchPalette = m_search->palette();
    searchPalette.setColor(QPalette::PlaceholderText, kit::secondaryText(palette()));
    m_search->setPalette(searchPalette);
    // textEdited, not textChanged: only typing updates the model, so reload()'s setText() does not
    // send the text back.
    connect(m_search, &QLineEdit::textEdited, model, &TavoModel::setSearch);
    kit::setFocusFrame(m_search, searchBox); // the ring goes around the whole rounded field
    searchRow->addWidget(m_search, 1);
    page->addWidget(searchBox);

    // 5. View, sort and tile size.
    auto *viewRow = m_viewRow = new QHBoxLayout;
    m_view = picker(viewOptions(), this);
    m_view->setAccessibleName(kit::tr(u"Widok"_s));
    m_view->setFixedWidth(120);
    // activated fires only on the user's choice. The model gets the stored, untranslated option.
    connect(m_view, &QComboBox::activated, model,
            [this, model](int index) { model->setViewMode(m_view->itemData(index).toString()); });
    viewRow->addWidget(m_view);
    auto *sortBox = new QWidget(this);
    auto *sortRow = new QHBoxLayout(sortBox);
    sortRow->setContentsMargins(0, 0, 0, 0);
    sortRow->addWidget(label(kit::tr(u"Sortuj"_s), kit::font(kit::size::body), sortBox));
    m_sort = picker(sortOptions(), sortBox);
    m_sort->setAccessibleName(kit::tr(u"Sortuj"_s));
    connect(m_sort, &QComboBox::activated, model,
            [this, model](int index) { model->setSortMode(m_sort->itemData(index).toString()); });
    sortRow->addWidget(m_sort, 1);
    // The same 185 is assumed by arrange() when it measures the merged view row.
    sortBox->setFixedWidth(185);
    viewRow->addWidget(sortBox);
    viewRow->addStretch(1);
    m_tileSymbol = new QLabel(this);
    m_tileSymbol->setPixmap(
        kit::symbolPixmap(u"square.grid.2x2"_s, 14, kit::secondaryText(palette()), devicePixelRatioF()));
    viewRow->addWidget(m_tileSymbol);
    m_tile = new QSlider(Qt::Horizontal, this);
    // minimumTile and maximumTile also clamp the size reload() gives the grid.
    m_tile->setRange(minimumTile, maximumTile);
    m_tile->setFixedWidth(85);
    m_tile->setToolTip(kit::tr(u"Rozmiar okładek"_s));
    connect(m_tile, &QSlider::valueChanged, model, [model](int value) { model->setTileSize(value); });
    viewRow->addWidget(m_tile);
    page->addLayout(viewRow);

    // 6. Content.
    m_stack = new QStackedWidget(this);
    m_empty = makeEmptyState();
    // Without a cache from the caller, the grid uses the shared cover cache.
    m_grid = new AlbumGridView(model, covers ? covers : &CoverCache::shared(), workspace, m_stack);
    m_tracks = new TrackListView(model, workspace, m_stack);
    m_folders = new FolderTreeView(model, workspace, m_stack);
    // Pages are chosen by widget in reload() and content(), not by their position in the stack.
    for (QWidget *w : {m_empty, static_cast<QWidget *>(m_grid), static_cast<QWidget *>(m_tracks),
                       static_cast<QWidget *>(m_folders)})
        m_stack->addWidget(w);
    page->addWidget(m_stack, 1);

    // 7. The Hi-Res note.
    m_hiResNote = label(
        kit::tr(u"Hi-Res opisuje plik źródłowy. Odtwarzanie i wyjście audio zależą od sprzętu i Rockbox."_s),
        kit::font(kit::size::caption2), this);
    kit::setTextColor(m_hiResNote, kit::secondaryText(palette()));
    m_hiResNote->setWordWrap(true);
    page->addWidget(m_hiResNote);

    // Each of these model signals reruns the whole of reload(), which rebuilds the page's state
    // from the model.
    for (auto signal : {&TavoModel::tracksChanged, &TavoModel::deviceTracksChanged,
                        &TavoModel::libraryOnDeviceChanged, &TavoModel::formatFilterChanged,
                        &TavoModel::hiResOnlyChanged, &TavoModel::searchChanged, &TavoModel::viewModeChanged,
                        &TavoModel::sortModeChanged, &TavoModel::tileSizeChanged, &TavoModel::busyChanged,
                        &TavoModel::deviceChanged, &TavoModel::objectWillChange})
        connect(model, signal, this, &LibraryPage::reload);
    // Fills the controls once from the model as it is now.
    reload();
}

void LibraryPage::setCompact(bool compact)
{
    // Nothing to do when the mode stays the same.
    if (compact == m_compact)
        return;
    m_compact = compact;
    arrange();
}

void LibraryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every resize checks again which rows fit.
    arrange();
}

void LibraryPage::arrange()
{
    // Compact mode trims the layout: top and bottom margins of 14 and 12 instead of 24, spacing 9
    // instead of 15, and search padding 5 instead of 9.
    m_page->setContentsMargins(24, m_compact ? 14 : 24, 24, m_compact ? 12 : 24);
    // Set only when it differs from the current spacing.
    if (const int spacing = m_compact ? 9 : 15; m_page->spacing() != spacing)
        m_page->setSpacing(spacing);
    const int padding = m_compact ? 5 : 9;
    m_searchRow->setContentsMargins(9, padding, 9, padding);

    // A row is merged only where all of it fits the page's width; the side
    // picker then takes the width its labels need. A tall window merges
    // nothing, so a resize there measures nothing.
    bool pickers = false;
    bool search = false;
    int narrowSide = 0;
    if (m_compact) {
        // 48 covers the page's left and right margins of 24 each.
        const int width = this->width() - 48;
        int widestSide = 0;
        for (int i = 0; i < m_source->count(); ++i)
            widestSide = std::max(widestSide, m_source->button(i)->sizeHint().width());
        // The side picker needs two segments as wide as its widest label, and at least 200: labels
        // 110 and 90 wide give 220.
        narrowSide = std::max(200, 2 * widestSide);
        const int gap = std::max(0, m_sourceRow->spacing());
        // The merged side row holds the side picker, format picker, Hi-Res box, read button and
        // four gaps.
        pickers = narrowSide + m_format->sizeHint().width() + m_hiRes->sizeHint().width()
                      + m_readDevice->sizeHint().width() + 4 * gap
                  <= width;
        // The merged view row holds the search field at its minimum width, the view combo, the
        // 185-wide sort box, the tile symbol, the slider and five gaps.
        search = minimumSearchWidth + m_view->width() + 185 + m_tileSymbol->sizeHint().width() + m_tile->width()
                     + 5 * gap
                 <= width;
    }

    // Widgets move only when the fit changes, not on every resize.
    if (pickers != m_pickersMerged) {
        m_pickersMerged = pickers;
        QHBoxLayout *to = pickers ? m_sourceRow : m_filterRow;
        QHBoxLayout *from = pickers ? m_filterRow : m_sourceRow;
        // Removed first, then inserted after the side picker in the merged row, or at the start of
        // the filter row.
        from->removeWidget(m_format);
        from->removeWidget(m_hiRes);
        const int at = pickers ? 1 : 0;
        to->insertWidget(at, m_format);
        to->insertWidget(at + 1, m_hiRes);
        // Back to 300 when unmerged, the fixed width the constructor sets.
        m_source->setFixedWidth(pickers ? narrowSide : 300);
        // Tab follows the rows as they now lie: "Odczytaj iPoda" ends the
        // merged row, and ends the side's own row before the format picker.
        if (pickers) {
            setTabOrder(m_source, m_format);
            setTabOrder(m_format, m_hiRes);
            setTabOrder(m_hiRes, m_readDevice);
        } else {
            setTabOrder(m_source, m_readDevice);
            setTabOrder(m_readDevice, m_format);
            setTabOrder(m_format, m_hiRes);
        }
    }
    if (search != m_searchMerged) {
        m_searchMerged = search;
        // The view row: [search] view, sort, spacer, tile symbol, tile slider.
        if (search) {
            m_page->removeWidget(m_searchBox);
            // Inserted at 0 with stretch 1, so the search field takes the spare width and the
            // other items shift right by one.
            m_viewRow->insertWidget(0, m_searchBox, 1);
            m_viewRow->setStretch(3, 0);
            // Keeps the field from shrinking below the width the fit test assumed.
            m_searchBox->setMinimumWidth(minimumSearchWidth);
        } else {
            m_viewRow->removeWidget(m_searchBox);
            m_viewRow->setStretch(2, 1);
            // Placed back just above the view row.
            m_page->insertWidget(m_page->indexOf(m_viewRow), m_searchBox);
            m_searchBox->setMinimumWidth(0);
        }
    }
}

QWidget *LibraryPage::makeEmptyState()
{
    auto *empty = new QWidget(this);
    auto *layout = new QVBoxLayout(empty);
    layout->setSpacing(13);
    layout->addStretch(1);
    auto *icon = new QLabel(empty);
    icon->setPixmap(kit::symbolPixmap(u"square.stack"_s, 42, kit::blue(palette()), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    m_emptyHeadline = label(QString(), kit::font(kit::size::headline, QFont::DemiBold), empty);
    m_emptyHeadline->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_emptyHeadline);
    auto *hint = label(kit::tr(u"Kliknięcie albumu otwiera listę utworów.\nKolejkę i playlistę wybierasz osobnymi "
                               u"przyciskami."_s),
                       kit::font(kit::size::caption), empty);
    hint->setAlignment(Qt::AlignCenter);
    kit::setTextColor(hint, kit::secondaryText(palette()));
    layout->addWidget(hint);
    layout->addStretch(1);
    return empty;
}

LibraryPage::Content LibraryPage::content() const
{
    // The page currently shown decides the answer, so it reflects the last reload().
    QWidget *shown = m_stack->currentWidget();
    if (shown == m_grid)
        return Content::albums;
    if (shown == m_tracks)
        return Content::tracks;
    if (shown == m_folders)
        return Content::folders;
    return Content::empty;
}

void LibraryPage::reload()
{
    TavoModel *model = m_model;
    const bool busy = model->busy();
    const bool onDevice = model->libraryOnDevice();
    // The album view needs only the number of filtered tracks, not their list.
    const qsizetype albumCount = model->albums().size();
    const qsizetype filteredCount = model->filteredCount();
    // A reference into the model's list. The page only reads whether it is empty.
    const QList<Track> &active = model->activeTracks();

    // countLine() builds the text, which is then translated.
    m_count->setText(kit::tr(library::countLine(albumCount, filteredCount)));
    m_add->setEnabled(!busy);
    m_source->setCurrentIndex(onDevice ? 1 : 0);
    m_source->setEnabled(!busy);
    // Hidden on the computer side. Its space is kept by the size policy set in the constructor.
    m_readDevice->setVisible(onDevice);
    // Enabled only when a device is present and the model is idle.
    m_readDevice->setEnabled(model->device().has_value() && !busy);
    // An unknown filter gives index -1.
    m_format->setCurrentIndex(int(formatOptions().indexOf(model->formatFilter())));
    {
        const QSignalBlocker block(m_hiRes);
        m_hiRes->setChecked(model->hiResOnly());
    }
    // Compared first, because setText() would move the cursor even when the text is the same.
    if (m_search->text() != model->search())
        m_search->setText(model->search());
    choose(m_view, model->viewMode());
    choose(m_sort, model->sortMode());
    {
        const QSignalBlocker block(m_tile);
        // The model's size is a double, and the slider shows it rounded.
        m_tile->setValue(qRound(model->tileSize()));
    }
    // The tile controls are shown only in the album view.
    const bool albumView = model->viewMode() == u"Albumy"_s;
    m_tileSymbol->setVisible(albumView);
    m_tile->setVisible(albumView);
    m_hiResNote->setVisible(model->hiResOnly());

    // With no tracks at all the page asks the user to add music. With tracks but none passing the
    // filters it says so: an active list of 40 with filteredCount 0 shows the filter message.
    if (active.isEmpty() || filteredCount == 0) {
        m_emptyHeadline->setText(active.isEmpty() ? kit::tr(u"Dodaj muzykę lub odczytaj iPoda"_s)
                                                  : kit::tr(u"Brak utworów dla tych filtrów"_s));
        m_stack->setCurrentWidget(m_empty);
    } else if (albumView) {
        // The slider's range: a stored size far outside it (a settings file
        // edited by hand) would lay out one card wider than any screen and
        // make its cover at that size.
        m_grid->setTileSize(std::clamp(model->tileSize(), double(minimumTile), double(maximumTile)));
        m_grid->refresh();
        m_stack->setCurrentWidget(m_grid);
    } else if (model->viewMode() == u"Utwory"_s) {
        m_tracks->setTracks(model->filteredTracks());
        m_stack->setCurrentWidget(m_tracks);
    } else {
        // Paths are cut at the device root only on the device side with a device present.
        // Otherwise the tree shows absolute paths.
        const std::optional<QString> root =
            onDevice && model->device() ? std::optional<QString>(model->device()->root) : std::nullopt;
        // The folder view skips its rebuild when this list and root are the ones it already shows.
        m_folders->setTracks(model->filteredTracks(), root);
        m_stack->setCurrentWidget(m_folders);
    }
}

void LibraryPage::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that carry URLs are accepted. Busy state is checked on drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void LibraryPage::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void LibraryPage::dropEvent(QDropEvent *event)
{
    // Refused while another operation runs; nothing is read then.
    if (m_model->busy() || !event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The files in the order they were dropped; an item that is no local file adds nothing.
    QStringList paths;
    // Two dropped files and one web link give two paths.
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    importDropped(paths);
}

void LibraryPage::importDropped(const QStringList &paths)
{
    m_model->importURLs(paths, false, true);
}
