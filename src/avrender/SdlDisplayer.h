// The SDL back-end: an SDL window made from the host's play window, an SDL2
// renderer with one streaming YV12 texture of the picture size, OSD lines
// through SDL_ttf, detection boxes and the privacy mosaic drawn with the
// renderer. The picture always fills the whole client area.
#pragma once

#include <pthread.h>

#include <atomic>
#include <thread>

#include "avrender/BaseDisplayer.h"
#include "avrender/OsdText.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace avrender {

// Library set-up of the SDL output: SDL video and timer, the hints, the
// event filter and the text engine. 1 when all of it started.
int InitSdlOutput();
void QuitSdlOutput();
bool IsSdlOutputStarted();
// The lock of the library's SDL video work, which several drawing threads
// drive. SDL's process-wide state (its video device, the window list, the
// event queue and the event watches that reach into the renderers, the GL
// driver's set-up) changes only under the lock held alone (Lock). A picture
// is drawn with the displayer's own renderer and texture under the lock
// shared (LockShared), so that the displayers of several channels draw at
// once while none of that state changes. Lock is re-entrant; LockShared on
// a thread that holds Lock takes nothing more and answers false.
// A thread waiting for Lock goes before threads that come for LockShared,
// so that a window's set-up never waits for a gap between the pictures of
// many channels.
class CSdlLock {
 public:
  CSdlLock();
  ~CSdlLock();
  CSdlLock(const CSdlLock&) = delete;
  CSdlLock& operator=(const CSdlLock&) = delete;
  void Lock();
  bool TryLock();
  void Unlock();
  bool LockShared();
  void UnlockShared();

 private:
  pthread_rwlock_t m_rwlock;
  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;  // the owner's
};
CSdlLock& SdlLock();

// Holds the SDL lock alone for a scope.
class CSdlExclusive {
 public:
  CSdlExclusive() { SdlLock().Lock(); }
  ~CSdlExclusive() { SdlLock().Unlock(); }
  CSdlExclusive(const CSdlExclusive&) = delete;
  CSdlExclusive& operator=(const CSdlExclusive&) = delete;
};

// Holds the SDL lock shared for a scope.
class CSdlShared {
 public:
  CSdlShared() : m_held(SdlLock().LockShared()) {}
  ~CSdlShared() {
    if (m_held) SdlLock().UnlockShared();
  }
  CSdlShared(const CSdlShared&) = delete;
  CSdlShared& operator=(const CSdlShared&) = delete;

 private:
  const bool m_held;
};

inline constexpr int kSdlEventResize = 0x8123;
inline constexpr int kSdlEventRelease = 0x8124;

class SDLDisplayer : public BaseDisplayer {
 public:
  SDLDisplayer() = default;
  ~SDLDisplayer() override;

  int Display(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
              uint32_t tag1, uint32_t tag2, uint32_t tag3) override {
    return DisplayFrame(y, yStride, u, uStride, v, vStride, tag1, tag2, tag3);
  }
  int InitDraw(int width, int height, int useGdi) override { return SetVideoSize(width, height, useGdi); }
  int FreeDraw() override;
  void AdjustedWnd() override { AdjustWinRect(); }
  void SetHwnd(HWND window) override { SetPlayWnd(window); }
  void DrawAlgInfo() override;

  int DisplayFrame(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
                   uint32_t tag1, uint32_t tag2, uint32_t tag3);
  // 0 when the resize was applied, 1 otherwise.
  int SetVideoSize(int width, int height, int reserved);
  void AdjustWinRect();
  void SetPlayWnd(HWND window);

  static int EventFilter(void* user, SDL_Event* event);

  // Inspection for tests and the benchmark.
  bool IsReady() const { return m_bReady.load() != 0; }
  int OsdPointSize() const { return m_osdFont.PointSize(); }
  const char* RendererName();
  // The OSD point size for a client height.
  static int OsdPointSizeFor(int clientHeight);
  // The mosaic block size for a mosaic level.
  static int MosaicBlockFor(int level);

 private:
  bool CreateSdlWindow();
  int DestroySdlWindow();
  bool PostUserEvent(int type, intptr_t data1, intptr_t data2);
  void AdjustDisplayRect(int width, int height);
  bool ResetRender();
  bool ResetTexture();
  void DrawOSDText();
  void DrawMosaic();
  void DrawTextEntry(TextRaster& font, const char* text, int x, int y, uint32_t rgb);
  void ReleaseGlContext();

  std::atomic<int> m_bFreed{0};
  std::atomic<int> m_bFrameShown{0};
  std::atomic<int> m_bReady{0};
  std::atomic<int> m_bResizePending{0};
  std::atomic<int> m_bExposed{0};
  SDL_Window* m_pWindow = nullptr;
  SDL_Texture* m_pTexture = nullptr;
  SDL_Renderer* m_pRenderer = nullptr;
  bool m_bGlRenderer = false;
  // The play window's client size as the drawing uses it, taken under the
  // displayer lock at the start of each picture from the size AdjustWinRect
  // last read (width in the high half). AdjustWinRect runs on the host's UI
  // thread and must not wait for a picture being drawn, so it does not take
  // the displayer lock.
  int m_clientW = 0;
  int m_clientH = 0;
  std::atomic<uint64_t> m_reportedClient{0};
  CMutexLock m_lock;
  TextRaster m_osdFont;
  TextRaster m_labelFont;
};

}  // namespace avrender
