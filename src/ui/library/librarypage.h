#pragma once

// The music page: the library on the computer or the music read from the
// device, as a grid of album cards, a track list or a folder tree, under the
// controls that choose the side, the format, Hi-Res, the search, the view, the
// sort order and the tile size. Every choice is the model's; the page keeps
// none of its own. Files dropped on the page are added to the library and
// queued for the device.

#include <QStringList>
#include <QWidget>

class AlbumGridView;
class CoverCache;
class FolderTreeView;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class SegmentedPicker;
class TavoModel;
class TrackListView;
class QVBoxLayout;
class Workspace;

class LibraryPage : public QWidget
{
    Q_OBJECT
public:
    // The option lists; the values written to the model are these Polish texts.
    static const QStringList &formatOptions(); // "Wszystko", "MP3", "FLAC", "Pozostałe"
    static const QStringList &viewOptions();   // "Albumy", "Utwory", "Foldery"
    static const QStringList &sortOptions();   // "Wykonawca", "Album", "Rok", "Rozmiar"
    static constexpr int minimumTile = 140;
    static constexpr int maximumTile = 240;
    // The search field's least width beside the view pickers.
    static constexpr int minimumSearchWidth = 220;

    // `workspace` reveals files (nullptr: the desktop's own); `covers` decodes
    // the album covers (nullptr: the shared cache).
    LibraryPage(TavoModel *model, QWidget *parent = nullptr, Workspace *workspace = nullptr,
                CoverCache *covers = nullptr);

    // What the page shows below its controls.
    enum class Content { empty, albums, tracks, folders };
    Content content() const;

    // A short window (a laptop's screen) leaves the album grid room for a row of
    // cards only when the controls take less height: tighter margins, and the
    // side and filter pickers in one row and the search beside the view
    // pickers wherever the page is wide enough for them. A taller window keeps
    // one row per control.
    void setCompact(bool compact);
    bool compact() const { return m_compact; }
    // Whether the side and filter pickers share a row, and the search field
    // the view row (for tests).
    bool pickersMerged() const { return m_pickersMerged; }
    bool searchMerged() const { return m_searchMerged; }

    // Parts, for tests.
    QLabel *countLine() const { return m_count; }
    QPushButton *addButton() const { return m_add; }
    SegmentedPicker *sourcePicker() const { return m_source; }
    QPushButton *deviceButton() const { return m_readDevice; }
    SegmentedPicker *formatPicker() const { return m_format; }
    QCheckBox *hiResBox() const { return m_hiRes; }
    QLineEdit *searchField() const { return m_search; }
    QComboBox *viewPicker() const { return m_view; }
    QComboBox *sortPicker() const { return m_sort; }
    QSlider *tileSlider() const { return m_tile; }
    QLabel *tileSymbol() const { return m_tileSymbol; }
    QLabel *emptyHeadline() const { return m_emptyHeadline; }
    QLabel *hiResNote() const { return m_hiResNote; }
    AlbumGridView *grid() const { return m_grid; }
    TrackListView *trackList() const { return m_tracks; }
    FolderTreeView *folderTree() const { return m_folders; }

protected:
    // Where dropped files go: the model's import into the library, queued.
    virtual void importDropped(const QStringList &paths);
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reload();
    void arrange();
    QWidget *makeEmptyState();

    TavoModel *m_model;
    bool m_compact = false;
    bool m_pickersMerged = false;
    bool m_searchMerged = false;
    QVBoxLayout *m_page;
    QHBoxLayout *m_sourceRow;
    QHBoxLayout *m_filterRow;
    QHBoxLayout *m_viewRow;
    QHBoxLayout *m_searchRow;
    QWidget *m_searchBox;
    QLabel *m_count;
    QPushButton *m_add;
    SegmentedPicker *m_source;
    QPushButton *m_readDevice;
    SegmentedPicker *m_format;
    QCheckBox *m_hiRes;
    QLineEdit *m_search;
    QComboBox *m_view;
    QComboBox *m_sort;
    QLabel *m_tileSymbol;
    QSlider *m_tile;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    QLabel *m_emptyHeadline;
    AlbumGridView *m_grid;
    TrackListView *m_tracks;
    FolderTreeView *m_folders;
    QLabel *m_hiResNote;
};
