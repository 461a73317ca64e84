/*
 * Draws a time plot with a ruler, a movable time cursor and two optional scroll bars, and turns
 * mouse, wheel and scroll input into changes of one shared m_timeScale. Layout derives the
 * rectangles from the widget size, the shown bars and the label width; painting, hit testing and
 * invalidation then read them. When the scale's view changes, the cursor pixel is recomputed
 * first, then NotifyRangeChanged informs the derived window, then the axes are invalidated.
 * paintEvent leads to OnPaint, which calls the virtual DrawPlot after the ruler and before the
 * cursor.
 */
#include "LunoqPlayer/windows/WndCurveBase.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/services/Messages.h"
#include "helper/Helpers.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

// RECT keeps right and bottom outside, while a QRect built from two points includes both, hence
// the minus one: {0, 0, 10, 5} becomes a QRect 10 wide and 5 high.
QRect ToQRect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

std::string ThemeFile(const char* relative) { return std::string(GetModuleFolder()) + "Theme/" + relative; }

}  // namespace

CWndCurveBase::CWndCurveBase(QWidget* parent) : QWidget(parent), m_timers(this, [this](uintptr_t id) { OnTimer(id); }) {
  setMouseTracking(false);
  setFocusPolicy(Qt::ClickFocus);
  HWND self = lunoq::ui::HandleOf(this);
  m_pHScroll = new CWndSliderEx(this, kIdHScroll);
  m_pHScroll->setGeometry(QRect());
  m_pHScroll->SetNotify(self, WM_CURVE_SCROLL_SET, WM_CURVE_SCROLL_TRACK);
  m_pHScroll->SetPos(0);
  // m_bHScrollShown starts at 1, so this call passes the equality check in ShowHScroll and does
  // hide the bar. It also runs Layout before m_pVScroll exists, which works because Layout uses
  // that pointer only while m_bVScrollShown is nonzero.
  ShowHScroll(false);

  m_pVScroll = new CWndPickerSlider(this, kIdVScroll);
  m_pVScroll->setGeometry(QRect());
  m_pVScroll->hide();
  m_pVScroll->SetNotify(self, WM_CURVE_SCROLL_SET, WM_CURVE_SCROLL_TRACK);
  m_pVScroll->SetRange(0, 4);

  m_imgCursor.Load(ThemeFile("curve/time_scale_thumb.png"));
  m_pHScroll->SetBkImages(ThemeFile("slider/slider_bk_left.jpg"), ThemeFile("slider/slider_bk_mid.jpg"),
                          ThemeFile("slider/slider_bk_right.jpg"));
  m_pHScroll->SetThumbImages(ThemeFile("slider/slider_thumb_left.png"), ThemeFile("slider/slider_thumb_mid.png"),
                             ThemeFile("slider/slider_thumb_right.png"));
  lunoq::ui::AddMessage(this, WM_CURVE_SCROLL_SET, &CWndCurveBase::OnCurveScrollSet);
  lunoq::ui::AddMessage(this, WM_CURVE_SCROLL_TRACK, &CWndCurveBase::OnCurveScrollTrack);
  Layout();
}

CWndCurveBase::~CWndCurveBase() {
  m_timers.KillAll();
  m_imgCursor.Release();
}

RECT CWndCurveBase::ClientRECT() const { return RECT{0, 0, width(), height()}; }

void CWndCurveBase::InvalidateRECT(const RECT& rect) {
  if (rect.right > rect.left && rect.bottom > rect.top) update(ToQRect(rect));
}

// ---- slots ----

void CWndCurveBase::DrawPlot(QPainter* painter, const RECT* graph, double, double) {
  painter->save();
  painter->setPen(QPen(Qt::black, 0));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(ToQRect(*graph), 3.5, 3.5);
  painter->restore();
}

void CWndCurveBase::OnXRangeChanged(double, double) {}

QString CWndCurveBase::FormatTimeText(double, const QPoint*) { return m_timeScale.GetCursorText(); }

void CWndCurveBase::DrawBackground(QPainter* painter, const RECT* client) {
  const int h = client->bottom - client->top;
  const int upper = static_cast<int>(h * 0.4);
  FillRectColor(painter, QRect(client->left, client->top, client->right - client->left, upper), 0xFFFFFF);
  GradientFillV(painter, QRect(client->left, client->top + upper, client->right - client->left, h - upper), 0xFFFFFF,
                0xE8E8E8);
}

void CWndCurveBase::OnPlotClick(double, const QPoint*) {}

void CWndCurveBase::OnRowScroll(int) {}

// A position counts ruler divisions from midnight, and the scale is given the right end of the
// view, hence the added span. With a span of 3600 in 6 divisions, step is 600 and position 3 gives
// 3600 + 1800 = 5400.
void CWndCurveBase::ScrollToPos(int position) {
  const CDrawTimeScale::Level& level = CDrawTimeScale::LevelInfo(m_timeScale.GetLevel());
  const int step = level.span / level.divisions;
  m_timeScale.ScrollToEnd(level.span + position * step);
  UpdateCursorX();
  NotifyRangeChanged();
  InvalidateAxes();
}

// ---- operations ----

void CWndCurveBase::SetTimeInfo(const AVFILEFileInfo_S* info) {
  if (!info) return;
  m_stBegin = info->stStart;
  m_nBeginSecond = m_stBegin.wHour * 3600 + m_stBegin.wMinute * 60 + m_stBegin.wSecond;
  m_llBaseTime = info->llFirstTime;
  m_nDuration = info->nDuration / 1000;
  UpdateCursorText();
}

void CWndCurveBase::UpdateTimeAxis() {
  SetTimeRange(static_cast<unsigned>(m_nBeginSecond), static_cast<unsigned>(m_nBeginSecond + m_nDuration));
  SetCursorTime(m_nBeginSecond);
  UpdateCursorText();  // the text follows the cursor to the group's begin
  UpdateCursorX();
  ShowZoomHint();
  NotifyRangeChanged();
  InvalidateAxes();
}

void CWndCurveBase::SetTimeRange(unsigned begin, unsigned end) { m_timeScale.ZoomLevelForSeconds(begin, end); }

void CWndCurveBase::SetCursorTime(int second) {
  m_timeScale.SetCursorTime(second);
  SetCursorX(m_timeScale.TimeToX());
}

void CWndCurveBase::UpdateCursorText() {
  // The mouse handlers pass the real mouse point to FormatTimeText; an update from code has none,
  // so an override receives (0, 0) here.
  const QPoint origin(0, 0);
  m_strCursorText = FormatTimeText(m_timeScale.GetCursorTime(), &origin);
  InvalidateRECT(m_rcCursorText);
}

void CWndCurveBase::UpdateCursorX() {
  const int x = m_timeScale.TimeToX();
  if (x != m_nCursorX) SetCursorX(x);
}

void CWndCurveBase::ShowZoomHint() {
  // Killing the timer first restarts the delay, so during a run of wheel steps the hint stays up
  // until kHintMs after the last one.
  m_timers.KillTimer(kTimerHint);
  m_bHintVisible = 1;
  InvalidateRECT(m_rcHint);
  m_timers.SetTimer(kTimerHint, kHintMs);
}

void CWndCurveBase::OnTimer(uintptr_t id) {
  if (id != kTimerHint) return;
  m_timers.KillTimer(kTimerHint);
  m_bHintVisible = 0;
  InvalidateRECT(m_rcHint);
}

void CWndCurveBase::NotifyRangeChanged() {
  int begin = 0, end = 0;
  m_timeScale.GetRange(&begin, &end);
  // Several steps of one operation may call this, and the stored whole-second range keeps
  // OnXRangeChanged from running again for the same view. The stored pair starts as 0, 0.
  if (begin == m_nLastBegin && end == m_nLastEnd) return;
  m_nLastBegin = begin;
  m_nLastEnd = end;
  OnXRangeChanged(m_timeScale.GetBeginTime(), m_timeScale.GetEndTime());
}

void CWndCurveBase::InvalidateAxes() {
  InvalidateRECT(m_rcContent);
  InvalidateRECT(m_rcCorner);
  InvalidateRECT(RECT{m_rcContent.left, m_rcCorner.top, m_rcContent.left + 70, m_rcCorner.bottom});
}

void CWndCurveBase::InvalidatePlot() { InvalidateRECT(m_rcGraph); }

void CWndCurveBase::ShowHScroll(bool show) {
  if (static_cast<int>(show) == m_bHScrollShown) return;
  m_bHScrollShown = show ? 1 : 0;
  m_pHScroll->setVisible(show);
  Layout();
  InvalidateAxes();
}

void CWndCurveBase::ShowVScroll(bool show) {
  if (static_cast<int>(show) == m_bVScrollShown) return;
  m_bVScrollShown = show ? 1 : 0;
  m_pVScroll->setVisible(show);
  Layout();
  InvalidateAxes();
}

void CWndCurveBase::SetLabelWidth(int pixels) {
  if (pixels == m_nLabelWidth) return;
  m_nLabelWidth = pixels;
  Layout();
  update();
}

void CWndCurveBase::UpdateHScroll() {
  const CDrawTimeScale::Level& level = CDrawTimeScale::LevelInfo(m_timeScale.GetLevel());
  const int step = level.span / level.divisions;
  // Worked example for a span of 3600 in 6 divisions: step is 600, rangeMax 6 * 24 = 144 and page
  // 6. A cursor at 36000 s gives position 60, so the view starts at the cursor. The cap of 138
  // makes the last view end at 3600 + 138 * 600 = 86400, the end of the day. A level that spans
  // the whole day has page equal to rangeMax, and the bar is hidden.
  const int rangeMax = level.divisions * (CDrawTimeScale::kDaySeconds / level.span);
  const int page = level.divisions;
  const int position = std::min(rangeMax - page, static_cast<int>(m_timeScale.XToTime(m_nCursorX)) / step);
  m_pHScroll->SetRange(0, rangeMax);
  m_pHScroll->SetPage(page);
  m_pHScroll->SetPos(position);
  ScrollToPos(m_pHScroll->GetPos());
  ShowHScroll(page < rangeMax);
  update();
}

void CWndCurveBase::ZoomIn() {
  m_timeScale.ZoomIn();
  OnZoomed();
}

void CWndCurveBase::ZoomOut() {
  m_timeScale.ZoomOut();
  OnZoomed();
}

void CWndCurveBase::OnZoomed() {
  // The cursor pixel must be refreshed before UpdateHScroll, which reads the time back from
  // m_nCursorX; a pixel from the old level would scroll to the wrong place. UpdateHScroll goes
  // through ScrollToPos and so may notify a second, shifted range.
  UpdateCursorX();
  ShowZoomHint();
  NotifyRangeChanged();
  UpdateHScroll();
  InvalidateAxes();
}

intptr_t CWndCurveBase::OnCurveScrollSet(uintptr_t barId, intptr_t position) {
  if (barId == kIdHScroll) ScrollToPos(static_cast<int>(position));
  else OnRowScroll(static_cast<int>(position));
  return 0;
}

intptr_t CWndCurveBase::OnCurveScrollTrack(uintptr_t barId, intptr_t position) {
  if (barId == kIdHScroll) ScrollToPos(static_cast<int>(position));
  else if (barId == kIdVScroll) OnRowScroll(static_cast<int>(position));
  return 0;
}

// ---- layout and painting ----

void CWndCurveBase::Layout() {
  const RECT c = ClientRECT();
  // An empty client area keeps the previous rectangles, so nothing is computed with negative sizes
  // before the widget has a size.
  if (c.right <= c.left || c.bottom <= c.top) return;
  int h = QFontMetrics(CreateUIFontOfHeight(12, 400)).boundingRect(QString::fromUtf8("ABC中文")).height();
  if (h < 1) h = 20;
  const int hs = m_bHScrollShown ? 12 : 0;
  const int vs = m_bVScrollShown ? 12 : 0;
  // Example for an 800 x 300 client without bars and a label width of 70: content is 0, 0, 780,
  // 300, plot 70, 4, 780, 290, ruler 70, 9, 780, 29, and the graph is the plot from y 33 down. The
  // 20 pixels at the right stay free even without a vertical bar; each shown bar takes 12 more.
  m_rcContent = RECT{c.left, c.top, c.right - (vs + 20), c.bottom - hs};
  m_rcPlot = RECT{c.left + m_nLabelWidth, c.top + 4, c.right - (vs + 20), c.bottom - (hs + 10)};
  const int textTop = (m_rcPlot.bottom - m_rcPlot.top) / 2;
  m_rcCursorText = RECT{m_rcPlot.left, textTop, m_rcPlot.right, textTop + h};
  m_rcRuler = RECT{m_rcPlot.left, c.top + 9, m_rcPlot.right, c.top + 29};
  m_rcCorner = RECT{c.right - (vs + 20), c.top, c.right, m_rcRuler.bottom};
  m_rcGraph = m_rcPlot;
  m_rcGraph.top = m_rcRuler.bottom + 4;
  const int mid = (m_rcPlot.left + m_rcPlot.right) / 2;
  m_rcHint = RECT{mid - 30, m_rcGraph.top + 10, mid + 30, m_rcGraph.bottom - 10};
  m_rcHScroll = RECT{c.left, c.bottom - hs, c.right, c.bottom};
  if (m_bHScrollShown)
    m_pHScroll->setGeometry(
        ToQRect(RECT{m_rcHScroll.left + 1, m_rcHScroll.top, m_rcHScroll.right - 1, m_rcHScroll.bottom - 2}));
  if (m_bVScrollShown)
    m_pVScroll->setGeometry(ToQRect(RECT{c.right - 20 - vs + 4, m_rcRuler.bottom, c.right - 20, m_rcPlot.bottom}));
  // The ruler maps x to time from the rectangle it is drawn into; it learns
  // it here already, so that a cursor placed before the first paint maps.
  m_timeScale.SetRulerRect(&m_rcRuler);
  // The thumb and text rectangles depend on the ruler and plot just computed, so they are rebuilt
  // for the unchanged x. This also replaces the plot-wide left and right given to m_rcCursorText
  // above.
  SetCursorX(m_nCursorX);
  update();
}

// Moves the pixel side of the cursor and leaves the time in m_timeScale alone, so callers keep the
// two in step. Old and new rectangles are both invalidated, as otherwise the old thumb and text
// would stay on screen. For x = 200 the thumb spans 193 to 207 and the text 200 to 280.
void CWndCurveBase::SetCursorX(int x) {
  m_nCursorX = x;
  InvalidateRECT(m_rcThumb);
  m_rcThumb = RECT{x - 7, m_rcRuler.bottom + 1, x + 7, m_rcPlot.bottom};
  InvalidateRECT(m_rcThumb);
  InvalidateRECT(m_rcCursorText);
  m_rcCursorText.left = x;
  m_rcCursorText.right = x + 80;
  InvalidateRECT(m_rcCursorText);
}

void CWndCurveBase::OnPaint(QPainter* painter) {
  const RECT client = ClientRECT();
  DrawBackground(painter, &client);
  painter->setPen(QPen(ToQColor(0x7F7F7F), 0));
  painter->drawLine(m_rcGraph.left, m_rcGraph.top, m_rcGraph.left, m_rcGraph.bottom - 1);
  painter->drawLine(m_rcGraph.right - 1, m_rcGraph.top, m_rcGraph.right - 1, m_rcGraph.bottom - 1);
  m_timeScale.Draw(painter, &m_rcRuler);
  DrawPlot(painter, &m_rcGraph, m_timeScale.GetBeginTime(), m_timeScale.GetEndTime());

  const bool cursorInside = m_rcPlot.left <= m_nCursorX && m_nCursorX <= m_rcPlot.right;
  if (cursorInside) m_imgCursor.Draw(painter, ToQRect(m_rcThumb));
  if (cursorInside && !m_strCursorText.isEmpty()) {
    RECT box = m_rcCursorText;
    const int width = box.right - box.left;
    // The text box is shifted, not cut, at the window's edges: in an 800 wide client a box of 760
    // to 840 becomes 719 to 799. The left check comes last, so the left edge wins in a window
    // narrower than the box.
    if (box.right > client.right - 1) {
      box.right = client.right - 1;
      box.left = box.right - width;
    }
    if (box.left < client.left + 1) {
      box.left = client.left + 1;
      box.right = box.left + width;
    }
    // The shifted box is stored because the next SetCursorX invalidates m_rcCursorText, which must
    // cover the place where the text was really drawn.
    m_rcCursorText = box;
    painter->save();
    painter->setFont(CreateUIFontOfHeight(12, 400));
    painter->setPen(Qt::black);
    painter->drawText(ToQRect(box), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, m_strCursorText);
    painter->restore();
  }
  if (m_bHintVisible) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(ToQColor(0xCACACA), 0));
    painter->setBrush(ToQColor(0xFAFAFA));
    painter->drawRoundedRect(
        QRect(m_rcHint.left, m_rcHint.top, m_rcHint.right - m_rcHint.left - 1, m_rcHint.bottom - m_rcHint.top - 1), 4,
        4);
    painter->setFont(CreateUIFontOfHeight(12, 400));
    painter->setPen(Qt::black);
    painter->drawText(ToQRect(m_rcHint), Qt::AlignCenter | Qt::TextSingleLine, m_timeScale.GetLevelLabel());
    painter->restore();
  }
}

void CWndCurveBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CWndCurveBase::resizeEvent(QResizeEvent*) { Layout(); }

// ---- mouse ----

void CWndCurveBase::MoveCursorToPoint(const QPoint& point) {
  // Inside the plot the time follows the pixel; beside it the time is clamped to the visible begin
  // or end and the pixel follows the time. So a drag past an edge parks the cursor there. A point
  // above or below the plot but within its width changes nothing.
  if (point.x() >= m_rcPlot.left && point.x() < m_rcPlot.right && point.y() >= m_rcPlot.top &&
      point.y() < m_rcPlot.bottom) {
    SetCursorX(point.x());
    m_timeScale.SetCursorFromX(&point);
  } else if (point.x() < m_rcPlot.left) {
    m_timeScale.SetCursorValue(static_cast<int>(m_timeScale.GetBeginTime()));
    SetCursorX(m_timeScale.TimeToX());
  } else if (point.x() >= m_rcPlot.right) {
    m_timeScale.SetCursorValue(static_cast<int>(m_timeScale.GetEndTime()));
    SetCursorX(m_timeScale.TimeToX());
  }
}

void CWndCurveBase::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  grabMouse();
  setFocus();
  const QPoint point = event->position().toPoint();
  MoveCursorToPoint(point);
  // MoveCursorToPoint has already requested the repaint of the text area when it moved the cursor.
  // update() paints later from the event loop, so the text set here is the one drawn.
  m_strCursorText = FormatTimeText(m_timeScale.GetCursorTime(), &point);
}

void CWndCurveBase::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint point = event->position().toPoint();
  MoveCursorToPoint(point);
  m_strCursorText = FormatTimeText(m_timeScale.GetCursorTime(), &point);
}

void CWndCurveBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && QWidget::mouseGrabber() == this) releaseMouse();
}

void CWndCurveBase::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // Qt delivers a normal press before the double click, so after a left press the cursor time
  // already belongs to this place.
  if (point.x() >= m_rcGraph.left && point.x() < m_rcGraph.right && point.y() >= m_rcGraph.top &&
      point.y() < m_rcGraph.bottom)
    OnPlotClick(m_timeScale.GetCursorTime(), &point);
}

void CWndCurveBase::wheelEvent(QWheelEvent* event) {
  QWidget* under = childAt(event->position().toPoint());
  // Over a shown bar the wheel must not zoom; QWidget::wheelEvent ignores the event, which passes
  // it on to the parent widget.
  if ((m_bVScrollShown && under == m_pVScroll) || (m_bHScrollShown && under == m_pHScroll)) {
    QWidget::wheelEvent(event);
    return;
  }
  if (static_cast<int16_t>(event->angleDelta().y()) > 0) ZoomIn();
  else ZoomOut();
  event->accept();
}
