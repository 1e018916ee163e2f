#include "ui/shell/filechoosers.h"

#include "localization/applocalizer.h"
#include "media/records.h"
#include "model/tavomodel.h"
#include "platform/scaledimage.h"
#include "ui/kit/kit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Opens `dialog` window-modal and answers once: with what was chosen, or none.
template <typename T, typename Pick>
void ask(QFileDialog *dialog, TavoModel::Answer<T> answer, Pick pick)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer, pick, answered](int result) {
        if (*answered)
            return;
        *answered = true;
        // The window that asked comes back to the front, not whichever one
        // the desktop picks (the main window, over Cover Flow).
        if (QWidget *owner = dialog->parentWidget(); owner && owner->isVisible())
            owner->window()->activateWindow();
        if (result == QDialog::Accepted)
            answer(pick(dialog));
        else
            answer(std::nullopt);
    });
    dialog->open();
}

// The type column names entries in the interface language. Qt's own names
// come from the system's file type catalogue in the language of the system's
// locale, which need not be the interface language. Asked on the dialog's
// reading thread as well.
class InterfaceLanguageTypes : public QFileIconProvider
{
public:
    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return kit::tr(u"Folder"_s);
        const QString suffix = info.suffix().toUpper();
        return suffix.isEmpty() ? kit::tr(u"Plik"_s) : kit::tr(u"Plik %1"_s.arg(suffix));
    }
};

// The size and date columns in the interface language's own way ("4,68 KiB",
// "12.12.2026 21:19" in Polish): Qt writes them as the system's locale would,
// which need not be the interface language.
class InterfaceLanguageColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        constexpr int sizeColumn = 1, dateColumn = 3;
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != sizeColumn && index.column() != dateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex entry = mapToSource(index);
        const QLocale locale(AppLocalizer::language() == u"en"_s ? QLocale::English : QLocale::Polish);
        if (index.column() == dateColumn)
            return locale.toString(files->lastModified(entry), QLocale::ShortFormat);
        // A folder has no size to show, as in Qt's own column.
        return files->isDir(entry) ? QString() : locale.formattedDataSize(files->size(entry));
    }
};

// The labels of the dialog's own fields and its columns, in the interface language.
void labelInInterfaceLanguage(QFileDialog *dialog)
{
    // Dialogs do not own their provider; this one serves them all for the process's life.
    static InterfaceLanguageTypes *types = new InterfaceLanguageTypes;
    dialog->setIconProvider(types);
    dialog->setProxyModel(new InterfaceLanguageColumns(dialog));
    dialog->setLabelText(QFileDialog::LookIn, kit::tr(u"Szukaj w:"_s));
    dialog->setLabelText(QFileDialog::FileType, kit::tr(u"Pliki typu:"_s));
    dialog->setLabelText(QFileDialog::Reject, kit::tr(u"Anuluj"_s));
}

// Qt's texts are put in the interface language before a dialog is built
// with them; the parent passes through.
QWidget *inInterfaceLanguage(QWidget *parent)
{
    filechoosers::followInterfaceLanguage();
    return parent;
}

// A chooser of one name: the desktop's own dialog where there is one, its
// labels in the interface language.
QFileDialog *named(QFileDialog *d)
{
    d->setOption(QFileDialog::DontUseNativeDialog, false);
    labelInInterfaceLanguage(d);
    d->setLabelText(QFileDialog::FileName, kit::tr(u"Nazwa:"_s));
    return d;
}

QFileDialog *dialog(QWidget *window, const QString &title)
{
    return named(new QFileDialog(inInterfaceLanguage(window), title, QDir::homePath()));
}

// The filter of the files with these extensions, under `name`: "Name (*.a *.b)".
QString nameFilter(const QString &name, const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << u"*."_s + extension;
    return name + u" ("_s + patterns.join(u' ') + u')';
}

QFileDialog *fileDialog(QWidget *window, const QString &prompt, const QString &filterName, const QStringList &extensions)
{
    QFileDialog *d = named(new PromptedFileDialog(window, prompt, prompt));
    d->setFileMode(QFileDialog::ExistingFile);
    d->setNameFilters({nameFilter(filterName, extensions)});
    // A name or a path typed at once is taken; the list is a Tab away.
    if (auto *name = d->findChild<QLineEdit *>(u"fileNameEdit"_s))
        name->setFocus();
    return d;
}

// The window a chooser belongs to: the one the user asked from (Cover Flow,
// a sheet), so that it comes back to the front when the chooser closes; the
// main window when none of the application's is active.
QWidget *owner(QWidget *mainWindow)
{
    QWidget *active = QApplication::activeWindow();
    if (active && active->windowType() != Qt::Popup && active->windowType() != Qt::ToolTip)
        return active;
    return mainWindow;
}

std::optional<QString> first(QFileDialog *d)
{
    const QStringList files = d->selectedFiles();
    return files.isEmpty() ? std::optional<QString>() : std::optional<QString>(files.first());
}

} // namespace

// ---------------------------------------------------------------------------

PromptedFileDialog::PromptedFileDialog(QWidget *parent, const QString &title, const QString &acceptLabel)
    : QFileDialog(inInterfaceLanguage(parent), title, QDir::homePath())
    , m_acceptLabel(acceptLabel)
{
    setLabelText(QFileDialog::Accept, acceptLabel);
}

void PromptedFileDialog::changeEvent(QEvent *event)
{
    QFileDialog::changeEvent(event);
    // A change of Qt's texts relabels the dialog's buttons with Qt's own words,
    // the button box after the dialog; the label is put back once all are done.
    if (event->type() == QEvent::LanguageChange)
        QMetaObject::invokeMethod(this, &PromptedFileDialog::keepAcceptLabel, Qt::QueuedConnection);
}

void PromptedFileDialog::keepAcceptLabel()
{
    if (auto *box = findChild<QDialogButtonBox *>(u"buttonBox"_s))
        if (QPushButton *open = box->button(QDialogButtonBox::Open))
            if (open->text() != m_acceptLabel)
                open->setText(m_acceptLabel);
}

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget *parent, const QString &title, const QString &acceptLabel)
    : PromptedFileDialog(parent, title, acceptLabel)
{
    // Only Qt's own dialog lets folders and files be chosen together.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    labelInInterfaceLanguage(this);
    setLabelText(QFileDialog::FileName, kit::tr(u"Pliki i foldery:"_s));
    setLabelText(QFileDialog::Accept, acceptLabel);
    // Room for the names and their details without widening the columns by hand:
    // the places beside the list wide enough for their names in either
    // language, the details' name column taking what the others leave.
    resize(kit::fittedToScreen({820, 520}, parent ? parent : this));
    if (auto *splitter = findChild<QSplitter *>(u"splitter"_s); splitter && splitter->count() == 2)
        splitter->setSizes({170, width() - 170});
    if (auto *details = findChild<QTreeView *>(u"treeView"_s)) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Folders are always listed; the filter narrows only the files beside them.
    QStringList extensions = audioExtensions().values();
    std::sort(extensions.begin(), extensions.end());
    setNameFilters({nameFilter(kit::tr(u"Pliki audio"_s), extensions), kit::tr(u"Wszystkie pliki"_s) + u" (*)"_s});

    // The dialog renames its accept button "Open" while a folder is selected,
    // as its accept would enter the folder; here it adds it, so the label stays.
    // The dialog relabels first, in its own handlers; this runs after them.
    for (auto *view : {static_cast<QAbstractItemView *>(findChild<QListView *>(u"listView"_s)),
                       static_cast<QAbstractItemView *>(findChild<QTreeView *>(u"treeView"_s))}) {
        if (view && view->selectionModel()) {
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &PromptedFileDialog::keepAcceptLabel, Qt::QueuedConnection);
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &FilesAndFoldersDialog::showChosenNames, Qt::QueuedConnection);
        }
    }
    if (auto *name = findChild<QLineEdit *>(u"fileNameEdit"_s))
        connect(name, &QLineEdit::textChanged, this, &PromptedFileDialog::keepAcceptLabel, Qt::QueuedConnection);
    connect(this, &QFileDialog::directoryEntered, this, &PromptedFileDialog::keepAcceptLabel, Qt::QueuedConnection);
    connect(this, &QFileDialog::currentChanged, this, &PromptedFileDialog::keepAcceptLabel, Qt::QueuedConnection);
}

void FilesAndFoldersDialog::showChosenNames()
{
    // The dialog's own handler names only the selected files; here folders are
    // taken too, so the field names all of them. What the user is typing stays.
    auto *list = findChild<QListView *>(u"listView"_s);
    auto *name = findChild<QLineEdit *>(u"fileNameEdit"_s);
    if (!list || !list->selectionModel() || !name || name->hasFocus())
        return;
    QStringList names;
    for (const QModelIndex &index : list->selectionModel()->selectedRows())
        names << index.data().toString();
    if (names.isEmpty())
        return;
    const QString text = names.size() == 1 ? names.first() : u'"' + names.join(u"\" \""_s) + u'"';
    if (name->text() != text)
        name->setText(text);
}

QStringList FilesAndFoldersDialog::chosen() const
{
    QStringList files = selectedFiles();
    // Names typed with folders selected above them come as they are.
    for (QString &file : files)
        file = QDir::cleanPath(QDir(directory()).absoluteFilePath(file));
    files.removeDuplicates();
    return files;
}

void FilesAndFoldersDialog::accept()
{
    const QStringList files = chosen();
    if (files.isEmpty())
        return;
    // A name that names nothing is left for the dialog to report as it does.
    for (const QString &file : files) {
        if (!QFileInfo::exists(file)) {
            QFileDialog::accept();
            return;
        }
    }
    // Not the dialog's own accept: that would open a selected folder instead of taking it.
    QDialog::accept();
}

// ---------------------------------------------------------------------------

namespace filechoosers {

QStringList imageExtensions()
{
    // What pictures are read in; any other format (an SVG, HEIC) would be
    // offered only to fail once chosen.
    return ScaledImage::extensions();
}

void followInterfaceLanguage()
{
    // The localizer owns the one set of Qt's catalogues, so a change of
    // language later takes away whatever a chooser put in force here.
    AppLocalizer::applyQtTranslations();
}

void install(TavoModel *model, QWidget *window)
{
    QPointer<QWidget> parent(window);

    // Music comes as any mix of files and folders, several at once.
    model->setFilesChooser(TavoModel::FilesChooser([parent](const QString &prompt, TavoModel::Answer<QStringList> answer) {
        auto *d = new FilesAndFoldersDialog(owner(parent), prompt, prompt);
        ask<QStringList>(d, std::move(answer), [](QFileDialog *dialog) {
            return std::optional<QStringList>(static_cast<FilesAndFoldersDialog *>(dialog)->chosen());
        });
    }));
    model->setFolderChooser(TavoModel::FolderChooser(
        [parent](const QString &prompt, const QString &message, TavoModel::Answer<QString> answer) {
            auto *d = dialog(owner(parent), message);
            d->setFileMode(QFileDialog::Directory);
            d->setOption(QFileDialog::ShowDirsOnly, true);
            d->setLabelText(QFileDialog::Accept, prompt);
            ask<QString>(d, std::move(answer), first);
        }));
    model->setImageChooser(TavoModel::ImageChooser([parent](const QString &prompt, TavoModel::Answer<QString> answer) {
        ask<QString>(fileDialog(owner(parent), prompt, kit::tr(u"Obrazy"_s), imageExtensions()), std::move(answer),
                     first);
    }));
    model->setPackageChooser(TavoModel::PackageChooser([parent](const QString &prompt, TavoModel::Answer<QString> answer) {
        ask<QString>(fileDialog(owner(parent), prompt, kit::tr(u"Pakiety ZIP"_s), {u"zip"_s}), std::move(answer),
                     first);
    }));
}

} // namespace filechoosers
