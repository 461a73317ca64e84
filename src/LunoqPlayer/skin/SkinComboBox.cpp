/*
 * Paints the closed combo box entirely by itself, a flat field with text and arrow in place of the
 * style's frame, and leaves the popup list to Qt. The derived box measures its entries just before
 * each popup and refreshes its tooltip as the mouse moves over it.
 */
#include "LunoqPlayer/skin/SkinComboBox.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>

#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"

CSkinComboBox::CSkinComboBox(QWidget* parent) : QComboBox(parent) {
  QComboBox::setEditable(false);
  // "MS Sans Serif", cell height 15, normal weight.
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  m_arrow.LoadFromFile(ThemePaths().GetCommonFolder() + "combo_arrow.png");
}

void CSkinComboBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(painter);
}

void CSkinComboBox::OnPaint(QPainter& painter) {
  const int w = width(), h = height();
  const COLORREF face = isEnabled() ? kFaceEnabled : kFaceDisabled;
  FillRectColor(&painter, QRect(0, 2, w, h - 4), face);
  const int arrowW = m_arrow.GetWidth(), arrowH = m_arrow.GetHeight();
  // The arrow ends 6 pixels before the right edge. In a box 100 wide with an arrow of 10 it starts
  // at 84 and the text stops at 82.
  if (arrowW > 0) m_arrow.Draw(&painter, w - arrowW - 6, (h - arrowH) / 2, -1, -1);
  painter.setFont(font());
  painter.setPen(Qt::black);
  painter.drawText(QRect(2, 2, w - 2 - (arrowW > 0 ? arrowW + 8 : 0), h - 4),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, currentText());
}

// Without tracking, move events come only while a button is held and the tooltip would not update.
CMyComboBox::CMyComboBox(QWidget* parent) : CSkinComboBox(parent) { setMouseTracking(true); }

int CMyComboBox::DropDownWidthFor() const {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (int i = 0; i < count(); ++i) {
    const QString text = itemText(i);
    if (!text.isEmpty()) widest = std::max(widest, metrics.horizontalAdvance(text));
  }
  return widest > width() ? widest + 10 : 0;
}

void CMyComboBox::showPopup() {
  // A width of 0 also clears the minimum left by an earlier, longer list.
  view()->setMinimumWidth(DropDownWidthFor());
  CSkinComboBox::showPopup();
}

void CMyComboBox::mouseMoveEvent(QMouseEvent* e) {
  if (currentIndex() >= 0 && toolTip() != currentText()) setToolTip(currentText());
  CSkinComboBox::mouseMoveEvent(e);
}
