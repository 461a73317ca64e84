/*
 * Keeps a position within a range less one page and turns mouse input into position changes and
 * messages. A press on the thumb starts a drag in which m_nTrackPos follows the pointer while
 * m_nPos waits; EndDrag then commits a position through SetPosNotify, the path that clicks and the
 * wheel also take. GetThumbRect serves both painting and hit testing, so the two agree on where
 * the thumb is. CWndSliderEx replaces the drawing and inherits the rest.
 */
#include "LunoqPlayer/windows/PickerSlider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

// Takes right and bottom as outside edges, while QRect's corner constructor counts them as inside,
// hence the minus 1.
QRect ToQRect(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

}  // namespace

CWndPickerSlider::CWndPickerSlider(QWidget* parent, int controlId) : QWidget(parent), m_nControlId(controlId) {
  lunoq::ui::SetControlId(this, controlId);
  SetAccessibleNameText(this, 10216);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

// Equal bounds are accepted but count as an empty range, for which GetThumbRect gives no thumb. No
// repaint is requested here.
void CWndPickerSlider::SetRange(int minimum, int maximum) {
  if (maximum >= minimum) {
    m_nMin = minimum;
    m_nMax = maximum;
  } else {
    m_nMin = m_nMax = 0;
  }
}

void CWndPickerSlider::SetCursorId(int id) {
  m_nCursorId = id;
  if (id) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
}

int CWndPickerSlider::Clamp(int n) const {
  // The page takes up the end of the range: maximum 100 and page 10 leave 90 as the largest
  // position. A page beyond the maximum leaves 0.
  const int largest = std::max(m_nMax - m_nPage, 0);
  if (n < 0) n = m_nMin;
  if (n > largest) n = largest;
  return n;
}

void CWndPickerSlider::SetPos(int n) {
  n = Clamp(n);
  if (n == m_nPos) return;
  m_nPos = n;
  update();
}

// Compares after clamping, so pushing against an end sends nothing: at 90 of 90, a request for 91
// is cut back to 90.
void CWndPickerSlider::SetPosNotify(int n) {
  const int before = m_nPos;
  SetPos(n);
  if (m_nPos != before) Send(m_uPosMessage, m_nPos);
}

void CWndPickerSlider::SetNotify(HWND window, uint32_t positionMessage, uint32_t trackMessage) {
  m_hNotify = window;
  m_uPosMessage = positionMessage;
  m_uTrackMessage = trackMessage;
}

// A null window or a message number of 0 turns that notification off.
void CWndPickerSlider::Send(uint32_t message, int value) {
  if (m_hNotify && message) SendMessage(m_hNotify, message, static_cast<uintptr_t>(m_nControlId), value);
}

// The page's share of the track, with a minimum so the thumb can still be grabbed: page 10 of 100
// on 300 pixels gives 30, page 5 gives 15 and is raised to 20. The multiplication comes first, as
// integer division would otherwise lose the fraction.
int CWndPickerSlider::ThumbLength() const {
  const int range = m_nMax - m_nMin;
  if (range <= 0) return 0;
  if (IsHorizontal()) return std::max(m_nPage * width() / range, kMinThumbH);
  return std::max(height() * m_nPage / range, kMinThumbV);
}

int CWndPickerSlider::GetThumbRect(RECT* out) const {
  if (!out) return 0;
  *out = RECT{0, 0, 0, 0};
  if (m_nMin >= m_nMax) return 0;
  // During a drag the thumb is placed by the tracked position, since m_nPos does not change until
  // the drag ends.
  const int p = m_bDragging ? m_nTrackPos : m_nPos;
  const int span = m_nMax - m_nPage;
  const int length = ThumbLength();
  const int extent = IsHorizontal() ? width() : height();
  // Spreads the positions over the track not covered by the thumb. With width 300, length 30 and
  // span 90, position 45 gives 45 * 270 / 90 = 135.
  int lead = span > 0 ? p * (extent - length) / span : 0;
  if (lead + length > extent) lead = extent - length;
  if (IsHorizontal()) *out = RECT{lead, 0, lead + length, height()};
  else *out = RECT{0, lead, width(), lead + length};
  return 1;
}

// The inverse of the lead computed in GetThumbRect: x = 135 on that 300-pixel track gives 135 * 90
// / 270 = 45. A point at 300 would give 100 and is cut to the span, 90.
int CWndPickerSlider::PosFromPoint(int x, int y) const {
  const int span = m_nMax - m_nPage;
  const int extent = IsHorizontal() ? width() : height();
  if (m_nMin >= m_nMax || extent <= 0 || span <= 0) return -1;
  int at = std::clamp(IsHorizontal() ? x : y, 0, extent);
  const int free = extent - ThumbLength();
  // A track no longer than its thumb has no room to move it: the position
  // follows which half of the track the point is in.
  int n = free > 0 ? at * span / free : (2 * at >= extent ? span : m_nMin);
  if (n > span) n = span;
  if (n < m_nMin) n = m_nMin;
  return n;
}

// ---- painting ----

void CWndPickerSlider::DrawBackground(QPainter* painter, int left, int top, int right, int bottom) {
  painter->fillRect(ToQRect(left, top, right, bottom), QColor(242, 242, 242));
}

void CWndPickerSlider::DrawThumb(QPainter* painter, const RECT& thumb) {
  const int corner = IsHorizontal() ? 8 : 6;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(QColor(176, 202, 218), 0));
  painter->setBrush(QColor(195, 218, 233));
  // The size is one less each way because the one-pixel outline is drawn on the far edges too.
  painter->drawRoundedRect(QRect(thumb.left, thumb.top, thumb.right - thumb.left - 1, thumb.bottom - thumb.top - 1),
                           corner / 2.0, corner / 2.0);
  painter->restore();
}

void CWndPickerSlider::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  DrawBackground(&painter, 0, 0, width(), height());
  // A page that covers the whole maximum leaves nothing to scroll, so the track is painted without
  // a thumb.
  if (m_nMin < m_nMax && m_nPage < m_nMax) {
    RECT thumb;
    if (GetThumbRect(&thumb)) DrawThumb(&painter, thumb);
  }
}

// ---- mouse ----

void CWndPickerSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus();
  const QPoint point = event->position().toPoint();
  RECT thumb;
  const bool hasThumb = GetThumbRect(&thumb) != 0;
  if (hasThumb && point.x() >= thumb.left && point.x() < thumb.right && point.y() >= thumb.top &&
      point.y() < thumb.bottom) {
    // The grab keeps move events coming when the pointer leaves the slider. The press point and
    // start position are stored as the base for each later move.
    grabMouse();
    m_bDragging = 1;
    m_nDragX = point.x();
    m_nDragY = point.y();
    m_nTrackPos = m_nDragStartPos = m_nPos;
    return;
  }
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  int step = 0;
  if (IsHorizontal()) step = point.x() < thumb.left ? -1 : 1;
  else step = point.y() < thumb.top ? -1 : 1;
  // A press beside the thumb moves by one unit towards the pointer, not by a page.
  SetPosNotify(m_nPos + step);
}

void CWndPickerSlider::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (!m_bDragging) return;
  // A move without the left button means its release was not seen here, so the drag is ended now.
  if (!(event->buttons() & Qt::LeftButton)) {
    EndDrag(point);
    return;
  }
  if (m_nPage >= m_nMax) return;
  // Measured from the press point rather than the last move, so rounding does not build up. With
  // 270 free pixels and span 90, a move of 30 pixels adds 10 to the start position.
  const int delta = IsHorizontal() ? point.x() - m_nDragX : point.y() - m_nDragY;
  const int free = (IsHorizontal() ? width() : height()) - ThumbLength();
  const int span = m_nMax - m_nPage;
  const int moved = free > 0 ? span * delta / free : 0;
  const int track = Clamp(moved + m_nDragStartPos);
  if (track != m_nTrackPos) {
    m_nTrackPos = track;
    update();
  }
  // Sent for each drag move that gets this far, even when the tracked position is unchanged.
  Send(m_uTrackMessage, m_nTrackPos);
}

void CWndPickerSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (QWidget::mouseGrabber() == this) releaseMouse();
  EndDrag(event->position().toPoint());
}

void CWndPickerSlider::leaveEvent(QEvent*) {
  if (!(QApplication::mouseButtons() & Qt::LeftButton)) EndDrag(mapFromGlobal(QCursor::pos()));
}

void CWndPickerSlider::EndDrag(const QPoint& point) {
  if (!m_bDragging) return;
  // Cleared before the position message goes out, so the receiver sees IsDragging as false and a
  // second call does nothing.
  m_bDragging = 0;
  SetPosNotify(PosFromPoint(point.x(), point.y()));
  // The thumb was last painted at the tracked position, and SetPos skips the repaint when m_nPos
  // stays the same.
  update();
}

void CWndPickerSlider::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // Accepted even for a zero delta, so the parent does not scroll as well. The size of the delta
  // is ignored: one event moves one unit.
  event->accept();
  if (delta == 0) return;
  const int n = m_nPos + (delta > 0 ? -1 : 1);
  if (n >= m_nMin && n <= m_nMax) SetPosNotify(n);
}

// ---- CWndSliderEx ----

CWndSliderEx::CWndSliderEx(QWidget* parent, int controlId) : CWndPickerSlider(parent, controlId) {}

CWndSliderEx::~CWndSliderEx() {
  for (CCxImg& image : m_imgBk) image.Free();
  for (CCxImg& image : m_imgThumb) image.Free();
}

// A failed left or middle load is not reported here; DrawBackground paints nothing unless all
// three pictures are valid.
int CWndSliderEx::SetBkImages(const std::string& left, const std::string& middle, const std::string& right) {
  m_imgBk[0].Load(left);
  m_imgBk[1].Load(middle);
  return m_imgBk[2].Load(right);
}

int CWndSliderEx::SetThumbImages(const std::string& left, const std::string& middle, const std::string& right) {
  m_imgThumb[0].Load(left);
  m_imgThumb[1].Load(middle);
  return m_imgThumb[2].Load(right);
}

void CWndSliderEx::DrawBackground(QPainter* painter, int left, int top, int right, int bottom) {
  if (!m_imgBk[0].IsValid() || !m_imgBk[1].IsValid() || !m_imgBk[2].IsValid()) return;
  // The end pieces are 5 pixels long and the middle one fills what is between: a track 200 wide is
  // split into 0..5, 5..195 and 195..200.
  if (IsHorizontal()) {
    m_imgBk[0].Draw(painter, ToQRect(left, top, left + 5, bottom));
    m_imgBk[1].Draw(painter, ToQRect(left + 5, top, right - 5, bottom));
    m_imgBk[2].Draw(painter, ToQRect(right - 5, top, right, bottom));
  } else {
    m_imgBk[0].Draw(painter, ToQRect(left, top, right, top + 5));
    m_imgBk[1].Draw(painter, ToQRect(left, top + 5, right, bottom - 5));
    m_imgBk[2].Draw(painter, ToQRect(left, bottom - 5, right, bottom));
  }
}

// Draws a horizontal thumb only. The right piece is 6 pixels wide against 5 on the left, so a
// thumb at 100..130 splits at 105 and 124.
void CWndSliderEx::DrawThumb(QPainter* painter, const RECT& t) {
  if (!IsHorizontal()) return;
  if (!m_imgThumb[0].IsValid() || !m_imgThumb[1].IsValid() || !m_imgThumb[2].IsValid()) return;
  m_imgThumb[0].Draw(painter, ToQRect(t.left, t.top, t.left + 5, t.bottom));
  m_imgThumb[1].Draw(painter, ToQRect(t.left + 5, t.top, t.right - 6, t.bottom));
  m_imgThumb[2].Draw(painter, ToQRect(t.right - 6, t.top, t.right, t.bottom));
}
