/*
 * Runs one playback pane: turns mouse input into calls on the grid and keeps the surface, strip
 * and magnifier in step with the pane's size and display mode. Input on the surface goes through
 * its owning pane, which adds its index and calls IVideoGrid. Play messages arrive in
 * OnPanePlayMsg, which changes the open state and the strip and then lays out again, because the
 * strip's visibility feeds the layout. LayoutSurface does the arithmetic without touching a
 * widget, and UpdateOverlayPos applies its result. The pane does not own the grid, which may be
 * null, so calls to it are guarded.
 */
#include "LunoqPlayer/windows/WndVideo.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/CxImg.h"
#include "LunoqPlayer/windows/MyTipWnd.h"
#include "LunoqPlayer/windows/WndMagnifier.h"
#include "LunoqPlayer/windows/WndMosaic.h"

namespace {

// A null or empty path counts as missing, and so does a directory or device, so callers may pass a
// path straight through.
bool FileExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The rectangle of the given height-to-width ratio centred in area, as large
// as fits (the area's own ratio fills it).
QRect FitToAspect(const QRect& area, double ratio) {
  // Guards the divisions below; a degenerate area or ratio gives the area back unchanged.
  if (area.width() <= 0 || area.height() <= 0 || ratio <= 0) return area;
  // Tries the full width first and falls back to the full height. For a 400x200 area and ratio
  // 0.75, h would be 300, so h becomes 200 and w 266, and the rectangle starts 67 pixels in from
  // the left.
  int w = area.width(), h = static_cast<int>(w * ratio);
  if (h > area.height()) {
    h = area.height();
    w = static_cast<int>(h / ratio);
  }
  return QRect(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
}

}  // namespace

// ---- CWndView -----------------------------------------------------------------------------------

CWndView::CWndView(CWndVideo* owner) : CNativeVideoPane(owner), m_pOwner(owner) {
  lunoq::ui::SetControlId(this, kId);
  lunoq::ui::AddMessage(this, WM_MOSAIC_MSG, &CWndView::OnMosaicMsg);
  lunoq::ui::AddMessage(this, WM_MOSAIC_WND_CLOSED, &CWndView::OnMosaicWndClosed);
}

CWndView::~CWndView() {
  // The editor windows are children: Qt frees them with the surface.
  m_mosaics.clear();
}

// Windows already open stay: a second call adds to them. The list holds plain pointers, and the
// windows belong to the surface as its Qt children.
int CWndView::SetMosaicRegions(const std::vector<MosaicRegion>& regions) {
  if (regions.empty()) return 0;
  for (const MosaicRegion& region : regions) {
    auto* window = new CWndMosaic(this, region);
    window->Create();
    m_mosaics.push_back(window);
  }
  return 1;
}

// The close is only posted, so the windows outlive this call for a while. Emptying the list now
// means they no longer count as regions, and a closed notice that comes later finds nothing to
// remove.
void CWndView::CloseChildPopups() {
  for (CWndMosaic* window : m_mosaics) PostMessage(lunoq::ui::HandleOf(window), lunoq::ui::kWmClose, 0, 0);
  m_mosaics.clear();
}

void CWndView::SetTipText(const QString& text) {
  m_strTip = text;
  setToolTip(text);
}

void CWndView::DrawRegionRect(void*, int, int, int) {}

// Appends to out without clearing it. It reports the stored records, whereas OnMosaicMsg measures
// where the windows are now.
void CWndView::GetMosaicRegions(std::vector<MosaicRegion>& out) const {
  for (const CWndMosaic* window : m_mosaics) out.push_back(window->Region());
}

void CWndView::PaintBackground(QPainter* painter, const QRect& rect) {
  if (m_pOwner && m_pOwner->m_bOpen && m_pictureSource) {
    // An open recording may have no picture yet; a null image then falls through to the background
    // picture or black.
    const QImage picture = m_pictureSource();
    if (!picture.isNull()) {
      painter->drawImage(rect, picture);
      return;
    }
  }
  if (m_pBackground && m_pBackground->IsValid()) {
    m_pBackground->Draw(painter, rect, 0);
    return;
  }
  painter->fillRect(rect, Qt::black);
}

// Answers 1 whatever happens. With no editor windows the sender's structure is not touched, so its
// count stays as the sender set it.
intptr_t CWndView::OnMosaicMsg(uintptr_t wParam, intptr_t lParam) {
  if (m_mosaics.empty() || !lParam) return 1;
  if (wParam == kMosaicMsgRegions) {
    auto* list = reinterpret_cast<MosaicRegionList*>(lParam);
    // At most kMaxRegions entries are filled, in list order, so entry i describes m_mosaics[i].
    const int count = static_cast<int>(std::min(m_mosaics.size(), kMaxRegions));
    const float w = static_cast<float>(width()), h = static_cast<float>(height());
    list->count = count;
    for (int i = 0; i < count; ++i) {
      // Where the window is now, not where its record put it.
      const QRect r = m_mosaics[i]->geometry();
      MosaicRegion& out = list->regions[i];
      out.flag = m_mosaics[i]->Region().flag;
      out.blockSize = m_mosaics[i]->Region().blockSize;
      // Edges are fractions of the surface, independent of its pixel size: a window 80 wide at x
      // 160 on a 640-wide surface gives left 0.25 and right 0.375. The right edge is left plus
      // width, since QRect::right() is one pixel less.
      out.left = w > 0 ? static_cast<float>(r.left()) / w : 0.0f;
      out.right = w > 0 ? static_cast<float>(r.left() + r.width()) / w : 0.0f;
      out.top = h > 0 ? static_cast<float>(r.top()) / h : 0.0f;
      out.bottom = h > 0 ? static_cast<float>(r.top() + r.height()) / h : 0.0f;
    }
  } else if (wParam == kMosaicMsgRegionImage) {
    const auto* image = reinterpret_cast<const MosaicRegionImage*>(lParam);
    // The index comes from the sender and the list may have shrunk since, so it is checked against
    // the present size before use.
    if (image->index >= 0 && static_cast<size_t>(image->index) < m_mosaics.size())
      m_mosaics[image->index]->TakeRegionImage(*image);
  }
  return 1;
}

// The pointer in wParam is only compared with the list, never followed, so this holds even when
// the window is already being destroyed. An unknown pointer removes nothing.
intptr_t CWndView::OnMosaicWndClosed(uintptr_t wParam, intptr_t) {
  auto* window = reinterpret_cast<CWndMosaic*>(wParam);
  m_mosaics.erase(std::remove(m_mosaics.begin(), m_mosaics.end(), window), m_mosaics.end());
  return 0;
}

void CWndView::resizeEvent(QResizeEvent* e) {
  CNativeVideoPane::resizeEvent(e);
  // An empty surface has no usable shape or scale; the editor windows keep their places until a
  // real size arrives.
  if (width() <= 0 || height() <= 0) return;
  SetRoundClientRgn(this, CWndVideo::kCornerSize, CWndVideo::kCornerSize);
  // Regions are relative to the surface, so the editor windows must be placed again whenever its
  // size changes.
  for (CWndMosaic* window : m_mosaics) window->Place();
  if (lunoq::ui::CQtWindowHandle* handle = lunoq::ui::HandleOf(this)) handle->RefreshShadow();
}

void CWndView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    // OpenContextMenu does the click itself, so a right press also selects the pane and does not
    // need ClickView here.
    m_pOwner->OpenContextMenu(e->globalPosition().toPoint());
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  m_pOwner->ClickView();
  // The start point is set once per drag and kept until the left button is released, because
  // mouseMoveEvent measures from it.
  if (!m_bDragging) {
    m_bDragging = 1;
    m_ptDrag = e->position().toPoint();
  }
}

void CWndView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) m_bDragging = 0;
}

void CWndView::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // The button state is tested as well as the flag, so a release that never reached this widget
  // cannot leave the picture sticking to the cursor.
  if (!m_bDragging || !(e->buttons() & Qt::LeftButton) || p == m_ptDrag) return;
  IVideoGrid* grid = m_pOwner->Grid();
  if (!grid) return;
  // Holds back repaints while the grid moves the surface; switching updates on again schedules one
  // repaint. The offsets passed are totals: a press at x 100 followed by moves to 110 and 130
  // sends 10 and then 30, so the grid must not add them up.
  setUpdatesEnabled(false);
  // Always from the pressed point, not from the previous move.
  grid->PanWnd(m_pOwner->m_nIndex, p.x() - m_ptDrag.x(), p.y() - m_ptDrag.y());
  setUpdatesEnabled(true);
}

void CWndView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) m_pOwner->DblClkView();
}

void CWndView::wheelEvent(QWheelEvent* e) {
  if (IVideoGrid* grid = m_pOwner->Grid()) {
    setUpdatesEnabled(false);
    // The cursor in screen coordinates: the grid zooms about it in its own cells.
    const QPoint p = e->globalPosition().toPoint();
    grid->ZoomWnd(m_pOwner->m_nIndex, static_cast<int>(e->modifiers()), e->angleDelta().y(), p.x(), p.y());
    setUpdatesEnabled(true);
  }
  CNativeVideoPane::wheelEvent(e);
}

// ---- CWndVideo ----------------------------------------------------------------------------------

CWndVideo::CWndVideo(QWidget* parent) : QWidget(parent) {
  // Qt will not clear the background for this widget, so OnPaint has to go on filling the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  SetAccessibleNameText(this, 10217);
  m_pView = new CWndView(this);
  m_pView->SetEngineDrawing(false);  // free until the grid opens a recording in it
  // The surface stays empty until the first resize runs UpdateOverlayPos.
  m_pView->setGeometry(0, 0, 0, 0);
  m_pView->show();
  m_pMagnifier = new CWndMagnifier(this, this);
  lunoq::ui::SetControlId(m_pMagnifier, CWndMagnifier::kId);
  m_pStrip = new CMyTipWnd(this);
  m_pStrip->setAttribute(Qt::WA_NativeWindow);  // above the engine's picture
  lunoq::ui::SetControlId(m_pStrip, kIdStrip);
  m_pStrip->hide();
  lunoq::ui::AddMessage(this, WM_PANE_PLAY_MSG, &CWndVideo::OnPanePlayMsg);
}

CWndVideo::~CWndVideo() = default;

QString CWndVideo::StripText() const { return m_pStrip->GetWindowText(); }

void CWndVideo::SetSelected(int selected) {
  m_bSelected = selected;
  // Paints at once instead of queuing an update, so the frame colour follows the selection
  // immediately.
  repaint();
}

// The picture size only affects display mode 0, but the layout is redone in any case.
void CWndVideo::SetOverlayParams(int pictureWidth, int pictureHeight) {
  m_nPictureWidth = pictureWidth;
  m_nPictureHeight = pictureHeight;
  UpdateOverlayPos();
}

// For a 400x300 client the area is 396x298. Mode 0 with a 352x288 picture compares 132 with 122,
// so the height limits: h is 298, w is 364 and the surface starts at (18, 2). A 24-pixel strip
// then takes the bottom, from y 276, and leaves the surface 274 high.
QRect CWndVideo::LayoutSurface(const QRect& client, int filmMode, int w0, int h0, int stripHeight, QRect* strip) {
  if (strip) *strip = QRect();
  // The area: 2 pixels in from the left, top and right; the bottom stays.
  const QRect area(QPoint(client.left() + 2, client.top() + 2), QPoint(client.right() - 2, client.bottom()));
  const int W = area.width(), H = area.height();
  // The strip is cut from the bottom of the rectangle and the surface shortened by the same
  // amount, so the two do not overlap.
  auto placeStrip = [&](QRect r) {
    if (stripHeight > 0) {
      if (strip) *strip = QRect(r.left(), r.top() + r.height() - stripHeight, r.width(), stripHeight);
      r.setHeight(r.height() - stripHeight);
    }
    return r;
  };
  if (filmMode == 1) return placeStrip(area);
  if (W <= 0 || H <= 0) return QRect();
  if (filmMode == 0) {
    int w = W, h = H;
    // Without a known picture size the whole area is used, which also avoids dividing by zero.
    if (w0 > 0 && h0 > 0) {
      // Ratios are compared as whole percents, so nearly equal ones take the else branch. There
      // the height can come out a few pixels above H, which the limits below cut off.
      if (static_cast<int>(W * 100.0 / H) > static_cast<int>(w0 * 100.0 / h0)) {
        h = H;
        w = static_cast<int>(w0 * 1.0 * H / h0);
      } else {
        w = W;
        h = static_cast<int>(h0 * 1.0 * W / w0);
      }
    }
    w = std::min(w, W);
    h = std::min(h, H);
    const int left = static_cast<int>(static_cast<float>(area.left()) + static_cast<float>(W - w) / 2.0f);
    const int top = static_cast<int>(static_cast<float>(area.top()) + static_cast<float>(H - h) / 2.0f);
    return placeStrip(QRect(left, top, w, h));
  }
  // Height over width: 9/16 for mode 2, 3/4 for mode 3, and the area's own ratio otherwise, which
  // fills it. In the 396x298 area mode 2 gives a height of 222, starting at y 40. These modes do
  // not go through placeStrip.
  const double ratio = filmMode == 2 ? 0.5625 : filmMode == 3 ? 0.75 : static_cast<double>(H) / W;
  return FitToAspect(area, ratio);
}

// Must run after a change of pane size, picture size, display mode or strip visibility.
// isVisibleTo asks whether the strip would show once the pane does, so the layout is also right
// while the pane itself is hidden.
void CWndVideo::UpdateOverlayPos() {
  if (!m_pView) return;
  QRect strip;
  const QRect surface = LayoutSurface(rect(), CSetting::GetInstance()->GetFilmMode(), m_nPictureWidth, m_nPictureHeight,
                                      m_pStrip->isVisibleTo(this) ? kStripHeight : 0, &strip);
  if (surface.isNull()) return;  // an empty area leaves everything where it is
  if (!strip.isNull()) m_pStrip->setGeometry(strip);
  if (!m_pView->LayoutLock()) m_pView->setGeometry(surface);
  // Follows the surface's actual geometry, which differs from the computed one while the layout
  // lock is set.
  m_pMagnifier->setGeometry(m_pView->geometry());
  // The overlays lie above the surface.
  m_pMagnifier->raise();
  m_pStrip->raise();
}

// A null path or a missing file hides the magnifier and takes its picture away. The current mosaic
// regions are handed over before the picture in both cases.
void CWndVideo::ShowMagnifier(const char* path) {
  const bool show = FileExists(path);
  std::vector<MosaicRegion> regions;
  m_pView->GetMosaicRegions(regions);
  m_pMagnifier->SetRegions(regions);
  m_pMagnifier->SetPicture(show ? path : nullptr);
  if (show) {
    m_pMagnifier->setGeometry(m_pView->geometry());
    m_pMagnifier->show();
    m_pMagnifier->raise();
  } else {
    m_pMagnifier->hide();
  }
}

void CWndVideo::PostUserMessage(uintptr_t wParam, intptr_t lParam) {
  PostMessage(lunoq::ui::HandleOf(this), WM_PANE_PLAY_MSG, wParam, lParam);
}

QString CWndVideo::EndOfFileText(int durationMs) {
  // Negative durations count as 0. As an example, 3725000 ms is 3725 s and prints as 01:02:05.
  const int s = std::max(durationMs, 0) / 1000;
  return QString::asprintf("[ %s ]   %s: %02d:%02d:%02d", LangText(11020).toUtf8().constData(),
                           LangText(10156).toUtf8().constData(), s / 3600, s % 3600 / 60, s % 60);
}

intptr_t CWndVideo::OnPanePlayMsg(uintptr_t wParam, intptr_t) {
  if (wParam == 2) {
    // Cleared before anything else, so that PaintBackground stops asking the picture source once
    // the file has ended.
    m_bOpen = 0;
    if (m_pGrid && m_pGrid->IsDatPlugin() && CSetting::GetInstance()->IsAutoPlayNextDatFile()) {
      // The grid plays the next file.
    } else {
      // Zeroed first, so the notice shows 00:00:00 when there is no grid to ask.
      AVFILEFileInfo_S info{};
      if (m_pGrid) m_pGrid->GetFileInfo(m_nChannel, &info);
      m_pStrip->SetWindowText(EndOfFileText(info.nDuration));
      m_pStrip->SetTextColor(RGB(255, 0, 0));
      m_pStrip->show();
    }
  } else {
    m_pStrip->SetWindowText(QString());
    m_pStrip->hide();
    // wParam 0: the pane is free again and shows its idle picture.
    if (wParam == 0 && !m_bOpen) m_pView->SetEngineDrawing(false);
  }
  // Comes after the strip is shown or hidden, because its visibility decides the surface's height.
  // The engine is told last, when the new sizes are in place.
  UpdateOverlayPos();
  if (m_pGrid) m_pGrid->AdjustedWnd();
  return 0;
}

std::vector<CWndVideo::MenuItem> CWndVideo::ContextMenuItems() const {
  CSetting* settings = CSetting::GetInstance();
  // Playing already implies a grid, which is why the mirror entries below use m_pGrid without
  // another test.
  const bool playing = m_pGrid && m_pGrid->IsPlaying();
  const int wndNum = settings->GetWndNum();
  const int mode = settings->GetFilmMode();
  const MenuItem separator{0, 0, false};
  std::vector<MenuItem> items;
  if (playing) {
    items.push_back({ID_CLOSE, 64038, false});
    items.push_back(separator);
  }
  items.push_back({ID_LAYOUT_1, 10609, wndNum == 1});
  items.push_back({ID_LAYOUT_2, 10600, wndNum == 2});
  items.push_back({ID_LAYOUT_4, 10610, wndNum == 4});
  items.push_back({ID_LAYOUT_9, 10611, wndNum == 9});
  items.push_back(separator);
  // Product version 3 offers only the picture's own ratio; other versions offer the four modes.
  if (settings->GetProductVersion() == 3) {
    items.push_back({ID_MODE_OWN, 10639, mode == 0});
  } else {
    items.push_back({ID_MODE_FILL, 10638, mode == 1});
    items.push_back({ID_MODE_OWN, 10639, mode == 0});
    items.push_back({ID_MODE_16_9, 10646, mode == 2});
    items.push_back({ID_MODE_4_3, 10647, mode == 3});
  }
  if (playing) {
    items.push_back(separator);
    items.push_back({ID_MIRROR, 10643, m_pGrid->IsWndMirrored(m_nIndex)});
    items.push_back({ID_MIRROR_ALL, 10644, m_pGrid->IsAllMirrored()});
    items.push_back(separator);
    items.push_back({ID_VIDEO_INFO, 11062, false});
  }
  items.push_back(separator);
  items.push_back({ID_SETTINGS, 10601, false});
  items.push_back({ID_FULL_SCREEN, m_pGrid && m_pGrid->IsFullScreen() ? 10645 : 10620, false});
  return items;
}

void CWndVideo::OnCommand(int id) {
  CSetting* settings = CSetting::GetInstance();
  // The display mode is a shared setting, so the other panes have to be laid out again too. It is
  // stored even when there is no grid.
  auto setMode = [&](int mode) {
    settings->SetFilmMode(mode);
    if (m_pGrid) m_pGrid->RefreshAllPanes();
  };
  switch (id) {
    case ID_LAYOUT_1:
      if (m_pGrid) m_pGrid->ArrangeWnd(10);
      break;
    case ID_LAYOUT_4:
      if (m_pGrid) m_pGrid->ArrangeWnd(20);
      break;
    case ID_LAYOUT_9:
      if (m_pGrid) m_pGrid->ArrangeWnd(30);
      break;
    case ID_LAYOUT_2:
      if (m_pGrid) m_pGrid->ArrangeWnd(81);
      break;
    case ID_SETTINGS:
      if (m_pGrid) m_pGrid->ShowSettings();
      break;
    case ID_MODE_FILL:
      setMode(1);
      break;
    case ID_MODE_OWN:
      setMode(0);
      break;
    case ID_MODE_16_9:
      setMode(2);
      break;
    case ID_MODE_4_3:
      setMode(3);
      break;
    case ID_MIRROR:
      if (m_pGrid && m_pMainWnd) m_pGrid->FlipMirror(m_nIndex);
      break;
    case ID_MIRROR_ALL:
      if (m_pGrid && m_pMainWnd) m_pGrid->SetAllMirrored(!m_pGrid->IsAllMirrored());
      break;
    case ID_FULL_SCREEN:
      if (m_pGrid) m_pGrid->ToggleFullScreen();
      break;
    case ID_VIDEO_INFO:
      if (m_pGrid) m_pGrid->ShowVideoInfo(m_nIndex, m_nChannel);
      break;
    case ID_CLOSE:
      if (m_pGrid) m_pGrid->CloseWnd(m_nIndex);
      break;
    default:
      break;
  }
}

void CWndVideo::ClickView() {
  if (m_pGrid) m_pGrid->ClickView(m_nIndex);
}

void CWndVideo::DblClkView() {
  if (m_pGrid) m_pGrid->DblClkView(m_nIndex);
}

void CWndVideo::OpenContextMenu(const QPoint& globalPos) {
  // Selects the pane first, so the menu's entries and the chosen command apply to it.
  ClickView();
  QMenu menu(this);
  for (const MenuItem& item : ContextMenuItems()) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(LangText(item.textId));
    action->setData(item.id);
    // Only ticked entries are made checkable, and this must come before setChecked, which has no
    // effect on an action that is not checkable.
    action->setCheckable(item.checked);
    action->setChecked(item.checked);
  }
  // exec blocks until the menu closes and returns null when nothing was chosen.
  if (QAction* chosen = menu.exec(globalPos)) OnCommand(chosen->data().toInt());
}

void CWndVideo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CWndVideo::OnPaint(QPainter* painter) {
  painter->fillRect(rect(), Qt::black);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(m_bSelected ? QColor(255, 0, 50) : QColor(194, 194, 194));
  painter->setBrush(Qt::NoBrush);
  // The frame's left and top lines lie on pixel 1, inside the 2-pixel border LayoutSurface keeps
  // free, so the surface does not cover them.
  painter->drawRoundedRect(QRect(QPoint(1, 1), QPoint(width() - 3, height() - 3)), kCornerSize / 2.0,
                           kCornerSize / 2.0);
}

void CWndVideo::resizeEvent(QResizeEvent*) {
  if (width() <= 0 || height() <= 0) return;
  UpdateOverlayPos();
  SetRoundClientRgn(this, kCornerSize, kCornerSize);
}

// Reached on the frame and the black bars around the picture; presses on the picture go to
// CWndView, which ends in the same calls.
void CWndVideo::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) ClickView();
  else if (e->button() == Qt::RightButton) OpenContextMenu(e->globalPosition().toPoint());
}

void CWndVideo::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) DblClkView();
}
