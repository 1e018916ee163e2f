// The real application used once by keyboard alone, as a person who does not
// touch the mouse: every step is a key pressed where the focus is (Tab,
// Shift+Tab, F6, the arrows, Return, Escape, the menus' mnemonics and
// shortcuts), the file choosers answered by typing a path and Return. Music is
// added, an album opened, played and queued, the queue sent to a device
// folder, the covers repaired, a theme installed and the language switched;
// each step checks what reached the device folder or the model, and the keys
// it took are counted.

#include "support/appwalk.h"

#include "model/playback.h"
#include "model/tavomodel.h"
#include "support/devicefixture.h"
#include "ui/kit/keyboard.h"
#include "ui/library/albumgrid.h"
#include "ui/library/librarypage.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/transferbar.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace Qt::StringLiterals;

namespace {

const QString data = QStringLiteral(VONTARO_TEST_DATA_DIR);

class KeyboardWalk : public ::testing::Test
{
protected:
    // A key where the keyboard is: the open menu, else the focused widget.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *to = QApplication::activePopupWidget();
        if (!to)
            to = QApplication::focusWidget();
        if (!to)
            to = QApplication::activeWindow();
        ASSERT_TRUE(to) << "nowhere to press a key";
        QTest::keyClick(to, Qt::Key(key), modifiers);
        ++presses;
        AppWalk::settle();
    }
    // Tab until `done` holds for the focused widget; false after `limit` presses.
    bool tabUntil(const std::function<bool(QWidget *)> &done, int limit = 60, bool back = false)
    {
        for (int i = 0; i < limit; ++i) {
            if (QApplication::focusWidget() && done(QApplication::focusWidget()))
                return true;
            key(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return QApplication::focusWidget() && done(QApplication::focusWidget());
    }
    bool tabTo(const QString &shownText)
    {
        return tabUntil([&](QWidget *w) {
            auto *b = qobject_cast<QAbstractButton *>(w);
            return b && QString(b->text()).remove(u'&') == shownText;
        });
    }
    // A file chooser answered as a person does it by keyboard: the path typed
    // into its name field, then Return.
    bool typeIntoChooser(const QString &path)
    {
        QFileDialog *dialog = walk.waitForDialog<QFileDialog>();
        if (!dialog)
            return false;
        QPointer<QFileDialog> open(dialog);
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!name || !AppWalk::waitUntil([&] { return name->hasFocus(); }, 10'000))
            return false;
        QTest::keyClicks(name, path);
        presses += int(path.size());
        for (int i = 0; i < 3 && open && open->isVisible(); ++i) {
            key(Qt::Key_Return);
            AppWalk::waitUntil([&] { return !open || !open->isVisible(); }, 2'000);
        }
        return !open || !open->isVisible();
    }
    // The alert, if one came, closed with Return on its button.
    void closeAlert()
    {
        if (!walk.model()->alert())
            return;
        ASSERT_TRUE(AppWalk::waitUntil([&] { return walk.window()->alertBox() && walk.window()->alertBox()->isVisible(); }));
        ASSERT_TRUE(AppWalk::waitUntil([&] { return walk.window()->alertBox()->isActiveWindow(); }, 10'000));
        key(Qt::Key_Return);
        ASSERT_TRUE(AppWalk::waitUntil([&] { return !walk.model()->alert(); }, 10'000));
    }
    // To a section from wherever the keyboard is: F6 to the sidebar, then Tab to its button and Return.
    void goTo(Section section)
    {
        for (int i = 0; i < 3 && walk.window()->regionOf(QApplication::focusWidget()) != MainWindow::Region::sidebar; ++i)
            key(Qt::Key_F6);
        ASSERT_EQ(walk.window()->regionOf(QApplication::focusWidget()), MainWindow::Region::sidebar);
        SectionButton *button = walk.window()->sidebar()->button(section);
        ASSERT_TRUE(tabUntil([&](QWidget *w) { return w == button; }, 20) ||
                    tabUntil([&](QWidget *w) { return w == button; }, 20, true));
        key(Qt::Key_Return);
        ASSERT_EQ(walk.model()->section(), section);
    }
    // A desktop's window manager activates the main window again when a sheet
    // or an alert over it closes; the offscreen platform leaves that to us.
    void backToWindow()
    {
        if (!walk.window()->isActiveWindow())
            walk.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(walk.window()));
        AppWalk::settle();
    }
    // A page's button pressed: to the section, F6 into the page, Tab to the
    // button (a picture then, its ring shown), Return.
    void pressOnPage(Section section, const QString &button, const QString &picture)
    {
        backToWindow();
        goTo(section);
        key(Qt::Key_F6);
        auto *target = walk.find<QPushButton>(button);
        ASSERT_TRUE(target) << qPrintable(button);
        // A page may still be looking at what its button works on (the
        // quality page's check, on a busy machine): Tab passes a disabled
        // button by, as it does for a person, who waits for it too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return target->isEnabled(); }, 60'000)) << qPrintable(button);
        ASSERT_TRUE(tabUntil([&](QWidget *w) { return w == target; }));
        walk.grab(picture);
        key(Qt::Key_Return);
    }
    void step(const char *what)
    {
        std::cout << what << ": " << presses - counted << " keys\n";
        counted = presses;
    }

    AppWalk walk;
    int presses = 0;
    int counted = 0;
};

TEST_F(KeyboardWalk, everyTaskOfTheApplicationByKeyboardAlone)
{
    // The person's computer: music in ~/Music, a theme in ~/Downloads, an iPod's Rockbox tree.
    QDir().mkpath(walk.homePath(u"Music/flac"_s));
    for (const QString &name : QDir(data + u"/corpus/flac"_s).entryList(QDir::Files))
        if (!name.endsWith(u".txt"_s)) {
            ASSERT_TRUE(QFile::copy(data + u"/corpus/flac/"_s + name, walk.homePath(u"Music/flac/"_s + name)));
        }
    QDir().mkpath(walk.homePath(u"Downloads"_s));
    ASSERT_TRUE(QFile::copy(data + u"/corpus/rockbox-themes/sprocket.zip"_s, walk.homePath(u"Downloads/sprocket.zip"_s)));
    DeviceFixture::copyTree(data + u"/corpus/rockbox-device/ipodvideo-budm-rockb0x/.rockbox"_s,
                            walk.homePath(u"IPOD/.rockbox"_s));
    QDirIterator files(walk.home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        QFile::setPermissions(files.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    walk.server().setFallback({404, {}, {}});
    walk.start();
    walk.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(walk.window()));

    // --- the language, from the menu bar (in the system's language at first):
    // F10, Right to the second menu, the arrows to "Polski", Return ---
    QSignalSpy polish(walk.window(), &MainWindow::rebuilt);
    key(Qt::Key_F10);
    ASSERT_TRUE(AppWalk::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 10'000));
    key(Qt::Key_Right);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu, walk.window()->menuBar()->actions().at(1)->menu());
    for (int i = 0; i < 4 && !(menu->activeAction() && menu->activeAction()->text() == u"Polski"_s); ++i)
        key(Qt::Key_Down);
    ASSERT_TRUE(menu->activeAction() && menu->activeAction()->text() == u"Polski"_s);
    key(Qt::Key_Return);
    ASSERT_TRUE(polish.count() > 0 || polish.wait(10'000));
    AppWalk::settle();
    EXPECT_EQ(walk.window()->sidebar()->button(Section::music)->text(), u"Muzyka"_s);
    step("language from the menu");

    // --- music: Ctrl+O, the folder typed into the chooser ---
    walk.window()->activateWindow();
    key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(typeIntoChooser(walk.homePath(u"Music/flac"_s)));
    ASSERT_TRUE(walk.waitIdle());
    ASSERT_FALSE(walk.model()->tracks().isEmpty());
    step("music added");

    // --- the device: Alt+I, its first item, the folder typed ---
    walk.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(walk.window()));
    key(Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    key(Qt::Key_Return);
    ASSERT_TRUE(typeIntoChooser(walk.homePath(u"IPOD"_s)));
    ASSERT_TRUE(AppWalk::waitUntil([&] { return walk.model()->device().has_value(); }));
    ASSERT_TRUE(walk.waitIdle());
    step("device chosen");

    // --- an album: F6 to the page, Tab on to the transfer bar to empty the
    // queue the import filled, back to the grid, Return opens the first album ---
    walk.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(walk.window()));
    for (int i = 0; i < 3 && walk.window()->regionOf(QApplication::focusWidget()) != MainWindow::Region::page; ++i)
        key(Qt::Key_F6);
    ASSERT_EQ(walk.window()->regionOf(QApplication::focusWidget()), MainWindow::Region::page);
    ASSERT_TRUE(tabUntil([&](QWidget *w) { return w == walk.window()->transferBar()->clearButton(); }));
    key(Qt::Key_Return);
    EXPECT_TRUE(walk.model()->queue().isEmpty());
    auto *page = qobject_cast<LibraryPage *>(walk.window()->page());
    ASSERT_TRUE(page);
    ASSERT_TRUE(tabUntil([&](QWidget *w) { return w == static_cast<QWidget *>(page->grid()); }, 60, true));
    walk.grab(u"keyboard-grid"_s);
    key(Qt::Key_Return);
    ASSERT_TRUE(AppWalk::waitUntil([&] { return walk.window()->sheet("openAlbum") && walk.window()->sheet("openAlbum")->isActiveWindow(); }, 10'000));
    const Album album = *walk.model()->openAlbum();
    step("album opened");

    // --- in its sheet: play, then empty the queue and queue just this album ---
    ASSERT_TRUE(tabTo(u"Odsłuchaj album"_s));
    key(Qt::Key_Return);
    ASSERT_TRUE(walk.model()->playback()->current());
    EXPECT_EQ(walk.model()->playback()->current()->album, album.title);
    walk.grab(u"keyboard-album-sheet"_s, walk.window()->sheet("openAlbum"));
    walk.model()->playback()->stop();
    ASSERT_TRUE(tabTo(u"Dodaj album do kolejki"_s));
    key(Qt::Key_Return);
    EXPECT_EQ(walk.model()->queue().size(), album.tracks.size());
    key(Qt::Key_Escape);
    ASSERT_TRUE(AppWalk::waitUntil([&] { return !walk.model()->openAlbum(); }, 10'000));
    step("album played and queued");

    // --- send the queue: Tab on to the transfer bar's button ---
    backToWindow();
    ASSERT_TRUE(tabUntil([&](QWidget *w) { return w == walk.window()->transferBar()->sendButton(); }));
    key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitIdle());
    closeAlert();
    EXPECT_TRUE(walk.model()->queue().isEmpty());
    int onDevice = 0;
    for (QDirIterator it(walk.homePath(u"IPOD/Music"_s), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        onDevice += TavoModel::audioExtensions().contains(QFileInfo(it.next()).suffix().toLower());
    EXPECT_EQ(onDevice, album.tracks.size());
    step("queue sent");

    // --- the covers repaired on "Porządek" ---
    pressOnPage(Section::quality, u"repairCovers"_s, u"keyboard-quality"_s);
    ASSERT_TRUE(walk.waitIdle());
    EXPECT_TRUE(walk.model()->status().startsWith(u"Naprawione albumy:"_s)) << qPrintable(walk.model()->status());
    closeAlert();
    step("covers repaired");

    // --- a theme installed from its package ---
    pressOnPage(Section::themes, u"importZip"_s, u"keyboard-themes"_s);
    ASSERT_TRUE(typeIntoChooser(walk.homePath(u"Downloads/sprocket.zip"_s)));
    ASSERT_TRUE(walk.waitIdle());
    EXPECT_EQ(walk.model()->status(), u"Zainstalowano motywy: 1"_s);
    EXPECT_TRUE(QFile::exists(walk.homePath(u"IPOD/.rockbox/themes/sprocket.cfg"_s)));
    closeAlert();
    step("theme installed");

    // --- English from the sidebar's picker: Shift+F6 to the sidebar, Tab to the picker, the arrows ---
    backToWindow();
    QComboBox *picker = walk.window()->sidebar()->languagePicker();
    key(Qt::Key_F6, Qt::ShiftModifier);
    for (int i = 0; i < 3 && walk.window()->regionOf(QApplication::focusWidget()) != MainWindow::Region::sidebar; ++i)
        key(Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_TRUE(tabUntil([&](QWidget *w) { return w == picker; }, 20));
    QSignalSpy rebuilt(walk.window(), &MainWindow::rebuilt);
    ASSERT_EQ(picker->currentText(), u"PL"_s);
    key(Qt::Key_Down); // "EN"; the window is built anew at once
    ASSERT_TRUE(rebuilt.count() > 0 || rebuilt.wait(10'000));
    EXPECT_EQ(walk.window()->sidebar()->button(Section::music)->text(), u"Music"_s);
    // The rebuilt window keeps the keyboard in the sidebar's picker.
    EXPECT_EQ(QApplication::focusWidget(), walk.window()->sidebar()->languagePicker());
    AppWalk::settle();
    EXPECT_TRUE(kit::focusRingWidget());
    walk.grab(u"keyboard-english"_s);
    step("language from the sidebar");
    std::cout << "keys in all: " << presses << '\n';
    walk.quit();
}

} // namespace
