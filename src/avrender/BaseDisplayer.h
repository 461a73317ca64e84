// The displayer base behind every displayer handle: the play window and its
// client rectangle, the picture size, six on-screen text lines, mirror, zoom
// and mosaic settings, two colour records, the host's callbacks and the
// queue of detection reports. It owns the drawing pipeline of one picture
// (colour adjustment and mirror on private copies, the back-end's Display,
// the after-draw callback); the back-ends implement Display.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "avrender/ColourAdjust.h"
#include "avrender/avrender.h"
#include "helper/CallbackSlot.h"
#include "helper/Lock.h"

namespace avrender {

inline constexpr int kOsdLineCount = 6;
inline constexpr int kOsdTextBytes = 512;  // 511 characters and the terminator
inline constexpr int kAlgMaxBoxes = 12;
// Reports waiting to be drawn: the drawing back-ends take one per picture, so
// a longer queue only grows when nobody draws; the oldest are dropped then.
inline constexpr size_t kAlgQueueLimit = 64;
// How long the last report stays on the pictures without a newer one.
inline constexpr uint64_t kAlgHoldMs = 1000;

struct OSDLine {
  char text[kOsdTextBytes];
  int anchor;  // 1: y counts upward from the bottom
  int x;
  int y;
  COLORREF colour;
};

struct AlgInfoRecord {
  int16_t x1[kAlgMaxBoxes];
  int16_t y1[kAlgMaxBoxes];
  int16_t x2[kAlgMaxBoxes];
  int16_t y2[kAlgMaxBoxes];
  int16_t classId[kAlgMaxBoxes];
  int16_t distance[kAlgMaxBoxes];  // tenths of a metre; 0 or less: none
  uint16_t extra1[kAlgMaxBoxes];
  uint16_t extra2[kAlgMaxBoxes];
  int16_t count;
  uint16_t lineWidth;
};

// The label of a detection class into a buffer of at least 64 characters;
// 1, or 0 for a null buffer.
int GetAlgClassName(char* buffer, int classId);

// Zoom and mosaic settings, written by the host's thread and read by the
// drawing thread as one consistent copy.
struct ViewSettings {
  int zoomX = 0, zoomY = 0, zoomLevel = 0;
  RECT rcMosaic{0, 0, 0, 0};
  int mosaicFlag = 0;
  int mosaicLevel = 0;
  float mosaicScale[4] = {0, 0, 0, 0};  // top, left, bottom, right
};

class BaseDisplayer {
 public:
  using TickSource = uint64_t (*)();

  BaseDisplayer();
  virtual ~BaseDisplayer();
  BaseDisplayer(const BaseDisplayer&) = delete;
  BaseDisplayer& operator=(const BaseDisplayer&) = delete;

  virtual bool IsInitialized() const { return m_bInitialized.load(); }
  // One picture: adjust and mirror on copies when needed, Display, after-draw callback.
  virtual int DrawYUV420(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
                         uint32_t tag1, uint32_t tag2, uint32_t tag3);
  virtual int Display(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
                      uint32_t tag1, uint32_t tag2, uint32_t tag3) = 0;
  virtual void SetOSDStyle(int a, int b, int c);
  virtual void SetOSDText(int line, const char* text, int x, int y, int anchor, COLORREF colour);
  virtual void SetOSDFont(int weight, int size, const char* face);
  virtual void SetMirrorMode(int mode) { m_mirrorMode = mode; }
  virtual int GetMirrorMode() const { return m_mirrorMode.load(); }
  virtual int InitDraw(int width, int height, int useGdi);
  virtual int FreeDraw() { return 0; }
  virtual void AdjustedWnd();
  virtual void SetPlayRect(const RECT* rect);
  virtual void SetZoom(int x, int y, int level);
  virtual void SetHwnd(HWND window) { m_hPlayWnd = window; }
  virtual void SetHwndEx(HWND window, intptr_t a1, intptr_t a2);
  virtual void SetMosaicFlag(int on);
  virtual void SetMosaicLevel(int level);
  virtual void SetMosaics(const RECT* rect);
  virtual void SetMosaicAreaScale(float top, float left, float bottom, float right);
  virtual void UpdateMosaics(int commit) { (void)commit; }
  virtual int SetRClickPt(int x, int y);
  virtual void UpdateAlgInfo();
  virtual void DrawAlgInfo() {}
  // The result DrawYUV420 gives when it cannot make its copies.
  virtual int DrawFailedResult() const { return 1; }

  // Callbacks and plain settings.
  void SetDecCB(intptr_t user, AVSHOW_DecCB fn);
  void SetDisplayCB(intptr_t user, AVSHOW_DisplayCB fn);
  void SetDrawYUV420CB(intptr_t user, AVSHOW_DrawYUV420CB fn);
  void SetFlashWndCB(intptr_t user, AVSHOW_FlashWndCB fn);
  void SetPause(int paused) { m_bPaused = paused; }
  void SetIndex(int index) { m_index = index; }
  int Index() const { return m_index.load(); }
  void CallDecCB(const uint8_t* picture, int sizeWord, uint32_t tag, int pixelFormat);
  void CallDisplayCB(HDC dc, uint32_t tagA, uint32_t tagB);
  void CallFlashWndCB();
  void CallDrawYUV420CB(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int vStride, uint32_t tag1,
                        uint32_t tag2, uint32_t tag3);

  // Detection reports.
  void PushAlgInfo(int count, const uint16_t* x1, const uint16_t* y1, const uint16_t* x2, const uint16_t* y2,
                   const uint16_t* classId, const uint16_t* distance, const uint16_t* extra1, const uint16_t* extra2,
                   uint16_t lineWidth);
  int PopAlgInfo(AlgInfoRecord* out);
  size_t AlgQueueLength();
  bool HasAlgInfo() const { return m_bHasAlgInfo != 0; }
  const AlgInfoRecord& CurrentAlgInfo() const { return m_curAlgInfo; }
  // Replaces the millisecond clock of the detection hold (tests).
  void SetTickSource(TickSource source) { m_tickSource = source ? source : DefaultTick; }

  // Recomputes the mosaic rectangle from the stored fractions and the client size.
  void UpdateMosaicRect();
  ViewSettings GetViewSettings();
  OSDLine GetOSDLine(int line);
  ColourParams& Colour(int index) { return m_colour[index]; }
  HWND PlayWnd() const { return m_hPlayWnd.load(); }
  int VideoWidth() const { return m_dwWidth.load(); }
  int VideoHeight() const { return m_dwHeight.load(); }
  RECT PlayRect();
  RECT ClientRectCopy();

 protected:
  static uint64_t DefaultTick();

  std::atomic<HWND> m_hPlayWnd{nullptr};
  std::atomic<int> m_dwWidth{0};
  std::atomic<int> m_dwHeight{0};
  std::atomic<bool> m_bInitialized{false};
  RECT m_rcPlay{0, 0, 0, 0};
  RECT m_rcClient{0, 0, 0, 0};
  CMutexLock m_rectLock;  // m_rcPlay and m_rcClient
  int m_osdStyle[3] = {0, 0, 0};
  CMutexLock m_osdLock;
  CMutexLock m_renderLock;
  OSDLine m_osdLines[kOsdLineCount];
  char m_osdFontFace[32] = {0};
  int m_osdFontWeight = 0;
  int m_osdFontSize = 14;
  std::atomic<int> m_mirrorMode{0};
  std::atomic<int> m_index{-1};
  CMutexLock m_viewLock;  // zoom and mosaic fields
  ViewSettings m_view;
  ColourParams m_colour[2];
  int m_ptRClick[2] = {0, 0};

  CCallbackSlot<AVSHOW_DecCB, intptr_t> m_decSlot;
  CCallbackSlot<AVSHOW_FlashWndCB, intptr_t> m_flashSlot;
  CCallbackSlot<AVSHOW_DisplayCB, intptr_t> m_displaySlot;
  CCallbackSlot<AVSHOW_DrawYUV420CB, intptr_t> m_drawYuvSlot;

  CMutexLock m_algLock;
  std::deque<AlgInfoRecord> m_algQueue;
  int m_bHasAlgInfo = 0;
  AlgInfoRecord m_curAlgInfo{};
  uint64_t m_algTick = 0;
  std::atomic<int> m_bPaused{0};
  TickSource m_tickSource = DefaultTick;
};

}  // namespace avrender
