/*
 * Implements the shared kit helpers: texts pass through the localizer, line breaks are flattened,
 * fonts are sized in whole pixels, and colours are picked by whether the palette is dark. Symbols
 * are read once per name from their SVG file into a cache guarded by a mutex, recoloured by
 * replacing `currentColor`, and then drawn by paintSymbol into a pixmap, an image, a cached pixmap
 * or an icon. Prominent buttons get a style sheet built from the palette's accent. Window sizes
 * are clamped to the available area of the screen, less the window's frame.
 */
#include "ui/kit/kit.h"

#include "localization/applocalizer.h"
#include "platform/icons.h"
#include "platform/text.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QSvgRenderer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace kit {

QString tr(const QString &polish)
{
    return AppLocalizer::display(polish);
}

QString artistName(const QString &artist)
{
    // Only this exact string is translated; any name that differs from it, even in case or
    // spacing, is shown as written.
    static const QString variousArtists = u"Różni wykonawcy"_s;
    return artist == variousArtists ? tr(artist) : artist;
}

QString oneLine(const QString &text)
{
    // The first pass finds the first line break; a text without one is returned as it is.
    qsizetype first = 0;
    while (first < text.size() && !text::isNewline(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;
    QString flat = text.left(first);
    flat.reserve(text.size());
    // inBreak says whether the previous character was a break, so a run gives a single space. For
    // "a\r\nb": '\r' appends a space, '\n' is skipped because inBreak is set, and the result is "a
    // b".
    bool inBreak = false;
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool lineBreak = text::isNewline(c.unicode());
        if (!lineBreak)
            flat.append(c);
        else if (!inBreak)
            flat.append(u' ');
        inBreak = lineBreak;
    }
    return flat;
}

QFont font(double pixels, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // Rounds to whole pixels and never goes below 1: 12.6 gives 13, and 0.4 gives 1.
    f.setPixelSize(qMax(1, qRound(pixels)));
    f.setWeight(weight);
    return f;
}

bool isDark(const QPalette &palette)
{
    // Compares the window's lightness with the text's, so any custom palette is classed by its own
    // colours and not by a named theme.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

namespace {
QColor pick(const QPalette &palette, QRgb light, QRgb dark)
{
    return QColor::fromRgb(isDark(palette) ? dark : light);
}
QColor withAlpha(QColor c, double alpha)
{
    // Keeps the colour and replaces only its alpha, so the secondary, tertiary, separator and fill
    // colours follow the palette's text colour and blend with whatever lies under them.
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

QColor blue(const QPalette &p) { return pick(p, qRgb(0x00, 0x7A, 0xFF), qRgb(0x0A, 0x84, 0xFF)); }
QColor orange(const QPalette &p) { return pick(p, qRgb(0xE8, 0x85, 0x00), qRgb(0xFF, 0x9F, 0x0A)); }
QColor green(const QPalette &p) { return pick(p, qRgb(0x28, 0xA7, 0x45), qRgb(0x32, 0xD7, 0x4B)); }
QColor red(const QPalette &p) { return pick(p, qRgb(0xE0, 0x2E, 0x24), qRgb(0xFF, 0x45, 0x3A)); }
QColor primaryText(const QPalette &p) { return p.color(QPalette::WindowText); }
QColor secondaryText(const QPalette &p) { return withAlpha(p.color(QPalette::WindowText), 0.62); }
QColor tertiaryText(const QPalette &p) { return withAlpha(p.color(QPalette::WindowText), 0.38); }
QColor separator(const QPalette &p) { return withAlpha(p.color(QPalette::WindowText), 0.14); }
QColor controlBackground(const QPalette &p) { return pick(p, qRgb(0xFF, 0xFF, 0xFF), qRgb(0x2A, 0x2A, 0x2D)); }
QColor quaternaryFill(const QPalette &p) { return withAlpha(p.color(QPalette::WindowText), 0.06); }

namespace {
QPalette makePalette(bool dark)
{
    // Roles not set below keep the defaults of a fresh QPalette.
    QPalette p;
    const QColor window = dark ? QColor(0x1E, 0x1E, 0x20) : QColor(0xEC, 0xEC, 0xEE);
    const QColor base = dark ? QColor(0x2A, 0x2A, 0x2D) : QColor(0xFF, 0xFF, 0xFF);
    const QColor text = dark ? QColor(0xF2, 0xF2, 0xF5) : QColor(0x1D, 0x1D, 0x1F);
    const QColor button = dark ? QColor(0x3A, 0x3A, 0x3D) : QColor(0xFA, 0xFA, 0xFB);
    const QColor highlight = dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? QColor(0x32, 0x32, 0x35) : QColor(0xF5, 0xF5, 0xF7));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(text.red(), text.green(), text.blue(), 110));
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::Light, dark ? QColor(0x48, 0x48, 0x4C) : Qt::white);
    p.setColor(QPalette::Midlight, dark ? QColor(0x3A, 0x3A, 0x3D) : QColor(0xE0, 0xE0, 0xE3));
    p.setColor(QPalette::Mid, dark ? QColor(0x2E, 0x2E, 0x31) : QColor(0xC8, 0xC8, 0xCC));
    p.setColor(QPalette::Dark, dark ? QColor(0x18, 0x18, 0x1A) : QColor(0xA0, 0xA0, 0xA5));
    p.setColor(QPalette::Shadow, Qt::black);
    // Disabled text is the text colour at alpha 90 of 255, set for the three text roles only.
    const QColor disabled(text.red(), text.green(), text.blue(), 90);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// Rendered SVG bytes per symbol, recoloured; the files are tiny, the cache is
// keyed by symbol and colour.
QByteArray svgFor(const QString &symbol, const QColor &color)
{
    // The mutex guards the source cache because symbolImage may be called from any thread. A file
    // that is missing or fails to open is cached as empty bytes, so it is looked up only once and
    // yields an empty result from then on.
    static QMutex mutex;
    static QHash<QString, QByteArray> sources;
    QByteArray source;
    {
        QMutexLocker lock(&mutex);
        auto it = sources.find(symbol);
        if (it == sources.end()) {
            QByteArray bytes;
            const QString file = icons::path(symbol);
            if (!file.isEmpty()) {
                QFile f(file);
                if (f.open(QIODevice::ReadOnly))
                    bytes = f.readAll();
            }
            it = sources.insert(symbol, bytes);
        }
        // The copy is taken inside the lock; the replace below changes only this local copy, so
        // the cache keeps the bytes with `currentColor` in them.
        source = *it;
    }
    if (source.isEmpty())
        return {};
    // The colour goes in as #RRGGBB without alpha; paintSymbol applies the alpha afterwards.
    return source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
}
} // namespace

QPalette lightPalette() { return makePalette(false); }
QPalette darkPalette() { return makePalette(true); }

namespace {
// Draws the symbol over the whole of a cleared square device of `px` pixels.
void paintSymbol(QPaintDevice &device, const QByteArray &svg, int px, const QColor &color)
{
    QSvgRenderer renderer(svg);
    QPainter painter(&device);
    renderer.render(&painter, QRectF(0, 0, px, px));
    // The opacity applies to the symbol as a whole: parts that overlap in the
    // drawing must not add up to a stronger colour.
    if (color.alpha() < 255) {
        // DestinationIn scales every pixel's alpha by color.alpha()/255. A colour at alpha 0.35
        // (about 89) makes fully drawn pixels 89, even where shapes overlap.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(QRect(0, 0, px, px), QColor(0, 0, 0, color.alpha()));
    }
}
} // namespace

QPixmap symbolPixmap(const QString &symbol, double size, const QColor &color, double dpr)
{
    const QByteArray svg = svgFor(symbol, color);
    if (svg.isEmpty() || size <= 0)
        return {};
    // For example, size 16 at dpr 2.0 gives 32 device pixels, which measure 16 logical pixels
    // after the ratio is set.
    const int px = qMax(1, qRound(size * dpr));
    QPixmap pixmap(px, px);
    pixmap.fill(Qt::transparent);
    paintSymbol(pixmap, svg, px, color);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QImage symbolImage(const QString &symbol, double size, const QColor &color, double dpr)
{
    const QByteArray svg = svgFor(symbol, color);
    if (svg.isEmpty() || size <= 0)
        return {};
    const int px = qMax(1, qRound(size * dpr));
    // An image rather than a pixmap, so that threads other than the main one can make it.
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    paintSymbol(image, svg, px, color);
    image.setDevicePixelRatio(dpr);
    return image;
}

const QPixmap &cachedSymbolPixmap(const QString &symbol, double size, const QColor &color, double dpr)
{
    // Static, unlocked and never emptied. The key holds the colour's ARGB in hex, so the same
    // colour at two opacities makes two entries.
    static QHash<QString, QPixmap> pixmaps;
    const QString key = symbol + u'|' + QString::number(size) + u'|' + QString::number(color.rgba(), 16) + u'|'
                        + QString::number(dpr);
    auto it = pixmaps.find(key);
    // A null pixmap for an unknown symbol is cached as well, so the symbol is not rendered again.
    if (it == pixmaps.end())
        it = pixmaps.insert(key, symbolPixmap(symbol, size, color, dpr));
    return *it;
}

QIcon symbolIcon(const QString &symbol, const QColor &color, double size)
{
    QIcon icon;
    // Adds variants at 1x and 2x for QIcon to choose from. The disabled variant is always at alpha
    // 0.35, whatever alpha the given colour has.
    for (double dpr : {1.0, 2.0}) {
        icon.addPixmap(symbolPixmap(symbol, size, color, dpr), QIcon::Normal);
        QColor faint = color;
        faint.setAlphaF(0.35f);
        icon.addPixmap(symbolPixmap(symbol, size, faint, dpr), QIcon::Disabled);
    }
    return icon;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    // Both roles are set, so both widgets that draw with WindowText and those that draw with Text
    // take the colour.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

void setProgressValue(QProgressBar *bar, int value)
{
    if (bar->value() == value)
        return;
    // Turning updates off around setValue suppresses its immediate repaint; turning them back on
    // only schedules a paint.
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true); // schedules the paint
}

void makeProminent(QPushButton *button, bool large)
{
    const QPalette p = button->palette();
    const QColor accent = blue(p);
    // Translucent colours are written with HexArgb; the accent fills use name(), which is opaque
    // #RRGGBB.
    const QColor disabledFill = withAlpha(p.color(QPalette::WindowText), 0.10);
    // Dimmed, yet at least 3:1 against the fill in both palettes.
    const QColor disabledText = secondaryText(p);
    // %5 is the corner radius and %6 the padding. On hover the accent is lightened to 108 %, and
    // while pressed it is darkened to 120.
    button->setStyleSheet(
        u"QPushButton { background: %1; color: white; border: none; border-radius: %5px; padding: %6; }"
        "QPushButton:hover { background: %2; }"
        "QPushButton:pressed { background: %3; }"
        "QPushButton:disabled { background: %4; color: %7; }"_s
            .arg(accent.name(), accent.lighter(108).name(), accent.darker(120).name(),
                 disabledFill.name(QColor::HexArgb), QString::number(large ? 7 : 6),
                 large ? u"6px 16px"_s : u"4px 12px"_s, disabledText.name(QColor::HexArgb)));
    if (large)
        button->setMinimumHeight(32);
}

QSize fittedToScreen(QSize wanted, const QWidget *window)
{
    const QWidget *top = window ? window->window() : nullptr;
    // Without a widget the primary screen is used. With no screen at all, `wanted` comes back
    // unchanged.
    QScreen *screen = top ? top->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    // The frame of a window already shown is known; a sheet gets its parent's.
    QMargins frame(0, assumedTitleBar, 0, 0);
    if (top && top->windowHandle() && top->isVisible()) {
        const QMargins known = top->windowHandle()->frameMargins();
        if (known.top() > 0 || known.bottom() > 0)
            frame = known;
    }
    const QSize room = screen->availableGeometry().size() -
                       QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Each direction takes the smaller value, and the room is at least 1×1. For example, an
    // available area of 1920×1040 with the assumed frame leaves 1920×1003, so a wanted size of
    // 1200×1100 becomes 1200×1003.
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

} // namespace kit
