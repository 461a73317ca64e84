/*
 * Runs an in-place cell edit from its opening to the notice the list's parent gets. Create fills
 * the control, and Open places and focuses it. Enter, Esc or a closed drop-down only move the
 * focus back to the list; it is the focus loss that calls Report and then Finish. So m_bCancel has
 * to be set before the focus moves, and m_bDone keeps a second focus loss from reporting again.
 */
#include "LunoqPlayer/skin/CellEditors.h"

#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/skin/ListCtrl.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

namespace cell_edit {

// Accepting a ShortcutOverride makes Qt deliver the key to the editor as an ordinary press instead
// of triggering a shortcut, so EndKey still sees Enter and Esc.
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

bool EndKey(QKeyEvent* e, QWidget* list, int* cancel) {
  if (e->key() == Qt::Key_Escape) {
    *cancel = 1;
  } else if (!IsEnter(e->key())) {
    return false;
  }
  e->accept();
  // Moving the focus runs the editor's focusOutEvent, and with it Report, before this call
  // returns; *cancel must be set by then.
  if (list) list->setFocus(Qt::OtherFocusReason);
  return true;
}

void Place(QWidget* editor, QWidget* list, const QRect& rect, int id) {
  // The parent comes first because the geometry is relative to it. setParent also hides the
  // widget, hence the show at the end.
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
    // Sent, not posted: info and the text it points to are locals that are gone once the edit has
    // been reported.
    SendMessage(parent, WM_NOTIFY, static_cast<uintptr_t>(lunoq::ui::ControlId(list)),
                reinterpret_cast<intptr_t>(&info));
  }
}

void PostClosed(QWidget* list, int item, int subItem, int kind) {
  if (!list || !list->parentWidget()) return;
  if (HWND parent = lunoq::ui::HandleOf(list->parentWidget())) {
    // The row goes above the low 16 bits and the column into them: item 3, subItem 2 gives
    // 0x30002.
    const uintptr_t cell =
        (static_cast<uintptr_t>(static_cast<uint32_t>(item)) << 16) | (static_cast<uint32_t>(subItem) & 0xFFFF);
    PostMessage(parent, WM_CELL_EDIT_CLOSED, cell, kind);
  }
}

void Finish(QWidget* editor) {
  editor->hide();
  // The editor calls this from its own focusOutEvent, so a direct delete would destroy an object
  // whose method is still running.
  editor->deleteLater();
}

}  // namespace cell_edit

QWidget* CellEditorHost(QWidget* list) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(list)) return area->viewport();
  return list;
}

// ---- text ----

CEditItem::CEditItem(int item, int subItem, const QString& text)
    : CCellEditor(item, subItem, true), m_strInitText(text) {}

bool CEditItem::Create(QWidget* list, const QRect& rect, int id) {
  if (!list) return false;
  setFont(list->font());
  setText(m_strInitText);
  Open(list, rect, id);
  selectAll();
  return true;
}

void CEditItem::keyPressEvent(QKeyEvent* e) {
  // After EndKey the editor may already be hidden and waiting for deletion, so it neither takes
  // the key nor grows.
  if (EndKey(e)) return;
  QLineEdit::keyPressEvent(e);
  GrowToText();
}

void CEditItem::GrowToText() {
  const int needed = QFontMetrics(font()).horizontalAdvance(text()) + 5;
  if (width() >= needed || !parentWidget()) return;
  // At x 150, 60 wide, in a parent 220 wide, a text needing 105 stops at 220, so the edit becomes
  // 70 wide.
  const int right = std::min(x() + needed, parentWidget()->width());
  if (right > x() + width()) resize(right - x(), height());
}

void CEditItem::Report() {
  const QString value = text();
  cell_edit::SendEndLabelEdit(this, m_list, LVIF_TEXT, m_nItem, m_nSubItem, m_bCancel ? nullptr : &value, 0);
}

// ---- choice ----

CComboItem::CComboItem(int item, int subItem, const QStringList* items)
    : CCellEditor(item, subItem, false), m_lstItems(items ? *items : QStringList()) {}

bool CComboItem::Create(QWidget* list, const QRect& rect, int id) {
  if (!list) return false;
  setFont(list->font());
  addItems(m_lstItems);
  setCurrentIndex(-1);  // nothing chosen until the user chooses
  return Open(list, rect, id);
}

void CComboItem::hidePopup() {
  QComboBox::hidePopup();
  // After the drop-down has set the entry chosen in it.
  QTimer::singleShot(0, this, [this] {
    // This focus change is what reports the choice. The timer is bound to the editor and lapses if
    // that is deleted first.
    if (m_list && !m_bDone) m_list->setFocus(Qt::OtherFocusReason);
  });
}

bool CComboItem::PopupOpen() const { return view()->isVisible(); }

void CComboItem::Report() {
  const int selection = currentIndex();
  const QString value = currentText();
  // With nothing chosen the parent gets no end-of-edit notice, only the WM_CELL_EDIT_CLOSED below.
  // An entry without item data reports 0.
  if (selection >= 0) {
    const uintptr_t data = static_cast<uintptr_t>(itemData(selection).toULongLong());
    cell_edit::SendEndLabelEdit(this, m_list, LVIF_TEXT | LVIF_PARAM, m_nItem, m_nSubItem, m_bCancel ? nullptr : &value,
                                data);
  }
  cell_edit::PostClosed(m_list, m_nItem, m_nSubItem, 2);
}

// ---- date and time ----

CDateTimeItem::CDateTimeItem(int item, int subItem) : CCellEditor(item, subItem, false) {}

bool CDateTimeItem::Create(QWidget* list, const QRect& rect, int id) { return Open(list, rect, id); }

bool CDateTimeItem::PopupOpen() const {
  // The focus goes to its own calendar while that is open.
  return calendarPopup() && calendarWidget() && calendarWidget()->isVisible();
}

void CDateTimeItem::Report() {
  const QString value = text();
  cell_edit::SendEndLabelEdit(this, m_list, LVIF_TEXT, m_nItem, m_nSubItem, m_bCancel ? nullptr : &value, 0);
  cell_edit::PostClosed(m_list, m_nItem, m_nSubItem, 3);
}
