// The accessible names the window layer gives controls without one, offscreen:
// an icon button its tooltip (and the new one when it changes), an edit the
// label beside or above it, a list its column titles; a name the program set
// stays, and a fallback goes once the control has a text of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

#include "LunoqPlayer/ui/AccessibleNames.h"

namespace {

using lunoq::ui::AccessibleNameOf;

// Runs the queued naming after a show.
void Settle() {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

QLabel* Label(QWidget* parent, const char* text, QRect place) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setGeometry(place);
  return label;
}

QLineEdit* Edit(QWidget* parent, QRect place) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(place);
  return edit;
}

TEST(AccessibleNames, ControlsWithoutTextTakeTheirTooltipOrTheirLabel) {
  QWidget window;
  window.resize(400, 300);
  auto* icon = new QPushButton(&window);
  icon->setToolTip("<b>Convert</b> to AVI<br>and more");
  Label(&window, "Brightness:", QRect(10, 40, 80, 20));
  QLineEdit* beside = Edit(&window, QRect(100, 40, 60, 20));
  Label(&window, "Contrast", QRect(10, 80, 80, 14));
  auto* slider = new QWidget(&window);  // not a control: no name of its own to find
  slider->setGeometry(10, 96, 150, 20);
  QLineEdit* aboveLeft = Edit(&window, QRect(170, 96, 60, 20));
  QLineEdit* farBelow = Edit(&window, QRect(170, 250, 60, 20));
  auto* hiddenLabel = Label(&window, "Hidden", QRect(240, 250, 40, 20));
  hiddenLabel->hide();
  auto* tree = new QTreeWidget(&window);
  tree->setHeaderLabels({"Group", "Time", "Size", "Path"});
  tree->setGeometry(250, 140, 140, 100);
  auto* named = new QPushButton(&window);
  named->setAccessibleName("Own name");
  named->setToolTip("Tip");
  window.show();
  Settle();

  EXPECT_EQ(AccessibleNameOf(icon), "Convert to AVI");
  EXPECT_EQ(AccessibleNameOf(beside), "Brightness");
  EXPECT_EQ(AccessibleNameOf(aboveLeft), "Contrast");
  EXPECT_EQ(AccessibleNameOf(farBelow), "");
  EXPECT_EQ(AccessibleNameOf(tree), "Group, Time, Size");
  EXPECT_EQ(AccessibleNameOf(named), "Own name");

  // A changed tooltip renames; a text of its own replaces the fallback.
  icon->setToolTip("Pause");
  Settle();
  EXPECT_EQ(AccessibleNameOf(icon), "Pause");
  icon->setText("Play");
  icon->setToolTip("Play the group");
  Settle();
  EXPECT_EQ(AccessibleNameOf(icon), "Play");
  EXPECT_EQ(icon->accessibleName(), "");
}

TEST(AccessibleNames, InteractiveControlsAreTheOnesAUserWorks) {
  QWidget window;
  QPushButton button(&window);
  QLineEdit edit(&window);
  QLabel label(&window);
  QWidget plain(&window);
  QWidget focusable(&window);
  focusable.setFocusPolicy(Qt::StrongFocus);
  EXPECT_TRUE(lunoq::ui::IsInteractiveControl(&button));
  EXPECT_TRUE(lunoq::ui::IsInteractiveControl(&edit));
  EXPECT_TRUE(lunoq::ui::IsInteractiveControl(&focusable));
  EXPECT_FALSE(lunoq::ui::IsInteractiveControl(&label));
  EXPECT_FALSE(lunoq::ui::IsInteractiveControl(&plain));
  EXPECT_FALSE(lunoq::ui::IsInteractiveControl(&window));
}

}  // namespace
