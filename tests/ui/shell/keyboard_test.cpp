// The main window and its sheets by keyboard: Return and Enter press the
// focused button; the focused control shows a ring that stands out at least
// 3:1 from the control and from what is around it, read on the painted pixels
// in both palettes (and saved as pictures in both languages); Tab goes from
// the sidebar to the page and then the inspector, F6 jumps between the three;
// every menu opens with its mnemonic in both languages, and F10 opens the first.

#include "support/mainwindowfixture.h"
#include "ui/coverflow/coverflowwindow.h"
#include "ui/kit/focusmarks.h"
#include "ui/kit/keyboard.h"
#include "ui/kit/kit.h"
#include "platform/defaults.h"
#include "ui/library/albumgrid.h"
#include "ui/library/librarypage.h"
#include "ui/library/segmentedpicker.h"
#include "ui/shell/inspector.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/transferbar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <iostream>

namespace {

QString screenshotFolder()
{
    const QString folder = QStringLiteral(VONTARO_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Lets the posted work run: layouts, the ring following the focus.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

class KeyboardTest : public MainWindowFixture
{
public: // the tables of the tests reach the window through the fixture
    using MainWindowFixture::window;

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        QApplication::setPalette(kit::lightPalette());
    }

    // A device with a theme, two albums in the library, the first one queued.
    void fill()
    {
        device.writeFile(u".rockbox/themes/Cabbie.cfg"_s, "wps: /.rockbox/wps/cabbie.wps\n");
        connectDevice();
        ASSERT_TRUE(waitUntil([&] { return model->themes().size() == 1; }));
        QList<Track> tracks;
        for (int i = 1; i <= 3; ++i)
            tracks << libraryTrack(library(u"Artist/Album/%1.mp3"_s.arg(i)), u"Artist"_s, u"Album"_s, 1, i);
        for (int i = 1; i <= 2; ++i)
            tracks << libraryTrack(library(u"Other/Second/%1.mp3"_s.arg(i)), u"Other"_s, u"Second"_s, 1, i);
        model->setTracks(tracks);
        model->setQueued({tracks[0].id, tracks[1].id, tracks[2].id});
    }

    void open()
    {
        window = std::make_unique<MainWindow>(model.get(), &workspace);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }

    void goTo(Section section)
    {
        model->setSection(section);
        settle();
    }

    LibraryPage *libraryPage() const { return qobject_cast<LibraryPage *>(window->page()); }

    QAbstractButton *buttonShowing(QWidget *root, const QString &text) const
    {
        for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->text() == text)
                return b;
        return nullptr;
    }

    QDialog *sheet(const char *property) const
    {
        QDialog *open = window->sheet(property);
        return open && open->isVisible() ? open : nullptr;
    }
};

// --- 1. Return presses the focused button ---

TEST_F(KeyboardTest, ReturnAndEnterPressTheFocusedButtonInTheWindowAndItsSheets)
{
    fill();
    open();
    struct Case {
        const char *what;
        std::function<QAbstractButton *()> button;
        std::function<bool()> done; // what the press did
    };
    const Album album = model->albums().first();
    TavoModel::UuidSet albumIds;
    for (const Track &t : album.tracks)
        albumIds.insert(t.id);
    // Each case sets up what its press changes, so that both keys find it so.
    const QList<Case> cases{
        {"Motywy: Importuj ZIP…",
         [&] {
             goTo(Section::themes);
             return window->page()->findChild<QPushButton *>(u"importZip"_s);
         },
         {}},
        {"sidebar: Porządek",
         [&] {
             goTo(Section::music);
             return window->sidebar()->button(Section::quality);
         },
         [&] { return model->section() == Section::quality; }},
        {"Muzyka: format segment MP3",
         [&] {
             goTo(Section::music);
             model->setFormatFilter(LibraryPage::formatOptions().first());
             return libraryPage()->formatPicker()->button(1);
         },
         [&] { return libraryPage()->formatPicker()->currentIndex() == 1; }},
        {"transfer bar: Wyczyść kolejkę",
         [&] {
             model->setQueued(albumIds);
             return window->transferBar()->clearButton();
         },
         [&] { return model->queue().isEmpty(); }},
        {"album sheet: Dodaj album do kolejki",
         [&] {
             model->setQueued({});
             model->setOpenAlbum(album);
             return sheet("openAlbum") ? buttonShowing(sheet("openAlbum"), u"Dodaj album do kolejki"_s) : nullptr;
         },
         [&] { return model->queued() == albumIds; }},
        {"theme sheet: Gotowe",
         [&] {
             model->setOpenTheme(model->themes().first());
             return sheet("openTheme") ? sheet("openTheme")->findChild<QPushButton *>(u"done"_s) : nullptr;
         },
         [&] { return !model->openTheme() && !sheet("openTheme"); }},
    };
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (key == Qt::Key_Enter ? " (Enter)" : " (Return)"));
            QAbstractButton *button = c.button();
            settle();
            ASSERT_TRUE(button && button->isVisible() && button->isEnabled());
            if (c.done) {
                ASSERT_FALSE(c.done());
            }
            QApplication::setActiveWindow(button->window());
            button->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(button->hasFocus());
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(clicked.count(), 1);
            if (c.done) {
                EXPECT_TRUE(waitUntil(c.done));
            }
            model->setOpenAlbum(std::nullopt);
            settle();
        }
    }
}

TEST_F(KeyboardTest, ReturnInAFieldOrOnACheckBoxPressesNoButton)
{
    fill();
    open();
    QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAbstractButton *b : buttons)
        spies.push_back(std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked));
    for (QWidget *w : std::initializer_list<QWidget *>{libraryPage()->searchField(), libraryPage()->hiResBox()}) {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
    }
    for (size_t i = 0; i < spies.size(); ++i)
        EXPECT_EQ(spies[i]->count(), 0) << qPrintable(buttons[qsizetype(i)]->text());
    EXPECT_FALSE(libraryPage()->hiResBox()->isChecked());
}

// --- 2. The focus ring, on the painted pixels ---

struct Contrast {
    double control = 21; // the ring against the control's own fill, the weakest side
    double behind = 21;  // the ring against what it covers
    double inside = 21;  // the ring against the line of the surface's colour just outside it
};

// The colour most of a picture's pixels within `rect` have: a control's fill
// around its label.
QColor dominantColour(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            best = it.key(), most = it.value();
    return QColor::fromRgb(best);
}

// The ring around `target` measured at the middle of each of its four sides,
// on its inner line (it lies on the two pixels just outside the target):
// against the control's fill and against what the same pixel showed without
// the ring. `before` and `after` are pictures of `area` (window coordinates)
// without and with the ring.
Contrast measureRing(const QImage &before, const QImage &after, const QRect &area, const QRect &target)
{
    Contrast worst;
    const QRect t = target.translated(-area.topLeft());
    const QColor control = dominantColour(before, t.adjusted(1, 1, -1, -1));
    const QPoint c = t.center();
    for (const QPoint &ring : {QPoint(c.x(), t.top() - 1), QPoint(c.x(), t.bottom() + 1), QPoint(t.left() - 1, c.y()),
                               QPoint(t.right() + 1, c.y())}) {
        const QColor shown = after.pixelColor(ring);
        worst.behind = std::min(worst.behind, kit::contrastRatio(shown, before.pixelColor(ring)));
        worst.control = std::min(worst.control, kit::contrastRatio(shown, control));
        // The outer line lies just outside the ring's two pixels.
        const QPoint out = ring + QPoint(ring.x() < t.left() ? -2 : ring.x() > t.right() ? 2 : 0,
                                         ring.y() < t.top() ? -2 : ring.y() > t.bottom() ? 2 : 0);
        worst.inside = std::min(worst.inside, kit::contrastRatio(after.pixelColor(out), shown));
    }
    return worst;
}

TEST_F(KeyboardTest, EveryKindOfControlShowsARingThatStandsOutInBothPalettes)
{
    struct Kind {
        const char *name;
        Section section;
        std::function<QWidget *(KeyboardTest &)> focus;
        std::function<QWidget *(KeyboardTest &)> around; // where the ring goes, when not the focused widget
    };
    const QList<Kind> kinds{
        {"prominent", Section::music, [](KeyboardTest &t) { return t.window->transferBar()->sendButton(); }, {}},
        {"borderless", Section::music, [](KeyboardTest &t) { return t.window->transferBar()->clearButton(); }, {}},
        {"segment", Section::music, [](KeyboardTest &t) { return t.libraryPage()->formatPicker()->button(1); }, {}},
        {"segment-chosen", Section::music, [](KeyboardTest &t) { return t.libraryPage()->formatPicker()->button(0); }, {}},
        {"combo", Section::music, [](KeyboardTest &t) { return t.libraryPage()->sortPicker(); }, {}},
        {"checkbox", Section::music, [](KeyboardTest &t) { return t.libraryPage()->hiResBox(); }, {}},
        {"slider", Section::music, [](KeyboardTest &t) { return t.libraryPage()->tileSlider(); }, {}},
        {"field", Section::music, [](KeyboardTest &t) { return t.libraryPage()->searchField(); },
         [](KeyboardTest &t) { return t.libraryPage()->searchField()->parentWidget(); }},
        {"plain", Section::music, [](KeyboardTest &t) { return t.window->inspector()->themesButton(); }, {}},
        {"inspector-link", Section::music, [](KeyboardTest &t) { return t.window->inspector()->openButton(); }, {}},
        {"mini-player", Section::music,
         [](KeyboardTest &t) { return t.window->miniPlayer()->findChildren<QToolButton *>().first(); }, {}},
        {"language", Section::music, [](KeyboardTest &t) { return t.window->sidebar()->languagePicker(); }, {}},
        // On the device's card, drawn in the dark appearance in both palettes.
        {"on-card", Section::device,
         [](KeyboardTest &t) {
             for (QComboBox *picker : t.window->findChildren<QComboBox *>(u"finishPicker"_s))
                 if (picker->isVisible())
                     return picker;
             return static_cast<QComboBox *>(nullptr);
         },
         {}},
    };
    for (const char *language : {"pl", "en"}) {
        for (bool dark : {false, true}) {
            const QString look = QString::fromLatin1(language) + (dark ? u"-dark"_s : u"-light"_s);
            SCOPED_TRACE(look.toStdString());
            Defaults::setString(u"appLanguage"_s, QString::fromLatin1(language));
            QApplication::setPalette(dark ? kit::darkPalette() : kit::lightPalette());
            window.reset();
            if (!model->device())
                fill();
            open();
            // The mini player shows once a track is loaded.
            model->playback()->play(model->tracks().first(), model->tracks());
            settle();
            for (const Kind &kind : kinds) {
                SCOPED_TRACE(kind.name);
                goTo(kind.section);
                QWidget *focus = kind.focus(*this);
                ASSERT_TRUE(focus && focus->isVisible() && focus->isEnabled());
                QWidget *around = kind.around ? kind.around(*this) : focus;
                const QRect target(around->mapTo(window.get(), QPoint(0, 0)), around->size());
                const QRect area = target.adjusted(-8, -8, 8, 8);
                // Focus elsewhere by the mouse: no ring anywhere.
                QTest::mouseClick(window->sidebar(), Qt::LeftButton, {}, QPoint(5, 5));
                window->sidebar()->setFocus(Qt::MouseFocusReason);
                if (QWidget *f = QApplication::focusWidget())
                    f->clearFocus();
                settle();
                ASSERT_FALSE(kit::focusRingWidget());
                const QImage before = window->grab(area).toImage();
                focus->setFocus(Qt::TabFocusReason);
                settle();
                ASSERT_TRUE(kit::focusRingWidget());
                const QImage after = window->grab(area).toImage();
                const Contrast contrast = measureRing(before, after, area, target);
                EXPECT_GE(contrast.control, 3.0);
                EXPECT_GE(contrast.behind, 3.0);
                EXPECT_GE(contrast.inside, 3.0);
                after.scaled(after.size() * 3).save(screenshotFolder() + u"/focus-"_s + QString::fromLatin1(kind.name) +
                                                    u'-' + look + u".png"_s);
            }
            // The sidebar's buttons draw their ring inside, white on the chosen one's blue.
            for (Section section : {Section::music, Section::themes}) {
                SectionButton *button = window->sidebar()->button(section);
                button->clearFocus();
                settle();
                const QImage before = button->grab().toImage();
                button->setFocus(Qt::TabFocusReason);
                settle();
                const QImage after = button->grab().toImage();
                const int x = button->width() / 2;
                EXPECT_GE(kit::contrastRatio(after.pixelColor(x, 2), before.pixelColor(x, 6)), 3.0)
                    << (button->chosen() ? "chosen" : "plain");
                EXPECT_GE(kit::contrastRatio(after.pixelColor(x, 2), before.pixelColor(x, 2)), 3.0);
                after.scaled(after.size() * 3)
                    .save(screenshotFolder() + u"/focus-section"_s + (button->chosen() ? u"-chosen-"_s : u"-"_s) + look +
                          u".png"_s);
            }
            // The whole window with the ring on the page's first stop.
            window->sidebar()->languagePicker()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            window->grab().save(screenshotFolder() + u"/focus-window-"_s + look + u".png"_s);
            model->playback()->stop();
        }
    }
}

TEST(FocusRingColour, StandsOutFromEveryFillAListMarksItsRowOn)
{
    for (const QPalette &p : {kit::lightPalette(), kit::darkPalette()}) {
        const QColor ring = kit::focusRing(p);
        for (const QColor &fill : {p.color(QPalette::Window), p.color(QPalette::Base), p.color(QPalette::AlternateBase),
                                   p.color(QPalette::Button), kit::controlBackground(p), kit::blue(p),
                                   kit::composite(kit::quaternaryFill(p), p.color(QPalette::Base))})
            EXPECT_GE(kit::contrastRatio(ring, fill), 3.0) << qPrintable(fill.name());
    }
}

// --- 3. The way through the window ---

// A control that turns off or hides while it has focus (a button whose work
// the model is busy with) gives focus to the next one, as Qt does; that move
// shows no ring unless the keyboard is in use, and once the control is on
// again focus comes back to it, unless the user has moved on meanwhile.
TEST(FocusMovedAside, ComesBackToItsControlAndShowsTheKeyboardsRingOnly)
{
    kit::installKeyboardRules();
    struct Case {
        const char *name;
        bool keyboard; // reached by Tab, else clicked
        bool hide;     // hidden, else turned off
        bool moveOn;   // the user tabs elsewhere meanwhile
    };
    const Case cases[] = {{"keyboard, turned off", true, false, false},
                          {"mouse, turned off", false, false, false},
                          {"keyboard, hidden", true, true, false},
                          {"mouse, hidden", false, true, false},
                          {"keyboard, moved on", true, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *first = new QPushButton(u"Pierwszy"_s);
        auto *busy = new QPushButton(u"Utwórz kopię"_s);
        auto *next = new QPushButton(u"Następny"_s);
        for (QPushButton *b : {first, busy, next})
            layout->addWidget(b);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (c.keyboard) {
            first->setFocus(Qt::TabFocusReason);
            QTest::keyClick(first, Qt::Key_Tab);
        } else {
            QTest::mouseClick(busy, Qt::LeftButton);
            busy->setFocus(Qt::MouseFocusReason);
        }
        ASSERT_EQ(QApplication::focusWidget(), busy);
        settle();
        EXPECT_EQ(kit::focusRingWidget() != nullptr, c.keyboard);

        if (c.hide)
            busy->hide();
        else
            busy->setEnabled(false);
        ASSERT_EQ(QApplication::focusWidget(), next);
        settle();
        EXPECT_EQ(kit::focusRingWidget() != nullptr, c.keyboard);
        EXPECT_EQ(kit::showsFocusMark(next, Qt::TabFocusReason), c.keyboard);
        if (c.moveOn)
            QTest::keyClick(next, Qt::Key_Backtab);
        QWidget *movedTo = QApplication::focusWidget();

        if (c.hide)
            busy->show();
        else
            busy->setEnabled(true);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), c.moveOn ? movedTo : busy);
        EXPECT_EQ(kit::focusRingWidget() != nullptr, c.keyboard);
    }
}

TEST_F(KeyboardTest, TabGoesFromTheSidebarToThePageThenTheInspectorOnEveryPage)
{
    fill();
    open();
    for (Section section : sections::all) {
        SCOPED_TRACE(sections::rawValue(section).toStdString());
        goTo(section);
        QWidget *picker = window->sidebar()->languagePicker();
        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker, Qt::Key_Tab);
        QWidget *first = QApplication::focusWidget();
        ASSERT_TRUE(first);
        EXPECT_TRUE(window->page()->isAncestorOf(first)) << first->metaObject()->className();
        // The chain: the sidebar's stops, the page's, then the inspector's.
        const QList<QWidget *> chain = window->tabChain();
        int region = 0;
        for (QWidget *w : chain) {
            const auto r = window->regionOf(w);
            if (!r)
                continue;
            EXPECT_GE(int(*r), region) << w->metaObject()->className();
            region = int(*r);
        }
        // Shift+Tab goes back to the picker.
        QTest::keyClick(first, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), picker);
        // From the last stop, Tab comes round to the first section.
        chain.last()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chain.last(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), window->sidebar()->button(Section::device));
    }
    // On the library page the grid of albums is a few presses away.
    goTo(Section::music);
    window->sidebar()->button(Section::music)->setFocus(Qt::TabFocusReason);
    int presses = 0;
    while (QApplication::focusWidget() != static_cast<QWidget *>(libraryPage()->grid()) && presses < 40) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ++presses;
    }
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(libraryPage()->grid()));
    EXPECT_LE(presses, 18);
    std::cout << "Tab presses from the sidebar's Muzyka to the album grid: " << presses << '\n';
}

TEST_F(KeyboardTest, F6MovesBetweenTheSidebarThePageAndTheInspector)
{
    fill();
    open();
    SectionButton *music = window->sidebar()->button(Section::music);
    music->setFocus(Qt::TabFocusReason);
    const auto regionNow = [&] { return window->regionOf(QApplication::focusWidget()); };
    QTest::keyClick(music, Qt::Key_F6);
    ASSERT_EQ(regionNow(), MainWindow::Region::page);
    EXPECT_TRUE(window->page()->isAncestorOf(QApplication::focusWidget()));
    // Further into the page; F6 comes back there later.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *inPage = QApplication::focusWidget();
    QTest::keyClick(inPage, Qt::Key_F6);
    EXPECT_EQ(regionNow(), MainWindow::Region::inspector);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), music); // where the keyboard was in the sidebar
    QTest::keyClick(music, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(regionNow(), MainWindow::Region::inspector);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), inPage);
    settle();
    EXPECT_TRUE(kit::focusRingWidget()); // the jump shows where it landed

    // The device page has no inspector: F6 goes between the two others.
    goTo(Section::device);
    music->setFocus(Qt::TabFocusReason);
    QTest::keyClick(music, Qt::Key_F6);
    EXPECT_EQ(regionNow(), MainWindow::Region::page);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(regionNow(), MainWindow::Region::sidebar);
}

// What three clicks on the iPod's drawing reveal, the iPod menu opens too.
TEST_F(KeyboardTest, CoverFlowOpensFromTheIPodMenu)
{
    open();
    QAction *coverFlow = window->action(u"Cover Flow"_s);
    ASSERT_TRUE(coverFlow);
    EXPECT_FALSE(coverFlow->isEnabled()); // no device yet
    fill();
    settle();
    ASSERT_TRUE(coverFlow->isEnabled());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->sidebar()->button(Section::music)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->sidebar()->button(Section::music), Qt::Key_I, Qt::AltModifier);
    settle();
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (int i = 0; i < 10 && menu->activeAction() != coverFlow; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), coverFlow);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return CoverFlowWindow::current() && CoverFlowWindow::current()->isVisible(); }));
    EXPECT_TRUE(model->libraryOnDevice());
    CoverFlowWindow::current()->close();
    delete CoverFlowWindow::current();
    model->setBusy(true);
    EXPECT_FALSE(coverFlow->isEnabled());
    model->setBusy(false);
}

TEST_F(KeyboardTest, EveryMenuOpensWithItsMnemonicInBothLanguagesAndF10OpensTheFirst)
{
    struct Menu {
        QString polish, english;
        Qt::Key pl, en;
    };
    const QList<Menu> menus{{u"Plik"_s, u"File"_s, Qt::Key_P, Qt::Key_F},
                            {u"Język"_s, u"Language"_s, Qt::Key_J, Qt::Key_L},
                            {u"iPod"_s, u"iPod"_s, Qt::Key_I, Qt::Key_I}};
    open();
    // Escape closes the menu, and a second one leaves the menu bar.
    const auto closeMenus = [&] {
        while (QWidget *popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
        if (window->menuBar()->activeAction() || window->menuBar()->hasFocus())
            QTest::keyClick(window->menuBar(), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(window->menuBar()->activeAction());
    };
    for (const char *language : {"pl", "en"}) {
        SCOPED_TRACE(language);
        const bool english = QByteArray(language) == "en";
        if (english) {
            QSignalSpy rebuilt(window.get(), &MainWindow::rebuilt);
            window->chooseLanguage(u"en"_s);
            ASSERT_TRUE(rebuilt.wait(5000));
        }
        const QList<QAction *> titles = window->menuBar()->actions();
        ASSERT_EQ(titles.size(), menus.size());
        QSet<QChar> letters;
        for (qsizetype i = 0; i < menus.size(); ++i) {
            const Menu &m = menus[i];
            const QString shown = titles[i]->text();
            EXPECT_EQ(QString(shown).remove(u'&'), english ? m.english : m.polish);
            const QKeySequence mnemonic = QKeySequence::mnemonic(shown);
            EXPECT_EQ(mnemonic, QKeySequence(Qt::ALT | (english ? m.en : m.pl))) << qPrintable(shown);
            EXPECT_FALSE(letters.contains(shown.at(shown.indexOf(u'&') + 1).toLower())) << qPrintable(shown);
            letters.insert(shown.at(shown.indexOf(u'&') + 1).toLower());

            window->activateWindow(); // the closed menu had the keyboard
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            window->sidebar()->button(Section::music)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(window->sidebar()->button(Section::music), english ? m.en : m.pl, Qt::AltModifier);
            settle();
            ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
            EXPECT_EQ(QApplication::activePopupWidget(), titles[i]->menu()) << qPrintable(shown);
            closeMenus();
        }
    }
    // F10 opens the first menu, in either language.
    for (const QString &language : {u"pl"_s, u"en"_s}) {
        SCOPED_TRACE(language.toStdString());
        if (language == u"pl"_s) {
            QSignalSpy rebuilt(window.get(), &MainWindow::rebuilt);
            window->chooseLanguage(language);
            ASSERT_TRUE(rebuilt.wait(5000));
        }
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window->sidebar()->button(Section::music), Qt::Key_F10);
        settle();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
        EXPECT_EQ(QApplication::activePopupWidget(), window->menuBar()->actions().first()->menu());
        window->grab().save(screenshotFolder() + u"/menu-f10-"_s + language + u".png"_s);
        closeMenus();
        if (language == u"pl"_s) {
            QSignalSpy rebuilt(window.get(), &MainWindow::rebuilt);
            window->chooseLanguage(u"en"_s);
            ASSERT_TRUE(rebuilt.wait(5000));
        }
    }
}

// A button that leads to another section takes the keyboard with it: it goes
// on at the new page's first control, with its ring, not back at the sidebar.
TEST_F(KeyboardTest, AButtonThatLeadsToAnotherSectionTakesTheKeyboardIntoItsPage)
{
    struct Case {
        Section from;
        QString button;
        Section to;
        bool emptyLibrary;
    };
    const Case cases[] = {
        {Section::device, u"openGallery"_s, Section::themes, false},
        {Section::device, u"openMusic"_s, Section::music, false},
        {Section::quality, u"openMusic"_s, Section::music, true},
    };
    fill();
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button.toStdString() + " on " + sections::rawValue(c.from).toStdString());
        if (c.emptyLibrary)
            model->setTracks({});
        goTo(c.from);
        QPushButton *button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            button = window->page()->findChild<QPushButton *>(c.button);
            return button && button->isVisible() && button->isEnabled();
        }));
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        settle();
        ASSERT_EQ(model->section(), c.to);
        // Opening the device's music reads it: the page's controls are off
        // meanwhile, and the keyboard waits aside until they are back.
        ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
        settle();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        EXPECT_TRUE(window->page()->isAncestorOf(focus)) << focus->metaObject()->className();
        const QList<QWidget *> chain = window->tabChain();
        const auto first = std::find_if(chain.cbegin(), chain.cend(), [&](QWidget *w) { return window->page()->isAncestorOf(w); });
        ASSERT_NE(first, chain.cend());
        EXPECT_EQ(focus, *first);
        EXPECT_TRUE(kit::focusRingWidget());
        model->setLibraryOnDevice(false);
    }
}

// On a laptop's screen the device page scrolls. Focus that comes into it
// from outside (Shift+Tab from below it, F6) lands on a control in sight,
// whatever the page was scrolled to.
TEST_F(KeyboardTest, FocusComingIntoAScrolledPageLandsOnAControlInSight)
{
    fill();
    open();
    window->resize(1366, 700);
    goTo(Section::device);
    auto *area = window->page()->findChild<QScrollArea *>();
    ASSERT_TRUE(area);
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; })) << "the page fits without scrolling";
    // The area itself is a stop too, for scrolling by the keyboard.
    const auto inSight = [&](QWidget *w) {
        if (w == area)
            return true;
        return w && area->viewport()->isAncestorOf(w)
            && area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
    };
    const QList<QWidget *> chain = window->tabChain();
    const auto inPage = [&](QWidget *w) { return window->page()->isAncestorOf(w); };
    const qsizetype firstInPage = std::find_if(chain.cbegin(), chain.cend(), inPage) - chain.cbegin();
    const qsizetype lastInPage = chain.crend() - std::find_if(chain.crbegin(), chain.crend(), inPage) - 1;
    ASSERT_GT(firstInPage, 0);
    ASSERT_LT(lastInPage, chain.size() - 1);

    // Shift+Tab from below the page with it scrolled to its top.
    bar->setValue(0);
    chain[lastInPage + 1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chain[lastInPage + 1], Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), chain[lastInPage]);
    EXPECT_TRUE(inSight(QApplication::focusWidget())) << "Shift+Tab";

    // F6 back to the page's last control after the page was scrolled away from it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    ASSERT_EQ(window->regionOf(QApplication::focusWidget()), MainWindow::Region::sidebar);
    bar->setValue(0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), chain[lastInPage]);
    EXPECT_TRUE(inSight(QApplication::focusWidget())) << "F6";
    settle();
    EXPECT_TRUE(kit::focusRingWidget());
}

// Every button of every page, in both languages, has a name a screen reader
// reads out, also those that show only a symbol.
TEST_F(KeyboardTest, EveryButtonOfEveryPageHasANameForScreenReaders)
{
    fill();
    open();
    for (const QString &language : {u"pl"_s, u"en"_s}) {
        if (language == u"en"_s) {
            QSignalSpy rebuilt(window.get(), &MainWindow::rebuilt);
            window->chooseLanguage(language);
            ASSERT_TRUE(rebuilt.wait(5000));
        }
        for (Section section : sections::all) {
            SCOPED_TRACE(sections::rawValue(section).toStdString() + " " + language.toStdString());
            goTo(section);
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                if (!button->isVisible() || !(button->focusPolicy() & Qt::TabFocus))
                    continue;
                QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(button);
                ASSERT_TRUE(shown);
                EXPECT_FALSE(shown->text(QAccessible::Name).trimmed().isEmpty())
                    << button->metaObject()->className() << " " << qPrintable(button->objectName()) << " "
                    << qPrintable(button->toolTip());
            }
        }
    }
}

} // namespace
