/*
 * Shows two groups of rows, each a header with entries under it, and tells the owner which curve
 * page belongs to the selected row. LayoutRows gives the visible rows their rectangles, and both
 * HitTest and OnPaint work from those. A click goes through ChooseAt, which finds the row, selects
 * it, opens or closes groups and lays the rows out again.
 */
#include "LunoqPlayer/windows/WndTree.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cwchar>

#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/windows/CxImg.h"

namespace {

struct EntryRow {
  int group;
  int textId;  // 0: the fixed text "IO"
  int id;
  int expanded;
};

// Order matters: the first row of a group becomes its header, and the others follow in the order
// listed. The group number indexes m_groups, which the constructor sizes to 2.
constexpr EntryRow kEntries[] = {
    {0, 10004, 1000, 0}, {0, 10153, 1100, 0}, {1, 10319, 2000, 1}, {1, 10318, 2300, 0},
    {1, 10316, 2400, 0}, {1, 0, 2600, 0},     {1, 10330, 2700, 0},
};

ST_TreeItem MakeItem(const std::string& text, int id, int expanded) {
  ST_TreeItem item{};
  // Copies at most 127 characters; wcsncpy adds no terminator to a longer text, so the next line
  // sets it.
  std::wcsncpy(item.szText, lunoq::Utf8ToWide(text).c_str(), 127);
  item.szText[127] = 0;
  item.nId = id;
  item.bExpanded = expanded;
  return item;
}

std::string ThemePath(const char* name) { return CSetting::GetInstance()->GetAppDir() + "Theme/tree/" + name; }

// A theme picture stretched into the rectangle; a missing one is left out.
void DrawThemePicture(QPainter* painter, const char* name, const QRect& rect) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  CCxImg picture;
  if (picture.Load(ThemePath(name))) picture.Draw(painter, rect, 0);
}

}  // namespace

CWndTree::CWndTree(QWidget* parent) : QWidget(parent) {
  lunoq::ui::SetControlId(this, kId);
  // Named for a screen reader after the entries it leads to.
  SetAccessibleNameText(this, 10319);
  // Qt no longer clears the background, so OnPaint has to fill the whole client area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_groups.resize(2);
  for (const EntryRow& e : kEntries) {
    const std::string text = e.textId ? CLanguage::GetInstance()->GetString(e.textId) : std::string("IO");
    m_groups[e.group].push_back(MakeItem(text, e.id, e.expanded));
  }
  m_nSelGroup = 0;
  m_nSelItem = 0;
}

CWndTree::~CWndTree() {
  m_groups.clear();
  m_nSelGroup = m_nSelItem = -1;
}

// A header opens the same page as the first entry below it. Page numbers don't follow the row
// order: 2400 gives 3 and 2600 gives 2. An unknown id gives -1, which NotifyOwner drops.
int CWndTree::PageOfId(int id) {
  switch (id) {
    case 1000:
    case 1100:
      return 0;
    case 2000:
    case 2300:
      return 1;
    case 2400:
      return 3;
    case 2600:
      return 2;
    case 2700:
      return 6;
    default:
      return -1;
  }
}

// Stores the pair unchecked; NotifyOwner tests the bounds before it uses them. The owner is told
// only of a real change, and after the members are set.
void CWndTree::SetSelection(int group, int item) {
  const bool changed = group != m_nSelGroup || item != m_nSelItem;
  m_nSelGroup = group;
  m_nSelItem = item;
  update();
  if (changed) NotifyOwner();
}

void CWndTree::NotifyOwner() {
  if (!m_pOwner || m_nSelGroup < 0 || m_nSelGroup >= static_cast<int>(m_groups.size())) return;
  const auto& group = m_groups[m_nSelGroup];
  if (m_nSelItem < 0 || m_nSelItem >= static_cast<int>(group.size())) return;
  const int page = PageOfId(group[m_nSelItem].nId);
  if (page >= 0) m_pOwner->ShowCurvePage(page);
}

// Headers always get a row, entries only while their header is expanded. With the first group
// closed and the second open, the headers stand at 0 and H and the four entries at 2H to 5H.
void CWndTree::LayoutRows() {
  const int H = RowHeight(height());
  int y = 0;
  for (auto& group : m_groups) {
    if (group.empty()) continue;
    group[0].rcItem = QRect(0, y, width(), H);
    y += H;
    for (size_t i = 1; i < group.size(); ++i) {
      if (group[0].bExpanded == 1) {
        group[i].rcItem = QRect(0, y, width(), H);
        y += H;
      } else {
        // The empty rectangle hides the row from both painting and hit testing.
        group[i].rcItem = QRect();
      }
    }
  }
}

// Uses the rectangles of the last LayoutRows. On a miss the outputs are left untouched.
bool CWndTree::HitTest(const QPoint& point, int* group, int* item) const {
  for (size_t g = 0; g < m_groups.size(); ++g)
    for (size_t i = 0; i < m_groups[g].size(); ++i) {
      const QRect& r = m_groups[g][i].rcItem;
      if (!r.isEmpty() && r.contains(point)) {
        *group = static_cast<int>(g);
        *item = static_cast<int>(i);
        return true;
      }
    }
  return false;
}

void CWndTree::ChooseAt(const QPoint& point) {
  int group = -1, item = -1;
  if (!HitTest(point, &group, &item)) return;
  m_groups[group][item].bExpanded = 1;
  // SetSelection overwrites the old pair, which is needed below to close the group just left.
  const int oldGroup = m_nSelGroup, oldItem = m_nSelItem;
  SetSelection(group, item);
  const bool changed = oldGroup != group || oldItem != item;
  // Only a move to another group closes the old one. Clicking the first header at the start opens
  // its group beside the second; clicking the second header then closes the first. Clicking an
  // open header again doesn't close it.
  if (changed && oldGroup >= 0 && oldGroup < static_cast<int>(m_groups.size()) && oldItem >= 0 &&
      oldItem < static_cast<int>(m_groups[oldGroup].size()) && oldGroup != group)
    m_groups[oldGroup][0].bExpanded = 0;
  LayoutRows();
  update();
}

void CWndTree::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CWndTree::OnPaint(QPainter* painter) {
  const QRect client = rect();
  painter->fillRect(QRect(0, 0, client.width(), std::min(kRowHeight, client.height())), QColor(255, 255, 255));
  if (client.height() > kRowHeight) {
    const QRect rest(0, kRowHeight, client.width(), client.height() - kRowHeight);
    QLinearGradient gradient(rest.topLeft(), rest.bottomLeft());
    gradient.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    gradient.setColorAt(1, QColor(0xE8, 0xE8, 0xE8));
    painter->fillRect(rest, gradient);
  }
  // Repeated at each paint because the row height and width follow the window size.
  LayoutRows();
  const int H = RowHeight(height());
  for (size_t g = 0; g < m_groups.size(); ++g)
    for (size_t i = 0; i < m_groups[g].size(); ++i) {
      const ST_TreeItem& item = m_groups[g][i];
      if (item.rcItem.isEmpty()) continue;
      const bool selected = static_cast<int>(g) == m_nSelGroup && static_cast<int>(i) == m_nSelItem;
      DrawRow(painter, item, i == 0, selected, H);
    }
}

void CWndTree::DrawRow(QPainter* painter, const ST_TreeItem& item, bool header, bool selected, int H) {
  const QRect& r = item.rcItem;
  // QRect::right() and bottom() name the last pixel inside, so the edges are computed as the first
  // pixel outside.
  const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
  if (selected) {
    // The left cap is 5 pixels wide and the right one 6. In a row 200 wide they cover 0 to 4 and
    // 194 to 199, and the middle fills 5 to 193. At 11 pixels or less the middle has no width and
    // DrawThemePicture skips it.
    DrawThemePicture(painter, "item_bk_left.bmp", QRect(QPoint(left, top), QPoint(left + 4, bottom - 1)));
    DrawThemePicture(painter, "item_bk_right.bmp", QRect(QPoint(right - 6, top), QPoint(right - 1, bottom - 1)));
    DrawThemePicture(painter, "item_bk_mid.bmp", QRect(QPoint(left + 5, top), QPoint(right - 7, bottom - 1)));
  }
  int textStart = left + 20;
  if (header) {
    // Centres the 10-pixel icon in a square of side H: with H at 30 it starts 10 pixels in, and
    // the text starts at 32.
    const QRect icon(left + (H - 10) / 2, top + (H - 10) / 2, 10, 10);
    DrawThemePicture(painter, item.bExpanded == 1 ? "tree_sel.png" : "tree_normal.png", icon);
    textStart = left + H + 2;
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Qt needs a pixel size above zero, hence the lower bound of 1.
  font.setPixelSize(std::max(1, std::min(12, H)));
  font.setWeight(header ? QFont::Bold : QFont::Normal);
  painter->setFont(font);
  painter->setPen(QColor(0, 0, 0));
  painter->drawText(QRect(QPoint(textStart, top), QPoint(right - 1, bottom - 1)),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromWCharArray(item.szText));
}

void CWndTree::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) ChooseAt(e->position().toPoint());
}

// Qt delivers the second press of a fast pair as a double click, so it is handled like a press and
// no quick click is lost.
void CWndTree::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) ChooseAt(e->position().toPoint());
}
