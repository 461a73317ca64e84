// A video device in memory: the surface is a plain buffer with a pitch wider
// than the picture, every drawing call is recorded, and each step can be
// told to fail. Used by tests and by hosts without a display.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "avrender/VideoDevice.h"

namespace avrender {

class MemoryDevice : public IVideoDevice {
 public:
  struct TextCall {
    int font;
    std::string text;
    RECT rect;
    uint32_t argb;
  };
  struct LineCall {
    std::vector<float> points;
    uint32_t argb;
  };
  struct FillCall {
    int x0, y0, x1, y1;
    uint32_t argb;
  };
  // What the device was told to do and what it answers; shared with the test.
  struct Script {
    bool failObject = false;
    bool failDevice = false;
    bool failSurface = false;
    bool failLock = false;
    bool failPresent = false;
    bool resetResult = true;
    std::deque<int> cooperative;  // answers of TestCooperativeLevel, then kOk
    int pitchPadding = 64;        // bytes added to the surface pitch
    // Counters and records.
    int devicesCreated = 0;
    int resets = 0;
    int presents = 0;
    int stretches = 0;
    int bbWidth = 0, bbHeight = 0;
    int surfaceWidth = 0, surfaceHeight = 0, pitch = 0;
    std::vector<uint8_t> surface;
    std::vector<int> fontHeights;
    std::vector<TextCall> texts;
    std::vector<LineCall> lines;
    std::vector<FillCall> fills;
    void ClearDrawing() {
      texts.clear();
      lines.clear();
      fills.clear();
    }
  };

  explicit MemoryDevice(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

  bool CreateObject() override;
  void ReleaseObject() override { m_bObject = false; }
  bool HasObject() const override { return m_bObject; }
  int CreateDevice(HWND window, int width, int height) override;
  void ReleaseDevice() override { m_bDevice = false; }
  bool HasDevice() const override { return m_bDevice; }
  int TestCooperativeLevel() override;
  bool Reset() override;
  bool CreateSurface(int width, int height) override;
  void ReleaseSurface() override { m_bSurface = false; }
  bool HasSurface() const override { return m_bSurface; }
  bool GetBackBuffer() override;
  void ReleaseBackBuffer() override { m_bBackBuffer = false; }
  bool HasBackBuffer() const override { return m_bBackBuffer; }
  bool LockSurface(uint8_t** bits, int* pitch) override;
  bool UnlockSurface() override { return true; }
  bool LoadSurface(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                   int vStride) override;
  bool BeginScene() override { return true; }
  bool StretchSurface() override;
  int CreateFont(int height, const char* face) override;
  void ReleaseFonts() override {}
  bool DrawText(int font, const char* text, const RECT& rect, uint32_t argb) override;
  bool DrawLineStrip(const float* points, int count, uint32_t argb) override;
  bool FillRect(int x0, int y0, int x1, int y1, uint32_t argb) override;
  bool EndScene() override { return true; }
  bool Present() override;

 private:
  std::shared_ptr<Script> m_script;
  bool m_bObject = false;
  bool m_bDevice = false;
  bool m_bSurface = false;
  bool m_bBackBuffer = false;
};

}  // namespace avrender
