/*
 * Places the page's child panes, draws its frame and drives the loading overlay while a list
 * sorts. The constructor sets the font, takes the starting size from it and creates the children;
 * from then on a resize runs LayoutChildren, which ends by asking for a repaint, and a paint runs
 * DrawFrame. DrawFrame looks up the two tabs on each paint, so no tab position is stored here that
 * could go stale.
 */
#include "LunoqPlayer/files/DlgPanelFile.h"

#include <QPainter>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/files/DlgFileType.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/playback/DlgPreview.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/WndCalendar.h"

namespace {

constexpr int kTextLoading = 70005;

// Red sits in the lowest byte and blue in the third, so 0x0000FF gives pure red, the reverse of
// QRgb's order.
QColor Colour(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

}  // namespace

// ---- CMyListMsgListener --------------------------------------------------------------------

CMyListMsgListener* CMyListMsgListener::Instance() {
  static CMyListMsgListener s_listener;
  return &s_listener;
}

bool CMyListMsgListener::OnSortBegin(CXListCtrl*) {
  if (CShowLoading* loading = CShowLoading::Instance()) loading->SetTextId(kTextLoading);
  return true;
}

void CMyListMsgListener::OnSortEnd(CXListCtrl*) {
  if (CShowLoading* loading = CShowLoading::Instance()) loading->Finish();
}

// ---- CDlgPanelFile -------------------------------------------------------------------------

CDlgPanelFile::CDlgPanelFile(QWidget* parent) : QWidget(parent) {
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  // The units are measured from the font, so the font must be set before this line or the size
  // would be worked out for a different one.
  const lunoq::ui::CDialogUnits du(font());
  resize(du.X(187), du.Y(94));
  CreateChildren();
}

CDlgPanelFile::~CDlgPanelFile() = default;

void CDlgPanelFile::CreateChildren() {
  m_pPreview = new CDlgPreview(this);
  m_pPreview->show();
  m_pCalendar = new CWndCalendar(this);
  lunoq::ui::SetControlId(m_pCalendar, kIdCalendar);
  m_pCalendar->hide();
  m_pFileType = new CDlgFileType(this);
  m_pFileType->show();
  m_pChannel = new CDlgFileChannel(this);
  m_pChannel->show();
  m_hChannel = lunoq::ui::HandleOf(m_pChannel);
}

void CDlgPanelFile::EnableControls(bool enable) { m_pFileType->EnableControls(enable); }

void CDlgPanelFile::PostRefreshChannelBars() {
  PostMessage(static_cast<HWND>(m_hChannel), WM_REFRESH_CHANNEL_BARS, 0, 0);
}

void CDlgPanelFile::LayoutChildren() {
  // A resize that arrives before CreateChildren has run finds no children to place.
  if (!m_pFileType) return;
  const QRect c = rect();
  const int w = m_pFileType->width();
  // The selector keeps its own width and the rest is shared out. With a 1000 by 700 panel and a
  // selector 250 wide, the strip gets 250,0 750x200 and the preview 250,200 750x500.
  m_pFileType->setGeometry(c.left(), c.top(), w, c.height());
  m_pChannel->setGeometry(c.left() + w, c.top(), std::max(0, c.width() - w), kStripHeight);
  // A panel lower than the strip leaves the preview no visible area.
  m_pPreview->setGeometry(c.left() + w, c.top() + kStripHeight, std::max(0, c.width() - w),
                          std::max(0, c.height() - kStripHeight));
  update();
}

void CDlgPanelFile::DrawFrame(QPainter* painter) {
  // Client rectangle with right and bottom outside, as the frame counts them.
  const int L = 0, T = 0, R = width(), B = height();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  // 1, 2. The two lower corners as bare quarter arcs.
  DrawArc(painter, kFrameColour, L + 4, B - 4, 5, 180.0f, 90.0f);
  DrawArc(painter, kFrameColour, R - 3, B - 6, 5, 270.0f, 90.0f);
  // 3. The top edge, open under the "File" tab.
  // The top bar given, else the one of the panel's window.
  QWidget* top = m_pTop ? m_pTop : (window() != this ? window() : nullptr);
  QWidget* file = top ? lunoq::ui::GetDlgItem(top, kIdFileTab) : nullptr;
  QWidget* video = top ? lunoq::ui::GetDlgItem(top, kIdVideoTab) : nullptr;
  painter->setPen(Colour(kFrameColour));
  if (file) {
    // The tab is not a child of this panel, so both origins are mapped to the common window and
    // subtracted. A tab at x 300 and a panel at x 100 give a left edge of 200 here. mapTo needs
    // window() to be an ancestor of the tab as well.
    const QRect f(file->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0)), file->size());
    painter->drawLine(L, T + 1, f.left(), T + 1);
    painter->drawLine(f.left() + f.width(), T + 1, R, T + 1);
  } else {
    painter->drawLine(L, T + 1, R, T + 1);
  }
  // 4. The bottom pixel row of the "Video" tab.
  if (video) {
    const QRect v(video->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0)), video->size());
    // Last pixel row of the tab in panel coordinates: a top of -30 and a height of 32 give row 1,
    // the row of the top edge. The two end pixels are filled last so that they stay in the frame
    // colour.
    const int row = v.top() + v.height() - 1;
    painter->fillRect(QRect(v.left(), row, v.width(), 1), Colour(kVideoTabColour));
    painter->fillRect(QRect(v.left(), row, 1, 1), Colour(kFrameColour));
    painter->fillRect(QRect(v.left() + v.width() - 1, row, 1, 1), Colour(kFrameColour));
  }
  painter->restore();
}

void CDlgPanelFile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawFrame(&painter);
}

void CDlgPanelFile::resizeEvent(QResizeEvent*) { LayoutChildren(); }
