// Accessible names of the program's controls, for screen readers and for the
// end-to-end tests that press buttons by name. Qt names a control by its
// text, its buddy label or its group box's title; a control without any
// (an icon button, an edit beside a label) takes its tooltip, else the text
// of the label a person reads it by, as the platform's own accessibility
// names an unlabelled control by the static text beside it.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace lunoq::ui {

// Whether a screen reader works the widget: buttons, check boxes, combo
// boxes, spin boxes and date edits, line and text edits, sliders, tab bars,
// lists and trees, and custom windows that take the keyboard focus. Scroll
// bars and list headers are parts of their views.
bool IsInteractiveControl(const QWidget* widget);

// The name a screen reader reads for the widget (blank when it has none).
QString AccessibleNameOf(QWidget* widget);

// The name a control without one of its own takes: its tooltip as plain text
// (the first line), else the text of the label beside it on its row (to its
// left) or just above it (or above it to the left) in the same parent, without a closing colon, else a
// list's first column titles; empty when there is none.
QString FallbackAccessibleName(const QWidget* widget);

// Gives an interactive control without a name its fallback name, or takes
// back a fallback given earlier that is no longer needed or has changed; a
// name the program set itself stays.
void UpdateAccessibleName(QWidget* widget);

// Runs UpdateAccessibleName on every control once it has shown and when its
// tooltip changes. The window layer installs one on the application.
class CAccessibleNames : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace lunoq::ui
