// A second start whose first program does not answer says so in a window,
// in the interface language given, and ends when the message is closed.

#include "ui/shell/appsession.h"

#include <QApplication>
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
