// What the screen shows of a shown window, taken once the screen shows what
// the window paints. A loaded machine maps and paints a window late, and a
// window not painted yet is as steady on the screen as a painted one: the
// screen is read again until, inside the window's shape (its mask, if it has
// one), it differs from the window's own painting in at most a few pixels
// (the antialiased edge of rounded corners), or until the time runs out;
// then the last read is the answer. Used by the screenshots of the demo
// program and of the window tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace lunoq::ui {

// Pixels inside a window's shape that may differ from its own painting.
inline constexpr int kScreenGrabSlackPixels = 16;

// The window's rectangle on the screen (RGB32), read once the screen shows
// what the window paints, waiting at most timeoutMs; runs the event loop
// while it waits. Null when the window has no screen. UI thread.
inline QImage GrabOncePainted(QWidget& w, int timeoutMs = 20000) {
  QScreen* screen = w.screen();
  if (!screen) return {};
  const QRect frame = w.frameGeometry();
  auto read = [&] {
    return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const QRegion shape = w.mask().isEmpty() ? QRegion(w.rect()) : w.mask();
  const QPoint inset = w.geometry().topLeft() - frame.topLeft();
  auto showsPainted = [&](const QImage& shown, const QImage& painted) {
    if (shown.isNull() || painted.isNull()) return false;
    int differing = 0;
    for (int y = 0; y < painted.height(); ++y)
      for (int x = 0; x < painted.width(); ++x) {
        const QPoint at = QPoint(x, y) + inset;
        if (!shape.contains(QPoint(x, y)) || !shown.rect().contains(at)) continue;
        if (shown.pixel(at) != painted.pixel(x, y) && ++differing > kScreenGrabSlackPixels) return false;
      }
    return true;
  };
  QElapsedTimer clock;
  clock.start();
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QImage shown = read();
  while (clock.elapsed() < timeoutMs) {
    // The painting asked again each round: a window may change as its
    // first events arrive (layout, fonts, images loaded late).
    const QImage painted = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (showsPainted(shown, painted)) break;
    const qint64 until = clock.elapsed() + 100;
    while (clock.elapsed() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
    shown = read();
  }
  return shown;
}

}  // namespace lunoq::ui
