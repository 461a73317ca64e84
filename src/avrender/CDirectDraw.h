// The software back-end: each picture goes into a video surface in memory
// (YV12, UYVY or RGB565 as the output's capabilities decide), is converted
// into a 32-bit display-format surface on which the host's display callback
// and the OSD lines draw, and is transferred scaled into the play window.
// The GDI path (mode 3) converts to 24-bit RGB and draws the same way.
#pragma once

#include <vector>

#include "avrender/BaseDisplayer.h"
#include "avrender/OsdText.h"
#include "avrender/SoftwareOutput.h"

namespace avrender {

enum SoftwareResult {
  kSwOk = 0,
  kSwNotReady = -1,
  kSwLockFailed = -3,
  kSwTransferFailed = -7,
  kSwNoSurfaces = -9,
};

class CDirectDraw : public BaseDisplayer {
 public:
  explicit CDirectDraw(SoftwareOutputFactory factory = nullptr);
  ~CDirectDraw() override;

  int Display(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
              uint32_t tag1, uint32_t tag2, uint32_t tag3) override;
  int InitDraw(int width, int height, int useGdi) override;
  int FreeDraw() override;
  void AdjustedWnd() override;
  void SetPlayRect(const RECT* rect) override;
  void SetHwnd(HWND window) override;
  void SetHwndEx(HWND window, intptr_t destination, intptr_t enable) override;
  int DrawFailedResult() const override { return kSwNotReady; }

  int Mode() const { return m_mode; }
  bool HasPlayRect() const { return m_bPlayRect != 0; }
  // Chooses the mode from the output's capabilities and builds the surfaces;
  // 0, or the set-up failure code (1, -2, -3, -4, -5, -20).
  int CreateDirectDraw(int width, int height);
  void ReleaseDirectDraw();
  // Draws the OSD lines on a drawing context of the picture size.
  void DrawOSDOnDC(HDC dc, int width, int height);

 private:
  int DisplaySurface(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint32_t tag2,
                     uint32_t tag3);
  int DisplayGdi(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint32_t tag2,
                 uint32_t tag3);
  bool Transfer(const uint8_t* bits, int pitch, const RECT& dst);
  void ConvertVideoToDisplay();

  SoftwareOutputFactory m_factory;
  std::unique_ptr<ISoftwareOutput> m_output;
  bool m_bPrimary = false;       // the output is bound to the window
  std::vector<uint8_t> m_video;  // the video surface
  int m_videoPitch = 0;
  std::vector<uint8_t> m_display;  // 32-bit display-format surface
  int m_displayPitch = 0;
  bool m_bFont = false;
  TextRaster m_font;
  int m_bReady = 0;
  int m_mode = kModeUYVY;
  std::vector<uint8_t> m_staging;
  int m_bPlayRect = 0;
  int m_bEnabled = 1;
  int m_bGdiRequested = 0;
};

}  // namespace avrender
