/*
 * Turns a flat list of tracks into a tree of folder and file nodes by splitting each path at '/',
 * and shows that tree in a three-column outline. folders::build() owns the nodes through chains of
 * unique_ptr. FolderTreeModel keeps the root and an id lookup, and hands raw node pointers to Qt
 * as internal pointers, so indexes hold only until the next setTracks(), which resets the model.
 * FolderTreeView remembers the ids of expanded folders and reopens them after each rebuild. It
 * opens a file's album on a click in the album column, on activation or from the context menu.
 */
#include "ui/library/foldertree.h"

#include "model/tavomodel.h"
#include "platform/text.h"
#include "platform/workspace.h"
#include "ui/kit/kit.h"
#include "ui/library/librarytexts.h"

#include <QHeaderView>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

using namespace Qt::StringLiterals;

FolderNode::FolderNode(QString id, QString name, std::optional<Track> track)
    : id(std::move(id)), name(std::move(name)), track(std::move(track))
{
}

namespace folders {

namespace {

// Children in natural order ("2" before "10"), equal names in the order they
// came; then each child learns its place.
void sortTree(FolderNode &node)
{
    // A file node has no children list, which ends the recursion.
    if (!node.children)
        return;
    auto &children = *node.children;
    // stable_sort keeps equal names in insertion order, which is the order in which the tracks
    // came.
    std::stable_sort(children.begin(), children.end(), [](const auto &a, const auto &b) {
        return text::finderCompare(a->name, b->name) < 0;
    });
    for (size_t i = 0; i < children.size(); ++i) {
        // row must match the position in the vector, because the model's index(), parent() and
        // indexOf() use it as the Qt row.
        children[i]->row = int(i);
        sortTree(*children[i]);
    }
}

} // namespace

std::unique_ptr<FolderNode> build(const QList<Track> &tracks, const std::optional<QString> &root)
{
    // With no root, the top node is named "/" and the prefix is "//". A path like /Music/a.mp3
    // does not start with that prefix, so the whole path is split; the empty part before its
    // leading slash is dropped by SkipEmptyParts.
    const QString rootPath = root ? *root : u"/"_s;
    auto top = std::make_unique<FolderNode>(rootPath, rootPath, std::nullopt);
    const QString prefix = rootPath + u'/';
    // Each folder's children by exact name (no case folding), while building.
    std::unordered_map<const FolderNode *, QHash<QString, FolderNode *>> named;

    for (const Track &track : tracks) {
        const QString &path = track.url;
        // A path under the root loses the root and its slash: root /media/pod and
        // /media/pod/Music/a.mp3 give Music/a.mp3. Other paths are split whole.
        const QStringView relative =
            path.startsWith(prefix) ? QStringView(path).mid(rootPath.size() + 1) : QStringView(path);
        const auto components = relative.split(u'/', Qt::SkipEmptyParts);
        FolderNode *current = top.get();
        for (qsizetype i = 0; i < components.size(); ++i) {
            // The list is created lazily, so a folder gets it when its first child is added.
            if (!current->children)
                current->children.emplace();
            QHash<QString, FolderNode *> &children = named[current];
            const QString component = components[i].toString();
            // A child with the exact same name is reused. A duplicate path therefore adds no
            // second node, and the first track stays.
            if (FolderNode *found = children.value(component)) {
                current = found;
                continue;
            }
            // Only the last component carries the track. Music/Artist/a.mp3 makes Music and Artist
            // folders, and a.mp3 the file.
            const bool last = i == components.size() - 1;
            // The id is the parent's id, a slash and the name, so it depends only on the root and
            // the path. The same path gets the same id in every rebuild, which the view relies on
            // to reopen folders.
            auto node = std::make_unique<FolderNode>(current->id + u'/' + component, component,
                                                     last ? std::optional<Track>(track) : std::nullopt);
            node->parent = current;
            FolderNode *made = node.get();
            current->children->push_back(std::move(node));
            children.insert(component, made);
            current = made;
        }
    }
    // Sorting after all inserts sets every row in the tree.
    sortTree(*top);
    return top;
}

} // namespace folders

namespace {

// Colours and symbols that follow the palette of the view: the codec in the
// secondary colour, "Album" in the accent colour of a borderless button.
class FolderRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), 24)); // the roomier rows of a sidebar list
        return size;
    }

protected:
    // Runs for every painted cell. The name column's icon is replaced here, so it follows the
    // view's own light or dark palette instead of the light icons data() returns.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QPalette &palette = option->palette;
        switch (index.column()) {
        case FolderTreeModel::name: {
            const auto *model = static_cast<const FolderTreeModel *>(index.model());
            const FolderNode *node = model->node(index);
            const bool dark = kit::isDark(palette);
            // Icons are made once per palette kind and kept in the mutable members, since
            // initStyleOption() is const.
            QIcon &folder = dark ? m_darkFolder : m_lightFolder;
            QIcon &note = dark ? m_darkNote : m_lightNote;
            // The folder and note icons for a palette kind are always set together, so testing one
            // of them is enough.
            if (folder.isNull()) {
                folder = kit::symbolIcon(u"folder"_s, kit::blue(palette), 16);
                note = kit::symbolIcon(u"music.note"_s, kit::secondaryText(palette), 16);
            }
            option->icon = node && node->track ? note : folder;
            break;
        }
        case FolderTreeModel::codec:
            option->palette.setColor(QPalette::Text, kit::secondaryText(palette));
            break;
        case FolderTreeModel::album:
            option->palette.setColor(QPalette::Text, kit::blue(palette));
            break;
        }
    }

private:
    mutable QIcon m_lightFolder, m_lightNote, m_darkFolder, m_darkNote;
};

} // namespace

// --- FolderTreeModel ---

FolderTreeModel::FolderTreeModel(QObject *parent) : QAbstractItemModel(parent)
{
    // The icons for DecorationRole use the light palette. The row delegate replaces them when
    // painting.
    const QPalette palette = kit::lightPalette();
    m_folder = kit::symbolIcon(u"folder"_s, kit::blue(palette), 16);
    m_note = kit::symbolIcon(u"music.note"_s, kit::secondaryText(palette), 16);
    // Starts with an empty tree, so m_root is set before any index() or rowCount() call.
    m_root = folders::build({}, std::nullopt);
}

void FolderTreeModel::setTracks(const QList<Track> &tracks, const std::optional<QString> &root)
{
    // The assignment frees the old nodes between begin and end of the reset, so every index
    // pointing into them is invalid afterwards.
    beginResetModel();
    m_root = folders::build(tracks, root);
    m_byId.clear();
    // Walks the whole tree with an explicit stack to fill the id lookup. The root is left out
    // because it is not a row.
    std::vector<FolderNode *> stack{m_root.get()};
    while (!stack.empty()) {
        FolderNode *node = stack.back();
        stack.pop_back();
        if (node != m_root.get())
            m_byId.insert(node->id, node);
        if (node->children) {
            for (auto &child : *node->children)
                stack.push_back(child.get());
        }
    }
    endResetModel();
}

const FolderNode *FolderTreeModel::node(const QModelIndex &index) const
{
    // The internal pointer is the node itself, as set by createIndex() in index(), parent() and
    // indexOf().
    return index.isValid() ? static_cast<const FolderNode *>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::indexOf(const QString &id, int column) const
{
    FolderNode *found = m_byId.value(id);
    // row was set by sortTree(), so this index equals the one index() gives for the same node.
    return found ? createIndex(found->row, column, found) : QModelIndex();
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // An invalid parent means the top level, which is the root's children.
    const FolderNode *owner = parent.isValid() ? node(parent) : m_root.get();
    // Rows or columns out of range, and file nodes (which have no children list), give an invalid
    // index.
    if (!owner || !owner->children || row < 0 || size_t(row) >= owner->children->size() || column < 0
        || column >= columnCount_)
        return QModelIndex();
    return createIndex(row, column, (*owner->children)[size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    const FolderNode *n = node(child);
    // Children of the root have no parent index, because the root is not a row of the model.
    if (!n || !n->parent || n->parent == m_root.get())
        return QModelIndex();
    // Parent indexes are always in column 0.
    return createIndex(n->parent->row, 0, n->parent);
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children, so rows expand from the name cell.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const FolderNode *owner = parent.isValid() ? node(parent) : m_root.get();
    return owner && owner->children ? int(owner->children->size()) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex &) const
{
    return columnCount_;
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    const FolderNode *n = node(index);
    if (!n)
        return QVariant();
    // A node is a file exactly when it has a track.
    const bool file = n->track.has_value();
    switch (index.column()) {
    case name:
        if (role == Qt::DisplayRole)
            return n->name; // a name from the disk, never translated
        if (role == Qt::DecorationRole)
            return file ? m_note : m_folder;
        break;
    case codec:
        // Folders leave the codec and album cells empty.
        if (!file)
            break;
        if (role == Qt::DisplayRole)
            return kit::tr(n->track->info.codec);
        if (role == Qt::FontRole)
            return kit::font(kit::size::caption2);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case album:
        if (!file)
            break;
        if (role == Qt::DisplayRole)
            return kit::tr(u"Album"_s);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        break;
    }
    return QVariant();
}

// --- FolderTreeView ---

FolderTreeView::FolderTreeView(TavoModel *model, Workspace *workspace, QWidget *parent)
    : QWidget(parent), m_model(model), m_workspace(workspace ? workspace : &Workspace::system()),
      m_tree(new FolderTreeModel(this)), m_outline(new QTreeView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outline);

    m_outline->setModel(m_tree);
    m_outline->setHeaderHidden(true);
    m_outline->setUniformRowHeights(true);
    // Rows are never selected or edited. Plain clicks, activation and the context menu do all the
    // work.
    m_outline->setSelectionMode(QAbstractItemView::NoSelection);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outline->setFrameShape(QFrame::NoFrame);
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    m_outline->setMouseTracking(true);
    m_outline->viewport()->setAutoFillBackground(false);
    QHeaderView *header = m_outline->header();
    // The name column stretches. Codec and album keep fixed widths of 60 and 64 pixels at the
    // right.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(FolderTreeModel::name, QHeaderView::Stretch);
    header->setSectionResizeMode(FolderTreeModel::codec, QHeaderView::Fixed);
    header->setSectionResizeMode(FolderTreeModel::album, QHeaderView::Fixed);
    header->resizeSection(FolderTreeModel::codec, 60);
    header->resizeSection(FolderTreeModel::album, 64);

    // The delegate is parented to the outline, which deletes it along with itself.
    m_outline->setItemDelegate(new FolderRowDelegate(m_outline));

    // m_restoring keeps setTracks()'s own re-expansion from touching the set. A user's collapse
    // removes the id, so that folder is not reopened after a rebuild.
    connect(m_outline, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (!m_restoring)
            if (const FolderNode *n = m_tree->node(index))
                m_expanded.insert(n->id);
    });
    connect(m_outline, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!m_restoring)
            if (const FolderNode *n = m_tree->node(index))
                m_expanded.remove(n->id);
    });
    // Only the album column acts on a plain click, and openAlbum() ignores folders.
    connect(m_outline, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == FolderTreeModel::album)
            openAlbum(index);
    });
    // Return or Enter on a file (or what else the platform counts as
    // activating it) opens its album, as the "Album" button does.
    connect(m_outline, &QTreeView::activated, this, &FolderTreeView::openAlbum);
    // Clicking empty space opens no menu. The menu deletes itself when closed.
    connect(m_outline, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_outline->indexAt(pos);
        if (index.isValid())
            contextMenu(index)->popup(m_outline->viewport()->mapToGlobal(pos));
    });
}

void FolderTreeView::setTracks(const QList<Track> &tracks, const std::optional<QString> &root)
{
    // Skips the rebuild, keeping the expanded state, when the same shared list data of the same
    // size and the same root are passed. A different list with equal contents still rebuilds.
    if (m_built && tracks.isSharedWith(m_tracks) && tracks.size() == m_tracks.size() && root == m_root)
        return;
    m_built = true;
    m_tracks = tracks;
    m_root = root;
    m_tree->setTracks(tracks, root);
    // Open again what was open: the ids of the new nodes are those of the old.
    m_restoring = true;
    // Ids that no longer exist give invalid indexes and are skipped, but they stay in m_expanded,
    // so those folders reopen if they come back.
    for (const QString &id : std::as_const(m_expanded)) {
        const QModelIndex index = m_tree->indexOf(id);
        if (index.isValid())
            m_outline->setExpanded(index, true);
    }
    m_restoring = false;
}

void FolderTreeView::openAlbum(const QModelIndex &index)
{
    // Folders do nothing. A file opens the album of its own track.
    const FolderNode *n = m_tree->node(index);
    if (n && n->track)
        m_model->openAlbumContaining(*n->track);
}

QMenu *FolderTreeView::contextMenu(const QModelIndex &index)
{
    // The menu is parented to the view and deleted on close by WA_DeleteOnClose.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const FolderNode *n = m_tree->node(index);
    // A row's id is its path, which goes to the file manager after cleanedPath(). An invalid index
    // gives an empty path.
    const QString path = n ? library::cleanedPath(n->id) : QString();
    // The workspace, model, track and path are copied into the lambdas, so the actions never touch
    // the node, which a rebuild frees.
    Workspace *workspace = m_workspace;
    // The track itself, not its row: the tree may be rebuilt while the menu is open.
    if (n && n->track)
        menu->addAction(kit::tr(u"Otwórz album"_s), this,
                        [model = m_model, track = *n->track] { model->openAlbumContaining(track); });
    // Every row, folder or file, gets the reveal action.
    menu->addAction(kit::tr(u"Pokaż w menedżerze plików"_s), this, [workspace, path] { workspace->reveal({path}); });
    return menu;
}
