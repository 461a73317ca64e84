// The in-place cell editors inside a dialog: what the list's parent hears
// at the end (commit, Esc, focus elsewhere, a choice with and without a
// selection, the closing message), that Enter, Esc and the editing
// shortcuts stay with the editor, the text editor growing up to the list's
// edge, and the tooltip combo box's text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QtTest/QTest>

#include <optional>
#include <vector>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/skin/CellEditors.h"
#include "LunoqPlayer/skin/ListCtrl.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

// A copy of one WM_NOTIFY from an editor, kept so that the checks can run after the editor is
// gone. text is empty when the message carried a null text pointer, which is how a cancelled edit
// shows.
struct Heard {
  uintptr_t wParam;
  HWND from;
  int idFrom;
  int code;
  unsigned mask;
  int item, subItem;
  std::optional<QString> text;
  uintptr_t lParam;
};

// A dialog with a default button, a shortcut and a report list (id 1500)
// whose parent records what the editors tell it.
class CellEditors : public ::testing::Test {
 protected:
  CellEditors() {
    dialog.resize(420, 260);
    ok = new QPushButton("OK", &dialog);
    ok->setGeometry(300, 220, 80, 26);
    // As the default button it would accept the dialog on any Enter that escapes an editor, so the
    // result and visibility checks notice it.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    undo = new QAction(&dialog);
    // Competes with the editors' own undo; shortcuts counts each time the dialog wins.
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    dialog.addAction(undo);
    QObject::connect(undo, &QAction::triggered, [this] { ++shortcuts; });
    list = new CXListCtrl(&dialog);
    list->setGeometry(10, 10, 300, 200);
    lunoq::ui::SetControlId(list, 1500);
    list->InsertColumn(0, "File", HDF_LEFT, 150);
    list->InsertColumn(1, "Format", HDF_LEFT, 100);
    list->InsertItem(0, "a.dat");
    lunoq::ui::CQtWindowHandle* handle = lunoq::ui::HandleOf(&dialog);
    handle->SetHandler(WM_NOTIFY, [this](uintptr_t w, intptr_t l) {
      // lParam is a pointer to the notification, so the fields are copied here, inside the
      // handler, and the pointer is not kept.
      const auto* info = reinterpret_cast<const ST_EndLabelEdit*>(l);
      Heard h{w,           info->hwndFrom, info->idFrom, info->code,  info->mask,
              info->iItem, info->iSubItem, std::nullopt, info->lParam};
      // Null stays apart from an empty string: the first is a cancel, the second a commit of an
      // empty text.
      if (info->pszText) h.text = *info->pszText;
      heard.push_back(h);
      return 0;
    });
    handle->SetHandler(WM_CELL_EDIT_CLOSED, [this](uintptr_t w, intptr_t l) {
      closed.emplace_back(w, l);
      return 0;
    });
    dialog.show();
    dialog.activateWindow();
    // Keyboard focus exists only in the active window, so the hasFocus() checks and the commit on
    // losing focus depend on this wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  // Runs several rounds because handling one event can post another, and an editor's end may take
  // more than one.
  void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  HWND ListHandle() { return lunoq::ui::HandleOf(list); }

  QDialog dialog;
  // The button, the action and the list are children of dialog, which deletes them.
  QPushButton* ok = nullptr;
  QAction* undo = nullptr;
  int shortcuts = 0;
  CXListCtrl* list = nullptr;
  std::vector<Heard> heard;
  std::vector<std::pair<uintptr_t, intptr_t>> closed;
};

TEST_F(CellEditors, TextEditorCommitsCancelsAndKeepsItsKeys) {
  const struct {
    const char* name;
    int endKey;  // 0: the focus goes elsewhere
    bool cancelled;
  } cases[] = {{"enter", Qt::Key_Return, false}, {"esc", Qt::Key_Escape, true}, {"focus elsewhere", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    // A QPointer turns null when its widget is deleted, so it can be asked safely whether the
    // editor has removed itself.
    QPointer<CEditItem> edit = new CEditItem(0, 1, "MP4");
    ASSERT_TRUE(edit->Create(list, QRect(150, 0, 100, 20), 77));
    // The rectangle given to Create is therefore in viewport coordinates.
    EXPECT_EQ(edit->parentWidget(), list->viewport());
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), "MP4");  // the whole text, ready to be typed over
    QTest::keyClicks(edit, "avi");
    // The first typing replaced the selected MP4 by avi. After the undo the second typing must
    // leave exactly AVI, so a swallowed undo would show as aviAVI.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);  // the edit's undo, not the dialog's
    QTest::keyClicks(edit, "AVI");
    // The cursor is at the end, so this removes nothing from the text.
    QTest::keyClick(edit, Qt::Key_Delete);
    if (c.endKey) {
      QTest::keyClick(edit, Qt::Key(c.endKey));
    } else {
      // Losing the focus counts as a commit, like Enter.
      ok->setFocus();
    }
    Settle();
    EXPECT_TRUE(edit.isNull()) << "the editor deletes itself";
    EXPECT_TRUE(dialog.isVisible());  // Enter and Esc did not end the dialog
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(shortcuts, 0);
    // Ending by a key also takes the focus away from the editor, and that must not send a second
    // notification.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].wParam, 1500u);
    EXPECT_EQ(heard[0].from, ListHandle());
    // Two ids travel together: wParam is the list's control id, idFrom the id passed to Create.
    EXPECT_EQ(heard[0].idFrom, 77);
    EXPECT_EQ(heard[0].code, LVN_ENDLABELEDITW);
    EXPECT_EQ(heard[0].mask, LVIF_TEXT);
    EXPECT_EQ(heard[0].item, 0);
    EXPECT_EQ(heard[0].subItem, 1);
    if (c.cancelled) {
      EXPECT_FALSE(heard[0].text.has_value());
    } else {
      ASSERT_TRUE(heard[0].text.has_value());
      EXPECT_EQ(*heard[0].text, "AVI");
    }
  }
  EXPECT_TRUE(closed.empty());  // the text editor posts no closing message
}

TEST_F(CellEditors, TextEditorGrowsToTheListsEdgeAndNeverShrinks) {
  QPointer<CEditItem> edit = new CEditItem(0, 0, "");
  ASSERT_TRUE(edit->Create(list, QRect(150, 20, 40, 20), 78));
  const int viewportWidth = list->viewport()->width();
  QTest::keyClicks(edit, "abcdef");
  // The editor wants the text's width plus 5 pixels.
  const int needed = QFontMetrics(edit->font()).horizontalAdvance("abcdef") + 5;
  // The width is held between the original 40 and the room right of x = 150, so the left edge
  // never has to move.
  EXPECT_EQ(edit->width(), std::max(40, std::min(needed, viewportWidth - 150)));
  EXPECT_EQ(edit->geometry().left(), 150);
  EXPECT_EQ(edit->height(), 20);
  QTest::keyClicks(edit, QString(60, QChar('W')));
  EXPECT_EQ(edit->geometry().left() + edit->width(), viewportWidth);  // up to the edge, no further
  const int wide = edit->width();
  // Takes the 60 letters off again, leaving abcdef; the width must stay at its widest.
  for (int i = 0; i < 60; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->width(), wide);
  // Ends the edit before the dialog is torn down.
  QTest::keyClick(edit, Qt::Key_Escape);
  Settle();
}

TEST_F(CellEditors, ChoiceEditorCommitsTheEntryChosen) {
  const QStringList formats = {"MP4", "AVI"};
  // chosen in the drop-down: closing it commits
  QPointer<CComboItem> combo = new CComboItem(3, 1, &formats);
  ASSERT_TRUE(combo->Create(list, QRect(150, 0, 100, 22), 79));
  EXPECT_EQ(combo->count(), 2);
  // Nothing is chosen at the start, which lets the editor tell a real choice from none when it
  // closes.
  EXPECT_EQ(combo->currentIndex(), -1);
  // The entry's data comes back as lParam of the notification, next to its text.
  combo->setItemData(1, QVariant::fromValue<qulonglong>(4242));
  combo->showPopup();
  Settle();
  EXPECT_FALSE(combo.isNull()) << "opening the drop-down does not end the edit";
  // chosen in the drop-down, which closes before it sets the entry
  combo->view()->setCurrentIndex(combo->model()->index(1, 0));
  // Return goes to the drop-down's list, not to the combo box, as it does for a user picking with
  // the keyboard.
  QTest::keyClick(combo->view(), Qt::Key_Return);
  Settle();
  EXPECT_TRUE(combo.isNull());
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].mask, LVIF_TEXT | LVIF_PARAM);
  EXPECT_EQ(heard[0].idFrom, 79);
  EXPECT_EQ(heard[0].text.value_or("?"), "AVI");
  EXPECT_EQ(heard[0].lParam, 4242u);
  ASSERT_EQ(closed.size(), 1u);
  // The closing message packs the item into the high word and the sub-item into the low one: item
  // 3, sub-item 1 gives 196609. lParam is 2 for this editor and 3 for the date editor.
  EXPECT_EQ(closed[0], std::make_pair(uintptr_t{(3u << 16) | 1u}, intptr_t{2}));

  // Esc with a selection: heard, without a text
  combo = new CComboItem(2, 1, &formats);
  combo->Create(list, QRect(150, 0, 100, 22), 79);
  QTest::keyClick(combo, Qt::Key_Down);  // the first entry
  EXPECT_EQ(combo->currentIndex(), 0);
  QTest::keyClick(combo, Qt::Key_Escape);
  Settle();
  EXPECT_TRUE(combo.isNull());
  EXPECT_TRUE(dialog.isVisible());
  // A cancel is still reported when an entry was selected, as a second notification.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_FALSE(heard[1].text.has_value());
  ASSERT_EQ(closed.size(), 2u);

  // no selection: nothing heard, the closing message still comes
  combo = new CComboItem(1, 0, nullptr);
  combo->Create(list, QRect(0, 0, 100, 22), 80);
  EXPECT_EQ(combo->count(), 0);
  QTest::keyClick(combo, Qt::Key_Return);
  Settle();
  EXPECT_TRUE(combo.isNull());
  EXPECT_EQ(dialog.result(), 0);
  // The count is unchanged from the Esc case: without a selection even Enter sends no
  // notification.
  EXPECT_EQ(heard.size(), 2u);
  ASSERT_EQ(closed.size(), 3u);
  EXPECT_EQ(closed[2], std::make_pair(uintptr_t{1u << 16}, intptr_t{2}));
}

TEST_F(CellEditors, DateEditorTellsTheTextItShows) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    heard.clear();
    closed.clear();
    QPointer<CDateTimeItem> date = new CDateTimeItem(5, 2);
    ASSERT_TRUE(date->Create(list, QRect(0, 40, 160, 22), 81));
    // Set after Create, and the committed text must follow it: what is sent is the displayed
    // string.
    date->setDisplayFormat("yyyy-MM-dd HH:mm");
    date->setDateTime(QDateTime(QDate(2021, 3, 5), QTime(10, 30)));
    EXPECT_TRUE(date->hasFocus());
    // Key_Enter is the keypad's key; the other editors are tested with Key_Return.
    QTest::keyClick(date, cancel ? Qt::Key_Escape : Qt::Key_Enter);
    Settle();
    EXPECT_TRUE(date.isNull());
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].mask, LVIF_TEXT);
    EXPECT_EQ(heard[0].item, 5);
    EXPECT_EQ(heard[0].subItem, 2);
    if (cancel) {
      EXPECT_FALSE(heard[0].text.has_value());
    } else {
      EXPECT_EQ(heard[0].text.value_or("?"), "2021-03-05 10:30");
    }
    ASSERT_EQ(closed.size(), 1u);
    // Sent after a commit and after a cancel alike: 5 in the high word and 2 in the low one.
    EXPECT_EQ(closed[0], std::make_pair(uintptr_t{(5u << 16) | 2u}, intptr_t{3}));
  }
}

TEST(TooltipCombo, ShowsTheSelectedEntryAsItsTip) {
  CMyComboBox combo;
  combo.resize(80, 24);
  combo.addItem("short");
  combo.addItem("一个很长的条目 and a long entry");
  combo.show();
  combo.setCurrentIndex(1);
  // The tip is read after a mouse move over the box, and again after the selection has changed.
  QTest::mouseMove(&combo, QPoint(10, 10));
  EXPECT_EQ(combo.toolTip(), "一个很长的条目 and a long entry");
  combo.setCurrentIndex(0);
  QTest::mouseMove(&combo, QPoint(12, 10));
  EXPECT_EQ(combo.toolTip(), "short");
}

}  // namespace
