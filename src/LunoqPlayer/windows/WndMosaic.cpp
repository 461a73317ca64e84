/*
 * Covers one region of a video surface with a mosaic that the user can drag, size and close. A
 * change of geometry leads through moveEvent or resizeEvent to RebuildMosaic, which cuts the
 * window's area out of a snapshot of the surface and pixelates it for OnPaint. An image accepted
 * by TakeRegionImage takes precedence over that local mosaic when painting. Drags are worked out
 * in surface coordinates, the same system geometry() uses, so hit tests, limits and the snapshot
 * cut need no conversion.
 */
#include "LunoqPlayer/windows/WndMosaic.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/MosaicPixels.h"
#include "LunoqPlayer/windows/WndVideo.h"

namespace {

// Grows by one for each window constructed and is not wound back when one closes, so a control id
// is not reused. It has no lock and relies on construction staying on the UI thread.
int g_nextMosaicId = 5000;

QRect SurfaceClient(const QWidget* surface) { return QRect(0, 0, surface->width(), surface->height()); }

}  // namespace

CWndMosaic::CWndMosaic(CWndView* surface, const MosaicRegion& region)
    : QWidget(surface), m_pSurface(surface), m_region(region) {
  setAttribute(Qt::WA_NativeWindow);
  // Qt does not clear the background for an opaque widget, so OnPaint has to cover the whole
  // rectangle; its black fill is there for when no image exists.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // An accepted close deletes the object, so pointers to it must be dropped before then; OnClose
  // keeps to that order.
  setAttribute(Qt::WA_DeleteOnClose);
  setMouseTracking(true);
  lunoq::ui::SetControlId(this, g_nextMosaicId++);
  // The close button, hidden until the cursor is over the window.
  m_pClose = new CCxButton(this);
  lunoq::ui::SetControlId(m_pClose, kIdClose);
  const std::string folder = CSetting::GetInstance()->GetAppDir() + "Theme/mosaic/";
  m_pClose->LoadImages((folder + "btn_close.png").c_str(), (folder + "btn_close_sel.png").c_str());
  m_pClose->m_bDrawParentBk = 1;
  m_pClose->resize(kButtonSize, kButtonSize);
  m_pClose->hide();
  QObject::connect(m_pClose, &QPushButton::clicked, this, [this] { OnClose(); });
}

CWndMosaic::~CWndMosaic() = default;

bool CWndMosaic::Create() {
  show();
  Place();
  return true;
}

// setGeometry raises the move and resize events that rebuild the mosaic, so no rebuild is called
// here.
void CWndMosaic::Place() {
  const QRect r = RegionPixelRect(m_region, m_pSurface->width(), m_pSurface->height());
  if (r.width() <= 0 || r.height() <= 0) return;
  setGeometry(r);
  update();
}

int CWndMosaic::TakeRegionImage(const MosaicRegionImage& image) {
  if (m_region.flag != 0) return 1;
  if (image.width <= 0 || image.height <= 0 || !image.pixels || image.bits != 24) return 1;
  // Source rows are padded to a multiple of 4 bytes: a width of 22 needs 66 bytes and takes 68.
  const int row = (image.width * 3 + 3) / 4 * 4;
  // The product is formed in 64 bits so that a large height cannot wrap it below the buffer size.
  // A buffer shorter than its rows is refused before any pixel is read.
  if (static_cast<int64_t>(row) * image.height > image.bytes) return 1;
  // Same size: only the pixels are replaced; another size makes a new image.
  if (m_regionImage.isNull() || m_regionImage.width() != image.width || m_regionImage.height() != image.height)
    m_regionImage = QImage(image.width, image.height, QImage::Format_RGB32);
  for (int y = 0; y < image.height; ++y) {
    // The source is stored bottom row first, so y = 0 reads the last row. Its bytes run blue,
    // green, red, hence the reversed indexes in qRgb.
    const uint8_t* src = image.pixels + static_cast<size_t>(image.height - 1 - y) * row;
    auto* dst = reinterpret_cast<QRgb*>(m_regionImage.scanLine(y));
    for (int x = 0; x < image.width; ++x) dst[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
  }
  update();
  return 1;
}

// Each edge sets one bit: 1 left, 2 top, 4 right, 8 bottom; a corner is the sum of two. For a
// 100-pixel-wide rectangle at 0, x from 0 to 4 is the left border and 95 to 99 the right; with y
// in the top five rows as well, x = 2 gives 1 + 2 = 3, HTTOPLEFT. A point outside counts as the
// caption.
int CWndMosaic::HitTest(const QRect& rect, const QPoint& p) {
  if (!rect.contains(p)) return HTCAPTION;
  const QRect inner = rect.adjusted(kBorder, kBorder, -kBorder, -kBorder);
  int flags = 0;
  if (p.x() < inner.left()) flags |= 1;
  if (p.x() > inner.right()) flags |= 4;
  if (p.y() < inner.top()) flags |= 2;
  if (p.y() > inner.bottom()) flags |= 8;
  switch (flags) {
    case 0:
      return HTCAPTION;
    case 1:
      return HTLEFT;
    case 2:
      return HTTOP;
    case 4:
      return HTRIGHT;
    case 8:
      return HTBOTTOM;
    case 3:
      return HTTOPLEFT;
    case 6:
      return HTTOPRIGHT;
    case 9:
      return HTBOTTOMLEFT;
    case 12:
      return HTBOTTOMRIGHT;
    default:
      return HTNOWHERE;
  }
}

// A rectangle larger than bounds ends up aligned to the right and bottom edges, because those
// tests run last.
QRect CWndMosaic::KeepInside(QRect r, const QRect& bounds) {
  if (r.left() < bounds.left()) r.moveLeft(bounds.left());
  if (r.right() > bounds.right()) r.moveRight(bounds.right());
  if (r.top() < bounds.top()) r.moveTop(bounds.top());
  if (r.bottom() > bounds.bottom()) r.moveBottom(bounds.bottom());
  return r;
}

// Works with exclusive right and bottom edges, so that width is right - left, and converts back at
// the end. With left 10 and width 100, dragging the left edge by 95 asks for 105 but stops at 110
// - 22 = 88.
QRect CWndMosaic::SizeBy(const QRect& start, int hit, int dx, int dy, const QRect& bounds) {
  int left = start.left(), top = start.top(), right = start.right() + 1, bottom = start.bottom() + 1;
  const bool l = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
  const bool r = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
  const bool t = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
  const bool b = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
  const int bl = bounds.left(), bt = bounds.top(), br = bounds.right() + 1, bb = bounds.bottom() + 1;
  if (l) left = std::clamp(left + dx, bl, right - kMinSize);
  // std::clamp needs an upper limit no lower than the lower one; the std::max keeps that true when
  // the minimum size reaches past the bounds.
  if (r) right = std::clamp(right + dx, left + kMinSize, std::max(br, left + kMinSize));
  if (t) top = std::clamp(top + dy, bt, bottom - kMinSize);
  if (b) bottom = std::clamp(bottom + dy, top + kMinSize, std::max(bb, top + kMinSize));
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void CWndMosaic::CaptureBackground() {
  if (m_pSurface->width() <= 0 || m_pSurface->height() <= 0) return;
  QImage background(m_pSurface->size(), QImage::Format_RGB32);
  background.fill(Qt::black);
  QPainter painter(&background);
  m_pSurface->PaintBackground(&painter, SurfaceClient(m_pSurface));
  // The painter must let go of the image before the image is moved into the member.
  painter.end();
  m_background = std::move(background);
}

// A move reuses the existing snapshot, whereas resizeEvent takes a new one first. The cut has the
// window's own size, which is why OnPaint can draw it unscaled at 0, 0.
void CWndMosaic::RebuildMosaic() {
  if (width() <= 0 || height() <= 0) return;
  if (m_background.isNull()) CaptureBackground();
  if (m_background.isNull()) return;
  QImage part = m_background.copy(geometry());
  QImage pixelated = part;
  if (PixelateImage(&pixelated, QRect(0, 0, width(), height()), m_region.blockSize, m_region.flag))
    part = std::move(pixelated);
  m_mosaic = std::move(part);
  update();
}

void CWndMosaic::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CWndMosaic::OnPaint(QPainter* painter) {
  if (!m_regionImage.isNull()) painter->drawImage(rect(), m_regionImage);
  else if (!m_mosaic.isNull()) painter->drawImage(0, 0, m_mosaic);
  else painter->fillRect(rect(), Qt::black);
  if (m_pClose->isVisible()) {
    painter->setPen(QColor(248, 248, 248));
    painter->setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's size, so
    // it is shrunk by one to stay inside.
    painter->drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void CWndMosaic::resizeEvent(QResizeEvent*) {
  m_pClose->move(width() - m_pClose->width() - 3, 3);
  if (width() > 0 && height() > 0) {
    // Has to come before RebuildMosaic, which captures by itself just when there is no snapshot
    // yet.
    CaptureBackground();
    RebuildMosaic();
  }
}

void CWndMosaic::moveEvent(QMoveEvent*) { RebuildMosaic(); }

void CWndMosaic::enterEvent(QEnterEvent*) {
  if (!m_pClose->isVisible()) {
    m_pClose->show();
    update();
  }
}

void CWndMosaic::leaveEvent(QEvent*) {
  // A leave event that arrives with the cursor still inside the window's rectangle is ignored, so
  // the button and frame stay.
  if (m_pClose->isVisible() && !rect().contains(mapFromGlobal(QCursor::pos()))) {
    m_pClose->hide();
    update();
  }
}

void CWndMosaic::SetHoverCursor(int hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT:
      setCursor(Qt::SizeHorCursor);
      break;
    case HTTOP:
    case HTBOTTOM:
      setCursor(Qt::SizeVerCursor);
      break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      setCursor(Qt::SizeFDiagCursor);
      break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      setCursor(Qt::SizeBDiagCursor);
      break;
    default:
      setCursor(Qt::SizeAllCursor);
      break;
  }
}

// The press point is kept in surface coordinates because the window moves under the cursor during
// a drag, which would shift local ones.
void CWndMosaic::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  m_ptPress = mapToParent(e->position().toPoint());
  m_rcPress = geometry();
  m_nDragHit = HitTest(m_rcPress, m_ptPress);
}

void CWndMosaic::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = mapToParent(e->position().toPoint());
  if (!(e->buttons() & Qt::LeftButton) || m_nDragHit == HTNOWHERE) {
    SetHoverCursor(HitTest(geometry(), p));
    return;
  }
  // The offset is measured from the press, not from the previous event, and applied to the
  // starting rectangle. Movement lost at a limit therefore does not add up: the window picks up
  // the cursor again when it comes back.
  const QPoint d = p - m_ptPress;
  const QRect bounds = SurfaceClient(m_pSurface);
  if (m_nDragHit == HTCAPTION) setGeometry(KeepInside(m_rcPress.translated(d), bounds));
  else setGeometry(SizeBy(m_rcPress, m_nDragHit, d.x(), d.y(), bounds));
}

void CWndMosaic::mouseReleaseEvent(QMouseEvent*) { m_nDragHit = HTNOWHERE; }

// SendMessage finishes before the close is posted. Posting matters because this runs inside the
// button's clicked signal, and closing at once could delete the button while it is still emitting.
void CWndMosaic::OnClose() {
  // The surface drops the window from its list first; the window goes after.
  SendMessage(lunoq::ui::HandleOf(m_pSurface), WM_MOSAIC_WND_CLOSED, reinterpret_cast<uintptr_t>(this), 0);
  PostMessage(lunoq::ui::HandleOf(this), lunoq::ui::kWmClose, 0, 0);
}
