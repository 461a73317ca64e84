/*
 * Shows YV12 pictures through an IVideoDevice, with zoom, mosaics, OSD lines and detection boxes.
 * Display drives the path: it checks the device, rebuilds it when needed, fills the video surface,
 * stretches it, draws text and boxes on top and presents. Planes are handed to the device directly
 * unless zoom or a mosaic requires writing the locked surface here. The zoom window and mosaic
 * rectangles are held in thousandths of the picture under m_viewLock, and Display works on copies
 * of them. A recovery costs the current picture, and drawing resumes with a later one.
 */
#include "avrender/D3DDisplayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "helper/LogFile.h"

namespace avrender {

namespace {

constexpr int kMaxZoomLevel = 8;
constexpr uint32_t kPersonOutline = 0xFFFF6100, kOtherOutline = 0xFF00FF00;
constexpr uint32_t kPersonLabel = 0xFFFFC500, kOtherLabel = 0xFF00FF00;
constexpr uint32_t kLabelText = 0xFF0000FF;

inline int ClampPerMille(int v) { return v >= 1000 ? 1000 : (v < 1 ? 0 : v); }
// Rounds down to a multiple of 16, so 37 becomes 32.
inline int A16(int v) { return v & ~15; }
inline int ClampIndex(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

void Info(const char* text) { GetLogFile()->WriteLog(kLogInfo, "%s", text); }

}  // namespace

D3DDisplayer::D3DDisplayer(VideoDeviceFactory factory) : m_factory(factory ? factory : &CreateGlDevice) {
  snprintf(m_osdFontFace, sizeof m_osdFontFace, "%s", "Sans");
}

// Everything made through the device is released while the device object still exists.
D3DDisplayer::~D3DDisplayer() {
  Uninitialize();
  m_device.reset();
}

int D3DDisplayer::CreateD3D() {
  if (!m_device) m_device = m_factory();
  if (!m_device) return 0;
  if (!m_device->HasObject() && !m_device->CreateObject()) return 0;
  return 1;
}

// Releases in the reverse order of creation but keeps the m_device object, which can be set up
// again. The font handles must go back to -1, as that is what makes DrawOSD and DrawLabelText
// create new fonts.
void D3DDisplayer::ReleaseAll() {
  if (!m_device) return;
  m_device->ReleaseFonts();
  m_osdFont = -1;
  m_labelFont = -1;
  m_bOverlayReady = false;
  m_device->ReleaseSurface();
  m_device->ReleaseBackBuffer();
  m_device->ReleaseDevice();
  m_device->ReleaseObject();
}

int D3DDisplayer::Initialize(int width, int height) {
  if (width < 1 || height < 1) return kD3DBadSize;
  // The size is stored before anything is created, because InitSurface and later attempts from
  // Display take it from there. A size below 1 is refused before the old set-up is touched.
  m_dwWidth = width;
  m_dwHeight = height;
  ReleaseAll();
  if (!m_device) m_device = m_factory();
  if (!m_device || !m_device->CreateObject()) return kD3DCreateFailed;
  if (m_device->CreateDevice(PlayWnd(), width, height) != 0) return kD3DCreateFailed;
  if (!InitSurface()) {
    m_device->Idle();
    return kD3DFailed;
  }
  // A new device starts with no remembered frame layout.
  m_nLastStrideY = m_nLastStrideU = m_nLastStrideV = 0;
  // Set only once the surface and back buffer exist. While it is false, Display tries Initialize
  // again for each picture.
  m_bInitialized = true;
  m_device->Idle();
  return kD3DOk;
}

int D3DDisplayer::Uninitialize() {
  m_bInitialized = false;
  ReleaseAll();
  return 0;
}

// Creates only what is missing, so it serves both a new device and one that was just reset. It
// returns 1 only when both the surface and the back buffer exist.
int D3DDisplayer::InitSurface() {
  Info("D3DDisplayer::InitSurface");
  if (m_device && m_device->HasDevice()) {
    if (!m_device->HasSurface() && !m_device->CreateSurface(VideoWidth(), VideoHeight()))
      Info("D3DDisplayer::InitSurface: m_pd3dDevice->CreateOffscreenPlainSurface failed");
    if (!m_device->HasBackBuffer()) m_device->GetBackBuffer();
    if (m_device->HasSurface() && m_device->HasBackBuffer()) {
      Info("D3DDisplayer::InitSurface ok");
      return 1;
    }
  }
  Info("D3DDisplayer::InitSurface failed");
  return 0;
}

int D3DDisplayer::ResetDevice() {
  Info("D3DDisplayer::ResetDevice");
  if (!m_device || !m_device->HasDevice()) return 0;
  // The surface and back buffer are let go before the reset, and InitSurface makes them anew
  // afterwards.
  m_device->ReleaseSurface();
  m_device->ReleaseBackBuffer();
  if (!m_device->Reset()) {
    Info("D3DDisplayer::ResetDevice: m_pd3dDevice->Reset failed");
    return 0;
  }
  return InitSurface();
}

// Tries the cheaper reset first and rebuilds everything only if that fails. When the rebuild fails
// too, the displayer stays uninitialized and Display makes the next attempt.
void D3DDisplayer::ResetDisplay() {
  Info("D3DDisplayer::ResetDisplay");
  if (ResetDevice() == 0) {
    Uninitialize();
    Info("D3DDisplayer::ResetDisplay: Initialize");
    if (Initialize(VideoWidth(), VideoHeight()) != 0) Info("D3DDisplayer::ResetDisplay: Initialize failed");
  }
}

// On an initialized displayer this returns 0 even if the reset fails, since Display can recover
// later. Only a failed first set-up returns 1. The third parameter is ignored.
int D3DDisplayer::InitDraw(int width, int height, int) {
  if (IsInitialized()) {
    if (width != VideoWidth() || height != VideoHeight()) {
      // Strides of pictures of the old size say nothing about the new ones.
      m_nLastStrideY = m_nLastStrideU = m_nLastStrideV = 0;
    }
    // The new size has to be in place before ResetDisplay, which creates the surface from it.
    m_dwWidth = width;
    m_dwHeight = height;
    ResetDisplay();
    if (m_device) m_device->Idle();
    return 0;
  }
  return Initialize(width, height) == 0 ? 0 : 1;
}

int D3DDisplayer::FreeDraw() {
  Uninitialize();
  return 0;
}

// Returns a copy, mosaic list included, so the caller can use it without holding the lock.
ZoomState D3DDisplayer::GetZoomState() {
  CAutoLock guard(&m_viewLock);
  return m_zoom;
}

int D3DDisplayer::Display(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
                          uint32_t, uint32_t, uint32_t) {
  if (!IsInitialized() && Initialize(VideoWidth(), VideoHeight()) != 0) {
    Info("D3DDisplayer::Display: !IsInitialized()");
    return kD3DNotInitialized;
  }
  // Calls Idle on every return from here on. The raw pointer stays valid across ResetDisplay,
  // because ReleaseAll keeps the device object and Initialize only makes one when there is none.
  struct IdleOnExit {
    IVideoDevice* d;
    ~IdleOnExit() {
      if (d) d->Idle();
    }
  } idle{m_device.get()};

  const int coop = m_device->TestCooperativeLevel();
  if (coop == IVideoDevice::kDeviceNotReset) {
    Info("D3DDisplayer::Display: hrErrCode=D3DERR_DEVICENOTRESET");
    ResetDisplay();
    return kD3DFailed;
  }
  // Unlike the not-reset state above, a lost device isn't reset here; the picture is dropped and
  // the state is checked again with the next one.
  if (coop == IVideoDevice::kDeviceLost) {
    Info("D3DDisplayer::Display: hrErrCode=D3DERR_DEVICELOST");
    return kD3DFailed;
  }
  if (coop != IVideoDevice::kOk) {
    GetLogFile()->WriteLog(kLogInfo, "D3DDisplayer::Display: hrErrCode=%d", coop);
    return kD3DFailed;
  }
  if (!m_device->HasSurface() || !m_device->HasBackBuffer()) {
    ResetDisplay();
    Info("D3DDisplayer::NotifyReplay: NULL == m_pd3dSurface || NULL == m_pBackBuffer");
    return kD3DFailed;
  }
  const int W = VideoWidth(), H = VideoHeight();
  // The copy routines read W luma and W / 2 chroma bytes from each row, so shorter strides would
  // make them read past the row's end.
  if (!y || !u || !v || yStride < W || uStride < W / 2 || vStride < W / 2) {
    GetLogFile()->WriteLog(kLogError, "D3DDisplayer::Display: planes missing or strides %d %d %d below width %d",
                           yStride, uStride, vStride, W);
    return kD3DFailed;
  }
  // A remembered stride of 0 means there is no reference yet, so the first picture after a set-up
  // passes. Any later change of layout rebuilds the surface and drops this picture.
  if (m_nLastStrideY > 0 && uStride > 0 && vStride > 0 &&
      (yStride != m_nLastStrideY || uStride != m_nLastStrideU || vStride != m_nLastStrideV)) {
    ResetDisplay();
    // The next picture of the new layout is taken as the new reference.
    m_nLastStrideY = m_nLastStrideU = m_nLastStrideV = 0;
    return kD3DFailed;
  }
  // One consistent copy of the settings the host may change meanwhile.
  const ViewSettings view = GetViewSettings();
  ZoomState zoom = GetZoomState();
  // The level is used as a divisor below, so it must be at least 1.
  if (zoom.level < 1) zoom.level = 1;
  const int L = zoom.level;
  const bool zoomed = L >= 2 && L <= kMaxZoomLevel;
  // Mosaic rectangles: the pending one first, then the committed ones.
  std::vector<RECT> rects;
  if (L <= kMaxZoomLevel) {
    if (zoom.pending) rects.push_back(view.rcMosaic);
    rects.insert(rects.end(), zoom.mosaics.begin(), zoom.mosaics.end());
  }
  if (!zoomed && !view.mosaicFlag && rects.empty()) {
    // The picture as it is: the device reads the planes where they lie.
    if (!m_device->LoadSurface(y, yStride, u, uStride, v, vStride)) return kD3DFailed;
  } else {
    uint8_t* bits = nullptr;
    int pitch = 0;
    if (!m_device->LockSurface(&bits, &pitch)) return kD3DFailed;
    // Zoom takes precedence: the band mosaic isn't applied to a zoomed picture. The rectangles
    // that follow are drawn over any of the three copies.
    if (zoomed) CopyZoomed(bits, pitch, zoom, y, yStride, u, uStride, v, vStride);
    else if (!view.mosaicFlag) CopyYv12(bits, pitch, W, H, y, yStride, u, uStride, v, vStride);
    else CopyBand(bits, pitch, view, y, yStride, u, uStride, v, vStride);
    const int mirror = GetMirrorMode();
    // The part of the source picture that is visible, in pixels. With W = 1920, level 2 and left =
    // 250 it spans columns 480 to 1440.
    const int zl = zoom.left * W / 1000, zt = zoom.top * H / 1000;
    const RECT zoomPx{zl, zt, zl + W / L, zt + H / L};
    for (const RECT& r : rects) {
      const RECT vr = MosaicRectToView(r, zoom, mirror);
      const RECT px{ClampPerMille(vr.left) * W / 1000, ClampPerMille(vr.top) * H / 1000,
                    ClampPerMille(vr.right) * W / 1000, ClampPerMille(vr.bottom) * H / 1000};
      // Only luma is made blocky; chroma under the rectangle stays as copied.
      PixelateRect(y, yStride, pitch, bits, px, zoomPx, L, mirror);
    }
    if (!m_device->UnlockSurface()) return kD3DFailed;
  }
  // Remembered only after the surface was filled, so a picture that failed earlier never becomes
  // the reference.
  m_nLastStrideY = yStride;
  m_nLastStrideU = uStride;
  m_nLastStrideV = vStride;

  // Text and boxes follow the stretch so that they lie over the picture, and all drawing stays
  // between BeginScene and EndScene.
  m_device->BeginScene();
  m_device->StretchSurface();
  DrawOSD();
  UpdateAlgInfo();
  m_device->EndScene();
  if (!m_device->Present()) {
    GetLogFile()->WriteLog(kLogError, "D3DDisplayer::Display: Present failed");
    return kD3DFailed;
  }
  return kD3DOk;
}

// Enlarges by repeating each source sample L times in both directions, without interpolation. With
// W = 1920, level 2 and left = 250 the window starts at column 480, so output column 101 reads 480
// + 50 = 530. ClampIndex keeps positions inside the picture where the window reaches its edge.
void D3DDisplayer::CopyZoomed(uint8_t* dst, int pitch, const ZoomState& zoom, const uint8_t* y, int yStride,
                              const uint8_t* u, int uStride, const uint8_t* v, int vStride) {
  const int W = VideoWidth(), H = VideoHeight(), L = zoom.level;
  const int left = zoom.left * W / 1000, top = zoom.top * H / 1000;
  const int cp = pitch / 2;
  // The surface holds Y, then V, then U. Chroma rows are half a pitch long and half as many, so
  // each chroma plane takes H x pitch / 4 bytes.
  uint8_t* dv = dst + static_cast<size_t>(H) * pitch;
  uint8_t* du = dv + static_cast<size_t>(H) * pitch / 4;
  for (int r = 0; r < H; ++r) {
    const uint8_t* src = y + static_cast<size_t>(ClampIndex(top + r / L, H)) * yStride;
    uint8_t* out = dst + static_cast<size_t>(r) * pitch;
    for (int x = 0; x < W; ++x) out[x] = src[ClampIndex(left + x / L, W)];
  }
  const int cw = W / 2, ch = H / 2;
  for (int r = 0; r < ch; ++r) {
    const int sr = ClampIndex(top / 2 + r / L, ch);
    const uint8_t* sv = v + static_cast<size_t>(sr) * vStride;
    const uint8_t* su = u + static_cast<size_t>(sr) * uStride;
    uint8_t* ov = dv + static_cast<size_t>(r) * cp;
    uint8_t* ou = du + static_cast<size_t>(r) * cp;
    for (int x = 0; x < cw; ++x) {
      const int sc = ClampIndex(left / 2 + x / L, cw);
      ov[x] = sv[sc];
      ou[x] = su[sc];
    }
  }
}

// Copies the picture but repeats rows inside a band, which smears it vertically. The same row
// group M is used for all planes, so a chroma step covers twice as many picture rows as a luma
// step.
void D3DDisplayer::CopyBand(uint8_t* dst, int pitch, const ViewSettings& view, const uint8_t* y, int yStride,
                            const uint8_t* u, int uStride, const uint8_t* v, int vStride) {
  const int W = VideoWidth(), H = VideoHeight();
  const float* s = view.mosaicScale;  // top, left, bottom, right
  const int T = static_cast<int>(H * s[0]), B = static_cast<int>(H * s[2]);
  // Band columns are kept inside the picture and never run backwards, and the
  // row group is at least one row: the host may give any values.
  const int Lf = std::clamp(static_cast<int>(W * s[1]), 0, W);
  // Both values end up in memcpy lengths, where R below Lf would turn into a huge size. T and B
  // are only compared with row numbers.
  const int R = std::clamp(static_cast<int>(W * s[3]), Lf, W);
  const int M = view.mosaicLevel < 1 ? 1 : view.mosaicLevel;
  auto band = [&](uint8_t* out, int outPitch, const uint8_t* src, int stride, int rows, int width, int t, int b, int l,
                  int r) {
    int kept = 0;
    for (int row = 0; row < rows; ++row) {
      const uint8_t* line = src + static_cast<size_t>(row) * stride;
      uint8_t* o = out + static_cast<size_t>(row) * outPitch;
      if (row <= t || row >= b) {
        memcpy(o, line, width);
        kept = row;
        continue;
      }
      // Between the band's columns a row shows the last kept row. With t = 101 and M = 4, rows 102
      // and 103 repeat row 101, and rows 104 to 107 repeat row 104 if the band reaches that far.
      if (row % M == 0) kept = row;
      memcpy(o, line, l);
      memcpy(o + r, line + r, width - r);
      memcpy(o + l, src + static_cast<size_t>(kept) * stride + l, r - l);
    }
  };
  uint8_t* dv = dst + static_cast<size_t>(H) * pitch;
  uint8_t* du = dv + static_cast<size_t>(H) * pitch / 4;
  band(dst, pitch, y, yStride, H, W, T, B, Lf, R);
  band(dv, pitch / 2, v, vStride, H / 2, W / 2, T / 2, B / 2, Lf / 2, R / 2);
  band(du, pitch / 2, u, uStride, H / 2, W / 2, T / 2, B / 2, Lf / 2, R / 2);
}

// Turns a stored rectangle into thousandths of the view: first it is mirrored, then moved and
// enlarged by the zoom window. The opposite edges swap roles when mirrored, so left stays below
// right.
RECT D3DDisplayer::MosaicRectToView(const RECT& rc, const ZoomState& zoom, int mirror) const {
  RECT r = rc;
  if (mirror == 1 || mirror == 2) {
    r.left = 1000 - rc.right;
    r.right = 1000 - rc.left;
  }
  if (mirror == 2) {
    r.top = 1000 - rc.bottom;
    r.bottom = 1000 - rc.top;
  }
  const int L = zoom.level;
  if (L >= 2 && L <= kMaxZoomLevel) {
    const int span = 1000 / L;
    // A mirrored window is measured from the other side: left = 100 at level 2 starts at 1000 -
    // 500 - 100 = 400.
    const int ox = mirror == 0 ? zoom.left : 1000 - span - zoom.left;
    const int oy = mirror == 2 ? 1000 - span - zoom.top : zoom.top;
    auto axis = [&](int32_t& a, int32_t& b, int o) {
      // A rectangle wholly outside the window collapses to 0, 0 on that axis, and PixelateRect
      // then draws nothing. Otherwise it is cut to the window: at level 2 with o = 250, 300 to 500
      // becomes 100 to 500.
      if (a > o + span || b < o) {
        a = b = 0;
        return;
      }
      const int na = a - o < 1 ? 0 : a - o;
      a = na * L;
      b = std::min(b - o, span) * L;
    };
    axis(r.left, r.right, ox);
    axis(r.top, r.bottom, oy);
  }
  return r;
}

// Gives each block the luma of a single source sample. It reads the source plane rather than the
// surface, so overlapping rectangles don't affect one another. Blocks are 16 source samples wide,
// thus 32 surface pixels at level 2.
void D3DDisplayer::PixelateRect(const uint8_t* srcY, int yStride, int pitch, uint8_t* dstY, const RECT& px,
                                const RECT& zoomPx, int level, int mirror) {
  const int W = VideoWidth(), H = VideoHeight();
  const int top = std::max(0, px.top), bottom = std::min(H, px.bottom);
  const int left = std::max(0, px.left), right = std::min(W, px.right);
  for (int yy = top; yy < bottom; ++yy) {
    int row;
    if (mirror == 2) row = zoomPx.bottom - 1 - A16(yy / level);
    else row = A16(yy / level + zoomPx.top);
    const uint8_t* src = srcY + static_cast<size_t>(ClampIndex(row, H)) * yStride;
    uint8_t* out = dstY + static_cast<size_t>(yy) * pitch;
    for (int xx = left; xx < right; ++xx) {
      int col;
      if (mirror == 1 || mirror == 2) col = zoomPx.right - 1 - A16(xx / level);
      else col = A16(zoomPx.left) + A16(xx / level);
      out[xx] = src[ClampIndex(col, W)];
    }
  }
}

// Draws the non-empty OSD lines in picture coordinates. The font is created on first use and again
// after ReleaseAll has dropped it; if that fails, the lines are skipped and the picture still
// appears.
void D3DDisplayer::DrawOSD() {
  const int W = VideoWidth(), H = VideoHeight();
  if (m_osdFont < 0 && m_device->HasDevice()) m_osdFont = m_device->CreateFont(H / 20, m_osdFontFace);
  if (m_osdFont < 0) return;
  for (int i = 0; i < kOsdLineCount; ++i) {
    const OSDLine line = GetOSDLine(i);
    if (!line.text[0]) continue;
    const COLORREF c = line.colour;
    // COLORREF keeps red in the low byte while the device takes it above green, so red and blue
    // change places: 0x0000FF becomes 0xFFFF0000.
    const uint32_t argb = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    // With anchor 1, y counts from the bottom: y = 50 in a picture 1080 high puts the text at
    // 1030.
    const RECT rc{line.x, line.anchor == 1 ? H - line.y : line.y, W, H};
    m_device->DrawText(m_osdFont, line.text, rc, argb);
  }
}

bool D3DDisplayer::FillRect(int x0, int y0, int x1, int y1, uint32_t argb) {
  if (!m_device || !m_device->HasDevice()) return false;
  return m_device->FillRect(x0, y0, x1, y1, argb);
}

void D3DDisplayer::DrawLabelText(const char* text, const RECT& rc) {
  const int W = VideoWidth(), H = VideoHeight();
  if (m_labelFont < 0 && m_device->HasDevice()) m_labelFont = m_device->CreateFont(H / 40, "Arial");
  if (m_labelFont < 0 || !text || !*text) return;
  const RECT r{rc.left + 1, std::max(0, static_cast<int>(rc.top)), W, H};
  m_device->DrawText(m_labelFont, text, r, kLabelText);
}

// Draws outlines and label backgrounds for the current record and collects the label texts for the
// end. It needs a complete device and returns without drawing otherwise.
void D3DDisplayer::DrawAlgInfo() {
  if (!m_bHasAlgInfo || !m_device || !m_device->HasObject() || !m_device->HasDevice() || !m_device->HasSurface())
    return;
  m_bOverlayReady = true;
  const AlgInfoRecord& rec = m_curAlgInfo;
  const int W = VideoWidth(), H = VideoHeight();
  // The count comes with the record, so it is capped at the box limit before it is used as an
  // index bound.
  const int n = std::min<int>(rec.count, kAlgMaxBoxes);
  std::multimap<std::string, RECT> classLabels, distanceLabels;
  for (int i = 0; i < n; ++i) {
    const int c = rec.classId[i], d = rec.distance[i];
    if (c == 0 && d == 0) continue;
    float l = std::max(0.0f, static_cast<float>(rec.x1[i]));
    float t = std::max(0.0f, static_cast<float>(rec.y1[i]));
    if (!(t <= H && l <= W)) continue;
    float r = std::min(static_cast<float>(rec.x2[i]), static_cast<float>(W));
    float b = std::min(static_cast<float>(rec.y2[i]), static_cast<float>(H));
    const int w = static_cast<int16_t>(rec.lineWidth);
    int h2 = w / 2;
    if (h2 < 1) h2 = 0;
    const uint32_t outline = c == 1 ? kPersonOutline : kOtherOutline;
    const uint32_t back = c == 1 ? kPersonLabel : kOtherLabel;
    // A thick outline is made of nested one-pixel frames. With w = 3, h2 is 1 and the left edges
    // fall on l, l + 1 and l + 2, the right edges on r, r - 1 and r - 2.
    for (int k = 1; k <= w; ++k) {
      const float x1 = static_cast<float>(static_cast<int>(l - h2) + k);
      const float y1 = static_cast<float>(static_cast<int>(t - h2) + k);
      const float x2 = static_cast<float>(static_cast<int>(r + h2) - k);
      const float y2 = static_cast<float>(static_cast<int>(b + h2) - k);
      const float pts[10] = {x1, y1, x2, y1, x2, y2, x1, y2, x1, y1};
      m_device->DrawLineStrip(pts, 5, outline);
    }
    char label[64] = {0};
    GetAlgClassName(label, c);
    int g = H / 40;
    // Estimates the text width as half the font height per character. With H = 1080, g is 27 and
    // six characters give 81, plus 10 of margin. Class 2 is measured before its background height
    // shrinks to 18, and gets no margin.
    int tw = static_cast<int>(strlen(label) * g * 1.5 / 3.0);
    if (c == 2) g = g * 2 / 3;
    const int x0 = std::max(0, static_cast<int>(l));
    // The label sits above the box, or at the top edge of the picture when there is no room.
    const int y0 = std::max(0, static_cast<int>(t - g - 1.0));
    if (c != 2) tw += 10;
    FillRect(x0, y0, x0 + tw, y0 + g, back);
    classLabels.emplace(label, RECT{x0, c == 2 ? y0 - 5 : y0, x0 + tw, y0 + g});
    if (d > 0) {
      char text[32];
      // The distance is divided by 10 and rounded up, so 123 is shown as "13m".
      snprintf(text, sizeof text, "%dm", static_cast<int>(std::ceil(d / 10.0)));
      const int gd = H / 40;
      const int twd = (static_cast<int>(strlen(text)) * 7 / 10) * gd + 8;
      int x = static_cast<int>(l), y = static_cast<int>(b + 2.0);
      // In a box wider than the text and taller than three text heights, the distance is centred
      // at the bottom inside; otherwise it goes just below the box.
      if (twd < static_cast<int>(r - l) && 3 * gd < static_cast<int>(b - t)) {
        x = static_cast<int>(l) + static_cast<int>(r - l) / 2 - twd / 2;
        y = static_cast<int>(b - gd);
      }
      const int dx = std::max(0, x), dy = std::max(0, y);
      FillRect(dx, dy, dx + twd + 1, dy + gd, back);
      distanceLabels.emplace(text, RECT{dx, dy, dx + twd + 1, dy + gd});
    }
  }
  // Texts are drawn after all boxes so that no later background covers them. The multimaps keep
  // equal texts of several boxes and draw them in text order.
  for (const auto& [text, rc] : classLabels) DrawLabelText(text.c_str(), rc);
  for (const auto& [text, rc] : distanceLabels) DrawLabelText(text.c_str(), rc);
}

// Takes a point in thousandths of the current view, converts it to picture thousandths with the
// old level and window, and centres the new window there. Level 1 shows the whole picture again,
// and asking for level 8 while already there keeps the window in place.
void D3DDisplayer::SetZoom(int x, int y, int level) {
  CAutoLock guard(&m_viewLock);
  ZoomState& z = m_zoom;
  if (level < 1) level = 1;
  if (level == 1) {
    z.left = z.top = 0;
    z.level = 1;
    return;
  }
  if (level <= 7 || (level == 8 && z.level != 8)) {
    const int Lc = z.level < 1 ? 1 : z.level;
    const int mirror = GetMirrorMode();
    int px = x, py = y;
    if (mirror == 0) {
      px = x / Lc + z.left;
      py = y / Lc + z.top;
    } else if (mirror == 1) {
      px = (1000 - x) / Lc + z.left;
      py = y / Lc + z.top;
    } else if (mirror == 2) {
      px = (1000 - x) / Lc + z.left;
      py = (1000 - y) / Lc + z.top;
    }
    const int span = 1000 / level;
    auto place = [span](int p) {
      // The window is kept inside the picture. At level 2 the span is 500, so point 700 gives a
      // start of 450, while 900 gives 650, cut back to 500.
      int v = p - span / 2;
      if (v < 1) v = 0;
      return std::min(v, 1000 - span);
    };
    z.left = place(px);
    z.top = place(py);
  }
  z.level = std::min(level, kMaxZoomLevel);
}

// Converts a rectangle dragged in the view into picture thousandths, the inverse of
// MosaicRectToView. With mirror 1, level 2 and left = 250, x from 200 to 600 becomes 450 to 650;
// x1 and x2 trade places so that left stays below right.
int D3DDisplayer::SetZoomRect(int x1, int y1, int x2, int y2) {
  CAutoLock guard(&m_viewLock);
  const ZoomState& z = m_zoom;
  const int L = z.level < 1 ? 1 : z.level;
  const int span = 1000 / L;
  const int mirror = GetMirrorMode();
  RECT& r = m_view.rcMosaic;
  if (mirror == 0) {
    r = RECT{ClampPerMille(x1 / L + z.left), ClampPerMille(y1 / L + z.top), ClampPerMille(x2 / L + z.left),
             ClampPerMille(y2 / L + z.top)};
  } else if (mirror == 1) {
    r = RECT{ClampPerMille(z.left + span - x2 / L), ClampPerMille(y1 / L + z.top),
             ClampPerMille(z.left + span - x1 / L), ClampPerMille(y2 / L + z.top)};
  } else if (mirror == 2) {
    r = RECT{ClampPerMille(z.left + span - x2 / L), ClampPerMille(z.top + span - y2 / L),
             ClampPerMille(z.left + span - x1 / L), ClampPerMille(z.top + span - y1 / L)};
  }
  // The rectangle is stored either way, but it counts only while pending is set. An empty or
  // backwards drag clears pending and returns 1.
  if (x1 < x2 && y1 < y2) {
    m_zoom.pending = 1;
    return 0;
  }
  m_zoom.pending = 0;
  return 1;
}

// Non-zero adds the pending rectangle from SetZoomRect to the list; 0 removes the one last picked
// by SetRClickPt. Both forms clear what they used, so a repeated call changes nothing more.
void D3DDisplayer::UpdateMosaics(int commit) {
  CAutoLock guard(&m_viewLock);
  if (commit) {
    if (m_zoom.pending) m_zoom.mosaics.push_back(m_view.rcMosaic);
    m_zoom.pending = 0;
    m_view.rcMosaic = RECT{0, 0, 0, 0};
  } else if (m_zoom.picked != -1) {
    if (m_zoom.picked >= 0 && m_zoom.picked < static_cast<int>(m_zoom.mosaics.size()))
      m_zoom.mosaics.erase(m_zoom.mosaics.begin() + m_zoom.picked);
    m_zoom.picked = -1;
  }
}

// Converts the clicked point to picture thousandths and looks for a committed mosaic under it. It
// returns 0 and remembers the index for UpdateMosaics(0), or returns 1 with picked at -1.
int D3DDisplayer::SetRClickPt(int x, int y) {
  CAutoLock guard(&m_viewLock);
  ZoomState& z = m_zoom;
  const int L = z.level < 1 ? 1 : z.level;
  const int span = 1000 / L;
  const int mirror = GetMirrorMode();
  if (mirror == 0) {
    z.pickX = std::clamp(x / L + z.left, 0, 1000);
    z.pickY = std::clamp(y / L + z.top, 0, 1000);
  } else if (mirror == 1) {
    z.pickX = std::clamp(z.left + span - x / L, 0, 1000);
    z.pickY = std::clamp(y / L + z.top, 0, 1000);
  } else if (mirror == 2) {
    z.pickX = std::clamp(z.left + span - x / L, 0, 1000);
    z.pickY = std::clamp(z.top + span - y / L, 0, 1000);
  }
  z.picked = -1;
  for (size_t i = 0; i < z.mosaics.size(); ++i) {
    const RECT& r = z.mosaics[i];
    // Right and bottom edges are excluded, so a point on the border of two touching rectangles
    // belongs to one of them. Where rectangles overlap, the one added first wins.
    if (r.left <= z.pickX && z.pickX < r.right && r.top <= z.pickY && z.pickY < r.bottom) {
      z.picked = static_cast<int>(i);
      return 0;
    }
  }
  return 1;
}

}  // namespace avrender
