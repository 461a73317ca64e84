// The playback engine's flat interface (libplaycore.so): library set-up and
// the plug-in queries that need no player.
//
// Results: 0 success; 1 failure, "not found" or a null argument; 2 passed up
// from a plug-in when a file is the plug-in's but no password matched.
// A plug-in name is the file name of a loaded format plug-in, such as
// "recplug_diskdat.so"; callers pass buffers of at least 48 bytes for it.
// Search callbacks are called by the plug-in, on the caller's thread, before
// the search returns, with the user value given here.
//
// Order: AVPLAY_Initialize(Ex) once per process before anything else; then
// queries and searches; AVPLAY_UnInitialize once at the end.
//
// Settings: "Player.ini" in the program folder, [CONFIG] IsDrawAlgInfo
// (default 1) and DrawAlgLineWidth (default 1), read when the library loads.
// The library also exports the voice codec kit's HI_VOICE_ functions
// (playcore/codecs/HiVoice.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Export.h"
#include "avrender/avrender.h"
#include "platform/WindowHandle.h"
#include "recplug_common/AVFileDefine.h"

// A recording that cannot be read: a file whose name is a format's (or a
// file asked for by name) that no plug-in reads.
inline constexpr int AVPLAY_UNREADABLE_ACCESS = 1;   // the file cannot be opened for reading
inline constexpr int AVPLAY_UNREADABLE_EMPTY = 2;    // the file holds no bytes
inline constexpr int AVPLAY_UNREADABLE_DAMAGED = 3;  // no plug-in reads its contents
inline constexpr int AVPLAY_UNREADABLE_RENAMED = 4;  // its name is one format's, its contents another's
struct AVPLAYUnreadable_S {
  char szPath[260];
  int32_t nReason;    // AVPLAY_UNREADABLE_*
  char szPlugin[48];  // the plug-in its name belongs to; renamed: the plug-in that reads it
  char szText[160];   // the reason in words, for the log
};
using AVPLAY_UnreadableCallBack = void (*)(const AVPLAYUnreadable_S* item, intptr_t user);

// The process-wide watermark-check switch, for the players.
int PlayCoreWaterMarkCheck();

// ---- Player handles ---------------------------------------------------------------------
// A player plays a group of channel files in step. Commands are queued and
// executed in order by the player's own thread; callbacks come on the
// player's and channels' threads.
class CMulPlay;
using AVPLAY_PlayMsgCallBack = void (*)(int channel, int message, int param, void* user);
// The messages of AVPLAY_PlayMsgCallBack, on the channel's thread; param is 0 unless noted.
inline constexpr int AVPLAY_MSG_STOPPED = 0;  // the channel's thread has ended
inline constexpr int AVPLAY_MSG_PLAYING = 1;  // the channel started or resumed
inline constexpr int AVPLAY_MSG_END = 2;      // the end of the file reached (forward), or the channel stopped
inline constexpr int AVPLAY_MSG_BEGIN = 3;    // the beginning reached backward; once until the channel reads again
inline constexpr int AVPLAY_MSG_SEEK = 4;     // a seek runs; param: target minus the file's begin, low 32 bits
inline constexpr int AVPLAY_MSG_PAUSED = 5;
inline constexpr int AVPLAY_MSG_STEPPED = 6;  // a frame step finished; param: 0 a picture was shown, 1 none
using AVPLAY_EndCallBack = int (*)(int zero, void* user);
using AVPLAY_BFrameCallBack = void (*)(int channel, const void* data, int length, unsigned ptsLow, unsigned ptsHigh,
                                       void* user);

// ---- Decoded pictures and mosaic output -----------------------------------------------
// While a player's mosaic output is enabled, every picture a channel shows
// is also encoded into a privacy-masked AVI file of that channel in the
// mosaic folder, named after the channel's file (".avi", then "-2", "-3",
// ... with the source's extension, ".dat" giving ".avi"); a channel that
// never had a region to hide leaves no file. For each picture the host's
// mosaic callback is asked which regions to hide (message 0 with a zeroed
// MosaicRegionList to fill) and then gets an image of each processed region
// (message 1 with a MosaicRegionImage). Both callbacks come on the channel's
// thread; their parameters are valid during the call only.

// One region of a region list: fractions of the picture's width and height.
struct MosaicRegion {
  int32_t flag;       // 0 pixelate, non-zero fill with black
  int32_t blockSize;  // the pixelation block is 3 x this value pixels square
  uint8_t reserved[264];
  float left;
  float top;
  float right;
  float bottom;
};
static_assert(sizeof(MosaicRegion) == 288);
static_assert(offsetof(MosaicRegion, blockSize) == 4);
static_assert(offsetof(MosaicRegion, left) == 272);
static_assert(offsetof(MosaicRegion, bottom) == 284);

inline constexpr int kMosaicMaxRegions = 64;

// Parameter of message 0: filled by the host for the current picture.
struct MosaicRegionList {
  int32_t count;
  MosaicRegion regions[kMosaicMaxRegions];
};
static_assert(sizeof(MosaicRegionList) == 18436);
static_assert(offsetof(MosaicRegionList, regions) == 4);

// Parameter of message 1: one processed region as 24-bit pixels, rows
// bottom-up, each row padded to a multiple of 4 bytes.
struct MosaicRegionImage {
  int32_t width;
  int32_t height;
  int32_t bits;      // 24
  int32_t reserved;  // 0
  int32_t bytes;     // padded row length x height
  uint8_t* pixels;
  int32_t index;  // the region's index in the list
};
static_assert(sizeof(MosaicRegionImage) == 40);
static_assert(offsetof(MosaicRegionImage, bytes) == 16);
static_assert(offsetof(MosaicRegionImage, pixels) == 24);
static_assert(offsetof(MosaicRegionImage, index) == 32);

inline constexpr int kMosaicMsgRegions = 0;
inline constexpr int kMosaicMsgRegionImage = 1;

using AVPLAY_DecCallBack = void (*)(int channel, const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v,
                                    int uvStride, int width, int height, unsigned ptsLow, unsigned ptsHigh, int kind,
                                    void* user);
using AVPLAY_MosaicMsgCallBack = void (*)(HWND channelWindow, int channel, int message, void* param, void* user);

// The exports, one entry X(name, result, (parameters)) each: the
// declarations below and the engine table of playcore/EngineApi.h come
// from this list.
#define LUNOQ_PLAYCORE_EXPORTS(X)                                                                                     \
  /* Initialises the output library, then loads the plug-ins of the program */                                        \
  /* folder and its plug-in sub-folders. 0. */                                                                        \
  X(AVPLAY_Initialize, int, (void))                                                                                   \
  X(AVPLAY_InitializeEx, int, (int useSDL))                                                                           \
  /* Unloads every plug-in (the output library stays initialised). 0. */                                              \
  X(AVPLAY_UnInitialize, int, (void))                                                                                 \
  /* The process-wide watermark-check switch. 0. */                                                                   \
  X(AVPLAY_SetVideoParam, int, (int enable))                                                                          \
  /* Ignored. 0. */                                                                                                   \
  X(AVPLAY_SetDDrawParam, int, (int value))                                                                           \
  /* The first plug-in whose name check accepts path: its name, 0; none: 1. */                                        \
  X(AVPLAY_CheckFileName, int, (const char* path, char* outPluginName))                                               \
  /* The first plug-in that answers 0 or 2: that answer and its name; 1 when none. */                                 \
  X(AVPLAY_CheckFile, int,                                                                                            \
    (const char* path, AVFILEPassword_S* passwords, int count, int flag, char* outPluginName,                         \
     AVFILETerminalInfo_S* terminalOut, AVFILEIOName_S* ioNameOut))                                                   \
  /* The same for a folder; a drive root (a mount point) goes to the disk plug-in first. */                           \
  X(AVPLAY_CheckFolder, int,                                                                                          \
    (const char* folder, AVFILEPassword_S* passwords, int count, int flag, char* outPluginName,                       \
     AVFILETerminalInfo_S* terminalOut, AVFILEIOName_S* ioNameOut))                                                   \
  /* Every plug-in that takes the folder (answers 0 or 2), in the order */                                            \
  /* AVPLAY_CheckFolder asks them, the drive-root rule included: their names */                                       \
  /* into outNames (at most maxNames of them); the number of plug-ins found. */                                       \
  /* A folder that holds recordings of several formats is searched with each. */                                      \
  X(AVPLAY_CheckFolderPlugins, int,                                                                                   \
    (const char* folder, AVFILEPassword_S* passwords, int count, int flag, char(*outNames)[48], int maxNames))        \
  /* The named plug-in's search; 1 when no plug-in of that name is loaded. */                                         \
  /* AVPLAY_SearchFile and AVPLAY_SearchMatchFile report a group without the */                                       \
  /* files the plug-in cannot open, and no group when none of its files opens. */                                     \
  X(AVPLAY_SearchDay, int, (const char* root, const char* pluginName, intptr_t user, AVFILESearchDayCallBack fn))     \
  X(AVPLAY_SearchFile, int, (const char* folder, const char* pluginName, intptr_t user, AVFILESearchFileCallBack fn)) \
  X(AVPLAY_SearchMatchFile, int,                                                                                      \
    (const char* path, const char* pluginName, intptr_t user, AVFILESearchFileCallBack fn))                           \
  X(AVPLAY_SearchEvent, int,                                                                                          \
    (const char* folder, const char* pluginName, intptr_t user, AVFILESearchEventCallBack fn))                        \
  /* One callback per recording of the folder (and of its sub-folders, to a */                                        \
  /* bounded depth) that cannot be read; for a file, at most one, for that */                                         \
  /* file. The number reported; each is also written to the engine's log. */                                          \
  /* readable (readableCount paths, may be null) names files already known to */                                      \
  /* read, such as the members of the groups a search found: they are not */                                          \
  /* looked at again. */                                                                                              \
  X(AVPLAY_SearchUnreadable, int,                                                                                     \
    (const char* path, const char* const* readable, int readableCount, intptr_t user, AVPLAY_UnreadableCallBack fn))  \
  /* The file information of a recording, through the plug-in that accepts it. */                                     \
  X(AVPLAY_ReadFileInfo, int, (const char* path, AVFILEPassword_S* passwords, int count, AVFILEFileInfo_S* out))      \
  /* Writes "type=%d, pts=%lld, size=%d" for every frame of the recording into */                                     \
  /* textPath; 0 when at least one line was written, else 1. */                                                       \
  X(AVPLAY_ExportPTS, int, (const char* path, const char* textPath, AVFILEPassword_S* passwords, int count))          \
  /* Opens one channel per file (pluginName null: every plug-in in turn). 0 and */                                    \
  /* *out when at least one channel opened, else the last file's error. */                                            \
  X(AVPLAY_OpenFile, int,                                                                                             \
    (const char* pluginName, const char(*files)[260], int* fileChannels, HWND* windows, int count,                    \
     AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay** out))                                  \
  /* The channel continues with the next recording: 0, the open error, or 1 */                                        \
  /* (also for an empty slot) when it keeps its file. */                                                              \
  X(AVPLAY_OpenNextFile, int,                                                                                         \
    (const char* pluginName, const char* path, int fileChannel, HWND window, int, int channel,                        \
     AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player))                                \
  X(AVPLAY_CloseFile, int, (CMulPlay * player))                                                                       \
  X(AVPLAY_StopFile, int, (CMulPlay * player, int channel))                                                           \
  X(AVPLAY_GetCount, int, (CMulPlay * player))                                                                        \
  X(AVPLAY_Play, int, (CMulPlay * player))                                                                            \
  X(AVPLAY_Stop, int, (CMulPlay * player))                                                                            \
  /* 1 without effect when the player is already in that state. */                                                    \
  X(AVPLAY_Pause, int, (CMulPlay * player, int pause))                                                                \
  X(AVPLAY_PlayBack, int, (CMulPlay * player, int backward))                                                          \
  X(AVPLAY_PlayIFore, int, (CMulPlay * player))                                                                       \
  /* Only while paused (else 1): count frames of a kind (-1 any, -2 count seconds). */                                \
  X(AVPLAY_PausePlayFrames, int, (CMulPlay * player, int frameKind, int count))                                       \
  /* 2 to the power rateExponent times normal speed, -2 (1/4x) to 4 (16x); else 1. */                                 \
  X(AVPLAY_SetPlayRate, int, (CMulPlay * player, int rateExponent))                                                   \
  X(AVPLAY_SetPlayRateEx, int, (CMulPlay * player, int rateExponent, int rateMode))                                   \
  X(AVPLAY_GetPlayRate, int, (CMulPlay * player))                                                                     \
  X(AVPLAY_PlayOneByOne, int, (int value))                                                                            \
  /* Seek to the begin time + offsetMs (computed in 64 bits). */                                                      \
  X(AVPLAY_SetPlayTime, int, (CMulPlay * player, int offsetMs))                                                       \
  X(AVPLAY_SetPlayTimeEx, int, (CMulPlay * player, int, int64_t utcSeconds))                                          \
  X(AVPLAY_GetPlayTime, int, (CMulPlay * player, int* outMs))                                                         \
  X(AVPLAY_GetCurPlayPts, int, (CMulPlay * player, int64_t * outPts))                                                 \
  X(AVPLAY_SetPlayMsgCallback, int, (CMulPlay * player, void* user, AVPLAY_PlayMsgCallBack fn))                       \
  X(AVPLAY_SetEndCallBack, int, (CMulPlay * player, void* user, AVPLAY_EndCallBack fn))                               \
  X(AVPLAY_SetBFrameCallBack, int, (CMulPlay * player, void* user, AVPLAY_BFrameCallBack fn))                         \
  /* The first open channel's record with the earliest start and the longest duration. */                             \
  X(AVPLAY_GetFileInfo, int, (CMulPlay * player, AVFILEFileInfo_S * out))                                             \
  X(AVPLAY_GetFileInfoEx, int, (CMulPlay * player, int channel, AVFILEFileInfo_S* out))                               \
  /* Pixelates (or blacks out) a rectangle of a bottom-up picture whose rows are */                                   \
  /* packed at width x bytesPerPixel bytes (the layout of the output library's */                                     \
  /* RGB24 converters). The rectangle is given from the top of the picture; */                                        \
  /* each block of 3 x blockSize pixels takes the colour of its top-left pixel. */                                    \
  /* Parts of the rectangle outside the picture are left alone. False for a */                                        \
  /* null buffer, a pixel size other than 24 or 32 bits, or a size below 1. */                                        \
  /* The main program pixelates its own stills and previews with it. */                                               \
  X(PixelateRect, bool,                                                                                               \
    (uint8_t * rgb, int width, int height, int bitsPerPixel, int left, int top, int rectWidth, int rectHeight,        \
     int blockSize, int black))                                                                                       \
  /* Every picture each channel open now shows: planes, size, the two halves of */                                    \
  /* its time stamp and its frame kind (0, 1, 4 or 5). 0. */                                                          \
  X(AVPLAY_SetDecCallBack, int, (CMulPlay * player, void* user, AVPLAY_DecCallBack fn))                               \
  /* Takes effect for the mosaic file when a channel next starts playing forward. 0. */                               \
  X(AVPLAY_SetMosaicEnable, int, (CMulPlay * player, int enable))                                                     \
  /* The folder of the mosaic files (created when missing); 1 for a null folder, else 0. */                           \
  X(AVPLAY_SetMosaicVideoOutputPath, int, (CMulPlay * player, const char* folder))                                    \
  /* Bit rate of the mosaic files in Mbit/s (default 3; below 1 gives 3, above 100 gives 100). 0. */                  \
  X(AVPLAY_SetMosaicVideoOutputQuality, int, (CMulPlay * player, int quality))                                        \
  X(AVPLAY_SetMosaicMsgCallback, int, (CMulPlay * player, void* user, AVPLAY_MosaicMsgCallBack fn))                   \
  /* ---- Captures and GPS (player handle) ---- */                                                                    \
  /* Snapshot paths are UTF-8; "\" is taken as a folder separator. BMP files */                                       \
  /* are 24-bit with rows bottom-up; JPEG files use libjpeg's defaults. */                                            \
  /* The channel's last decoded picture: 0, or 1 when the channel has no decoder */                                   \
  /* yet or the file was not written. */                                                                              \
  X(AVPLAY_CaptureBMP, int, (CMulPlay * player, int channel, const char* bmpPath))                                    \
  X(AVPLAY_CaptureJPEG, int, (CMulPlay * player, int channel, const char* jpgPath))                                   \
  /* The same with a logo picture and/or a text drawn at random places: 0 */                                          \
  /* whether or not the file was written, 1 only for a bad channel. */                                                \
  X(AVPLAY_CaptureBMPAndFliter, int,                                                                                  \
    (CMulPlay * player, int channel, const char* path, int logoEnabled, const char* logoPicturePath, int textEnabled, \
     const char* text))                                                                                               \
  X(AVPLAY_CaptureJPEGAndFliter, int,                                                                                 \
    (CMulPlay * player, int channel, const char* path, int logoEnabled, const char* logoPicturePath, int textEnabled, \
     const char* text))                                                                                               \
  /* The first picture of the first channel that has one (each channel's file is */                                   \
  /* rewound before and after): 0, or 1 when no channel gives a picture. */                                           \
  X(AVPLAY_GetFirstFrameBmp, int, (CMulPlay * player, const char* bmpPath))                                           \
  X(AVPLAY_GetFirstFrameJpeg, int, (CMulPlay * player, const char* jpgPath))                                          \
  /* The first open channel's key picture at the begin time + offsetMs: 0 or 1. */                                    \
  X(AVPLAY_GetFrameBmp, int, (CMulPlay * player, int offsetMs, const char* bmpPath))                                  \
  /* The first valid GPS section of the channel's file within maxFrames frames */                                     \
  /* (44 bytes, ST_BFrameGps, into outGps); the player's clock is set to that */                                      \
  /* frame's time. 0 found, 1 not found or a bad channel. */                                                          \
  X(AVPLAY_ReadFirstGPSInfo, int, (CMulPlay * player, int channel, int maxFrames, void* outGps))                      \
  /* Whether the channel's recording has GPS data, or the OR over all open */                                         \
  /* channels for -1; 0 for a bad channel, 1 for a null player. */                                                    \
  X(AVPLAY_GetGpsInfo, int, (CMulPlay * player, int channel))                                                         \
  /* ---- Display, sound and information of a player ---- */                                                          \
  /* A channel number names an open channel: another number, or an empty slot, */                                     \
  /* gives 1. The display and sound calls act on the channel's displayer and */                                       \
  /* wave output at once. */                                                                                          \
  /* Adds one channel to an open group and starts it: 0 and *outChannel, 1 */                                         \
  /* when the group has 16 channels, else the open error. The handle is last. */                                      \
  X(AVPLAY_OpenNewFile, int,                                                                                          \
    (const char* pluginName, const char* path, int fileChannel, HWND window, int, int* outChannel,                    \
     AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player))                                \
  /* Every channel rewinds and shows its first picture (queued to the channels). */                                   \
  X(AVPLAY_PlayFirstFrame, int, (CMulPlay * player))                                                                  \
  /* Stored; nothing reads it. */                                                                                     \
  X(AVPLAY_SeekPlay, int, (CMulPlay * player, int value))                                                             \
  /* 1 (default): the channels keep their offsets into their files; other modes play by time stamp. */                \
  X(AVPLAY_SetVideoGroupPlayMode, int, (CMulPlay * player, int mode))                                                 \
  /* Handed to the displayers of the channels open now. */                                                            \
  X(AVPLAY_SetDisplayCallBack, int, (CMulPlay * player, void* user, AVSHOW_DisplayCB fn))                             \
  /* Posted (wParam = channel) when a channel learns its picture size. */                                             \
  X(AVPLAY_SetMsgInitDraw, int, (CMulPlay * player, HWND window, uint32_t message))                                   \
  X(AVPLAY_AdjustedWnd, int, (CMulPlay * player))                                                                     \
  X(AVPLAY_SetPlayRect, int, (CMulPlay * player, int channel, const RECT* sourceRect))                                \
  /* 0 none, 1 and 2 flips; 1 while the channel has no decoder. */                                                    \
  X(AVPLAY_SetMirrorMode, int, (CMulPlay * player, int channel, int mode))                                            \
  /* Colour of every open channel whose flag (one int per channel) is non-zero; the handle is second. */              \
  X(AVPLAY_SetVideoSHParam, int,                                                                                      \
    (const int* channelFlags, CMulPlay* player, int saturation, int hue, int brightness, int contrast))               \
  /* channel -1: every channel. */                                                                                    \
  X(AVPLAY_ShowOSDText, int,                                                                                          \
    (CMulPlay * player, int channel, int line, const char* text, int x, int y, int anchor, COLORREF colour))          \
  /* The GPS display flag: 0 after setting every channel (-1), 1 after setting one. */                                \
  X(AVPLAY_ShowGps, int, (CMulPlay * player, int channel, int show))                                                  \
  /* Sound on for that channel, off for every other. */                                                               \
  X(AVPLAY_PlaySound, int, (CMulPlay * player, int channel))                                                          \
  X(AVPLAY_StopSound, int, (CMulPlay * player))                                                                       \
  /* The low 16 bits (0..100) to every channel's wave output. */                                                      \
  X(AVPLAY_SetVolume, int, (CMulPlay * player, int volume))                                                           \
  /* 1 (default): sound plays as it comes; 0: it follows the pictures. Applied when a channel starts. */              \
  X(AVPLAY_SetAudioPlayMode, int, (CMulPlay * player, int mode))                                                      \
  /* The greatest lag of the sound behind the pictures in mode 0 (default 1000 ms). */                                \
  X(AVPLAY_SetAudioMaxDelayTime, int, (CMulPlay * player, int ms))                                                    \
  /* The channel's video parameters, with the decoder's size and kind once it has one. */                             \
  X(AVPLAY_GetVideoParam, int, (CMulPlay * player, int channel, AVFILEVideoParam_S* out))                             \
  /* The decoder's picture size; 352 x 288 while there is no decoder. */                                              \
  X(AVPLAY_GetVideoSize, int, (CMulPlay * player, int channel, int* width, int* height))                              \
  /* Five ints: channels, sample rate, bits per sample, format, fifth value. */                                       \
  X(AVPLAY_GetAudioParam, int, (CMulPlay * player, int channel, int* out))                                            \
  /* The first open channel's; 1 when no channel is open. */                                                          \
  X(AVPLAY_GetTerminalInfo, int, (CMulPlay * player, AVFILETerminalInfo_S * out))                                     \
  X(AVPLAY_GetIOName, int, (CMulPlay * player, AVFILEIOName_S * out))

LUNOQ_PLAYCORE_EXPORTS(LUNOQ_DECLARE_EXPORT)
