// The AVSHOW_ interface: null-handle tests, the back-end choice with its
// one-way fallback, and forwarding to the displayers and wave players.
#include <atomic>
#include <new>

#include "avrender/AvRenderLib.h"
#include "avrender/BaseDisplayer.h"
#include "avrender/CAudio.h"
#include "avrender/CDirectDraw.h"
#include "avrender/ColourConvert.h"
#include "avrender/D3DDisplayer.h"
#include "avrender/SdlDisplayer.h"
#include "avrender/avrender.h"
#include "helper/LogFile.h"

// Creates the drawing and sound objects behind plain C handles and turns their outcomes into 0 for
// success and 1 for failure. The output started by AVSHOW_InitializeEx decides which displayer
// AVSHOW_DWOpenDraw creates, and two process-wide flags carry that decision between the calls. A
// handle from an open call goes through the set, draw and play calls and ends at the matching
// close call, after which it must not be used again. Many forwarding calls drop the callee's
// result, so their 0 means only that the handle was not null.
LUNOQ_LOG_MODULE("avrender");

namespace avrender {

namespace {

// Each load or store of these atomics is whole on its own, but a choice that reads both flags is
// not one step. InitializeEx should therefore have finished before displayers are opened on other
// threads.
std::atomic<int> g_useSdl{0};
std::atomic<int> g_noAccelerated{0};
// The factories are read when a displayer is created, so a replacement affects only displayers
// opened later.
std::atomic<VideoDeviceFactory> g_deviceFactory{nullptr};
std::atomic<SoftwareOutputFactory> g_outputFactory{nullptr};

// Built when the library is loaded: the converter tables and the logger's
// output-library form.
struct LibraryLoad {
  // Runs during static initialisation through g_load, before callers reach the interface in the
  // usual way. The flags above have constant initial values and are therefore ready by then.
  LibraryLoad() {
    BuildRGB565Tables();
    GetLogFile()->SetWideBuild(true);
  }
  ~LibraryLoad() { ReleaseLogFile(); }
};
const LibraryLoad g_load;

// The cast is right because AVSHOW_DWOpenDrawEx stores a BaseDisplayer pointer, not a pointer to
// the derived class. Nothing tells a displayer handle from a wave handle at run time, so callers
// must keep the two apart.
BaseDisplayer* AsDisplayer(void* h) { return static_cast<BaseDisplayer*>(h); }
CAudio* AsAudio(void* h) { return static_cast<CAudio*>(h); }

// Is the accelerated output usable: a GL context of 100 x 100 on a window of its own.
void ProbeAccelerated() {
  GetLogFile()->WriteLog(kLogError, "AVSHOW_InitializeEx: new D3DDisplayer");
  bool usable = true;
  D3DDisplayer* trial = new (std::nothrow) D3DDisplayer(g_deviceFactory.load());
  if (!trial) return;
  // Only a failed Initialize counts against the accelerated output here. If CreateD3D fails,
  // usable stays true and the flag becomes 0; AVSHOW_DWOpenDraw then still tries GL, and its own
  // CreateD3D failure leads to SDL.
  if (trial->CreateD3D()) {
    if (trial->Initialize(100, 100) != 0) usable = false;
    // Undoes CreateD3D as well, so it runs whether or not Initialize succeeded.
    trial->Uninitialize();
  }
  delete trial;
  g_noAccelerated = usable ? 0 : 1;
}

}  // namespace

int UseSdlFlag() { return g_useSdl.load(); }
int NoAcceleratedFlag() { return g_noAccelerated.load(); }
void SetVideoDeviceFactory(VideoDeviceFactory factory) { g_deviceFactory = factory; }
void SetSoftwareOutputFactory(SoftwareOutputFactory factory) { g_outputFactory = factory; }
// Leaves the factories in place and does not stop an SDL output that is already running.
void ResetLibraryState() {
  g_useSdl = 0;
  g_noAccelerated = 0;
}

// Relies on the run-time type, not on a stored kind. A null handle fails both casts and is
// reported as AVSHOW_TYPE_SOFTWARE.
int DisplayerKind(void* handle) {
  BaseDisplayer* d = AsDisplayer(handle);
  if (dynamic_cast<SDLDisplayer*>(d)) return AVSHOW_TYPE_SDL;
  if (dynamic_cast<D3DDisplayer*>(d)) return AVSHOW_TYPE_GL;
  return AVSHOW_TYPE_SOFTWARE;
}

}  // namespace avrender

using namespace avrender;

LUNOQ_EXPORT int AVSHOW_Initialize(void) {
  GetLogFile()->WriteLog(kLogInfo, "AVSHOW_Initialize");
  // Passes on the flag's present value, so a library that has fallen back to SDL starts SDL again
  // instead of probing.
  return AVSHOW_InitializeEx(g_useSdl.load());
}

LUNOQ_EXPORT int AVSHOW_InitializeEx(int bUseSDL) {
  // Set before either output is started, and kept even if starting SDL fails. The return value is
  // 0 in both cases, so a failure shows up only when a displayer is opened.
  g_useSdl = bUseSDL;
  GetLogFile()->WriteLog(kLogError, "AVSHOW_InitializeEx: bUseSDL=%d", bUseSDL);
  if (bUseSDL) InitSdlOutput();
  else ProbeAccelerated();
  return 0;
}

LUNOQ_EXPORT int AVSHOW_UnInitialize(void) {
  // Returns 1 when SDL is not the chosen output, as there is nothing to shut down. The flag itself
  // stays set, so a later AVSHOW_Initialize chooses SDL again.
  if (!g_useSdl.load()) return 1;
  QuitSdlOutput();
  return 0;
}

LUNOQ_EXPORT int AVSHOW_DWOpenDraw(void** handle) {
  // SDL wins over the probe's result. With the flags (useSdl, noAccelerated) at 0,0 the type is
  // GL, at 0,1 it is software, and at 1,1 it is SDL.
  const int type = g_useSdl.load() ? AVSHOW_TYPE_SDL : (g_noAccelerated.load() ? AVSHOW_TYPE_SOFTWARE : AVSHOW_TYPE_GL);
  return AVSHOW_DWOpenDrawEx(handle, type);
}

// Writes *handle only on success; on a return of 1 the caller's variable keeps its old value. A
// type that is neither GL nor SDL gives the software displayer.
LUNOQ_EXPORT int AVSHOW_DWOpenDrawEx(void** handle, int type) {
  if (!handle) return 1;
  BaseDisplayer* d = nullptr;
  if (type == AVSHOW_TYPE_GL) {
    GetLogFile()->WriteLog(kLogError, "AVSHOW_DWOpenDrawEx: new D3DDisplayer");
    D3DDisplayer* gl = new (std::nothrow) D3DDisplayer(g_deviceFactory.load());
    if (!gl) return 1;
    if (gl->CreateD3D()) {
      d = gl;
    } else {
      // From now on the library stays on SDL.
      delete gl;
      // Also makes AVSHOW_UnInitialize shut down the SDL output started below. Changing the local
      // type lets this same call go on to the SDL branch.
      g_useSdl = 1;
      type = AVSHOW_TYPE_SDL;
    }
  }
  if (!d && type == AVSHOW_TYPE_SDL) {
    GetLogFile()->WriteLog(kLogError, "AVSHOW_DWOpenDrawEx: new SDLDisplayer");
    // A fallback needs the SDL output that AVSHOW_InitializeEx did not start;
    // a displayer without it could never show anything.
    if (!IsSdlOutputStarted() && !InitSdlOutput() && !IsSdlOutputStarted()) {
      // Reached only if SDL was not running, InitSdlOutput returned 0 and a second look still
      // finds it stopped. That second look accepts an output which came up in the meantime.
      GetLogFile()->WriteLog(kLogError, "AVSHOW_DWOpenDrawEx: SDL output cannot be started");
      return 1;
    }
    d = new (std::nothrow) SDLDisplayer();
  } else if (!d) {
    GetLogFile()->WriteLog(kLogError, "AVSHOW_DWOpenDrawEx: new CDirectDraw");
    d = new (std::nothrow) CDirectDraw(g_outputFactory.load());
  }
  if (!d) return 1;
  *handle = d;
  return 0;
}

LUNOQ_EXPORT int AVSHOW_DWCloseDraw(void* handle) {
  if (!handle) return 1;
  // Runs while the displayer is still whole, before its destructor begins.
  AsDisplayer(handle)->FreeDraw();
  delete AsDisplayer(handle);
  return 0;
}

LUNOQ_EXPORT int AVSHOW_DWInitDraw(void* handle, int dwWidth, int dwHeight, int useGdi) {
  if (!handle) return 1;
  // The displayer's own result is dropped, so a failed InitDraw still returns 0 to the caller.
  AsDisplayer(handle)->InitDraw(dwWidth, dwHeight, useGdi);
  return 0;
}

LUNOQ_EXPORT int AVSHOW_DWFreeDraw(void* handle) {
  if (!handle) return 1;
  AsDisplayer(handle)->FreeDraw();
  return 0;
}

LUNOQ_EXPORT int AVSHOW_DWDrawYUV420(void* handle, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                                     int uvStride, uint32_t frameTag1, uint32_t frameTag2, uint32_t frameTag3) {
  if (!handle) return 1;
  // The interface has one chroma stride, which serves both planes. The displayer's result goes
  // back unchanged, unlike in the forwarding calls below.
  return AsDisplayer(handle)->DrawYUV420(y, yStride, u, uvStride, v, uvStride, frameTag1, frameTag2, frameTag3);
}

// Expands to a whole function body that returns on both paths, so it must be the only statement
// there and the parameter must be called handle. The last return has no semicolon because the use
// supplies it. Results of the call are discarded; functions that need them are written out.
#define AVSHOW_FORWARD(call) \
  if (!handle) return 1;     \
  AsDisplayer(handle)->call; \
  return 0

LUNOQ_EXPORT int AVSHOW_DWSetHwnd(void* handle, HWND window) { AVSHOW_FORWARD(SetHwnd(window)); }
LUNOQ_EXPORT int AVSHOW_DWSetHwndEx(void* handle, HWND window, intptr_t a1, intptr_t a2) {
  AVSHOW_FORWARD(SetHwndEx(window, a1, a2));
}
LUNOQ_EXPORT int AVSHOW_DWAdjustedWnd(void* handle) { AVSHOW_FORWARD(AdjustedWnd()); }
LUNOQ_EXPORT int AVSHOW_DWSetPlayRect(void* handle, const RECT* source) { AVSHOW_FORWARD(SetPlayRect(source)); }
LUNOQ_EXPORT int AVSHOW_DWSetIndex(void* handle, int index) { AVSHOW_FORWARD(SetIndex(index)); }
LUNOQ_EXPORT int AVSHOW_DWSetMirrorMode(void* handle, int mode) { AVSHOW_FORWARD(SetMirrorMode(mode)); }
LUNOQ_EXPORT int AVSHOW_DWSetPause(void* handle, int paused) { AVSHOW_FORWARD(SetPause(paused)); }
LUNOQ_EXPORT int AVSHOW_DWSetZoom(void* handle, int x, int y, int level) { AVSHOW_FORWARD(SetZoom(x, y, level)); }
LUNOQ_EXPORT int AVSHOW_DWSetRClickPt(void* handle, int x, int y) {
  if (!handle) return 1;
  return AsDisplayer(handle)->SetRClickPt(x, y);
}
LUNOQ_EXPORT int AVSHOW_DWSetOSDText(void* handle, int line, const char* text, int x, int y, int anchor,
                                     COLORREF colour) {
  AVSHOW_FORWARD(SetOSDText(line, text, x, y, anchor, colour));
}
LUNOQ_EXPORT int AVSHOW_DWSetAlgInfo(void* handle, int count, const uint16_t* x1, const uint16_t* y1,
                                     const uint16_t* x2, const uint16_t* y2, const uint16_t* classId,
                                     const uint16_t* distance, const uint16_t* extra1, const uint16_t* extra2,
                                     uint16_t lineWidth) {
  // PushAlgInfo ignores a count outside its range without reporting it, so 0 here does not prove
  // that the boxes were queued.
  AVSHOW_FORWARD(PushAlgInfo(count, x1, y1, x2, y2, classId, distance, extra1, extra2, lineWidth));
}
LUNOQ_EXPORT int AVSHOW_DWSetMosaicFlag(void* handle, int on) { AVSHOW_FORWARD(SetMosaicFlag(on)); }
LUNOQ_EXPORT int AVSHOW_DWSetMosaicLevel(void* handle, int level) { AVSHOW_FORWARD(SetMosaicLevel(level)); }
// Passes the address of the by-value parameter, which is gone after the call, so SetMosaics must
// copy the rectangle, as the base class does.
LUNOQ_EXPORT int AVSHOW_DWSetMosaics(void* handle, RECT rect) { AVSHOW_FORWARD(SetMosaics(&rect)); }
LUNOQ_EXPORT int AVSHOW_DWSetMosaicAreaScale(void* handle, float top, float left, float bottom, float right) {
  AVSHOW_FORWARD(SetMosaicAreaScale(top, left, bottom, right));
}
LUNOQ_EXPORT int AVSHOW_DWUpdateMosaics(void* handle, int commit) { AVSHOW_FORWARD(UpdateMosaics(commit)); }
LUNOQ_EXPORT int AVSHOW_DWSetDecCB(void* handle, intptr_t user, AVSHOW_DecCB fn) { AVSHOW_FORWARD(SetDecCB(user, fn)); }
LUNOQ_EXPORT int AVSHOW_DWSetDisplayCB(void* handle, intptr_t user, AVSHOW_DisplayCB fn) {
  AVSHOW_FORWARD(SetDisplayCB(user, fn));
}
LUNOQ_EXPORT int AVSHOW_DWSetDrawYUV420CB(void* handle, intptr_t user, AVSHOW_DrawYUV420CB fn) {
  AVSHOW_FORWARD(SetDrawYUV420CB(user, fn));
}
LUNOQ_EXPORT int AVSHOW_DWSetFlashWndCB(void* handle, intptr_t user, AVSHOW_FlashWndCB fn) {
  AVSHOW_FORWARD(SetFlashWndCB(user, fn));
}

LUNOQ_EXPORT int AVSHOW_SetColorParams(void* handle, int brightness, int contrast, int saturation, int hue, int index) {
  // A displayer has two sets of colour values, 0 and 1. The test guards Colour(index), and other
  // indexes fail without touching the displayer.
  if (!handle || index < 0 || index > 1) return 1;
  AsDisplayer(handle)->Colour(index).Set(brightness, contrast, saturation, hue);
  return 0;
}

LUNOQ_EXPORT int AVSHOW_GetColorParams(void* handle, int* brightness, int* contrast, int* saturation, int* hue) {
  return AVSHOW_GetColorParamsEx(handle, brightness, contrast, saturation, hue, 0);
}

LUNOQ_EXPORT int AVSHOW_GetColorParamsEx(void* handle, int* brightness, int* contrast, int* saturation, int* hue,
                                         int index) {
  if (!handle || index < 0 || index > 1) return 1;
  AsDisplayer(handle)->Colour(index).Get(brightness, contrast, saturation, hue);
  return 0;
}

LUNOQ_EXPORT int AVSHOW_GetColorParamsRange(int* brightnessMin, int* brightnessMax, int* contrastMin, int* contrastMax,
                                            int* saturationMin, int* saturationMax, int* hueMin, int* hueMax) {
  // Pairs each output pointer with its limit so that one loop can skip the null ones; callers may
  // ask for just the limits they need. No handle is involved because the limits are constants.
  const struct {
    int* out;
    int value;
  } outs[] = {{brightnessMin, kBrightnessMin},
              {brightnessMax, kBrightnessMax},
              {contrastMin, kContrastMin},
              {contrastMax, kContrastMax},
              {saturationMin, kSaturationMin},
              {saturationMax, kSaturationMax},
              {hueMin, kHueMin},
              {hueMax, kHueMax}};
  for (const auto& o : outs)
    if (o.out) *o.out = o.value;
  return 0;
}

LUNOQ_EXPORT int AVSHOW_WVOpenWave(void** handle) {
  if (!handle) return 1;
  CAudio* a = new (std::nothrow) CAudio();
  // On failure *handle is left as it was, so callers must test the result and not the pointer.
  if (!a) return 1;
  *handle = a;
  return 0;
}

LUNOQ_EXPORT int AVSHOW_WVCloseWave(void* handle) {
  if (!handle) return 1;
  delete AsAudio(handle);
  return 0;
}

LUNOQ_EXPORT int AVSHOW_WVSetWaveFormat(void* handle, const WAVEFORMATEX* format, int bufferBytes) {
  if (!handle) return 1;
  AsAudio(handle)->SetWaveFormat(format, bufferBytes);
  return 0;
}

LUNOQ_EXPORT int AVSHOW_WVSetWriteWaveCB(void* handle, intptr_t user, AVSHOW_WriteWaveCB fn) {
  if (!handle) return 1;
  AsAudio(handle)->SetWriteWaveCB(user, fn);
  return 0;
}

LUNOQ_EXPORT int AVSHOW_WVPlayWave(void* handle) {
  if (!handle) return 1;
  // Only kFailed becomes 1; every other result of PlayWave counts as success.
  return AsAudio(handle)->PlayWave() == CAudio::kFailed ? 1 : 0;
}

LUNOQ_EXPORT int AVSHOW_WVPauseWave(void* handle, int paused) {
  if (!handle) return 1;
  AsAudio(handle)->PauseWave(paused);
  return 0;
}

LUNOQ_EXPORT int AVSHOW_WVStopWave(void* handle) {
  if (!handle) return 1;
  AsAudio(handle)->StopWave();
  return 0;
}

LUNOQ_EXPORT int AVSHOW_WVSetVolume(void* handle, uint16_t volume) {
  if (!handle) return 1;
  AsAudio(handle)->SetVolume(volume);
  return 0;
}

// The converters work without a handle or an initialised output. The 0 they return says nothing
// about the arguments, and the caller provides the destination planes.
LUNOQ_EXPORT int AVSHOW_rgb24_to_yv12_c(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* rgb, int width, int height,
                                        int yStride) {
  Rgb24ToYv12(y, u, v, rgb, width, height, yStride);
  return 0;
}

LUNOQ_EXPORT int AVSHOW_yv12_to_rgb24_c(uint8_t* dst, int dstStride, const uint8_t* y, const uint8_t* u,
                                        const uint8_t* v, int yStride, int uvStride, int width, int height) {
  Yv12ToRgb24(dst, dstStride, y, u, v, yStride, uvStride, width, height);
  return 0;
}
