#pragma once

// The keyboard rules every window of the application shares, installed once
// for the whole application (every window, sheet and Cover Flow calls it;
// later calls do nothing):
//
// - Return and Enter press the focused button, as Space does, as on a Linux
//   desktop. A field that takes Return itself keeps it, and a sheet's default
//   button is pressed as before where no button has focus.
// - A focused slider keeps its own keys (the arrows, Home and End, Page Up and
//   Page Down) from a window's shortcuts on them, such as Cover Flow's arrows.
// - The control that has keyboard focus shows a ring around it while the
//   keyboard is in use in its window: from a Tab, a shortcut or any key press
//   there, until the next mouse press there. The ring lies just outside the
//   control, two pixels wide, in a colour that stands out at least 3:1 both
//   from the control and from what is around it, in either palette. Lists and
//   grids that mark their keyboard row themselves (followKeyboardFocus) and
//   widgets that draw their own mark (setOwnFocusMark) get no ring around the
//   whole of them, except a list without any current row.

class QWidget;

namespace kit {

void installKeyboardRules();

// The widget draws its own keyboard mark and wants no ring around it.
void setOwnFocusMark(QWidget *widget);
// Let the ring go around `frame` (a field's rounded box, say) when `focusable` has focus.
void setFocusFrame(QWidget *focusable, QWidget *frame);

// Whether the keyboard is in use in the window of `widget` (the rule for
// showing focus above). Focus that comes back to a window where it is (a
// sheet closed with Escape, say) shows its mark at once.
bool keyboardInUse(const QWidget *widget);

// The ring around the focused control now (nullptr while none is shown),
// and the width of its line in logical pixels.
QWidget *focusRingWidget();
// Whether `widget` holds focus that was moved to it only because the control
// that had it turned off or was hidden (it goes back there once that control
// is on again and the user has not moved on): that move is no sign of the
// keyboard being in use, though Qt gives it the reason of a Tab.
bool focusMovedAside(const QWidget *widget);
inline constexpr int focusRingWidth = 2;
// The line of the window's colour around it.
inline constexpr int haloWidth = 1;

} // namespace kit
