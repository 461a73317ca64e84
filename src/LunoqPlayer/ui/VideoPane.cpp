#include "ui/VideoPane.h"

#include "ui/WindowLayer.h"

CNativeVideoPane::CNativeVideoPane(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  lunoq::ui::CQtWindowHandle* handle = lunoq::ui::HandleOf(this);
  winId();  // the X11 window exists from now on
  if (handle) handle->RefreshShadow();
  m_hwnd = handle;
}
