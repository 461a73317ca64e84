// The accelerated back-end: each picture is copied into a lockable YV12
// surface (plain, zoomed, or with the mosaic band coarsened), pixelated
// mosaic rectangles are written into its luma, the surface is stretched onto
// a back buffer of the picture size, the OSD lines and detection boxes are
// drawn over it, and the back buffer is presented scaled into the window.
// The device behind it is OpenGL (or a memory device in tests).
#pragma once

#include <vector>

#include "avrender/BaseDisplayer.h"
#include "avrender/VideoDevice.h"

namespace avrender {

enum D3DResult {
  kD3DOk = 0,
  kD3DNotInitialized = 8193,
  kD3DBadSize = 8194,
  kD3DCreateFailed = 8196,
  kD3DFailed = 12287,
};

// The zoom and mosaic state of the accelerated displayer, in per mille of the picture.
struct ZoomState {
  int left = 0, top = 0, level = 1;
  std::vector<RECT> mosaics;
  int pending = 0;
  int pickX = 0, pickY = 0;
  int picked = -1;
};

class D3DDisplayer : public BaseDisplayer {
 public:
  explicit D3DDisplayer(VideoDeviceFactory factory = nullptr);
  ~D3DDisplayer() override;

  // Binds the graphics library; 1 when it can be used, else 0.
  int CreateD3D();
  int Initialize(int width, int height);
  int Uninitialize();
  int InitSurface();
  int ResetDevice();
  void ResetDisplay();
  int SetZoomRect(int x1, int y1, int x2, int y2);

  int Display(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
              uint32_t tag1, uint32_t tag2, uint32_t tag3) override;
  int InitDraw(int width, int height, int useGdi) override;
  int FreeDraw() override;
  void SetZoom(int x, int y, int level) override;
  void UpdateMosaics(int commit) override;
  int SetRClickPt(int x, int y) override;
  void DrawAlgInfo() override;
  int DrawFailedResult() const override { return kD3DFailed; }

  ZoomState GetZoomState();
  IVideoDevice* Device() { return m_device.get(); }
  // A rectangle in per mille of the picture as seen in the zoomed, mirrored view.
  RECT MosaicRectToView(const RECT& rc, const ZoomState& zoom, int mirror) const;

 private:
  void ReleaseAll();
  void DrawOSD();
  void DrawLabelText(const char* text, const RECT& rc);
  bool FillRect(int x0, int y0, int x1, int y1, uint32_t argb);
  void CopyZoomed(uint8_t* dst, int pitch, const ZoomState& zoom, const uint8_t* y, int yStride, const uint8_t* u,
                  int uStride, const uint8_t* v, int vStride);
  void CopyBand(uint8_t* dst, int pitch, const ViewSettings& view, const uint8_t* y, int yStride, const uint8_t* u,
                int uStride, const uint8_t* v, int vStride);
  void PixelateRect(const uint8_t* srcY, int yStride, int pitch, uint8_t* dstY, const RECT& px, const RECT& zoomPx,
                    int level, int mirror);

  VideoDeviceFactory m_factory;
  std::unique_ptr<IVideoDevice> m_device;
  int m_osdFont = -1;
  int m_labelFont = -1;
  bool m_bOverlayReady = false;  // line, points and fill buffer of the boxes
  ZoomState m_zoom;              // under m_viewLock
  int m_nLastStrideY = 0;
  int m_nLastStrideU = 0;
  int m_nLastStrideV = 0;
};

}  // namespace avrender
