#include "skin/CellEditors.h"

#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

#include "app/Messages.h"
#include "skin/ListCtrl.h"
#include "ui/ControlId.h"
#include "ui/WindowLayer.h"

namespace {

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Enter and Esc stay with the editor: the dialog around the list neither
// accepts nor closes, and no shortcut takes them.
bool TakeShortcutOverride(QEvent* e, bool alsoEditingKeys) {
  if (e->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  if (IsEnter(key->key()) || key->key() == Qt::Key_Escape ||
      (alsoEditingKeys && (key->key() == Qt::Key_Delete || (key->modifiers() & Qt::ControlModifier)))) {
    e->accept();
    return true;
  }
  return false;
}

// Enter and Esc end the edit by giving the focus back to the list; true
// when the key was one of them.
bool EndKey(QKeyEvent* e, QWidget* list, int* cancel) {
  if (e->key() == Qt::Key_Escape) {
    *cancel = 1;
  } else if (!IsEnter(e->key())) {
    return false;
  }
  e->accept();
  if (list) list->setFocus(Qt::OtherFocusReason);
  return true;
}

void Place(QWidget* editor, QWidget* list, const QRect& rect, int id) {
  editor->setParent(CellEditorHost(list));
  editor->setGeometry(rect);
  lunoq::ui::SetControlId(editor, id);
  editor->show();
}

void SendEndLabelEdit(QWidget* editor, QWidget* list, unsigned mask, int item, int subItem, const QString* text,
                      uintptr_t lParam) {
  if (!list || !list->parentWidget()) return;
  ST_EndLabelEdit info;
  info.hwndFrom = lunoq::ui::HandleOf(list);
  info.idFrom = lunoq::ui::ControlId(editor);
  info.mask = mask;
  info.iItem = item;
  info.iSubItem = subItem;
  info.pszText = text;
  info.cchTextMax = text ? static_cast<int>(text->size()) : 0;
  info.lParam = lParam;
  if (HWND parent = lunoq::ui::HandleOf(list->parentWidget())) {
    SendMessage(parent, WM_NOTIFY, static_cast<uintptr_t>(lunoq::ui::ControlId(list)),
                reinterpret_cast<intptr_t>(&info));
  }
}

void PostClosed(QWidget* list, int item, int subItem, int kind) {
  if (!list || !list->parentWidget()) return;
  if (HWND parent = lunoq::ui::HandleOf(list->parentWidget())) {
    const uintptr_t cell =
        (static_cast<uintptr_t>(static_cast<uint32_t>(item)) << 16) | (static_cast<uint32_t>(subItem) & 0xFFFF);
    PostMessage(parent, WM_CELL_EDIT_CLOSED, cell, kind);
  }
}

void Finish(QWidget* editor) {
  editor->hide();
  editor->deleteLater();
}

}  // namespace

QWidget* CellEditorHost(QWidget* list) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(list)) return area->viewport();
  return list;
}

// ---- text ----

CEditItem::CEditItem(int item, int subItem, const QString& text)
    : m_nItem(item), m_nSubItem(subItem), m_strInitText(text) {}

bool CEditItem::Create(QWidget* list, const QRect& rect, int id) {
  if (!list) return false;
  m_list = list;
  setFont(list->font());
  setText(m_strInitText);
  Place(this, list, rect, id);
  setFocus(Qt::OtherFocusReason);
  selectAll();
  return true;
}

bool CEditItem::event(QEvent* e) {
  if (TakeShortcutOverride(e, true)) return true;
  return QLineEdit::event(e);
}

void CEditItem::keyPressEvent(QKeyEvent* e) {
  if (EndKey(e, m_list, &m_bCancel)) return;
  QLineEdit::keyPressEvent(e);
  GrowToText();
}

void CEditItem::GrowToText() {
  const int needed = QFontMetrics(font()).horizontalAdvance(text()) + 5;
  if (width() >= needed || !parentWidget()) return;
  const int right = std::min(x() + needed, parentWidget()->width());
  if (right > x() + width()) resize(right - x(), height());
}

void CEditItem::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (e->reason() == Qt::PopupFocusReason || m_bDone) return;  // its own context menu
  m_bDone = true;
  const QString value = text();
  SendEndLabelEdit(this, m_list, LVIF_TEXT, m_nItem, m_nSubItem, m_bCancel ? nullptr : &value, 0);
  Finish(this);
}

// ---- choice ----

CComboItem::CComboItem(int item, int subItem, const QStringList* items)
    : m_lstItems(items ? *items : QStringList()), m_nSubItem(subItem), m_nItem(item) {}

bool CComboItem::Create(QWidget* list, const QRect& rect, int id) {
  if (!list) return false;
  m_list = list;
  setFont(list->font());
  addItems(m_lstItems);
  setCurrentIndex(-1);  // nothing chosen until the user chooses
  Place(this, list, rect, id);
  setFocus(Qt::OtherFocusReason);
  return true;
}

void CComboItem::hidePopup() {
  QComboBox::hidePopup();
  // After the drop-down has set the entry chosen in it.
  QTimer::singleShot(0, this, [this] {
    if (m_list && !m_bDone) m_list->setFocus(Qt::OtherFocusReason);
  });
}

bool CComboItem::event(QEvent* e) {
  if (TakeShortcutOverride(e, false)) return true;
  return QComboBox::event(e);
}

void CComboItem::keyPressEvent(QKeyEvent* e) {
  if (EndKey(e, m_list, &m_bCancel)) return;
  QComboBox::keyPressEvent(e);
}

void CComboItem::focusOutEvent(QFocusEvent* e) {
  const int selection = currentIndex();
  QComboBox::focusOutEvent(e);
  // The focus goes to its own drop-down while that is open.
  if (e->reason() == Qt::PopupFocusReason || view()->isVisible() || m_bDone) return;
  m_bDone = true;
  const QString value = currentText();
  if (selection >= 0) {
    const uintptr_t data = static_cast<uintptr_t>(itemData(selection).toULongLong());
    SendEndLabelEdit(this, m_list, LVIF_TEXT | LVIF_PARAM, m_nItem, m_nSubItem, m_bCancel ? nullptr : &value, data);
  }
  PostClosed(m_list, m_nItem, m_nSubItem, 2);
  Finish(this);
}

// ---- date and time ----

CDateTimeItem::CDateTimeItem(int item, int subItem) : m_nItem(item), m_nSubItem(subItem) {}

bool CDateTimeItem::Create(QWidget* list, const QRect& rect, int id) {
  if (!list) return false;
  m_list = list;
  Place(this, list, rect, id);
  setFocus(Qt::OtherFocusReason);
  return true;
}

bool CDateTimeItem::event(QEvent* e) {
  if (TakeShortcutOverride(e, false)) return true;
  return QDateTimeEdit::event(e);
}

void CDateTimeItem::keyPressEvent(QKeyEvent* e) {
  if (EndKey(e, m_list, &m_bCancel)) return;
  QDateTimeEdit::keyPressEvent(e);
}

void CDateTimeItem::focusOutEvent(QFocusEvent* e) {
  QDateTimeEdit::focusOutEvent(e);
  // The focus goes to its own calendar while that is open.
  const bool calendarOpen = calendarPopup() && calendarWidget() && calendarWidget()->isVisible();
  if (e->reason() == Qt::PopupFocusReason || calendarOpen || m_bDone) return;
  m_bDone = true;
  const QString value = text();
  SendEndLabelEdit(this, m_list, LVIF_TEXT, m_nItem, m_nSubItem, m_bCancel ? nullptr : &value, 0);
  PostClosed(m_list, m_nItem, m_nSubItem, 3);
  Finish(this);
}
