/*
 * Lets the user draw rectangles over a still picture and turns them into mosaic regions. The
 * selection widget keeps the rectangles in its own pixels and changes them through mouse press,
 * move and release; after a finished edit it pixelates a fresh copy of the picture as the preview.
 * The dialog around it owns the controls and passes level, type and delete down, while the widget
 * enables the controls and sets them to the selected rectangle. GetMosaicList finally divides the
 * pixels by the size of the selection area, which OnInitDialog has to set first.
 */
#include "LunoqPlayer/convert/DlgAddMosaic.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "LunoqPlayer/convert/ConvertDialogCommon.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

constexpr int kQualityOffset = 0;  // inside the region's reserved bytes
constexpr int kFolderOffset = 4;
constexpr int kFolderBytes = 260;
// The 4 bytes of the quality and the 260 of the folder must fill the reserved bytes exactly, 264
// in all; a changed size stops the build here.
static_assert(kFolderOffset + kFolderBytes == sizeof(MosaicRegion::reserved));

// a * b / c in integers (0 for c 0).
int ScaleInt(int a, int b, int c) { return c == 0 ? 0 : static_cast<int>(static_cast<int64_t>(a) * b / c); }

// Widened before multiplying, so large sizes cannot overflow an int.
double Diagonal(int w, int h) { return std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h); }

}  // namespace

// Stores the quality and folder in the region's reserved bytes. memcpy is used because a byte
// array need not be aligned for an int. A folder is cut to 259 bytes so that a zero always
// follows, and a null folder is stored as empty.
void SetMosaicRegionOutput(MosaicRegion* region, int quality, const char* folder) {
  std::memcpy(region->reserved + kQualityOffset, &quality, sizeof(quality));
  std::memset(region->reserved + kFolderOffset, 0, kFolderBytes);
  if (folder) std::memcpy(region->reserved + kFolderOffset, folder, strnlen(folder, kFolderBytes - 1));
}

int MosaicRegionQuality(const MosaicRegion& region) {
  int quality;
  std::memcpy(&quality, region.reserved + kQualityOffset, sizeof(quality));
  return quality;
}

std::string MosaicRegionFolder(const MosaicRegion& region) {
  const char* folder = reinterpret_cast<const char*>(region.reserved + kFolderOffset);
  // The length is bounded by the field, so the read ends there even when no zero is found.
  return std::string(folder, strnlen(folder, kFolderBytes));
}

// Covers the part of rect inside the picture: black for a type other than 0, else blocks that take
// the colour of their top left pixel. Level 3 gives blocks of 9 pixels, so a width of 20 is split
// into 9, 9 and 2. Reading from the picture being painted works because the blocks do not overlap:
// a block's corner is still untouched when its turn comes.
void PixelateImageRect(QImage* picture, const QRect& rect, int level, int type) {
  const QRect r = rect.intersected(picture->rect());
  if (r.isEmpty()) return;
  QPainter painter(picture);
  if (type != 0) {
    painter.fillRect(r, Qt::black);
    return;
  }
  const int block = std::clamp(level, 1, 5) * 3;
  for (int y = r.top(); y <= r.bottom(); y += block)
    for (int x = r.left(); x <= r.right(); x += block)
      painter.fillRect(QRect(x, y, std::min(block, r.right() - x + 1), std::min(block, r.bottom() - y + 1)),
                       picture->pixelColor(x, y));
}

// ---- CDlgMosaicSelection --------------------------------------------------------------------

CDlgMosaicSelection::CDlgMosaicSelection(CDlgAddMosaic* owner) : QWidget(owner), m_pOwner(owner) {
  // Without tracking, Qt sends moves only while a button is down, and the cursor could not change
  // over the handles beforehand.
  setMouseTracking(true);
  // Qt then no longer clears the background, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Only stores the source; it must be called before OnInitDialog, which takes the picture once.
void CDlgMosaicSelection::SetSourceWnd(HWND pane, std::function<QImage()> snapshot) {
  m_hSource = pane;
  m_snapshot = std::move(snapshot);
}

bool CDlgMosaicSelection::OnInitDialog() {
  if (m_hSource && m_hSource->IsAlive() && m_snapshot) {
    m_captured = m_snapshot().convertToFormat(QImage::Format_RGB32);
    m_preview = m_captured.copy();
    m_nPicWidth = m_captured.width();
    m_nPicHeight = m_captured.height();
  }
  ShowNoSelection();
  return true;
}

void CDlgMosaicSelection::resizeEvent(QResizeEvent*) { OnSize(width(), height()); }

void CDlgMosaicSelection::OnSize(int cx, int cy) {
  if (cx <= 0 || cy <= 0 || !m_hSource || !m_hSource->IsAlive()) return;
  int sw = 0, sh = 0;
  if (!m_hSource->GetClientSize(&sw, &sh) || sw <= 0 || sh <= 0) return;
  // Scales the smallest rectangle with the diagonals, so it keeps its proportion to the pane: a
  // 640x480 widget (diagonal 800) over a 1280x960 pane (1600) gets half of kDefaultMinimum. It
  // never falls below 1.
  const int minimum = static_cast<int>(kDefaultMinimum * Diagonal(cx, cy) / Diagonal(sw, sh));
  m_nMinWidth = m_nMinHeight = std::max(minimum, 1);
}

// The order of the points is a contract: 0 to 2 run along the top, 3 and 4 are left and right, 5
// to 7 run along the bottom. ResizeSelected and UpdateCursor decide by these numbers. Without a
// selection the list is empty, so HitTestHandle answers -1.
std::vector<QRect> CDlgMosaicSelection::GetResizeHandleRects() const {
  std::vector<QRect> out;
  if (m_nSelected < 0) return out;
  const MosaicRect& s = m_rects[m_nSelected];
  const int left = s.left + 1, top = s.top + 1, right = s.right - 1, bottom = s.bottom - 1;
  const int mx = left + (right - left) / 2, my = top + (bottom - top) / 2;
  const QPoint points[8] = {{left, top}, {mx, top},      {right, top}, {left, my},
                            {right, my}, {left, bottom}, {mx, bottom}, {right, bottom}};
  for (const QPoint& p : points)
    out.emplace_back(QPoint(p.x() - kHandleHalf, p.y() - kHandleHalf),
                     QPoint(p.x() + kHandleHalf, p.y() + kHandleHalf));
  return out;
}

int CDlgMosaicSelection::HitTestHandle(const QPoint& p) const {
  const std::vector<QRect> handles = GetResizeHandleRects();
  for (size_t i = 0; i < handles.size(); ++i)
    if (handles[i].contains(p)) return static_cast<int>(i);
  return -1;
}

QPoint CDlgMosaicSelection::Clamp(const QPoint& p) const {
  // The upper bounds are width and height themselves, not one less, so a rectangle can reach the
  // full edge and come out as the fraction 1.
  return QPoint(std::clamp(p.x(), 0, width()), std::clamp(p.y(), 0, height()));
}

void CDlgMosaicSelection::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (m_preview.isNull() || m_nPicWidth <= 0) return;
  // The picture fills the width and keeps its aspect: 1920x1080 in a widget 640 wide is drawn 360
  // high.
  painter.drawImage(QRect(0, 0, width(), ScaleInt(width(), m_nPicHeight, m_nPicWidth)), m_preview);
  for (size_t i = 0; i < m_rects.size(); ++i) {
    const MosaicRect& r = m_rects[i];
    painter.setPen(QPen(static_cast<int>(i) == m_nSelected ? QColor(255, 255, 0) : QColor(255, 0, 0), 3));
    painter.setBrush(Qt::NoBrush);
    // While a rectangle is being drawn up or to the left its sides are still swapped, hence
    // normalized.
    painter.drawRect(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)).normalized());
  }
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  for (const QRect& h : GetResizeHandleRects()) painter.drawRect(h);
}

void CDlgMosaicSelection::RebuildPreview() {
  if (m_captured.isNull() || width() <= 0 || height() <= 0) {
    update();
    return;
  }
  // Starts from the untouched capture each time; otherwise the mosaic would pile up and stay
  // behind where a rectangle has been moved away.
  m_preview = m_captured.copy();
  const int cw = width(), ch = ScaleInt(width(), m_nPicHeight, m_nPicWidth);
  for (const MosaicRect& r : m_rects) {
    const int l = ScaleInt(r.left, m_nPicWidth, cw), rr = ScaleInt(r.right, m_nPicWidth, cw);
    const int t = ScaleInt(r.top, m_nPicHeight, ch), b = ScaleInt(r.bottom, m_nPicHeight, ch);
    // A QRect made of two points includes both, hence the -1. With a picture 1920 wide shown at
    // 640, the sides 100 and 200 become 300 and 600, and the pixels 300 to 599 are covered.
    PixelateImageRect(&m_preview, QRect(QPoint(l, t), QPoint(rr - 1, b - 1)), r.level, r.type);
  }
  update();
}

void CDlgMosaicSelection::OnLButtonDown(const QPoint& p) {
  if (m_nSelected >= 0) {
    m_nActiveHandle = HitTestHandle(p);
    // A handle reaches outside the rectangle, so it is tested as well as the inside. A press
    // anywhere else starts a new rectangle, even on top of another one; FinishNewRect sorts out
    // whether it was just a click.
    if (m_rects[m_nSelected].Contains(p) || m_nActiveHandle >= 0) {
      if (m_nActiveHandle < 0) m_bMoving = 1;
      m_dragStart = m_lastPoint = p;
      UpdateCursor(p);
      return;
    }
  }
  MosaicRect r;
  r.level = 3;
  r.type = m_nCurrentType;
  r.left = p.x();
  r.top = p.y();
  m_rects.push_back(r);
  m_bDrawing = 1;
}

void CDlgMosaicSelection::OnMouseMove(const QPoint& p, bool leftDown) {
  UpdateCursor(p);
  if (!leftDown) return;
  if (m_nActiveHandle >= 0) {
    ResizeSelected(p);
  } else if (m_bMoving) {
    MoveSelected(p);
  } else if (m_bDrawing && !m_rects.empty()) {
    // With the mouse grabbed, positions outside the widget arrive too and are pulled back to its
    // edge. The mosaic itself waits for the release; until then only the outline is redrawn.
    const QPoint c = Clamp(p);
    m_rects.back().right = c.x();
    m_rects.back().bottom = c.y();
    update();
  }
}

void CDlgMosaicSelection::OnLButtonUp(const QPoint& p) {
  // The moves have already changed the rectangle, so the release only ends the drag.
  if (m_bMoving || m_nActiveHandle >= 0) {
    m_bMoving = 0;
    m_lastPoint = p;
    m_nActiveHandle = -1;
    return;
  }
  if (m_bDrawing) {
    m_bDrawing = 0;
    FinishNewRect(p);
  }
}

// Ends a drawing. The sides are put in order and a rectangle of at least the minimum size is kept
// and selected. A smaller one counts as a click: it is removed, and the first rectangle in the
// list under the pointer is selected, or none.
void CDlgMosaicSelection::FinishNewRect(const QPoint& p) {
  if (m_rects.empty()) return;
  MosaicRect& r = m_rects.back();
  const QPoint c = Clamp(p);
  r.right = c.x();
  r.bottom = c.y();
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  if (r.Width() >= m_nMinWidth && r.Height() >= m_nMinHeight) {
    m_nSelected = static_cast<int>(m_rects.size()) - 1;
    ShowSelection();
    RebuildPreview();
    return;
  }
  m_rects.pop_back();
  m_nSelected = -1;
  for (size_t i = 0; i < m_rects.size(); ++i)
    if (m_rects[i].Contains(p)) {
      m_nSelected = static_cast<int>(i);
      break;
    }
  if (m_nSelected >= 0) ShowSelection();
  else ShowNoSelection();
  update();
}

void CDlgMosaicSelection::MoveSelected(const QPoint& p) {
  if (m_nSelected < 0) return;
  MosaicRect& r = m_rects[m_nSelected];
  const int dx = p.x() - m_lastPoint.x(), dy = p.y() - m_lastPoint.y();
  // Follows the pointer even while an edge holds the rectangle back, so it moves again as soon as
  // the pointer turns round.
  m_lastPoint = p;
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
  // The size is taken before the edges are corrected, so a move never shrinks the rectangle: 600
  // to 660 in a widget 640 wide becomes 580 to 640.
  const int w = r.Width(), h = r.Height();
  if (r.left < 0) r.left = 0, r.right = w;
  if (r.top < 0) r.top = 0, r.bottom = h;
  if (r.right > width()) r.right = width(), r.left = width() - w;
  if (r.bottom > height()) r.bottom = height(), r.top = height() - h;
  RebuildPreview();
}

void CDlgMosaicSelection::ResizeSelected(const QPoint& p) {
  if (m_nSelected < 0) return;
  MosaicRect& r = m_rects[m_nSelected];
  const int h = m_nActiveHandle;
  if (h == 0 || h == 3 || h == 5) r.left = p.x();
  if (h == 2 || h == 4 || h == 7) r.right = p.x();
  if (h == 0 || h == 1 || h == 2) r.top = p.y();
  if (h == 5 || h == 6 || h == 7) r.bottom = p.y();
  r.left = std::clamp(r.left, 0, width());
  r.right = std::clamp(r.right, 0, width());
  r.top = std::clamp(r.top, 0, height());
  r.bottom = std::clamp(r.bottom, 0, height());
  // Only the dragged side gives way, measured from the opposite one, so the rectangle cannot turn
  // inside out. With a minimum of 20 and sides 100 and 200, pulling the right side to 90 leaves it
  // at 120.
  if (r.Width() < m_nMinWidth) {
    if (h == 0 || h == 3 || h == 5) r.left = r.right - m_nMinWidth;
    if (h == 2 || h == 4 || h == 7) r.right = r.left + m_nMinWidth;
  }
  if (r.Height() < m_nMinHeight) {
    if (h == 0 || h == 1 || h == 2) r.top = r.bottom - m_nMinHeight;
    if (h == 5 || h == 6 || h == 7) r.bottom = r.top + m_nMinHeight;
  }
  RebuildPreview();
}

void CDlgMosaicSelection::UpdateCursor(const QPoint& p) {
  if (m_nSelected < 0) return;
  // During a resize the grabbed handle keeps its cursor even when the pointer runs ahead of it.
  const int h = m_nActiveHandle >= 0 ? m_nActiveHandle : HitTestHandle(p);
  switch (h) {
    case 1:
    case 6:
      setCursor(Qt::SizeVerCursor);
      return;
    case 2:
    case 5:
      setCursor(Qt::SizeBDiagCursor);
      return;
    case 3:
    case 4:
      setCursor(Qt::SizeHorCursor);
      return;
    case 0:
    case 7:
      setCursor(Qt::SizeFDiagCursor);
      return;
    default:
      if (m_rects[m_nSelected].Contains(p)) setCursor(Qt::SizeAllCursor);
  }
}

// Enables what acts on a selected rectangle and shows its values. The type box is not among these
// controls, because it also sets the type of the next rectangle to be drawn.
void CDlgMosaicSelection::ShowSelection() {
  if (!m_rects.empty()) m_pOwner->EnableControl(CDlgAddMosaic::kOk, true);
  for (int id : {CDlgAddMosaic::kDelete, CDlgAddMosaic::kLevel, CDlgAddMosaic::kLevelLabel})
    m_pOwner->EnableControl(id, true);
  if (m_nSelected >= 0) {
    m_pOwner->SelectLevel(m_rects[m_nSelected].level);
    m_pOwner->SelectType(m_rects[m_nSelected].type);
  }
}

void CDlgMosaicSelection::ShowNoSelection() {
  // OK depends on there being a rectangle at all, not on one being selected.
  if (m_rects.empty()) m_pOwner->EnableControl(CDlgAddMosaic::kOk, false);
  for (int id : {CDlgAddMosaic::kDelete, CDlgAddMosaic::kLevel, CDlgAddMosaic::kLevelLabel})
    m_pOwner->EnableControl(id, false);
}

void CDlgMosaicSelection::DeleteSelected() {
  if (m_nSelected < 0) return;
  m_rects.erase(m_rects.begin() + m_nSelected);
  // Reset before the calls below, since the old index may now lie past the end of the list.
  m_nSelected = -1;
  ShowNoSelection();
  RebuildPreview();
}

void CDlgMosaicSelection::SetSelectedLevel(int level) {
  if (m_nSelected < 0) return;
  m_rects[m_nSelected].level = std::clamp(level, 1, 5);
  RebuildPreview();
}

void CDlgMosaicSelection::SetCurrentType(int type) {
  // Takes effect for rectangles drawn from now on; existing ones keep theirs. An index of -1,
  // which a combo box reports when nothing is chosen, is ignored.
  if (type == 0 || type == 1) m_nCurrentType = type;
}

void CDlgMosaicSelection::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The grab makes sure the release arrives here even when the button is let go outside the
  // widget.
  grabMouse();
  OnLButtonDown(e->position().toPoint());
}

void CDlgMosaicSelection::mouseMoveEvent(QMouseEvent* e) {
  // Move events carry no single button, so the set of held buttons is asked.
  OnMouseMove(e->position().toPoint(), e->buttons() & Qt::LeftButton);
}

void CDlgMosaicSelection::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  releaseMouse();
  OnLButtonUp(e->position().toPoint());
}

// ---- CDlgAddMosaic ----------------------------------------------------------------------------

CDlgAddMosaic::CDlgAddMosaic(QWidget* parent) : CDlgPopupBase(kTemplateId, parent), m_selection(this) {}

int CDlgAddMosaic::OnCreateClient() {
  auto make = [this](auto* control, int id) {
    // EnableControl finds the controls by these ids.
    lunoq::ui::SetControlId(control, id);
    return control;
  };
  m_pLevelLabel = make(new QLabel(this), kLevelLabel);
  m_pLevel = make(new CSkinComboBox(this), kLevel);
  m_pTypeLabel = make(new QLabel(this), kTypeLabel);
  m_pType = make(new CSkinComboBox(this), kType);
  m_pDelete = make(new CCxTextButton(this), kDelete);
  m_pOk = make(new CCxTextButton(this), kOk);
  m_pCancel = make(new CCxTextButton(this), kCancel);
  for (CCxTextButton* b : {m_pDelete, m_pOk, m_pCancel}) {
    b->LoadImages();
    b->setFixedSize(80, 26);
  }
  QObject::connect(m_pDelete, &QPushButton::clicked, this, [this] { OnBnClickedDelete(); });
  QObject::connect(m_pOk, &QPushButton::clicked, this, [this] { accept(); });
  QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
  QObject::connect(m_pLevel, &QComboBox::currentIndexChanged, this, [this](int i) { OnLevelChanged(i); });
  QObject::connect(m_pType, &QComboBox::currentIndexChanged, this, [this](int i) { OnTypeChanged(i); });
  resize(640, 480);
  return 0;
}

bool CDlgAddMosaic::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  setWindowTitle(LangText(20110) + " " + LangText(11246));
  m_pOk->SetText(LangText(10001));
  m_pCancel->SetText(LangText(10003));
  m_pDelete->SetText(LangText(11250));
  m_pLevelLabel->setText(LangText(11249));
  m_pTypeLabel->setText(LangText(11260));
  // Has to run after the controls exist, since it disables some of them, and before the layout
  // below, which needs the picture's size.
  m_selection.OnInitDialog();
  // As wide as the client area, at the picture's aspect; a pane that gave
  // no picture is shown at 4:3 (its width alone says nothing).
  const int w = width();
  const int h =
      m_selection.PictureWidth() > 0 ? ScaleInt(w, m_selection.PictureHeight(), m_selection.PictureWidth()) : w * 3 / 4;
  m_selection.setGeometry(0, kTitleHeight, w, h);
  m_selection.show();
  // GetMosaicList divides by this size; while it is empty, no regions are returned.
  m_rcSelection = QRect(0, 0, w, h);
  const int row = kTitleHeight + h + 8;
  int x = 10;
  for (QWidget* c : std::initializer_list<QWidget*>{m_pLevelLabel, m_pLevel, m_pTypeLabel, m_pType}) {
    c->adjustSize();
    if (c == m_pLevel || c == m_pType) c->resize(c == m_pType ? 120 : 60, 24);
    c->move(x, row + 1);
    x += c->width() + 8;
  }
  // The buttons are 80 wide and placed from the right with gaps of 10: at a width of 640 they
  // start at 550, 460 and 370.
  m_pCancel->move(w - 90, row);
  m_pOk->move(w - 180, row);
  m_pDelete->move(w - 270, row);
  resize(w, row + 26 + 8 + kBottomHeight);
  {
    // Filling the boxes changes their index, which would otherwise run the change handlers during
    // set-up.
    const QSignalBlocker a(m_pLevel), b(m_pType);
    for (int i = 1; i <= 5; ++i) m_pLevel->addItem(QString::asprintf("%d", i));
    // Index 2 is level 3, the level a new rectangle starts with.
    m_pLevel->setCurrentIndex(2);
    m_pType->addItem(LangText(11261));
    m_pType->addItem(LangText(11262));
    m_pType->setCurrentIndex(0);
  }
  return true;
}

void CDlgAddMosaic::EnableControl(int id, bool enable) {
  if (QWidget* w = lunoq::ui::GetDlgItem(this, id)) w->setEnabled(enable);
}

void CDlgAddMosaic::SelectLevel(int level) {
  if (m_pLevel && level >= 1 && level <= m_pLevel->count()) {
    // Blocked because the box only mirrors the rectangle here; the signal would write the level
    // back and rebuild the preview.
    const QSignalBlocker block(m_pLevel);
    m_pLevel->setCurrentIndex(level - 1);
  }
}

void CDlgAddMosaic::SelectType(int type) {
  if (m_pType && type >= 0 && type < m_pType->count()) {
    const QSignalBlocker block(m_pType);
    m_pType->setCurrentIndex(type);
  }
}

void CDlgAddMosaic::OnBnClickedDelete() { m_selection.DeleteSelected(); }

void CDlgAddMosaic::OnLevelChanged(int index) {
  // The levels start at 1 and the box at 0, the reverse of SelectLevel.
  if (m_selection.HasSelection()) m_selection.SetSelectedLevel(index + 1);
}

void CDlgAddMosaic::OnTypeChanged(int index) { m_selection.SetCurrentType(index); }

// Appends one region per rectangle to out without clearing it. The sides become fractions of the
// selection area, so they do not depend on the picture's real size: in an area 640 wide, the sides
// 160 and 320 give 0.25 and 0.5.
void CDlgAddMosaic::GetMosaicList(std::vector<MosaicRegion>& out) const {
  if (m_rcSelection.isEmpty()) return;
  const float w = static_cast<float>(m_rcSelection.width()), h = static_cast<float>(m_rcSelection.height());
  CSetting* setting = CSetting::GetInstance();
  const std::string folder = setting->GetMosaicOutputFolder();
  for (const MosaicRect& r : m_selection.Rects()) {
    MosaicRegion region = {};
    region.flag = r.type;
    region.blockSize = r.level;
    SetMosaicRegionOutput(&region, setting->GetMosaicOutputQuality(), folder.c_str());
    region.left = static_cast<float>(r.left) / w;
    region.top = static_cast<float>(r.top) / h;
    region.right = static_cast<float>(r.right) / w;
    region.bottom = static_cast<float>(r.bottom) / h;
    out.push_back(region);
  }
}
