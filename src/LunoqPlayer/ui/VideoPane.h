// The native video pane: a QWidget with an X11 window of its own into which
// the engine's displayers draw from their channel threads. Qt paints nothing
// over it (no paint engine, no system background); its handle reports that
// X11 window. Whatever lies over the video is a separate native child.
// While no recording draws into it (idle), Qt paints it again through
// PaintIdle, so an idle pane never shows what other windows left on it.
#pragma once

#include <QWidget>

#include "platform/WindowHandle.h"

class CNativeVideoPane : public QWidget {
 public:
  explicit CNativeVideoPane(QWidget* parent = nullptr);

  // The pane's platform window object, for the engine.
  HWND Handle() const { return m_hwnd; }

  QPaintEngine* paintEngine() const override { return nullptr; }

  // true: the engine draws (Qt paints nothing); false: idle, Qt paints.
  void SetEngineDrawing(bool engine);
  bool IsEngineDrawing() const { return m_bEngine; }

 protected:
  void paintEvent(QPaintEvent*) override;
  // The idle picture; black unless a pane paints its own.
  virtual void PaintIdle(class QPainter* painter);

 private:
  HWND m_hwnd = nullptr;
  bool m_bEngine = false;
};
