// The background list box: a list box that looks transparent on a skinned
// dialog. Behind its items it shows the part of its parent's own painting
// that it covers (the parent without its children), the selected item gets
// a gradient from white to the highlight colour, and texts are centred in
// 20-pixel rows. The wheel moves exactly one item a notch.
#pragma once

#include <QListWidget>

class CBKListBox : public QListWidget {
 public:
  static constexpr int kItemHeight = 20;

  explicit CBKListBox(QWidget* parent = nullptr);

  // Repaints at once.
  void Redraw();
  // The row drawn selected, or -1.
  int GetCurSel() const;
  int GetTopIndex() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void DrawListItem(QPainter& painter, int index, const QRect& rect);
};
