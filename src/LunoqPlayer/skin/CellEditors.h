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

class CEditItem : public QLineEdit {
 public:
  CEditItem(int item, int subItem, const QString& text);
  bool Create(QWidget* list, const QRect& rect, int id);

  int m_nItem;
  int m_nSubItem;
  QString m_strInitText;
  int m_bCancel = 0;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  // Widens the edit to its text, up to the list's right edge; never narrower.
  void GrowToText();

  QPointer<QWidget> m_list;
  bool m_bDone = false;
};

class CComboItem : public QComboBox {
 public:
  // items: the entries, copied; none when null.
  CComboItem(int item, int subItem, const QStringList* items);
  bool Create(QWidget* list, const QRect& rect, int id);
  // Closing the drop-down commits what was chosen.
  void hidePopup() override;

  QStringList m_lstItems;
  int m_nSubItem;
  int m_nItem;
  int m_bCancel = 0;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  QPointer<QWidget> m_list;
  bool m_bDone = false;
};

class CDateTimeItem : public QDateTimeEdit {
 public:
  CDateTimeItem(int item, int subItem);
  bool Create(QWidget* list, const QRect& rect, int id);

  int m_nItem;
  int m_nSubItem;
  int m_bCancel = 0;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  QPointer<QWidget> m_list;
  bool m_bDone = false;
};
