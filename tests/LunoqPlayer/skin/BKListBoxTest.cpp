// The background list box over a parent that paints a gradient of its own:
// the parent's painting shows behind the rows at the right place, only the
// selected row gets the highlight gradient (an empty text shows nothing
// else), rows are 20 pixels, and a wheel notch moves exactly one row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "LunoqPlayer/skin/BKListBox.h"

namespace {

// A skinned dialog's own painting: red rising from left to right.
class GradientParent : public QWidget {
 public:
  static QRgb At(int x) { return qRgb(x % 256, 40, 90); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (int x = 0; x < width(); ++x) {
      painter.setPen(QColor(At(x)));
      painter.drawLine(x, 0, x, height());
    }
  }
};

void Wheel(QWidget* target, int delta) {
  const QPointF at(10, 10);
  QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &e);
}

TEST(BKListBox, ParentBehindRowsAndTheSelectedGradient) {
  GradientParent parent;
  parent.resize(300, 200);
  CBKListBox list(&parent);
  list.setGeometry(40, 30, 160, 120);
  list.addItem("Group 1");
  list.addItem("");
  list.addItem("Group 3");
  parent.show();
  QApplication::processEvents();
  EXPECT_EQ(list.visualItemRect(list.item(1)).top(), CBKListBox::kItemHeight);
  EXPECT_EQ(list.GetCurSel(), -1);
  QImage image = list.viewport()->grab().toImage();
  const QPoint origin = list.viewport()->mapTo(&parent, QPoint(0, 0));
  // below the rows and beside the texts: the parent's own colour of that place
  for (const QPoint p : {QPoint(5, 100), QPoint(150, 110), QPoint(3, 10), QPoint(5, 30)})
    EXPECT_EQ(image.pixel(p) & 0xFFFFFF, GradientParent::At(origin.x() + p.x()) & 0xFFFFFF) << p.x() << "," << p.y();
  // the empty row, selected: only the gradient, white at the top
  list.setCurrentRow(1);
  EXPECT_EQ(list.GetCurSel(), 1);
  QApplication::processEvents();
  image = list.viewport()->grab().toImage();
  const QRgb highlight = list.palette().color(QPalette::Highlight).rgb() & 0xFFFFFF;
  const QRect row = list.visualItemRect(list.item(1));
  EXPECT_EQ(image.pixel(10, row.top()) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(image.pixel(10, row.bottom()) & 0xFFFFFF, highlight);
  for (int x = 0; x < row.width(); x += 3)
    EXPECT_EQ(image.pixel(x, row.center().y()), image.pixel(0, row.center().y())) << "nothing drawn at " << x;
  // the other rows keep the parent's background
  EXPECT_EQ(image.pixel(5, 10) & 0xFFFFFF, GradientParent::At(origin.x() + 5) & 0xFFFFFF);
}

TEST(BKListBox, OneRowANotch) {
  QWidget parent;
  parent.resize(200, 120);
  CBKListBox list(&parent);
  list.setGeometry(0, 0, 150, 60);
  for (int i = 0; i < 12; ++i) list.addItem(QString("Group %1").arg(i + 1));
  parent.show();
  QApplication::processEvents();
  QApplication::setWheelScrollLines(5);
  Wheel(list.viewport(), -120);
  EXPECT_EQ(list.GetTopIndex(), 1);
  Wheel(list.viewport(), -120);
  EXPECT_EQ(list.GetTopIndex(), 2);
  Wheel(list.viewport(), 120);
  EXPECT_EQ(list.GetTopIndex(), 1);
  Wheel(list.viewport(), 0);  // sideways: nothing
  EXPECT_EQ(list.GetTopIndex(), 1);
  Wheel(list.viewport(), 120);
  Wheel(list.viewport(), 120);  // at the top it stays
  EXPECT_EQ(list.GetTopIndex(), 0);
  QApplication::setWheelScrollLines(3);
  // a click selects and the row is drawn selected at once
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 25));
  EXPECT_EQ(list.GetCurSel(), 1);
}

}  // namespace
