#include "ui/kit/keyboard.h"

#include "ui/kit/focusmarks.h"
#include "ui/kit/kit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>

namespace kit {

namespace {

constexpr char keyboardMode[] = "kit_keyboardMode"; // on a window: the keyboard is in use there
constexpr char ownMark[] = "kit_ownFocusMark";
constexpr char frameProperty[] = "kit_focusFrame";

bool isReturn(const QKeyEvent *key)
{
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

// A key a slider moves by, with no modifier: the arrows, Home and End, Page
// Up and Page Down.
bool isSliderKey(const QKeyEvent *key)
{
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return true;
    default: return false;
    }
}

bool isFocusedSlider(QObject *object)
{
    auto *slider = qobject_cast<QAbstractSlider *>(object);
    return slider && slider->hasFocus();
}

// A button Return presses: any push or tool button, the sidebar's, a link's.
// Check boxes and radio buttons are choices, not actions: in a sheet Return
// there still presses the default button.
QAbstractButton *pressableButton(QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button || qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
        return nullptr;
    if (!button->hasFocus() || !button->isEnabled() || !button->isVisible())
        return nullptr;
    return button;
}

// The widget the ring goes around when `focus` has focus, or nullptr when it
// shows its focus itself.
QWidget *ringTarget(QWidget *focus)
{
    if (!focus || !focus->isVisible() || !(focus->focusPolicy() & Qt::TabFocus))
        return nullptr;
    if (focus->window()->windowType() == Qt::Popup || focus->window()->windowType() == Qt::ToolTip)
        return nullptr;
    if (auto frame = focus->property(frameProperty).value<QPointer<QWidget>>(); frame && frame->isVisible())
        return frame;
    if (focus->property(ownMark).toBool()) {
        // A list marks its current row; one without any (empty) gets the ring.
        auto *view = qobject_cast<QAbstractItemView *>(focus);
        if (!view || view->currentIndex().isValid())
            return nullptr;
    }
    return focus;
}

class FocusRing : public QWidget
{
public:
    explicit FocusRing(QWidget *window) : QWidget(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("kit_focusRing"));
    }

    // Lays the ring around `target` (in this ring's window), cut where a
    // scrolled area hides part of the target.
    void follow(QWidget *target)
    {
        m_target = target;
        QWidget *top = parentWidget();
        const int reach = focusRingWidth + haloWidth;
        const QRect around = QRect(target->mapTo(top, QPoint(0, 0)), target->size()).adjusted(-reach, -reach, reach, reach);
        QRect visible = top->rect();
        for (QWidget *w = target->parentWidget(); w && w != top; w = w->parentWidget()) {
            auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
            if (area && area->viewport() == w)
                visible &= QRect(w->mapTo(top, QPoint(0, 0)), w->size());
        }
        m_ring = around;
        setGeometry(around & visible);
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_target)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // The colours of the surface the control sits on: a panel drawn in
        // the dark appearance (the device's card) in either palette has its
        // own, and a control's own palette may carry the white text of a blue
        // button.
        const QWidget *surface = m_target->parentWidget();
        const QPalette colours = surface ? surface->palette() : palette();
        const QRectF outer = QRectF(m_ring.translated(-pos()));
        // A line of the surface's own colour just outside the ring keeps it
        // apart from whatever lies around, should that be of the ring's colour.
        QPainterPath halo;
        halo.addRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
        painter.setPen(QPen(colours.color(QPalette::Window), haloWidth));
        painter.drawPath(halo);
        // The ring's line is centred one pixel inside the halo, so its
        // straight runs cover whole pixels: the two just outside the target.
        QPainterPath ring;
        ring.addRoundedRect(outer.adjusted(haloWidth + 1, haloWidth + 1, -haloWidth - 1, -haloWidth - 1), 6, 6);
        painter.setPen(QPen(focusRing(colours), focusRingWidth));
        painter.drawPath(ring);
    }

private:
    QPointer<QWidget> m_target;
    QRect m_ring;
};

class KeyboardRules : public QObject
{
public:
    KeyboardRules()
    {
        connect(qApp, &QApplication::focusChanged, this, [this] { schedule(); });
    }

    QWidget *shown() const { return m_ring && m_ring->isVisible() ? m_ring.data() : nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // A window's shortcut on Return (Cover Flow's "open") must not take
            // the key from the focused button.
            if (isReturn(static_cast<QKeyEvent *>(event)) && pressableButton(watched))
                event->accept();
            // Nor one on an arrow (Cover Flow's) take a key the focused slider moves by.
            if (isSliderKey(static_cast<QKeyEvent *>(event)) && isFocusedSlider(watched))
                event->accept();
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow() == false && w->hasFocus())
                setKeyboard(w->window(), true);
            if (isReturn(key)) {
                if (QAbstractButton *button = pressableButton(watched)) {
                    if (!key->isAutoRepeat())
                        button->click();
                    return true;
                }
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (auto *w = qobject_cast<QWidget *>(watched))
                setKeyboard(w->window(), false);
            break;
        case QEvent::FocusOut:
            // A control turned off or hidden while it has focus (a button
            // that starts work the model is busy with) gives it up to the
            // next one in the chain. It is noted, to have it back once it is
            // on again, unless the user has moved on meanwhile.
            if (auto *w = qobject_cast<QWidget *>(watched)) {
                const bool forced = !w->isEnabled() || !w->isVisible();
                m_parked = forced ? w : nullptr;
                m_standIn = nullptr;
                m_standInTaken = !forced;
                // Qt hands such focus on at once, within the same call; focus
                // that comes later came from the user.
                if (forced)
                    QTimer::singleShot(0, this, [this] { m_standInTaken = true; });
            }
            break;
        case QEvent::FocusIn:
            if (auto *w = qobject_cast<QWidget *>(watched)) {
                // Qt moves such focus as a Tab would: that says nothing of
                // the keyboard being in use.
                const bool movedAside = m_parked && !m_standInTaken && w != m_parked;
                if (movedAside) {
                    m_standIn = w;
                    m_standInTaken = true;
                } else if (w != m_parked) {
                    m_parked = nullptr;
                }
                if (!movedAside && showsFocusRing(static_cast<QFocusEvent *>(event)->reason()))
                    setKeyboard(w->window(), true);
            }
            schedule();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
            // The focused control or its frame moved, or came into view (a
            // window built anew shows its widgets a moment after making them).
            if (watched->isWidgetType()) {
                auto *w = static_cast<QWidget *>(watched);
                for (QWidget *followed : {static_cast<QWidget *>(m_target), QApplication::focusWidget()})
                    if (followed && (w == followed || w->isAncestorOf(followed))) {
                        schedule();
                        break;
                    }
                // Only a show or a turn back on can bring the control back.
                const bool back = event->type() == QEvent::Show || event->type() == QEvent::EnabledChange;
                if (back && m_parked && (w == m_parked || w->isAncestorOf(m_parked)))
                    scheduleReturn();
            }
            break;
        default: break;
        }
        return false;
    }

private:
    void setKeyboard(QWidget *window, bool on)
    {
        if (window->property(keyboardMode).toBool() == on)
            return;
        window->setProperty(keyboardMode, on);
        schedule();
    }

    // Gives focus back to the control it was moved aside from, once that is
    // on and shown again, while focus is still where it was moved to (or,
    // there being no next control, nowhere in that window).
    void scheduleReturn()
    {
        if (m_returnScheduled)
            return;
        m_returnScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_returnScheduled = false;
            QWidget *parked = m_parked;
            if (!parked || !parked->isEnabled() || !parked->isVisible())
                return;
            QWidget *focus = QApplication::focusWidget();
            const bool untouched = m_standIn ? focus == m_standIn.data() : !focus || focus == parked->window();
            if (!untouched)
                return;
            m_parked = nullptr;
            parked->setFocus(Qt::OtherFocusReason);
        });
    }

    // Moves the ring after what is under way (a layout, a page built anew) settles.
    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            place();
        });
    }

    void place()
    {
        QWidget *focus = QApplication::focusWidget();
        QWidget *target = ringTarget(focus);
        if (target && !keyboardInUse(focus))
            target = nullptr;
        m_target = target;
        if (!target) {
            if (m_ring)
                m_ring->hide();
            return;
        }
        QWidget *window = target->window();
        if (!m_ring || m_ring->parentWidget() != window) {
            delete m_ring;
            m_ring = new FocusRing(window);
        }
        m_ring->follow(target);
    }

    QPointer<QWidget> m_target;
    QPointer<FocusRing> m_ring;
    bool m_scheduled = false;
    bool m_returnScheduled = false;
    // The control focus was moved aside from, and where it went (none yet
    // while m_standInTaken is false).
    QPointer<QWidget> m_parked;
    QPointer<QWidget> m_standIn;
    bool m_standInTaken = false;

public:
    bool holdsMovedAside(const QWidget *widget) const
    {
        return m_parked && widget && widget == m_standIn.data();
    }
};

KeyboardRules *rules = nullptr;

} // namespace

void installKeyboardRules()
{
    if (rules)
        return;
    rules = new KeyboardRules;
    rules->setParent(qApp);
    qApp->installEventFilter(rules);
}

void setOwnFocusMark(QWidget *widget)
{
    widget->setProperty(ownMark, true);
}

void setFocusFrame(QWidget *focusable, QWidget *frame)
{
    focusable->setProperty(frameProperty, QVariant::fromValue(QPointer<QWidget>(frame)));
}

bool keyboardInUse(const QWidget *widget)
{
    return widget && widget->window()->property(keyboardMode).toBool();
}

QWidget *focusRingWidget()
{
    return rules ? rules->shown() : nullptr;
}

bool focusMovedAside(const QWidget *widget)
{
    return rules && rules->holdsMovedAside(widget);
}

} // namespace kit
