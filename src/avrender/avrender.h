// The output library: shows decoded YUV 4:2:0 pictures in windows and plays
// PCM audio. Everything goes through the 43 AVSHOW_ functions below.
//
// Handles: a displayer handle is created by AVSHOW_DWOpenDraw(Ex) and freed
// only by AVSHOW_DWCloseDraw; a wave handle by AVSHOW_WVOpenWave and
// AVSHOW_WVCloseWave. Every function that takes a handle returns 1 for a null
// handle without any effect, otherwise 0 unless its comment says more.
// Records and texts passed in stay the caller's; the library copies what it
// keeps. Callback setters take the handle, the user value and the function;
// a null function switches the callback off; the user value comes back as
// the callback's last argument.
//
// Back-ends: the SDL displayer (an SDL2 renderer in the host's window), the
// accelerated displayer (OpenGL) and the software displayer (a software
// surface blitted to the window). AVSHOW_InitializeEx chooses SDL or probes
// OpenGL; AVSHOW_DWOpenDraw then opens SDL, OpenGL, or the software
// displayer when the probe ruled OpenGL out. An OpenGL displayer that cannot
// be created falls back to SDL, once and for the life of the library.
//
// Threads: a displayer draws on the thread that calls AVSHOW_DWDrawYUV420;
// its settings may come from any thread. The after-draw, display and decode
// callbacks run on the drawing thread, the wave refill callback on the wave
// player's own thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Export.h"
#include "platform/WaveFormat.h"
#include "platform/WindowHandle.h"

#ifndef LUNOQ_COLORREF_DEFINED
#define LUNOQ_COLORREF_DEFINED
// 0x00BBGGRR.
typedef uint32_t COLORREF;
#endif

// The drawing context a displayer hands to AVSHOW_DisplayCB: the picture as
// drawn so far, rows top first, 32 bits per pixel in the byte order blue,
// green, red, unused. The host may draw into it during the callback only.
typedef struct AVSHOW_DrawContext_S {
  uint8_t* bits;
  int32_t pitch;         // bytes from one row to the next
  int32_t width;         // pixels
  int32_t height;        // rows
  int32_t bitsPerPixel;  // 32
} AVSHOW_DrawContext_S;

#ifndef LUNOQ_HDC_DEFINED
#define LUNOQ_HDC_DEFINED
typedef AVSHOW_DrawContext_S* HDC;
#endif

// Displayer results passed on by AVSHOW_DWDrawYUV420 (besides 1 for a null handle).
enum {
  // SDL displayer.
  AVSHOW_SDL_SHOWN = 0,
  AVSHOW_SDL_NOT_SHOWN = 1,
  // Accelerated (OpenGL) displayer.
  AVSHOW_GL_OK = 0,
  AVSHOW_GL_NOT_INITIALIZED = 8193,  // lazy initialisation failed
  AVSHOW_GL_BAD_SIZE = 8194,         // width or height below 1
  AVSHOW_GL_CREATE_FAILED = 8196,    // no GL object or no device
  AVSHOW_GL_FAILED = 12287,          // surface, lost device, stride change, lock, present
  // Software displayer.
  AVSHOW_SW_OK = 0,
  AVSHOW_SW_NOT_READY = -1,        // no play window, not initialised or not enabled
  AVSHOW_SW_LOCK_FAILED = -3,      // the video surface could not be locked
  AVSHOW_SW_TRANSFER_FAILED = -7,  // the picture could not be put into the window
  AVSHOW_SW_NO_SURFACES = -9,      // surfaces released (after AVSHOW_DWFreeDraw)
};

// Displayer types of AVSHOW_DWOpenDrawEx.
enum { AVSHOW_TYPE_SDL = 0, AVSHOW_TYPE_GL = 1, AVSHOW_TYPE_SOFTWARE = 2 };

// Pixel-format codes passed to AVSHOW_DecCB.
enum { AVSHOW_PIXFMT_RGB565 = 2, AVSHOW_PIXFMT_YUV = 3 };

// After each shown picture, with the planes shown (after colour adjustment
// and mirror); one chroma stride for both chroma planes.
typedef int (*AVSHOW_DrawYUV420CB)(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                                   uint32_t frameTag1, uint32_t frameTag2, uint32_t frameTag3, intptr_t user);
// The software displayer, after it drew a picture, so that the host can draw over it.
typedef int (*AVSHOW_DisplayCB)(int index, HDC dc, int videoWidth, int videoHeight, uint32_t frameTag2,
                                uint32_t frameTag3, int clientWidth, int clientHeight, int mirrorMode, intptr_t user);
// The SDL and software displayers, with the picture memory they are about to show.
typedef int (*AVSHOW_DecCB)(const uint8_t* picture, int sizeWord, int videoWidth, int videoHeight, uint32_t frameTag2,
                            int pixelFormat, intptr_t user);
// The SDL displayer, when its play window needs repainting by the host.
typedef int (*AVSHOW_FlashWndCB)(intptr_t user);
// On the wave thread whenever a buffer must be refilled; returns the bytes supplied.
typedef int (*AVSHOW_WriteWaveCB)(uint8_t* buffer, int bufferBytes, intptr_t user);

// ---- Library start and stop ------------------------------------------------
// AVSHOW_InitializeEx with the current use-SDL flag.
LUNOQ_EXPORT int AVSHOW_Initialize(void);
// Stores bUseSDL; starts SDL output, or probes OpenGL. Returns 0.
LUNOQ_EXPORT int AVSHOW_InitializeEx(int bUseSDL);
// Shuts SDL down when the use-SDL flag is set (0); 1 when it is clear.
LUNOQ_EXPORT int AVSHOW_UnInitialize(void);

// ---- Displayers ---------------------------------------------------------------
// Opens a displayer of the chosen back-end into *handle.
LUNOQ_EXPORT int AVSHOW_DWOpenDraw(void** handle);
// type 0 SDL, 1 OpenGL (falls back to SDL), any other value software.
// 1 when the out pointer is null or no displayer can be made.
LUNOQ_EXPORT int AVSHOW_DWOpenDrawEx(void** handle, int type);
LUNOQ_EXPORT int AVSHOW_DWCloseDraw(void* handle);
LUNOQ_EXPORT int AVSHOW_DWInitDraw(void* handle, int dwWidth, int dwHeight, int useGdi);
LUNOQ_EXPORT int AVSHOW_DWFreeDraw(void* handle);
// The back-end's result (see the enum above); 1 for a null handle.
LUNOQ_EXPORT int AVSHOW_DWDrawYUV420(void* handle, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                                     int uvStride, uint32_t frameTag1, uint32_t frameTag2, uint32_t frameTag3);
LUNOQ_EXPORT int AVSHOW_DWSetHwnd(void* handle, HWND window);
// The software displayer takes a1 as a const RECT* destination and a2 as the enable flag.
LUNOQ_EXPORT int AVSHOW_DWSetHwndEx(void* handle, HWND window, intptr_t a1, intptr_t a2);
LUNOQ_EXPORT int AVSHOW_DWAdjustedWnd(void* handle);
LUNOQ_EXPORT int AVSHOW_DWSetPlayRect(void* handle, const RECT* source);
LUNOQ_EXPORT int AVSHOW_DWSetIndex(void* handle, int index);
// 0 none, 1 left-right, 2 half turn.
LUNOQ_EXPORT int AVSHOW_DWSetMirrorMode(void* handle, int mode);
LUNOQ_EXPORT int AVSHOW_DWSetPause(void* handle, int paused);
LUNOQ_EXPORT int AVSHOW_DWSetZoom(void* handle, int x, int y, int level);
LUNOQ_EXPORT int AVSHOW_DWSetRClickPt(void* handle, int x, int y);
// line 0..5 (others ignored); anchor 1 counts y from the bottom; text UTF-8.
LUNOQ_EXPORT int AVSHOW_DWSetOSDText(void* handle, int line, const char* text, int x, int y, int anchor,
                                     COLORREF colour);
// One detection report of count (0..12) boxes: left, top, right, bottom,
// class, distance and two carried values per box, then the outline width.
LUNOQ_EXPORT int AVSHOW_DWSetAlgInfo(void* handle, int count, const uint16_t* x1, const uint16_t* y1,
                                     const uint16_t* x2, const uint16_t* y2, const uint16_t* classId,
                                     const uint16_t* distance, const uint16_t* extra1, const uint16_t* extra2,
                                     uint16_t lineWidth);
LUNOQ_EXPORT int AVSHOW_DWSetMosaicFlag(void* handle, int on);
LUNOQ_EXPORT int AVSHOW_DWSetMosaicLevel(void* handle, int level);
LUNOQ_EXPORT int AVSHOW_DWSetMosaics(void* handle, RECT rect);
// Fractions of the client size.
LUNOQ_EXPORT int AVSHOW_DWSetMosaicAreaScale(void* handle, float top, float left, float bottom, float right);
LUNOQ_EXPORT int AVSHOW_DWUpdateMosaics(void* handle, int commit);
LUNOQ_EXPORT int AVSHOW_DWSetDecCB(void* handle, intptr_t user, AVSHOW_DecCB fn);
LUNOQ_EXPORT int AVSHOW_DWSetDisplayCB(void* handle, intptr_t user, AVSHOW_DisplayCB fn);
LUNOQ_EXPORT int AVSHOW_DWSetDrawYUV420CB(void* handle, intptr_t user, AVSHOW_DrawYUV420CB fn);
LUNOQ_EXPORT int AVSHOW_DWSetFlashWndCB(void* handle, intptr_t user, AVSHOW_FlashWndCB fn);

// ---- Colour parameters (record 0 drives the picture, record 1 is kept) -----
LUNOQ_EXPORT int AVSHOW_SetColorParams(void* handle, int brightness, int contrast, int saturation, int hue, int index);
LUNOQ_EXPORT int AVSHOW_GetColorParams(void* handle, int* brightness, int* contrast, int* saturation, int* hue);
LUNOQ_EXPORT int AVSHOW_GetColorParamsEx(void* handle, int* brightness, int* contrast, int* saturation, int* hue,
                                         int index);
// -127..127, -100..100, -100..100, -180..180 into the non-null outputs; 0.
LUNOQ_EXPORT int AVSHOW_GetColorParamsRange(int* brightnessMin, int* brightnessMax, int* contrastMin, int* contrastMax,
                                            int* saturationMin, int* saturationMax, int* hueMin, int* hueMax);

// ---- Wave output ---------------------------------------------------------------
LUNOQ_EXPORT int AVSHOW_WVOpenWave(void** handle);
LUNOQ_EXPORT int AVSHOW_WVCloseWave(void* handle);
// Takes effect at the next play.
LUNOQ_EXPORT int AVSHOW_WVSetWaveFormat(void* handle, const WAVEFORMATEX* format, int bufferBytes);
LUNOQ_EXPORT int AVSHOW_WVSetWriteWaveCB(void* handle, intptr_t user, AVSHOW_WriteWaveCB fn);
// 0 playing (also when it already played); 1 when the audio device could
// not be opened or the wave thread not started.
LUNOQ_EXPORT int AVSHOW_WVPlayWave(void* handle);
LUNOQ_EXPORT int AVSHOW_WVPauseWave(void* handle, int paused);
LUNOQ_EXPORT int AVSHOW_WVStopWave(void* handle);
// 0..100 (more counts as 100); applies to the open device only.
LUNOQ_EXPORT int AVSHOW_WVSetVolume(void* handle, uint16_t volume);

// ---- Colour-space converters (BT.601 studio range; both return 0) ----------
// Packed B,G,R rows of width x 3 bytes, bottom row first, into upright planes
// (Y at yStride, chroma at yStride / 2).
LUNOQ_EXPORT int AVSHOW_rgb24_to_yv12_c(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* rgb, int width, int height,
                                        int yStride);
// Planes into packed B,G,R rows of dstStride pixels; a negative height reads
// the source from its last row upward.
LUNOQ_EXPORT int AVSHOW_yv12_to_rgb24_c(uint8_t* dst, int dstStride, const uint8_t* y, const uint8_t* u,
                                        const uint8_t* v, int yStride, int uvStride, int width, int height);
