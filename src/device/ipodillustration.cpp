/*
 * Draws a picture of an iPod model as a fixed-size widget. Static functions work out colours and
 * geometry from a profile and a size, and paintCase draws the case and its controls with them.
 * prepare caches the case as an image at device resolution, keyed on model, place, size and pixel
 * ratio, then builds a backdrop for the whole widget: a blurred drop shadow of that image, over an
 * optional coloured glow. paintEvent computes where the case sits, calls prepare, and draws the
 * backdrop, then the case. Setters that change what the case shows reset the case key through
 * redraw, so the next paint rebuilds the image.
 */
#include "device/ipodillustration.h"

#include "device/themeimage.h"
#include "localization/applocalizer.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;
using Shape = IPodProfile::Shape;

namespace {

// The platform's named colours (light appearance).
const QColor black = QColor::fromRgbF(0, 0, 0);
const QColor white = QColor::fromRgbF(1, 1, 1);
// gray tints the outlines of the wheel, centre button and home button, the question mark, the
// shuffle symbol and its bar; red draws the button symbols and fills the u2 wheel; green fills the
// remote's capsule.
const QColor gray = QColor::fromRgb(142, 142, 147);
const QColor red = QColor::fromRgb(255, 59, 48);
const QColor green = QColor::fromRgb(52, 199, 89);

// Used as the size of the question mark drawn on an unknown model.
constexpr double titleSize = 22; // the title text style, in points
// The shadow's blur is taken as a Gaussian of deviation half this, so 3.5 points, times the pixel
// ratio.
constexpr double shadowRadius = 7;
// The shadow falls this many points below the case; at pixel ratio 2 that is 10 device pixels.
constexpr double shadowOffset = 5;
// Scales the blurred opacity: a pixel fully under the case gets a shadow of alpha 0.22.
constexpr double shadowOpacity = 0.22;

QColor grey(double value)
{
    return QColor::fromRgbF(float(value), float(value), float(value));
}

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Multiplies rather than replaces the alpha, so withAlpha(withAlpha(c, 0.5), 0.5) has a quarter of
// c's opacity.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// Rounded and held at 1 or more, so a wheel of 10 pixels, whose label asks for 0.57, still gets a
// 1-pixel font.
QFont fontOfSize(double pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(weight);
    return font;
}

QRectF centredRect(QPointF centre, double width, double height)
{
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

void drawText(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &color)
{
    painter.setFont(font);
    painter.setPen(color);
    // TextDontClip lets a label wider than its box spill over the case rather than be cut.
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, text);
}

void strokeCircle(QPainter &painter, const QRectF &box, const QColor &fill, const QColor &stroke, double width)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(box);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(stroke, width));
    painter.drawEllipse(box);
}

// The radii of three box blurs in a row that come closest to a Gaussian of
// deviation sigma (their variances add up): the odd width just below the
// ideal one for the first passes, two more for the rest.
std::array<int, 3> boxRadii(double sigma)
{
    constexpr int passes = 3;
    const double variance = sigma * sigma;
    // The ideal width w of three equal boxes solves 3(w²−1)/12 = σ², so w = √(12σ²/3 + 1). For σ =
    // 3.5 that is √50 ≈ 7.07, floored to 7, which is already odd.
    int narrow = int(std::floor(std::sqrt(12 * variance / passes + 1)));
    if (narrow % 2 == 0)
        --narrow;
    narrow = std::max(narrow, 1);
    // How many passes use the narrow width so the variances sum closest to σ². For σ = 3.5: (147 −
    // 147 − 84 − 9)/(−32) ≈ 2.9, so 3 passes of width 7, radius 3, variance 4 each, 12 in all
    // against 12.25.
    const long narrowPasses =
        std::lround((12 * variance - passes * narrow * narrow - 4 * passes * narrow - 3 * passes) / (-4.0 * narrow - 4));
    std::array<int, 3> radii{};
    for (int i = 0; i < passes; ++i)
        radii[size_t(i)] = ((i < narrowPasses ? narrow : narrow + 2) - 1) / 2;
    return radii;
}

// Blurs w × h values in place by box blurs of those radii, taking what lies
// outside as nothing. Rows are summed along; columns by a running sum per
// column moved down a row at a time, which keeps the rows it has still to
// take away, so both walk memory in order and need no second field.
void blur(float *values, int w, int h, const std::array<int, 3> &radii)
{
    const size_t width = size_t(w);
    // line holds a row's results until it is done, because the running sum still subtracts
    // original values that writing in place would already have replaced.
    std::vector<float> line(width);
    std::vector<float> sums(width);
    std::vector<float> kept;
    auto row = [&](int y) { return values + size_t(y) * width; };
    for (const int radius : radii) {
        // Every output is divided by the full window width, even at the edges where part of the
        // window lies outside, so the borders fade towards zero.
        const float scale = 1.0f / float(2 * radius + 1);
        for (int y = 0; y < h; ++y) {
            float *along = row(y);
            float sum = 0;
            // Starts with the window for column 0, which reaches radius values to the right; each
            // step then adds the value entering on the right and drops the one leaving on the
            // left.
            for (int i = 0; i <= radius && i < w; ++i)
                sum += along[i];
            for (int i = 0; i < w; ++i) {
                line[size_t(i)] = sum * scale;
                if (i + radius + 1 < w)
                    sum += along[i + radius + 1];
                if (i - radius >= 0)
                    sum -= along[i - radius];
            }
            std::copy(line.begin(), line.end(), along);
        }
        // A ring of radius + 1 rows keeps the original values of rows already overwritten. Row y −
        // radius is dropped while row y is being written, and its slot differs from row y's unless
        // the radius is 0. When the radius is 0 the dropped row is row y itself, saved just
        // before.
        const size_t keptRows = size_t(radius) + 1;
        kept.resize(keptRows * width);
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int y = 0; y <= radius && y < h; ++y) {
            const float *add = row(y);
            for (size_t x = 0; x < width; ++x)
                sums[x] += add[x];
        }
        for (int y = 0; y < h; ++y) {
            float *target = row(y);
            // The original row is saved before it is overwritten, because it must be subtracted
            // again radius rows later. With radius 2, row 2 goes to slot 2 at y = 2 and is dropped
            // from there at y = 4.
            std::copy(target, target + width, kept.data() + size_t(y) % keptRows * width);
            for (size_t x = 0; x < width; ++x)
                target[x] = sums[x] * scale;
            // Row y + radius + 1 lies below the row being written, so it still holds this pass's
            // input.
            if (y + radius + 1 < h) {
                const float *add = row(y + radius + 1);
                for (size_t x = 0; x < width; ++x)
                    sums[x] += add[x];
            }
            if (y - radius >= 0) {
                const float *drop = kept.data() + size_t(y - radius) % keptRows * width;
                for (size_t x = 0; x < width; ++x)
                    sums[x] -= drop[x];
            }
        }
    }
}

// Writes into `field` (w × h) the opacity of `picture` (premultiplied) placed
// at `place`.
void placeOpacity(float *field, int w, int h, const QImage &picture, QPoint place)
{
    // Everything outside the picture is zero opacity; the intersection keeps a place partly or
    // wholly outside the field from reading or writing out of bounds.
    std::fill(field, field + size_t(w) * size_t(h), 0.0f);
    const QRect into = QRect(place, picture.size()).intersected(QRect(0, 0, w, h));
    for (int y = into.top(); y <= into.bottom(); ++y) {
        const QRgb *source = reinterpret_cast<const QRgb *>(picture.constScanLine(y - place.y()));
        float *target = field + size_t(y) * size_t(w);
        for (int x = into.left(); x <= into.right(); ++x)
            target[x] = float(qAlpha(source[x - place.x()])) / 255.0f;
    }
}

// How a shadow of `picture` at `place`, blurred to a wide sigma, falls over a
// w × h field, worked out on a grid of cells `step` pixels a side: each cell
// holds the mean opacity of its pixels, the grid is blurred by what sigma
// leaves once the cells' own spread is taken away, and a pixel reads the four
// cells round it. A wide blur is smooth at that scale, and the grid holds a
// fraction of the field's values (a ninth for the glow of 11 pixels).
class CoarseShadow
{
public:
    CoarseShadow(const QImage &picture, QPoint place, int w, int h, double sigma)
        : m_step(std::max(1, int(sigma / 3))), m_columns((w + m_step - 1) / m_step), m_rows((h + m_step - 1) / m_step),
          m_cells(size_t(m_columns) * size_t(m_rows), 0.0f)
    {
        const QRect into = QRect(place, picture.size()).intersected(QRect(0, 0, w, h));
        // Each pixel adds its alpha divided by 255 and by the cell's pixel count, so a cell's sum
        // is the mean opacity of its full square. Pixels outside the field count as zero.
        const float share = 1.0f / (255.0f * float(m_step * m_step));
        for (int y = into.top(); y <= into.bottom(); ++y) {
            const QRgb *source = reinterpret_cast<const QRgb *>(picture.constScanLine(y - place.y()));
            float *cells = m_cells.data() + size_t(y / m_step) * size_t(m_columns);
            for (int x = into.left(); x <= into.right(); ++x)
                cells[x / m_step] += float(qAlpha(source[x - place.x()])) * share;
        }
        // A cell spreads its pixels by the variance of a box as wide, reading
        // between cells by that of a tent twice as wide.
        const double spread = (m_step * m_step - 1) / 12.0 + m_step * m_step / 6.0;
        blur(m_cells.data(), m_columns, m_rows, boxRadii(std::sqrt(std::max(sigma * sigma - spread, 0.0)) / m_step));
        // The horizontal pair of cells is the same for every row, so it is worked out once per
        // column here.
        for (int x = 0; x < w; ++x)
            m_across.push_back(between(x, m_columns));
    }

    // The shadow along row y, one value a pixel.
    void row(int y, std::vector<float> &values)
    {
        // Interpolates the two rows of cells into one row of cells first, then each pixel reads
        // between two of those, which is bilinear sampling.
        const Between down = between(y, m_rows);
        const float *upper = m_cells.data() + size_t(down.first) * size_t(m_columns);
        const float *lower = m_cells.data() + size_t(down.second) * size_t(m_columns);
        m_line.resize(size_t(m_columns));
        for (size_t i = 0; i < m_line.size(); ++i)
            m_line[i] = upper[i] + (lower[i] - upper[i]) * down.weight;
        values.resize(m_across.size());
        for (size_t x = 0; x < m_across.size(); ++x) {
            const Between &across = m_across[x];
            values[x] = m_line[size_t(across.first)] +
                        (m_line[size_t(across.second)] - m_line[size_t(across.first)]) * across.weight;
        }
    }

private:
    // The two cells a pixel lies between, and how far towards the second.
    struct Between {
        int first;
        int second;
        float weight;
    };
    Between between(int pixel, int cells) const
    {
        // With a step of 3, pixel 1 is the centre of cell 0 (at 0) and pixel 2 is a third of the
        // way to cell 1. Pixel 0 gives −1/3, and both indices clamp to cell 0, so edges take the
        // outermost cell's value.
        const double at = (pixel - (m_step - 1) / 2.0) / m_step; // cell centres fall on whole numbers
        const int before = int(std::floor(at));
        return Between{std::clamp(before, 0, cells - 1), std::clamp(before + 1, 0, cells - 1), float(at - before)};
    }

    int m_step;
    int m_columns;
    int m_rows;
    std::vector<float> m_cells;
    std::vector<Between> m_across;
    std::vector<float> m_line;
};

// Holds references for the duration of one paintCase call; prepare builds it inline, so the
// profile and preview must outlive that call.
struct Painting {
    const IPodProfile &profile;
    QString finish;
    const std::optional<ThemePreview> &preview;
    const ThemeImageLoader *loader;
    QPalette palette;
};

void paintWheel(QPainter &painter, const Painting &what, QPointF centre, double d)
{
    const IPodIllustration::WheelColors colors = IPodIllustration::wheelColors(what.finish);
    const QRectF box = centredRect(centre, d, d);
    // The ring is drawn first; the labels, symbols and centre button are drawn over it.
    strokeCircle(painter, box, colors.ring, withAlpha(gray, 0.3), 0.7);

    const QFont labelFont = fontOfSize(0.057 * d, QFont::Medium);
    // The label's height comes from the font actually chosen and is passed to wheelParts, so the
    // label sits padding below the wheel's top edge.
    const double labelHeight = QFontMetricsF(labelFont).height();
    const IPodIllustration::WheelParts parts = IPodIllustration::wheelParts(d, labelHeight);
    // wheelParts places everything relative to the wheel's square, so each position is moved by
    // its top-left corner.
    const QPointF origin = box.topLeft();
    const QString top = AppLocalizer::display(IPodIllustration::wheelTopLabel(what.profile.shape));
    drawText(painter, centredRect(origin + parts.topLabelCentre, d, labelHeight), top, labelFont, colors.labels);
    paintSymbol(painter, u"playpause.fill", origin + parts.playPauseCentre, parts.playPauseSize, colors.labels);
    paintSymbol(painter, u"backward.end.fill", origin + parts.backwardCentre, parts.skipSize, colors.labels);
    paintSymbol(painter, u"forward.end.fill", origin + parts.forwardCentre, parts.skipSize, colors.labels);

    strokeCircle(painter, parts.centreButton.translated(origin), colors.centre, withAlpha(gray, 0.4), 0.6);
}

void paintScreen(QPainter &painter, const Painting &what, const QRectF &screen)
{
    const IPodIllustration::ScreenColors colors = IPodIllustration::screenColors(what.profile);
    // The clip keeps the picture inside the screen and is restored before the outline, whose pen
    // then straddles the screen's edge unclipped.
    painter.save();
    painter.setClipRect(screen, Qt::IntersectClip);
    painter.fillRect(screen, colors.background);
    if (what.preview) {
        paintThemeImage(painter, screen, *what.loader, what.palette);
    } else {
        // With no preview the screen shows a placeholder: the word iPod, a faint rule and a note
        // symbol, stacked by emptyScreen.
        const QFont font = fontOfSize(0.09 * screen.width(), QFont::DemiBold);
        const IPodIllustration::EmptyScreen layout =
            IPodIllustration::emptyScreen(screen.size(), QFontMetricsF(font).height());
        const QPointF origin = screen.topLeft();
        drawText(painter, layout.text.translated(origin), AppLocalizer::display(u"iPod"_s), font, colors.content);
        painter.fillRect(layout.rule.translated(origin), withAlpha(white, 0.25));
        paintSymbol(painter, u"music.note", origin + layout.symbolCentre, layout.symbolSize, colors.content, 1.5);
    }
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(grey(0.25), 1.2));
    painter.drawPath(continuousRoundedRect(screen, 1));
}

// The case and everything on it, in case coordinates (origin at the top-left corner).
void paintCase(QPainter &painter, const Painting &what, const QSizeF &size)
{
    const double w = size.width();
    const QColor body = IPodIllustration::bodyColor(what.finish);
    const QPainterPath outline = continuousRoundedRect(QRectF(QPointF(0, 0), size), 0.055 * w);
    // The gradient runs corner to corner and lets the middle of the case through at 85 % opacity,
    // a sheen over the finish.
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
    gradient.setColorAt(0, body);
    gradient.setColorAt(0.5, withAlpha(body, 0.85));
    gradient.setColorAt(1, body);
    painter.fillPath(outline, gradient);
    painter.setPen(QPen(withAlpha(white, 0.65), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    const IPodIllustration::Layout layout = IPodIllustration::layout(what.profile, size);
    if (layout.screen)
        paintScreen(painter, what, *layout.screen);
    static const QStringView buttonSymbols[] = {u"backward.end.fill", u"line.3.horizontal", u"playpause.fill",
                                                u"forward.end.fill"};
    // At most four buttons are drawn, one per symbol; layout only makes four, for the buttons
    // shape.
    for (qsizetype i = 0; i < layout.buttons.size() && i < qsizetype(std::size(buttonSymbols)); ++i) {
        const QRectF &button = layout.buttons[i];
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(white, 0.9));
        painter.drawEllipse(button);
        paintSymbol(painter, buttonSymbols[i], button.center(), 0.05 * w, red, 2.3);
    }
    if (layout.wheel)
        paintWheel(painter, what, layout.wheel->centre, layout.wheel->diameter);
    if (layout.questionMark)
        paintSymbol(painter, u"questionmark", *layout.questionMark, titleSize, gray);
    if (layout.homeButton)
        strokeCircle(painter, *layout.homeButton, what.finish == u"black"_s ? black : white, withAlpha(gray, 0.5), 1);
    if (layout.shuffleSymbol)
        paintSymbol(painter, u"shuffle", *layout.shuffleSymbol, layout.shuffleSymbolSize, gray);
    if (layout.bar)
        painter.fillRect(*layout.bar, withAlpha(gray, 0.25));
    if (layout.labelArea) {
        const QFont font = fontOfSize(0.18 * w);
        const double textHeight = QFontMetricsF(font).height();
        const IPodIllustration::LabelColumn column = IPodIllustration::labelColumn(*layout.labelArea, w, textHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(green);
        painter.drawRoundedRect(column.capsule, column.capsule.height() / 2, column.capsule.height() / 2);
        drawText(painter, centredRect(column.textCentre, layout.labelArea->width(), textHeight),
                 AppLocalizer::display(u"iPod"_s), font, withAlpha(white, 0.7));
    }
}

} // namespace

// ---------------------------------------------------------------------------

QSizeF IPodIllustration::drawnSize(double ratio, double width, double maxHeight)
{
    // ratio is height over width. With ratio 1.6, width 200 and maxHeight 240, the height limit
    // gives a width of 150, so the drawing is 150 × 240. Otherwise the full width is used.
    const double limited = maxHeight / ratio;
    const double w = limited < width ? limited : width;
    return {w, ratio * w};
}

QString IPodIllustration::finishInForce(const IPodProfile &profile, const std::optional<QString> &finish)
{
    return finish.value_or(profile.finish);
}

QColor IPodIllustration::bodyColor(const QString &finish)
{
    // u2 shares black's body; any finish not named here falls through to near-white.
    if (finish == u"black"_s || finish == u"u2"_s)
        return grey(0.14);
    if (finish == u"silver"_s)
        return grey(0.76);
    if (finish == u"blue"_s)
        return rgb(0.3, 0.63, 0.83);
    if (finish == u"green"_s)
        return rgb(0.51, 0.72, 0.28);
    if (finish == u"orange"_s)
        return rgb(0.94, 0.48, 0.12);
    if (finish == u"purple"_s)
        return rgb(0.62, 0.42, 0.8);
    if (finish == u"pink"_s)
        return rgb(0.89, 0.42, 0.61);
    if (finish == u"gold"_s)
        return rgb(0.86, 0.76, 0.48);
    return grey(0.985);
}

IPodIllustration::WheelColors IPodIllustration::wheelColors(const QString &finish)
{
    // u2 and black differ only in the first member; every other finish gets light greys with dark
    // labels.
    if (finish == u"u2"_s)
        return {red, grey(0.18), withAlpha(white, 0.7)};
    if (finish == u"black"_s)
        return {grey(0.22), grey(0.18), withAlpha(white, 0.7)};
    return {grey(0.77), grey(0.985), grey(0.38)};
}

IPodIllustration::ScreenColors IPodIllustration::screenColors(const IPodProfile &profile)
{
    // Only a screen ratio of exactly 1.25 gets a light background with dark content; all others
    // are dark with light content.
    if (profile.screenRatio == 1.25)
        return {grey(0.73), grey(0.24)};
    return {grey(0.06), withAlpha(white, 0.8)};
}

QString IPodIllustration::wheelTopLabel(Shape shape)
{
    // The wheel's top label is "+" on the two shuffle shapes that have a wheel and "MENU" on the
    // rest; paintWheel localises it.
    return shape == Shape::shuffleStick || shape == Shape::shuffleClip ? u"+"_s : u"MENU"_s;
}

std::optional<QUrl> IPodIllustration::screenPicture(const ThemePreview &preview)
{
    // The playing picture is preferred, and the menu picture is used only when it is absent.
    return preview.playing ? preview.playing : preview.menu;
}

QString IPodIllustration::accessibleText(const IPodProfile &profile, const std::optional<QString> &finish)
{
    return AppLocalizer::display(profile.name) + u" · "_s
           + AppLocalizer::display(IPodProfile::finishName(finishInForce(profile, finish)));
}

IPodIllustration::Layout IPodIllustration::layout(const IPodProfile &profile, const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    Layout result;
    result.size = size;
    // Screens are always centred horizontally; cy is a fraction of the height. Their height is the
    // width over the screen ratio.
    auto screen = [&](double sw, double sh, double cy) { result.screen = centredRect({0.5 * w, cy * h}, sw, sh); };
    auto wheel = [&](double d, double cx, double cy) { result.wheel = Wheel{{cx, cy}, d}; };
    const double ratio = profile.screenRatio;

    switch (profile.shape) {
    case Shape::early:
        // For w = 200, h = 330 and ratio 1.25: a 164 × 131.2 screen centred at (100, 82.5), and a
        // wheel of 140 centred at (100, 237.6).
        screen(0.82 * w, 0.82 * w / ratio, 0.25);
        wheel(0.7 * w, 0.5 * w, 0.72 * h);
        break;
    case Shape::buttons: {
        screen(0.82 * w, 0.82 * w / ratio, 0.25);
        const double side = 0.13 * w;
        const double spacing = 0.075 * w;
        // Four squares of 0.13 w with gaps of 0.075 w make a row 0.745 w wide. For w = 200: side
        // 26, gap 15, row 149, first button at x = 25.5.
        const double rowWidth = 4 * side + 3 * spacing;
        for (int i = 0; i < 4; ++i) {
            result.buttons.append(
                QRectF(0.5 * w - rowWidth / 2 + i * (side + spacing), 0.49 * h - side / 2, side, side));
        }
        wheel(0.68 * w, 0.5 * w, 0.72 * h);
        break;
    }
    case Shape::wheel:
        screen(0.82 * w, 0.82 * w / ratio, 0.25);
        wheel(0.68 * w, 0.5 * w, 0.72 * h);
        break;
    case Shape::mini:
        screen(0.72 * w, 0.72 * w / ratio, 0.25);
        wheel(0.68 * w, 0.5 * w, 0.72 * h);
        break;
    case Shape::nano: {
        const double sw = ratio < 1 ? 0.72 * w : 0.82 * w;
        screen(sw, sw / ratio, 0.25);
        wheel(0.68 * w, 0.5 * w, 0.72 * h);
        break;
    }
    case Shape::nanoWide:
        screen(0.82 * w, 0.82 * w / ratio, 0.29);
        wheel(0.54 * w, 0.5 * w, 0.77 * h);
        break;
    case Shape::unknown:
        screen(0.82 * w, 0.82 * w / ratio, 0.25);
        wheel(0.68 * w, 0.5 * w, 0.72 * h);
        result.questionMark = QPointF(0.5 * w, 0.25 * h);
        break;
    case Shape::touch:
        // The screen height is capped at 0.73 of the case height, so a tall screen ratio cannot
        // push it off the case.
        screen(0.86 * w, std::min(0.73 * h, 0.86 * w / ratio), 0.46);
        result.homeButton = centredRect({0.5 * w, 0.9 * h}, 0.18 * w, 0.18 * w);
        break;
    case Shape::squareTouch:
        screen(0.86 * w, std::min(0.85 * h, 0.86 * w / ratio), 0.5);
        break;
    case Shape::shuffleStick:
        wheel(0.82 * w, 0.5 * w, 0.28 * h);
        result.shuffleSymbol = QPointF(0.5 * w, 0.69 * h);
        result.shuffleSymbolSize = 0.23 * w;
        result.bar = centredRect({0.5 * w, 0.9 * h}, 0.7 * w, 0.02 * h);
        break;
    case Shape::shuffleClip:
        // The wheel is sized from the smaller side so it fits a case wider than it is tall.
        wheel(0.82 * std::min(w, h), 0.5 * w, 0.5 * h);
        break;
    case Shape::shuffleRemote:
        // An inset of 0.2 w on every side, height included, for the label column.
        result.labelArea = QRectF(0.2 * w, 0.2 * w, w - 0.4 * w, h - 0.4 * w);
        break;
    }
    return result;
}

IPodIllustration::LabelColumn IPodIllustration::labelColumn(const QRectF &area, double caseWidth, double textHeight)
{
    constexpr double spacing = 8; // the platform's default spacing between stacked views
    constexpr double capsuleHeight = 3;
    // Height left over once the capsule, text and three spacings are placed, halved and never
    // negative. For an area 100 tall and text 20 tall: (100 − 3 − 20 − 24)/2 = 26.5, so the text
    // centre is 55.5 below the top.
    const double spare = std::max(0.0, area.height() - capsuleHeight - textHeight - 3 * spacing) / 2;
    LabelColumn column;
    column.capsule = QRectF(area.center().x() - 0.08 * caseWidth, area.top(), 0.16 * caseWidth, capsuleHeight);
    column.textCentre =
        QPointF(area.center().x(), area.top() + capsuleHeight + spacing + spare + spacing + textHeight / 2);
    return column;
}

IPodIllustration::EmptyScreen IPodIllustration::emptyScreen(const QSizeF &screen, double textHeight)
{
    constexpr double padding = 7;
    constexpr double spacing = 4;
    constexpr double ruleHeight = 1;
    EmptyScreen result;
    result.textSize = 0.09 * screen.width();
    result.symbolSize = 0.26 * screen.width();
    // Text, spacing, rule, spacing and symbol are stacked and centred vertically. A 164 × 131.2
    // screen with text 18 high gives a 42.64 symbol, a total of 69.64 and a top of 30.78.
    const double total = textHeight + spacing + ruleHeight + spacing + result.symbolSize;
    const double top = (screen.height() - total) / 2;
    const double inner = std::max(0.0, screen.width() - 2 * padding);
    result.text = QRectF(padding, top, inner, textHeight);
    result.rule = QRectF(padding, top + textHeight + spacing, inner, ruleHeight);
    result.symbolCentre = QPointF(screen.width() / 2, result.rule.bottom() + spacing + result.symbolSize / 2);
    return result;
}

IPodIllustration::WheelParts IPodIllustration::wheelParts(double d, double topLabelHeight)
{
    const double padding = 0.085 * d;
    WheelParts parts;
    parts.topLabelSize = 0.057 * d;
    parts.topLabelCentre = QPointF(d / 2, padding + topLabelHeight / 2);
    parts.playPauseSize = 0.064 * d;
    // The play/pause symbol sits padding above the bottom and the label padding below the top; the
    // skip symbols are inset by padding plus half their measured width.
    parts.playPauseCentre = QPointF(d / 2, d - padding - parts.playPauseSize / 2);
    parts.skipSize = 0.069 * d;
    const double skipWidth = symbolSize(u"backward.end.fill", parts.skipSize).width();
    parts.backwardCentre = QPointF(padding + skipWidth / 2, d / 2);
    parts.forwardCentre = QPointF(d - padding - skipWidth / 2, d / 2);
    parts.centreButton = centredRect({d / 2, d / 2}, 0.33 * d, 0.33 * d);
    return parts;
}

// ---------------------------------------------------------------------------

IPodIllustration::IPodIllustration(IPodProfile profile, std::optional<QString> finish,
                                   std::optional<ThemePreview> preview, double width, double maxHeight,
                                   QWidget *parent)
    : QWidget(parent)
    , m_profile(std::move(profile))
    , m_finish(std::move(finish))
    , m_preview(std::move(preview))
    , m_width(width)
    , m_maxHeight(maxHeight)
    , m_loader(new ThemeImageLoader(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The loader is a child of the widget. When its picture changes, redraw throws away the cached
    // case, which holds the screen picture.
    connect(m_loader, &ThemeImageLoader::changed, this, &IPodIllustration::redraw);
    m_loader->setUrl(m_preview ? screenPicture(*m_preview) : std::nullopt);
    refreshAccessibleName();
}

IPodIllustration::~IPodIllustration() = default;

void IPodIllustration::setProfile(const IPodProfile &profile)
{
    m_profile = profile;
    refreshAccessibleName();
    updateGeometry();
    redraw();
}

void IPodIllustration::setFinish(const std::optional<QString> &finish)
{
    m_finish = finish;
    refreshAccessibleName();
    redraw();
}

void IPodIllustration::setPreview(const std::optional<ThemePreview> &preview)
{
    m_preview = preview;
    m_loader->setUrl(m_preview ? screenPicture(*m_preview) : std::nullopt);
    redraw();
}

void IPodIllustration::setSpace(double width, double maxHeight)
{
    m_width = width;
    m_maxHeight = maxHeight;
    updateGeometry();
    update();
}

QSize IPodIllustration::sizeHint() const
{
    const QSizeF drawn = drawnSize(m_profile.ratio, m_width, m_maxHeight);
    const QMargins margins = contentsMargins();
    // The hint takes the full width given, not the drawn one; paintEvent centres the narrower
    // drawing in it.
    return QSize(int(std::ceil(m_width)) + margins.left() + margins.right(),
                 int(std::ceil(drawn.height())) + margins.top() + margins.bottom());
}

void IPodIllustration::refreshAccessibleName()
{
    setAccessibleName(accessibleText(m_profile, m_finish));
}

void IPodIllustration::gaussianBlur(float *values, int w, int h, double sigma)
{
    blur(values, w, h, boxRadii(sigma));
}

void IPodIllustration::setGlow(const QColor &color, double blurRadius, QPointF offset)
{
    // Only the backdrop depends on the glow; its key includes the glow, so the case image is kept
    // and the backdrop is rebuilt.
    m_glow = Glow{color, blurRadius, offset};
    update();
}

void IPodIllustration::redraw()
{
    // Finish, preview and profile are not all in the case key, so a change to them must reset it
    // here for prepare to repaint the case.
    m_casePlacement.reset();
    update();
}

void IPodIllustration::changeEvent(QEvent *event)
{
    // The screen's picture follows the palette; the texts on the case, the language.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange ||
        event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_casePlacement.reset();
    QWidget::changeEvent(event);
}

void IPodIllustration::prepare(QPointF origin, const QSizeF &size, double devicePixelRatio)
{
    const double dpr = devicePixelRatio;
    // Two device pixels round the case hold the half pixel its outline's pen
    // reaches beyond it; the case keeps its fraction of a pixel within them.
    const QPoint place(int(std::floor(origin.x() * dpr)) - 2, int(std::floor(origin.y() * dpr)) - 2);
    const QPoint end(int(std::ceil((origin.x() + size.width()) * dpr)) + 2,
                     int(std::ceil((origin.y() + size.height()) * dpr)) + 2);
    const Placement placement{m_profile.id, origin, size, dpr};
    // A change of finish or picture rebuilds the case but keeps the same placement, so the
    // backdrop key still matches and the shadow is not worked out again.
    if (placement != m_casePlacement) {
        QImage drawn(end.x() - place.x(), end.y() - place.y(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(dpr, dpr);
            painter.translate(origin - QPointF(place) / dpr);
            paintCase(painter, Painting{m_profile, finishInForce(m_profile, m_finish), m_preview, m_loader, palette()},
                      size);
        }
        drawn.setDevicePixelRatio(dpr);
        m_case = drawn;
        m_casePlace = place;
        m_casePlacement = placement;
    }

    // The outline's opacity depends only on the model, the size and the place
    // (the screen and the controls are opaque), not on the finish or the picture.
    const int w = int(std::ceil(width() * dpr));
    const int h = int(std::ceil(height() * dpr));
    const BackdropKey backdropKey{placement, QSize(w, h), m_glow};
    // A widget of no area has nothing to draw, and a failed image allocation leaves the backdrop
    // as it was.
    if (backdropKey == m_backdropKey || w <= 0 || h <= 0)
        return;
    QImage backdrop(w, h, QImage::Format_ARGB32_Premultiplied);
    if (backdrop.isNull())
        return;
    // The shadow's opacity is worked out in the backdrop's own pixels, a float
    // in each, which the pixel's colour then takes the place of: the drawing
    // takes no memory beyond what it keeps.
    static_assert(sizeof(float) == sizeof(QRgb));
    // The floats are indexed as one w × h block, which holds only when rows carry no padding.
    Q_ASSERT(backdrop.bytesPerLine() == qsizetype(w) * qsizetype(sizeof(QRgb)));
    auto *shadow = reinterpret_cast<float *>(backdrop.bits());
    placeOpacity(shadow, w, h, m_case, place + QPoint(0, int(std::lround(shadowOffset * dpr))));
    // The shadow uses the full-resolution blur; its sigma is 3.5 points, so 7 device pixels at
    // pixel ratio 2.
    gaussianBlur(shadow, w, h, shadowRadius / 2 * dpr);
    std::optional<CoarseShadow> glow;
    float glowRgba[4] = {0, 0, 0, 0};
    if (m_glow) {
        // A drop shadow's blur of radius r spreads about as far as a Gaussian
        // of deviation 0.35 r.
        glow.emplace(m_case, place + (m_glow->offset * dpr).toPoint(), w, h, 0.35 * m_glow->blurRadius * dpr);
        const QColor c = m_glow->color;
        glowRgba[3] = c.alphaF();
        // The glow colour is premultiplied, as the image format requires.
        glowRgba[0] = c.redF() * glowRgba[3];
        glowRgba[1] = c.greenF() * glowRgba[3];
        glowRgba[2] = c.blueF() * glowRgba[3];
    }
    // Stays all zeros when there is no glow, so g is 0 and only the black shadow's alpha is
    // written.
    std::vector<float> glowRow(size_t(w), 0.0f);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(backdrop.scanLine(y));
        if (glow)
            glow->row(y, glowRow);
        for (int x = 0; x < w; ++x) {
            float fallen;
            // Reads this pixel's shadow value before the same four bytes are overwritten with its
            // colour; every pixel is read before it is written.
            std::memcpy(&fallen, line + x, sizeof fallen);
            // The shadow over the glow, premultiplied.
            const float s = fallen * float(shadowOpacity);
            // The black shadow is laid over the glow: where the shadow is 0.22 and the glow 0.5 of
            // an opaque colour, g = 0.39 and the alpha is 0.61.
            const float g = glowRow[size_t(x)] * (1.0f - s);
            auto channel = [](float v) { return std::clamp(int(v * 255.0f + 0.5f), 0, 255); };
            line[x] = qRgba(channel(glowRgba[0] * g), channel(glowRgba[1] * g), channel(glowRgba[2] * g),
                            channel(s + glowRgba[3] * g));
        }
    }
    backdrop.setDevicePixelRatio(dpr);
    m_backdrop = backdrop;
    m_backdropKey = backdropKey;
}

void IPodIllustration::paintEvent(QPaintEvent *)
{
    const QSizeF size = drawnSize(m_profile.ratio, m_width, m_maxHeight);
    // Returns early when the drawing has no finite, positive size, as with a zero maxHeight, so
    // nothing is drawn.
    if (!(size.width() > 0 && size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return;
    // The drawing is framed to width × h and centred in what the widget was given.
    const QRectF area = contentsRect();
    const QPointF origin(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
    const double dpr = devicePixelRatioF();
    prepare(origin, size, dpr);
    QPainter painter(this);
    // The backdrop covers the whole widget from its corner. The case image goes at its device
    // place converted back to points; both images carry the pixel ratio, so they are drawn at
    // their logical size.
    painter.drawImage(QPointF(0, 0), m_backdrop);
    painter.drawImage(QPointF(m_casePlace) / dpr, m_case);
}
