/*
 * Answers the video device calls from a shared script: its fail flags and queued results decide
 * what a call returns, and sizes, counters and drawing arguments are written back into it. Object,
 * device, then surface and back buffer must be made in that order, since later steps test the
 * earlier flags.
 */
#include "avrender/MemoryDevice.h"

namespace avrender {

bool MemoryDevice::CreateObject() {
  m_bObject = !m_script->failObject;
  return m_bObject;
}

int MemoryDevice::CreateDevice(HWND, int width, int height) {
  if (!m_bObject || m_script->failDevice) return -1;
  m_bDevice = true;
  ++m_script->devicesCreated;
  m_script->bbWidth = width;
  m_script->bbHeight = height;
  return 0;
}

int MemoryDevice::TestCooperativeLevel() {
  // Each queued answer is used once, so a queue of two results yields those two and then kOk from
  // the third call on.
  if (m_script->cooperative.empty()) return kOk;
  const int r = m_script->cooperative.front();
  m_script->cooperative.pop_front();
  return r;
}

bool MemoryDevice::Reset() {
  // Surface and back buffer flags survive a reset here, whereas the OpenGL device drops both.
  ++m_script->resets;
  return m_script->resetResult;
}

bool MemoryDevice::CreateSurface(int width, int height) {
  if (!m_bDevice || m_script->failSurface || width < 1 || height < 1) return false;
  m_script->surfaceWidth = width;
  m_script->surfaceHeight = height;
  // An even pitch wider than the picture, as display memory has.
  m_script->pitch = ((width + m_script->pitchPadding) + 1) & ~1;
  // Luma plus two quarter-size chroma planes: width 101 with padding 64 gives pitch 166, and
  // height 100 then needs 24900 bytes.
  m_script->surface.assign(static_cast<size_t>(m_script->pitch) * height * 3 / 2, 0xEE);
  m_bSurface = true;
  return true;
}

bool MemoryDevice::GetBackBuffer() {
  m_bBackBuffer = m_bDevice;
  return m_bBackBuffer;
}

bool MemoryDevice::LockSurface(uint8_t** bits, int* pitch) {
  if (!m_bSurface || m_script->failLock) return false;
  *bits = m_script->surface.data();
  *pitch = m_script->pitch;
  return true;
}

bool MemoryDevice::LoadSurface(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                               int vStride) {
  uint8_t* bits = nullptr;
  int pitch = 0;
  // Going through the lock makes failLock refuse loads too.
  if (!LockSurface(&bits, &pitch)) return false;
  CopyYv12(bits, pitch, m_script->surfaceWidth, m_script->surfaceHeight, y, yStride, u, uStride, v, vStride);
  return true;
}

bool MemoryDevice::StretchSurface() {
  // Counted before the check, so refused stretches count as well.
  ++m_script->stretches;
  return m_bSurface && m_bBackBuffer;
}

int MemoryDevice::CreateFont(int height, const char*) {
  m_script->fontHeights.push_back(height);
  // ReleaseFonts keeps the heights, so indices continue rather than restart.
  return static_cast<int>(m_script->fontHeights.size()) - 1;
}

bool MemoryDevice::DrawText(int font, const char* text, const RECT& rect, uint32_t argb) {
  m_script->texts.push_back({font, text ? text : "", rect, argb});
  return true;
}

bool MemoryDevice::DrawLineStrip(const float* points, int count, uint32_t argb) {
  // Two floats per point: a count of 5 copies 10.
  m_script->lines.push_back({std::vector<float>(points, points + 2 * count), argb});
  return true;
}

bool MemoryDevice::FillRect(int x0, int y0, int x1, int y1, uint32_t argb) {
  m_script->fills.push_back({x0, y0, x1, y1, argb});
  return true;
}

bool MemoryDevice::Present() {
  ++m_script->presents;
  return !m_script->failPresent;
}

}  // namespace avrender
