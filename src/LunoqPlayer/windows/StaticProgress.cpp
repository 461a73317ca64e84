/*
 * Maps a range of integer positions onto the bar's width and back again. Mouse presses and drags
 * go through PosFromPoint into SetPos, which clamps and schedules a repaint; the new value is then
 * reported to the notify window if one is set. Painting turns the position into a ratio of the
 * range and lays track, filled part and thumb over each other. Moves without a drag feed a
 * single-shot timer instead, which reports a position but leaves the bar's own unchanged.
 */
#include "LunoqPlayer/windows/StaticProgress.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

QImage LoadBitmap(const char* path) {
  if (!path || !*path) return QImage();
  return QImage(QString::fromUtf8(path));
}

}  // namespace

CStaticProgress::CStaticProgress(QWidget* parent, int controlId) : QWidget(parent), m_nControlId(controlId) {
  lunoq::ui::SetControlId(this, controlId);
  // Without tracking, Qt delivers moves just while a button is held, and no hover wait would ever
  // begin.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);  // it never takes keyboard input
  m_hoverTimer.setSingleShot(true);
  m_hoverTimer.setInterval(kHoverMs);
  QObject::connect(&m_hoverTimer, &QTimer::timeout, this, [this] { OnHoverTimer(); });
}

CStaticProgress::~CStaticProgress() { m_hoverTimer.stop(); }

// Keeps m_nMin below m_nMax whatever the arguments, which std::clamp in SetPos and the divisions
// by the span rely on.
void CStaticProgress::SetRange(int a, int b) {
  if (a == b) {
    m_nMin = 1;
    m_nMax = 100;
    return;
  }
  m_nMin = std::min(a, b);
  m_nMax = std::max(a, b);
}

void CStaticProgress::GetRange(int* minimum, int* maximum) const {
  if (minimum) *minimum = m_nMin;
  if (maximum) *maximum = m_nMax;
}

int CStaticProgress::SetPos(int position) {
  m_nPos = std::clamp(position, m_nMin, m_nMax);
  update();
  return 1;
}

void CStaticProgress::SetCursorId(int id) {
  m_nCursorId = id;
  if (id) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
}

// A null pointer for either picture leaves both as they were, while an empty path loads a null
// image, which DrawSliced skips.
void CStaticProgress::SetBkBitmaps(const char* trackPath, const char* filledPath) {
  if (!trackPath || !filledPath) return;
  m_bmpTrack = LoadBitmap(trackPath);
  m_bmpFilled = LoadBitmap(filledPath);
}

// A picture that fails to load keeps the earlier thumb.
void CStaticProgress::SetThumbBitmap(const char* thumbPath) {
  QImage thumb = LoadBitmap(thumbPath);
  if (!thumb.isNull()) m_bmpThumb = std::move(thumb);
}

int CStaticProgress::PosFromPoint(int x, int) const {
  const int left = 0, right = width();
  const int w = right - left;
  if (w <= 0) return 0;
  if (x > right) x = right;
  const double fraction = static_cast<double>(x - left) / w;
  // Adding 0.5 before the cast rounds to the nearest step. With a range of 0 to 100, the right
  // edge gives 101.5, cut to 101 and then limited to 100. A drag left of the bar has a negative x
  // and ends at the minimum.
  int result = static_cast<int>((m_nMax - m_nMin + 1) * fraction + 0.5);
  if (result > m_nMax) result = m_nMax;
  if (result < m_nMin) result = m_nMin;
  return result;
}

// ---- painting ----

void CStaticProgress::DrawSliced(QPainter* painter, const QImage& bitmap, float ratio) {
  if (bitmap.isNull()) return;
  const int W = bitmap.width(), H = bitmap.height();
  const int L = static_cast<int>(width() * ratio);
  const int y = (height() - H) / 2;
  if (L / 2 <= 0) return;  // nothing to show (Qt reads a zero-width source as the whole picture)
  // Too short for the whole bitmap: its outer left and right parts, L / 2 wide each, are joined so
  // that both ends stay visible.
  if (L < W) {
    painter->drawImage(QPoint(0, y), bitmap, QRect(0, 0, L / 2, H));
    painter->drawImage(QPoint(L / 2, y), bitmap, QRect(W - L / 2, 0, L / 2, H));
    return;
  }
  if (W / 2 > 0) {
    painter->drawImage(QPoint(0, y), bitmap, QRect(0, 0, W / 2, H));
    painter->drawImage(QPoint(L - W / 2, y), bitmap, QRect(W / 2, 0, W / 2, H));
  }
  // One pixel column from the middle is stretched between the two halves, so the ends keep their
  // shape. A bitmap 20 wide on a length of 100 puts its halves at 0 and 90 and fills the 80 pixels
  // from 10.
  if (L - W > 0) painter->drawImage(QRect(W / 2, y, L - W, H), bitmap, QRect(W / 2, 0, 1, H));
}

QRect CStaticProgress::ThumbRect() const {
  if (m_bmpThumb.isNull()) return QRect();
  const int TW = m_bmpThumb.width(), TH = m_bmpThumb.height();
  const float ratio = m_nMax > m_nMin ? static_cast<float>(m_nPos - m_nMin) / (m_nMax - m_nMin) : 0.f;
  const int c = static_cast<int>(width() * ratio);
  int left = c - TW / 2;
  const int right = c + TW / 2;
  if (left < 0) left = 0;
  // The thumb is centred on the position but kept inside the bar: 10 wide on a bar of 200, it
  // starts at 0 for the minimum and at 190 for the maximum.
  if (right > width()) left = width() - TW;
  if (TH < height()) return QRect(left, (height() - TH) / 2, TW, TH);
  return QRect(left, 0, TW, height());
}

void CStaticProgress::OnPaint(QPainter* painter) {
  painter->fillRect(rect(), QColor(196, 196, 196));
  m_fRatio = m_nMax > m_nMin ? static_cast<float>(m_nPos - m_nMin) / (m_nMax - m_nMin) : 0.f;
  DrawSliced(painter, m_bmpTrack, 1.0f);
  DrawSliced(painter, m_bmpFilled, m_fRatio);
  if (!m_bmpThumb.isNull()) painter->drawImage(ThumbRect(), m_bmpThumb);
}

void CStaticProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

// ---- mouse ----

void CStaticProgress::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_hoverTimer.stop();
  // The grab keeps moves coming while the pointer is outside the bar, until the release.
  grabMouse();
  const QPoint point = event->position().toPoint();
  SetPos(PosFromPoint(point.x(), point.y()));
  m_bDragging = 1;
  if (m_hNotify) SendMessage(m_hNotify, WM_SLIDER_CLICK, static_cast<uintptr_t>(m_nControlId), m_nPos);
}

void CStaticProgress::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (m_bDragging) {
    SetPos(PosFromPoint(point.x(), point.y()));
    if (m_hNotify) PostMessage(m_hNotify, WM_SLIDER_CHANGED, static_cast<uintptr_t>(m_nControlId), m_nPos);
    return;
  }
  StartHoverWait(point);
}

void CStaticProgress::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (QWidget::mouseGrabber() == this) releaseMouse();
  m_bDragging = 0;
}

void CStaticProgress::leaveEvent(QEvent*) {
  m_bDragging = 0;
  m_hoverTimer.stop();
}

void CStaticProgress::keyPressEvent(QKeyEvent* event) {
  // A key press ends a rest as it did the wait.
  m_hoverTimer.stop();
  QWidget::keyPressEvent(event);
}

// A rest starts (again) with every mouse move that is no drag; when it
// lasts, one hover report names the position under the point it began at.
void CStaticProgress::StartHoverWait(const QPoint& point) {
  // Starting a running QTimer restarts it, so each further move begins the full wait anew.
  m_hoverPoint = point;
  m_hoverTimer.start();
}

void CStaticProgress::OnHoverTimer() {
  if (m_hNotify)
    PostMessage(m_hNotify, WM_SLIDER_HOVER, static_cast<uintptr_t>(m_nControlId),
                PosFromPoint(m_hoverPoint.x(), m_hoverPoint.y()));
}
