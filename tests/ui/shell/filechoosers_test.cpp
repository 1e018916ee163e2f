// The music chooser as a person uses it: several files and a folder picked
// together in one dialog, every track of them queued; cancelling adds nothing;
// the dialog speaks the interface language.

#include "ui/shell/filechoosers.h"

#include "localization/applocalizer.h"
#include "support/pagetesting.h"
#include "support/qtprinters.h"
#include "ui/kit/kit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QImageReader>
#include <QPointer>
#include <QLabel>
#include <QFileInfo>
#include <QLocale>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// Folder of sample recordings; the trailing slash lets a file name be appended by plain
// concatenation, as in audio + "tagged.mp3".
const QString audio = QStringLiteral(VONTARO_TEST_DATA_DIR "/audio/");

// Fixture: a shown top-level window with the file choosers installed on it, and a temporary music
// folder. The tests find every dialog as a child of `window`, so dialogs opened through the model
// end up under it.
class MusicChooser : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The choosers are installed only once the window is exposed. Every test's dialog lookup
        // goes through `window`.
        filechoosers::install(model.get(), &window);
        // Two loose files, a folder of two tracks, and one more file that stays unchosen.
        const QDir root(music.path());
        root.mkpath(u"Album"_s);
        ASSERT_TRUE(QFile::copy(audio + u"tagged.mp3"_s, root.filePath(u"one.mp3"_s)));
        ASSERT_TRUE(QFile::copy(audio + u"tagged.flac"_s, root.filePath(u"two.flac"_s)));
        // "left out.ogg" sits beside the chosen entries but is never picked. A test that queued it
        // would count five tracks instead of four. Its name also holds a space.
        ASSERT_TRUE(QFile::copy(audio + u"vorbis.ogg"_s, root.filePath(u"left out.ogg"_s)));
        // The two tracks inside Album are what choosing the folder adds. So the folder plus the
        // two loose files make four tracks.
        ASSERT_TRUE(QFile::copy(audio + u"wav24.wav"_s, root.filePath(u"Album/a.wav"_s)));
        ASSERT_TRUE(QFile::copy(audio + u"opus.opus"_s, root.filePath(u"Album/b.opus"_s)));
    }
    void TearDown() override
    {
        window.hide();
        PageTest::TearDown();
    }

    // Asks the model to import music, then polls until a FilesAndFoldersDialog under `window`
    // exists and is visible. The assignment inside the lambda keeps the last one found. If the
    // wait gives up, the result may be null, which is why every caller asserts on it.
    FilesAndFoldersDialog *openChooser()
    {
        model->importMusic();
        FilesAndFoldersDialog *dialog = nullptr;
        waitFor([&] { return (dialog = window.findChild<FilesAndFoldersDialog *>()) && dialog->isVisible(); });
        return dialog;
    }

    // Points the dialog at the temporary folder and finds Qt's own list view by its object name.
    // It waits until every wanted name has a row. The list is returned even if the wait ran out;
    // row() then gives invalid indexes.
    QListView *listIn(FilesAndFoldersDialog *dialog, const QStringList &names)
    {
        dialog->setDirectory(music.path());
        auto *list = dialog->findChild<QListView *>(u"listView"_s);
        // The folder's entries are read in the background.
        waitFor([&] {
            return std::all_of(names.cbegin(), names.cend(), [&](const QString &name) { return row(list, name).isValid(); });
        });
        return list;
    }

    // Linear search of the root's children by the display text of column 0, matched exactly. The
    // first match wins, and an invalid index means no such entry (yet).
    static QModelIndex row(QListView *list, const QString &name)
    {
        const QModelIndex root = list->rootIndex();
        for (int r = 0; r < list->model()->rowCount(root); ++r)
            if (list->model()->index(r, 0, root).data().toString() == name)
                return list->model()->index(r, 0, root);
        return {};
    }

    // A click on the first, Ctrl+clicks on the others, as a person picks several.
    static void pick(QListView *list, const QStringList &names)
    {
        // The plain first click replaces whatever was selected. Each later Ctrl+click adds to the
        // selection. scrollTo comes first so that visualRect lies inside the viewport where the
        // click lands.
        bool firstClick = true;
        for (const QString &name : names) {
            const QModelIndex index = row(list, name);
            list->scrollTo(index);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, firstClick ? Qt::NoModifier : Qt::ControlModifier,
                              list->visualRect(index).center());
            firstClick = false;
        }
    }

    // The button with the Open role in Qt's button box. Its text is checked against the app's
    // prompt, not Qt's "Open".
    static QPushButton *acceptButton(FilesAndFoldersDialog *dialog)
    {
        return dialog->findChild<QDialogButtonBox *>(u"buttonBox"_s)->button(QDialogButtonBox::Open);
    }

    QTemporaryDir music;
    QWidget window;
};

TEST_F(MusicChooser, twoFilesAndAFolderChosenTogetherAreAllQueued)
{
    FilesAndFoldersDialog *dialog = openChooser();
    ASSERT_TRUE(dialog);
    QListView *list = listIn(dialog, {u"one.mp3"_s, u"two.flac"_s, u"Album"_s});
    // Picked in an order different from the listing, so the sorted comparison below does not
    // depend on click order.
    pick(list, {u"one.mp3"_s, u"Album"_s, u"two.flac"_s});
    // Lets the selection changes reach the dialog before chosen() is read.
    QApplication::processEvents();
    const QDir root(music.path());
    // Already in sorted order. The paths share the root, so they sort by the last part, and
    // uppercase 'A' sorts before lowercase: Album, one.mp3, two.flac.
    QStringList expected{root.filePath(u"Album"_s), root.filePath(u"one.mp3"_s), root.filePath(u"two.flac"_s)};
    QStringList chosen = dialog->chosen();
    chosen.sort();
    EXPECT_EQ(chosen, expected);
    // A folder among the selection does not turn the button into "Open".
    QPushButton *accept = acceptButton(dialog);
    ASSERT_TRUE(accept && accept->isEnabled());
    // No setLanguage call has been made here, and the prompt is the Polish one.
    EXPECT_EQ(accept->text(), u"Dodaj muzykę"_s);

    QTest::mouseClick(accept, Qt::LeftButton);
    // Four tracks: one.mp3, two.flac, and Album's a.wav and b.opus. Waiting for !busy as well
    // makes sure the import has finished before the queue is read.
    ASSERT_TRUE(waitFor([&] { return model->tracks().size() == 4 && !model->busy(); }));
    QStringList queued;
    for (const Track &track : model->tracks()) {
        // Every imported track must also be queued. The track's url is printed when one is not.
        EXPECT_TRUE(model->queued().contains(track.id)) << track.url.toStdString();
        queued << QFileInfo(track.url).fileName();
    }
    queued.sort();
    EXPECT_EQ(queued, QStringList({u"a.wav"_s, u"b.opus"_s, u"one.mp3"_s, u"two.flac"_s}));
}

TEST_F(MusicChooser, aFolderNamedInTheNameFieldIsTakenNotOpened)
{
    FilesAndFoldersDialog *dialog = openChooser();
    ASSERT_TRUE(dialog);
    listIn(dialog, {u"Album"_s});
    auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(name);
    // Typing the folder's name and accepting must take the folder rather than navigate into it.
    name->setText(u"Album"_s);
    QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
    // Two tracks: the folder's a.wav and b.opus, and nothing from the top level.
    ASSERT_TRUE(waitFor([&] { return model->tracks().size() == 2 && !model->busy(); }));
    EXPECT_EQ(model->queued().size(), 2);
}

// The name field names every selected entry, folders as well as files, and
// the accept button still takes them all.
TEST_F(MusicChooser, theNameFieldNamesEverySelectedEntryFoldersToo)
{
    // Made before the dialog opens, so its listing includes the empty folder.
    ASSERT_TRUE(QDir(music.path()).mkpath(u"Second"_s));
    FilesAndFoldersDialog *dialog = openChooser();
    ASSERT_TRUE(dialog);
    QListView *list = listIn(dialog, {u"Album"_s, u"Second"_s, u"one.mp3"_s});
    // The entries are picked in the list, which has the focus then; what is
    // typed into the name field is never overwritten.
    dialog->setViewMode(QFileDialog::List);
    list->setFocus();
    pick(list, {u"Album"_s, u"one.mp3"_s, u"Second"_s});
    auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(name);
    // Several selected names are each written in quotes, so three names give six quote marks. The
    // wait covers the field being filled after the selection changes.
    ASSERT_TRUE(waitFor([&] { return name->text().count(u'"') == 6; })) << name->text().toStdString();
    QStringList shown;
    // Splitting `"Album" "one.mp3" "Second"` on quotes gives empty and blank pieces between the
    // names. Only the three names survive the trimmed-empty check.
    for (const QString &part : name->text().split(u'"'))
        if (!part.trimmed().isEmpty())
            shown << part;
    shown.sort();
    // Uppercase sorts first: Album, Second, one.mp3.
    EXPECT_EQ(shown, (QStringList{u"Album"_s, u"Second"_s, u"one.mp3"_s}));
    // What the field shows selects nothing else and drops nothing.
    const QDir root(music.path());
    QStringList chosen = dialog->chosen();
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{root.filePath(u"Album"_s), root.filePath(u"Second"_s), root.filePath(u"one.mp3"_s)}));
    EXPECT_EQ(acceptButton(dialog)->text(), u"Dodaj muzykę"_s);
    // The QPointer turns null only when the dialog is destroyed. The wait below passes only if
    // rejecting deletes the dialog, not merely hides it.
    QPointer<FilesAndFoldersDialog> open(dialog);
    dialog->reject();
    ASSERT_TRUE(waitFor([&] { return !open; }));
}

// The choosers of one file: the accept button reads the prompt the model
// gives, the focus starts in the name field, and pictures are offered only in
// the formats the image readers installed here decode.
TEST_F(MusicChooser, theChoosersOfOneFileReadTheirPromptAndOfferWhatCanBeRead)
{
    // The theme choosers need a selected device; the theme file lives under its root.
    model->select(Device::inspect(device.root()));
    ASSERT_TRUE(model->device());
    Album album;
    album.artist = u"Artist"_s;
    album.title = u"Album"_s;
    // One default track, so the album is not empty.
    album.tracks = {Track{}};
    Theme theme;
    theme.url = device.path(u".rockbox/themes/Cabbie.cfg"_s);
    // prompt and english are the expected titles and accept texts in Polish and English. images is
    // true when the single name filter should list picture formats, and false when it should be
    // *.zip.
    struct Chooser {
        QString prompt;
        std::function<void()> ask;
        QString english;
        bool images;
    };
    const Chooser choosers[] = {
        {u"Dodaj okładkę"_s, [&] { model->chooseArtwork(album, false, false); }, u"Add Cover"_s, true},
        {u"Dodaj zrzut motywu"_s, [&] { model->chooseThemePreview(theme); }, u"Add Theme Screenshot"_s, true},
        {u"Zainstaluj motyw"_s, [&] { model->installTheme(); }, u"Install Theme"_s, false},
    };
    // Lowercased names of the formats the installed image readers decode. Every offered pattern
    // must be among them.
    QStringList readable;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        readable << QString::fromLatin1(format).toLower();
    for (const QString &language : {u"pl"_s, u"en"_s}) {
        setLanguage(language);
        for (const Chooser &c : choosers) {
            SCOPED_TRACE(c.prompt.toStdString() + " " + language.toStdString());
            c.ask();
            QFileDialog *dialog = nullptr;
            ASSERT_TRUE(waitFor([&] {
                // Whichever visible file dialog is found last is kept.
                for (QFileDialog *d : window.findChildren<QFileDialog *>())
                    if (d->isVisible())
                        dialog = d;
                return dialog != nullptr;
            }));
            // Waits for the dialog to be active, so the focus check on the name field below can
            // hold.
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            const QString shown = language == u"pl"_s ? c.prompt : c.english;
            EXPECT_EQ(dialog->windowTitle(), shown);
            QPushButton *accept = dialog->findChild<QDialogButtonBox *>(u"buttonBox"_s)->button(QDialogButtonBox::Open);
            ASSERT_TRUE(accept);
            // Qt's texts changed with the language meanwhile; the prompt is back at once.
            EXPECT_TRUE(waitFor([&] { return accept->text() == shown; })) << accept->text().toStdString();
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
            EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == name; }));
            ASSERT_EQ(dialog->nameFilters().size(), 1);
            const QString filter = dialog->nameFilters().first();
            // Takes the text between the first '(' and the last character. For "Images (*.jpg
            // *.png)" it yields "*.jpg *.png".
            const QString patterns = filter.mid(filter.indexOf(u'(') + 1).chopped(1);
            if (c.images) {
                EXPECT_TRUE(filter.startsWith(language == u"pl"_s ? u"Obrazy ("_s : u"Images ("_s)) << filter.toStdString();
                for (const QString &pattern : patterns.split(u' ')) {
                    ASSERT_TRUE(pattern.startsWith(u"*."_s)) << pattern.toStdString();
                    // mid(2) drops the "*." prefix, so "*.png" is looked up as "png".
                    EXPECT_TRUE(readable.contains(pattern.mid(2))) << pattern.toStdString();
                }
                for (const QString &common : {u"*.jpg"_s, u"*.jpeg"_s, u"*.png"_s, u"*.bmp"_s})
                    EXPECT_TRUE(patterns.split(u' ').contains(common)) << common.toStdString();
                EXPECT_FALSE(patterns.contains(u"heic"_s));
                // Read by no reader of pictures from outside: it would load the files it names.
                EXPECT_FALSE(patterns.contains(u"svg"_s));
            } else {
                EXPECT_EQ(patterns, u"*.zip"_s);
            }
            QPointer<QFileDialog> open(dialog);
            dialog->reject();
            ASSERT_TRUE(waitFor([&] { return !open; }));
        }
    }
    // After both languages' choosers were rejected, the model must not be left busy.
    EXPECT_FALSE(model->busy());
}

TEST_F(MusicChooser, cancellingAddsNothing)
{
    FilesAndFoldersDialog *dialog = openChooser();
    ASSERT_TRUE(dialog);
    QListView *list = listIn(dialog, {u"one.mp3"_s});
    // One file is selected before cancelling, so the cancel is tested with a selection present.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row(list, u"one.mp3"_s)).center());
    QPointer<FilesAndFoldersDialog> open(dialog);
    // Escape rejects the dialog; the wait then requires it to be destroyed.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !open; }));
    // Lets any queued reaction to the rejection run before the model is checked.
    QApplication::processEvents();
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(model->tracks().isEmpty());
    EXPECT_TRUE(model->queued().isEmpty());
}

TEST_F(MusicChooser, qtTextsTurnEnglishWithTheLanguageAfterAChooserWasOpenInPolish)
{
    setLanguage(u"pl"_s);
    FilesAndFoldersDialog *dialog = openChooser();
    ASSERT_TRUE(dialog);
    QPointer<FilesAndFoldersDialog> open(dialog);
    dialog->reject();
    ASSERT_TRUE(waitFor([&] { return !open; }));

    // A change of language puts Qt's texts in it, as the window does.
    setLanguage(u"en"_s);
    // Re-applies Qt's own translations for the now-English interface. A fresh widget built after
    // this must show English texts.
    AppLocalizer::applyQtTranslations();
    QLineEdit field;
    // The caller owns the menu that createStandardContextMenu returns; the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList items;
    for (const QAction *action : menu->actions())
        items << action->text().section(u'\t', 0, 0); // without the shortcut
    // "&Copy" is the English text with its mnemonic marker. "S&kopiuj" would mean the Polish
    // translation from the earlier dialog had stayed.
    EXPECT_TRUE(items.contains(u"&Copy"_s)) << items.join(u" | "_s).toStdString();
    EXPECT_FALSE(items.contains(u"S&kopiuj"_s));
}

TEST_F(MusicChooser, theDialogSpeaksTheInterfaceLanguage)
{
    for (const QString &language : {u"pl"_s, u"en"_s}) {
        setLanguage(language);
        // Each language opens its own dialog, which is rejected and destroyed at the end of the
        // iteration.
        FilesAndFoldersDialog *dialog = openChooser();
        ASSERT_TRUE(dialog);
        QStringList labels;
        // Hidden labels are skipped, so only the texts a user sees count.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisible())
                labels << label->text();
        const QString cancel = dialog->findChild<QDialogButtonBox *>(u"buttonBox"_s)->button(QDialogButtonBox::Cancel)->text();
        if (language == u"pl"_s) {
            EXPECT_TRUE(labels.contains(u"Szukaj w:"_s)) << labels.join(u'|').toStdString();
            EXPECT_TRUE(labels.contains(u"Pliki i foldery:"_s));
            EXPECT_EQ(cancel, u"Anuluj"_s);
            EXPECT_EQ(acceptButton(dialog)->text(), u"Dodaj muzykę"_s);
        } else {
            EXPECT_TRUE(labels.contains(u"Look in:"_s)) << labels.join(u'|').toStdString();
            EXPECT_TRUE(labels.contains(u"Files and folders:"_s));
            EXPECT_EQ(cancel, u"Cancel"_s);
            EXPECT_EQ(acceptButton(dialog)->text(), u"Add Music"_s);
        }
        listIn(dialog, {u"Album"_s, u"one.mp3"_s});
        // The details' type column names folders and files in the interface
        // language too, whatever language the system's locale speaks.
        dialog->setViewMode(QFileDialog::Detail);
        auto *details = dialog->findChild<QTreeView *>(u"treeView"_s);
        ASSERT_TRUE(details);
        const QAbstractItemModel *entries = details->model();
        const auto cellOf = [&](const QString &name, int column) {
            const QModelIndex root = details->rootIndex();
            for (int r = 0; r < entries->rowCount(root); ++r)
                if (entries->index(r, 0, root).data().toString() == name)
                    return entries->index(r, column, root).data().toString();
            return QString();
        };
        // Column 2 holds the type. Column 1 holds the size and column 3 the date, as the checks
        // below use them.
        const auto typeOf = [&](const QString &name) { return cellOf(name, 2); };
        // Type texts may come in after the rows do, so the check waits until both cells are
        // filled.
        ASSERT_TRUE(waitFor([&] { return !typeOf(u"one.mp3"_s).isEmpty() && !typeOf(u"Album"_s).isEmpty(); }));
        const bool polish = language == u"pl"_s;
        EXPECT_EQ(typeOf(u"one.mp3"_s), polish ? u"Plik MP3"_s : u"MP3 file"_s);
        EXPECT_EQ(typeOf(u"two.flac"_s), polish ? u"Plik FLAC"_s : u"FLAC file"_s);
        // "Folder" is the same word in both languages.
        EXPECT_EQ(typeOf(u"Album"_s), u"Folder"_s);
        EXPECT_EQ(entries->headerData(2, Qt::Horizontal).toString(), polish ? u"Rodzaj"_s : u"Type"_s);
        // Sizes and dates likewise, whatever the system's locale writes.
        const QLocale locale(polish ? QLocale::Polish : QLocale::English);
        const QFileInfo one(dialog->directory().filePath(u"one.mp3"_s));
        // Size and date are formatted by the interface language's locale, not the system's.
        // Folders show no size.
        EXPECT_EQ(cellOf(u"one.mp3"_s, 1), locale.formattedDataSize(one.size()));
        EXPECT_EQ(cellOf(u"one.mp3"_s, 3), locale.toString(one.lastModified(), QLocale::ShortFormat));
        EXPECT_EQ(cellOf(u"Album"_s, 1), QString());
        // Qt's texts changed with the language meanwhile, and the view; the
        // accept button keeps (or gets back at once) its label.
        const QString label = polish ? u"Dodaj muzykę"_s : u"Add Music"_s;
        // Switching to the detail view may re-set Qt's texts; the prompt must win again.
        EXPECT_TRUE(waitFor([&] { return acceptButton(dialog)->text() == label; })) << acceptButton(dialog)->text().toStdString();
        // Every column shows its whole header and the dates whole.
        for (int column = 1; column < details->header()->count(); ++column) {
            const QString title = entries->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(details->header()->sectionSize(column), details->header()->fontMetrics().horizontalAdvance(title))
                << title.toStdString();
        }
        // The first row's date cell must fit whole in its section, not only its header.
        const QModelIndex first = details->model()->index(0, 3, details->rootIndex());
        EXPECT_GE(details->header()->sectionSize(3),
                  details->fontMetrics().horizontalAdvance(first.data().toString()));
        // Screenshots in both palettes, named by language and appearance.
        for (bool dark : {false, true}) {
            dialog->setPalette(dark ? kit::darkPalette() : kit::lightPalette());
            QApplication::processEvents();
            EXPECT_TRUE(dialog->grab().save(
                screenshotPath(u"musicchooser-%1-%2.png"_s.arg(language, dark ? u"dark"_s : u"light"_s))));
        }
        QPointer<FilesAndFoldersDialog> open(dialog);
        dialog->reject();
        ASSERT_TRUE(waitFor([&] { return !open; }));
    }
}

} // namespace
