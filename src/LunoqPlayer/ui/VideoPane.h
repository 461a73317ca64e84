// The native video pane: a QWidget with an X11 window of its own into which
// the engine's displayers draw from their channel threads. Qt paints nothing
// over it (no paint engine, no system background); its handle reports that
// X11 window. Whatever lies over the video is a separate native child.
#pragma once

#include <QWidget>

#include "platform/WindowHandle.h"

class CNativeVideoPane : public QWidget {
 public:
  explicit CNativeVideoPane(QWidget* parent = nullptr);

  // The pane's platform window object, for the engine.
  HWND Handle() const { return m_hwnd; }

  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override {}

 private:
  HWND m_hwnd = nullptr;
};
