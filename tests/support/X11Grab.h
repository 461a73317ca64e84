// What an X11 window shows, read back from the X server on a connection of
// the test's own, and the share of sampled points near a colour.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

namespace lunoq::test {

struct Rgb {
  int r, g, b;
};

struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<Rgb> px;  // rows top down
  Rgb At(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

// The window's top-left width x height pixels; empty when it cannot be read.
inline WindowPixels GrabWindow(unsigned long window, int width, int height) {
  WindowPixels out;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return out;
  XSync(dpy, False);
  XImage* img =
      XGetImage(dpy, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (img) {
    out.width = width;
    out.height = height;
    out.px.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        out.px.push_back(
            {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
      }
    }
    XDestroyImage(img);
  }
  XCloseDisplay(dpy);
  return out;
}

inline bool NearRgb(Rgb a, Rgb b, int tolerance = 60) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The share of a 16 x 12 grid of points near the colour.
inline double ColourShare(const WindowPixels& p, Rgb colour, int tolerance = 60) {
  if (p.px.empty()) return 0;
  int hits = 0, points = 0;
  for (int gy = 0; gy < 12; ++gy) {
    for (int gx = 0; gx < 16; ++gx) {
      ++points;
      hits += NearRgb(p.At((gx * 2 + 1) * p.width / 32, (gy * 2 + 1) * p.height / 24), colour, tolerance);
    }
  }
  return static_cast<double>(hits) / points;
}

}  // namespace lunoq::test
