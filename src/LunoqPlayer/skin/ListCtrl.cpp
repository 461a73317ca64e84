/*
 * Shows a sortable report list as a QTableView with its own header, cell painter and row model.
 * CXListCtrl keeps the rows in CListModel and changes them through it, so the view hears of each
 * insertion, removal and reset. To paint, the list draws stripes, CListDelegate asks GetItemColors
 * for each cell's text and colours, and the grid goes on top. A header click reaches OnColumnClick
 * and then SortColumn, which sorts the rows by their texts. CExtendListCtrl adds colours per row,
 * and CVirtualListCtrl swaps in a model without rows and gets its content through callbacks.
 */
#include "LunoqPlayer/skin/ListCtrl.h"

#include <QAbstractTableModel>
#include <QDataStream>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>

#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"

namespace {

enum TextKind { kText = 0, kNumber = 1, kDate = 2 };

// Sorts a text into number, date or plain text by its characters alone. ASCII digits with at most
// one dot are a number, so an empty text counts as one, while a minus sign or a comma makes it
// plain text. A date has the 17-character shape 07-03-24 18:05:09; its fields are not checked for
// range.
TextKind KindOf(const QString& t) {
  int dots = 0;
  bool number = true;
  for (QChar c : t) {
    if (c == u'.') {
      if (++dots > 1) number = false;
    } else if (!c.isDigit() || c.unicode() > 0x7F) {
      number = false;
    }
    if (!number) break;
  }
  if (number) return kNumber;
  if (t.size() != 17) return kText;
  for (int i = 0; i < 17; ++i) {
    const QChar c = t[i];
    bool ok;
    switch (i) {
      case 2:
      case 5:
        ok = c == u'-';
        break;
      case 8:
        ok = c == u' ';
        break;
      case 11:
      case 14:
        ok = c == u':';
        break;
      default:
        ok = c >= u'0' && c <= u'9';
    }
    if (!ok) return kText;
  }
  return kDate;
}

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

}  // namespace

// The order behind sorting. Different kinds never compare by value: plain text comes before
// numbers, and numbers before dates. Numbers compare by value, so 9 precedes 10, and an empty text
// counts as 0.
int CXListCtrl::CompareItemTexts(const QString& a, const QString& b) {
  const TextKind ka = KindOf(a), kb = KindOf(b);
  if (ka != kb) return ka < kb ? -1 : 1;
  switch (ka) {
    case kNumber: {
      const double da = a.toDouble(), db = b.toDouble();  // 0 where it does not convert
      return Sign(da - db);
    }
    case kDate:
      // These are the starts of the six two-digit fields. They are compared from left to right,
      // and the first that differs decides.
      for (int pos : {0, 3, 6, 9, 12, 15}) {
        const int fa = a.mid(pos, 2).toInt(), fb = b.mid(pos, 2).toInt();
        if (fa != fb) return fa < fb ? -1 : 1;
      }
      return 0;
    case kText:
    default:
      // Length decides before the letters do, so "b" comes before "aa". Texts of equal length
      // follow the locale, and a plain comparison settles those the locale treats as equal.
      if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
      if (const int c = a.localeAwareCompare(b)) return c;
      return a.compare(b);
  }
}

// The rows of a list: texts per column, the caller's item data and the row's
// own colours, which all move with the row when it is sorted. A virtual list
// keeps no rows and asks its owner.
class CListModel : public QAbstractTableModel {
 public:
  struct Row {
    // May hold fewer entries than there are columns; CellText reads the absent ones as empty.
    std::vector<QString> texts;
    uintptr_t data = 0;
    // Until its bit is set, a row's own colour below is ignored and the list's colours apply.
    unsigned flags = 0;  // bit 0 own background, bit 1 own text colour
    COLORREF bk = RGB(255, 255, 255);
    COLORREF text = RGB(0, 0, 0);
    bool checked = false;
  };

  CListModel(CXListCtrl* list, bool isVirtual) : QAbstractTableModel(list), m_list(list), m_bVirtual(isVirtual) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    if (parent.isValid()) return 0;
    return m_bVirtual ? m_list->GetItemCount() : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(headings.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    // Display text and tool tip both come from the list's CellText, so a tip shows the whole text
    // of a cell that was painted elided. With tips disabled the tip role yields nothing.
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && m_list->m_bTipEnabled)) {
      return m_list->CellText(index.row(), index.column());
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(headings.size())) {
      return headings[section];
    }
    return {};
  }

  // Runs a change that touches many rows or the columns between the two reset signals Qt requires.
  // The view drops its selection and current cell on a reset, so callers that need them must keep
  // them elsewhere.
  void Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }

  // The position must lie between 0 and the row count, which InsertItem ensures; Remove relies on
  // DeleteItem in the same way.
  void Insert(int at, Row row) {
    beginInsertRows({}, at, at);
    rows.insert(rows.begin() + at, std::move(row));
    endInsertRows();
  }
  void Remove(int at) {
    beginRemoveRows({}, at, at);
    rows.erase(rows.begin() + at);
    endRemoveRows();
  }

  std::vector<QString> headings;
  std::vector<Row> rows;

 private:
  CXListCtrl* m_list;
  bool m_bVirtual;
};

// Paints one cell: its background shrunk by a pixel so the grid shows, and
// its text elided inside 3 by 1 pixels of margin, aligned by the header.
class CListDelegate : public QStyledItemDelegate {
 public:
  explicit CListDelegate(CXListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    ST_ListItemColors info;
    // GetItemColors decides the colours for selected rows too; the selection state in the option
    // is not consulted.
    if (!m_list->GetItemColors(index.row(), index.column(), &info)) return;
    const QRect cell = option.rect.adjusted(1, 1, -1, -1);
    if (cell.width() <= 0 || cell.height() <= 0) return;
    FillRectColor(painter, cell, info.crBk);
    painter->save();
    painter->setFont(GlobalFonts().GetNormalFont());
    // The first column of a check box list has its own layout, and the header's alignment does not
    // apply to it.
    if ((m_list->GetExtendedStyle() & LVS_EX_CHECKBOXES) && index.column() == 0) {
      DrawCheckCell(painter, cell, painter->fontMetrics().height(), info.text, info.crText,
                    m_list->GetCheck(index.row()));
      painter->restore();
      return;
    }
    painter->setPen(ToQColor(info.crText));
    const QRect textRect = cell.adjusted(3, 1, -3, -1);
    const int format = m_list->GetHeaderCtrl()->GetItemFormat(index.column());
    Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft;
    if (format & HDF_RIGHT) {
      align = Qt::AlignVCenter | Qt::AlignRight;
    } else if (format & HDF_CENTER) {
      align = Qt::AlignVCenter | Qt::AlignHCenter;
    }
    const QString text = painter->fontMetrics().elidedText(info.text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, static_cast<int>(align) | Qt::TextSingleLine, text);
    painter->restore();
  }

 private:
  CXListCtrl* m_list;
};

// ---- check boxes ----

namespace {

// The cell as the check box sees it: one pixel right and a quarter of the
// room above the font down.
QRect CheckCellArea(const QRect& cell, int fontHeight) {
  // A 22-pixel cell with a 14-pixel font moves down by 2. A font taller than the cell moves
  // nothing.
  const int down = (cell.height() - fontHeight) / 4;
  return cell.translated(1, down > 0 ? down : 0);
}

}  // namespace

// Places the box at most 14 pixels square: near the left edge when text follows it, near the
// middle when the cell has none. For a cell at (1, 1) of 98 x 20 and a font height of 12, the area
// starts at (2, 3) and the box lands at (4, 6), or at (43, 6) without text. Painting and mouse
// hits both use this function, so a change here moves both together.
QRect CheckBoxRect(const QRect& cell, int fontHeight, bool textEmpty) {
  if (cell.width() <= 0 || cell.height() <= 0) return {};
  const QRect area = CheckCellArea(cell, fontHeight);
  const int box = area.height() > 14 ? 14 : area.height();
  const int top = area.height() > 14 ? area.top() + (area.height() - box) / 2 : area.top();
  const int left = textEmpty ? area.left() + area.width() / 2 - box / 2 - 1 : area.left() + 2;
  return QRect(left, top, box, box);
}

void DrawCheckCell(QPainter* painter, const QRect& cell, int fontHeight, const QString& text, COLORREF textColour,
                   bool checked) {
  if (!painter || cell.width() <= 0 || cell.height() <= 0) return;
  const QRect box = CheckBoxRect(cell, fontHeight, text.isEmpty());
  FillRectColor(painter, box, RGB(222, 227, 233));
  if (checked) {
    // Seven strokes of three pixels: the tick's long arm, then its short one.
    const int l = box.left(), t = box.top();
    const int strokes[7][2] = {{9, 3}, {8, 4}, {7, 5}, {6, 6}, {5, 7}, {4, 6}, {3, 5}};
    // DrawLine leaves out its end point, so adding 3 paints exactly three pixels; the first stroke
    // covers rows 3 to 5 of the box.
    for (const auto& s : strokes) DrawLine(painter, {l + s[0], t + s[1]}, {l + s[0], t + s[1] + 3}, RGB(63, 79, 106));
  }
  if (text.isEmpty()) return;
  const QRect area = CheckCellArea(cell, fontHeight);
  // The width is measured to the unshifted cell's right edge, so the one-pixel shift of the area
  // does not push text past the cell.
  const QRect textRect(box.left() + box.width() + 8, area.top(), cell.right() + 1 - (box.left() + box.width() + 8),
                       area.height());
  if (textRect.width() <= 0) return;
  painter->save();
  painter->setPen(ToQColor(textColour));
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
  painter->restore();
}

// ---- header ----

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
  setSortIndicatorShown(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CSortHeaderCtrl::SetSortArrow(int column, bool ascending) {
  m_nSortColumn = column;
  m_bSortAscending = ascending;
  viewport()->update();
}

void CSortHeaderCtrl::SetNormalColors(COLORREF top, COLORREF bottom) {
  m_crNormalTop = top;
  m_crNormalBottom = bottom;
  viewport()->update();
}

void CSortHeaderCtrl::SetSortedColors(COLORREF top, COLORREF bottom) {
  m_crSortedTop = top;
  m_crSortedBottom = bottom;
  viewport()->update();
}

void CSortHeaderCtrl::SetItemFormat(int column, int format) {
  m_formats[column] = format;
  viewport()->update();
}

int CSortHeaderCtrl::GetItemFormat(int column) const {
  auto it = m_formats.find(column);
  return it == m_formats.end() ? HDF_LEFT : it->second;
}

void CSortHeaderCtrl::SetItemImage(int column, const QPixmap& image) {
  m_images[column] = image;
  // A picture shows only while this flag is set. SetItemFormat replaces the whole format, so a
  // later call without HDF_IMAGE hides the picture again.
  m_formats[column] = GetItemFormat(column) | HDF_IMAGE;
  viewport()->update();
}

QRect CSortHeaderCtrl::GetImageRect(int column) const {
  auto it = m_images.find(column);
  if (!(GetItemFormat(column) & HDF_IMAGE) || it == m_images.end() || it->second.isNull()) return {};
  // The size is taken in device-independent pixels: a 32 x 32 pixmap with a pixel ratio of 2
  // occupies 16 x 16.
  const QSize size = it->second.deviceIndependentSize().toSize();
  const int left = sectionViewportPosition(column) + 6;
  return QRect(left, (height() - size.height()) / 2, size.width(), size.height());
}

// Stores or restores the column widths as a 32-bit count followed by one 32-bit width per column,
// 16 bytes for three columns. The order of writing and reading must stay the same.
void CSortHeaderCtrl::Serialize(QDataStream& archive, bool storing) {
  if (storing) {
    archive << static_cast<qint32>(count());
    for (int i = 0; i < count(); ++i) archive << static_cast<qint32>(sectionSize(i));
    return;
  }
  qint32 n = 0;
  archive >> n;
  // A stored count that differs from the current columns is ignored, which also bounds the
  // allocation below.
  if (archive.status() != QDataStream::Ok || n != count()) return;
  std::vector<qint32> widths(n);
  for (qint32& w : widths) archive >> w;
  // All widths are read before the first is applied, so a truncated archive leaves the columns as
  // they were.
  if (archive.status() != QDataStream::Ok) return;
  for (int i = 0; i < n; ++i) resizeSection(i, widths[i]);
}

QSize CSortHeaderCtrl::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  size.setHeight(static_cast<int>(size.height() * m_fHeightScale));
  return size;
}

void CSortHeaderCtrl::paintEvent(QPaintEvent* event) {
  {
    // The area right of the last item.
    QPainter painter(viewport());
    const int right = count() ? sectionViewportPosition(count() - 1) + sectionSize(count() - 1) : 0;
    GradientFillV(&painter, QRect(right, 0, viewport()->width() - right, viewport()->height()), RGB(225, 225, 225),
                  RGB(255, 255, 255));
  }
  // The painter above has ended with its block by now; Qt allows one active painter on the
  // viewport, and the base class opens its own to call paintSection.
  QHeaderView::paintEvent(event);
}

// Paints one heading from back to front: gradient, sort arrow, frame, picture, text. It is called
// by the base class and restores the painter for the next section.
void CSortHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  painter->save();
  GradientFillV(painter, rect, m_crNormalTop, m_crNormalBottom);
  if (logicalIndex == m_nSortColumn) {
    GradientFillV(painter, rect, m_crSortedTop, m_crSortedBottom);
    const int mid = rect.top() + (rect.height() - 6) / 2;
    // One past the last pixel, from which the arrow is measured. In a section from 0 to 99 this is
    // 100, so the ascending arrow has its tip at x = 89 and its base from 83 to 95. Ascending
    // points up, descending down.
    const int r = rect.right() + 1;
    QPolygon arrow;
    if (m_bSortAscending) {
      arrow << QPoint(r - 11, mid) << QPoint(r - 17, mid + 7) << QPoint(r - 5, mid + 7);
    } else {
      arrow << QPoint(r - 11, mid + 6) << QPoint(r - 16, mid) << QPoint(r - 5, mid);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(ToQColor(m_crArrow));
    painter->drawPolygon(arrow);
  }
  // The frame: widened so that neighbours share their edges.
  QRect frame = rect.adjusted(0, -1, 0, 1);
  if (visualIndex(logicalIndex) == 0) {
    frame.adjust(-1, 0, 1, 0);
  } else if (visualIndex(logicalIndex) != count() - 1) {
    frame.adjust(0, 0, 2, 0);
  }
  painter->setBrush(Qt::NoBrush);
  painter->setPen(ToQColor(m_crFrame));
  // An outline drawn with a one-pixel pen is one pixel larger than its rectangle, hence the
  // reduction. The top and bottom edges fall just outside the section.
  painter->drawRect(frame.adjusted(0, 0, -1, -1));
  int textLeft = rect.left() + 6;
  const int format = GetItemFormat(logicalIndex);
  if (format & HDF_IMAGE) {
    const QRect image = GetImageRect(logicalIndex);
    if (!image.isEmpty()) {
      painter->drawPixmap(image.topLeft(), m_images.at(logicalIndex));
      textLeft = image.right() + 1;
    }
  }
  painter->setFont(GlobalFonts().GetNormalFont());
  painter->setPen(ToQColor(m_crText));
  Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft;
  if (format & HDF_CENTER) {
    align = Qt::AlignVCenter | Qt::AlignHCenter;
  } else if (format & HDF_RIGHT) {
    align = Qt::AlignVCenter | Qt::AlignRight;
  }
  // The sort column's text keeps clear of the arrow.
  const int textRight = rect.right() + 1 - (logicalIndex == m_nSortColumn ? 20 : 0);
  const QRect textRect(textLeft, rect.top(), textRight - textLeft, rect.height());
  painter->drawText(textRect, static_cast<int>(align) | Qt::TextSingleLine,
                    model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString());
  painter->restore();
}

int CSortHeaderCtrl::ImageHit(const QPoint& pos) const {
  const int column = logicalIndexAt(pos);
  if (column < 0) return -1;
  // A column without a picture has an empty rectangle, which contains no point, so the answer is
  // -1.
  return GetImageRect(column).contains(pos) ? column : -1;
}

void CSortHeaderCtrl::mousePressEvent(QMouseEvent* event) {
  // The press is kept from the base class, so a click on the picture does not start a section
  // click and therefore does not sort. The release handler reports it to m_onImageClick instead.
  if (event->button() == Qt::LeftButton && ImageHit(event->position().toPoint()) >= 0) return;
  QHeaderView::mousePressEvent(event);
}

void CSortHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const int column = ImageHit(event->position().toPoint());
    if (column >= 0) {
      if (m_onImageClick) m_onImageClick(column);
      return;
    }
  }
  QHeaderView::mouseReleaseEvent(event);
}

// ---- list ----

CXListCtrl::CXListCtrl(QWidget* parent) : QTableView(parent) {
  m_model = new CListModel(this, false);
  m_header = new CSortHeaderCtrl(this);
  setHorizontalHeader(m_header);
  setModel(m_model);
  setItemDelegate(new CListDelegate(this));
  // The grid is drawn in paintEvent, so that it continues below the last row.
  setShowGrid(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  verticalHeader()->hide();
  // Fixed rows matter to paintEvent, which steps its stripes and lines by m_nRowHeight.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(m_nRowHeight);
  verticalHeader()->setMinimumSectionSize(1);
  m_header->setStretchLastSection(false);
  m_header->setMinimumSectionSize(1);
  connect(m_header, &QHeaderView::sectionClicked, this, &CXListCtrl::OnColumnClick);
}

CXListCtrl::~CXListCtrl() = default;

void CXListCtrl::SetRowHeight(int height) {
  // The lower limit of 1 also protects paintEvent, which divides by the row height.
  m_nRowHeight = std::max(1, height);
  verticalHeader()->setDefaultSectionSize(m_nRowHeight);
}

bool CXListCtrl::EnableCellTips(bool enable) {
  m_bTipEnabled = enable;
  return enable;
}

int CXListCtrl::InsertColumn(int column, const QString& heading, int format, int width) {
  column = std::clamp(column, 0, GetColumnCount());
  // The reset has to come before resizeSection, because the header gains the new section only when
  // the model reports it. Rows whose texts end before the new column need no entry for it.
  m_model->Reset([&] {
    m_model->headings.insert(m_model->headings.begin() + column, heading);
    for (auto& row : m_model->rows) {
      if (static_cast<int>(row.texts.size()) >= column) row.texts.insert(row.texts.begin() + column, QString());
    }
  });
  m_header->SetItemFormat(column, format);
  m_header->resizeSection(column, width);
  return column;
}

int CXListCtrl::GetColumnCount() const { return static_cast<int>(m_model->headings.size()); }

int CXListCtrl::InsertItem(int item, const QString& text) {
  const int count = static_cast<int>(m_model->rows.size());
  // A position outside the list appends the row, so callers should go on with the returned index.
  // With 3 rows, asking for -1 or 10 both give 3.
  if (item < 0 || item > count) item = count;
  CListModel::Row row;
  // At least one text exists even before any column was added, which keeps the next assignment
  // valid.
  row.texts.resize(std::max<size_t>(1, m_model->headings.size()));
  row.texts[0] = text;
  row.bk = m_crBk;
  row.text = m_crText;
  m_model->Insert(item, std::move(row));
  return item;
}

bool CXListCtrl::SetItemText(int item, int subItem, const QString& text) {
  if (item < 0 || item >= static_cast<int>(m_model->rows.size()) || subItem < 0 || subItem >= GetColumnCount()) {
    return false;
  }
  auto& texts = m_model->rows[item].texts;
  // A row may have been added before its later columns, so its texts grow on demand.
  if (static_cast<int>(texts.size()) <= subItem) texts.resize(subItem + 1);
  texts[subItem] = text;
  Q_EMIT m_model->dataChanged(m_model->index(item, subItem), m_model->index(item, subItem));
  return true;
}

QString CXListCtrl::GetItemText(int item, int subItem) const { return CellText(item, subItem); }

QString CXListCtrl::CellText(int item, int subItem) const {
  if (item < 0 || item >= static_cast<int>(m_model->rows.size()) || subItem < 0) return {};
  const auto& texts = m_model->rows[item].texts;
  return subItem < static_cast<int>(texts.size()) ? texts[subItem] : QString();
}

bool CXListCtrl::SetItemData(int item, uintptr_t data) {
  if (item < 0 || item >= static_cast<int>(m_model->rows.size())) return false;
  m_model->rows[item].data = data;
  return true;
}

uintptr_t CXListCtrl::GetItemData(int item) const {
  if (item < 0 || item >= static_cast<int>(m_model->rows.size())) return 0;
  return m_model->rows[item].data;
}

int CXListCtrl::GetItemCount() const { return static_cast<int>(m_model->rows.size()); }

bool CXListCtrl::DeleteItem(int item) {
  if (item < 0 || item >= static_cast<int>(m_model->rows.size())) return false;
  m_model->Remove(item);
  return true;
}

void CXListCtrl::DeleteAllItems() {
  m_model->Reset([&] { m_model->rows.clear(); });
}

void CXListCtrl::SetExtendedStyle(unsigned style) {
  m_dwExStyle = style;
  viewport()->update();
}

bool CXListCtrl::SetCheck(int item, bool checked) {
  if (item < 0 || item >= static_cast<int>(m_model->rows.size())) return false;
  m_model->rows[item].checked = checked;
  viewport()->update();
  return true;
}

bool CXListCtrl::GetCheck(int item) const {
  if (item < 0 || item >= static_cast<int>(m_model->rows.size())) return false;
  return m_model->rows[item].checked;
}

QRect CXListCtrl::GetCheckBoxRect(int item) const {
  if (!(m_dwExStyle & LVS_EX_CHECKBOXES) || item < 0 || item >= GetItemCount() || GetColumnCount() == 0) return {};
  // The one-pixel reduction must match the one in CListDelegate::paint; otherwise the clickable
  // box and the painted one drift apart.
  const QRect cell = visualRect(m_model->index(item, 0)).adjusted(1, 1, -1, -1);
  return CheckBoxRect(cell, QFontMetrics(GlobalFonts().GetNormalFont()).height(), CellText(item, 0).isEmpty());
}

// Reports the new state through m_onCheckChanged. SetCheck does not, so setting a box from code
// causes no callback.
void CXListCtrl::ToggleCheck(int item) {
  const bool checked = !GetCheck(item);
  SetCheck(item, checked);
  if (m_onCheckChanged) m_onCheckChanged(item, checked);
}

void CXListCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && (m_dwExStyle & LVS_EX_CHECKBOXES)) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Only the box itself toggles. The press still goes on to the table, so the same click also
    // selects the row.
    if (index.isValid() && index.column() == 0 && GetCheckBoxRect(index.row()).contains(pos)) ToggleCheck(index.row());
  }
  QTableView::mousePressEvent(event);
}

void CXListCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && (m_dwExStyle & LVS_EX_CHECKBOXES) && currentIndex().isValid()) {
    // Space acts on the current row and is not passed on, so it does not reach the table's own key
    // handling.
    ToggleCheck(currentIndex().row());
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void CXListCtrl::OnColumnClick(int column) {
  if (!m_bSortable) return;
  // A second click on the sorted column reverses it; another column starts ascending.
  if (column == m_header->GetSortColumn()) {
    SortColumn(column, !m_header->IsSortAscending());
  } else {
    SortColumn(column, true);
  }
}

// Sorts the stored rows. The listener can refuse in OnSortBegin, before the arrow or a row has
// changed, and hears OnSortEnd once the new order is in place. Whole rows move, so item data,
// check marks and own colours stay with their texts, but row indexes held elsewhere become stale.
void CXListCtrl::SortColumn(int column, bool ascending) {
  if (m_pMsgListener && !m_pMsgListener->OnSortBegin(this)) return;
  m_header->SetSortArrow(column, ascending);
  m_model->Reset([&] {
    auto text = [column](const CListModel::Row& r) {
      return column >= 0 && column < static_cast<int>(r.texts.size()) ? r.texts[column] : QString();
    };
    std::stable_sort(
        m_model->rows.begin(), m_model->rows.end(), [&](const CListModel::Row& a, const CListModel::Row& b) {
          // Descending swaps the operands instead of negating the result. Equal rows thus still
          // compare as equal, and the stable sort keeps their earlier order in both directions.
          return ascending ? CompareItemTexts(text(a), text(b)) < 0 : CompareItemTexts(text(b), text(a)) < 0;
        });
  });
  if (m_pMsgListener) m_pMsgListener->OnSortEnd(this);
}

bool CXListCtrl::GetRowBkColor(int item, int, COLORREF* colour) {
  *colour = (item % 2) ? RGB(242, 245, 249) : RGB(255, 255, 255);
  return true;
}

bool CXListCtrl::GetRowTextColor(int, int subItem, COLORREF* colour) {
  // Answers only for the whole row, passed as column -1; for a single column the colour is left
  // untouched.
  if (subItem != -1) return false;
  *colour = m_crText;
  return true;
}

// Collects what a cell is painted with. It starts from the list's defaults, which stand when a row
// hook declines to answer.
bool CXListCtrl::GetItemColors(int item, int subItem, ST_ListItemColors* info) {
  if (!info || item < 0 || item >= GetItemCount()) return false;
  info->text = CellText(item, subItem);
  info->crBk = m_crBk;
  info->crText = m_crText;
  info->selected = selectionModel() && selectionModel()->isRowSelected(item, {});
  // Selection wins over stripes and a row's own colours; the text then uses the list's default
  // colour.
  if (info->selected) {
    info->crBk = RGB(215, 235, 255);
  } else {
    GetRowBkColor(item, -1, &info->crBk);
    GetRowTextColor(item, -1, &info->crText);
  }
  return true;
}

void CXListCtrl::paintEvent(QPaintEvent* event) {
  QWidget* port = viewport();
  const int w = port->width(), h = port->height(), rh = m_nRowHeight;
  {
    // Stripes down to the bottom, counted by visible position from the top.
    QPainter painter(port);
    FillRectColor(&painter, port->rect(), m_crBk);
    // Stripes start at the top visible row's position. An empty list starts at 0, and a row lookup
    // that finds nothing (-1) falls back to row 0.
    int y = GetItemCount() > 0 ? rowViewportPosition(std::max(0, rowAt(0))) : 0;
    // The count is rounded up so that a partly visible row is covered: a height of 100 with
    // 20-pixel rows gives 6 stripes, a height of 90 gives 5 for its four and a half rows plus one
    // more...
    for (int i = 0; i <= (h - 1 + rh) / rh; ++i, y += rh) {
      COLORREF colour = m_crBk;
      GetRowBkColor(i, -1, &colour);
      FillRectColor(&painter, QRect(0, y, w, rh), colour);
    }
  }
  // Cells go over the stripes and under the grid. The stripe painter must have ended before this
  // call.
  QTableView::paintEvent(event);
  QPainter painter(port);
  painter.setPen(ToQColor(RGB(208, 208, 208)));
  for (int c = 0; c < m_header->count(); ++c) {
    // This is the first pixel after the column. For a column from 0 to 99 the line stands at 100,
    // which the next cell leaves free by starting at 101.
    const int x = m_header->sectionViewportPosition(c) + m_header->sectionSize(c);
    painter.drawLine(x, 0, x, h);
  }
  for (int k = 0; k <= (h - 1 + rh) / rh; ++k) painter.drawLine(0, k * rh, w, k * rh);
}

// ---- rows with their own colours ----

void CExtendListCtrl::SetItemBkColor(int item, COLORREF colour) {
  if (item < 0 || item >= GetItemCount()) return;
  // The flag marks the colour as the row's own, so even a colour equal to the default replaces the
  // stripe.
  m_model->rows[item].flags |= 1u;
  m_model->rows[item].bk = colour;
  viewport()->update();
}

void CExtendListCtrl::SetItemTextColor(int item, COLORREF colour) {
  if (item < 0 || item >= GetItemCount()) return;
  m_model->rows[item].flags |= 2u;
  m_model->rows[item].text = colour;
  viewport()->update();
}

COLORREF CExtendListCtrl::GetItemBkColor(int item) const {
  // A row without its own colour reports the list's default, not the stripe it is painted with.
  if (item < 0 || item >= GetItemCount() || !(m_model->rows[item].flags & 1u)) return m_crBk;
  return m_model->rows[item].bk;
}

COLORREF CExtendListCtrl::GetItemTextColor(int item) const {
  if (item < 0 || item >= GetItemCount() || !(m_model->rows[item].flags & 2u)) return m_crText;
  return m_model->rows[item].text;
}

bool CExtendListCtrl::GetRowBkColor(int item, int subItem, COLORREF* colour) {
  // The row's own colour replaces the stripe; other rows fall back to the base class.
  if (item >= 0 && item < GetItemCount() && (m_model->rows[item].flags & 1u)) {
    *colour = m_model->rows[item].bk;
    return true;
  }
  return CXListCtrl::GetRowBkColor(item, subItem, colour);
}

bool CExtendListCtrl::GetRowTextColor(int item, int subItem, COLORREF* colour) {
  if (item >= 0 && item < GetItemCount() && (m_model->rows[item].flags & 2u)) {
    *colour = m_model->rows[item].text;
    return true;
  }
  return CXListCtrl::GetRowTextColor(item, subItem, colour);
}

// ---- owner-data list ----

CVirtualListCtrl::CVirtualListCtrl(QWidget* parent) : CXListCtrl(parent) {
  auto* model = new CListModel(this, true);
  model->headings = m_model->headings;
  // The base constructor has already installed a model that stores rows. The view is given the new
  // one before the old is deleted, so it never points at a destroyed model.
  QAbstractItemModel* old = this->model();
  m_model = model;
  setModel(model);
  delete old;
  auto scrolled = [this](bool vertical) {
    return [this, vertical](int action) {
      switch (action) {
        // Only single steps and page steps are reported; dragging the slider arrives as a
        // different action and is ignored. The listener is looked up at each event, so it can be
        // set after construction.
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepAdd:
        case QAbstractSlider::SliderPageStepSub:
          if (m_pMsgListener) {
            if (vertical) {
              m_pMsgListener->OnVScroll(this);
            } else {
              m_pMsgListener->OnHScroll(this);
            }
          }
          break;
        default:
          break;
      }
    };
  };
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, scrolled(true));
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, scrolled(false));
}

void CVirtualListCtrl::SetItemCountEx(int count) {
  // Negative counts become 0. The reset makes the view ask for its visible cells again, also when
  // the count is unchanged.
  m_model->Reset([&] { m_nVirtualCount = std::max(0, count); });
}

bool CVirtualListCtrl::GetItemEx(ST_ListItemEx* item) const {
  // The owner is asked only about rows inside the announced count. Without a callback the record
  // comes back as it was filled in, and the result is still true.
  if (!item || item->iItem < 0 || item->iItem >= m_nVirtualCount) return false;
  if (m_getDispInfo) m_getDispInfo(item);
  return true;
}

QString CVirtualListCtrl::CellText(int item, int subItem) const {
  ST_ListItemEx record;
  // The mask tells the owner which fields are wanted, so each query can stay cheap.
  record.mask = LVIF_TEXT;
  record.iItem = item;
  record.iSubItem = subItem;
  return GetItemEx(&record) ? record.text : QString();
}

uintptr_t CVirtualListCtrl::GetItemData(int item) const {
  ST_ListItemEx record;
  record.mask = LVIF_PARAM;
  record.iItem = item;
  return GetItemEx(&record) ? record.lParam : 0;
}

bool CVirtualListCtrl::GetCheck(int item) const {
  ST_ListItemEx record;
  record.mask = LVIF_STATE;
  record.iItem = item;
  return GetItemEx(&record) && (record.state & LVIS_CHECKED);
}

void CVirtualListCtrl::SortColumn(int column, bool ascending) {
  // There are no rows to reorder here: the arrow changes, and the owner is asked to sort its own
  // data.
  m_header->SetSortArrow(column, ascending);
  if (m_sortRequest) m_sortRequest(column, ascending);
}

bool CVirtualListCtrl::GetItemColors(int item, int subItem, ST_ListItemColors* info) {
  // The base class supplies text, selection and default colours first. The owner then receives
  // them in a second query and may change them, but only the two colours are taken back.
  if (!CXListCtrl::GetItemColors(item, subItem, info)) return false;
  ST_ListItemEx record;
  record.mask = LVIF_TEXT | LVIF_STATE | LVIF_BKCOLOR | LVIF_TEXTCOLOR;
  record.iItem = item;
  record.iSubItem = subItem;
  record.state = info->selected ? 1u : 0u;
  record.text = info->text;
  record.crBk = info->crBk;
  record.crText = info->crText;
  if (!GetItemEx(&record)) return false;
  info->crBk = record.crBk;
  info->crText = record.crText;
  return true;
}
