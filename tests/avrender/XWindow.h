// Real X11 windows for drawing tests: created, mapped and read back with
// XGetImage on a connection of the test's own.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lunoq::test {

// Opens an X connection of its own, maps a plain window on the default screen and reads its pixels
// back. Check Ok() first: without a display the constructor gives up early, and Resize() and
// Grab() would then work on a null connection. The remembered width and height set both the area
// Grab() asks for and the size of its result.
class XWindow {
 public:
  XWindow(int x, int y, int width, int height) : m_w(width), m_h(height) {
    m_dpy = XOpenDisplay(nullptr);
    if (!m_dpy) return;
    const int screen = DefaultScreen(m_dpy);
    m_win = XCreateSimpleWindow(m_dpy, RootWindow(m_dpy, screen), x, y, width, height, 0, 0, 0x202020);
    // StructureNotifyMask has to be selected before the window is mapped, or the loop below would
    // wait forever for a MapNotify.
    XSelectInput(m_dpy, m_win, StructureNotifyMask | ExposureMask);
    XMapWindow(m_dpy, m_win);
    XEvent e;
    do XNextEvent(m_dpy, &e);
    while (e.type != MapNotify);
    XSync(m_dpy, False);
  }
  ~XWindow() {
    if (m_dpy) {
      if (m_win) XDestroyWindow(m_dpy, m_win);
      XCloseDisplay(m_dpy);
    }
  }
  XWindow(const XWindow&) = delete;
  XWindow& operator=(const XWindow&) = delete;

  bool Ok() const { return m_dpy && m_win; }
  unsigned long Id() const { return m_win; }

  // The window's pixels as 0x00RRGGBB, row by row.
  std::vector<uint32_t> Grab() {
    // If XGetImage gives nothing, the caller still gets width * height pixels, all black.
    std::vector<uint32_t> out(static_cast<size_t>(m_w) * m_h, 0);
    XSync(m_dpy, False);
    XImage* img = XGetImage(m_dpy, m_win, 0, 0, m_w, m_h, AllPlanes, ZPixmap);
    if (!img) return out;
    for (int r = 0; r < m_h; ++r)
      for (int c = 0; c < m_w; ++c) out[static_cast<size_t>(r) * m_w + c] = XGetPixel(img, c, r) & 0xFFFFFF;
    XDestroyImage(img);
    return out;
  }
  void Resize(int width, int height) {
    XResizeWindow(m_dpy, m_win, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(m_dpy, False);
    m_w = width;
    m_h = height;
  }
  int Width() const { return m_w; }
  int Height() const { return m_h; }

 private:
  Display* m_dpy = nullptr;
  Window m_win = 0;
  int m_w, m_h;
};

}  // namespace lunoq::test
