/*
 * Draws pictures in software and hands them to an output object that puts them into the window.
 * InitDraw chooses a surface layout (YV12, UYVY or RGB565) or falls back to the GDI mode, and
 * sizes the buffers for it. Display then either copies the picture into m_video in that layout and
 * converts it to the 32-bit m_display, or reaches m_display through 24-bit rows in m_staging. On
 * both paths the host's display callback and the OSD text work on m_display before Transfer sends
 * it. The window has to be set before InitDraw, and setting another one calls for a new InitDraw;
 * the setup calls and Transfer share m_renderLock.
 */
#include "avrender/CDirectDraw.h"

#include <cstring>

#include "avrender/ColourConvert.h"
#include "helper/LogFile.h"

namespace avrender {

namespace {

constexpr int kOsdPixelHeight = 24;

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One YUV sample to B, G, R, X with the library's BT.601 coefficients.
inline void YuvToBgrx(int y, int u, int v, uint8_t* out) {
  // The coefficients are scaled by 8192, which the shift by 13 removes. Y = 16 with neutral chroma
  // gives 0; Y = 235 gives 9535 * 219 >> 13 = 254.
  const int C = 9535 * (y - 16);
  u -= 128;
  v -= 128;
  out[0] = Clamp255((C + 16531 * u) >> 13);
  out[1] = Clamp255((C - 3203 * u - 6660 * v) >> 13);
  out[2] = Clamp255((C + 13074 * v) >> 13);
  out[3] = 0;
}

}  // namespace

// A null factory falls back to the X11 output. The output object itself is not made until InitDraw
// needs it.
CDirectDraw::CDirectDraw(SoftwareOutputFactory factory) : m_factory(factory ? factory : &CreateX11Output) {
  m_index = 0;
}

CDirectDraw::~CDirectDraw() {
  m_font.Close();
  ReleaseDirectDraw();
  m_output.reset();
}

// Drops the buffers but keeps the output object, so a later InitDraw can open it again. With
// m_bPrimary false, Transfer refuses to send.
void CDirectDraw::ReleaseDirectDraw() {
  m_video.clear();
  m_display.clear();
  m_bPrimary = false;
}

// Returns 0 when a surface mode is ready; any other value makes InitDraw fall back to the GDI
// mode.
int CDirectDraw::CreateDirectDraw(int width, int height) {
  ReleaseDirectDraw();
  m_mode = kModeUYVY;
  if (!m_output) m_output = m_factory();
  if (!m_output) return 1;
  const int open = m_output->Open(PlayWnd());
  if (open != 0) return open == 1 ? 1 : -2;
  uint32_t caps = 0;
  if (!m_output->GetCaps(&caps)) return -20;
  // An output that can blit but not convert FOURCC layouts gets RGB565 or nothing; otherwise YV12
  // is tried before UYVY.
  const bool rgbOnly = (caps & ISoftwareOutput::kCapsBlt) && !(caps & ISoftwareOutput::kCapsBltFourcc);
  if (rgbOnly) {
    if (!m_output->SupportsSurface(kModeRGB565)) return -4;
    m_mode = kModeRGB565;
  } else if (m_output->SupportsSurface(kModeYV12)) {
    m_mode = kModeYV12;
  } else if (m_output->SupportsSurface(kModeUYVY)) {
    m_mode = kModeUYVY;
  } else {
    return -4;
  }
  m_bPrimary = true;
  // Rows are padded to a multiple of 16 bytes: a width of 100 gives a pitch of 112 for YV12 and
  // 208 for the two-byte layouts.
  if (m_mode == kModeYV12) m_videoPitch = (width + 15) & ~15;
  else m_videoPitch = ((width * 2) + 15) & ~15;
  // The two YV12 chroma planes have half the rows at half the pitch, together half the size of the
  // luma plane: 96 picture rows need room for 144.
  const size_t rows = m_mode == kModeYV12 ? static_cast<size_t>(height) * 3 / 2 : height;
  m_video.assign(static_cast<size_t>(m_videoPitch) * rows, 0);
  m_displayPitch = width * 4;
  m_display.assign(static_cast<size_t>(m_displayPitch) * height, 0);
  if (m_output->TestBlit() == ISoftwareOutput::kNotImplemented) return -5;
  return 0;
}

int CDirectDraw::InitDraw(int width, int height, int useGdi) {
  GetLogFile()->WriteLog(kLogInfo, "CDirectDraw::InitDraw dwWidth%d dwHeight%d", width, height);
  if (width < 1 || height < 1) {
    GetLogFile()->WriteLog(kLogError, "CDirectDraw::InitDraw: bad size %d x %d", width, height);
    m_bReady = 0;
    return 1;
  }
  m_bGdiRequested = useGdi;
  CAutoLock render(&m_renderLock);
  int result = 1;
  if (!useGdi) result = CreateDirectDraw(width, height);
  // The fallback clears whatever CreateDirectDraw had set up before it failed, so no half-made
  // surface state is left.
  if (useGdi || result != 0) {
    ReleaseDirectDraw();
    m_mode = kModeGdi;
    // The GDI path still needs the window connection for its transfer.
    if (!m_output) m_output = m_factory();
    // A failed open does not fail InitDraw; m_bPrimary stays false and each picture then ends in
    // kSwTransferFailed.
    m_bPrimary = m_output && m_output->Open(PlayWnd()) == 0;
  }
  // Without a font the pictures are still drawn; DrawOSDOnDC just leaves the text out.
  m_bFont = m_font.SetPointSize(kOsdPixelHeight);
  m_dwWidth = width;
  m_dwHeight = height;
  // Four bytes per pixel is enough for either use of this buffer, the 24-bit GDI rows or the
  // RGB565 rows.
  m_staging.assign(static_cast<size_t>(width) * height * 4, 0);
  // Allocated here for both modes, because the fallback to GDI has just emptied it.
  m_display.assign(static_cast<size_t>(width) * 4 * height, 0);
  m_displayPitch = width * 4;
  AdjustedWnd();
  m_bReady = 1;
  return 0;
}

// In a surface mode the buffers go too, and Display answers kSwNoSurfaces until the next InitDraw.
// The GDI mode keeps its buffers and loses only the font.
int CDirectDraw::FreeDraw() {
  CAutoLock render(&m_renderLock);
  m_font.Close();
  m_bFont = false;
  if (m_mode != kModeGdi) ReleaseDirectDraw();
  return 0;
}

void CDirectDraw::AdjustedWnd() {
  // Window coordinates of the client area: the transfer goes into the window itself.
  const RECT rc = lunoq::ClientRect(PlayWnd());
  CAutoLock guard(&m_rectLock);
  m_rcClient = rc;
}

// Selects the part of the picture to show; a null or unfit rectangle goes back to the whole
// picture. The check uses the current picture size, so before the first InitDraw, with size 0 x 0,
// no rectangle is accepted.
void CDirectDraw::SetPlayRect(const RECT* rect) {
  CAutoLock render(&m_renderLock);
  const int w = VideoWidth(), h = VideoHeight();
  // A rectangle may reach the right and bottom edges (they lie outside it).
  if (rect && rect->left >= 0 && rect->left < rect->right && rect->right <= w && rect->top >= 0 &&
      rect->top < rect->bottom && rect->bottom <= h) {
    CAutoLock guard(&m_rectLock);
    m_rcPlay = *rect;
    m_bPlayRect = 1;
  } else {
    m_bPlayRect = 0;
  }
}

void CDirectDraw::SetHwnd(HWND window) {
  CAutoLock render(&m_renderLock);
  BaseDisplayer::SetHwnd(window);
  // A new window needs a new connection, made by the next InitDraw.
  if (m_output) m_output->Close();
  m_bPrimary = false;
}

// A non-zero destination is the address of a RECT, which is copied here and need not outlive the
// call. Zero takes the window's client area instead.
void CDirectDraw::SetHwndEx(HWND window, intptr_t destination, intptr_t enable) {
  SetHwnd(window);
  if (!destination) {
    AdjustedWnd();
  } else {
    CAutoLock guard(&m_rectLock);
    m_rcClient = *reinterpret_cast<const RECT*>(destination);
  }
  m_bEnabled = enable != 0;
}

// The U stride is ignored: both chroma planes are read with the V stride, so the caller must
// supply them with equal strides.
int CDirectDraw::Display(const uint8_t* y, int yStride, const uint8_t* u, int, const uint8_t* v, int vStride, uint32_t,
                         uint32_t tag2, uint32_t tag3) {
  if (!PlayWnd() || !m_bReady || !m_bEnabled) return kSwNotReady;
  // A stride shorter than its row would make the copies run into the next row and past the end of
  // the plane.
  if (!y || !u || !v || yStride < VideoWidth() || vStride < VideoWidth() / 2) return kSwNotReady;
  // The detection reports are not drawn here; taking one per picture keeps
  // the queue from growing.
  AlgInfoRecord dropped;
  if (!m_bPaused.load()) PopAlgInfo(&dropped);
  if (m_mode == kModeGdi) return DisplayGdi(y, yStride, u, v, vStride, tag2, tag3);
  return DisplaySurface(y, yStride, u, v, vStride, tag2, tag3);
}

void CDirectDraw::ConvertVideoToDisplay() {
  const int W = VideoWidth(), H = VideoHeight();
  if (m_mode == kModeYV12) {
    const uint8_t* py = m_video.data();
    const uint8_t* pv = py + static_cast<size_t>(H) * m_videoPitch;
    // YV12 stores V ahead of U, so U starts H / 2 half-pitch rows after V.
    const uint8_t* pu = pv + static_cast<size_t>(H / 2) * (m_videoPitch / 2);
    for (int r = 0; r < H; ++r) {
      uint8_t* out = m_display.data() + static_cast<size_t>(r) * m_displayPitch;
      const uint8_t* ly = py + static_cast<size_t>(r) * m_videoPitch;
      const uint8_t* lu = pu + static_cast<size_t>(r / 2) * (m_videoPitch / 2);
      const uint8_t* lv = pv + static_cast<size_t>(r / 2) * (m_videoPitch / 2);
      // One chroma pair serves a block of 2 x 2 pixels, hence the halved row and column.
      for (int c = 0; c < W; ++c) YuvToBgrx(ly[c], lu[c / 2], lv[c / 2], out + c * 4);
    }
  } else if (m_mode == kModeUYVY) {
    for (int r = 0; r < H; ++r) {
      const uint8_t* in = m_video.data() + static_cast<size_t>(r) * m_videoPitch;
      uint8_t* out = m_display.data() + static_cast<size_t>(r) * m_displayPitch;
      // Four bytes U, Y, V, Y carry two pixels that share their chroma, so columns are taken in
      // pairs and the last column of an odd width is not written.
      for (int c = 0; c + 1 < W; c += 2) {
        const uint8_t* q = in + c * 2;
        YuvToBgrx(q[1], q[0], q[2], out + c * 4);
        YuvToBgrx(q[3], q[0], q[2], out + (c + 1) * 4);
      }
    }
  } else {
    for (int r = 0; r < H; ++r) {
      const uint16_t* in = reinterpret_cast<const uint16_t*>(m_video.data() + static_cast<size_t>(r) * m_videoPitch);
      uint8_t* out = m_display.data() + static_cast<size_t>(r) * m_displayPitch;
      for (int c = 0; c < W; ++c) {
        const uint16_t p = in[c];
        const int r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
        // The top bits are repeated in the low ones so that full scale stays full scale: 31
        // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
        out[c * 4 + 0] = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
        out[c * 4 + 1] = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
        out[c * 4 + 2] = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
        out[c * 4 + 3] = 0;
      }
    }
  }
}

// Sends the chosen part of the picture to the window. The lock keeps SetHwnd and InitDraw from
// closing or reopening the output during the Put.
bool CDirectDraw::Transfer(const uint8_t* bits, int pitch, const RECT& dst) {
  const int W = VideoWidth(), H = VideoHeight();
  RECT src{0, 0, W, H};
  if (m_bPlayRect) src = PlayRect();
  CAutoLock render(&m_renderLock);
  if (!m_output || !m_bPrimary) return false;
  return m_output->Put(bits, pitch, W, H, src, dst);
}

int CDirectDraw::DisplaySurface(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                                uint32_t tag2, uint32_t tag3) {
  if (!m_bPrimary || m_video.empty() || m_display.empty()) return kSwNoSurfaces;
  const int W = VideoWidth(), H = VideoHeight();
  uint8_t* bits = m_video.data();
  const int pitch = m_videoPitch;
  if (m_mode == kModeYV12) {
    // Copied row by row because the source stride and the padded pitch can differ.
    for (int r = 0; r < H; ++r) memcpy(bits + static_cast<size_t>(r) * pitch, y + static_cast<size_t>(r) * yStride, W);
    uint8_t* dv = bits + static_cast<size_t>(H) * pitch;
    uint8_t* du = dv + static_cast<size_t>(H / 2) * (pitch / 2);
    for (int r = 0; r < H / 2; ++r) {
      memcpy(dv + static_cast<size_t>(r) * (pitch / 2), v + static_cast<size_t>(r) * uvStride, W / 2);
      memcpy(du + static_cast<size_t>(r) * (pitch / 2), u + static_cast<size_t>(r) * uvStride, W / 2);
    }
  } else if (m_mode == kModeUYVY) {
    PackYV12ToUYVY(y, yStride, u, v, uvStride, bits, W, H, pitch);
  } else {
    ConvertYV12ToRGB565(y, yStride, v, u, uvStride, reinterpret_cast<uint16_t*>(m_staging.data()), W, H);
    // The converter's rows are packed at W * 2 bytes while the surface rows are padded: at width
    // 100, 200 bytes go into each 208-byte row.
    for (int r = 0; r < H; ++r)
      memcpy(bits + static_cast<size_t>(r) * pitch, m_staging.data() + static_cast<size_t>(r) * W * 2,
             static_cast<size_t>(W) * 2);
  }
  // The decode callback gets the picture in the surface's own layout, before the host's drawing
  // and the text are added.
  CallDecCB(bits, pitch * H, tag2, m_mode == kModeRGB565 ? AVSHOW_PIXFMT_RGB565 : AVSHOW_PIXFMT_YUV);
  // Read again for each picture so that the image follows a resized window; the GDI path uses the
  // rectangle stored last.
  AdjustedWnd();
  // The host draws on the picture with no lock of ours held; the OSD lines
  // take their own lock after it.
  ConvertVideoToDisplay();
  // The context lives on the stack and points straight at m_display: what the host draws is what
  // Transfer sends, and the pointer must not be kept after the callback.
  AVSHOW_DrawContext_S dc{m_display.data(), m_displayPitch, W, H, 32};
  CallDisplayCB(&dc, tag2, tag3);
  DrawOSDOnDC(&dc, W, H);
  const RECT client = ClientRectCopy();
  if (!Transfer(m_display.data(), m_displayPitch, client)) {
    GetLogFile()->WriteLog(kLogError, "CDirectDraw::DisplaySurface: transfer to the window failed");
    return kSwTransferFailed;
  }
  return kSwOk;
}

int CDirectDraw::DisplayGdi(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                            uint32_t tag2, uint32_t tag3) {
  const int W = VideoWidth(), H = VideoHeight();
  // 24-bit rows bottom-up, as a device-independent bitmap holds them.
  Yv12ToRgb24(m_staging.data(), W, y, u, v, yStride, uvStride, W, -H);
  // The memory drawing context: 32-bit, top row first.
  for (int r = 0; r < H; ++r) {
    // Turns the bottom-up rows over: output row 0 comes from staging row H - 1.
    const uint8_t* in = m_staging.data() + static_cast<size_t>(H - 1 - r) * W * 3;
    uint8_t* out = m_display.data() + static_cast<size_t>(r) * m_displayPitch;
    for (int c = 0; c < W; ++c) {
      out[c * 4 + 0] = in[c * 3 + 0];
      out[c * 4 + 1] = in[c * 3 + 1];
      out[c * 4 + 2] = in[c * 3 + 2];
      out[c * 4 + 3] = 0;
    }
  }
  AVSHOW_DrawContext_S dc{m_display.data(), m_displayPitch, W, H, 32};
  // Here the text goes on first, so the host's callback can draw over it; in the surface modes the
  // text ends up on top.
  DrawOSDOnDC(&dc, W, H);
  CallDisplayCB(&dc, tag2, tag3);
  const RECT client = ClientRectCopy();
  // Starts at the window's origin and is two pixels smaller each way: a client area of 640 x 480
  // gives 638 x 478.
  const RECT dst{0, 0, client.right - client.left - 2, client.bottom - client.top - 2};
  if (!Transfer(m_display.data(), m_displayPitch, dst)) {
    GetLogFile()->WriteLog(kLogError, "CDirectDraw::DisplayGdi: transfer to the window failed");
    return kSwTransferFailed;
  }
  return kSwOk;
}

// Blends the text lines into the 32-bit picture. Positions are in picture pixels, not window
// pixels, and m_osdLock keeps the lines from changing meanwhile.
void CDirectDraw::DrawOSDOnDC(HDC dc, int width, int height) {
  if (!dc || !dc->bits) return;
  CAutoLock osd(&m_osdLock);
  bool any = false;
  for (const OSDLine& l : m_osdLines) any = any || l.text[0];
  if (!any || !m_bFont) return;
  const int lineHeight = m_font.LineHeight();
  for (const OSDLine& l : m_osdLines) {
    if (!l.text[0]) continue;
    // A COLORREF has red in its lowest byte and the renderer is given red in the highest of three,
    // so red and blue change places: 0x0000FF becomes 0xFF0000.
    const uint32_t rgb = ((l.colour & 0xFF) << 16) | (l.colour & 0xFF00) | ((l.colour >> 16) & 0xFF);
    // Only the first row is measured from the bottom: with height 480 and y 40 it starts at 440,
    // and further rows still go downwards.
    int y = l.anchor == 1 ? height - l.y : l.y;
    const char* p = l.text;
    while (true) {
      const char* nl = strchr(p, '\n');
      std::string piece = nl ? std::string(p, nl) : std::string(p);
      TextBitmap bmp;
      if (!piece.empty() && m_font.Render(piece.c_str(), rgb, 0, &bmp))
        BlendText(bmp, l.x, y, dc->bits, dc->pitch, width, height);
      // An empty piece also moves down one row, so two newlines in succession leave a blank line.
      y += lineHeight;
      if (!nl) break;
      p = nl + 1;
    }
  }
}

}  // namespace avrender
