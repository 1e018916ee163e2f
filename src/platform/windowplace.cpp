#include "platform/windowplace.h"

#include "platform/defaults.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace windowplace {

namespace {

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

// The smallest move that brings `frame` within `area` (its top-left corner
// first where it is larger).
QPoint shiftedInto(const QRect &frame, const QRect &area)
{
    QPoint shift;
    if (frame.right() > area.right())
        shift.rx() = area.right() - frame.right();
    if (frame.left() + shift.x() < area.left())
        shift.rx() = area.left() - frame.left();
    if (frame.bottom() > area.bottom())
        shift.ry() = area.bottom() - frame.bottom();
    if (frame.top() + shift.y() < area.top())
        shift.ry() = area.top() - frame.top();
    return shift;
}

} // namespace

QRect placed(const QRect &saved, const QList<QRect> &areas, qsizetype primary, const QMargins &frame)
{
    if (areas.isEmpty())
        return saved;
    primary = std::clamp<qsizetype>(primary, 0, areas.size() - 1);
    const QRect savedFrame = saved.marginsAdded(frame);
    // The screen that holds most of the window; none when no part of it lies
    // on any screen there is now.
    qsizetype screen = -1;
    qint64 most = 0;
    for (qsizetype i = 0; i < areas.size(); ++i) {
        if (const qint64 shared = overlap(savedFrame, areas[i]); shared > most) {
            most = shared;
            screen = i;
        }
    }
    const QRect area = areas[screen < 0 ? primary : screen];
    const QSize room = (area.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom())).expandedTo({1, 1});
    QRect content(saved.topLeft(), saved.size().boundedTo(room).expandedTo({1, 1}));
    if (screen < 0) {
        QRect centred = content.marginsAdded(frame);
        centred.moveCenter(area.center());
        content.moveTopLeft(centred.topLeft() + QPoint(frame.left(), frame.top()));
    }
    content.translate(shiftedInto(content.marginsAdded(frame), area));
    return content;
}

std::optional<Saved> load(const QString &key)
{
    const std::optional<QString> text = Defaults::string(key);
    if (!text)
        return std::nullopt;
    // "x y width height", then "maximized" when it was.
    const QStringList parts = text->split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 4 || parts.size() > 5)
        return std::nullopt;
    // A window's place and size are far below this (it is the largest size
    // Qt gives a widget); a number beyond it comes from a damaged or
    // hand-edited file, and the rectangle's far edge, or a move that brings
    // it back onto a screen, would overflow.
    constexpr int largest = (1 << 24) - 1;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok || numbers[i] < -largest || numbers[i] > largest)
            return std::nullopt;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    if (parts.size() == 5 && parts[4] != u"maximized"_s)
        return std::nullopt;
    return Saved{QRect(numbers[0], numbers[1], numbers[2], numbers[3]), parts.size() == 5};
}

void save(const QString &key, const Saved &saved)
{
    const QRect &g = saved.geometry;
    QString text = u"%1 %2 %3 %4"_s.arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    if (saved.maximized)
        text += u" maximized"_s;
    Defaults::setString(key, text);
}

} // namespace windowplace

#include <QGuiApplication>
#include <QScreen>

namespace windowplace {

QRect placedOnScreens(const QRect &saved, const QMargins &frame)
{
    QList<QRect> areas;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        areas.append(screen->availableGeometry());
    return placed(saved, areas, std::max<qsizetype>(0, screens.indexOf(QGuiApplication::primaryScreen())), frame);
}

} // namespace windowplace
