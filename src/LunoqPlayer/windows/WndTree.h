// The curve panel's navigation list: two groups of entries that open like an
// accordion; choosing an entry makes the panel show the entry's page
// (channel list, speed, acceleration, IO rows, gyro angles). UI thread only.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

// What the tree needs of the curve panel.
class ICurvePages {
 public:
  virtual ~ICurvePages() = default;
  virtual void ShowCurvePage(int page) = 0;
};

struct ST_TreeItem {
  wchar_t szText[128];
  QRect rcItem;  // the row from the last painting; empty while hidden
  int nId;
  int bExpanded;
};

class CWndTree : public QWidget {
 public:
  static constexpr int kId = 205;
  static constexpr int kRowHeight = 20;

  explicit CWndTree(QWidget* parent = nullptr);
  ~CWndTree() override;

  void SetSelection(int group, int item);
  void SetOwner(ICurvePages* owner) { m_pOwner = owner; }

  // The row height for a client height.
  static int RowHeight(int clientHeight) { return clientHeight <= 8 * kRowHeight ? clientHeight / 8 : kRowHeight; }
  // The curve-panel page of an entry id; -1 for none.
  static int PageOfId(int id);
  // Lays the rows out for the current client size (as painting does).
  void LayoutRows();
  // The entry at the point (group, item); false when none.
  bool HitTest(const QPoint& point, int* group, int* item) const;
  // Button down or double-click at a point.
  void ChooseAt(const QPoint& point);

  const std::vector<std::vector<ST_TreeItem>>& Groups() const { return m_groups; }
  int SelGroup() const { return m_nSelGroup; }
  int SelItem() const { return m_nSelItem; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  void OnPaint(QPainter* painter);
  void DrawRow(QPainter* painter, const ST_TreeItem& item, bool header, bool selected, int rowHeight);
  void NotifyOwner();

  std::vector<std::vector<ST_TreeItem>> m_groups;
  int m_nSelGroup = -1;
  int m_nSelItem = -1;
  ICurvePages* m_pOwner = nullptr;
};
