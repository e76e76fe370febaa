#pragma once
// A line edit reached by Tab, Shift+Tab or a shortcut reports its focus before its caret.
//
// On such a focus, QLineEdit selects its text inside its focus handler, and this Qt
// reports the selection and the caret move to assistive technology before it reports
// the focus itself. A screen reader that follows the caret takes the field as its
// locus from the caret move, silently, and then has nothing to say for the focus: the
// field is never announced. Here the field takes such a focus as any other focus (which
// moves nothing) and selects its text once the focus has been reported, so the listener
// hears the field first and then what is selected in it; a sighted user sees the same
// selection as before.
//
// Thread: main thread only.

class QLineEdit;

namespace velora::ui::accessibility {

// Applies the order above to `field` for its life.
void reportFocusBeforeCaret(QLineEdit& field);

}  // namespace velora::ui::accessibility
