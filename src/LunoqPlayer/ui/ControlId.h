// Control ids on Qt controls: the numbers the dialogs route commands by
// (WM_COMMAND with an id, ids in ranges) stay on the controls as a property.
#pragma once

#include <QWidget>

namespace lunoq::ui {

inline void SetControlId(QWidget* control, int id) {
  if (control) control->setProperty("lunoqControlId", id);
}
// A new control of type T on parent, with its id.
template <class T>
T* MakeControl(QWidget* parent, int id) {
  T* control = new T(parent);
  SetControlId(control, id);
  return control;
}
// 0 for a control without an id.
inline int ControlId(const QWidget* control) { return control ? control->property("lunoqControlId").toInt() : 0; }
// The first descendant of parent with the id (GetDlgItem); null when none.
inline QWidget* GetDlgItem(QWidget* parent, int id) {
  if (!parent) return nullptr;
  for (QWidget* child : parent->findChildren<QWidget*>())
    if (ControlId(child) == id) return child;
  return nullptr;
}

}  // namespace lunoq::ui
