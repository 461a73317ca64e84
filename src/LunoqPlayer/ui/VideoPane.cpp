/*
 * Passes one native child window back and forth between the engine's drawing and Qt's; a single
 * flag decides whether a paint event paints.
 */
#include "LunoqPlayer/ui/VideoPane.h"

#include <QPainter>

#include "LunoqPlayer/ui/WindowLayer.h"

CNativeVideoPane::CNativeVideoPane(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  SetEngineDrawing(true);
  lunoq::ui::CQtWindowHandle* handle = lunoq::ui::HandleOf(this);
  winId();  // the X11 window exists from now on
  // Read again because the handle's first reading may predate the X11 window; handle is null
  // without a window layer.
  if (handle) handle->RefreshShadow();
  m_hwnd = handle;
}

void CNativeVideoPane::SetEngineDrawing(bool engine) {
  if (engine == m_bEngine) return;
  m_bEngine = engine;
  setAttribute(Qt::WA_PaintOnScreen, engine);
  setAttribute(Qt::WA_NoSystemBackground, engine);
  // Without this the last video frame could stay until something else caused a paint.
  if (!engine) update();
}

void CNativeVideoPane::paintEvent(QPaintEvent*) {
  if (m_bEngine) return;
  QPainter painter(this);
  PaintIdle(&painter);
}

void CNativeVideoPane::PaintIdle(QPainter* painter) { painter->fillRect(rect(), Qt::black); }
