// The main window as a person meets it: the sidebar, the transfer bar, the
// inspector, the menus and the language switch, driven by clicks offscreen.

#include "device/ipodillustration.h"
#include "localization/applocalizer.h"
#include "support/mainwindowfixture.h"
#include "ui/album/albumdetail.h"
#include "ui/album/coversearchview.h"
#include "ui/coverflow/coverflowview.h"
#include "ui/coverflow/coverflowwindow.h"
#include "ui/kit/kit.h"
#include "ui/shell/filechoosers.h"
#include "ui/shell/inspector.h"
#include "ui/shell/ipodview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/transferbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

namespace {

// Writes a grab of the widget to the build tree's screenshots folder as name.png. mkpath does
// nothing if the folder already exists. The save result is checked, so a failed write fails the
// test instead of passing silently.
void savePng(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(VONTARO_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    // Layouts settle through posted events.
    QApplication::processEvents();
    // A second pass handles events that the first pass posted, such as layout requests raised by a
    // resize, so the grab sees the settled geometry.
    QApplication::processEvents();
    EXPECT_TRUE(widget->grab().save(folder + u'/' + name + u".png"_s));
}

// Every text a person can see in the window and its menus.
QStringList visibleTexts(QMainWindow *window)
{
    // Starts with the window title. Only widgets visible relative to the window count, so pages of
    // other sections add nothing. Labels and buttons give their text and tooltip, combo boxes give
    // every item and not only the current one, and any other widget gives its tooltip.
    QStringList texts{window->windowTitle()};
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text() << label->toolTip();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text() << button->toolTip();
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        else
            texts << w->toolTip();
    }
    // Menu bar entries and the items one level down are taken whether or not they are visible.
    // Deeper submenus are not walked.
    for (QAction *a : window->menuBar()->actions()) {
        texts << a->text();
        if (a->menu())
            for (QAction *item : a->menu()->actions())
                texts << item->text();
    }
    // Every visible action owned anywhere in the window is added as well. This can repeat menu
    // texts, which does no harm because callers test each entry on its own.
    for (QAction *a : window->findChildren<QAction *>())
        if (a->isVisible())
            texts << a->text() << a->toolTip();
    // Unset tooltips and texts come in as empty strings and are dropped here.
    texts.removeAll(QString());
    return texts;
}

// True when any character is one of these diacritic letters in either case. A Polish text made
// only of plain letters passes unnoticed, so the check catches only texts that use them.
bool hasPolishLetters(const QString &text)
{
    static const QString letters = u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"_s;
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return letters.contains(c); });
}

// The fixture supplies model, workspace, device, library, connectDevice and the wait helpers. A
// window exists only after open or after a test builds one itself.
class MainWindowTest : public MainWindowFixture
{
protected:
    // Builds the window over the fixture's model and its recording workspace, shows it and waits
    // until it is exposed, so that clicks and grabs reach a mapped window.
    void open()
    {
        window = std::make_unique<MainWindow>(model.get(), &workspace);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Makes three library tracks, Artist/Album/1.mp3 to 3.mp3, sets them as the model's tracks and
    // queues every id, so the queue holds exactly three. The tracks are returned so callers can
    // reuse their ids.
    QList<Track> queueThree()
    {
        QList<Track> tracks;
        for (int i = 1; i <= 3; ++i)
            tracks << libraryTrack(library(u"Artist/Album/%1.mp3"_s.arg(i)), u"Artist"_s, u"Album"_s, 1, i);
        model->setTracks(tracks);
        TavoModel::UuidSet ids;
        for (const Track &t : tracks)
            ids.insert(t.id);
        model->setQueued(ids);
        return tracks;
    }
};

TEST_F(MainWindowTest, aTransferFromTheWindowThenTheWholeWindowInEnglish)
{
    // One theme config on the device should make the model list exactly one theme, which the
    // inspector reports in its singular form further down.
    device.writeFile(u".rockbox/themes/Cabbie.cfg"_s, "wps: /.rockbox/wps/cabbie.wps\n");
    connectDevice();
    // Themes are found after the connect finishes rather than during it, so the test waits before
    // opening the window.
    ASSERT_TRUE(waitUntil([&] { return model->themes().size() == 1; }));
    queueThree();
    open();

    EXPECT_EQ(window->size(), MainWindow::defaultSize);
    // The menu bar is inside the window, within the smallest size.
    EXPECT_EQ(window->minimumSizeHint(), MainWindow::minimumContentSize);
    EXPECT_EQ(window->sidebar()->width(), 205);
    QStringList order;
    // sections::all gives the sidebar's top-to-bottom order. The expected labels are the Polish
    // ones in effect when the test starts.
    for (Section s : sections::all)
        order << window->sidebar()->button(s)->text();
    EXPECT_EQ(order, (QStringList{u"Twój iPod"_s, u"Muzyka"_s, u"Playlisty"_s, u"Motywy"_s, u"Kopie zapasowe"_s,
                                  u"Porządek"_s, u"Poradnik"_s}));
    EXPECT_TRUE(window->sidebar()->button(Section::music)->chosen());
    EXPECT_FALSE(window->sidebar()->button(Section::device)->chosen());
    EXPECT_EQ(window->transferBar()->title()->text(), u"Gotowe do wgrania"_s);
    // The expected text comes from the same summaryText function, so this checks the wiring to the
    // queue count (3) and its bytes, not the wording.
    EXPECT_EQ(window->transferBar()->summary()->text(), TransferBar::summaryText(3, model->queueBytes()));
    EXPECT_EQ(window->inspector()->themeCount()->text(), u"1 zainstalowany motyw"_s);

    // The device page takes the inspector's place.
    QTest::mouseClick(window->sidebar()->button(Section::device), Qt::LeftButton);
    EXPECT_EQ(model->section(), Section::device);
    EXPECT_FALSE(window->inspector()->isVisible());
    QTest::mouseClick(window->sidebar()->button(Section::music), Qt::LeftButton);
    EXPECT_TRUE(window->inspector()->isVisible());

    // The title and send button change at once on the click, before any work is done. The result
    // is checked only after waitUntilIdle.
    QTest::mouseClick(window->transferBar()->sendButton(), Qt::LeftButton);
    EXPECT_EQ(window->transferBar()->title()->text(), u"Pracuję…"_s);
    EXPECT_FALSE(window->transferBar()->sendButton()->isEnabled());
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_EQ(model->status(), u"Wgrano: 3. Pominięto identyczne: 0."_s);
    EXPECT_EQ(device.entriesBelow(u"Music"_s).filter(u".mp3"_s).size(), 3);
    // The result alert appears later than the status change, so the test waits for the box instead
    // of checking it at once.
    ASSERT_TRUE(waitUntil([&] { return window->alertBox() && window->alertBox()->isVisible(); }));
    EXPECT_TRUE(window->alertBox()->informativeText().startsWith(u"Wgrano: 3. Pominięto identyczne: 0."_s));
    savePng(window.get(), u"mainwindow-pl-light"_s);
    // "OK" clears the model's alert.
    QTest::mouseClick(window->alertBox()->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(model->alert());

    // The sidebar's picker switches to English; its own widget goes with the old content.
    QSignalSpy rebuilt(window.get(), &MainWindow::rebuilt);
    QComboBox *picker = window->sidebar()->languagePicker();
    // setCurrentIndex alone does not emit activated, which only a user's choice does. The test
    // emits it itself to act as that choice. Index 1 is English, as the checks below show.
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    ASSERT_TRUE(rebuilt.wait(5000));
    EXPECT_EQ(Defaults::string(u"appLanguage"_s), u"en"_s);
    EXPECT_EQ(window->sidebar()->button(Section::music)->text(), u"Music"_s);
    // The same Polish result text is raised as an alert again. After the switch the box is
    // expected to show it with no Polish letters.
    model->setAlert(u"Wgrano: 3. Pominięto identyczne: 0."_s);
    ASSERT_TRUE(waitUntil([&] { return window->alertBox() && window->alertBox()->isVisible(); }));
    // Each section is shown in turn, and processEvents lets its page replace the last one before
    // the texts are gathered. Every failure names the section and the offending text.
    for (Section s : {Section::music, Section::playlists, Section::themes, Section::backups, Section::quality,
                      Section::guide, Section::device}) {
        model->setSection(s);
        QApplication::processEvents();
        for (const QString &text : visibleTexts(window.get()))
            EXPECT_FALSE(hasPolishLetters(text)) << qPrintable(sections::rawValue(s)) << ": " << qPrintable(text);
    }
    EXPECT_FALSE(hasPolishLetters(window->alertBox()->informativeText()))
        << qPrintable(window->alertBox()->informativeText());
    model->setSection(Section::music);
    QApplication::processEvents();
    savePng(window.get(), u"mainwindow-en-light"_s);
    // Clearing the model's alert destroys the box, so alertBox returns null rather than a hidden
    // box.
    model->setAlert(std::nullopt);
    EXPECT_FALSE(window->alertBox());

    // And back through the menu.
    window->action(u"Polski"_s)->trigger();
    ASSERT_TRUE(rebuilt.wait(5000));
    EXPECT_EQ(window->sidebar()->button(Section::music)->text(), u"Muzyka"_s);
}

// What Qt itself writes on a file chooser and in a text field's menu, without
// the "&" of mnemonics and the shortcut after a tab.
QStringList qtsOwnTexts()
{
    // Keeps the text before the first tab and removes every '&'. For example, "&Undo\tCtrl+Z"
    // becomes "Undo".
    auto clean = [](QString text) { return text.section(u'\t', 0, 0).remove(u'&'); };
    QStringList texts;
    QFileDialog chooser;
    // Only a non-native dialog is made of Qt widgets that can be searched. A native one would give
    // no children to read.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    // The dialog is shown and events are processed so it builds its views and header models before
    // they are read.
    chooser.show();
    QApplication::processEvents();
    for (QWidget *w : chooser.findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << clean(label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << clean(button->text());
        else if (auto *header = qobject_cast<QHeaderView *>(w); header && header->model())
            for (int i = 0; i < header->count(); ++i)
                texts << header->model()->headerData(i, header->orientation()).toString();
    }
    QLineEdit field(u"Kwiat Jabłoni"_s);
    field.selectAll();
    // The caller owns the menu that createStandardContextMenu returns, so the unique_ptr deletes
    // it. A new menu is built on each call, so it carries the translations in force at that
    // moment.
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    for (QAction *action : menu->actions())
        texts << clean(action->text());
    texts.removeAll(QString());
    return texts;
}

// Qt's own texts speak the interface language, and follow a switch at once.
TEST_F(MainWindowTest, qtsOwnTextsFollowTheLanguage)
{
    // Setup installs Qt's catalogues (qt6-translations-l10n); without them this fails.
    for (const QString &catalogue : AppLocalizer::qtCatalogues()) {
        // Every catalogue AppLocalizer names must have a Polish .qm in Qt's translations path.
        // Otherwise the test stops here and names the missing file.
        const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u'/' + catalogue + u"_pl.qm"_s;
        ASSERT_TRUE(QFile::exists(file)) << qPrintable(file) << " is missing: install qt6-translations-l10n";
    }
    // The language is set before open so the window starts in Polish.
    Defaults::setString(u"appLanguage"_s, u"pl"_s);
    open();
    const QStringList polish{u"Anuluj"_s, u"Szukaj w:"_s, u"Nazwa"_s, u"Rozmiar"_s, u"Data modyfikacji"_s,
                             u"Cofnij"_s, u"Wytnij"_s, u"Skopiuj"_s, u"Wklej"_s, u"Zaznacz wszystko"_s};
    const QStringList english{u"Cancel"_s, u"Look in:"_s, u"Name"_s, u"Size"_s, u"Date Modified"_s,
                              u"Undo"_s, u"Cut"_s, u"Copy"_s, u"Paste"_s, u"Select All"_s};
    // Checks that every wanted text is present and every text of the other language is absent, so
    // a mixture of the two languages fails.
    auto expectAll = [](const QStringList &shown, const QStringList &wanted, const QStringList &gone) {
        for (const QString &text : wanted)
            EXPECT_TRUE(shown.contains(text)) << qPrintable(text) << " not in " << qPrintable(shown.join(u" | "_s));
        for (const QString &text : gone)
            EXPECT_FALSE(shown.contains(text)) << qPrintable(text);
    };
    expectAll(qtsOwnTexts(), polish, english);

    // qtsOwnTexts builds a new dialog and menu on each call. Checking after each rebuild shows the
    // switch takes effect at once, in both directions.
    QSignalSpy rebuilt(window.get(), &MainWindow::rebuilt);
    window->action(u"English"_s)->trigger();
    ASSERT_TRUE(rebuilt.wait(5000));
    expectAll(qtsOwnTexts(), english, polish);

    window->action(u"Polski"_s)->trigger();
    ASSERT_TRUE(rebuilt.wait(5000));
    expectAll(qtsOwnTexts(), polish, english);
}

// A desktop where neither a file manager nor a browser answers.
class SilentDesktopTest : public MainWindowTest
{
protected:
    // The base teardown runs first. Then the desktop is released, and the named bus connection is
    // removed last.
    void TearDown() override
    {
        MainWindowTest::TearDown();
        desktop.reset();
        QDBusConnection::disconnectFromBus(u"nobus-window"_s);
    }

    // The bus address points at a path that does not exist. The URL opener records each request in
    // asked and always reports failure, so every open in these tests fails.
    std::unique_ptr<DesktopWorkspace> desktop = std::make_unique<DesktopWorkspace>(
        QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"nobus-window"_s),
        [this](const QUrl &url) {
            asked.append(url);
            return false;
        });
    QList<QUrl> asked;
};

// What the desktop could not open is said on the status line, in the interface
// language, instead of nothing happening.
TEST_F(SilentDesktopTest, theStatusLineSaysWhatCouldNotBeOpened)
{
    // The window is built over this desktop rather than the fixture's workspace, so the desktop's
    // failures reach this window's status line.
    connectDevice();
    window = std::make_unique<MainWindow>(model.get(), desktop.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // The whole text, also when the bar cuts it.
    auto statusLine = [this] {
        QLabel *line = window->transferBar()->status();
        return line->toolTip().isEmpty() ? line->text() : line->toolTip();
    };
    // The open button asks the desktop for the device root. The recorded URL shows the request,
    // and the status shows the path with native separators.
    QTest::mouseClick(window->inspector()->openButton(), Qt::LeftButton);
    EXPECT_EQ(asked, QList<QUrl>{QUrl::fromLocalFile(device.root())});
    EXPECT_EQ(model->status(), u"Nie udało się otworzyć: "_s + QDir::toNativeSeparators(device.root()));
    EXPECT_EQ(statusLine(), model->status());

    const QString track = device.root() + u"/Music/Kwiat Jabłoni/01 Dziś późno pójdę spać.flac"_s;
    // A reveal that fails reports the path exactly as given, non-ASCII letters included.
    desktop->reveal({track});
    EXPECT_EQ(model->status(), u"Nie udało się pokazać w menedżerze plików: "_s + track);

    QSignalSpy rebuilt(window.get(), &MainWindow::rebuilt);
    window->action(u"English"_s)->trigger();
    ASSERT_TRUE(rebuilt.wait(5000));
    // After the switch, the failure that was already reported is shown in English, so the line is
    // rebuilt in the new language rather than kept as the old text.
    EXPECT_EQ(statusLine(), u"Could not show in the file manager: "_s + track);
    // The opener reports false for the web address too, and the new failure replaces the last one
    // on the line.
    EXPECT_FALSE(desktop->openUrl(QUrl(u"https://www.rockbox.org/"_s)));
    EXPECT_EQ(statusLine(), u"Could not open: https://www.rockbox.org/"_s);

    // A window that is gone no longer listens.
    window.reset();
    // Once the window is destroyed, the desktop has no failure handler left, so later failures do
    // not call into a window that no longer exists.
    EXPECT_FALSE(desktop->failureHandler());
}

// Saves one dark screenshot per language. Each language gets a new window, opened after the
// language is set, so each window is built in that language from the start.
TEST_F(MainWindowTest, darkPalettesInBothLanguages)
{
    // The palette is set for the whole application before any window exists. It is not reset
    // inside this test.
    QApplication::setPalette(kit::darkPalette());
    connectDevice();
    queueThree();
    for (const QString &language : {u"pl"_s, u"en"_s}) {
        Defaults::setString(u"appLanguage"_s, language);
        open();
        savePng(window.get(), u"mainwindow-%1-dark"_s.arg(language));
        window.reset();
    }
}

// An import sets its progress and status for every twentieth file: the bar
// shows each step as it comes, but paints the progress with the window's
// next paint rather than once per step, and lays out only a status that
// may not fit its line.
TEST_F(MainWindowTest, theTransferBarShowsEveryStepAndPaintsTheProgressOncePerPaint)
{
    open();
    TransferBar *bar = window->transferBar();
    // Busy with progress zero makes the bar visible before counting begins.
    model->setBusy(true);
    model->setProgress(0);
    QApplication::processEvents();
    ASSERT_TRUE(bar->progress()->isVisible());

    // Counts Paint events that reach the progress bar and returns false, so every event still
    // reaches the bar.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    bar->progress()->installEventFilter(&counter);
    constexpr int total = 400;
    for (int done = 1; done <= total; ++done) {
        const QString status = u"Odczytuję utwory: %1 / %2"_s.arg(done).arg(total);
        model->setProgress(double(done) / total);
        model->setStatus(status);
        // The value is checked right after each set, with no event processing, so the bar must
        // take each step at once. Its scale runs to 1000: done 1 gives int(2.5) = 2, and done 400
        // gives 1000.
        ASSERT_EQ(bar->progress()->value(), int(double(done) / total * 1000)) << done;
        ASSERT_EQ(bar->status()->text(), status) << done;
    }
    // No event loop has run yet, so there can be no paints. Once it runs, all 400 changes appear
    // in one or two paints.
    EXPECT_EQ(counter.paints, 0);
    ASSERT_TRUE(waitUntil([&] { return counter.paints > 0; }));
    EXPECT_LE(counter.paints, 2);

    // A status too long for two lines is cut, and whole in its tooltip; the
    // next short one is shown whole again.
    QString story;
    // Sixty copies of the sentence are far longer than two lines at this width, so the label must
    // cut it.
    for (int i = 0; i < 60; ++i)
        story += u"Nie udało się odczytać pliku z folderu „Muzyka”. "_s;
    model->setStatus(story);
    EXPECT_TRUE(bar->status()->text().endsWith(u'…'));
    EXPECT_LT(bar->status()->text().size(), story.size());
    EXPECT_EQ(bar->status()->toolTip(), story);
    // A status that fits clears the tooltip again, so an old tooltip never outlives its text.
    model->setStatus(u"Odczytano utwory: 400"_s);
    EXPECT_EQ(bar->status()->text(), u"Odczytano utwory: 400"_s);
    EXPECT_TRUE(bar->status()->toolTip().isEmpty());

    // The interface language changes what every part shows.
    Defaults::setString(u"appLanguage"_s, u"en"_s);
    model->setQueued({});
    EXPECT_EQ(bar->status()->text(), u"Tracks read: 400"_s);
    EXPECT_EQ(bar->title()->text(), u"Working…"_s);
    Defaults::setString(u"appLanguage"_s, u"pl"_s);
    model->setBusy(false);
    EXPECT_EQ(bar->title()->text(), u"Gotowe do wgrania"_s);
    EXPECT_EQ(bar->status()->text(), u"Odczytano utwory: 400"_s);
    EXPECT_FALSE(bar->progress()->isVisible());
}

TEST_F(MainWindowTest, menusFollowBusyTheDeviceTheQueueAndTheVolume)
{
    open();
    // Each row gives the inputs (device, volume, queue, busy) and then the expected enabled state
    // of add, choose, refresh, send, eject and the toolbar's refresh action.
    struct Case {
        const char *name;
        bool device, volume, queue, busy;
        bool add, choose, refresh, send, eject, toolbar;
    };
    // For example, "test folder and queue" has a device that is not a volume, so send is on and
    // eject is off. "busy" turns off everything except both refresh actions.
    const Case cases[] = {
        {"nothing", false, false, false, false, true, true, true, false, false, true},
        {"queue without a device", false, false, true, false, true, true, true, false, false, true},
        {"test folder and queue", true, false, true, false, true, true, true, true, false, true},
        {"volume and queue", true, true, true, false, true, true, true, true, true, true},
        {"volume without queue", true, true, false, false, true, true, true, false, true, true},
        {"busy", true, true, true, true, false, false, true, false, false, false},
    };
    const QList<Track> tracks = queueThree();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.device) {
            // The real folder is inspected and only isVolume is overridden, to switch between a
            // test folder and a volume.
            Device d = Device::inspect(device.root());
            d.isVolume = c.volume;
            model->setDevice(d);
        } else {
            model->setDevice(std::nullopt);
        }
        // Identifiers that match no track make no queue.
        model->setQueued(c.queue ? TavoModel::UuidSet{tracks.first().id} : TavoModel::UuidSet{QUuid::createUuid()});
        model->setBusy(c.busy);
        EXPECT_EQ(window->action(u"Dodaj muzykę…"_s)->isEnabled(), c.add);
        EXPECT_EQ(window->action(u"Wybierz urządzenie…"_s)->isEnabled(), c.choose);
        EXPECT_EQ(window->action(u"Odśwież"_s)->isEnabled(), c.refresh);
        EXPECT_EQ(window->action(u"Wgraj muzykę"_s)->isEnabled(), c.send);
        EXPECT_EQ(window->action(u"Wysuń iPoda"_s)->isEnabled(), c.eject);
        EXPECT_EQ(window->action(u"Odśwież urządzenie"_s)->isEnabled(), c.toolbar);
        EXPECT_EQ(window->inspector()->ejectButton()->isEnabled(), c.eject);
        // The choose button follows busy alone. Clear needs a queue and no busy work. The progress
        // bar shows only while busy.
        EXPECT_EQ(window->inspector()->chooseButton()->isEnabled(), !c.busy);
        EXPECT_EQ(window->transferBar()->sendButton()->isEnabled(), c.send);
        EXPECT_EQ(window->transferBar()->clearButton()->isEnabled(), c.queue && !c.busy);
        EXPECT_EQ(window->transferBar()->progress()->isVisible(), c.busy);
    }
    model->setBusy(false);
    EXPECT_EQ(window->action(u"Dodaj muzykę…"_s)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(window->action(u"Odśwież"_s)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    // The File menu offers no new window.
    EXPECT_EQ(window->menuBar()->actions().first()->menu()->actions().size(), 1);
}

TEST_F(MainWindowTest, inspectorWithoutADeviceWithATestFolderAndWithAVolume)
{
    open();
    Inspector *inspector = window->inspector();
    EXPECT_EQ(inspector->width(), Inspector::fixedWidth);
    EXPECT_EQ(inspector->connection()->text(), u"Czeka na połączenie"_s);
    EXPECT_FALSE(inspector->deviceBlock()->isVisible());
    EXPECT_TRUE(inspector->hint()->isVisible());
    EXPECT_FALSE(inspector->ejectButton()->isEnabled());

    // After the connect, the device block replaces the hint. The test folder is marked as such,
    // and eject stays off because the folder is not a volume.
    connectDevice();
    EXPECT_EQ(inspector->connection()->text(), u"Połączony"_s);
    EXPECT_TRUE(inspector->deviceBlock()->isVisible());
    EXPECT_FALSE(inspector->hint()->isVisible());
    EXPECT_TRUE(inspector->testFolder()->isVisible());
    EXPECT_EQ(inspector->name()->text(), u"IPOD"_s);
    EXPECT_TRUE(inspector->version()->text().startsWith(u"Rockbox · "_s));
    EXPECT_FALSE(inspector->ejectButton()->isEnabled());

    Device volume = *model->device();
    volume.isVolume = true;
    // With 4,000,000,000 total and 1,000,000,000 free, the used fraction is 0.75. The usage bar
    // shows 750 of 1000, and the capacity label shows decimal gigabytes: 4 GB, 1 GB free.
    volume.total = 4'000'000'000;
    volume.available = 1'000'000'000;
    model->setDevice(volume);
    EXPECT_FALSE(inspector->testFolder()->isVisible());
    EXPECT_TRUE(inspector->ejectButton()->isEnabled());
    EXPECT_EQ(inspector->capacity()->text(), u"4 GB · 1 GB wolne"_s);
    EXPECT_EQ(inspector->usage()->value(), 750);

    // The fixture's workspace records the request instead of opening anything.
    QTest::mouseClick(inspector->openButton(), Qt::LeftButton);
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl::fromLocalFile(device.root())});
    // The themes button selects the themes section, and the inspector stays visible there, unlike
    // on the device page.
    QTest::mouseClick(inspector->themesButton(), Qt::LeftButton);
    EXPECT_EQ(model->section(), Section::themes);
    EXPECT_TRUE(window->inspector()->isVisible());
}

TEST(InspectorUsedFraction, clampedToTheBar)
{
    struct Case {
        qint64 total, available;
        double used;
    };
    // Used is (total − available) / total, clamped to 0..1. For example, 100 and 25 give 0.75, and
    // 100 and −50 give 1.5, clamped to 1. A total of zero or less gives 0, and available above
    // total gives 0.
    const Case cases[] = {{100, 25, 0.75}, {0, 0, 0}, {-5, 10, 0}, {100, 150, 0}, {100, -50, 1}, {1, 0, 1}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(Inspector::usedFraction(c.total, c.available), c.used) << c.total << " " << c.available;
}

TEST(ClickCounter, countsClicksCloseInTimeAndPlace)
{
    struct Case {
        const char *name;
        QList<std::pair<qint64, QPointF>> clicks;
        int last;
    };
    // A 200 ms gap with a 1 px move stays in the run. A 1800 ms gap or a 50 px move starts again
    // at 1. Four quick clicks reach 4, so the count has no cap at three.
    const QList<Case> cases{
        {"three quick", {{0, {10, 10}}, {200, {10, 10}}, {400, {11, 10}}}, 3},
        {"two quick", {{0, {10, 10}}, {200, {10, 10}}}, 2},
        {"a pause starts again", {{0, {10, 10}}, {200, {10, 10}}, {2000, {10, 10}}}, 1},
        {"moved away starts again", {{0, {10, 10}}, {200, {10, 10}}, {400, {60, 10}}}, 1},
        {"four quick", {{0, {1, 1}}, {100, {1, 1}}, {200, {1, 1}}, {300, {1, 1}}}, 4},
    };
    for (const Case &c : cases) {
        ClickCounter counter(400, 5);
        int count = 0;
        for (const auto &[time, where] : c.clicks)
            count = counter.press(time, where);
        EXPECT_EQ(count, c.last) << c.name;
    }
}

TEST_F(MainWindowTest, aTripleClickOnTheDrawingRevealsCoverFlowADoubleClickDoesNot)
{
    connectDevice();
    // Only the view is shown, without a main window, so events go straight to the drawing.
    IPodView view(model.get(), std::nullopt, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QPointF centre = QRectF(view.rect()).center();
    // Presses with the timestamps a person's clicks carry.
    auto press = [&](quint64 timestamp) {
        // Events are sent directly with explicit timestamps, so counting depends on those values
        // and not on the wall clock. The release carries NoButton because no button is still held
        // afterwards.
        QMouseEvent event(QEvent::MouseButtonPress, centre, view.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(&view, &event);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, view.mapToGlobal(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(timestamp + 20);
        QApplication::sendEvent(&view, &release);
    };
    press(10'000);
    press(10'150);
    EXPECT_FALSE(model->showCoverFlow());
    // The gap after the pair is 100 ms longer than the platform's double-click interval, so the
    // next three presses start a new run instead of continuing the pair.
    const quint64 later = 10'150 + QApplication::styleHints()->mouseDoubleClickInterval() + 100;
    press(later);
    press(later + 150);
    press(later + 300);
    EXPECT_TRUE(model->showCoverFlow());
    // The triple click also sets libraryOnDevice, not just the Cover Flow flag.
    EXPECT_TRUE(model->libraryOnDevice());
}

TEST_F(MainWindowTest, theDrawingKeepsTheModelsProportionsWithinTheColumn)
{
    struct Case {
        double ratio;
        double width, height;
    };
    // 370 points high at most, 200 wide at most.
    const Case cases[] = {{1.65, 200, 330}, {1.6748, 200, 334.96}, {2.33, 158.798, 370}, {3.36, 110.119, 370}};
    for (const Case &c : cases) {
        // Ratio is height over width. Width 200 is used while 200 × ratio stays within 370. Beyond
        // that, height is 370 and width is 370 / ratio: 1.65 gives 200 × 330, and 2.33 gives
        // 158.798 × 370.
        const QSizeF size = IPodIllustration::drawnSize(c.ratio, 200, IPodView::maxHeight);
        EXPECT_NEAR(size.width(), c.width, 0.01) << c.ratio;
        EXPECT_NEAR(size.height(), c.height, 0.01) << c.ratio;
    }
}

TEST_F(MainWindowTest, theAlertFollowsTheModelBothWaysAndUpdatesWhileShown)
{
    open();
    // An alert with empty text still opens the box: the box follows whether the alert is set, not
    // its text. The box is window-modal.
    model->setAlert(QString());
    ASSERT_TRUE(window->alertBox());
    EXPECT_TRUE(window->alertBox()->isVisible());
    EXPECT_TRUE(window->alertBox()->informativeText().isEmpty());
    EXPECT_EQ(window->alertBox()->windowModality(), Qt::WindowModal);
    // A new text while the box is shown updates that same box in place.
    model->setAlert(u"Nie udało się zapisać kopii"_s);
    EXPECT_EQ(window->alertBox()->informativeText(), u"Nie udało się zapisać kopii"_s);
    model->setAlert(std::nullopt);
    EXPECT_FALSE(window->alertBox());
    model->setAlert(u"Coś"_s);
    ASSERT_TRUE(window->alertBox());
    // Escape dismisses the box and clears the model's alert, just as OK does.
    QTest::keyClick(window->alertBox(), Qt::Key_Escape);
    EXPECT_FALSE(model->alert());
}

// A chooser belongs to the window that asked for it: a cover chosen from
// Cover Flow's album sheet leaves Cover Flow and the sheet in front, where the
// main window would otherwise come up over them as the chooser closes.
TEST_F(MainWindowTest, aChooserAskedForFromCoverFlowLeavesCoverFlowInFront)
{
    connectDevice();
    const QString file = device.path(u"Music/Artist/Album/1.mp3"_s);
    // One device track gives Cover Flow exactly one album, which openCentred then opens.
    model->setDeviceTracks({libraryTrack(file, u"Artist"_s, u"Album"_s, 1, 1)});
    open();
    // The choosers are installed before Cover Flow opens, so the cover chooser asked for from the
    // sheet goes through them.
    filechoosers::install(model.get(), window.get());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // present opens the Cover Flow window, and current returns it.
    CoverFlowWindow::present(model.get());
    CoverFlowWindow *flow = CoverFlowWindow::current();
    ASSERT_TRUE(flow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(flow));
    ASSERT_TRUE(waitUntil([&] { return flow->view()->items().size() == 1; }));
    flow->view()->openCentred();
    auto *sheet = flow->findChild<AlbumDetailView *>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The sheet is in front, as when a person clicks in it.
    sheet->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sheet; }))
        << QApplication::activeWindow()->metaObject()->className();
    // The button is found by its Polish label. If several match, the last one wins.
    QPushButton *choose = nullptr;
    for (QPushButton *b : sheet->findChildren<QPushButton *>())
        if (b->text() == u"Dodaj / zmień okładkę…"_s)
            choose = b;
    ASSERT_TRUE(choose);
    QTest::mouseClick(choose, Qt::LeftButton);

    QFileDialog *chooser = nullptr;
    // The chooser is searched for among visible top-level widgets, because it is not a child of
    // the main window.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                chooser = d;
        return chooser != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    EXPECT_EQ(chooser->parentWidget(), sheet);
    EXPECT_FALSE(window->isAncestorOf(chooser));
    // Rejecting the chooser must give activation back to the sheet, with Cover Flow still shown
    // and the main window left behind.
    chooser->reject();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sheet; }));
    EXPECT_TRUE(flow->isVisible());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(window->isActiveWindow());
    // The sheet is closed before teardown.
    sheet->reject();
}

TEST_F(MainWindowTest, coverFlowIsPresentedOnTheChangeToTrueOnly)
{
    open();
    QSignalSpy raise(model.get(), &TavoModel::coverFlowRaiseRequested);
    // Two sets to true and one to false together produce no raise request.
    model->setShowCoverFlow(true);
    model->setShowCoverFlow(true);
    model->setShowCoverFlow(false);
    // Nothing here may throw or loop; the Cover Flow window itself is tested on its own.
    EXPECT_EQ(raise.size(), 0);
}

} // namespace

namespace {

TEST_F(MainWindowTest, aSheetClosedByItsOwnButtonClearsTheModelsValue)
{
    device.writeFile(u".rockbox/themes/Cabbie.cfg"_s, "wps: /.rockbox/wps/cabbie.wps\n");
    connectDevice();
    ASSERT_TRUE(waitUntil([&] { return model->themes().size() == 1; }));
    open();
    // Setting the theme opens a sheet that the window registers under the key "openTheme".
    model->setOpenTheme(model->themes().first());
    QDialog *sheet = window->sheet("openTheme");
    ASSERT_TRUE(sheet && sheet->isVisible());
    // The done button is found by its object name, not its text, so the lookup works in either
    // language.
    auto *done = sheet->findChild<QPushButton *>(u"done"_s);
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    // Closing with the sheet's own button clears the model's value and removes the sheet from the
    // window's registry.
    EXPECT_FALSE(model->openTheme());
    EXPECT_FALSE(window->sheet("openTheme"));
}

TEST_F(MainWindowTest, theInspectorsDrawingShowsTheConfiguredThemesPreviewAndFollowsTheThemeSettings)
{
    const QString corpus = QStringLiteral(VONTARO_TEST_DATA_DIR "/corpus/rockbox-device/");
    // A real theme tree from the test data is copied to the device, and config.cfg points its wps
    // and sbs entries at that theme's files.
    DeviceFixture::copyTree(corpus + u"ipodvideo-budm-rockb0x/.rockbox"_s, device.path(u".rockbox"_s));
    device.writeFile(u".rockbox/config.cfg"_s, "wps: /.rockbox/wps/iClassic.wps\nsbs: /.rockbox/wps/iClassic.sbs\n");
    connectDevice();
    // The configured theme is worked out after connecting, so the test waits for it and for the
    // model to be idle.
    ASSERT_TRUE(waitUntil([&] { return model->configuredTheme().has_value() && !model->busy(); }));
    open();
    IPodIllustration *drawing = window->inspector()->ipod()->illustration();

    const QString cfg = model->configuredTheme()->url;
    // A preview made from the theme's own backdrop, keyed by the configured theme's url, is what
    // the drawing must show.
    const ThemePreview own{QUrl::fromLocalFile(device.path(u".rockbox/backdrops/iClassic_bd.bmp"_s)), std::nullopt,
                           u"Twój zrzut"_s, std::nullopt, std::nullopt};
    model->setThemePreviews({{cfg, own}});
    EXPECT_EQ(drawing->preview(), own);

    // The settings that tie the device's configuration to the theme go and come back.
    const TavoModel::ThemeSettingsMap settings = model->themeSettings();
    // With the settings emptied, the configured theme and the preview both disappear. Restoring
    // them brings the same preview back, so the drawing follows the current settings.
    model->setThemeSettings({});
    EXPECT_FALSE(model->configuredTheme());
    EXPECT_FALSE(drawing->preview().has_value());
    model->setThemeSettings(settings);
    EXPECT_EQ(drawing->preview(), own);

    // The device page, when shown, draws the same screen.
    window->sidebar()->button(Section::device)->click();
    // The device page's drawing exists only after the page is shown, and it is found by its object
    // name.
    auto *hero = window->findChild<IPodIllustration *>(u"heroIPod"_s);
    ASSERT_TRUE(hero);
    EXPECT_EQ(hero->preview(), drawing->preview());
}

} // namespace
