/*
 * Paints one line of text over a filled strip, or nothing when the text is empty. SetWindowText
 * stores the text and schedules the repaint that paintEvent hands to OnPaint.
 */
#include "LunoqPlayer/windows/MyTipWnd.h"

#include <QApplication>
#include <QPainter>

#include "LunoqPlayer/ui/ControlId.h"

CMyTipWnd::CMyTipWnd(QWidget* parent) : QWidget(parent) {
  lunoq::ui::SetControlId(this, kControlId);
  m_font = QFont(QStringLiteral("MS Shell Dlg"));
  m_font.setPixelSize(14);
  m_font.setWeight(QFont::Normal);
  // Nothing is erased: an empty strip leaves what lies below it.
  setAttribute(Qt::WA_NoSystemBackground);
  // An explicitly hidden child does not appear with its parent; it needs its own show call.
  hide();
}

void CMyTipWnd::SetWindowText(const QString& text) {
  m_strText = text;
  update();
}

void CMyTipWnd::OnPaint(QPainter* painter) {
  if (m_strText.isEmpty()) return;
  // The strip fills its own background because the system one is switched off.
  painter->fillRect(rect(), QApplication::palette().color(QPalette::Button));
  painter->setFont(m_font);
  painter->setPen(ToQColor(m_crText));
  painter->drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strText);
}

void CMyTipWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}
