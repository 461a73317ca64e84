/*
 * Shows a still picture with mosaic regions applied and zooms into a rectangle dragged with the
 * mouse. The loaded image is kept untouched beside the displayed one, which is rebuilt from it
 * when a still is set or the window is resized. The selection is held in client pixels, with -1
 * for unset, and is converted to picture pixels only for drawing. Press, move and release drive it
 * in that order, and the band flag separates dragging from the zoomed view.
 */
#include "LunoqPlayer/windows/WndMagnifier.h"

#include <QMouseEvent>
#include <QPainter>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "LunoqPlayer/services/BitmapFile.h"
#include "LunoqPlayer/windows/MosaicPixels.h"
#include "LunoqPlayer/windows/WndVideo.h"

namespace {

// Only regular files count, so a directory is neither loaded nor passed to unlink.
bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CWndMagnifier::CWndMagnifier(CWndVideo* owner, QWidget* parent) : QWidget(parent), m_pOwner(owner) {
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  hide();
}

// The still was written for this window only: it goes with it.
CWndMagnifier::~CWndMagnifier() { FreePicture(true); }

// The displayed picture is not rebuilt here: new regions show after the next SetPicture that loads
// a still, or the next resize.
void CWndMagnifier::SetRegions(const std::vector<MosaicRegion>& regions) {
  if (&regions == &m_regions) return;
  m_regions = regions;
}

void CWndMagnifier::SetPicture(const char* path) {
  // A still that is no longer shown is removed (decoded pictures of protected
  // recordings must not stay on disk); a rewritten file of the same path is
  // the new still and stays.
  const bool samePath = path && m_strPath == path;
  FreePicture(!samePath);
  ResetSelection();
  if (!path || !FileExists(path)) return;
  HBITMAPIMAGE bitmap = LoadBitmapFile(path);
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return;
  QImage image(bitmap->width, bitmap->height, QImage::Format_RGB32);
  for (int y = 0; y < bitmap->height; ++y)
    std::copy_n(bitmap->pixels.data() + static_cast<size_t>(y) * bitmap->width, bitmap->width,
                reinterpret_cast<QRgb*>(image.scanLine(y)));
  m_loaded = std::move(image);
  // The path is stored only once the file has loaded, so a file that could not be read is never
  // deleted as an old still.
  m_strPath = path;
  BuildPicture();
}

void CWndMagnifier::FreePicture(bool deleteFile) {
  m_loaded = QImage();
  m_picture = QImage();
  if (deleteFile && FileExists(m_strPath)) unlink(m_strPath.c_str());
  m_strPath.clear();
}

void CWndMagnifier::BuildPicture() {
  if (m_loaded.isNull()) return;
  // Starting from the loaded image each time keeps repeated resizes from pixelating areas that are
  // already pixelated.
  m_picture = m_loaded;
  const int w = m_picture.width(), h = m_picture.height();
  for (const MosaicRegion& region : m_regions) {
    QImage copy = m_picture;
    if (!PixelateImage(&copy, RegionPixelRect(region, w, h), region.blockSize, region.flag)) break;
    m_picture = std::move(copy);
  }
  update();
}

QRect CWndMagnifier::Selection() const {
  if (m_nStartX < 0 || m_nStartY < 0 || m_nEndX < 0 || m_nEndY < 0) return {};
  return QRect(std::min(m_nStartX, m_nEndX), std::min(m_nStartY, m_nEndY), std::abs(m_nStartX - m_nEndX),
               std::abs(m_nStartY - m_nEndY));
}

bool CWndMagnifier::IsZoomSelection() const {
  const QRect s = Selection();
  // Both sides must exceed kMinZoom: 11 x 11 zooms, 10 x 200 does not.
  return s.width() > kMinZoom && s.height() > kMinZoom;
}

QRect CWndMagnifier::SourceRect() const {
  if (m_picture.isNull()) return {};
  const int w = m_picture.width(), h = m_picture.height();
  const int W = width(), H = height();
  if (!IsZoomSelection() || W <= 0 || H <= 0) return QRect(0, 0, w, h);
  const QRect s = Selection();
  // In a client of 400 x 300 showing a picture of 1600 x 1200, a selection at (100, 75) of 200 x
  // 150 becomes (400, 300) with 800 x 600.
  return QRect(s.left() * w / W, s.top() * h / H, s.width() * w / W, s.height() * h / H);
}

QPoint CWndMagnifier::ConstrainEnd(QPoint start, QPoint end, int W, int H) {
  if (W <= 0 || H <= 0) return end;
  int left = std::min(start.x(), end.x()), top = std::min(start.y(), end.y());
  const int sw = std::abs(start.x() - end.x()), sh = std::abs(start.y() - end.y());
  int w = sw, h = sh;
  // The side that is too long for the client's aspect is shortened: in 400 x 300, a drag from
  // (100, 100) to (300, 150) keeps its height of 50, takes 400 * 50 / 300 = 66 as width and ends
  // at (166, 150).
  if (static_cast<double>(sw) / W > static_cast<double>(sh) / H) w = W * sh / H;
  else h = H * sw / W;
  int right = left + w, bottom = top + h;
  // Past an edge, the other side shrinks along: a drag from (300, 100) to (500, 250) in the same
  // client is cut to x = 400, and its bottom becomes 100 + 300 * 100 / 400 = 175.
  if (right > W) {
    right = W;
    bottom = top + H * (right - left) / W;
  } else if (bottom > H) {
    bottom = H;
    right = left + W * (bottom - top) / H;
  }
  // The size is laid off from the start in the direction of the drag, so the pressed corner stays
  // put when dragging left or up.
  const int x = end.x() < start.x() ? start.x() + (left - right) : start.x() + (right - left);
  const int y = end.y() < start.y() ? start.y() + (top - bottom) : start.y() + (bottom - top);
  return QPoint(x, y);
}

void CWndMagnifier::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CWndMagnifier::OnPaint(QPainter* painter) {
  if (m_picture.isNull()) return;
  // While dragging, the whole picture with the band; else the zoomed part.
  const QRect source = m_bBand ? QRect(0, 0, m_picture.width(), m_picture.height()) : SourceRect();
  painter->drawImage(rect(), m_picture, source);
  if (m_bBand) {
    const QRect s = Selection();
    if (!s.isEmpty()) {
      // With a black pen this mode inverts the pixels beneath, so the band stays visible on any
      // background.
      painter->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
      painter->setPen(QPen(Qt::black, 3));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(s);
    }
  }
}

void CWndMagnifier::resizeEvent(QResizeEvent*) {
  if (width() > 0 && height() > 0) BuildPicture();
}

void CWndMagnifier::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    if (m_pOwner) m_pOwner->OpenContextMenu(e->globalPosition().toPoint());
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  if (m_pOwner) m_pOwner->ClickView();
  // Leaving the zoom also unsets the start, so moves before the next press are ignored and this
  // press cannot begin a drag.
  if (IsZoomSelection()) {
    ResetSelection();
    update();
  } else {
    const QPoint p = e->position().toPoint();
    m_nStartX = p.x();
    m_nStartY = p.y();
    m_nEndX = m_nEndY = -1;
  }
}

void CWndMagnifier::mouseMoveEvent(QMouseEvent* e) {
  // An unset start means that no drag was begun here.
  if (!(e->buttons() & Qt::LeftButton) || m_nStartX < 0) return;
  const QPoint end = ConstrainEnd(QPoint(m_nStartX, m_nStartY), e->position().toPoint(), width(), height());
  m_nEndX = end.x();
  m_nEndY = end.y();
  m_bBand = true;
  repaint();
}

void CWndMagnifier::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  m_bBand = false;
  // A selection too small to zoom is dropped: the next press starts anew.
  if (!IsZoomSelection()) ResetSelection();
  update();
}

void CWndMagnifier::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_pOwner) m_pOwner->DblClkView();
}
