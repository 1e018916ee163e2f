/*
 * Tests the device illustration widget: its static helpers for size, layout, wheel and
 * empty-screen parts, its colour tables, its accessible text, its Gaussian blur, and the painted
 * result grabbed from real widgets. The helpers in the anonymous namespace look up profiles,
 * compare colours within a tolerance, grab a widget at its size hint and wait for the worker that
 * reads screen pictures. Render tests work out the same layout the widget uses and probe grabbed
 * pixels at points taken from it, so a layout change moves the probes too. Rendered images and one
 * sheet per finish are saved beside the test binary.
 */
#include "device/ipodillustration.h"
#include "device/themeimage.h"
#include "localization/applocalizer.h"
#include "platform/defaults.h"
#include "support/qtprinters.h"

#include <memory>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Shape = IPodProfile::Shape;

namespace {

// The ten finish ids the render test draws each model in; each index is also the index of that
// finish's sheet.
const QStringList finishes{u"white"_s, u"black"_s, u"silver"_s, u"blue"_s, u"green"_s,
                           u"orange"_s, u"purple"_s, u"pink"_s, u"gold"_s, u"u2"_s};

// Finds a profile by id with a linear search over all known profiles.
IPodProfile profile(const QString &id)
{
    for (const IPodProfile &p : IPodProfile::all()) {
        if (p.id == id)
            return p;
    }
    // A non-fatal failure: the test goes on with the placeholder profile, so a mistyped id gives
    // one clear failure plus whatever the placeholder then fails.
    ADD_FAILURE() << "no profile " << id.toStdString();
    return IPodProfile::placeholder();
}

// A copy of the video profile with only its case ratio (height over width) changed, so size tests
// control the ratio directly.
IPodProfile withRatio(double ratio)
{
    IPodProfile p = profile(u"video"_s);
    p.ratio = ratio;
    return p;
}

// Both helpers narrow to float because QColor::fromRgbF takes floats; expected and actual colours
// then round the same way.
QColor grey(double value) { return QColor::fromRgbF(float(value), float(value), float(value)); }
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// Tolerance 1e-9 suits geometry that is pure arithmetic on doubles.
void expectNear(double actual, double expected, const char *what)
{
    EXPECT_NEAR(actual, expected, 1e-9) << what;
}

// Checks a rectangle by its centre and size rather than its corners, matching how the layout tests
// state their expectations.
void expectRect(const QRectF &actual, double cx, double cy, double width, double height)
{
    EXPECT_NEAR(actual.center().x(), cx, 1e-9);
    EXPECT_NEAR(actual.center().y(), cy, 1e-9);
    EXPECT_NEAR(actual.width(), width, 1e-9);
    EXPECT_NEAR(actual.height(), height, 1e-9);
}

// Compares channel by channel within the tolerance and ignores alpha, since grabbed pixels are
// compared with opaque colours.
bool colorNear(QRgb actual, const QColor &expected, int tolerance)
{
    return std::abs(qRed(actual) - expected.red()) <= tolerance &&
           std::abs(qGreen(actual) - expected.green()) <= tolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

// Under the folder of the test executable; mkpath succeeds when the folder already exists, so each
// run overwrites the same files.
QString outputFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + u"/ipodillustration"_s;
    QDir().mkpath(folder);
    return folder;
}

// Resizes to the size hint first, so the image has the size the layout tests compute; ARGB32 gives
// every grab the same pixel format for pixel().
QImage grabbed(QWidget &widget)
{
    widget.resize(widget.sizeHint());
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Waits, handling events, until `done` holds. The limit only catches a hang:
// on a busy machine the worker that reads a picture may take many seconds.
bool waitFor(const std::function<bool()> &done)
{
    // The limit is 120 000 ms; each processEvents call runs for at most 20 ms, so the condition is
    // checked often.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 120'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Checked once more, so a condition met just as the limit runs out still counts.
    return done();
}

// Until the screen's picture is read (or found unreadable). The widget is
// not grabbed meanwhile: a grab under the sanitizers on a busy machine takes
// a good part of a second, and a grab is no condition of the picture's coming.
bool waitForThePicture(IPodIllustration &widget)
{
    // Without a loader child there is nothing to wait for, and the result is false; a loader that
    // ends in any state other than loaded also gives false.
    const ThemeImageLoader *loader = widget.findChild<ThemeImageLoader *>();
    return loader && waitFor([loader] { return loader->state() != ThemeImageLoader::State::loading; })
           && loader->state() == ThemeImageLoader::State::loaded;
}

// A 320 × 240 picture of one colour saved as `name` in `dir`; its path, or
// nothing when it could not be written.
QString savedPicture(const QTemporaryDir &dir, const QString &name, QColor color)
{
    // RGB32 has no alpha, so the saved file and every pixel of the screen showing it hold exactly
    // this colour.
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(color);
    const QString path = dir.filePath(name);
    // An empty path tells the caller the write failed; callers assert on it before going on.
    return picture.save(path) ? path : QString();
}

// Where the middle of the screen of a video iPod drawn in 200 × 400 falls.
QPoint videoScreenCentre()
{
    // Uses the same call chain as the widget for a 200 × 400 space with no margins, so it matches
    // grabs of widgets built with 200, 400 and default margins.
    const IPodProfile video = profile(u"video"_s);
    return IPodIllustration::layout(video, IPodIllustration::drawnSize(video.ratio, 200, 400))
        .screen->center()
        .toPoint();
}

} // namespace

// drawnSize fits a case of the given ratio into the offered width and maximum height.
TEST(IPodIllustrationSize, keepsTheProportionsInTheSpaceOffered)
{
    // Each row: ratio, offered width, maximum height, then expected width and height. With ratio 2
    // and width 200 the height would be 400, over the 100 allowed, so the height is set to 100 and
    // the width becomes 100 / 2 = 50.
    const struct {
        double ratio, width, maxHeight, w, h;
    } cases[] = {
        {2, 200, 100, 50, 100},            // tall case in a short space
        {0.66, 120, 190, 120, 79.2},       // wide case: the width decides
        {3.36, 120, 190, 190 / 3.36, 190}, // very tall case: the height decides
        {2, 50, 100, 50, 100},             // exactly fitting: the width is kept
        {1.65, 200, 1000, 200, 330},
    };
    // Every case is checked even after a failure, and the inputs are printed beside each mismatch.
    for (const auto &c : cases) {
        const QSizeF size = IPodIllustration::drawnSize(c.ratio, c.width, c.maxHeight);
        EXPECT_NEAR(size.width(), c.w, 1e-9) << c.ratio << " " << c.width << " " << c.maxHeight;
        EXPECT_NEAR(size.height(), c.h, 1e-9) << c.ratio << " " << c.width << " " << c.maxHeight;
    }
}

// The size hint spans the offered width, not just the drawn width, and adds the contents margins.
TEST(IPodIllustrationSize, theWidgetSpansTheOfferedWidth)
{
    IPodIllustration tall(withRatio(2), std::nullopt, std::nullopt, 200, 100);
    EXPECT_EQ(tall.sizeHint(), QSize(200, 100));
    // Ratio 0.66 at width 120 gives height 79.2, within the limit of 190.
    IPodIllustration wide(withRatio(0.66), std::nullopt, std::nullopt, 120, 190);
    EXPECT_EQ(wide.sizeHint(), QSize(120, 80)); // 79.2 rounded up to whole pixels
    // Margins 10 + 10 widen the hint from 120 to 140, and 4 + 16 make it 80 + 20 = 100 high.
    wide.setContentsMargins(10, 4, 10, 16);
    EXPECT_EQ(wide.sizeHint(), QSize(140, 100));
}

// Tests the blur against its own impulse response: symmetry, unit sum, width near sigma, and
// linearity by superposition.
TEST(IPodIllustrationShadow, theBlurSpreadsEveryValueAlikeAndLosesNothing)
{
    // A blurred field is the spread of a single value (its blur, in a field
    // wide enough to hold it) laid at every value, wherever it lies; that
    // spread is symmetric, sums to the value and is about as wide as asked.
    for (const double sigma : {1.2, 3.5, 7.0, 11.2}) {
        SCOPED_TRACE(sigma);
        // The impulse sits in the middle of a square with three pixels beyond 3.5 sigma; for sigma
        // 3.5, reach = ceil(12.25) + 3 = 16 and side = 33.
        const int reach = int(std::ceil(3.5 * sigma)) + 3;
        const int side = 2 * reach + 1;
        std::vector<float> spread(size_t(side) * size_t(side), 0.0f);
        spread[size_t(reach) * size_t(side) + size_t(reach)] = 1.0f;
        IPodIllustration::gaussianBlur(spread.data(), side, side, sigma);
        // Reads the spread at an offset from the impulse; offsets past the square count as zero,
        // which the superposition check below relies on.
        auto at = [&](int x, int y) {
            return std::abs(x) > reach || std::abs(y) > reach
                       ? 0.0
                       : double(spread[size_t(y + reach) * size_t(side) + size_t(x + reach)]);
        };
        // The variance is the second moment along x only; by the symmetry checks it matches the
        // one along y.
        double sum = 0, variance = 0;
        for (int y = -reach; y <= reach; ++y) {
            for (int x = -reach; x <= reach; ++x) {
                sum += at(x, y);
                variance += at(x, y) * x * x;
                // Mirror images in x and in y and the swap of x and y must agree, so the spread is
                // symmetric in all eight ways.
                EXPECT_NEAR(at(x, y), at(-x, y), 1e-6);
                EXPECT_NEAR(at(x, y), at(x, -y), 1e-6);
                EXPECT_NEAR(at(x, y), at(y, x), 1e-6);
            }
        }
        // If the value at the square's edge is not near zero, the square is too small and the sums
        // below are cut short.
        EXPECT_NEAR(at(reach, 0), 0.0, 1e-6) << "it reaches further than the test thinks";
        // A total of one means the blur neither gains nor loses weight.
        EXPECT_NEAR(sum, 1.0, 1e-4);
        // The standard deviation must be within 10% of sigma, for example between 3.15 and 3.85
        // for sigma 3.5.
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.1 * sigma);

        // Values in the middle of a field with room round them for the spread.
        const int w = side + 12, h = side + 6;
        // The filled block starts `reach` in from the left and top and ends `reach` in from the
        // right and bottom: for width, reach + 12 + reach = side - 1 + 12 = w - 1, so every spread
        // stays inside the field.
        const QRect held(reach, reach, w - side + 1, h - side + 1);
        std::vector<float> field(size_t(w) * size_t(h), 0.0f);
        // A fixed pattern of values between 0 and 1, so that different points carry different
        // weights.
        for (int y = held.top(); y <= held.bottom(); ++y)
            for (int x = held.left(); x <= held.right(); ++x)
                field[size_t(y) * size_t(w) + size_t(x)] = float((x * 7919 + y * 104729) % 101) / 100.0f;
        std::vector<float> blurred = field;
        IPodIllustration::gaussianBlur(blurred.data(), w, h, sigma);
        // Each output pixel must equal the sum over all filled points of the value times the
        // impulse response at the offset between them; ASSERT stops at the first mismatch to avoid
        // a flood of messages.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double expected = 0;
                for (int v = held.top(); v <= held.bottom(); ++v)
                    for (int u = held.left(); u <= held.right(); ++u)
                        expected += double(field[size_t(v) * size_t(w) + size_t(u)]) * at(x - u, y - v);
                ASSERT_NEAR(blurred[size_t(y) * size_t(w) + size_t(x)], expected, 1e-5) << x << " " << y;
            }
        }
    }
}

// bodyColor maps each known finish id to its case colour; ids that match none, including case
// variants and the empty string, get the near-white of "white".
TEST(IPodIllustrationColors, caseColorOfEachFinish)
{
    const struct {
        QString finish;
        QColor color;
    } cases[] = {
        {u"black"_s, grey(0.14)},
        {u"u2"_s, grey(0.14)},
        {u"silver"_s, grey(0.76)},
        {u"blue"_s, rgb(0.3, 0.63, 0.83)},
        {u"green"_s, rgb(0.51, 0.72, 0.28)},
        {u"orange"_s, rgb(0.94, 0.48, 0.12)},
        {u"purple"_s, rgb(0.62, 0.42, 0.8)},
        {u"pink"_s, rgb(0.89, 0.42, 0.61)},
        {u"gold"_s, rgb(0.86, 0.76, 0.48)},
        {u"white"_s, grey(0.985)},
        {u"Black"_s, grey(0.985)}, // names are matched exactly
        {u"graphite"_s, grey(0.985)},
        {u""_s, grey(0.985)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IPodIllustration::bodyColor(c.finish), c.color) << c.finish.toStdString();
}

// wheelColors returns three colours compared as a whole; dark finishes get a translucent white
// third colour, and white, silver and unknown ids share the light set.
TEST(IPodIllustrationColors, wheelColorsFollowTheFinish)
{
    const QColor translucentWhite = QColor::fromRgbF(1, 1, 1, 0.7f);
    const struct {
        QString finish;
        IPodIllustration::WheelColors colors;
    } cases[] = {
        {u"u2"_s, {QColor(255, 59, 48), grey(0.18), translucentWhite}},
        {u"black"_s, {grey(0.22), grey(0.18), translucentWhite}},
        {u"white"_s, {grey(0.77), grey(0.985), grey(0.38)}},
        {u"silver"_s, {grey(0.77), grey(0.985), grey(0.38)}},
        {u"nonsense"_s, {grey(0.77), grey(0.985), grey(0.38)}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IPodIllustration::wheelColors(c.finish), c.colors) << c.finish.toStdString();
}

// With no finish chosen the model's own finish is used (the u25 profile gives "u2"); a chosen
// finish wins over it.
TEST(IPodIllustrationColors, theFinishInForceIsTheChosenOneElseTheModels)
{
    EXPECT_EQ(IPodIllustration::finishInForce(profile(u"u25"_s), std::nullopt), u"u2"_s);
    EXPECT_EQ(IPodIllustration::finishInForce(profile(u"u25"_s), u"silver"_s), u"silver"_s);
}

// A screen reader hears the drawing's colour by the name the device page
// gives it, in the interface language.
TEST(IPodIllustrationColors, theAccessibleNameNamesTheColourInTheInterfaceLanguage)
{
    const struct {
        QString model;
        std::optional<QString> finish;
        const char *polish, *english;
    } cases[] = {
        {u"u25"_s, std::nullopt, "iPod U2 · Video · U2", "iPod U2 · Video · U2"},
        {u"u25"_s, u"silver"_s, "iPod U2 · Video · Srebrny", "iPod U2 · Video · Silver"},
        {u"video"_s, u"white"_s, "iPod Video · 5. generacji · Biały", "iPod Video · 5th generation · White"},
        {u"video"_s, u"black"_s, "iPod Video · 5. generacji · Czarny", "iPod Video · 5th generation · Black"},
        {u"nano1"_s, std::nullopt, "iPod nano · 1. generacji · Biały", "iPod nano · 1st generation · White"},
        {u"nano2"_s, u"orange"_s, "iPod nano · 2. generacji · Pomarańczowy", "iPod nano · 2nd generation · Orange"},
        {u"video"_s, u"auto"_s, "iPod Video · 5. generacji · Domyślny", "iPod Video · 5th generation · Default"},
    };
    for (const char *language : {"pl", "en"}) {
        // The interface language is read from this default, so it is set before both the static
        // text and a new widget are checked.
        Defaults::setString(u"appLanguage"_s, QString::fromLatin1(language));
        for (const auto &c : cases) {
            // The texts are stored as UTF-8 literals, so they are decoded as UTF-8 to keep the
            // Polish letters.
            const QString expected = QString::fromUtf8(language == std::string("pl") ? c.polish : c.english);
            EXPECT_EQ(IPodIllustration::accessibleText(profile(c.model), c.finish), expected) << language;
            // The widget's accessible name must match the static helper for the same model and
            // finish.
            IPodIllustration drawing(profile(c.model), c.finish, std::nullopt, 200, 400);
            EXPECT_EQ(drawing.accessibleName(), expected) << language;
        }
    }
    // Removed afterwards so later tests run in the default language.
    Defaults::remove(u"appLanguage"_s);
}

// screenColors picks a light background with dark content only when the screen ratio is exactly
// 1.25; every other ratio gets a dark background with translucent white content.
TEST(IPodIllustrationColors, monochromeScreensAreLight)
{
    IPodProfile p = profile(u"ipod4"_s);
    const QColor lightContent = QColor::fromRgbF(1, 1, 1, 0.8f);
    const struct {
        double screenRatio;
        IPodIllustration::ScreenColors colors;
    } cases[] = {
        {1.25, {grey(0.73), grey(0.24)}},
        {4.0 / 3.0, {grey(0.06), lightContent}},
        {1.33, {grey(0.06), lightContent}},
        {1.2500000000000002, {grey(0.06), lightContent}}, // compared exactly
    };
    for (const auto &c : cases) {
        p.screenRatio = c.screenRatio;
        EXPECT_EQ(IPodIllustration::screenColors(p), c.colors) << c.screenRatio;
    }
}

// One row per shape: the screen and wheel geometry as fractions of the case, plus which extras the
// layout has.
TEST(IPodIllustrationLayout, screensAndWheelsOfEachShape)
{
    const struct {
        QString id;
        double sw, sh, cy;  // screen width and height (fractions of w) and centre (fraction of h)
        double d, wx, wy;   // wheel diameter (of w) and centre (of w, of h); d 0: no wheel
    } cases[] = {
        {u"ipod1"_s, 0.82, 0.82 / 1.25, 0.25, 0.7, 0.5, 0.72},
        {u"ipod3"_s, 0.82, 0.82 / 1.25, 0.25, 0.68, 0.5, 0.72},
        {u"video"_s, 0.82, 0.82 / (4.0 / 3.0), 0.25, 0.68, 0.5, 0.72},
        {u"mini1"_s, 0.72, 0.72 / 1.25, 0.25, 0.68, 0.5, 0.72},
        {u"nano1"_s, 0.82, 0.82 / 1.33, 0.25, 0.68, 0.5, 0.72},
        {u"nano4"_s, 0.72, 0.96, 0.25, 0.68, 0.5, 0.72},
        {u"nano5"_s, 0.72, 0.72 / 0.64, 0.25, 0.68, 0.5, 0.72},
        {u"nano3"_s, 0.82, 0.82 / (4.0 / 3.0), 0.29, 0.54, 0.5, 0.77},
        {u"unknown"_s, 0.82, 0.82 / (4.0 / 3.0), 0.25, 0.68, 0.5, 0.72},
        {u"nano6"_s, 0.86, 0.85 * 0.92, 0.5, 0, 0, 0}, // limited by 0.85 h
        {u"touch1"_s, 0.86, 0.86 * 1.5, 0.46, 0, 0, 0}, // limited by its 2:3 screen
    };
    // With width 100 the fractions read as percentages of the width; the height comes from each
    // profile's ratio.
    const double w = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The "unknown" row uses the placeholder profile, whose layout is the only one with a
        // question mark.
        const IPodProfile p = c.id == u"unknown"_s ? IPodProfile::placeholder() : profile(c.id);
        const double h = p.ratio * w;
        const auto layout = IPodIllustration::layout(p, {w, h});
        ASSERT_TRUE(layout.screen);
        // Screens are always centred across; the width and height are both fractions of the case
        // width, while the centre height is a fraction of the case height.
        expectRect(*layout.screen, 0.5 * w, c.cy * h, c.sw * w, c.sh * w);
        if (c.d > 0) {
            ASSERT_TRUE(layout.wheel);
            expectNear(layout.wheel->diameter, c.d * w, "diameter");
            expectNear(layout.wheel->centre.x(), c.wx * w, "wheel x");
            expectNear(layout.wheel->centre.y(), c.wy * h, "wheel y");
        } else {
            EXPECT_FALSE(layout.wheel);
        }
        // The question mark, the four-button row and the home button each belong to exactly one of
        // the shapes in this table.
        EXPECT_EQ(layout.questionMark.has_value(), c.id == u"unknown"_s);
        EXPECT_EQ(layout.buttons.size(), c.id == u"ipod3"_s ? 4 : 0);
        EXPECT_EQ(layout.homeButton.has_value(), c.id == u"touch1"_s);
    }
}

TEST(IPodIllustrationLayout, touchScreensTakeTheSmallerHeight)
{
    // touch5: 86 ÷ (40 ÷ 71) = 152.65 < 0.73 h = 153.3; nano7: 0.73 h = 140.89 < 86 ÷ 0.56.
    const auto touch5 = IPodIllustration::layout(profile(u"touch5"_s), {100, 210});
    // ASSERT before dereferencing the optional screen, so a missing screen ends the test instead
    // of crashing it.
    ASSERT_TRUE(touch5.screen);
    EXPECT_NEAR(touch5.screen->width(), 86, 1e-9);
    EXPECT_NEAR(touch5.screen->height(), 152.65, 1e-9);
    const auto nano7 = IPodIllustration::layout(profile(u"nano7"_s), {100, 193});
    ASSERT_TRUE(nano7.screen);
    EXPECT_NEAR(nano7.screen->width(), 86, 1e-9);
    EXPECT_NEAR(nano7.screen->height(), 140.89, 1e-9);
    // The screen sits at 0.46 of the height, as for touch1 in the table above.
    EXPECT_NEAR(nano7.screen->center().y(), 0.46 * 193, 1e-9);
    ASSERT_TRUE(nano7.homeButton);
    expectRect(*nano7.homeButton, 50, 0.9 * 193, 18, 18);
}

// Third-generation models have a row of four round buttons between the screen and the wheel.
TEST(IPodIllustrationLayout, buttonRowOfTheThirdGeneration)
{
    const double w = 100, h = 170;
    const auto layout = IPodIllustration::layout(profile(u"ipod3"_s), {w, h});
    ASSERT_EQ(layout.buttons.size(), 4);
    // Four 0.13 w buttons, 0.075 w apart, centred at (0.5 w, 0.49 h).
    const double rowWidth = 4 * 13 + 3 * 7.5;
    // Centres step by 13 + 7.5 = 20.5; the first is at 50 − 74.5 / 2 + 6.5 = 19.25, so the row
    // runs from 12.75 to 87.25.
    for (int i = 0; i < 4; ++i)
        expectRect(layout.buttons[i], 50 - rowWidth / 2 + 6.5 + i * 20.5, 0.49 * h, 13, 13);
}

TEST(IPodIllustrationLayout, shufflesWithoutScreens)
{
    // The stick-shaped model has a wheel near the top, a symbol below it and a bar near the
    // bottom, but no screen.
    const auto stick = IPodIllustration::layout(profile(u"shuffle1"_s), {100, 336});
    EXPECT_FALSE(stick.screen);
    ASSERT_TRUE(stick.wheel);
    // The wheel's diameter is 82, that is 0.82 of the width 100.
    EXPECT_EQ(*stick.wheel, (IPodIllustration::Wheel{{50, 0.28 * 336}, 82}));
    ASSERT_TRUE(stick.shuffleSymbol);
    EXPECT_EQ(*stick.shuffleSymbol, QPointF(50, 0.69 * 336));
    EXPECT_NEAR(stick.shuffleSymbolSize, 23, 1e-9);
    ASSERT_TRUE(stick.bar);
    expectRect(*stick.bar, 50, 0.9 * 336, 70, 0.02 * 336);

    // The clip's wheel fits the smaller side of the case.
    const auto clip = IPodIllustration::layout(profile(u"shuffle2"_s), {100, 66});
    EXPECT_FALSE(clip.screen);
    ASSERT_TRUE(clip.wheel);
    EXPECT_NEAR(clip.wheel->diameter, 0.82 * 66, 1e-9);
    EXPECT_EQ(clip.wheel->centre, QPointF(50, 33));

    // The third model has neither screen nor wheel, only a label area inset by 20 on every side:
    // 100 − 40 = 60 wide and 258 − 40 = 218 high.
    const auto remote = IPodIllustration::layout(profile(u"shuffle3"_s), {100, 258});
    EXPECT_FALSE(remote.screen);
    EXPECT_FALSE(remote.wheel);
    ASSERT_TRUE(remote.labelArea);
    EXPECT_EQ(*remote.labelArea, QRectF(20, 20, 60, 218));
    // With 100 and 20 as the further arguments, the capsule is 16 × 3 and sits at the top of the
    // area, its centre at 20 + 1.5.
    const auto column = IPodIllustration::labelColumn(*remote.labelArea, 100, 20);
    expectRect(column.capsule, 50, 21.5, 16, 3);
    // Capsule, spacing, half of the spare room, spacing, then the text's middle.
    const double spare = (218 - 3 - 20 - 24) / 2.0;
    // Traced: 20 + 3 + 8 + 85.5 + 8 + 10 = 134.5.
    EXPECT_NEAR(column.textCentre.y(), 20 + 3 + 8 + spare + 8 + 10, 1e-9);
}

TEST(IPodIllustrationLayout, wheelAndEmptyScreenParts)
{
    // A wheel of diameter 100 with 8 as the second argument: the labels sit 8.5 in from the rim,
    // plus half of each label's size.
    const auto parts = IPodIllustration::wheelParts(100, 8);
    EXPECT_EQ(parts.topLabelCentre, QPointF(50, 8.5 + 4));
    EXPECT_NEAR(parts.topLabelSize, 5.7, 1e-9);
    EXPECT_NEAR(parts.playPauseCentre.y(), 100 - 8.5 - 3.2, 1e-9);
    EXPECT_NEAR(parts.backwardCentre.x(), 8.5 + 3.45, 1e-9);
    EXPECT_NEAR(parts.forwardCentre.x(), 100 - 8.5 - 3.45, 1e-9);
    EXPECT_EQ(parts.backwardCentre.y(), 50);
    // The centre button is a third of the wheel, 33 for diameter 100, centred on the wheel.
    expectRect(parts.centreButton, 50, 50, 33, 33);

    // For a 100 × 75 screen with 10 as the second argument, text, rule and symbol are stacked and
    // centred vertically.
    const auto screen = IPodIllustration::emptyScreen({100, 75}, 10);
    EXPECT_NEAR(screen.textSize, 9, 1e-9);
    EXPECT_NEAR(screen.symbolSize, 26, 1e-9);
    // The stack is 10 text + 4 gap + 1 rule + 4 gap + 26 symbol = 45, so top = (75 − 45) / 2 = 15.
    const double top = (75 - (10 + 4 + 1 + 4 + 26)) / 2.0;
    EXPECT_EQ(screen.text, QRectF(7, top, 86, 10));
    EXPECT_EQ(screen.rule, QRectF(7, top + 14, 86, 1));
    // The symbol centre is top + 19 + 13 = 47: past text, gaps and rule, then half the symbol.
    EXPECT_NEAR(screen.symbolCentre.y(), top + 19 + 13, 1e-9);
}

TEST(IPodIllustrationTexts, wheelTopLabelAndScreenPicture)
{
    // Checked over every known profile: only the two shuffle shapes label the top of the wheel
    // "+".
    for (const IPodProfile &p : IPodProfile::all()) {
        const bool plus = p.shape == Shape::shuffleStick || p.shape == Shape::shuffleClip;
        EXPECT_EQ(IPodIllustration::wheelTopLabel(p.shape), plus ? u"+"_s : u"MENU"_s) << p.id.toStdString();
    }
    EXPECT_EQ(IPodIllustration::wheelTopLabel(Shape::unknown), u"MENU"_s);

    const QUrl playing(u"https://example.org/play.png"_s), menu(u"https://example.org/menu.png"_s);
    // screenPicture prefers the first picture of the preview and falls back to the second; with
    // neither it gives nothing.
    EXPECT_EQ(IPodIllustration::screenPicture(ThemePreview{playing, menu, {}, {}, {}}), playing);
    EXPECT_EQ(IPodIllustration::screenPicture(ThemePreview{std::nullopt, menu, {}, {}, {}}), menu);
    EXPECT_EQ(IPodIllustration::screenPicture(ThemePreview{}), std::nullopt);
}

// Draws every model, plus the placeholder, in every finish, saves each image and checks the case,
// screen, wheel and home button colours at points taken from the layout.
TEST(IPodIllustrationRender, everyModelInEveryFinishLooksRight)
{
    // Drawn at a typical inspector size, with room for the shadow; each picture is
    // kept under the build folder, with one sheet per finish to look at.
    QList<IPodProfile> profiles = IPodProfile::all();
    profiles.append(IPodProfile::placeholder());
    const QString folder = outputFolder();
    const int tileWidth = 200, tileHeight = 440;
    QList<QImage> sheets;
    for (qsizetype f = 0; f < finishes.size(); ++f) {
        // One sheet per finish, 11 tiles across and 3 rows down, on a light grey ground.
        sheets.append(QImage(tileWidth * 11, tileHeight * 3, QImage::Format_ARGB32));
        sheets.last().fill(QColor(236, 236, 236));
    }
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        const IPodProfile &p = profiles[i];
        IPodIllustration widget(p, std::nullopt, std::nullopt, 168, 400);
        // Margins of 16 at the sides, 8 at the top and 24 at the bottom leave room for the shadow;
        // the origin below uses the same numbers.
        widget.setContentsMargins(16, 8, 16, 24);
        const QSizeF size = IPodIllustration::drawnSize(p.ratio, 168, 400);
        // The case is centred in the 168 offered width and starts just below the top margin, so
        // layout coordinates plus this origin give pixel coordinates in the grab.
        const QPointF origin(16 + (168 - size.width()) / 2, 8);
        const auto layout = IPodIllustration::layout(p, size);
        const double w = size.width();
        for (qsizetype f = 0; f < finishes.size(); ++f) {
            const QString &finish = finishes[f];
            SCOPED_TRACE(QString(p.id + u" "_s + finish).toStdString());
            // The same widget is reused for every finish, so each grab also checks that a finish
            // change is painted.
            widget.setFinish(finish);
            const QImage image = grabbed(widget);
            ASSERT_FALSE(image.isNull());
            image.save(folder + u"/"_s + p.id + u"-"_s + finish + u".png"_s);
            QPainter sheetPainter(&sheets[f]);
            // Tile i goes to column i % 11 and row i / 11.
            sheetPainter.drawImage(int(i % 11) * tileWidth, int(i / 11) * tileHeight, image);

            auto pixel = [&](QPointF at) { return image.pixel((origin + at).toPoint()); };
            // A point 5% of the width in from the case's top left corner, far enough in to miss
            // the rounded corner and edge shading.
            EXPECT_TRUE(colorNear(pixel({0.05 * w, 0.05 * w}), IPodIllustration::bodyColor(finish), 8)) << "case";
            // The placeholder's screen area is left out of this check.
            if (layout.screen && p.shape != Shape::unknown) {
                EXPECT_TRUE(colorNear(pixel(layout.screen->topLeft() + QPointF(3, 3)),
                                      IPodIllustration::screenColors(p).background, 3))
                    << "screen";
            }
            if (layout.wheel) {
                const auto colors = IPodIllustration::wheelColors(finish);
                const double d = layout.wheel->diameter;
                EXPECT_TRUE(colorNear(pixel(layout.wheel->centre), colors.centre, 3)) << "centre button";
                // The ring is probed 0.23 d along both axes from the centre, about 0.33 d away,
                // outside the centre button and inside the rim.
                EXPECT_TRUE(colorNear(pixel(layout.wheel->centre + QPointF(0.23 * d, 0.23 * d)), colors.ring, 3))
                    << "ring";
            }
            if (layout.homeButton) {
                // Only the black finish gets a black home button; every other finish gets white.
                const QColor expected = finish == u"black"_s ? QColor(Qt::black) : QColor(Qt::white);
                EXPECT_TRUE(colorNear(pixel(layout.homeButton->center()), expected, 3)) << "home button";
            }
        }
    }
    for (qsizetype f = 0; f < finishes.size(); ++f)
        sheets[f].save(folder + u"/sheet-"_s + finishes[f] + u".png"_s);
}

TEST(IPodIllustrationRender, aPreviewFillsTheScreen)
{
    // A 4:3 picture on a 4:3 screen covers it; absent a playing screen the menu is shown.
    QTemporaryDir dir;
    // A single flat colour makes any pixel of the covered screen equal to it exactly.
    const QString path = savedPicture(dir, u"menu.png"_s, QColor(20, 160, 90));
    ASSERT_FALSE(path.isEmpty());

    const IPodProfile video = profile(u"video"_s);
    // Only the second picture is given, so this also checks the fallback that screenPicture showed
    // above.
    IPodIllustration widget(video, std::nullopt, ThemePreview{std::nullopt, QUrl::fromLocalFile(path), u"Twój zrzut"_s,
                                                             std::nullopt, std::nullopt},
                            200, 400);
    const auto layout = IPodIllustration::layout(video, IPodIllustration::drawnSize(video.ratio, 200, 400));
    const QPoint centre = videoScreenCentre();
    ASSERT_TRUE(waitForThePicture(widget));
    const QImage shown = grabbed(widget);
    shown.save(outputFolder() + u"/preview-video.png"_s);
    // The colour is exact: a 4:3 picture on a 4:3 screen is neither cropped nor letterboxed.
    EXPECT_EQ(shown.pixelColor(centre), QColor(20, 160, 90));

    // A preview without pictures shows the "no preview" picture (a symbol and a
    // caption in the text colour), neither the old picture nor the empty
    // screen. Light text on the dark screen makes what is drawn measurable.
    QPalette light = widget.palette();
    // White text makes the symbol and caption much lighter than the dark screen, so they can be
    // counted.
    light.setColor(QPalette::WindowText, Qt::white);
    widget.setPalette(light);
    widget.setPreview(ThemePreview{});
    const QImage empty = grabbed(widget);
    empty.save(outputFolder() + u"/preview-none.png"_s);
    // The centre itself stays near the background, with a tolerance of 12, since the drawn marks
    // cover only part of it.
    EXPECT_TRUE(colorNear(empty.pixel(centre), IPodIllustration::screenColors(video).background, 12));
    // The idle state, with no preview at all, gives the empty-screen drawing to compare against.
    widget.setPreview(std::nullopt);
    const QImage idle = grabbed(widget);
    // Inset by two pixels, so the antialiased screen edge does not count as drawn or changed.
    const QRect screen = layout.screen->toAlignedRect().adjusted(2, 2, -2, -2);
    const QColor background = IPodIllustration::screenColors(video).background;
    int drawn = 0;
    int green = 0;
    int unlikeIdle = 0;
    for (int y = screen.top(); y <= screen.bottom(); ++y) {
        for (int x = screen.left(); x <= screen.right(); ++x) {
            const QColor pixel = empty.pixelColor(x, y);
            // A pixel counts as drawn when it is more than 60 steps of lightness above the
            // background.
            drawn += pixel.lightness() > background.lightness() + 60 ? 1 : 0;
            green += colorNear(pixel.rgb(), QColor(20, 160, 90), 30) ? 1 : 0;
            unlikeIdle += empty.pixel(x, y) != idle.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(drawn, 40) << "no symbol or caption on the screen";
    EXPECT_EQ(green, 0) << "the previous picture is still shown";
    EXPECT_GT(unlikeIdle, 40) << "the screen without a preview is shown instead";
}

// The picture is read on a worker, so on a busy machine it may come before
// the widget is first painted, after it, before the widget takes its size or
// while it is on screen: it reaches the screen in every case.
TEST(IPodIllustrationRender, aPreviewIsShownWhenEverItsPictureArrives)
{
    QTemporaryDir dir;
    const QString path = savedPicture(dir, u"playing.png"_s, QColor(200, 40, 120));
    ASSERT_FALSE(path.isEmpty());
    const IPodProfile video = profile(u"video"_s);
    const QPoint centre = videoScreenCentre();
    const ThemePreview preview{QUrl::fromLocalFile(path), std::nullopt, u"Twój zrzut"_s, std::nullopt, std::nullopt};

    // Each case starts the picture loading at a different stage of the widget's life; in the last
    // one the preview is only set after two grabs without it.
    enum class Arrival { beforeAnyPaint, afterAPaint, beforeItsSize, whileShown, afterAChangeOfPreview };
    for (const Arrival arrival : {Arrival::beforeAnyPaint, Arrival::afterAPaint, Arrival::beforeItsSize,
                                  Arrival::whileShown, Arrival::afterAChangeOfPreview}) {
        SCOPED_TRACE(int(arrival));
        const bool later = arrival == Arrival::afterAChangeOfPreview;
        IPodIllustration widget(video, std::nullopt, later ? std::nullopt : std::optional(preview), 200, 400);
        switch (arrival) {
        case Arrival::beforeAnyPaint:
            break;
        case Arrival::afterAPaint:
            (void)grabbed(widget);
            break;
        case Arrival::beforeItsSize:
            // A 20 × 20 grab paints at a size the screen does not fit; the final grab resizes to
            // the size hint.
            widget.resize(20, 20);
            (void)widget.grab();
            break;
        case Arrival::whileShown:
            // A shown widget may paint through the event loop while waitFor runs.
            widget.show();
            break;
        case Arrival::afterAChangeOfPreview:
            (void)grabbed(widget);
            widget.setPreview(preview);
            (void)grabbed(widget);
            break;
        }
        // Waits for the loader only; the final grab must then show the picture at the screen's
        // centre.
        ASSERT_TRUE(waitForThePicture(widget));
        EXPECT_EQ(grabbed(widget).pixelColor(centre), QColor(200, 40, 120));
    }
}

// Compares two widgets that differ only in having a glow, both on a white ground, and then changes
// the glowing one's finish.
TEST(IPodIllustrationRender, aGlowTintsTheRoomAroundTheCaseAndOutlivesAChangeOfFinish)
{
    // A case in a widget with room round it, on a white ground: below and
    // beside it the glow's blue shows, where without one only the grey shadow
    // falls; the glow and the case follow a new finish at the next paint.
    const IPodProfile video = profile(u"video"_s);
    const QSizeF size = IPodIllustration::drawnSize(video.ratio, 160, 300);
    auto make = [&](bool glowing) {
        auto widget = std::make_unique<IPodIllustration>(video, u"black"_s, std::nullopt, 160, 300);
        // Margins of 40 round the case, and 60 below, leave room for the glow and its downward
        // offset.
        widget->setContentsMargins(40, 40, 40, 60);
        QPalette white = widget->palette();
        white.setColor(QPalette::Window, Qt::white);
        widget->setPalette(white);
        if (glowing)
            widget->setGlow(QColor(10, 132, 255, 102), 32, QPointF(0, 16));
        return widget;
    };
    const QPointF origin(40 + (160 - size.width()) / 2, 40);
    // Eight pixels below the case bottom at its middle, and four to the left of it at half height.
    const QPoint below = (origin + QPointF(size.width() / 2, size.height() + 8)).toPoint();
    const QPoint beside = (origin + QPointF(-4, size.height() / 2)).toPoint();
    // Blue minus red: near zero for grey shadow, positive where the blue glow shows.
    auto blueness = [](QColor c) { return c.blue() - c.red(); };

    auto plain = make(false);
    const QImage without = grabbed(*plain);
    auto glowing = make(true);
    QImage with = grabbed(*glowing);
    with.save(outputFolder() + u"/glow-video.png"_s);
    for (const QPoint &at : {below, beside}) {
        SCOPED_TRACE(at.y());
        EXPECT_LE(std::abs(blueness(without.pixelColor(at))), 3) << "a shadow is grey";
        // Lightness below 255 on the white ground means the shadow reaches that point.
        EXPECT_LT(without.pixelColor(at).lightness(), 255) << "the shadow falls there";
        EXPECT_GT(blueness(with.pixelColor(at)), 20) << "no glow";
    }
    const QPoint caseCorner = (origin + QPointF(0.05 * size.width(), 0.05 * size.width())).toPoint();
    EXPECT_TRUE(colorNear(with.pixel(caseCorner), IPodIllustration::bodyColor(u"black"_s), 8));
    // The case is symmetric, and so is what it casts; both fade away from it
    // (the glow once clear of the grey shadow laid over it).
    const double middle = origin.x() + size.width() / 2;
    for (const double down : {0.3, 0.7, 1.0}) {
        // Scans rows at 30%, 70% and the bottom of the case, stepping outward from both sides by
        // 1, 4, … 37 pixels.
        const int y = int(origin.y() + down * size.height());
        // Starting at 256, above any lightness step or blueness, lets the first comparison pass.
        int previousGlow = 256, previousShade = 256;
        for (int away = 1; away <= 38; away += 3) {
            SCOPED_TRACE(QString(u"%1 %2"_s.arg(y).arg(away)).toStdString());
            const int left = int(std::floor(origin.x())) - away;
            const int right = int(std::ceil(origin.x() + size.width())) - 1 + away;
            // The column mirrored about the case's middle; it must lie within one pixel of the
            // computed right column, or the symmetry checks compare the wrong pixels.
            const int mirrored = int(std::lround(2 * middle)) - 1 - left;
            EXPECT_LE(std::abs(right - mirrored), 1);
            EXPECT_LE(std::abs(blueness(with.pixelColor(left, y)) - blueness(with.pixelColor(mirrored, y))), 3);
            EXPECT_LE(std::abs(without.pixelColor(left, y).lightness() - without.pixelColor(mirrored, y).lightness()),
                      2);
            // The glow only has to fade beyond 12 pixels out, since nearer the case the grey
            // shadow laid over it can make it less blue.
            if (away > 12) {
                EXPECT_LE(blueness(with.pixelColor(left, y)), previousGlow);
            }
            EXPECT_LE(255 - without.pixelColor(left, y).lightness(), previousShade);
            previousGlow = blueness(with.pixelColor(left, y));
            previousShade = 255 - without.pixelColor(left, y).lightness();
        }
        // The last probe, 37 pixels out, must be nearly white in the plain widget.
        EXPECT_LE(previousShade, 1) << "the shadow reaches no further than its blur";
    }

    // The glow set before must stay after setFinish, and the case must repaint in the new colour.
    glowing->setFinish(u"silver"_s);
    with = grabbed(*glowing);
    EXPECT_TRUE(colorNear(with.pixel(caseCorner), IPodIllustration::bodyColor(u"silver"_s), 8)) << "the old case";
    EXPECT_GT(blueness(with.pixelColor(below)), 20) << "the glow is gone";
}

// Every Polish name and note that reads differently in English must appear in the English table of
// the localizer.
TEST(IPodIllustrationTexts, polishTextsHaveEnglishRows)
{
    // Names and notes that read differently in English must be in the table.
    QStringList texts{u"Wybierz model iPoda"_s, u"Model nierozpoznany"_s, u"Brak podglądu"_s,
                      u"Podgląd niedostępny"_s};
    for (const IPodProfile &p : IPodProfile::all()) {
        // Names holding the Polish word for generation are translated; support notes are collected
        // unless they start with the one prefix or equal one of the two strings listed.
        if (p.name.contains(u"generacji"_s))
            texts.append(p.name);
        if (!p.support.startsWith(u"Rockbox · A"_s) && p.support != u"Rockbox"_s &&
            p.support != u"Rockbox · ipodvideo"_s)
            texts.append(p.support);
    }
    for (const QString &text : texts)
        EXPECT_TRUE(AppLocalizer::english().contains(text)) << text.toStdString();
}
