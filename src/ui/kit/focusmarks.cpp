/*
 * Tracks for each widget whether its focus should show a keyboard mark, keeping the flag in a
 * dynamic property that one shared event filter updates on focus and key events.
 * followKeyboardFocus must be called on a widget before showsKeyboardMark can report true for it.
 * The remaining functions derive colours: an opaque focus ring, a fill and text colour for chosen
 * but unfocused items, and alpha compositing with sRGB relative-luminance contrast ratios used to
 * choose between white and the window colour.
 */
#include "ui/kit/focusmarks.h"

#include "ui/kit/keyboard.h"
#include "ui/kit/kit.h"

#include <QAbstractScrollArea>
#include <QFocusEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace kit {

namespace {

constexpr char keyboardProperty[] = "kit_keyboardFocus";

class KeyboardFocusWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *list = qobject_cast<QWidget *>(watched);
        if (!list)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            set(list, showsFocusMark(list, static_cast<QFocusEvent *>(event)->reason()));
            break;
        case QEvent::FocusOut: set(list, false); break;
        case QEvent::KeyPress: set(list, true); break;
        default: break;
        }
        return false;
    }

private:
    static void set(QWidget *list, bool keyboard)
    {
        // Returns early when the flag is unchanged, so repeated key presses trigger no repaints.
        if (list->property(keyboardProperty).toBool() == keyboard)
            return;
        list->setProperty(keyboardProperty, keyboard);
        list->update();
        // Scroll areas paint in their viewport, so it must repaint as well.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(list))
            area->viewport()->update();
    }
};

} // namespace

void followKeyboardFocus(QWidget *list)
{
    // One watcher, created on the first call and given no parent, serves every widget.
    static auto *watcher = new KeyboardFocusWatcher;
    list->installEventFilter(watcher);
    setOwnFocusMark(list);
}

bool showsKeyboardMark(const QWidget *list)
{
    return list && list->hasFocus() && list->property(keyboardProperty).toBool();
}

QColor focusRing(const QPalette &palette)
{
    QColor ring = primaryText(palette);
    // Forcing the alpha to opaque keeps the ring solid even when the text colour is translucent.
    ring.setAlpha(255);
    return ring;
}

bool showsFocusRing(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

bool showsFocusMark(const QWidget *widget, Qt::FocusReason reason)
{
    return (showsFocusRing(reason) && !focusMovedAside(widget)) || keyboardInUse(widget);
}

QColor chosenOffFill(const QPalette &palette)
{
    return composite(secondaryText(palette), palette.color(QPalette::Window));
}

QColor chosenOffText(const QPalette &palette)
{
    const QColor fill = chosenOffFill(palette);
    const QColor white(Qt::white);
    const QColor window = palette.color(QPalette::Window);
    // Picks whichever of white and the window colour contrasts more with the fill, with white
    // winning a tie.
    return contrastRatio(white, fill) >= contrastRatio(window, fill) ? white : window;
}

QColor composite(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    const double b = under.alphaF() * (1 - a);
    const double out = a + b;
    // When both colours are fully transparent, the result is opaque black.
    if (out <= 0)
        return QColor(0, 0, 0);
    const auto mix = [&](double top, double bottom) { return std::clamp((top * a + bottom * b) / out, 0.0, 1.0); };
    return QColor::fromRgbF(float(mix(over.redF(), under.redF())), float(mix(over.greenF(), under.greenF())),
                            float(mix(over.blueF(), under.blueF())));
}

double luminance(const QColor &color)
{
    // Turns each gamma-encoded channel back to linear light before the channels are weighted.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace kit
