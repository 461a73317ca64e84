/*
 * Draws a scrolling strip of captioned pictures and keeps it in step with a slider. The strip
 * reports double-clicks, wheel scrolling and selection as numbered codes to the manager, which
 * turns item positions into group indexes for its owner and moves the slider; the slider's
 * messages scroll the strip in return. Both sides share the index of the first visible cell, and
 * SetFirstVisible limits it to the items present. Adding an item just appends it, so UpdateSlider
 * or SetPageCount has to follow before the slider's range covers it.
 */
#include "LunoqPlayer/windows/WndPicker.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/services/Messages.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

constexpr int kPickerTipMs = 2000;

// A frame of the pen width inside the rectangle (null brush).
void DrawFrame(QPainter* painter, const QRect& r, const QColor& colour, int width) {
  painter->save();
  painter->setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter->setBrush(Qt::NoBrush);
  // The pen is centred on its path, so the path is inset by half its width. Width 2 on a cell from
  // 0 to 100 draws along 1 and 99 and covers 0 to 2 and 98 to 100.
  const double half = width / 2.0;
  painter->drawRect(QRectF(r.left() + half, r.top() + half, r.width() - width, r.height() - width));
  painter->restore();
}

}  // namespace

// ---- ST_PickerItem ----

ST_PickerItem::ST_PickerItem(const ST_PickerItem& other)
    : strCaption(other.strCaption),
      strTooltip(other.strTooltip),
      nGroupIndex(other.nGroupIndex),
      nNumber(other.nNumber),
      strPicturePath(other.strPicturePath) {}

// The picture is dropped, not copied, as it belongs to the old path; the next paint loads the new
// one. The self-assignment test keeps an item from losing its own picture.
ST_PickerItem& ST_PickerItem::operator=(const ST_PickerItem& other) {
  if (this == &other) return *this;
  pPicture.reset();
  strCaption = other.strCaption;
  strTooltip = other.strTooltip;
  nGroupIndex = other.nGroupIndex;
  nNumber = other.nNumber;
  strPicturePath = other.strPicturePath;
  return *this;
}

void ST_PickerItem::SetPicturePath(const std::string& path) {
  pPicture.reset();
  strPicturePath = path;
}

// ---- CWndPicker ----

CWndPicker::CWndPicker(QWidget* parent) : QWidget(parent) {
  lunoq::ui::SetControlId(this, kControlId);
  SetAccessibleNameText(this, 10214);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CWndPicker::~CWndPicker() { RemoveAllItems(); }

// The short side fixes the cell and kAspect gives the other. A horizontal strip 100 high leaves 84
// for the picture and makes cells 149 wide; a vertical one 200 wide gets a picture 112 high and
// cells of 128. Fractions are cut off. Visible counts, hit tests and painting depend on these
// values, so this must run after a size change.
void CWndPicker::UpdateLayout() {
  if (IsHorizontal()) {
    const int H = height();
    m_nCellHeight = H;
    m_nCellWidth = static_cast<int>((H - kCaptionHeight) * kAspect);
    m_rcPicture = QRect(0, 0, m_nCellWidth, H - kCaptionHeight);
    m_rcCaption = QRect(0, H - kCaptionHeight, m_nCellWidth, kCaptionHeight);
  } else {
    const int W = width();
    const int P = static_cast<int>(W / kAspect);
    m_nCellWidth = W;
    m_nCellHeight = P + kCaptionHeight;
    m_rcPicture = QRect(0, 0, W, P);
    m_rcCaption = QRect(0, P, W, kCaptionHeight);
  }
}

void CWndPicker::resizeEvent(QResizeEvent*) { UpdateLayout(); }

// Counts whole cells: 500 pixels with 149-pixel cells give 3. A cell size that is not positive, as
// in a strip lower than its caption, gives 0 instead of a division by zero.
int CWndPicker::GetVisibleCount() const {
  if (IsHorizontal()) return m_nCellWidth > 0 ? width() / m_nCellWidth : 0;
  return m_nCellHeight > 0 ? height() / m_nCellHeight : 0;
}

// The furthest scroll position that still fills the strip: 10 items with 3 visible give 7, and
// fewer items than fit give 0.
int CWndPicker::GetMaxFirstVisible() const { return std::max(GetItemCount() - GetVisibleCount(), 0); }

// Sends no notification, so the manager can call it from the slider's handlers without a message
// coming back. Callers that must report a scroll, such as wheelEvent, do so themselves.
void CWndPicker::SetFirstVisible(int n) {
  n = std::clamp(n, 0, GetMaxFirstVisible());
  if (n == m_nFirstVisible) return;
  m_nFirstVisible = n;
  update();
}

// An index outside the items, such as the -1 of a failed FindIndex, is accepted and leaves no cell
// framed. Selecting the current index again neither scrolls nor notifies.
void CWndPicker::SelectIndex(int n) {
  if (n == m_nSelected) return;
  m_nSelected = n;
  if (n >= 0 && n < GetItemCount()) EnsureVisible(n);
  Notify(2, m_nSelected);
  update();
}

void CWndPicker::EnsureVisible(int n) {
  if (m_items.empty()) return;
  if (n < m_nFirstVisible) SetFirstVisible(n);
  else if (n > m_nFirstVisible + GetVisibleCount()) SetFirstVisible(GetMaxFirstVisible());  // to the strip's end
}

// With duplicate group indexes the first item wins. The -1 for no match can be passed straight on
// to GetItemAt, InvalidateItem and SelectIndex, which check the range.
int CWndPicker::FindIndex(int groupIndex) const {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].nGroupIndex == groupIndex) return static_cast<int>(i);
  return -1;
}

// The pointer goes into the vector, so adding or removing items can leave it dangling; use it at
// once.
ST_PickerItem* CWndPicker::GetItemAt(int n) {
  return n >= 0 && n < GetItemCount() ? &m_items[static_cast<size_t>(n)] : nullptr;
}

// Positions are relative to the first visible cell, and an item scrolled out of view still
// succeeds. With first visible 2 and cells 149 wide, item 0 lies at x = -298.
bool CWndPicker::GetItemRect(int n, QRect* out) const {
  if (m_items.empty() || n < 0 || n >= GetItemCount() || !out) return false;
  if (IsHorizontal()) *out = QRect((n - m_nFirstVisible) * m_nCellWidth, 0, m_nCellWidth, m_nCellHeight);
  else *out = QRect(0, (n - m_nFirstVisible) * m_nCellHeight, m_nCellWidth, m_nCellHeight);
  return true;
}

void CWndPicker::InvalidateItem(int n) {
  QRect r;
  if (GetItemRect(n, &r)) update(r);
}

// The reverse of GetItemRect: with 149-pixel cells and first visible 2, x = 300 falls in the third
// cell and gives item 4. Empty room after the last item gives -1.
int CWndPicker::HitTest(int x, int y) const {
  if (!rect().contains(x, y)) return -1;
  int n = -1;
  if (IsHorizontal()) n = m_nCellWidth > 0 ? x / m_nCellWidth + m_nFirstVisible : -1;
  else n = m_nCellHeight > 0 ? y / m_nCellHeight + m_nFirstVisible : -1;
  return n >= 0 && n < GetItemCount() ? n : -1;
}

void CWndPicker::SetNotify(HWND window, uint32_t message) {
  m_hNotify = window;
  m_uNotifyMessage = message;
}

void CWndPicker::Notify(uintptr_t code, intptr_t value) {
  // Message numbers below 0x400 belong to the system, so they are not sent; this also covers the
  // initial 0. SendMessage returns after the receiver has finished, so the strip may have changed
  // by then.
  if (IsWindow(m_hNotify) && m_uNotifyMessage >= 0x400) SendMessage(m_hNotify, m_uNotifyMessage, code, value);
}

// Resets the indexes along with the items, since old ones would point past the end. It does not
// repaint; the manager's RemoveAll asks for that.
void CWndPicker::RemoveAllItems() {
  m_items.clear();
  m_nFirstVisible = 0;
  m_nSelected = -1;
  m_nHover = -1;
}

// Group index 4, caption "Door" and number 2 give "[5] Door #2". A negative group index drops the
// bracket but keeps the space, and a number of 0 or less drops the suffix.
QString CWndPicker::CaptionText(int n) const {
  if (n < 0 || n >= GetItemCount()) return QString();
  const ST_PickerItem& item = m_items[static_cast<size_t>(n)];
  QString text;
  if (item.nGroupIndex >= 0) text += QString::asprintf("[%d]", item.nGroupIndex + 1);
  text += QStringLiteral(" ") + QString::fromStdString(item.strCaption);
  if (item.nNumber > 0) text += QString::asprintf(" #%d", item.nNumber);
  return text;
}

void CWndPicker::OnPaint(QPainter* painter) {
  painter->fillRect(rect(), QColor(242, 242, 242));
  painter->setFont(CreateUIFontOfHeight(11, 400));
  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  const int visible = GetVisibleCount();
  // Runs one cell past the whole ones so that a partly visible last cell is painted too;
  // GetItemRect turns away positions beyond the items.
  for (int i = 0; i <= visible; ++i) {
    const int n = m_nFirstVisible + i;
    QRect cell;
    if (!GetItemRect(n, &cell)) continue;
    ST_PickerItem& item = m_items[static_cast<size_t>(n)];
    if (n == m_nSelected) {
      // QRect::bottom() is the last row inside, hence the + 1: a cell 100 high at 0 has its band
      // in rows 84 to 99.
      const QRect band(cell.left(), cell.bottom() + 1 - kCaptionHeight, cell.width(), kCaptionHeight);
      QLinearGradient gradient(band.topLeft(), band.bottomLeft());
      gradient.setColorAt(0, QColor(242, 242, 242));
      gradient.setColorAt(1, highlight);
      painter->fillRect(band, gradient);
    }
    // Pictures are loaded when their cell is first painted, so items out of view cost no image
    // memory. One that is still not valid is tried again at the next paint.
    if (!item.pPicture) item.pPicture = std::make_unique<CCxImg>();
    if (!item.pPicture->IsValid() && !item.GetPicturePath().empty())
      item.pPicture->Load(item.GetPicturePath());
    item.pPicture->Draw(painter, m_rcPicture.translated(cell.topLeft()));
    painter->setPen(QColor(40, 40, 40));
    painter->drawText(m_rcCaption.translated(cell.topLeft()).adjusted(1, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, CaptionText(n));
    DrawFrame(painter, cell, QColor(139, 139, 140), 1);
  }
  // These frames come after the cells so that a neighbour cannot paint over them, and hover comes
  // last to win on the selected cell. An index of -1 fails in GetItemRect and draws nothing.
  QRect frame;
  if (GetItemRect(m_nSelected, &frame)) DrawFrame(painter, frame, highlight, 2);
  if (GetItemRect(m_nHover, &frame)) DrawFrame(painter, frame, QColor(255, 201, 14), 2);
}

void CWndPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CWndPicker::mousePressEvent(QMouseEvent* event) {
  // Another widget's grab is ended first. The strip then takes the mouse itself, so that it gets
  // the release even when the button comes up outside.
  if (QWidget* grabber = QWidget::mouseGrabber(); grabber && grabber != this) grabber->releaseMouse();
  setFocus();
  if (event->button() == Qt::LeftButton) grabMouse();
}

void CWndPicker::mouseReleaseEvent(QMouseEvent*) {
  if (LogFile* log = GetLogFile()) log->WriteLog(1, "CWndPicker::OnLButtonUp");
  if (QWidget::mouseGrabber() == this) releaseMouse();
}

void CWndPicker::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const int n = HitTest(point.x(), point.y());
  if (n < 0) return;
  // Notify waits for its receiver, and being disabled keeps the strip from taking further mouse
  // input meanwhile. The value sent is the item's position, which the manager turns into a group
  // index.
  setEnabled(false);
  Notify(0, n);
  setEnabled(true);
}

// The early return means the tooltip appears once on entering a cell, not at each mouse move
// within it.
void CWndPicker::SetHover(int n) {
  if (n == m_nHover) return;
  m_nHover = n;
  if (const ST_PickerItem* item = GetItemAt(n))
    QToolTip::showText(QCursor::pos(), QString::fromStdString(item->strTooltip), this, QRect(), kPickerTipMs);
  update();
}

void CWndPicker::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // While the mouse is grabbed, moves outside the strip arrive too; they leave the hover as it
  // was.
  if (rect().contains(point)) SetHover(HitTest(point.x(), point.y()));
}

void CWndPicker::leaveEvent(QEvent*) {
  m_nHover = -1;
  update();
}

// Each event scrolls by one cell whatever the size of its delta, and at either end nothing is
// reported. Hover is worked out again because the cells have moved under a resting cursor.
// Accepting the event keeps it from going on to the parent.
void CWndPicker::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  const int before = m_nFirstVisible;
  if (delta > 0) SetFirstVisible(m_nFirstVisible - 1);
  else if (delta < 0) SetFirstVisible(m_nFirstVisible + 1);
  if (m_nFirstVisible != before) Notify(1, m_nFirstVisible);
  const QPoint point = event->position().toPoint();
  if (rect().contains(point)) SetHover(HitTest(point.x(), point.y()));
  event->accept();
}

// ---- CWndPickerManager ----

CWndPickerManager::CWndPickerManager(QWidget* parent) : QWidget(parent) {
  m_pPicker = new CWndPicker(this);
  m_pPicker->setGeometry(QRect());
  m_pPicker->SetNotify(lunoq::ui::HandleOf(this), WM_PICKER_NOTIFY);
  m_pSlider = new CWndPickerSlider(this, kSliderId);
  m_pSlider->setVisible(m_bSliderShown != 0);
  m_pSlider->SetNotify(lunoq::ui::HandleOf(this), WM_CURVE_SCROLL_SET, WM_CURVE_SCROLL_TRACK);
  lunoq::ui::AddMessage(this, WM_CURVE_SCROLL_SET, &CWndPickerManager::OnScrollSet);
  lunoq::ui::AddMessage(this, WM_CURVE_SCROLL_TRACK, &CWndPickerManager::OnScrollTrack);
  lunoq::ui::AddMessage(this, WM_PICKER_NOTIFY, &CWndPickerManager::OnPickerNotify);
  // Without items the count cannot exceed the visible cells, so this hides the slider that
  // m_bSliderShown starts out showing.
  UpdateSlider();
}

// The child widgets still exist here; the QWidget base destructor deletes them afterwards.
CWndPickerManager::~CWndPickerManager() { RemoveAll(); }

ST_PickerItem* CWndPickerManager::GetItem(int groupIndex) {
  return m_pPicker->GetItemAt(m_pPicker->FindIndex(groupIndex));
}

void CWndPickerManager::UpdateItem(int groupIndex) { m_pPicker->InvalidateItem(m_pPicker->FindIndex(groupIndex)); }

void CWndPickerManager::RemoveAll() {
  m_pSlider->SetPos(0);
  m_pSlider->SetRange(0, 0);
  m_pPicker->RemoveAllItems();
  m_pPicker->update();
}

void CWndPickerManager::SelectItem(int groupIndex) { m_pPicker->SelectIndex(m_pPicker->FindIndex(groupIndex)); }

// Takes the index of the first cell to show. UpdateSlider goes first because it sets the range for
// the new position and may lay out the strip again, which changes the limit SetFirstVisible
// applies.
void CWndPickerManager::SetPageCount(int first) {
  UpdateSlider();
  m_pSlider->SetPos(first);
  m_pPicker->SetFirstVisible(first);
  update();
  m_pPicker->repaint();
  m_pSlider->repaint();
}

void CWndPickerManager::SetNotifyWnd(HWND window, uint32_t message) {
  m_hNotify = window;
  m_uNotifyMessage = message;
}

void CWndPickerManager::Layout() {
  const QRect c = rect();
  if (c.isEmpty()) return;
  // A strip without a size yet takes the manager's shape for its orientation.
  const bool horizontal = m_bStripPlaced ? m_pPicker->IsHorizontal() : c.height() < c.width();
  m_bStripPlaced = true;
  // Edges are exclusive, while QRect built from two points includes both, hence each - 1. In a
  // manager 120 high with the slider shown, the strip takes rows 0 to 107 and the slider 110 to
  // 117; with it hidden the strip runs to row 117. The vertical layout keeps its 12 columns free
  // in either case.
  const int right = c.left() + c.width(), bottom = c.top() + c.height();
  if (horizontal) {
    const int S = m_bSliderShown ? 10 : 0;
    m_pPicker->setGeometry(QRect(QPoint(c.left(), c.top()), QPoint(right - 1, bottom - 2 - S - 1)));
    const int d = (c.width() - m_pPicker->width()) / 2;
    m_pSlider->setGeometry(QRect(QPoint(c.left() + d, bottom - S), QPoint(right - d - 1, bottom - 2 - 1)));
  } else {
    m_pPicker->setGeometry(QRect(QPoint(c.left(), c.top()), QPoint(right - 12 - 1, bottom - 1)));
    const int d = (c.height() - m_pPicker->height()) / 2;
    m_pSlider->setGeometry(QRect(QPoint(right - 10, c.top() + d), QPoint(right - 2 - 1, bottom - d - 1)));
  }
  m_pPicker->UpdateLayout();  // a hidden strip gets its resize event only when shown
}

void CWndPickerManager::resizeEvent(QResizeEvent*) {
  Layout();
  UpdateSlider();
}

void CWndPickerManager::UpdateSlider() {
  const int count = m_pPicker->GetItemCount();
  m_pSlider->SetRange(0, count);
  m_pSlider->SetPage(m_pPicker->GetVisibleCount());
  const int shown = m_pPicker->GetVisibleCount() < count ? 1 : 0;
  if (shown != m_bSliderShown) {
    m_bSliderShown = shown;
    m_pSlider->setVisible(shown != 0);
    // The strip takes the room the bar gives up or needs, once (after the
    // first layout: before it the manager has no size of its own).
    if (m_bStripPlaced) Layout();
    // The new strip size changes the cells and so the page. In a manager 500 by 120, hiding the
    // slider gives cells 181 wide and 2 whole ones; showing it gives 163 and 3.
    m_pSlider->SetPage(m_pPicker->GetVisibleCount());
  }
  m_pSlider->update();
}

// With 10 items and a page of 3 this holds from position 7 on. An empty strip also counts as being
// at its end.
bool CWndPickerManager::IsAtEnd() const { return m_pSlider->GetPos() + m_pSlider->GetPage() >= m_pSlider->GetMax(); }

void CWndPickerManager::RequestMoreItems() {
  if (HWND main = lunoq::ui::GetAppMainWnd()) SendMessage(main, WM_MSG_LOAD_NEXT_PAGES, 0, 0);
}

intptr_t CWndPickerManager::OnScrollSet(uintptr_t, intptr_t position) {
  m_pPicker->SetFirstVisible(static_cast<int>(position));
  if (IsAtEnd()) RequestMoreItems();
  return 0;
}

// Follows the slider without asking for more items, unlike OnScrollSet, so a stream of these
// messages does not start repeated loads.
intptr_t CWndPickerManager::OnScrollTrack(uintptr_t, intptr_t position) {
  m_pPicker->SetFirstVisible(static_cast<int>(position));
  return 0;
}

// Code 0 is a double-click and passes on the item's group index; a position without an item asks
// for more instead. Code 1 is a wheel scroll and moves the slider after the strip. Selection, code
// 2, needs no action here.
intptr_t CWndPickerManager::OnPickerNotify(uintptr_t code, intptr_t value) {
  switch (code) {
    case 0:
      if (const ST_PickerItem* item = m_pPicker->GetItemAt(static_cast<int>(value))) {
        if (m_hNotify)
          SendMessage(m_hNotify, m_uNotifyMessage ? m_uNotifyMessage : WM_PICKER_PLAY_GROUP,
                      static_cast<uintptr_t>(item->nGroupIndex), 0);
      } else {
        RequestMoreItems();
      }
      break;
    case 1:
      m_pSlider->SetPos(static_cast<int>(value));
      if (IsAtEnd()) RequestMoreItems();
      break;
    default:
      break;
  }
  return 0;
}
