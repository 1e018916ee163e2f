/*
 * Tests for the themes page. Each test builds a ThemesView on the fixture's model and a
 * RecordingWorkspace, and shows it off-screen. The tests check the buttons and the status line,
 * the automatic preview fetch against the loopback server, and the gallery link. They also check
 * the grid's column layout, hit testing, keyboard and accessibility behaviour, and the per-card
 * image loaders. The fetch starts only when the page is shown while the model's preview status is
 * empty, so tests that must not fetch set some status before showing the page. Tests that need
 * installed themes call selectRealDevice before building the page.
 */
#include "themetesting.h"

#include "device/themeimage.h"
#include "support/accessiblerows.h"
#include "ui/shell/pages.h"
#include "ui/themes/themegrid.h"
#include "ui/themes/themesview.h"
#include "ui/themes/themewidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace {

// The status line shows this text while the model's preview status is empty, as the first test
// checks.
const QString hint =
    u"Kliknij motyw, aby obejrzeć ekrany menu i odtwarzania. Podglądy katalogowe mogą przedstawiać inną wersję motywu."_s;
// The status the model holds while a fetch runs. Tests poll until the status differs from it to
// know the fetch has ended.
const QString fetching = u"Pobieram podglądy z Rockbox…"_s;

// Fixture adding page helpers. The workspace records the URLs the page asks to open, so the
// gallery button can be checked without opening anything.
class ThemesPage : public ThemeViewTest
{
protected:
    // Showing with WA_DontShowOnScreen still delivers the show event, so a page shown with an
    // empty preview status begins its automatic fetch here. settle lets queued work run before the
    // page is returned.
    std::unique_ptr<ThemesView> showPage(QSize size = {900, 700})
    {
        auto page = std::make_unique<ThemesView>(model.get(), nullptr, &workspace);
        page->resize(size);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        settle();
        return page;
    }

    void clickAt(ThemeGrid *grid, const QRectF &contentRect)
    {
        // Cards are laid out in content coordinates, so viewportRect maps the rect to the visible
        // viewport first. A card scrolled out of view would be clicked at a point outside the
        // viewport.
        const QPoint centre = grid->viewportRect(contentRect).center().toPoint();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    }

    // The requests for the gallery's index, leaving out those for pictures.
    QList<QByteArray> galleryRequests() const
    {
        QList<QByteArray> found;
        // Pictures are also fetched from this server, so only requests for the index path are
        // counted as gallery fetches.
        for (const HttpServer::Request &request : server.requests()) {
            if (request.path() == "/index.php")
                found.append(request.target);
        }
        return found;
    }

    RecordingWorkspace workspace;
};

} // namespace

// With no device the page offers no import or fetch, and shows no cards, only the empty label.
TEST_F(ThemesPage, WithoutADeviceNothingCanStart)
{
    auto page = showPage();
    EXPECT_FALSE(page->importButton()->isEnabled());
    EXPECT_FALSE(page->fetchButton()->isEnabled());
    EXPECT_EQ(page->grid()->count(), 0);
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    EXPECT_EQ(page->emptyLabel()->text(), u"Podłącz urządzenie, aby zobaczyć zainstalowane motywy."_s);
    EXPECT_EQ(page->statusLabel()->text(), hint);
    // With nothing installed the automatic fetch does nothing and leaves the
    // status empty, so the next showing tries again.
    EXPECT_EQ(model->themePreviewStatus(), QString());
    // Settling first checks that no fetch was merely deferred either.
    settle();
    EXPECT_TRUE(server.requests().isEmpty());

    // Without device info the gallery link still carries the default ipodvideo target.
    page->galleryButton()->click();
    ASSERT_EQ(workspace.opened.size(), 1);
    EXPECT_EQ(workspace.opened[0], server.base().resolved(QUrl(u"index.php?target=ipodvideo"_s)));
}

TEST_F(ThemesPage, ARealDeviceShowsItsThemesAndFetchesTheGalleryOnce)
{
    // The gallery lists one entry, id 7 named cabbiev2, whose two screenshots are served under the
    // matching /themes/7/ paths.
    server.setResponse("/index.php", {200, {{"Content-Type", "text/html"}},
                                      galleryPage({{u"7"_s, u"cabbiev2"_s, u"Jane Doe"_s}})});
    server.setResponse("/themes/7/wps.png", {200, {{"Content-Type", "image/png"}}, pngBytes(320, 240, Qt::darkBlue)});
    server.setResponse("/themes/7/menu.png", {200, {{"Content-Type", "image/png"}}, pngBytes(320, 240, Qt::darkRed)});
    // The real device reports target ipodvideo and has the six themes checked below.
    selectRealDevice();
    ASSERT_EQ(model->themePreviewStatus(), QString());
    EXPECT_EQ(model->deviceInfo().value(u"Target"_s), u"ipodvideo"_s);

    // Built by hand rather than with showPage, because showPage settles and the fetch could end
    // before the fetching status is checked.
    auto page = std::make_unique<ThemesView>(model.get(), nullptr, &workspace);
    page->resize(900, 700);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    // Showing the page with an empty status starts the fetch, which the status line shows.
    EXPECT_EQ(model->themePreviewStatus(), fetching);
    EXPECT_EQ(page->statusLabel()->text(), fetching);
    ASSERT_TRUE(waitUntil([&] { return model->themePreviewStatus() != fetching; }));
    const QString done = u"Podglądy katalogowe: 1. Wersja motywu może różnić się od zainstalowanej."_s;
    EXPECT_EQ(model->themePreviewStatus(), done);
    EXPECT_EQ(page->statusLabel()->text(), done);
    // The picture downloads also hit the server, yet only one index request was made.
    ASSERT_EQ(galleryRequests().size(), 1);
    EXPECT_EQ(galleryRequests()[0], "/index.php?target=ipodvideo");

    EXPECT_TRUE(page->importButton()->isEnabled());
    EXPECT_TRUE(page->fetchButton()->isEnabled());
    EXPECT_FALSE(page->emptyLabel()->isVisible());

    // One card per installed theme, in the model's order, named as the files are.
    ThemeGrid *grid = page->grid();
    // Six cards, one for each theme of the device.
    ASSERT_EQ(grid->count(), 6);
    QStringList names;
    for (const Theme &theme : model->themes())
        names.append(ThemeGrid::themeName(theme));
    EXPECT_EQ(names, (QStringList{u"cabbiev2"_s, u"iClassic"_s, u"ipodmod3blkFixed"_s, u"retroTapeFixed"_s,
                                  u"rockbox_default_icons"_s, u"rockbox_failsafe"_s}));

    // The gallery's picture on its card, loaded through the loopback server.
    ASSERT_TRUE(waitUntil([&] {
        const ThemeImageLoader *loader = grid->loader(0);
        return loader && loader->state() == ThemeImageLoader::State::loaded;
    }));
    EXPECT_EQ(grid->loader(0)->image().size(), QSize(320, 240));
    EXPECT_EQ(ThemeGrid::sourceLine(*model, themeNamed(u"cabbiev2"_s)),
              u"Zrzuty z katalogu Rockbox (wersja katalogowa)"_s);
    // The theme's backdrop from the device, read from its BMP file.
    ASSERT_TRUE(waitUntil([&] {
        const ThemeImageLoader *loader = grid->loader(1);
        return loader && loader->state() == ThemeImageLoader::State::loaded;
    }));
    EXPECT_EQ(ThemeGrid::sourceLine(*model, themeNamed(u"iClassic"_s)), u"Tło motywu — bez elementów interfejsu"_s);
    // A theme with no picture at all.
    EXPECT_EQ(ThemeGrid::sourceLine(*model, themeNamed(u"rockbox_failsafe"_s)),
              u"Dodaj własny zrzut lub pobierz podgląd"_s);

    // A second showing does not fetch again: the status is no longer empty.
    page.reset();
    auto again = showPage();
    settle();
    EXPECT_EQ(galleryRequests().size(), 1);
    EXPECT_EQ(model->themePreviewStatus(), done);

    // The button fetches again on request.
    QTest::mouseClick(again->fetchButton(), Qt::LeftButton);
    // The button refetches even though the status is not empty, and sets the fetching status at
    // once.
    EXPECT_EQ(model->themePreviewStatus(), fetching);
    ASSERT_TRUE(waitUntil([&] { return model->themePreviewStatus() != fetching; }));
    EXPECT_EQ(galleryRequests().size(), 2);

    // The second callback waits until the first two cards have left the loading state. Its result
    // is ignored, so the screenshot is taken even on timeout.
    saveScreenshots(u"themes-page"_s, [&] {
        auto *shown = new ThemesView(model.get(), nullptr, &workspace);
        shown->resize(1000, 760);
        return shown;
    }, [&](QWidget *shown) {
        auto *view = static_cast<ThemesView *>(shown);
        waitUntil([&] {
            for (int i = 0; i < 2; ++i) {
                const ThemeImageLoader *loader = view->grid()->loader(i);
                if (!loader || loader->state() == ThemeImageLoader::State::loading)
                    return false;
            }
            return true;
        });
    });
}

TEST_F(ThemesPage, BusyOnlyStopsTheImport)
{
    selectRealDevice();
    // A non-empty status set before showing suppresses the automatic fetch.
    model->setThemePreviewStatus(u"Katalog jest niedostępny. Możesz dodać własne zrzuty."_s);
    auto page = showPage();
    // A status is there already: no automatic fetch.
    settle();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(page->statusLabel()->text(), u"Katalog jest niedostępny. Możesz dodać własne zrzuty."_s);

    // Busy disables only the import button, while a fetch stays possible.
    model->setBusy(true);
    EXPECT_FALSE(page->importButton()->isEnabled());
    EXPECT_TRUE(page->fetchButton()->isEnabled());
    model->setBusy(false);
    EXPECT_TRUE(page->importButton()->isEnabled());

    // The import asks the model for a package; a cancelled choice changes nothing.
    int asked = 0;
    // The chooser returning nullopt stands for a cancelled choice. The model is asked once and
    // does not stay busy afterwards.
    model->setPackageChooser([&](const QString &) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    });
    QTest::mouseClick(page->importButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(model->busy());
}

TEST_F(ThemesPage, TheGalleryLinkCarriesTheDeviceTarget)
{
    // The links are expected to point at the loopback server's index while the service base is
    // overridden.
    const QUrl index = server.base().resolved(QUrl(u"index.php"_s));
    const struct {
        std::optional<QString> target;
        QByteArray query;
    } cases[] = {
        {std::nullopt, "target=ipodvideo"},
        {u"ipod6g"_s, "target=ipod6g"},
        {u"ipodnano2g"_s, "target=ipodnano2g"},
        {u""_s, "target=ipodvideo"},
        // What a device writes there can't break out of the one query value.
        {u"ipod video&x=1#top"_s, "target=ipod%20video%26x%3D1%23top"},
        {u"żółw/..?"_s, "target=%C5%BC%C3%B3%C5%82w%2F..%3F"},
    };
    auto page = showPage();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // The CPU entry keeps the map non-empty even when the case gives no target.
        TavoModel::StringMap info{{u"CPU"_s, u"PP5022"_s}};
        if (c.target)
            info.insert(u"Target"_s, *c.target);
        // The model gets the same info, so the button's link must equal the one galleryLink builds
        // here.
        model->setDeviceInfo(info);
        const QUrl link = ThemesView::galleryLink(info);
        EXPECT_TRUE(link.isValid());
        // Removing the query must leave exactly the index URL, so the target never changes the
        // path.
        EXPECT_EQ(link.adjusted(QUrl::RemoveQuery), index);
        EXPECT_EQ(link.query(QUrl::FullyEncoded).toLatin1(), c.query);
        workspace.opened.clear();
        QTest::mouseClick(page->galleryButton(), Qt::LeftButton);
        ASSERT_EQ(workspace.opened.size(), 1);
        EXPECT_EQ(workspace.opened[0], link);
    }
    // The public gallery when nothing replaces it.
    ServiceBase::reset();
    EXPECT_EQ(ThemesView::galleryLink({}).toString(), u"https://themes.rockbox.org/index.php?target=ipodvideo"_s);
}

// A screen reader finds each theme card by name and can press its details
// button; the keyboard opens the current card.
TEST_F(ThemesPage, AScreenReaderFindsEachCardAndItsButton)
{
    selectRealDevice();
    // Any non-empty status stops the automatic fetch.
    model->setThemePreviewStatus(u"x"_s); // no fetch
    auto page = showPage({820, 600});
    ThemeGrid *grid = page->grid();
    const QList<Theme> themes = model->themes();
    const std::vector<AccessibleRow> cards = accessibleRows(grid);
    ASSERT_EQ(int(cards.size()), themes.size());
    for (int i = 0; i < themes.size(); ++i) {
        EXPECT_EQ(cards[size_t(i)].name, ThemeGrid::themeName(themes[i]));
        EXPECT_EQ(cards[size_t(i)].role, QAccessible::ListItem);
        EXPECT_EQ(cards[size_t(i)].buttons, QStringList{u"Szczegóły i podgląd"_s});
    }
    // Presses button 0 of row 2, which must open theme 2.
    ASSERT_TRUE(pressAccessible(grid, 2, 0));
    ASSERT_TRUE(model->openTheme().has_value());
    EXPECT_EQ(*model->openTheme(), themes[2]);
    EXPECT_EQ(grid->currentIndex(), 2);
    // Clears the open theme so the keyboard's effect can be seen. Right moves from card 2 to card
    // 3.
    model->setOpenTheme(std::nullopt);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(model->openTheme().has_value());
    EXPECT_EQ(*model->openTheme(), themes[3]);
}

TEST_F(ThemesPage, EachClickablePartOfACardOpensThatTheme)
{
    selectRealDevice();
    model->setThemePreviewStatus(u"x"_s); // no fetch
    auto page = showPage({820, 600});
    ThemeGrid *grid = page->grid();
    // At this size the viewport fits three columns, which the keyboard step below relies on.
    EXPECT_EQ(ThemeGrid::columnCount(grid->viewport()->width()), 3);
    const QList<Theme> themes = model->themes();

    const struct {
        int index;
        ThemeGrid::Part part;
    } clicks[] = {
        {0, ThemeGrid::Part::picture},
        {1, ThemeGrid::Part::name},
        {2, ThemeGrid::Part::button},
        {4, ThemeGrid::Part::picture},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.index);
        model->setOpenTheme(std::nullopt);
        const ThemeGrid::Card card = grid->card(c.index);
        const QRectF target = c.part == ThemeGrid::Part::picture ? card.picture
            : c.part == ThemeGrid::Part::name                   ? card.name
                                                                : card.button;
        // A card below the visible part is scrolled to first.
        grid->verticalScrollBar()->setValue(int(std::max(0.0, card.frame.top() - 10)));
        // The hit test must map the centre back to the same card and part before the click is
        // tried.
        const ThemeGrid::Hit hit = grid->hitTest(grid->viewportRect(target).center());
        EXPECT_EQ(hit.index, c.index);
        EXPECT_EQ(int(hit.part), int(c.part));
        clickAt(grid, target);
        ASSERT_TRUE(model->openTheme().has_value());
        EXPECT_EQ(*model->openTheme(), themes[c.index]);
    }

    // The source line and the gaps between cards open nothing.
    grid->verticalScrollBar()->setValue(0);
    model->setOpenTheme(std::nullopt);
    // The source line is inside card 0 yet opens nothing.
    clickAt(grid, grid->card(0).source);
    const ThemeGrid::Card first = grid->card(0);
    // A point 2 pixels right of card 0's frame lies in the gap between columns.
    clickAt(grid, QRectF(first.frame.right() + 2, first.frame.top() + 10, 10, 10));
    EXPECT_FALSE(model->openTheme().has_value());

    // The keyboard reaches every card: arrows move, Return opens.
    grid->setFocus();
    // With three columns: Home goes to card 0, Right to card 1, and Down adds a row, giving 1 + 3
    // = 4.
    QTest::keyClick(grid, Qt::Key_Home);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex(), 4);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(model->openTheme().has_value());
    EXPECT_EQ(*model->openTheme(), themes[4]);
}

// The keyboard that comes back to the grid (Tab, Shift+Tab) finds its card in
// sight, however the wheel scrolled the grid meanwhile.
TEST_F(ThemesPage, TheKeyboardComingBackToTheGridFindsItsCardInSight)
{
    selectRealDevice();
    model->setThemePreviewStatus(u"x"_s); // no fetch
    auto page = showPage({820, 600});
    ThemeGrid *grid = page->grid();
    QScrollBar *bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Within a pixel: the cards' places are fractions.
    const auto inSight = [&](int index) {
        return QRectF(grid->viewport()->rect())
            .adjusted(-1, -1, 1, 1)
            .contains(grid->viewportRect(grid->card(index).frame));
    };
    // Focus comes and goes only in the active window.
    QApplication::setActiveWindow(page.get());
    // The import button is looked up by object name and serves as the widget focus leaves to.
    auto *import = page->findChild<QPushButton *>(u"importZip"_s);
    ASSERT_TRUE(import);
    const struct {
        Qt::Key key; // chooses the card
        bool scrolledToEnd;
        Qt::FocusReason back;
    } cases[] = {
        {Qt::Key_Home, true, Qt::TabFocusReason},
        {Qt::Key_End, false, Qt::BacktabFocusReason},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.key));
        grid->setFocus(Qt::TabFocusReason);
        QTest::keyClick(grid, c.key);
        const int chosen = grid->currentIndex();
        ASSERT_TRUE(inSight(chosen));
        import->setFocus(Qt::TabFocusReason);
        bar->setValue(c.scrolledToEnd ? bar->maximum() : 0);
        ASSERT_FALSE(inSight(chosen)) << "the grid is too short to scroll the card away";
        // settle lets any deferred scrolling run before visibility is checked. The current card
        // itself must not change.
        grid->setFocus(c.back);
        settle();
        EXPECT_EQ(grid->currentIndex(), chosen);
        EXPECT_TRUE(inSight(chosen));
    }
}

TEST_F(ThemesPage, ALongSourceIsCutToTwoLines)
{
    // Six copies of the phrase, trimmed of the trailing space, far exceed two lines at width 230.
    const QString longSource = u"Zrzuty z katalogu Rockbox (wersja katalogowa), "_s.repeated(6).trimmed();
    const QStringList lines = ThemeGrid::sourceLines(longSource, 230);
    ASSERT_EQ(lines.size(), 2);
    // The first line is the text's start. The second ends with an ellipsis because the rest is
    // cut.
    EXPECT_TRUE(longSource.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(u"…"_s));
    EXPECT_EQ(ThemeGrid::sourceLines(u"Twój zrzut"_s, 230), QStringList{u"Twój zrzut"_s});
    // An empty source gives no more than one line.
    EXPECT_TRUE(ThemeGrid::sourceLines(QString(), 230).size() <= 1);
}

TEST_F(ThemesPage, ColumnsAdaptToTheWidth)
{
    const struct {
        double width;
        int columns;
    } cases[] = {{100, 1}, {229, 1}, {477, 1}, {478, 2}, {726, 3}, {1000, 4}};
    for (const auto &c : cases) {
        EXPECT_EQ(ThemeGrid::columnCount(c.width), c.columns) << c.width;
        // Below the minimum column width one column keeps the minimum width, so the sum check
        // applies only from that width up. Above it, the columns and the spacing between them fill
        // the width exactly.
        const double column = ThemeGrid::columnWidth(c.width);
        EXPECT_GE(column, ThemeGrid::minimumColumnWidth);
        if (c.width >= ThemeGrid::minimumColumnWidth) {
            EXPECT_NEAR(column * c.columns + ThemeGrid::columnSpacing * (c.columns - 1), c.width, 1e-6);
        }
    }
}

TEST_F(ThemesPage, CardsFollowTheirPreviewsAndNeverShowAnOldPicture)
{
    selectRealDevice();
    model->setThemePreviewStatus(u"x"_s);
    // rockbox_failsafe starts with no picture at all, so its loader reports noPicture.
    const Theme theme = themeNamed(u"rockbox_failsafe"_s);
    auto page = showPage({900, 1400});
    ThemeGrid *grid = page->grid();
    const int index = int(model->themes().indexOf(theme));
    ASSERT_NE(grid->loader(index), nullptr);
    EXPECT_EQ(grid->loader(index)->state(), ThemeImageLoader::State::noPicture);

    // The files are written beside the device's folder and reached as local file URLs.
    const QString first = device.writeFile(u"../first.png"_s, pngBytes(40, 30, Qt::red));
    const QString second = device.writeFile(u"../second.png"_s, pngBytes(80, 60, Qt::blue));
    // Replaces only this theme's preview entry, giving it a picture URL and a source text. The
    // other fields are left empty.
    auto showPicture = [&](const std::optional<QUrl> &url, const QString &source) {
        TavoModel::ThemePreviewMap previews = model->themePreviews();
        previews.insert(theme.url, ThemePreview{url, std::nullopt, source, std::nullopt, std::nullopt});
        model->setThemePreviews(previews);
    };
    showPicture(QUrl::fromLocalFile(first), u"Twój zrzut"_s);
    ASSERT_TRUE(waitUntil([&] { return grid->loader(index)->state() == ThemeImageLoader::State::loaded; }));
    EXPECT_EQ(grid->loader(index)->image().size(), QSize(40, 30));
    EXPECT_EQ(ThemeGrid::sourceLine(*model, theme), u"Twój zrzut"_s);

    QList<QSize> seen;
    // Records each image size the loader reports after the switch, to catch a stale picture being
    // shown.
    QObject::connect(grid->loader(index), &ThemeImageLoader::changed,
                     [&] { seen.append(grid->loader(index)->image().size()); });
    showPicture(QUrl::fromLocalFile(second), u"Zrzut z paczki"_s);
    // The old image is dropped as soon as the preview changes, before the new one loads.
    EXPECT_TRUE(grid->loader(index)->image().isNull());
    ASSERT_TRUE(waitUntil([&] { return grid->loader(index)->state() == ThemeImageLoader::State::loaded; }));
    settle();
    EXPECT_EQ(grid->loader(index)->image().size(), QSize(80, 60));
    // No change signal may carry the first picture's 40 by 30 size.
    EXPECT_FALSE(seen.contains(QSize(40, 30)));

    // A picture that is not one, and one over the size limit, show as unavailable.
    const QString notPicture = device.writeFile(u"../notes.png"_s, "just text\n");
    QByteArray large = pngBytes(8, 6, Qt::green);
    // A real PNG padded with zero bytes to ten million bytes in total.
    large.append(QByteArray(10'000'000 - large.size(), '\0'));
    const QString tooLarge = device.writeFile(u"../large.png"_s, large);
    for (const QString &path : {notPicture, tooLarge}) {
        showPicture(QUrl::fromLocalFile(path), u"Twój zrzut"_s);
        ASSERT_TRUE(waitUntil([&] { return grid->loader(index)->state() != ThemeImageLoader::State::loading; }));
        // Both files end in failed rather than loaded.
        EXPECT_EQ(grid->loader(index)->state(), ThemeImageLoader::State::failed) << path.toStdString();
    }

    // A theme that goes away takes its card with it.
    QList<Theme> fewer = model->themes();
    fewer.removeAt(index);
    // Setting a list without the theme drops its card, leaving five of six.
    model->setThemes(fewer);
    EXPECT_EQ(grid->count(), 5);
}

TEST_F(ThemesPage, TheShellBuildsThisPageForTheThemesSection)
{
    // The shell's page factory for the themes section must produce a ThemesView.
    std::unique_ptr<QWidget> page(pages::make(Section::themes, model.get(), nullptr));
    EXPECT_NE(dynamic_cast<ThemesView *>(page.get()), nullptr);

    // English is switched on before the view is built, so its texts are translated at
    // construction.
    setEnglish(true);
    ThemesView english(model.get(), nullptr, &workspace);
    EXPECT_EQ(english.importButton()->text(), u"Import ZIP…"_s);
    EXPECT_EQ(english.fetchButton()->text(), u"Download Previews from Rockbox"_s);
    EXPECT_EQ(english.galleryButton()->text(), u"Theme Gallery ↗"_s);
    EXPECT_EQ(english.emptyLabel()->text(), u"Connect a device to see the installed themes."_s);
    // The model's status is translated like the hint.
    model->setThemePreviewStatus(u"Katalog jest niedostępny. Możesz dodać własne zrzuty."_s);
    // The model's Polish status must not appear verbatim on the English page.
    EXPECT_FALSE(english.statusLabel()->text().contains(u"Katalog"_s));
    // Switching English off again keeps later tests and screenshots in Polish.
    setEnglish(false);

    saveScreenshots(u"themes-page-empty"_s, [&] {
        // The empty status makes the screenshot show the page before any previews are known.
        model->setThemePreviewStatus(QString());
        auto *shown = new ThemesView(model.get(), nullptr, &workspace);
        shown->resize(900, 560);
        return shown;
    });
}
