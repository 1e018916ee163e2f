// A second start whose first program does not answer says so in a window,
// in the interface language given, and ends when the message is closed.

#include "localization/applocalizer.h"
#include "ui/kit/kit.h"
#include "ui/shell/appsession.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(OtherRunning, TheMessageIsShownInAWindowAndReturnClosesIt)
{
    const QString text = u"Vontaro is already running, but its window is not responding."_s;
    QString shownText, shownTitle;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool seen = false;
    // The message waits for the person: it is read, then answered with Return.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || seen)
            return;
        seen = true;
        shownText = box->text();
        shownTitle = box->windowTitle();
        icon = box->icon();
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start();
    tellOtherRunningDoesNotAnswer(text);
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_EQ(shownText, text);
    EXPECT_EQ(shownTitle, u"Vontaro"_s);
    EXPECT_EQ(icon, QMessageBox::Warning);
}

// Pictures of the message in both languages and palettes, as a start from
// the desktop shows it.
TEST(OtherRunning, Pictures)
{
    const QString polish =
        u"Vontaro jest już uruchomiony, ale jego okno nie odpowiada. Zamknij tamten program i spróbuj ponownie."_s;
    const QString folder = QStringLiteral(VONTARO_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const auto &[paletteName, palette] :
         {std::pair{u"light"_s, kit::lightPalette()}, std::pair{u"dark"_s, kit::darkPalette()}}) {
        QApplication::setPalette(palette);
        for (const bool english : {false, true}) {
            const QString text = english ? AppLocalizer::translateEnglish(polish, 0) : polish;
            ASSERT_FALSE(text.isEmpty());
            const QString name = u"other-running-"_s + (english ? u"en-"_s : u"pl-"_s) + paletteName + u".png"_s;
            bool taken = false;
            QTimer poll;
            poll.setInterval(10);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box || taken || !box->isVisible())
                    return;
                taken = box->grab().save(QDir(folder).filePath(name));
                QTest::keyClick(box, Qt::Key_Return);
            });
            poll.start();
            tellOtherRunningDoesNotAnswer(text);
            poll.stop();
            EXPECT_TRUE(taken) << qPrintable(name);
        }
    }
    QApplication::setPalette(QPalette());
}
