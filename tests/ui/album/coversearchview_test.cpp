/*
 * Tests the cover search sheet against the loopback server that SheetTest sets as both the
 * catalogue and the cover archive. Each test gives canned answers for the release-group search
 * path and for each candidate's front-500 cover path, opens a CoverSearchView on the album grouped
 * from two in-memory tracks, then waits with waitUntil until the search and thumbnails settle.
 * Helpers build catalogue JSON and find buttons and labels by their visible text, so expected
 * strings are Polish unless setEnglish(true) is called. Tests cover the column rule, messages, a
 * busy model locking the sheet, taking a cover, cancelling on close or destruction, thumbnail size
 * and time caps, source-link focus and screenshots.
 */
#include "ui/album/coversearchview.h"

#include "albumtesting.h"
#include "media/albumgrouping.h"
#include "ui/album/clampedtext.h"
#include "ui/shell/pages.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QCloseEvent>
#include <QWindow>

using namespace albumtesting;

namespace {

// searches() filters recorded requests on this path, because the same server also answers every
// cover path.
const QByteArray searchPath = "/ws/2/release-group/";
// Candidate ids by index: serveThree puts ids[i] at position i, and coverPath(i) and the source
// links are built from the same index, so a cover served at coverPath(i) belongs to the i-th card.
const char *const ids[] = {"4a9421e6-9def-4616-82bf-674d5a5c7a29", "0b4ea8f4-7c8c-4b3a-9f55-2d8e3a1c5b77",
                           "1c5fb905-8d9d-4c4b-8a66-3e9f4b2d6c88", "2d6ac016-9e0e-4d5c-9b77-4f0a5c3e7d99"};

// Title and artist are pasted in unescaped, so they must hold no quote or backslash. An empty date
// leaves "first-release-date" out, which is how a dateless candidate is made; with "2019" the
// object ends in ,"first-release-date":"2019"}.
QByteArray group(const char *id, const QByteArray &title, const QByteArray &artist, const QByteArray &date)
{
    QByteArray entry = QByteArray(R"({"id":")") + id + R"(","score":100,"title":")" + title +
                       R"(","primary-type":"Album","artist-credit":[{"name":")" + artist + R"("}])";
    if (!date.isEmpty())
        entry += R"(,"first-release-date":")" + date + '"';
    return entry + '}';
}

// A 200 answer with a JSON content type, for the search path.
HttpServer::Response json(const QByteArray &body)
{
    return {200, {{"Content-Type", "application/json"}}, body};
}

// Always labelled image/jpeg whatever the bytes are; the tests serve PNG covers this way and still
// expect them to load.
HttpServer::Response picture(const QByteArray &bytes)
{
    return {200, {{"Content-Type", "image/jpeg"}}, bytes};
}

// The archive path of candidate i's 500-pixel front cover; thumbnail url paths are compared
// against it.
QByteArray coverPath(int i)
{
    return "/release-group/" + QByteArray(ids[i]) + "/front-500";
}

// The first push button whose text matches exactly, or nullptr; callers use the result unchecked,
// so the text must match a button in the current language.
QPushButton *button(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// All matches in findChildren order; tests take the first as the first card's button, so this
// order is expected to follow the grid.
QList<QPushButton *> buttons(QWidget *root, const QString &text)
{
    QList<QPushButton *> found;
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            found.append(b);
    return found;
}

// Fixture with a two-track album on top of SheetTest's model, server and recording workspace.
class CoverSheet : public SheetTest
{
protected:
    // The searches the catalogue was asked (the server also serves the thumbnails).
    QList<HttpServer::Request> searches() const
    {
        QList<HttpServer::Request> found;
        for (const HttpServer::Request &request : server.requests())
            if (request.path() == searchPath)
                found.append(request);
        return found;
    }

    // The base SetUp must run first: it creates the model that setTracks fills and points the
    // services at the server.
    void SetUp() override
    {
        SheetTest::SetUp();
        tracks = albumTracks(folder(u"Gråinheim/Hexndeifl"_s), u"Gråinheim"_s, u"Hexndeifl"_s,
                             {{u"Eins"_s, 1, 1, 300}, {u"Zwei"_s, 1, 2, 280}});
        // Both tracks share folder, artist and album, so grouping yields one album and first() is
        // safe.
        album = AlbumGrouping::albums(tracks).first();
        // The model must hold the tracks so that taking a cover has tracks whose artwork it can
        // change.
        model->setTracks(tracks);
    }

    // Three candidates: the second without a date and with a long title.
    void serveThree()
    {
        // Order matters: cards, thumbnails and take buttons follow it, and ids[i] pairs with
        // coverPath(i).
        server.setResponse(searchPath,
                           json(R"({"count":3,"offset":0,"release-groups":[)" +
                                group(ids[0], "Hexndeifl", "Gr\u00e5inheim", "2019-05-17") + "," +
                                group(ids[1],
                                      "Hexndeifl (Deluxe Edition with Bonus Tracks, Demos, Live Recordings and "
                                      "Rehearsals from the Years 2014 to 2018)",
                                      "Gr\u00e5inheim", "") +
                                "," + group(ids[2], "Hexndeifl", "Gr\u00e5inheim & Guests", "2019") + "]}"));
    }

    // side is passed unchanged to the sheet; the taking test passes false for a download meant for
    // the computer's album.
    std::unique_ptr<CoverSearchView> open(std::optional<bool> side = std::nullopt)
    {
        auto sheet = std::make_unique<CoverSearchView>(model.get(), album, side, nullptr, &workspace);
        sheet->show();
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }

    // Loaded and failed thumbnails both count as settled; only one still loading, or a running
    // search, keeps it false.
    static bool settled(const CoverSearchView &sheet)
    {
        for (RemoteThumbnail *thumbnail : sheet.thumbnails())
            if (thumbnail->state() == RemoteThumbnail::State::loading)
                return false;
        return !sheet.searching();
    }

    // Finds what is actually shown: message() stays Polish in the English interface, so the label
    // is checked for the translated text.
    static QLabel *messageLabel(QWidget *root, const QString &text)
    {
        for (QLabel *l : root->findChildren<QLabel *>())
            if (l->text() == text)
                return l;
        return nullptr;
    }

    QList<Track> tracks;
    Album album;
};

} // namespace

// The boundaries match cards at least 190 wide with 8 between them: two need 2×190+8 = 388, four
// need 4×190+3×8 = 784, so 783 still gives three, and 100 still gives one.
TEST(CoverSearchGrid, threeColumnsFitTheSheetButNotFour)
{
    const struct {
        int width, columns;
    } cases[] = {{100, 1}, {190, 1}, {387, 1}, {388, 2}, {698, 3}, {712, 3}, {783, 3}, {784, 4}};
    for (const auto &c : cases)
        EXPECT_EQ(CoverSearchView::columnsFor(c.width, 8), c.columns) << c.width;
}

TEST_F(CoverSheet, showingSearchesTheAlbumsNamesAndListsTheCandidatesInThreeColumns)
{
    serveThree();
    // Three covers with different outcomes: a JPEG, a 404 and a wide PNG.
    server.setResponse(coverPath(0), picture(fixtures::jpeg(500, 500)));
    server.setResponse(coverPath(1), {404, {}, {}});
    server.setResponse(coverPath(2), picture(fixtures::encode(fixtures::solid(600, 300, Qt::darkGreen), "png")));
    // The search state is read before any event is processed: the loopback
    // answer may otherwise arrive while the window is being exposed.
    auto sheet = std::make_unique<CoverSearchView>(model.get(), album, std::nullopt, nullptr, &workspace);
    sheet->show();
    // Two fields, artist then title; later tests rely on index 1 being the title.
    const QList<QLineEdit *> fields = sheet->findChildren<QLineEdit *>();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_TRUE(sheet->searching());
    EXPECT_EQ(sheet->message(), u"Szukam wydań…"_s);
    // The search button stays disabled while a search runs.
    EXPECT_FALSE(button(sheet.get(), u"Szukaj"_s)->isEnabled());
    EXPECT_TRUE(sheet->findChild<QProgressBar *>()->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    ASSERT_TRUE(waitUntil([&] { return settled(*sheet); }));

    // Showing the sheet starts exactly one search.
    ASSERT_EQ(searches().size(), 1);
    // The query is percent-decoded so the quoted names, including the artist's UTF-8 bytes, can be
    // matched as raw bytes.
    const QByteArray query = QByteArray::fromPercentEncoding(searches().first().query());
    EXPECT_TRUE(query.contains("releasegroup:\"Hexndeifl\" AND artist:\"Gr\xc3\xa5inheim\"")) << query.constData();

    EXPECT_EQ(sheet->message(),
              u"Wyniki: 3. Brak grafiki oznacza, że wydanie nie ma okładki w archiwum."_s);
    EXPECT_FALSE(sheet->findChild<QProgressBar *>()->isVisible());
    const QList<RemoteThumbnail *> thumbnails = sheet->thumbnails();
    ASSERT_EQ(thumbnails.size(), 3);
    QList<RemoteThumbnail::State> states;
    QSet<int> columns;
    for (RemoteThumbnail *thumbnail : thumbnails) {
        states.append(thumbnail->state());
        columns.insert(thumbnail->parentWidget()->x());
        // Every thumbnail is 170 high and sits in a card at least 190 wide.
        EXPECT_EQ(thumbnail->height(), 170);
        EXPECT_GE(thumbnail->parentWidget()->width(), 190);
    }
    // Distinct x positions of the cards: the opened sheet is wide enough for three columns.
    EXPECT_EQ(columns.size(), 3) << "one row of three cards";
    // The JPEG and the PNG load; the 404 fails.
    EXPECT_EQ(states.count(RemoteThumbnail::State::loaded), 2);
    EXPECT_EQ(states.count(RemoteThumbnail::State::failed), 1);

    // A candidate without a date ends its artist line with the separator.
    QStringList artistLines;
    for (ClampedText *text : sheet->findChildren<ClampedText *>())
        artistLines.append(text->text());
    // With no date the artist line keeps the trailing separator.
    EXPECT_TRUE(artistLines.contains(u"Gråinheim · "_s));
    EXPECT_TRUE(artistLines.contains(u"Gråinheim & Guests · 2019"_s));
    // Long titles stop at two lines.
    for (ClampedText *text : sheet->findChildren<ClampedText *>())
        EXPECT_LE(text->visibleLines().size(), 2);

    // Every candidate can be taken, and its page opened.
    EXPECT_EQ(buttons(sheet.get(), u"Pobierz i dodaj"_s).size(), 3);
    for (QPushButton *b : buttons(sheet.get(), u"Pobierz i dodaj"_s))
        EXPECT_TRUE(b->isEnabled());
    QList<QLabel *> links;
    for (QLabel *l : sheet->findChildren<QLabel *>())
        if (l->text().contains(u">Źródło<"_s))
            links.append(l);
    ASSERT_EQ(links.size(), 3);
    // The signal is emitted directly so the sheet's own handler decides whether to open the
    // address; the recording workspace counts each open.
    emit links.first()->linkActivated(server.base().toString() + u"release-group/"_s + QString::fromLatin1(ids[0]));
    ASSERT_EQ(workspace.opened.size(), 1);
    emit links.first()->linkActivated(u"file:///etc/passwd"_s);
    EXPECT_EQ(workspace.opened.size(), 1) << "only web addresses are opened";
}

// Each case runs in both languages: the catalogue's empty answer, a blank artist, and an HTTP
// error.
TEST_F(CoverSheet, theMessageTellsOfNoResultsOfBlankNamesAndOfErrors)
{
    const struct {
        HttpServer::Response answer;
        QString artist;
        QString message;
        QString english;
    } cases[] = {
        {json(R"({"count":0,"offset":0,"release-groups":[]})"), u"Gråinheim"_s,
         u"Brak wyników. Popraw nazwy lub wybierz obraz ręcznie w albumie."_s,
         u"No results. Correct the names or choose an image by hand in the album."_s},
        {json("{}"), u" \n "_s, u"Podaj wykonawcę i tytuł albumu."_s, u"Enter the artist and the album title."_s},
        {{404, {}, {}}, u"Gråinheim"_s,
         u"Katalog okładek jest chwilowo niedostępny (HTTP 404). Spróbuj ponownie później."_s,
         u"The cover catalogue is temporarily unavailable (HTTP 404). Try again later."_s},
    };
    for (const auto &c : cases) {
        // Shared search state is reset before each case so each new sheet searches against the new
        // answer.
        CoverSearch::shared().resetForTesting();
        CoverSearch::shared().setTimingForTesting({std::chrono::milliseconds(0), std::chrono::milliseconds(10)});
        server.setResponse(searchPath, c.answer);
        // open() passes the fixture's album, so each new sheet sees this artist; whitespace-only
        // names give the prompt whatever the server answers.
        album.artist = c.artist;
        for (bool english : {false, true}) {
            setEnglish(english);
            auto sheet = open();
            ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
            EXPECT_EQ(sheet->message(), c.message);
            EXPECT_TRUE(messageLabel(sheet.get(), english ? c.english : c.message)) << c.message.toStdString();
            EXPECT_TRUE(sheet->thumbnails().isEmpty());
            // After any of these outcomes the search button is enabled again; kit::tr gives its
            // text in the current language.
            EXPECT_TRUE(button(sheet.get(), kit::tr(u"Szukaj"_s))->isEnabled());
        }
        // Later cases start in Polish again.
        setEnglish(false);
    }
}

// Without a connection to the catalogue the sheet says so and names the server,
// in the interface's language.
TEST_F(CoverSheet, aMissingConnectionIsNamedInTheInterfaceLanguage)
{
    CoverSearch::shared().resetForTesting();
    CoverSearch::shared().setTimingForTesting({std::chrono::milliseconds(0), std::chrono::milliseconds(10)});
    // A base whose connection is refused, so the message names the loopback host.
    ServiceBase::setMusicBrainz(HttpServer::refusingBase());
    for (bool english : {false, true}) {
        setEnglish(english);
        auto sheet = open();
        ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
        // message() stays Polish; only the shown label is checked in English.
        EXPECT_EQ(sheet->message(), u"Serwer 127.0.0.1 odmówił połączenia. Spróbuj ponownie później."_s);
        EXPECT_TRUE(messageLabel(sheet.get(), english ? u"The server 127.0.0.1 refused the connection. Try again later."_s
                                                      : sheet->message()));
    }
    setEnglish(false);
    ServiceBase::setMusicBrainz(server.base());
}

// Return in the title field and Enter in the artist field neither search nor close the dialog;
// only the button searches.
TEST_F(CoverSheet, onlyTheSearchButtonSearchesAgainWithTheEditedFields)
{
    serveThree();
    auto sheet = open();
    ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
    ASSERT_EQ(searches().size(), 1);
    QLineEdit *title = sheet->findChildren<QLineEdit *>().at(1);
    title->setFocus();
    // Selecting all first makes the typed text replace the title.
    title->selectAll();
    QTest::keyClicks(title, u"Other Title"_s);
    QTest::keyClick(title, Qt::Key_Return);
    QTest::keyClick(sheet->findChildren<QLineEdit *>().at(0), Qt::Key_Enter);
    // Lets any search that the keys might have started reach the server before counting.
    drainWork();
    EXPECT_EQ(searches().size(), 1) << "Return starts no search";
    EXPECT_TRUE(sheet->isVisible());

    QTest::mouseClick(button(sheet.get(), u"Szukaj"_s), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
    ASSERT_EQ(searches().size(), 2);
    EXPECT_TRUE(QByteArray::fromPercentEncoding(searches().last().query()).contains("Other Title"));
    // The album line keeps the album's own names.
    EXPECT_TRUE(messageLabel(sheet.get(), u"Gråinheim · Hexndeifl"_s));
}

// A busy model disables closing, searching and taking, and shows the progress bar.
TEST_F(CoverSheet, whileTheModelIsBusyNothingClosesOrStartsTheSheet)
{
    serveThree();
    auto sheet = open();
    ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
    model->setBusy(true);
    EXPECT_FALSE(button(sheet.get(), u"Zamknij"_s)->isEnabled());
    EXPECT_FALSE(button(sheet.get(), u"Szukaj"_s)->isEnabled());
    for (QPushButton *b : buttons(sheet.get(), u"Pobierz i dodaj"_s))
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(sheet->findChild<QProgressBar *>()->isVisible());

    QSignalSpy finished(sheet.get(), &QDialog::finished);
    // Escape and the window system's close request are both refused while busy; the finished spy
    // stays at zero.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    // The window's own close button: the window system asks the window.
    QCloseEvent fromWindowSystem;
    // Sent to the QWindow, as a title-bar close would arrive, not to the widget.
    QCoreApplication::sendEvent(sheet->windowHandle(), &fromWindowSystem);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(finished.size(), 0);

    // Once idle, Close is enabled and Escape finishes the dialog.
    model->setBusy(false);
    EXPECT_TRUE(button(sheet.get(), u"Zamknij"_s)->isEnabled());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(finished.size(), 1);

    // Whoever presented the sheet can always close it.
    auto again = open();
    model->setBusy(true);
    // close() called from code still works while the model is busy.
    again->close();
    EXPECT_FALSE(again->isVisible());
    model->setBusy(false);
    // And the window system's close works once the model is idle.
    auto third = open();
    QCloseEvent again2;
    QCoreApplication::sendEvent(third->windowHandle(), &again2);
    EXPECT_FALSE(third->isVisible());
}

TEST_F(CoverSheet, takingACandidateKeepsTheSheetOpenAndShowsTheModelsOutcome)
{
    serveThree();
    server.setResponse(coverPath(0), picture(fixtures::jpeg(600, 600)));
    // The library is on the device, yet open(false) makes the download go to the computer's album,
    // hence the status below.
    model->setLibraryOnDevice(true);
    // From the album sheet of the computer's album: the download is for the computer.
    auto sheet = open(false);
    ASSERT_TRUE(waitUntil([&] { return settled(*sheet); }));
    QTest::mouseClick(buttons(sheet.get(), u"Pobierz i dodaj"_s).first(), Qt::LeftButton);
    // Busy is set at once by the click, before any network answer.
    EXPECT_TRUE(model->busy());
    EXPECT_TRUE(messageLabel(sheet.get(), u"Pobieram okładkę…"_s));
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(model->status(), u"Pobrano okładkę; zostanie wgrana razem z albumem."_s);
    EXPECT_TRUE(messageLabel(sheet.get(), model->status()));
    EXPECT_EQ(sheet->thumbnails().size(), 3) << "the grid stays";
    // The first track now holds the downloaded artwork.
    ASSERT_TRUE(model->tracks().first().artwork);
}

TEST_F(CoverSheet, closingStopsTheSearchAndAbortsTheThumbnails)
{
    // hang makes the server never answer, so the request stays open.
    HttpServer::Response never;
    never.hang = true;
    server.setResponse(searchPath, never);
    auto sheet = open();
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    QTest::mouseClick(button(sheet.get(), u"Zamknij"_s), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    drainWork();
    // After close and draining, the message and results are unchanged: the cancelled search
    // delivers nothing late.
    EXPECT_EQ(sheet->message(), u"Szukam wydań…"_s) << "a cancelled search shows nothing later";
    EXPECT_TRUE(sheet->results().isEmpty());

    // Thumbnails still on their way when the sheet closes.
    serveThree();
    for (int i = 0; i < 3; ++i)
        server.setResponse(coverPath(i), never);
    // Reset so the second sheet starts a search of its own against the three served candidates.
    CoverSearch::shared().resetForTesting();
    auto second = open();
    ASSERT_TRUE(waitUntil([&] { return second->thumbnails().size() == 3; }));
    for (RemoteThumbnail *thumbnail : second->thumbnails())
        EXPECT_TRUE(thumbnail->downloading());
    // Closing aborts every thumbnail still downloading.
    second->close();
    for (RemoteThumbnail *thumbnail : second->thumbnails())
        EXPECT_FALSE(thumbnail->downloading());
}

// Each block destroys a sheet at its end while work is pending; drainWork then lets the orphaned
// jobs finish to prove nothing touches the freed sheet.
TEST_F(CoverSheet, destroyingTheSheetMidRequestNeverCrashesAndChangesNothing)
{
    HttpServer::Response never;
    never.hang = true;
    // A search waiting for the catalogue.
    server.setResponse(searchPath, never);
    {
        auto sheet = open();
        ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    }
    drainWork();

    // Thumbnails half received, and their decoding under way.
    serveThree();
    CoverSearch::shared().resetForTesting();
    server.setResponse(coverPath(0), never);
    // Large pictures so decoding can still run when the sheet is destroyed.
    server.setResponse(coverPath(1), picture(fixtures::jpeg(1200, 1200)));
    server.setResponse(coverPath(2), picture(fixtures::jpeg(900, 900)));
    {
        auto sheet = open();
        ASSERT_TRUE(waitUntil([&] { return sheet->thumbnails().size() == 3; }));
    }
    drainWork();

    // A cover download the sheet started.
    server.setResponse(coverPath(0), picture(fixtures::jpeg(500, 500)));
    {
        auto sheet = open();
        ASSERT_TRUE(waitUntil([&] { return settled(*sheet); }));
        QTest::mouseClick(buttons(sheet.get(), u"Pobierz i dodaj"_s).first(), Qt::LeftButton);
        EXPECT_TRUE(model->busy());
    }
    // The cover download started by the destroyed sheet still completes in the model: its status
    // is set and the track count stays two.
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->status(), u"Pobrano okładkę; zostanie wgrana razem z albumem."_s);
    EXPECT_EQ(model->tracks().size(), 2);
}

TEST_F(CoverSheet, aThumbnailLargerThanTheCapIsRefused)
{
    serveThree();
    QByteArray huge = fixtures::jpeg(64, 64);
    // Padding with zeros after the picture puts one byte over the cap; the second cover sits
    // exactly at it, so the cap is inclusive and trailing zeros still decode.
    huge.append(QByteArray(RemoteThumbnail::maxBytes + 1 - huge.size(), '\0'));
    server.setResponse(coverPath(0), picture(huge));
    QByteArray fits = fixtures::jpeg(64, 64);
    fits.append(QByteArray(RemoteThumbnail::maxBytes - fits.size(), '\0'));
    server.setResponse(coverPath(1), picture(fits));
    auto sheet = open();
    ASSERT_TRUE(waitUntil([&] { return settled(*sheet); }));
    QMap<QString, RemoteThumbnail::State> states;
    for (RemoteThumbnail *thumbnail : sheet->thumbnails())
        states.insert(thumbnail->url().path(), thumbnail->state());
    EXPECT_EQ(states.value(QString::fromLatin1(coverPath(0))), RemoteThumbnail::State::failed);
    EXPECT_EQ(states.value(QString::fromLatin1(coverPath(1))), RemoteThumbnail::State::loaded);
    EXPECT_EQ(states.value(QString::fromLatin1(coverPath(2))), RemoteThumbnail::State::failed) << "404";
}

TEST_F(CoverSheet, aThumbnailThatTakesTooLongInAllGivesUp)
{
    // The default overall limit is 35000 ms; the test shortens it to 600 ms.
    EXPECT_EQ(RemoteThumbnail::timeout(), 35'000);
    RemoteThumbnail::setTimeoutForTesting(600);
    serveThree();
    HttpServer::Response never;
    never.hang = true;
    server.setResponse(coverPath(0), never);
    // Alive all the time, one byte every 50 ms: never silent long enough for a transfer time-out.
    HttpServer::Response trickle = picture(fixtures::jpeg(64, 64));
    // Any body over twelve bytes sent at 50 ms per byte outlasts 600 ms, so only the overall limit
    // can stop it.
    trickle.trickleMs = 50;
    server.setResponse(coverPath(1), trickle);
    server.setResponse(coverPath(2), picture(fixtures::jpeg(64, 64)));
    auto sheet = open();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return settled(*sheet); }));
    // Both give up well within 10 s, far below the default limit.
    EXPECT_LT(clock.elapsed(), 10'000);
    QMap<QString, RemoteThumbnail::State> states;
    for (RemoteThumbnail *thumbnail : sheet->thumbnails()) {
        states.insert(thumbnail->url().path(), thumbnail->state());
        EXPECT_FALSE(thumbnail->downloading());
    }
    EXPECT_EQ(states.value(QString::fromLatin1(coverPath(0))), RemoteThumbnail::State::failed);
    EXPECT_EQ(states.value(QString::fromLatin1(coverPath(1))), RemoteThumbnail::State::failed);
    EXPECT_EQ(states.value(QString::fromLatin1(coverPath(2))), RemoteThumbnail::State::loaded);
    // Zero restores the default, as the next line checks.
    RemoteThumbnail::setTimeoutForTesting(0);
    EXPECT_EQ(RemoteThumbnail::timeout(), 35'000);
}

TEST_F(CoverSheet, theShellsHookBuildsASheetThatFollowsTheWindow)
{
    // The shell's hook is built with no parent and must yield a CoverSearchView with no device
    // override.
    std::unique_ptr<QDialog> sheet(sheets::coverSearch(model.get(), album, nullptr));
    auto *search = qobject_cast<CoverSearchView *>(sheet.get());
    ASSERT_TRUE(search);
    EXPECT_FALSE(search->onDeviceOverride());
}

// Four candidates in two palettes and two languages give four images; the status is set so the
// status line appears in them.
TEST_F(CoverSheet, screenshots)
{
    server.setResponse(searchPath,
                       json(R"({"count":4,"offset":0,"release-groups":[)" +
                            group(ids[0], "Hexndeifl", "Gr\u00e5inheim", "2019-05-17") + "," +
                            group(ids[1],
                                  "Hexndeifl (Deluxe Edition with Bonus Tracks, Demos, Live Recordings and "
                                  "Rehearsals from the Years 2014 to 2018)",
                                  "Gr\u00e5inheim", "") +
                            "," + group(ids[2], "Hexndeifl", "Gr\u00e5inheim & Żółta Łódź", "2019") + "," +
                            group(ids[3], "Hexndeifl (Live)", "Gr\u00e5inheim", "2021") + "]}"));
    server.setResponse(coverPath(0), picture(fixtures::jpeg(500, 500)));
    server.setResponse(coverPath(1), {404, {}, {}});
    server.setResponse(coverPath(2), picture(fixtures::encode(fixtures::solid(600, 300, QColor(30, 110, 60)), "png")));
    server.setResponse(coverPath(3), picture(fixtures::encode(fixtures::solid(300, 500, QColor(40, 60, 160)), "jpeg")));
    model->setStatus(u"Pobrano okładkę; zostanie wgrana razem z albumem."_s);
    for (bool dark : {false, true}) {
        QApplication::setPalette(dark ? kit::darkPalette() : kit::lightPalette());
        for (bool english : {false, true}) {
            setEnglish(english);
            auto sheet = open();
            ASSERT_TRUE(waitUntil([&] { return settled(*sheet); }));
            // For example English on the dark palette gives "-en-dark", saved as
            // coversearch-results-en-dark.png.
            const QString suffix = QString(english ? u"-en"_s : u"-pl"_s) + (dark ? u"-dark"_s : u"-light"_s);
            EXPECT_TRUE(sheet->grab().save(screenshotPath(u"coversearch-results"_s + suffix + u".png"_s)));
        }
    }
}

// The first card's source link sits between the first and second take buttons in both tab
// directions.
TEST_F(CoverSheet, eachSourceLinkIsOneTabStopThatReturnOpens)
{
    serveThree();
    auto sheet = open();
    ASSERT_TRUE(waitUntil([&] { return settled(*sheet); }));
    sheet->activateWindow();
    const QList<QPushButton *> takes = buttons(sheet.get(), u"Pobierz i dodaj"_s);
    ASSERT_EQ(takes.size(), 3);
    for (const bool forward : {true, false}) {
        workspace.opened.clear();
        // Forward from a card's button, or back from the next card's one.
        QWidget *from = forward ? takes[0] : takes[1];
        // Focus starts on a take button: the first going forward, the second going back.
        from->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        QTest::keyClick(from, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        auto *link = qobject_cast<QLabel *>(QApplication::focusWidget());
        ASSERT_TRUE(link) << forward;
        EXPECT_TRUE(link->text().contains(u">Źródło<"_s)) << forward;
        // The keyboard's stop is the link itself, not an empty stop before it.
        EXPECT_EQ(link->selectedText(), u"Źródło"_s) << forward;
        QTest::keyClick(link, Qt::Key_Return);
        ASSERT_EQ(workspace.opened.size(), 1) << forward;
        // The link opens the first candidate's page on the server set as the catalogue.
        EXPECT_EQ(workspace.opened.first(), QUrl(server.base().toString() + u"release-group/"_s + QString::fromLatin1(ids[0])));
        // The next key in the same direction leaves the link.
        QTest::keyClick(link, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), forward ? takes[1] : takes[0]) << forward;
        // And back again: the link once more, then the button before it.
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), link) << forward;
        EXPECT_EQ(link->selectedText(), u"Źródło"_s) << forward;
        QTest::keyClick(link, forward ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), forward ? takes[0] : takes[1]) << forward;
    }
}
