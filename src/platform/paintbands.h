#pragma once

// Painting in bands. Qt's raster engine hands a fill of more than about a
// hundred rows (a gradient, an antialiased shape, a scaled picture) to its
// global thread pool in parts, and the painting thread waits for them; the
// parts of the pictures the workers scale meanwhile are there too, and on a
// busy computer every part waits for a processor besides. A paint of a few
// milliseconds of work then takes tens by the clock. Drawn in bands too low
// to be split, nothing waits for another thread, and the pixels are the same.

#include <QRect>
#include <functional>

class QPainter;

namespace paintbands {

// The tallest band, in device pixels.
inline constexpr int pixels = 64;

// Runs `draw` once per band of `area` (in the painter's coordinates, with no
// transformation set yet), top to bottom, the painter clipped to that band
// (within any clip it has) and restored after each.
void paint(QPainter &painter, const QRect &area, const std::function<void()> &draw);

} // namespace paintbands
