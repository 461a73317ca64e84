// What the software displayer needs of the display: a connection bound to
// the play window, the capabilities that decide the surface format, and the
// scaled transfer of a 32-bit picture into the window. X11Output puts the
// picture into the X11 window; MemoryOutput keeps the last transfer for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/WindowHandle.h"

namespace avrender {

// Surface formats ("modes") of the software displayer.
enum SurfaceMode { kModeYV12 = 0, kModeUYVY = 1, kModeRGB565 = 2, kModeGdi = 3 };

class ISoftwareOutput {
 public:
  static constexpr uint32_t kCapsBlt = 0x40;         // can transfer RGB surfaces
  static constexpr uint32_t kCapsBltFourcc = 0x100;  // can transfer YUV surfaces
  static constexpr int kNotImplemented = 1;          // TestBlit: transfers do not work

  virtual ~ISoftwareOutput() = default;
  // 0 bound to the window, 1 no connection, -2 the window cannot be used.
  virtual int Open(HWND window) = 0;
  virtual void Close() = 0;
  virtual bool GetCaps(uint32_t* caps) = 0;
  // Whether a video surface of the mode can be made.
  virtual bool SupportsSurface(int mode) = 0;
  // 0, or kNotImplemented when transfers do not work at all.
  virtual int TestBlit() = 0;
  // Transfers the part src of a 32-bit B,G,R,X picture into the window's
  // rectangle dst, scaled. False when the transfer failed.
  virtual bool Put(const uint8_t* bits, int pitch, int width, int height, const RECT& src, const RECT& dst) = 0;
};

using SoftwareOutputFactory = std::unique_ptr<ISoftwareOutput> (*)();

std::unique_ptr<ISoftwareOutput> CreateX11Output();

// Scales the part src of a 32-bit picture into a dstW x dstH 32-bit buffer
// (nearest sample).
void ScaleBgrx(const uint8_t* bits, int pitch, const RECT& src, uint8_t* dst, int dstPitch, int dstW, int dstH);

class MemoryOutput : public ISoftwareOutput {
 public:
  struct Script {
    int openResult = 0;
    uint32_t caps = kCapsBlt | kCapsBltFourcc;
    bool yv12 = true, uyvy = true, rgb565 = true;
    int testBlit = 0;
    bool failPut = false;
    int puts = 0;
    RECT lastSrc{0, 0, 0, 0}, lastDst{0, 0, 0, 0};
    int frameW = 0, frameH = 0;
    std::vector<uint8_t> frame;  // the last transfer, dst size, 32-bit
  };
  explicit MemoryOutput(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
  int Open(HWND) override { return m_script->openResult; }
  void Close() override {}
  bool GetCaps(uint32_t* caps) override {
    *caps = m_script->caps;
    return true;
  }
  bool SupportsSurface(int mode) override {
    return mode == kModeYV12 ? m_script->yv12 : mode == kModeUYVY ? m_script->uyvy : m_script->rgb565;
  }
  int TestBlit() override { return m_script->testBlit; }
  bool Put(const uint8_t* bits, int pitch, int width, int height, const RECT& src, const RECT& dst) override;

 private:
  std::shared_ptr<Script> m_script;
};

}  // namespace avrender
