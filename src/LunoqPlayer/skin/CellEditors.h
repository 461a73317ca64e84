// The in-place cell editors of the report lists: CEditItem (text),
// CComboItem (a choice from a list) and CDateTimeItem (a date or time). The
// owning list makes one over the cell (new, then Create with the list, the
// cell's rectangle in the list's client coordinates and a control id); it
// takes the focus, and when it loses the focus it reports the result to the
// list's parent as the list-view's end of label editing (WM_NOTIFY with an
// ST_EndLabelEdit, the list's control id in wParam) and deletes itself.
// Enter commits, Esc cancels (the text pointer is then null); neither key
// reaches the dialog around the list, nor do the editing shortcuts.
// CComboItem and CDateTimeItem also post WM_CELL_EDIT_CLOSED to the list's
// parent when they end.
#pragma once

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "platform/WindowHandle.h"

inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr int LVN_ENDLABELEDITW = -176;

// What a list's parent receives at the end of an edit (NMLVDISPINFOW): valid
// only during the call.
struct ST_EndLabelEdit {
  HWND hwndFrom = nullptr;  // the list
  int idFrom = 0;           // the editor's own control id
  int code = LVN_ENDLABELEDITW;
  unsigned mask = 0;  // LVIF_TEXT, with LVIF_PARAM from CComboItem
  int iItem = 0;
  int iSubItem = 0;
  const QString* pszText = nullptr;  // null when cancelled
  int cchTextMax = 0;
  uintptr_t lParam = 0;  // the chosen entry's item data (CComboItem)
};

// Where an editor of a list lives: the viewport of a scrolling list.
QWidget* CellEditorHost(QWidget* list);

namespace cell_edit {
// Enter, Esc and (when asked) the editing keys stay with the editor: the
// dialog around the list neither accepts nor closes, and no shortcut takes
// them; true when the event was taken.
bool TakeShortcutOverride(QEvent* e, bool alsoEditingKeys);
// Enter and Esc end the edit by giving the focus back to the list (Esc
// sets *cancel); true when the key was one of them.
bool EndKey(QKeyEvent* e, QWidget* list, int* cancel);
// The editor over the cell, in the list's viewport, with the control id.
void Place(QWidget* editor, QWidget* list, const QRect& rect, int id);
// WM_NOTIFY with an ST_EndLabelEdit to the list's parent.
void SendEndLabelEdit(QWidget* editor, QWidget* list, unsigned mask, int item, int subItem, const QString* text,
                      uintptr_t lParam);
// WM_CELL_EDIT_CLOSED (cell, kind) posted to the list's parent.
void PostClosed(QWidget* list, int item, int subItem, int kind);
// Hidden, and deleted once back in the event loop.
void Finish(QWidget* editor);
}  // namespace cell_edit

// The end-edit protocol the three editors share over their control: placed
// over the cell with the focus, Enter and Esc handled, and the first focus
// loss that does not go to the editor's own popup reports the result
// (Report) and ends the editor.
template <class Control>
class CCellEditor : public Control {
 public:
  int m_nItem;
  int m_nSubItem;
  int m_bCancel = 0;

 protected:
  CCellEditor(int item, int subItem, bool takesEditingKeys)
      : m_nItem(item), m_nSubItem(subItem), m_bTakesEditingKeys(takesEditingKeys) {}

  // Over the cell with the focus; false without a list.
  bool Open(QWidget* list, const QRect& rect, int id) {
    if (!list) return false;
    m_list = list;
    cell_edit::Place(this, list, rect, id);
    this->setFocus(Qt::OtherFocusReason);
    return true;
  }
  // True when Enter or Esc ended the edit.
  bool EndKey(QKeyEvent* e) { return cell_edit::EndKey(e, m_list, &m_bCancel); }
  // The focus has gone to the editor's own drop-down or calendar.
  virtual bool PopupOpen() const = 0;
  // Tells the list's parent how the edit ended; m_bCancel says whether.
  virtual void Report() = 0;

  bool event(QEvent* e) override {
    if (cell_edit::TakeShortcutOverride(e, m_bTakesEditingKeys)) return true;
    return Control::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (!EndKey(e)) Control::keyPressEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    Control::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason || PopupOpen() || m_bDone) return;
    m_bDone = true;
    Report();
    cell_edit::Finish(this);
  }

  QPointer<QWidget> m_list;
  bool m_bDone = false;

 private:
  bool m_bTakesEditingKeys;
};

class CEditItem : public CCellEditor<QLineEdit> {
 public:
  CEditItem(int item, int subItem, const QString& text);
  bool Create(QWidget* list, const QRect& rect, int id);

  QString m_strInitText;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool PopupOpen() const override { return false; }
  void Report() override;

 private:
  // Widens the edit to its text, up to the list's right edge; never narrower.
  void GrowToText();
};

class CComboItem : public CCellEditor<QComboBox> {
 public:
  // items: the entries, copied; none when null.
  CComboItem(int item, int subItem, const QStringList* items);
  bool Create(QWidget* list, const QRect& rect, int id);
  // Closing the drop-down commits what was chosen.
  void hidePopup() override;

  QStringList m_lstItems;

 protected:
  bool PopupOpen() const override;
  void Report() override;
};

class CDateTimeItem : public CCellEditor<QDateTimeEdit> {
 public:
  CDateTimeItem(int item, int subItem);
  bool Create(QWidget* list, const QRect& rect, int id);

 protected:
  bool PopupOpen() const override;
  void Report() override;
};
