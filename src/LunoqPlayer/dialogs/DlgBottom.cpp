/*
 * Runs the life of a small popup around show and hide events. The first show sets the window up,
 * and each show arms the hide timer; the timer, loss of activation and a reported left click then
 * lead to hide(), not to destruction, so the same object can be shown again. The notify window and
 * click value have to be set before a click to be of use.
 */
#include "LunoqPlayer/dialogs/DlgBottom.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/WindowLayer.h"

// ---- capture popup ----

CDlgCapture::CDlgCapture(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), m_timers(this, [this](uintptr_t id) { OnTimer(id); }) {
  // Qt no longer clears the background before a paint, so OnPaint has to cover the visible area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  lunoq::ui::HandleOf(this);
}

CDlgCapture::~CDlgCapture() { m_timers.KillTimer(kHideTimerId); }

bool CDlgCapture::OnInitDialog() {
  setGeometry(0, 0, kWidth, kHeight);
  return true;
}

bool CDlgCapture::event(QEvent* e) {
  // Help (F1, "what's this"): taken, nothing shown.
  if (e->type() == QEvent::WhatsThis || e->type() == QEvent::EnterWhatsThisMode) return true;
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) return true;
  return QDialog::event(e);
}

void CDlgCapture::showEvent(QShowEvent* e) {
  // The first show places the window at 0,0 through OnInitDialog; later shows leave its place
  // alone.
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(e);
  m_timers.SetTimer(kHideTimerId, kHideAfterMs);
}

void CDlgCapture::OnTimer(uintptr_t id) {
  if (id != kHideTimerId) return;
  // Stopping the timer at its first tick makes it one-shot; the next show arms it again.
  m_timers.KillTimer(kHideTimerId);
  hide();
}

void CDlgCapture::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  SetRoundClientRgn(this, 4, 4);
}

void CDlgCapture::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) OnLButtonDown();
  QDialog::mousePressEvent(e);
}

void CDlgCapture::OnLButtonDown() {
  // Without a notify window a click does nothing and the popup stays until the timer or a
  // deactivation.
  if (!m_hNotify) return;
  ::PostMessage(m_hNotify, WM_CAPTURE_CLICKED, kClickCommand, m_nClickValue);
  hide();
}

void CDlgCapture::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Deactivated: another window took the focus.
  if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) hide();
}

void CDlgCapture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(painter);
}

void CDlgCapture::OnPaint(QPainter& painter) {
  const int l = 0, t = 0, r = width(), b = height();
  const COLORREF grey = RGB(180, 180, 180), dark = RGB(40, 40, 40);
  painter.setPen(ToQColor(grey));
  FillRoundRect(&painter, l, t, r, b, 3, 3, grey);
  FrameRoundRect(&painter, l + 1, t + 1, r - 1, b - 1, 3, 3, grey);
  FrameRoundRect(&painter, l + 2, t + 2, r - 2, b - 2, 3, 3, RGB(255, 255, 255));
  painter.setPen(ToQColor(dark));
  FillRoundRect(&painter, l + 7, t + 7, r - 7, b - 7, 3, 3, dark);
  // QRect's second corner is inclusive, hence the -1: at 80 x 60 the corners are (10,10) and
  // (69,49), a 60 x 40 picture. The dark fill starts at 7, which leaves three dark pixels around
  // it.
  if (m_picture.IsValid()) m_picture.Draw(&painter, QRect(QPoint(l + 10, t + 10), QPoint(r - 10 - 1, b - 10 - 1)));
}
