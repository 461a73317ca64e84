// A Qt host for the browser tests under Xvfb: a native top-level widget, the
// window handle the plug-in gets for it, waits that keep Qt's events going,
// and screenshots. The engine runs GTK on GLib's default context, so Qt's
// own event loop must stay off it (QT_NO_GLIB=1 before the application).
#pragma once

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/WindowHandle.h"

class QtHostWindow : public lunoq::WindowHandle {
 public:
  explicit QtHostWindow(int width, int height) {
    m_widget.setAttribute(Qt::WA_NativeWindow);
    m_widget.setStyleSheet("background: #808080");
    m_widget.setGeometry(10, 10, width, height);
    m_widget.show();
    m_xid = m_widget.winId();
    m_width = width;
    m_height = height;
    QApplication::processEvents();
  }
  bool IsAlive() const override { return m_bAlive; }
  bool GetClientSize(int* width, int* height) const override {
    if (!m_bAlive) return false;
    if (width) *width = m_width;
    if (height) *height = m_height;
    return true;
  }
  unsigned long NativeWindowId() const override { return m_bAlive ? m_xid.load() : 0; }
  bool PostMessage(uint32_t, uintptr_t, intptr_t) override { return m_bAlive; }

  void Resize(int width, int height) {
    m_widget.resize(width, height);
    m_width = width;
    m_height = height;
  }
  QImage Grab() { return QGuiApplication::primaryScreen()->grabWindow(m_widget.winId()).toImage(); }
  QWidget& Widget() { return m_widget; }

 private:
  QWidget m_widget;
  std::atomic<bool> m_bAlive{true};
  std::atomic<unsigned long> m_xid{0};
  std::atomic<int> m_width{0};
  std::atomic<int> m_height{0};
};

// Waits until pred holds, keeping Qt's events going; false after the time-out.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline void PumpFor(int ms) {
  WaitUntil([] { return false; }, ms);
}

// The application of a test program, made once with Qt off GLib's loop.
// Running as root (the CI container), the engine's bubblewrap sandbox cannot
// always set up its namespaces there, so the tests switch it off explicitly;
// for any other user it stays on.
// The application lives until the process ends: taken down among the exit
// handlers, after the engine's libraries, it would touch what is gone.
inline QApplication* TestApplication() {
  static QApplication* app = nullptr;
  if (!app) {
    setenv("QT_NO_GLIB", "1", 1);
    // No accessibility bus under Xvfb: GTK would wait for it at start.
    setenv("NO_AT_BRIDGE", "1", 1);
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    static int argc = 1;
    static char name[] = "lunoq-webview-test";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  return app;
}

// The colour at (x, y) as 0xRRGGBB.
inline unsigned PixelAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }
