/*
 * Scales 32-bit pictures by nearest sample and delivers them either to an X11 window or to a
 * memory script. Both Put methods share ScaleBgrx; the X11 one wraps the scaled buffer in an
 * XImage and sends it over a connection that Open made and Close ends. Requests whose failure
 * matters run through Checked, which turns asynchronous X errors into return values using the
 * per-display record in XErrors.
 */
#include "avrender/SoftwareOutput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

#include "avrender/XErrors.h"
#include "helper/LogFile.h"

namespace avrender {

// Source columns are worked out once and reused for each row. The 64-bit product keeps x * sw from
// overflowing, and since x < dstW the result stays below sw: with sw 4 and dstW 8, x = 7 gives 28
// / 8 = 3. The caller must keep src inside the picture, as only empty sizes are rejected here.
void ScaleBgrx(const uint8_t* bits, int pitch, const RECT& src, uint8_t* dst, int dstPitch, int dstW, int dstH) {
  const int sw = src.right - src.left, sh = src.bottom - src.top;
  if (sw < 1 || sh < 1 || dstW < 1 || dstH < 1) return;
  std::vector<int> cols(dstW);
  for (int x = 0; x < dstW; ++x) cols[x] = src.left + static_cast<int>(static_cast<int64_t>(x) * sw / dstW);
  for (int y = 0; y < dstH; ++y) {
    const int sy = src.top + static_cast<int>(static_cast<int64_t>(y) * sh / dstH);
    const uint32_t* in = reinterpret_cast<const uint32_t*>(bits + static_cast<size_t>(sy) * pitch);
    uint32_t* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstPitch);
    for (int x = 0; x < dstW; ++x) out[x] = in[cols[x]];
  }
}

bool MemoryOutput::Put(const uint8_t* bits, int pitch, int width, int height, const RECT& src, const RECT& dst) {
  (void)width;
  (void)height;
  ++m_script->puts;
  m_script->lastSrc = src;
  m_script->lastDst = dst;
  // The call is already counted and its rectangles stored, so a failed transfer still shows in the
  // script, while the previous frame stays.
  if (m_script->failPut) return false;
  m_script->frameW = dst.right - dst.left;
  m_script->frameH = dst.bottom - dst.top;
  if (m_script->frameW < 1 || m_script->frameH < 1) return true;
  m_script->frame.assign(static_cast<size_t>(m_script->frameW) * m_script->frameH * 4, 0);
  ScaleBgrx(bits, pitch, src, m_script->frame.data(), m_script->frameW * 4, m_script->frameW, m_script->frameH);
  return true;
}

namespace {

class X11Output : public ISoftwareOutput {
 public:
  ~X11Output() override { Close(); }

  int Open(HWND window) override {
    Close();
    if (!window || !window->NativeWindowId()) return -2;
    m_dpy = XOpenDisplay(nullptr);
    if (!m_dpy) return 1;
    // Must precede the first request on the window, or a bad window id would reach the previously
    // installed handler.
    WatchDisplay(m_dpy);
    m_win = static_cast<Window>(window->NativeWindowId());
    XWindowAttributes attr;
    if (!Checked([&] { return XGetWindowAttributes(m_dpy, m_win, &attr) != 0; })) {
      Close();
      return -2;
    }
    m_visual = attr.visual;
    m_depth = attr.depth;
    if (m_visual->c_class != TrueColor || (m_depth != 24 && m_depth != 32)) {
      GetLogFile()->WriteLog(kLogError, "X11Output::Open: window depth %d is not true colour", m_depth);
      Close();
      return -2;
    }
    m_gc = XCreateGC(m_dpy, m_win, 0, nullptr);
    return 0;
  }

  void Close() override {
    if (!m_dpy) return;
    if (m_gc) XFreeGC(m_dpy, m_gc);
    m_gc = nullptr;
    UnwatchDisplay(m_dpy);
    XCloseDisplay(m_dpy);
    m_dpy = nullptr;
  }

  bool GetCaps(uint32_t* caps) override {
    // The pictures are converted in software, so every format can be shown.
    *caps = kCapsBlt | kCapsBltFourcc;
    return m_dpy != nullptr;
  }
  bool SupportsSurface(int) override { return m_dpy != nullptr; }
  int TestBlit() override { return m_dpy ? 0 : kNotImplemented; }

  bool Put(const uint8_t* bits, int pitch, int width, int height, const RECT& src, const RECT& dst) override {
    (void)width;
    (void)height;
    if (!m_dpy) return false;
    const int w = dst.right - dst.left, h = dst.bottom - dst.top;
    // An empty destination, such as a window shrunk to nothing, counts as success.
    if (w < 1 || h < 1) return true;
    m_buffer.resize(static_cast<size_t>(w) * h * 4);
    ScaleBgrx(bits, pitch, src, m_buffer.data(), w * 4, w, h);
    XImage* image =
        XCreateImage(m_dpy, m_visual, m_depth, ZPixmap, 0, reinterpret_cast<char*>(m_buffer.data()), w, h, 32, w * 4);
    if (!image) return false;
    const bool ok = Checked([&] {
      XPutImage(m_dpy, m_win, m_gc, image, 0, 0, dst.left, dst.top, w, h);
      return true;
    });
    // XDestroyImage frees the data pointer too, which here belongs to m_buffer.
    image->data = nullptr;  // the buffer is ours
    XDestroyImage(image);
    return ok;
  }

 private:
  // Runs one request and waits for its answer; an X error makes it a failure.
  template <typename F>
  bool Checked(F&& request) {
    // Drops an error left by an earlier unchecked request, so that it is not blamed on this one.
    TakeXError(m_dpy);
    bool ok = request();
    // Xlib queues requests and errors arrive later; the round trip makes sure this one's error is
    // recorded before it is read.
    XSync(m_dpy, False);
    return ok && TakeXError(m_dpy) == 0;
  }

  Display* m_dpy = nullptr;
  Window m_win = 0;
  Visual* m_visual = nullptr;
  int m_depth = 0;
  GC m_gc = nullptr;
  std::vector<uint8_t> m_buffer;
};

}  // namespace

std::unique_ptr<ISoftwareOutput> CreateX11Output() { return std::make_unique<X11Output>(); }

}  // namespace avrender
