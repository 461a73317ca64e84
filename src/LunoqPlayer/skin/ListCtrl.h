// The report lists of the main program over Qt's table view: CXListCtrl
// paints striped rows down to the bottom of the list, grid lines, a selection
// colour and elided cell texts, and sorts a column by the kind of its texts
// (numbers, two-digit date and time stamps, plain text); CSortHeaderCtrl is
// its header with the sort arrow, gradients and clickable item images;
// CExtendListCtrl gives single rows their own background and text colour;
// CVirtualListCtrl asks its owner for rows, row data and colours and hands
// sorting to the owner.
//
// Sorting keeps each row's item data with its row and is stable over a total
// order of the texts: texts that are not numbers sort before numbers (a
// text counts as 0 beside a number), numbers before date stamps; numbers by
// value, date stamps field by field, texts shorter first and then by their
// characters. Descending is the reverse order.
#pragma once

#include <QHeaderView>
#include <QPixmap>
#include <QString>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "LunoqPlayer/skin/SkinColor.h"

class QDataStream;
class QPainter;
class CListModel;

// Header item formats.
inline constexpr int HDF_LEFT = 0x0000;
inline constexpr int HDF_RIGHT = 0x0001;
inline constexpr int HDF_CENTER = 0x0002;
inline constexpr int HDF_IMAGE = 0x0800;

class CSortHeaderCtrl : public QHeaderView {
 public:
  explicit CSortHeaderCtrl(QWidget* parent = nullptr);

  void SetSortArrow(int column, bool ascending);
  int GetSortColumn() const { return m_nSortColumn; }
  bool IsSortAscending() const { return m_bSortAscending; }
  void SetNormalColors(COLORREF top, COLORREF bottom);
  void SetSortedColors(COLORREF top, COLORREF bottom);
  void SetTextColor(COLORREF colour) { m_crText = colour; }
  void SetHeightScale(float scale) { m_fHeightScale = scale; }
  void SetItemFormat(int column, int format);
  int GetItemFormat(int column) const;
  // The column shows the image at its left; a left click on it is reported
  // by imageClicked and does not sort.
  void SetItemImage(int column, const QPixmap& image);
  // The image's rectangle in header coordinates, or an empty one.
  QRect GetImageRect(int column) const;
  // Storing writes the column count and each width as 32-bit values;
  // loading sets the widths only when the stored count is the header's.
  void Serialize(QDataStream& archive, bool storing);

  QSize sizeHint() const override;

  // Told of a click on a column's image (XHDN_IMAGECLICK).
  void SetImageClickHandler(std::function<void(int column)> handler) { m_onImageClick = std::move(handler); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int ImageHit(const QPoint& pos) const;

  float m_fHeightScale = 1.0f;
  COLORREF m_crText = RGB(0, 0, 0);
  COLORREF m_crArrow = RGB(0, 128, 255);
  COLORREF m_crFrame = RGB(166, 166, 166);
  int m_nSortColumn = -1;
  bool m_bSortAscending = true;
  COLORREF m_crNormalTop = RGB(205, 205, 205);
  COLORREF m_crNormalBottom = RGB(255, 255, 255);
  COLORREF m_crSortedTop = RGB(171, 173, 178);
  COLORREF m_crSortedBottom = RGB(230, 233, 239);
  std::map<int, int> m_formats;
  std::map<int, QPixmap> m_images;
  std::function<void(int)> m_onImageClick;
};

// Extended list styles.
inline constexpr unsigned LVS_EX_CHECKBOXES = 0x0004;

// The check box of a cell of column 0 in a list with check boxes: 14 pixels
// square (as high as the cell when it is lower), 2 pixels inside the cell's
// left edge, or centred when the cell has no text. cell is the cell inside
// its grid lines; fontHeight the list font's height.
QRect CheckBoxRect(const QRect& cell, int fontHeight, bool textEmpty);
// Draws that box, its tick when checked, and the text 8 pixels right of it.
void DrawCheckCell(QPainter* painter, const QRect& cell, int fontHeight, const QString& text, COLORREF textColour,
                   bool checked);

struct ST_ListItemColors {
  COLORREF crBk = 0;
  COLORREF crText = 0;
  QString text;
  bool selected = false;
};

class CXListCtrl : public QTableView {
 public:
  // The owner of a list hears of its sorts and scrolls; false from
  // OnSortBegin keeps the list unsorted.
  class IMsgListener {
   public:
    virtual ~IMsgListener() = default;
    virtual bool OnSortBegin(CXListCtrl* list) = 0;
    virtual void OnSortEnd(CXListCtrl* list) = 0;
    virtual void OnHScroll(CXListCtrl* list) = 0;
    virtual void OnVScroll(CXListCtrl* list) = 0;
  };

  explicit CXListCtrl(QWidget* parent = nullptr);
  ~CXListCtrl() override;

  int InsertColumn(int column, const QString& heading, int format, int width);
  int GetColumnCount() const;
  int InsertItem(int item, const QString& text);
  bool SetItemText(int item, int subItem, const QString& text);
  QString GetItemText(int item, int subItem) const;
  bool SetItemData(int item, uintptr_t data);
  virtual uintptr_t GetItemData(int item) const;
  virtual int GetItemCount() const;
  bool DeleteItem(int item);
  void DeleteAllItems();

  // A click on a header item sorts (LVS_SORTASCENDING / LVS_SORTDESCENDING).
  void SetSortable(bool sortable) { m_bSortable = sortable; }
  // LVS_EX_CHECKBOXES: column 0 shows a check box per row; a click on it or
  // Space on the current row turns it over (LVN_ITEMCHANGED).
  void SetExtendedStyle(unsigned style);
  unsigned GetExtendedStyle() const { return m_dwExStyle; }
  bool SetCheck(int item, bool checked);
  virtual bool GetCheck(int item) const;
  void SetCheckChangedHandler(std::function<void(int item, bool checked)> handler) {
    m_onCheckChanged = std::move(handler);
  }
  // Where the check box of a row lies in the viewport (empty without one).
  QRect GetCheckBoxRect(int item) const;
  int GetRowHeight() const { return m_nRowHeight; }
  void SetRowHeight(int height);
  void SetHeaderNormalColors(COLORREF top, COLORREF bottom) { m_header->SetNormalColors(top, bottom); }
  void SetHeaderSortedColors(COLORREF top, COLORREF bottom) { m_header->SetSortedColors(top, bottom); }
  void SetHeaderTextColor(COLORREF colour) { m_header->SetTextColor(colour); }
  CSortHeaderCtrl* GetHeaderCtrl() const { return m_header; }
  bool EnableCellTips(bool enable);

  virtual void SortColumn(int column, bool ascending);
  virtual bool GetRowBkColor(int item, int subItem, COLORREF* colour);
  virtual bool GetRowTextColor(int item, int subItem, COLORREF* colour);
  virtual bool GetItemColors(int item, int subItem, ST_ListItemColors* info);

  // The sort order of two cell texts: negative, 0 or positive.
  static int CompareItemTexts(const QString& a, const QString& b);

  IMsgListener* m_pMsgListener = nullptr;  // not owned

 protected:
  friend class CListModel;
  friend class CListDelegate;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void ToggleCheck(int item);
  // The cell's text as the model shows it.
  virtual QString CellText(int item, int subItem) const;
  void OnColumnClick(int column);

  COLORREF m_crBk = RGB(255, 255, 255);
  COLORREF m_crText = RGB(0, 0, 0);
  CSortHeaderCtrl* m_header = nullptr;
  int m_nRowHeight = 20;
  bool m_bTipEnabled = true;
  bool m_bSortable = false;
  unsigned m_dwExStyle = 0;
  std::function<void(int, bool)> m_onCheckChanged;
  CListModel* m_model = nullptr;
};

class CExtendListCtrl : public CXListCtrl {
 public:
  explicit CExtendListCtrl(QWidget* parent = nullptr) : CXListCtrl(parent) {}
  void SetItemBkColor(int item, COLORREF colour);
  void SetItemTextColor(int item, COLORREF colour);
  COLORREF GetItemBkColor(int item) const;
  COLORREF GetItemTextColor(int item) const;
  bool GetRowBkColor(int item, int subItem, COLORREF* colour) override;
  bool GetRowTextColor(int item, int subItem, COLORREF* colour) override;
};

// The row record the owner of a virtual list fills: the mask says what is
// asked (LVIF_TEXT, LVIF_PARAM, LVIF_STATE and the two colour bits).
inline constexpr unsigned LVIF_TEXT = 0x0001;
inline constexpr unsigned LVIF_PARAM = 0x0004;
inline constexpr unsigned LVIF_STATE = 0x0008;
inline constexpr unsigned LVIF_BKCOLOR = 0x10000;
inline constexpr unsigned LVIF_TEXTCOLOR = 0x20000;
inline constexpr unsigned LVIS_CHECKED = 0x2000;  // state image 2
struct ST_ListItemEx {
  unsigned mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  unsigned state = 0;
  QString text;
  uintptr_t lParam = 0;
  COLORREF crBk = 0;
  COLORREF crText = 0;
};

class CVirtualListCtrl : public CXListCtrl {
 public:
  explicit CVirtualListCtrl(QWidget* parent = nullptr);
  void SetItemCountEx(int count);
  int GetItemCount() const override { return m_nVirtualCount; }
  uintptr_t GetItemData(int item) const override;
  // The owner's state word (LVIF_STATE) has LVIS_CHECKED for a checked row.
  bool GetCheck(int item) const override;
  // Sets the arrow and asks the owner to sort (sortRequest).
  void SortColumn(int column, bool ascending) override;
  bool GetItemColors(int item, int subItem, ST_ListItemColors* info) override;
  // Asks the owner for the parts of the record its mask names.
  bool GetItemEx(ST_ListItemEx* item) const;

  // The owner fills the record the mask asks for (LVN_GETDISPINFOW).
  void SetDispInfoHandler(std::function<void(ST_ListItemEx*)> handler) { m_getDispInfo = std::move(handler); }
  // The owner sorts its rows (XLVN_SORTREQUEST).
  void SetSortRequestHandler(std::function<void(int column, bool ascending)> handler) {
    m_sortRequest = std::move(handler);
  }

 protected:
  QString CellText(int item, int subItem) const override;

 private:
  int m_nVirtualCount = 0;
  std::function<void(ST_ListItemEx*)> m_getDispInfo;
  std::function<void(int, bool)> m_sortRequest;
};
