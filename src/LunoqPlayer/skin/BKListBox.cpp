/*
 * Paints a list over its parent's own background and keeps the picture in step with selection and
 * scrolling. paintEvent composes the background and then the rows in an off-screen pixmap, and
 * copies it to the viewport in one go. The mouse and key handlers let QListWidget change its state
 * first and then call Redraw, so that DrawListItem highlights the row GetCurSel already reports.
 */
#include "LunoqPlayer/skin/BKListBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "LunoqPlayer/skin/DrawHelpers.h"

namespace {

class CRowHeight : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The width stays the style's own; the fixed height makes the rows as uniform as
  // setUniformItemSizes promises.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), CBKListBox::kItemHeight};
  }
};

}  // namespace

CBKListBox::CBKListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new CRowHeight(this));
  setUniformItemSizes(true);
  // Per-item scrolling makes the scroll bar's value a row number, which GetTopIndex and wheelEvent
  // rely on.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAutoFillBackground(false);
}

void CBKListBox::Redraw() { viewport()->repaint(); }

int CBKListBox::GetCurSel() const {
  const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
  return rows.isEmpty() ? -1 : rows.first().row();
}

int CBKListBox::GetTopIndex() const { return verticalScrollBar()->value(); }

void CBKListBox::paintEvent(QPaintEvent*) {
  QWidget* port = viewport();
  const QRect client = port->rect();
  QPixmap buffer(client.size());
  buffer.fill(palette().color(QPalette::Base));
  {
    QPainter painter(&buffer);
    if (QWidget* parent = parentWidget()) {
      // The parent's own painting under the list, without its children.
      const QRect under(port->mapTo(parent, QPoint(0, 0)), client.size());
      QPixmap back(client.size());
      back.fill(palette().color(QPalette::Base));
      // With DrawChildren among the flags the parent would render this list too, from inside the
      // list's own painting.
      parent->render(&back, QPoint(0, 0), QRegion(under), QWidget::DrawWindowBackground);
      painter.drawPixmap(0, 0, back);
    }
    for (int row = 0; row < count(); ++row) {
      const QRect rect = visualRect(model()->index(row, 0));
      // One corner inside is enough, so a row cut off by the bottom edge is still drawn.
      if (client.contains(rect.topLeft()) || client.contains(rect.bottomRight())) DrawListItem(painter, row, rect);
    }
  }
  QPainter screen(port);
  screen.drawPixmap(0, 0, buffer);
}

void CBKListBox::DrawListItem(QPainter& painter, int index, const QRect& rect) {
  painter.save();
  QColor text = palette().color(QPalette::Text);
  if (index == GetCurSel()) {
    text = palette().color(QPalette::HighlightedText);
    GradientFillV(&painter, rect, RGB(255, 255, 255), FromQColor(palette().color(QPalette::Highlight)));
  }
  const QString label = item(index) ? item(index)->text() : QString();
  if (!label.isEmpty()) {
    painter.setFont(font());
    painter.setPen(text);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, label);
  }
  painter.restore();
}

void CBKListBox::wheelEvent(QWheelEvent* e) {
  // One item a notch, whatever the desktop's wheel setting.
  const int delta = e->angleDelta().y();
  if (delta == 0) return;  // sideways, or a touchpad's phase marker
  const int top = GetTopIndex();
  // A positive delta scrolls up: from top 5 it gives 4. The scroll bar clamps the value at both
  // ends.
  verticalScrollBar()->setValue(delta > 0 ? top - 1 : top + 1);
  e->accept();
  Redraw();
}

void CBKListBox::mousePressEvent(QMouseEvent* e) {
  QListWidget::mousePressEvent(e);
  Redraw();
}

void CBKListBox::mouseMoveEvent(QMouseEvent* e) {
  const int before = GetCurSel();
  QListWidget::mouseMoveEvent(e);
  // The base class has moved the selection by now; a move that leaves it alone costs no repaint.
  if ((e->buttons() & Qt::LeftButton) && GetCurSel() != before) Redraw();
}

void CBKListBox::keyPressEvent(QKeyEvent* e) {
  QListWidget::keyPressEvent(e);
  Redraw();
}
