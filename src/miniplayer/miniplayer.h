// The simple player library (libminiplayer.so): one recording played into a
// host's window through the engine, for host programs outside this suite.
//
// A host calls AV_PLAYER_Init once, opens a file into its window, plays,
// and calls AV_PLAYER_Uninit at the end. Results are 0 for success and 1
// for failure unless a line says otherwise; a null handle fails with 1.
// Paths and passwords are wide strings (converted to UTF-8 for the engine).
// The window is the platform window handle (platform/WindowHandle.h); a
// host with a plain X11 window wraps its id in lunoq::X11Window
// (platform/X11Window.h, library lunoq_platform_x11):
//
//   lunoq::X11Window window(xid);
//   AV_PLAYER_Init();
//   miniplayer::CAVPlayer* player = nullptr;
//   if (AV_PLAYER_Open(&player, L"/data/rec/ch1.dat", L"", &window) == 0) {
//     AV_PLAYER_Play(player);
//     ...
//     AV_PLAYER_Close(player);
//   }
//   AV_PLAYER_Uninit();
//
// The exports have plain names. Importers of the 32-bit Windows library
// knew three of them by decorated names: "_AV_PLAYER_CaptureImage@12" is
// AV_PLAYER_CaptureImage, "_AV_PLAYER_OpenSound@4" AV_PLAYER_OpenSound and
// "_AV_PLAYER_CloseSound@4" AV_PLAYER_CloseSound.
//
// Log: LEVEL in "LOG.ini" ([LOG], default 2) of the host's program folder;
// LEVEL 1 logs every call to log/<host executable>/miniplayer.txt there
// (when that folder exists); the password is never logged.
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "platform/SystemTime.h"
#include "platform/WindowHandle.h"

namespace miniplayer {
class CAVPlayer;
}

// Play states of AV_PLAYER_GetPlayState.
inline constexpr int AV_PLAYER_STATE_STOPPED = 0;
inline constexpr int AV_PLAYER_STATE_PLAYING = 1;
inline constexpr int AV_PLAYER_STATE_ENDED = 4;
inline constexpr int AV_PLAYER_STATE_PAUSED = 5;

// Capture types of AV_PLAYER_CaptureImage.
inline constexpr int AV_PLAYER_CAPTURE_BMP = 0;
inline constexpr int AV_PLAYER_CAPTURE_JPEG = 1;

extern "C" {
// Starts the output library and the engine (which loads the plug-ins). 0.
LUNOQ_EXPORT int AV_PLAYER_Init(void);
// Releases the engine, then the output library. 0.
LUNOQ_EXPORT int AV_PLAYER_Uninit(void);
// Opens the file with the plug-in of its extension into the window; the
// engine's error code on failure (2: the password does not open it).
LUNOQ_EXPORT int AV_PLAYER_Open(miniplayer::CAVPlayer** out, const wchar_t* path, const wchar_t* password, HWND window);
// Closes and frees the handle.
LUNOQ_EXPORT int AV_PLAYER_Close(miniplayer::CAVPlayer* player);
LUNOQ_EXPORT int AV_PLAYER_Play(miniplayer::CAVPlayer* player);
LUNOQ_EXPORT int AV_PLAYER_Pause(miniplayer::CAVPlayer* player, int pause);
LUNOQ_EXPORT int AV_PLAYER_Stop(miniplayer::CAVPlayer* player);
LUNOQ_EXPORT int AV_PLAYER_GetPlayState(miniplayer::CAVPlayer* player, int* state);
// Milliseconds from the beginning of the recording.
LUNOQ_EXPORT int AV_PLAYER_SetPlayTime(miniplayer::CAVPlayer* player, int milliseconds);
LUNOQ_EXPORT int AV_PLAYER_GetPlayTime(miniplayer::CAVPlayer* player, int* milliseconds);
// Begin and end of the recording; either pointer may be null.
LUNOQ_EXPORT int AV_PLAYER_GetTimeRange(miniplayer::CAVPlayer* player, lunoq::SystemTime* begin,
                                        lunoq::SystemTime* end);
LUNOQ_EXPORT int AV_PLAYER_OpenSound(miniplayer::CAVPlayer* player);
LUNOQ_EXPORT int AV_PLAYER_CloseSound(miniplayer::CAVPlayer* player);
// 0..100.
LUNOQ_EXPORT int AV_PLAYER_SetVolume(miniplayer::CAVPlayer* player, int volume);
LUNOQ_EXPORT int AV_PLAYER_GetVolume(miniplayer::CAVPlayer* player, int* volume);
LUNOQ_EXPORT int AV_PLAYER_GetVideoSize(miniplayer::CAVPlayer* player, int* width, int* height);
// Fits the picture to the window again after the host resized it.
LUNOQ_EXPORT int AV_PLAYER_ResizeVideoWnd(miniplayer::CAVPlayer* player);
// The picture shown now, as a BMP (type 0) or JPEG (type 1) file.
LUNOQ_EXPORT int AV_PLAYER_CaptureImage(miniplayer::CAVPlayer* player, int type, const wchar_t* path);
// The recording's first picture as a BMP file.
LUNOQ_EXPORT int AV_PLAYER_GetFirstFrameBmp(miniplayer::CAVPlayer* player, const wchar_t* path);
}
