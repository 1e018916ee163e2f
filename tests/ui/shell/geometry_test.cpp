// The main window comes back at the size, place and maximised state it was
// left at, and Cover Flow at its size, fitted to the screens there are at the
// next start; a first start opens at the default sizes.

#include "platform/defaults.h"
#include "platform/windowplace.h"
#include "support/mainwindowfixture.h"
#include "support/qtprinters.h"
#include "ui/coverflow/coverflowwindow.h"
#include "ui/kit/kit.h"
#include "ui/shell/mainwindow.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect &r, std::ostream *os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "×" << r.height();
}
QT_END_NAMESPACE

namespace {

const QString mainKey = QString::fromLatin1(MainWindow::geometryKey);
const QString flowKey = QString::fromLatin1(CoverFlowWindow::geometryKey);

class WindowGeometry : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        Defaults::remove(mainKey);
        Defaults::remove(flowKey);
    }

    // A start: a new window, shown.
    void start()
    {
        window = std::make_unique<MainWindow>(model.get(), &workspace);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
    }
    // The close button, then the window is gone as at the end of a run.
    void quit()
    {
        ASSERT_TRUE(window->close());
        window.reset();
        Defaults::flush();
        Defaults::reload(); // the next start reads the settings file
    }
};

TEST_F(WindowGeometry, aFirstStartOpensAtTheDefaultSizeAndClosingKeepsIt)
{
    start();
    EXPECT_EQ(window->size(), MainWindow::defaultSize);
    const QRect left = window->geometry();
    quit();
    const std::optional<windowplace::Saved> saved = windowplace::load(mainKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->geometry, left);
    EXPECT_FALSE(saved->maximized);
}

TEST_F(WindowGeometry, theWindowComesBackWhereItWasLeftOnEitherScreen)
{
    QScreen *laptop = screenNamed(u"Laptop"_s);
    if (!laptop)
        GTEST_SKIP() << "the test platform has no laptop screen";
    // The laptop's free area is barely taller than the window's smallest height.
    const QRect onLaptop(laptop->availableGeometry().topLeft() + QPoint(20, 2), QSize(1100, MainWindow::minimumContentSize.height()));
    const QRect onDesktop(150, 120, 1400, 900);
    for (const QRect &wanted : {onLaptop, onDesktop}) {
        start();
        window->setGeometry(wanted);
        (void)QTest::qWaitFor([&] { return window->geometry() == wanted; });
        ASSERT_EQ(window->geometry(), wanted);
        quit();
        start();
        EXPECT_EQ(window->geometry(), wanted);
        EXPECT_EQ(window->screen(), wanted == onLaptop ? laptop : QGuiApplication::primaryScreen());
        quit();
    }
}

TEST_F(WindowGeometry, aMaximisedWindowComesBackMaximisedAndKeepsItsNormalPlace)
{
    start();
    const QRect normal(200, 150, 1200, 800);
    window->setGeometry(normal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == normal; }));
    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }));
    quit();
    EXPECT_EQ(windowplace::load(mainKey), std::optional(windowplace::Saved{normal, true}));
    start();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->normalGeometry(), normal);
    // Closed again maximised, it still knows where it goes back to.
    quit();
    EXPECT_EQ(windowplace::load(mainKey), std::optional(windowplace::Saved{normal, true}));
}

// Left on a monitor that is not there at this start (to the right of the
// laptop, or far below): the window opens on the primary screen, whole,
// within its free area, at the size it was left at.
TEST_F(WindowGeometry, aWindowLeftOnAScreenThatIsGoneOpensWholeOnThePrimary)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    for (const QRect &gone : {QRect(3400, 100, 1300, 760), QRect(200, 2500, 1200, 800), QRect(-2000, -900, 1600, 1000)}) {
        windowplace::save(mainKey, {gone, false});
        start();
        EXPECT_EQ(window->screen(), primary);
        EXPECT_TRUE(primary->availableGeometry().contains(window->frameGeometry())) << testing::PrintToString(window->frameGeometry()) << " " << testing::PrintToString(window->geometry())
            << window->frameGeometry().x() << "," << window->frameGeometry().y();
        EXPECT_EQ(window->size(), gone.size());
        window.reset();
    }
    // Larger than any screen there is: made to fit the primary's free area.
    windowplace::save(mainKey, {QRect(0, 0, 5000, 3000), false});
    start();
    EXPECT_TRUE(primary->availableGeometry().contains(window->frameGeometry())) << testing::PrintToString(window->frameGeometry());
}

TEST_F(WindowGeometry, coverFlowComesBackAtTheSizeItWasLeftAt)
{
    start();
    CoverFlowWindow::present(model.get());
    CoverFlowWindow *flow = CoverFlowWindow::current();
    ASSERT_TRUE(flow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(flow));
    EXPECT_EQ(flow->size(), CoverFlowWindow::defaultSize) << "a first start opens it at its own size";
    flow->resize(1200, 860);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow->size() == QSize(1200, 860); }));
    flow->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return CoverFlowWindow::current() == nullptr; }));
    Defaults::flush();
    Defaults::reload();

    CoverFlowWindow::present(model.get());
    flow = CoverFlowWindow::current();
    ASSERT_TRUE(flow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(flow));
    EXPECT_EQ(flow->size(), QSize(1200, 860));
    EXPECT_TRUE(flow->screen()->availableGeometry().contains(flow->frameGeometry()));
}

} // namespace
