#pragma once

// Where a window comes back: the size and place it was left at, kept in the
// settings, and fitted to the screens there are at the next start. A window
// left on a monitor that is gone opens on the primary screen; a window never
// opens partly off its screen's free area (the part the panels leave).

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <optional>

namespace windowplace {

// What is kept of a window: its content's rectangle on the desktop as it is
// when neither maximised nor minimised, and whether it was maximised.
struct Saved {
    QRect geometry;
    bool maximized = false;
    bool operator==(const Saved &) const = default;
};

// The rectangle a window saved at `saved` (its content's rectangle) opens at
// now. `areas` are the free areas of the screens there are, `primary` the
// index of the primary one, `frame` the room the window system's title bar
// and borders take around the content. The saved size, made smaller where
// the screen has less room; the saved place when the window still lies on a
// screen, moved just enough to be whole within that screen's free area; on
// a screen no longer there (or with no part on any screen), centred on the
// primary screen. `saved` is given back when there is no screen.
QRect placed(const QRect &saved, const QList<QRect> &areas, qsizetype primary, const QMargins &frame);

// The settings' value under `key`; none when it was never kept or is damaged.
std::optional<Saved> load(const QString &key);
void save(const QString &key, const Saved &saved);

} // namespace windowplace

namespace windowplace {

// placed() on the screens of the running application, for a window whose
// frame is not known yet (before it is first shown): a common desktop's title bar.
QRect placedOnScreens(const QRect &saved, const QMargins &frame);

} // namespace windowplace
