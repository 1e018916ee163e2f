// Closing the main window ends the program. While work runs (here a real
// transfer onto a folder standing in for the iPod) the window does not go:
// it asks, and closes once the work and its message are done if the person
// chose so, or stays. A desktop session that ends closes it without asking.

#include "platform/defaults.h"
#include "support/mainwindowfixture.h"
#include "ui/kit/kit.h"
#include "ui/shell/appsession.h"
#include "ui/shell/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString geometryKey = QString::fromLatin1(MainWindow::geometryKey);

TavoModel::UuidSet idsOf(const QList<Track> &tracks)
{
    TavoModel::UuidSet ids;
    for (const Track &track : tracks)
        ids.insert(track.id);
    return ids;
}

class ClosingWhileBusy : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        Defaults::remove(geometryKey);
        const QList<Track> tracks{
            libraryTrack(library(u"Solo/Single/01 One.mp3"_s), u"Solo"_s, u"Single"_s, 1, 1),
            libraryTrack(library(u"Solo/Single/02 Two.mp3"_s), u"Solo"_s, u"Single"_s, 1, 2),
        };
        model->setTracks(tracks);
        model->setQueued(idsOf(tracks));
        connectDevice();
        window = std::make_unique<MainWindow>(model.get(), &workspace);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    bool copied() const
    {
        return device.exists(u"Music/Solo/Single/01 One.mp3"_s) && device.exists(u"Music/Solo/Single/02 Two.mp3"_s);
    }
};

TEST_F(ClosingWhileBusy, TheWindowAsksAndClosesOnlyWhenTheWorkAndItsMessageAreDone)
{
    struct Case {
        const char *what;
        QString button; // the question's button pressed
        bool closes;
    };
    const Case cases[] = {
        {"close when done", u"Zamknij po zakończeniu"_s, true},
        {"cancel", u"Anuluj"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::remove(geometryKey);
        if (!window->isVisible()) {
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        model->setQueued(idsOf(model->tracks()));
        model->transfer();
        ASSERT_TRUE(model->busy());

        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        QMessageBox *question = window->closeQuestion();
        ASSERT_TRUE(question);
        EXPECT_TRUE(question->isVisible());
        EXPECT_EQ(question->text(), u"Vontaro jeszcze pracuje."_s);
        // Nothing was kept yet: the window did not close.
        EXPECT_FALSE(Defaults::string(geometryKey));
        // A second close while it asks asks nothing more.
        EXPECT_FALSE(window->close());
        EXPECT_EQ(window->closeQuestion(), question);

        QAbstractButton *pressed = nullptr;
        for (QAbstractButton *button : question->buttons())
            if (button->text() == c.button)
                pressed = button;
        ASSERT_TRUE(pressed);
        pressed->click();
        ASSERT_TRUE(waitUntilIdle(*model));
        EXPECT_TRUE(copied());

        // The transfer's outcome is read before anything closes.
        ASSERT_TRUE(waitUntil([&] { return window->alertBox() != nullptr; }));
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        window->alertBox()->button(QMessageBox::Ok)->click();
        if (c.closes) {
            EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
            EXPECT_TRUE(Defaults::string(geometryKey));
        } else {
            QApplication::processEvents();
            QApplication::processEvents();
            EXPECT_TRUE(window->isVisible());
            EXPECT_FALSE(Defaults::string(geometryKey));
        }
    }
}

// Pictures of the question over the window, in both languages and palettes,
// at the default size and on a 1366 x 768 laptop screen; every text of it in
// the language chosen.
TEST_F(ClosingWhileBusy, screenshotsOfTheQuestion)
{
    const QString folder = QStringLiteral(VONTARO_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    const QSize defaultSize = window->size();
    for (const auto &[paletteName, palette] :
         {std::pair{u"light"_s, kit::lightPalette()}, std::pair{u"dark"_s, kit::darkPalette()}}) {
        QApplication::setPalette(palette);
        for (const bool english : {false, true}) {
            window->chooseLanguage(english ? u"en"_s : u"pl"_s);
            for (const QSize size : {defaultSize, QSize(1366, 768)}) {
                SCOPED_TRACE(qPrintable(paletteName + (english ? u" en "_s : u" pl "_s) + QString::number(size.width())));
                window->resize(size);
                model->setQueued(idsOf(model->tracks()));
                model->transfer();
                ASSERT_TRUE(model->busy());
                EXPECT_FALSE(window->close());
                QMessageBox *question = window->closeQuestion();
                ASSERT_TRUE(question);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
                QStringList texts{question->text(), question->informativeText()};
                for (QAbstractButton *button : question->buttons())
                    texts << button->text();
                const QStringList expected =
                    english ? QStringList{u"Vontaro is still working."_s,
                                          u"Closing the program now would cut the current work off halfway. Close it when the work is done?"_s,
                                          u"Close when done"_s, u"Cancel"_s}
                            : QStringList{u"Vontaro jeszcze pracuje."_s,
                                          u"Zamknięcie programu teraz przerwałoby bieżącą pracę w połowie. Zamknąć go, gdy skończy?"_s,
                                          u"Zamknij po zakończeniu"_s, u"Anuluj"_s};
                for (const QString &text : expected)
                    EXPECT_TRUE(texts.contains(text)) << qPrintable(text) << " not in " << qPrintable(texts.join(u" | "_s));
                // Layouts settle through posted events.
                QApplication::processEvents();
                QApplication::processEvents();
                QPixmap shot = window->grab();
                {
                    QPainter painter(&shot);
                    const QPoint at = question->geometry().topLeft() - window->geometry().topLeft();
                    painter.drawPixmap(at, question->grab());
                }
                const QString name = u"closing-question-"_s + (english ? u"en-"_s : u"pl-"_s) + paletteName + u'-'
                                     + QString::number(size.width());
                EXPECT_TRUE(shot.save(folder + u'/' + name + u".png"_s));
                question->reject();
                ASSERT_TRUE(waitUntilIdle(*model));
                if (window->alertBox())
                    window->alertBox()->button(QMessageBox::Ok)->click();
                ASSERT_TRUE(waitUntil([&] { return !window->alertBox(); }));
                // Each round copies anew.
                for (const QString &file : {u"Music/Solo/Single/01 One.mp3"_s, u"Music/Solo/Single/02 Two.mp3"_s})
                    QFile::remove(device.root() + u'/' + file);
            }
        }
    }
    window->chooseLanguage(u"pl"_s);
    QApplication::setPalette(QPalette());
}

TEST_F(ClosingWhileBusy, TheSessionsEndClosesAtOnceWithoutAskingAndKeepsThePlace)
{
    model->transfer();
    ASSERT_TRUE(model->busy());
    window->closeForSessionEnd();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->closeQuestion());
    EXPECT_TRUE(Defaults::string(geometryKey));
    // The work already begun still ends whole.
    ASSERT_TRUE(waitUntilIdle(*model));
    EXPECT_TRUE(copied());
}

TEST_F(ClosingWhileBusy, WithNothingRunningTheWindowClosesAtOnce)
{
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->closeQuestion());
    EXPECT_TRUE(Defaults::string(geometryKey));
}

// The rule that closing the main window ends the program follows what the
// window did with the close: refused while work runs, the program goes on.
TEST_F(ClosingWhileBusy, AWindowThatStaysOpenDoesNotEndTheProgram)
{
    window.reset();
    AppSession session([] { return QList<Device>(); }, &workspace);
    session.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(session.window()));
    ASSERT_TRUE(waitUntilIdle(*session.model()));
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy);
        session.model()->setBusy(busy);
        session.window()->close();
        // The application's loop, as the program runs it: a quit the close
        // asked for (delivered as the window system's event) ends it within
        // a few turns, before this test's own end.
        bool turnsDone = false;
        std::function<void(int)> turn = [&turn, &turnsDone](int left) {
            if (left == 0) {
                turnsDone = true;
                QCoreApplication::exit(7);
            } else {
                QTimer::singleShot(0, qApp, [&turn, left] { turn(left - 1); });
            }
        };
        turn(5);
        EXPECT_EQ(QCoreApplication::exec(), busy ? 7 : 0);
        // The turns left when it quit run out here, ending nothing.
        while (!turnsDone)
            QCoreApplication::processEvents();
        EXPECT_EQ(session.window()->isVisible(), busy);
        if (QMessageBox *question = session.window()->closeQuestion())
            question->reject();
    }
}

} // namespace
