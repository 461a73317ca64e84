/*
 * Holds the settings that the displayers share and carries each picture from the caller to the
 * screen and the callbacks. DrawYUV420 prepares the picture, passes it to Display and then reports
 * it to the draw callback. Setters store values under a lock for their subject (text, rectangles,
 * view or boxes), and getters hand back copies taken under the same lock, so that drawing can go
 * on without holding it. Detection boxes wait in a bounded queue, from which UpdateAlgInfo takes
 * at most one record per call.
 */
#include "avrender/BaseDisplayer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "helper/Helpers.h"

namespace avrender {

// The buffer must hold 64 bytes. Ids 0 to 7 index the table, so 3 gives "bus", while 8 or -1 gives
// "Unk". The result is 1 even for an unknown id; only a null buffer gives 0.
int GetAlgClassName(char* buffer, int classId) {
  if (!buffer) return 0;
  static const char* const kNames[] = {"unknown", "Person", "car", "bus", "truck", "minibus", "vehicle", "non-vehicle"};
  const char* name = classId >= 0 && classId < 8 ? kNames[classId] : "Unk";
  snprintf(buffer, 64, "%s", name);
  return 1;
}

uint64_t BaseDisplayer::DefaultTick() { return GetUpTimeMs(); }

BaseDisplayer::BaseDisplayer() { memset(m_osdLines, 0, sizeof m_osdLines); }

BaseDisplayer::~BaseDisplayer() {
  CAutoLock guard(&m_algLock);
  m_algQueue.clear();
}

int BaseDisplayer::DrawYUV420(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                              int vStride, uint32_t tag1, uint32_t tag2, uint32_t tag3) {
  int brightness = 0, contrast = 0, saturation = 0, hue = 0;
  m_colour[0].Get(&brightness, &contrast, &saturation, &hue);
  const int mirror = GetMirrorMode();
  const bool adjust = NeedColourAdjust(brightness, contrast, saturation, hue) != 0;
  const int rows = m_dwHeight.load();

  std::unique_ptr<uint8_t[]> cy, cu, cv;
  // The caller's planes are read-only, so adjusting or mirroring needs private copies. Without
  // either, or if a plane, a stride or the height is unusable, the original pointers go on to
  // Display unchanged.
  if ((mirror != 0 || adjust) && rows > 0 && y && u && v && yStride > 0 && uStride >= 0 && vStride >= 0) {
    const size_t ySize = static_cast<size_t>(rows) * yStride;
    // Chroma has half as many rows as luma. For 1080 rows with strides of 1920 and 960, ySize is
    // 2073600 and uSize is 540 * 960 = 518400. One row gives 0 chroma bytes, and the added byte
    // below keeps that allocation from being empty.
    const size_t uSize = static_cast<size_t>(rows / 2) * uStride;
    const size_t vSize = static_cast<size_t>(rows / 2) * vStride;
    cy.reset(new (std::nothrow) uint8_t[ySize]);
    cu.reset(new (std::nothrow) uint8_t[uSize + 1]);
    cv.reset(new (std::nothrow) uint8_t[vSize + 1]);
    // Leaves before Display and the callback, so neither sees a frame that could not be copied.
    if (!cy || !cu || !cv) return DrawFailedResult();
    memcpy(cy.get(), y, ySize);
    memcpy(cu.get(), u, uSize);
    memcpy(cv.get(), v, vSize);
    if (adjust)
      SoftwareColourAdjust(brightness, contrast, saturation, hue, rows, cy.get(), yStride, cu.get(), cv.get(), uStride);
    if (mirror != 0) MirrorPlanes(mirror, rows, cy.get(), yStride, cu.get(), cv.get(), vStride);
    y = cy.get();
    u = cu.get();
    v = cv.get();
  }
  const int result = Display(y, yStride, u, uStride, v, vStride, tag1, tag2, tag3);
  // Receives the same planes as Display, with adjustment and mirroring applied. Copied planes are
  // freed when this method returns, so a callback must not keep the pointers.
  CallDrawYUV420CB(y, yStride, u, v, vStride, tag1, tag2, tag3);
  return result;
}

void BaseDisplayer::SetOSDStyle(int a, int b, int c) {
  m_osdStyle[0] = a;
  m_osdStyle[1] = b;
  m_osdStyle[2] = c;
}

void BaseDisplayer::SetOSDText(int line, const char* text, int x, int y, int anchor, COLORREF colour) {
  if (line < 0 || line >= kOsdLineCount) return;
  CAutoLock guard(&m_osdLock);
  OSDLine& l = m_osdLines[line];
  // Text longer than the line's buffer is cut and still terminated; null text empties the line.
  snprintf(l.text, sizeof l.text, "%s", text ? text : "");
  l.anchor = anchor;
  l.x = x;
  l.y = y;
  l.colour = colour;
}

OSDLine BaseDisplayer::GetOSDLine(int line) {
  CAutoLock guard(&m_osdLock);
  return m_osdLines[line < 0 || line >= kOsdLineCount ? 0 : line];
}

void BaseDisplayer::SetOSDFont(int weight, int size, const char* face) {
  CAutoLock guard(&m_osdLock);
  m_osdFontWeight = weight;
  m_osdFontSize = size;
  snprintf(m_osdFontFace, sizeof m_osdFontFace, "%s", face ? face : "");
}

int BaseDisplayer::InitDraw(int width, int height, int useGdi) {
  (void)useGdi;
  m_dwWidth = width;
  // DrawYUV420 takes its row count from this height when it copies, so the planes passed there
  // must have at least this many rows.
  m_dwHeight = height;
  return 0;
}

void BaseDisplayer::AdjustedWnd() {
  // The window is asked before the lock is taken, so m_rectLock is held only for the assignment.
  // CallDisplayCB reports this stored size, which stays old until AdjustedWnd runs after a resize.
  RECT rc = lunoq::ClientRect(PlayWnd());
  CAutoLock guard(&m_rectLock);
  m_rcClient = rc;
}

void BaseDisplayer::SetPlayRect(const RECT* rect) {
  if (!rect) return;
  CAutoLock guard(&m_rectLock);
  m_rcPlay = *rect;
}

RECT BaseDisplayer::PlayRect() {
  CAutoLock guard(&m_rectLock);
  return m_rcPlay;
}

RECT BaseDisplayer::ClientRectCopy() {
  CAutoLock guard(&m_rectLock);
  return m_rcClient;
}

void BaseDisplayer::SetZoom(int x, int y, int level) {
  // One lock covers the three values, so GetViewSettings cannot return a new centre with an old
  // level.
  CAutoLock guard(&m_viewLock);
  m_view.zoomX = x;
  m_view.zoomY = y;
  m_view.zoomLevel = level;
}

void BaseDisplayer::SetHwndEx(HWND window, intptr_t a1, intptr_t a2) {
  (void)a1;
  (void)a2;
  SetHwnd(window);
}

void BaseDisplayer::SetMosaicFlag(int on) {
  CAutoLock guard(&m_viewLock);
  m_view.mosaicFlag = on;
}

void BaseDisplayer::SetMosaicLevel(int level) {
  CAutoLock guard(&m_viewLock);
  m_view.mosaicLevel = level;
}

void BaseDisplayer::SetMosaics(const RECT* rect) {
  if (!rect) return;
  CAutoLock guard(&m_viewLock);
  // Shares rcMosaic with UpdateMosaicRect, so whichever of the two writes last decides the area.
  m_view.rcMosaic = *rect;
}

void BaseDisplayer::SetMosaicAreaScale(float top, float left, float bottom, float right) {
  {
    // The inner block releases m_viewLock before UpdateMosaicRect, which takes the same lock
    // itself.
    CAutoLock guard(&m_viewLock);
    m_view.mosaicScale[0] = top;
    m_view.mosaicScale[1] = left;
    m_view.mosaicScale[2] = bottom;
    m_view.mosaicScale[3] = right;
  }
  UpdateMosaicRect();
}

void BaseDisplayer::UpdateMosaicRect() {
  HWND wnd = PlayWnd();
  // Without a window the previous rectangle stays, but the scales are already stored for a later
  // call.
  if (!lunoq::IsWindow(wnd)) return;
  int cw = 0, ch = 0;
  if (!wnd->GetClientSize(&cw, &ch) || (cw < 1 && ch < 1)) return;
  CAutoLock guard(&m_viewLock);
  const float* s = m_view.mosaicScale;
  // Scales are fractions of the client area, stored as top, left, bottom, right, and the products
  // are cut to whole pixels. In an 800 x 600 client, scales 0.25, 0.5, 0.75, 1 give left 400, top
  // 150, right 800 and bottom 450.
  m_view.rcMosaic.left = static_cast<int32_t>(static_cast<float>(cw) * s[1]);
  m_view.rcMosaic.top = static_cast<int32_t>(static_cast<float>(ch) * s[0]);
  m_view.rcMosaic.right = static_cast<int32_t>(static_cast<float>(cw) * s[3]);
  m_view.rcMosaic.bottom = static_cast<int32_t>(static_cast<float>(ch) * s[2]);
}

ViewSettings BaseDisplayer::GetViewSettings() {
  CAutoLock guard(&m_viewLock);
  return m_view;
}

int BaseDisplayer::SetRClickPt(int x, int y) {
  CAutoLock guard(&m_viewLock);
  m_ptRClick[0] = x;
  m_ptRClick[1] = y;
  return 0;
}

void BaseDisplayer::SetDecCB(intptr_t user, AVSHOW_DecCB fn) { m_decSlot.Set(fn, user); }

void BaseDisplayer::SetDisplayCB(intptr_t user, AVSHOW_DisplayCB fn) { m_displaySlot.Set(fn, user); }

void BaseDisplayer::SetDrawYUV420CB(intptr_t user, AVSHOW_DrawYUV420CB fn) { m_drawYuvSlot.Set(fn, user); }

void BaseDisplayer::SetFlashWndCB(intptr_t user, AVSHOW_FlashWndCB fn) { m_flashSlot.Set(fn, user); }

void BaseDisplayer::CallDecCB(const uint8_t* picture, int sizeWord, uint32_t tag, int pixelFormat) {
  m_decSlot.Call(picture, sizeWord, m_dwWidth.load(), m_dwHeight.load(), tag, pixelFormat);
}

void BaseDisplayer::CallDisplayCB(HDC dc, uint32_t tagA, uint32_t tagB) {
  if (!dc || !m_displaySlot.IsSet() || !lunoq::IsWindow(PlayWnd())) return;
  // Works on a copy, so m_rectLock is free again while the callback runs and the callback may call
  // AdjustedWnd or SetPlayRect.
  const RECT rc = ClientRectCopy();
  m_displaySlot.Call(m_index.load(), dc, m_dwWidth.load(), m_dwHeight.load(), tagA, tagB, rc.right - rc.left,
                     rc.bottom - rc.top, m_mirrorMode.load());
}

void BaseDisplayer::CallFlashWndCB() { m_flashSlot.Call(); }

void BaseDisplayer::CallDrawYUV420CB(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int vStride,
                                     uint32_t tag1, uint32_t tag2, uint32_t tag3) {
  m_drawYuvSlot.Call(y, yStride, u, v, vStride, tag1, tag2, tag3);
}

void BaseDisplayer::PushAlgInfo(int count, const uint16_t* x1, const uint16_t* y1, const uint16_t* x2,
                                const uint16_t* y2, const uint16_t* classId, const uint16_t* distance,
                                const uint16_t* extra1, const uint16_t* extra2, uint16_t lineWidth) {
  // Rejects the whole record instead of cutting it, since the arrays in the record are fixed in
  // size. A count of 0 is accepted and queued, and it replaces the boxes shown with an empty set.
  if (count < 0 || count > kAlgMaxBoxes) return;
  AlgInfoRecord rec{};
  auto take = [count](int16_t* dst, const uint16_t* src) {
    // A null source leaves the zeros from rec{}. Values above 32767 turn negative in the signed
    // fields, so 65535 is stored as -1.
    for (int i = 0; src && i < count; ++i) dst[i] = static_cast<int16_t>(src[i]);
  };
  take(rec.x1, x1);
  take(rec.y1, y1);
  take(rec.x2, x2);
  take(rec.y2, y2);
  take(rec.classId, classId);
  take(rec.distance, distance);
  for (int i = 0; i < count; ++i) {
    rec.extra1[i] = extra1 ? extra1[i] : 0;
    rec.extra2[i] = extra2 ? extra2[i] : 0;
  }
  rec.count = static_cast<int16_t>(count);
  rec.lineWidth = lineWidth;
  CAutoLock guard(&m_algLock);
  // A full queue loses its oldest record, so the newest boxes get in even if nobody is drawing.
  if (m_algQueue.size() >= kAlgQueueLimit) m_algQueue.pop_front();
  m_algQueue.push_back(rec);
}

int BaseDisplayer::PopAlgInfo(AlgInfoRecord* out) {
  CAutoLock guard(&m_algLock);
  if (m_algQueue.empty()) return 0;
  // With a null out the front record is still removed and 1 is returned.
  if (out) *out = m_algQueue.front();
  m_algQueue.pop_front();
  return 1;
}

size_t BaseDisplayer::AlgQueueLength() {
  CAutoLock guard(&m_algLock);
  return m_algQueue.size();
}

void BaseDisplayer::UpdateAlgInfo() {
  // While paused the current boxes are drawn again and the queue is left alone, whatever their
  // age.
  if (m_bPaused.load()) {
    DrawAlgInfo();
    return;
  }
  AlgInfoRecord rec;
  const bool taken = PopAlgInfo(&rec) != 0;
  if (!taken && !m_bHasAlgInfo) return;
  // The first record does not stamp m_algTick; its holding time starts at the first later call
  // that finds the queue empty.
  if (taken && !m_bHasAlgInfo) {
    m_curAlgInfo = rec;
    m_bHasAlgInfo = 1;
    DrawAlgInfo();
    return;
  }
  if (taken) {
    m_curAlgInfo = rec;
    // Each further record restarts the holding time.
    m_algTick = m_tickSource();
    DrawAlgInfo();
    return;
  }
  if (m_algTick == 0) m_algTick = m_tickSource();
  // With no new record the last boxes stay up until kAlgHoldMs has passed. With a stamp of 5000
  // and a tick of 5040, the age compared is 40. Expired boxes are merely not drawn; m_curAlgInfo
  // keeps them.
  if (m_tickSource() - m_algTick < kAlgHoldMs) DrawAlgInfo();
}

}  // namespace avrender
