/*
 * Shows YUV pictures in the host's window through SDL and draws OSD text, detection boxes and a
 * mosaic over them. InitSdlOutput comes first; SetVideoSize then wraps the play window and pushes
 * a resize event, which EventFilter handles at once by building the renderer and texture.
 * DisplayFrame uses these for each picture, and FreeDraw takes them down. A displayer's SDL
 * objects are guarded by its m_lock, SDL's process-wide state by SdlLock; where both are needed,
 * m_lock is taken first. The atomic flags let the UI thread and SDL's event code signal the
 * drawing thread without waiting for m_lock.
 */
#include "avrender/SdlDisplayer.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "helper/Helpers.h"
#include "helper/LogFile.h"

namespace avrender {

namespace {

// Key under which CreateSdlWindow stores the displayer in its SDL window; it has to match in the
// store and in the lookup.
constexpr const char* kWindowDataName = "sdl2-display";
constexpr int kLabelPointSize = 12;
constexpr uint32_t kErrorLogIntervalMs = 1000;

std::atomic<bool> g_sdlStarted{false};
// Shared by the displayers, so a fault that hits many channels at once still logs only about one
// line per interval.
std::atomic<uint32_t> g_lastErrorTick{0};

SDLDisplayer* DisplayerOfWindowId(Uint32 id) {
  SDL_Window* w = SDL_GetWindowFromID(id);
  // Null for an unknown window id and for a window that carries no displayer; callers have to test
  // for it.
  return w ? static_cast<SDLDisplayer*>(SDL_GetWindowData(w, kWindowDataName)) : nullptr;
}

// Removes the displayers' own events from SDL's queue so that it never fills.
int DropOwnEvents(void*, SDL_Event* e) {
  if (e->type == kSdlEventResize || e->type == kSdlEventRelease) return 0;
  if (e->type == SDL_WINDOWEVENT && DisplayerOfWindowId(e->window.windowID)) return 0;
  return 1;
}

// After a picture: one drawing thread at a time pumps SDL's events for all
// displayers, when no picture is being drawn; the others go on drawing.
void DrainOwnEvents() {
  constexpr uint32_t kDrainIntervalMs = 10;
  static std::atomic<uint32_t> lastDrain{0};
  const uint32_t now = lunoq::TickCount32();
  uint32_t last = lastDrain.load();
  // Of the threads that find the interval over, only the one whose exchange succeeds goes on.
  // Unsigned subtraction survives the counter's wrap: now = 5 and last = 0xFFFFFFFB are 10 ms
  // apart.
  if (now - last < kDrainIntervalMs || !lastDrain.compare_exchange_strong(last, now)) return;
  // Waiting in Lock instead would stall the other channels, since a waiting writer goes before new
  // readers.
  if (!SdlLock().TryLock()) {
    // The next picture drawn tries again.
    lastDrain.store(last);
    return;
  }
  // Pumping runs EventFilter on this thread, which is how an exposure of a window reaches its
  // displayer's m_bExposed.
  SDL_PumpEvents();
  SDL_FilterEvents(DropOwnEvents, nullptr);
  SdlLock().Unlock();
}

}  // namespace

CSdlLock::CSdlLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  // The default kind prefers readers, and a steady run of pictures could then keep a writer out
  // for long. With this kind a thread must not take the shared lock twice: a writer waiting in
  // between would block the second request for good.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&m_rwlock, &attr);
  pthread_rwlockattr_destroy(&attr);
}

CSdlLock::~CSdlLock() { pthread_rwlock_destroy(&m_rwlock); }

void CSdlLock::Lock() {
  const std::thread::id self = std::this_thread::get_id();
  // m_owner can equal the caller's id only if the caller stored it, so this test needs no lock,
  // and m_depth is touched by the owner alone. A thread that holds the lock shared must not call
  // Lock, as it would wait for itself.
  if (m_owner.load() == self) {
    ++m_depth;
    return;
  }
  pthread_rwlock_wrlock(&m_rwlock);
  m_owner = self;
  m_depth = 1;
}

bool CSdlLock::TryLock() {
  const std::thread::id self = std::this_thread::get_id();
  if (m_owner.load() == self) {
    ++m_depth;
    return true;
  }
  if (pthread_rwlock_trywrlock(&m_rwlock) != 0) return false;
  m_owner = self;
  m_depth = 1;
  return true;
}

void CSdlLock::Unlock() {
  if (--m_depth > 0) return;
  // The owner is cleared before the release; done afterwards, it could wipe out the id that the
  // next owner has just stored.
  m_owner = std::thread::id();
  pthread_rwlock_unlock(&m_rwlock);
}

bool CSdlLock::LockShared() {
  // The exclusive hold already covers the caller, and asking for a read lock on top of it would
  // fail or deadlock. CSdlShared remembers the false so that it does not release what it never
  // took.
  if (m_owner.load() == std::this_thread::get_id()) return false;
  pthread_rwlock_rdlock(&m_rwlock);
  return true;
}

void CSdlLock::UnlockShared() { pthread_rwlock_unlock(&m_rwlock); }

CSdlLock& SdlLock() {
  static CSdlLock lock;
  return lock;
}

int InitSdlOutput() {
  CSdlExclusive guard;
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
    GetLogFile()->WriteLog(kLogError, "InitSdlOutput: SDL_Init failed: %s", SDL_GetError());
    return 0;
  }
  // Read when a texture is created, so it has to be set before any displayer builds one; "1" asks
  // for linear filtering when the picture is scaled to the client area.
  SDL_SetHint("SDL_RENDER_SCALE_QUALITY", "1");
  SDL_SetHint("SDL_VIDEO_X11_XVIDMODE", "1");
  SDL_SetEventFilter(SDLDisplayer::EventFilter, nullptr);
  g_sdlStarted = true;
  return TextEngineStart() ? 1 : 0;
}

void QuitSdlOutput() {
  // The exchange lets only the first of repeated calls give up the text engine.
  if (g_sdlStarted.exchange(false)) TextEngineStop();
  CSdlExclusive guard;
  SDL_Quit();
}

bool IsSdlOutputStarted() { return g_sdlStarted.load(); }

SDLDisplayer::~SDLDisplayer() {
  // The SDL window holds a raw pointer to this object, so it has to be gone before the members are
  // destroyed.
  FreeDraw();
  m_osdFont.Close();
  m_labelFont.Close();
}

int SDLDisplayer::OsdPointSizeFor(int clientHeight) {
  // The division comes first, so the size moves in steps of 4 points per 60 pixels: 1080 gives 4 *
  // 18 = 72, 719 gives 4 * 11 = 44, and a height below 60 gives 0, which is raised to 4.
  const int size = 4 * (clientHeight / 60);
  return size < 4 ? 4 : size;
}

int SDLDisplayer::MosaicBlockFor(int level) {
  // The values 5, 10, 20, 30 and 50 are mapped to levels 1 to 5; other values are used as they
  // are. So 20 becomes level 3 and 9-pixel blocks, while 4 stays 4 and gives 12-pixel blocks.
  switch (level) {
    case 5:
      level = 1;
      break;
    case 10:
      level = 2;
      break;
    case 20:
      level = 3;
      break;
    case 30:
      level = 4;
      break;
    case 50:
      level = 5;
      break;
    default:
      break;
  }
  // A level below 1 would give blocks of no size; one-level blocks are drawn then.
  if (level < 1) level = 1;
  return 3 * level;
}

// SDL calls this for each event before queueing it, on the thread that pushes or pumps; 1 lets the
// event into the queue, 0 drops it. The resize and release events thus run as direct calls inside
// SDL_PushEvent, with the pusher's locks still held.
int SDLDisplayer::EventFilter(void*, SDL_Event* event) {
  if (event->type == SDL_WINDOWEVENT) {
    if (event->window.event == SDL_WINDOWEVENT_EXPOSED) {
      SDLDisplayer* d = DisplayerOfWindowId(event->window.windowID);
      // The host's repaint callback runs later on the drawing thread, outside SDL's locks.
      if (d && !d->m_bFreed.load() && d->m_bFrameShown.load()) d->m_bExposed = 1;
    }
    return 1;
  }
  if (event->type == kSdlEventResize || event->type == kSdlEventRelease) {
    SDLDisplayer* d = DisplayerOfWindowId(event->user.windowID);
    if (d) {
      if (event->type == kSdlEventResize) {
        if (!d->m_bFreed.load()) {
          d->AdjustDisplayRect(static_cast<int>(reinterpret_cast<intptr_t>(event->user.data1)),
                               static_cast<int>(reinterpret_cast<intptr_t>(event->user.data2)));
          d->m_bResizePending = 0;
        }
      } else {
        d->DestroySdlWindow();
      }
    }
    // Handled here; it never needs to wait in SDL's queue.
    return 0;
  }
  return 1;
}

void SDLDisplayer::SetPlayWnd(HWND window) {
  BaseDisplayer::SetHwnd(window);
  // With both flags down, exposures are ignored and DisplayFrame turns pictures away until
  // CreateSdlWindow sets m_bReady again. The SDL window is not made here but on the next
  // SetVideoSize.
  m_bFrameShown = 0;
  m_bReady = 0;
  GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::SetPlayWnd");
  if (window) window->Show();
}

bool SDLDisplayer::CreateSdlWindow() {
  CAutoLock guard(&m_lock);
  if (m_pWindow) return true;
  HWND wnd = PlayWnd();
  if (!lunoq::IsWindow(wnd)) return false;
  const unsigned long id = wnd->NativeWindowId();
  if (!id) {
    GetLogFile()->WriteLog(kLogError, "SDLDisplayer::SetPlayWnd: the play window has no native window");
    return false;
  }
  if (!IsSdlOutputStarted()) {
    GetLogFile()->WriteLog(kLogError, "SDLDisplayer::SetPlayWnd: SDL output not started");
    return false;
  }
  wnd->Show();
  GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::SetPlayWnd: SDL_CreateWindowFrom");
  {
    CSdlExclusive sdl;
    // SDL takes the native window id itself in the pointer argument; it is a number, not an
    // address to read from.
    m_pWindow = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(id)));
    if (m_pWindow) {
      GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::SetPlayWnd: SDL_SetWindowData");
      SDL_SetWindowData(m_pWindow, kWindowDataName, this);
    } else {
      GetLogFile()->WriteLog(kLogError, "SDLDisplayer::SetPlayWnd: SDL_GetError = %s", SDL_GetError());
      TraceOut("SDLDisplayer::SetPlayWnd: SDL_GetError = %s", SDL_GetError());
    }
  }
  if (m_pWindow) {
    // The client size has to be known before m_bReady admits the first picture, which scales and
    // places its overlays by it.
    AdjustWinRect();
    m_bReady = 1;
    wnd->Show();
  }
  return m_bReady.load() != 0;
}

int SDLDisplayer::SetVideoSize(int width, int height, int) {
  // Cleared before CreateSdlWindow, because AdjustWinRect does nothing while m_bFreed is set and
  // the client size would stay unread.
  m_bFreed = 0;
  if (!CreateSdlWindow()) return 1;
  CAutoLock guard(&m_lock);
  GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::SetVideoSize(dwWidth=%d, dwHeight=%d)", width, height);
  if (!m_pWindow) return 1;
  // With a renderer and texture in place, an unknown (zero) or unchanged size leaves them alone;
  // the answer is then 1, although nothing failed.
  if (m_pRenderer && m_pTexture && (width == 0 || height == 0 || (width == VideoWidth() && height == VideoHeight())))
    return 1;
  // DisplayFrame refuses pictures while this is set; AdjustDisplayRect clears it once the rebuild
  // has been tried.
  m_bResizePending = 1;
  return PostUserEvent(kSdlEventResize, width, height) ? 0 : 1;
}

bool SDLDisplayer::PostUserEvent(int type, intptr_t data1, intptr_t data2) {
  if (!m_pWindow || !lunoq::IsWindow(PlayWnd())) return false;
  // The filter runs inside the push on this same thread and takes the SDL lock again through
  // AdjustDisplayRect, so the hold has to be re-entrant.
  CSdlExclusive sdl;
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = static_cast<Uint32>(type);
  e.user.windowID = SDL_GetWindowID(m_pWindow);
  e.user.code = 0;
  // The two numbers travel as the pointers' bits; EventFilter casts them back and never
  // dereferences them.
  e.user.data1 = reinterpret_cast<void*>(data1);
  e.user.data2 = reinterpret_cast<void*>(data2);
  // The filter handles the event inside SDL_PushEvent and keeps it out of the
  // queue, which SDL reports as 0; the event has been handled either way.
  const int pushed = SDL_PushEvent(&e);
  return pushed == 1 || pushed == 0;
}

void SDLDisplayer::AdjustDisplayRect(int width, int height) {
  {
    CAutoLock guard(&m_lock);
    GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::AdjustDisplayRect(%d,%d)", width, height);
    m_dwWidth = width;
    m_dwHeight = height;
    CSdlExclusive sdl;
    // The texture goes first, since destroying a renderer also frees its textures and would leave
    // m_pTexture dangling. Both pointers are nulled, so a failed rebuild leaves nulls that
    // DisplayFrame tests for.
    if (m_pTexture) SDL_DestroyTexture(m_pTexture);
    m_pTexture = nullptr;
    if (m_pRenderer) SDL_DestroyRenderer(m_pRenderer);
    m_pRenderer = nullptr;
    if (ResetRender()) ResetTexture();
    ReleaseGlContext();
  }
  // Cleared even when the rebuild failed; the null pointers then hold pictures back instead.
  m_bResizePending = 0;
}

bool SDLDisplayer::ResetRender() {
  GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::ResetRender");
  CAutoLock guard(&m_lock);
  if (!m_pWindow) return false;
  CSdlExclusive sdl;
  // Textures of the old renderer end with it, so a caller has to drop m_pTexture beforehand, as
  // AdjustDisplayRect does.
  if (m_pRenderer) SDL_DestroyRenderer(m_pRenderer);
  m_pRenderer = SDL_CreateRenderer(m_pWindow, -1, SDL_RENDERER_ACCELERATED);
  if (!m_pRenderer) {
    // No accelerated renderer for this window (no GL visual, no GL at all):
    // SDL's software renderer draws into the same window.
    GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::ResetRender: SDL_GetError = %s", SDL_GetError());
    TraceOut("SDLDisplayer::ResetRender: SDL_GetError = %s", SDL_GetError());
    m_pRenderer = SDL_CreateRenderer(m_pWindow, -1, SDL_RENDERER_SOFTWARE);
  }
  m_bGlRenderer = false;
  if (m_pRenderer) {
    SDL_RendererInfo info;
    // The prefix also matches "opengles" and "opengles2", which tie a context to a thread in the
    // same way.
    if (SDL_GetRendererInfo(m_pRenderer, &info) == 0 && info.name && strncmp(info.name, "opengl", 6) == 0)
      m_bGlRenderer = true;
    return true;
  }
  GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::ResetRender: SDL_GetError = %s", SDL_GetError());
  return false;
}

bool SDLDisplayer::ResetTexture() {
  GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::ResetTexture");
  CAutoLock guard(&m_lock);
  if (!m_pRenderer) return false;
  CSdlExclusive sdl;
  if (m_pTexture) SDL_DestroyTexture(m_pTexture);
  m_pTexture =
      SDL_CreateTexture(m_pRenderer, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, VideoWidth(), VideoHeight());
  if (m_pTexture) return true;
  GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::ResetTexture: SDL_GetError = %s", SDL_GetError());
  TraceOut("SDLDisplayer::ResetTexture: SDL_GetError = %s", SDL_GetError());
  return false;
}

// A GL context may be current on one thread only: let go of it after each
// piece of work, so that the next call may come from another thread.
void SDLDisplayer::ReleaseGlContext() {
  if (m_bGlRenderer && m_pWindow) SDL_GL_MakeCurrent(m_pWindow, nullptr);
}

const char* SDLDisplayer::RendererName() {
  CAutoLock guard(&m_lock);
  if (!m_pRenderer) return "";
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(m_pRenderer, &info) == 0 && info.name ? info.name : "";
}

void SDLDisplayer::AdjustWinRect() {
  if (m_bFreed.load()) return;
  GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::AdjustWinRect");
  HWND wnd = PlayWnd();
  if (lunoq::IsWindow(wnd)) {
    int w = 0, h = 0;
    wnd->GetClientSize(&w, &h);
    // Both halves go out in one atomic store, so the drawing thread can't pair a new width with an
    // old height. A client of 1920 x 1080 is stored as 0x0000078000000438.
    m_reportedClient.store((static_cast<uint64_t>(static_cast<uint32_t>(w)) << 32) | static_cast<uint32_t>(h));
    CAutoLock rects(&m_rectLock);
    m_rcClient = RECT{0, 0, w, h};
  }
  const ViewSettings view = GetViewSettings();
  // The mosaic rectangle follows the client size only when the scaled area is not empty, that is
  // when its right and bottom lie beyond its left and top.
  if (view.mosaicScale[3] > view.mosaicScale[1] && view.mosaicScale[2] > view.mosaicScale[0]) UpdateMosaicRect();
}

// Returns 0 when the picture was presented and 1 otherwise. The picture is uploaded and drawn
// under m_lock and the shared SDL lock; the event pump and the host's callbacks come after both
// are released. The early returns skip those callbacks, while a failed draw still reaches them.
int SDLDisplayer::DisplayFrame(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                               int vStride, uint32_t, uint32_t tag2, uint32_t) {
  if (!m_bReady.load() || m_bResizePending.load()) return 1;
  int result = 1;
  {
    CAutoLock guard(&m_lock);
    HWND wnd = PlayWnd();
    if (!lunoq::IsWindow(wnd) || !wnd->IsVisible() || !m_pWindow || !m_pTexture || !m_pRenderer) return 1;
    const uint64_t client = m_reportedClient.load();
    m_clientW = static_cast<int>(static_cast<uint32_t>(client >> 32));
    m_clientH = static_cast<int>(static_cast<uint32_t>(client));
    // The displayer's own renderer and texture: other displayers draw meanwhile.
    CSdlShared sdl;
    int tw = 0, th = 0;
    // A texture of another size than the current video can't take these planes, so the picture is
    // dropped.
    if (SDL_QueryTexture(m_pTexture, nullptr, nullptr, &tw, &th) == 0 && (tw != VideoWidth() || th != VideoHeight()))
      return 1;
    const bool ok = SDL_UpdateYUVTexture(m_pTexture, nullptr, y, yStride, u, uStride, v, vStride) == 0 &&
                    SDL_RenderClear(m_pRenderer) == 0 && SDL_RenderCopy(m_pRenderer, m_pTexture, nullptr, nullptr) == 0;
    if (ok) {
      DrawOSDText();
      UpdateAlgInfo();
      m_bFrameShown = 1;
      // The mosaic comes last before the present: it reads back what has been drawn so far, so
      // text inside its rectangle is blurred as well.
      DrawMosaic();
      SDL_RenderPresent(m_pRenderer);
      result = 0;
    } else {
      const char* err = SDL_GetError();
      const uint32_t now = lunoq::TickCount32();
      if (err && *err && IsTickElapsedAt(g_lastErrorTick.load(), kErrorLogIntervalMs, now)) {
        g_lastErrorTick = now;
        GetLogFile()->WriteLog(kLogInfo, "SDLDisplayer::DisplayFrame: SDL_GetError = %s", err);
        TraceOut("SDLDisplayer::DisplayFrame: SDL_GetError = %s", err);
      }
    }
    ReleaseGlContext();
  }
  // This has to wait until the shared lock above is released, as TryLock can't succeed while this
  // thread is still a reader.
  DrainOwnEvents();
  CallDecCB(y, yStride, tag2, AVSHOW_PIXFMT_YUV);
  // The exchange folds several exposures since the last picture into one callback.
  if (m_bExposed.exchange(0)) CallFlashWndCB();
  return result;
}

void SDLDisplayer::DrawTextEntry(TextRaster& font, const char* text, int x, int y, uint32_t rgb) {
  TextBitmap bmp;
  // Text wraps at the right edge of the client area. With x at or beyond that edge the width is 0
  // or less, and Render then draws a single unwrapped line.
  if (!font.Render(text, rgb, m_clientW - x, &bmp) || bmp.width < 1 || bmp.height < 1) return;
  // The surface borrows the bitmap's memory without copying it, so bmp has to outlive s.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(bmp.pixels.data(), bmp.width, bmp.height, 32, bmp.width * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  SDL_Texture* t = SDL_CreateTextureFromSurface(m_pRenderer, s);
  if (t) {
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_Rect dst{x, y, bmp.width, bmp.height};
    SDL_RenderCopy(m_pRenderer, t, nullptr, &dst);
    SDL_DestroyTexture(t);
  }
  SDL_FreeSurface(s);
}

void SDLDisplayer::DrawOSDText() {
  for (int i = 0; i < kOsdLineCount; ++i) {
    OSDLine line = GetOSDLine(i);
    // A negative coordinate marks a line that is not drawn. The test comes before the anchor is
    // applied, so it judges the stored values.
    if (line.x < 0 || line.y < 0) continue;
    // Anchor 1 measures y from the bottom: y = 40 in a client 600 high becomes 560.
    if (line.anchor == 1) line.y = m_clientH - line.y;
    CAutoLock guard(&m_lock);
    if (!m_pRenderer || !line.text[0]) continue;
    if (m_clientH > 0) m_osdFont.SetPointSize(OsdPointSizeFor(m_clientH));
    if (!m_osdFont.IsOpen()) {
      GetLogFile()->WriteLog(kLogError, "DrawOSDText::SetPlayWnd: SDL_GetError = %s", SDL_GetError());
      TraceOut("SDLDisplayer::DrawOSDText: SDL_GetError = %s", SDL_GetError());
      continue;
    }
    const COLORREF c = line.colour;
    // COLORREF keeps red in its low byte, while Render wants it in the third: 0x00332211 becomes
    // 0x00112233.
    const uint32_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    DrawTextEntry(m_osdFont, line.text, line.x, line.y, rgb);
  }
}

void SDLDisplayer::DrawAlgInfo() {
  if (!m_bHasAlgInfo) return;
  CAutoLock guard(&m_lock);
  if (!m_pWindow || !m_pTexture || !m_pRenderer) return;
  struct Entry {
    int x, y;
  };
  // Labels are gathered first and drawn after the last box, so that no later outline or background
  // covers them. Multimaps keep both entries when two boxes bear the same text.
  std::multimap<std::string, Entry> classLabels, distanceLabels;
  const AlgInfoRecord& rec = m_curAlgInfo;
  const int W = m_clientW, H = m_clientH;
  const int VW = VideoWidth(), VH = VideoHeight();
  if (VW < 1 || VH < 1) return;
  const int count = rec.count > kAlgMaxBoxes ? kAlgMaxBoxes : rec.count;
  // The outline width is a 16-bit count of pixels; values with the top bit set are taken as 0.
  const int t = static_cast<int16_t>(rec.lineWidth) < 0 ? 0 : rec.lineWidth;
  for (int i = 0; i < count; ++i) {
    const int cls = rec.classId[i], dist = rec.distance[i];
    if (cls == 0 && dist == 0) continue;
    if (cls == 1) SDL_SetRenderDrawColor(m_pRenderer, 255, 97, 0, 0);
    else SDL_SetRenderDrawColor(m_pRenderer, 0, 255, 0, 0);
    // Box corners are scaled from video to client pixels: x1 = 480 in a video 1920 wide lands at
    // 240 in a client 960 wide. They are then clipped to the client area.
    float left = static_cast<float>(rec.x1[i] * W / VW);
    float top = static_cast<float>(rec.y1[i] * H / VH);
    float right = static_cast<float>(rec.x2[i] * W / VW);
    float bottom = static_cast<float>(rec.y2[i] * H / VH);
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > W) right = static_cast<float>(W);
    if (bottom > H) bottom = static_cast<float>(H);
    const int l = static_cast<int>(left), tp = static_cast<int>(top);
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    // The outline straddles the box edge. With t = 4 the first rectangle starts 2 pixels outside
    // and each next one shrinks by a pixel a side: for l = 100 and w = 50 they start at 98, 99,
    // 100 and 101, with widths 54, 52, 50 and 48. inner ends as the last one drawn and places the
    // distance label.
    const int o = t / 2 >= 1 ? t / 2 : 0;
    SDL_Rect inner{l - o, tp - o, w + 2 * o, h + 2 * o};
    SDL_Rect r = inner;
    for (int k = 0; k < t; ++k) {
      SDL_RenderDrawRect(m_pRenderer, &r);
      inner = r;
      r = SDL_Rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
    }
    char label[64] = {0};
    GetAlgClassName(label, cls);
    m_labelFont.SetPointSize(kLabelPointSize);
    if (m_labelFont.IsOpen()) {
      const int s = kLabelPointSize;
      const int n = static_cast<int>(strlen(label));
      // No text is measured here; a character counts as half the point size, so a label of 5
      // characters gets 12 * 5 * 1.5 / 3 + 1 = 31 pixels, and class 0 gets 10 more. The strip has
      // the box's colour and sits on top of its outline.
      SDL_Rect bg{l - o, tp - o - s, static_cast<int>(s * n * 1.5 / 3.0) + 1 + (cls == 0 ? 10 : 0), s};
      SDL_RenderFillRect(m_pRenderer, &bg);
      classLabels.emplace(label, Entry{l - o + 1, tp - o - s});
    }
    if (dist > 0) {
      char text[32];
      // The distance is held in tenths: 123 is shown as "12.3m".
      snprintf(text, sizeof text, "%.1fm", dist / 10.0);
      if (m_labelFont.IsOpen()) {
        const int s = kLabelPointSize;
        const int n = static_cast<int>(strlen(text));
        const int tw = (s * n * 3) / 5;
        int tx = inner.x, ty = inner.y + inner.h + 1;
        // The text goes below the box unless the box is wider than the text and over 36 pixels
        // high; then it is centred along the inside of the bottom edge. "12.3m" takes 12 * 5 * 3 /
        // 5 = 36 pixels, so in a box at x = 100 and 80 wide it starts at 100 + 40 - 18 = 122.
        if (inner.w > tw && inner.h > 3 * s) {
          tx = inner.x + inner.w / 2 - tw / 2;
          ty = inner.y + inner.h - s;
        }
        SDL_Rect bg{tx - 1, ty, tw, s};
        SDL_RenderFillRect(m_pRenderer, &bg);
        distanceLabels.emplace(text, Entry{tx, ty});
      }
    }
  }
  if (!m_labelFont.IsOpen()) return;
  for (auto* list : {&classLabels, &distanceLabels})
    for (const auto& [text, e] : *list) DrawTextEntry(m_labelFont, text.c_str(), e.x, e.y, 0x0000FF);
}

void SDLDisplayer::DrawMosaic() {
  const ViewSettings view = GetViewSettings();
  if (!view.mosaicFlag || !m_pRenderer) return;
  SDL_Rect rc{view.rcMosaic.left, view.rcMosaic.top, view.rcMosaic.right - view.rcMosaic.left,
              view.rcMosaic.bottom - view.rcMosaic.top};
  if (rc.w < 1 || rc.h < 1) return;
  // Only what lies inside the client area can be read back.
  if (rc.x < 0 || rc.y < 0 || rc.x + rc.w > m_clientW || rc.y + rc.h > m_clientH) {
    SDL_Rect client{0, 0, m_clientW, m_clientH}, cut;
    if (!SDL_IntersectRect(&rc, &client, &cut)) return;
    rc = cut;
  }
  std::unique_ptr<uint32_t[]> buf(new (std::nothrow) uint32_t[static_cast<size_t>(rc.w) * rc.h]());
  if (!buf) return;
  if (SDL_RenderReadPixels(m_pRenderer, &rc, SDL_PIXELFORMAT_ABGR8888, buf.get(), rc.w * 4) != 0) return;
  const int block = MosaicBlockFor(view.mosaicLevel);
  for (int by = 0; by < rc.h; by += block) {
    for (int bx = 0; bx < rc.w; bx += block) {
      // Each block takes the colour of its top left pixel. ABGR8888 keeps red in the low byte,
      // hence the order of the shifts. Blocks at the right and bottom may reach past rc: with a
      // width of 100 and 9-pixel blocks the last one starts at 99.
      const uint32_t p = buf[static_cast<size_t>(by) * rc.w + bx];
      SDL_SetRenderDrawColor(m_pRenderer, p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24);
      SDL_Rect cell{rc.x + bx, rc.y + by, block, block};
      SDL_RenderFillRect(m_pRenderer, &cell);
    }
  }
}

int SDLDisplayer::FreeDraw() {
  // Set before the teardown, so that EventFilter and AdjustWinRect already leave this displayer
  // alone.
  m_bFreed = 1;
  if (!m_pWindow) return 1;
  return DestroySdlWindow() ? 0 : 1;
}

int SDLDisplayer::DestroySdlWindow() {
  // Taking m_lock waits for a picture being drawn to finish; clearing m_bReady then turns later
  // ones away.
  CAutoLock guard(&m_lock);
  m_bReady = 0;
  std::this_thread::yield();
  if (!m_pWindow) return 0;
  {
    CSdlExclusive sdl;
    // Texture, renderer and window go in this order, as each depends on the next. The nulled
    // pointers make a second call return 0.
    if (m_pTexture) SDL_DestroyTexture(m_pTexture);
    m_pTexture = nullptr;
    if (m_pRenderer) SDL_DestroyRenderer(m_pRenderer);
    m_pRenderer = nullptr;
    SDL_DestroyWindow(m_pWindow);
    m_pWindow = nullptr;
  }
  HWND wnd = PlayWnd();
  if (lunoq::IsWindow(wnd)) {
    // The host's own window outlives the SDL one, so it is shown and asked to repaint itself.
    wnd->Show();
    wnd->Invalidate();
  }
  return 1;
}

}  // namespace avrender
