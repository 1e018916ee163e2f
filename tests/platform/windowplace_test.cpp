// Where a window comes back: the saved size and place fitted to the screens
// there are at the next start, and the setting they are kept in.

#include "platform/defaults.h"
#include "platform/windowplace.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A 1920 × 1200 monitor with a 32 px panel at its top, and to its right a
// 1366 × 768 laptop screen with a 40 px panel at its bottom.
const QRect monitor(0, 32, 1920, 1168);
const QRect laptop(1920, 0, 1366, 728);
const QMargins frame(0, 37, 0, 0);

struct Case {
    const char *name;
    QRect saved;
    QList<QRect> areas;
    qsizetype primary;
    QRect expected;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class Placed : public testing::TestWithParam<Case> {};

TEST_P(Placed, FitsTheScreensThereAre)
{
    const Case &c = GetParam();
    const QRect result = windowplace::placed(c.saved, c.areas, c.primary, frame);
    EXPECT_EQ(result, c.expected);
    // Whatever was saved, the window and its title bar lie whole on one screen's free area.
    const QRect withFrame = result.marginsAdded(frame);
    EXPECT_TRUE(std::any_of(c.areas.begin(), c.areas.end(), [&](const QRect &area) { return area.contains(withFrame); }))
        << "the window reaches out of every screen's free area: " << withFrame.x() << "," << withFrame.y() << " "
        << withFrame.width() << "×" << withFrame.height();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placed,
    testing::Values(
        Case{"KeptWhereItWasOnTheMonitor", {200, 150, 1260, 820}, {monitor, laptop}, 0, {200, 150, 1260, 820}},
        Case{"KeptWhereItWasOnTheLaptop", {1950, 40, 1300, 650}, {monitor, laptop}, 0, {1950, 40, 1300, 650}},
        // Dragged partly past the monitor's right edge: the screen holding
        // most of it keeps it, moved in just enough.
        Case{"PulledInFromTheEdge", {1000, 300, 1260, 820}, {monitor, laptop}, 0, {660, 300, 1260, 820}},
        // Its title bar above the panel: moved down under the panel.
        Case{"TitleBarBelowThePanel", {300, 10, 1260, 820}, {monitor, laptop}, 0, {300, 69, 1260, 820}},
        // Saved on the laptop, which is gone: centred on the monitor.
        Case{"LaptopGone", {1950, 40, 1300, 650}, {monitor}, 0, {310, 309, 1300, 650}},
        // Saved on a large monitor, which is gone: the laptop alone is left
        // and the window is made to fit its free area.
        Case{"MonitorGoneWindowTooLarge", {100, 100, 1800, 1100}, {QRect(0, 0, 1366, 728)}, 0, {0, 37, 1366, 691}},
        // Two screens left, the primary the second: a window that lies on
        // neither goes to the primary.
        Case{"NowhereGoesToThePrimary", {5000, 3000, 800, 600}, {monitor, laptop}, 1, {2203, 82, 800, 600}},
        // A window that lies mostly on one screen goes to that one, not the primary.
        Case{"MostlyOnTheLaptop", {1800, 100, 900, 500}, {monitor, laptop}, 0, {1920, 100, 900, 500}}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(WindowPlace, NoScreenGivesTheSavedRectangleBack)
{
    EXPECT_EQ(windowplace::placed({10, 20, 300, 400}, {}, 0, frame), QRect(10, 20, 300, 400));
}

TEST(WindowPlace, SavedAndLoadedThroughTheSettings)
{
    Defaults::clear();
    EXPECT_FALSE(windowplace::load(u"testWindow"_s)) << "a first start has nothing saved";
    for (const windowplace::Saved saved : {windowplace::Saved{{-1366, 24, 1300, 700}, false},
                                           windowplace::Saved{{0, 0, 1920, 1080}, true}}) {
        windowplace::save(u"testWindow"_s, saved);
        Defaults::flush();
        Defaults::reload(); // as a new start reads it
        EXPECT_EQ(windowplace::load(u"testWindow"_s), std::optional(saved));
    }
}

TEST(WindowPlace, ADamagedSettingIsNotUsed)
{
    for (const QString &text : {u""_s, u"1 2 3"_s, u"1 2 3 four"_s, u"1 2 0 600"_s, u"1 2 800 -5"_s,
                                u"1 2 800 600 minimized"_s, u"1 2 800 600 maximized extra"_s,
                                // Numbers no screen has, whose far edge is past what a number holds.
                                u"2147483000 0 2000000000 600"_s, u"0 2147483000 800 2000000000"_s,
                                u"-2147483648 0 800 600"_s, u"0 0 2147483647 600 maximized"_s}) {
        Defaults::setString(u"testWindow"_s, text);
        EXPECT_FALSE(windowplace::load(u"testWindow"_s)) << qPrintable(text);
    }
}

} // namespace
