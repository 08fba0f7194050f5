// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QComboBox;
class QLineEdit;
class QWidget;

namespace kt5830 {

// Draws control, disabled only because its parent is, in the colours of an
// enabled control: its disabled colour group repeats its active one. It
// stays disabled, so it still takes no click, key, focus or accessibility
// action.
void DrawInOwnColours(QWidget* control);

// Assistive technology reads the box's text but cannot change it. Qt lets it
// set or edit the text of a disabled box; a box that never takes input gets
// this instead. Call before anything asks for the box's accessible interface.
void ReadOnlyToAssistiveTechnology(QLineEdit* box);

// The list takes the mouse wheel only while it has the focus, as lists do on
// Windows; the wheel neither focuses it nor changes its entry otherwise, and
// goes on to the window behind it.
void WheelOnlyWhenFocused(QComboBox* list);

} // namespace kt5830
