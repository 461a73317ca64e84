// The device the accelerated displayer draws through: an object that makes
// devices, a device bound to a window with a back buffer of a fixed size, a
// lockable YV12 surface that is stretched onto the back buffer, text, lines
// and filled rectangles over it, and the presentation into the window.
// GlDevice does it with OpenGL; MemoryDevice keeps the surface in memory and
// records the drawing, so that tests can check it byte for byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/WindowHandle.h"

namespace avrender {

class IVideoDevice {
 public:
  // TestCooperativeLevel results.
  static constexpr int kOk = 0;
  static constexpr int kDeviceLost = -1;
  static constexpr int kDeviceNotReset = -2;

  virtual ~IVideoDevice() = default;

  // Binds the graphics library (the display connection); false when it cannot be had.
  virtual bool CreateObject() = 0;
  virtual void ReleaseObject() = 0;
  virtual bool HasObject() const = 0;
  // A device for the window (null: a hidden window of its own) with a back
  // buffer of width x height. 0 on success, else a failure code.
  virtual int CreateDevice(HWND window, int width, int height) = 0;
  virtual void ReleaseDevice() = 0;
  virtual bool HasDevice() const = 0;
  // kOk, kDeviceLost, kDeviceNotReset, or another negative failure code.
  virtual int TestCooperativeLevel() = 0;
  // Rebuilds the device's resources with the parameters it was created with.
  virtual bool Reset() = 0;

  virtual bool CreateSurface(int width, int height) = 0;
  virtual void ReleaseSurface() = 0;
  virtual bool HasSurface() const = 0;
  virtual bool GetBackBuffer() = 0;
  virtual void ReleaseBackBuffer() = 0;
  virtual bool HasBackBuffer() const = 0;
  // The YV12 surface: Y rows at *pitch, then V and U rows at *pitch / 2.
  virtual bool LockSurface(uint8_t** bits, int* pitch) = 0;
  virtual bool UnlockSurface() = 0;
  // A picture shown as it is (no zoom, no mosaic) into the surface: what
  // LockSurface, CopyYv12 and UnlockSurface do, but a device that can read
  // the planes where they lie takes them from there without the copy.
  virtual bool LoadSurface(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                           int vStride) = 0;

  virtual bool BeginScene() = 0;
  // The whole surface onto the whole back buffer, without filtering.
  virtual bool StretchSurface() = 0;
  // Fonts by character height in pixels; -1 when none can be made.
  virtual int CreateFont(int height, const char* face) = 0;
  virtual void ReleaseFonts() = 0;
  // Text in the rectangle (wrapped at its right edge) in ARGB colour.
  virtual bool DrawText(int font, const char* text, const RECT& rect, uint32_t argb) = 0;
  // A connected path of count points (x, y pairs), one pixel wide.
  virtual bool DrawLineStrip(const float* points, int count, uint32_t argb) = 0;
  virtual bool FillRect(int x0, int y0, int x1, int y1, uint32_t argb) = 0;
  virtual bool EndScene() = 0;
  // The back buffer into the window's client area, scaled; false when that failed.
  virtual bool Present() = 0;
  // Lets go of the device on the calling thread, so that the next call may
  // come from another thread.
  virtual void Idle() {}
};

// A width x height picture's planes into a surface of the layout above.
inline void CopyYv12(uint8_t* dst, int pitch, int width, int height, const uint8_t* y, int yStride, const uint8_t* u,
                     int uStride, const uint8_t* v, int vStride) {
  const int cp = pitch / 2;
  uint8_t* dv = dst + static_cast<size_t>(height) * pitch;
  uint8_t* du = dv + static_cast<size_t>(height) * pitch / 4;
  for (int r = 0; r < height; ++r)
    memcpy(dst + static_cast<size_t>(r) * pitch, y + static_cast<size_t>(r) * yStride, width);
  for (int r = 0; r < height / 2; ++r) {
    memcpy(dv + static_cast<size_t>(r) * cp, v + static_cast<size_t>(r) * vStride, width / 2);
    memcpy(du + static_cast<size_t>(r) * cp, u + static_cast<size_t>(r) * uStride, width / 2);
  }
}

using VideoDeviceFactory = std::unique_ptr<IVideoDevice> (*)();

// The OpenGL device.
std::unique_ptr<IVideoDevice> CreateGlDevice();

}  // namespace avrender
