// The engine calls the main program's player wrapper makes, behind one
// small interface: the real engine forwards each to its AVPLAY_ export, and
// tests put a fake engine with a call log in its place. Arguments and
// results are the exports' (playcore/playcore.h).
#pragma once

#include "playcore/playcore.h"

class IPlayEngine {
 public:
  // Lets an engine be deleted through an IPlayEngine pointer; without it that would be undefined
  // behaviour.
  virtual ~IPlayEngine() = default;

  // The calls are pure virtual, so a new one has to be overridden in every engine class before
  // that class can be instantiated again.
  virtual int InitializeEx(int useSDL) = 0;
  virtual int UnInitialize() = 0;
  // The plug-in check of one file with the remembered passwords.
  virtual int CheckFile(const char* path, AVFILEPassword_S* passwords, int count, int flag, char* outPluginName) = 0;

  // files points to rows of exactly 260 bytes: a char[n][260] table can be passed directly, an
  // array of char pointers cannot. The player comes back through out, and the calls that take a
  // CMulPlay need that pointer.
  virtual int OpenFile(const char* plugin, const char (*files)[260], int* channels, HWND* windows, int count,
                       AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay** out) = 0;
  // The caller supplies channel here, whereas OpenNewFile reports one through outChannel. Both
  // work on an existing player, so OpenFile has to come first.
  virtual int OpenNextFile(const char* plugin, const char* path, int fileChannel, HWND window, int fifth, int channel,
                           AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player) = 0;
  virtual int OpenNewFile(const char* plugin, const char* path, int fileChannel, HWND window, int fifth,
                          int* outChannel, AVFILEPassword_S* passwords, int passwordCount, int checkFlag,
                          CMulPlay* player) = 0;
  // Receives the pointer by value and cannot clear the caller's copy, so the caller must drop it
  // after closing.
  virtual int CloseFile(CMulPlay* player) = 0;
  virtual int StopFile(CMulPlay* player, int channel) = 0;
  virtual int Play(CMulPlay* player) = 0;
  virtual int Stop(CMulPlay* player) = 0;
  // One call for both directions: the int argument selects between them, and there is no separate
  // resume call.
  virtual int Pause(CMulPlay* player, int pause) = 0;
  virtual int PlayBack(CMulPlay* player, int backward) = 0;
  virtual int PausePlayFrames(CMulPlay* player, int kind, int count) = 0;
  virtual int SetPlayRate(CMulPlay* player, int rate) = 0;
  virtual int SetPlayRateEx(CMulPlay* player, int rate, int mode) = 0;
  virtual int SetPlayTime(CMulPlay* player, int ms) = 0;
  // Adds an absolute time in seconds to the millisecond offset. Callers have to convert:
  // CheckChannelsAtTime divides its microseconds by 1000000 first.
  virtual int SetPlayTimeEx(CMulPlay* player, int ms, int64_t utcSeconds) = 0;
  virtual int GetPlayTime(CMulPlay* player, int* ms) = 0;
  // The 64-bit result is separate from the int milliseconds of GetPlayTime; the two are not
  // interchangeable.
  virtual int GetCurPlayPts(CMulPlay* player, int64_t* pts) = 0;
  virtual int PlaySound(CMulPlay* player, int channel) = 0;
  // Has no channel argument, unlike PlaySound, so it cannot be aimed at a single channel.
  virtual int StopSound(CMulPlay* player) = 0;
  virtual int SetVolume(CMulPlay* player, int volume) = 0;
  virtual int SetMirrorMode(CMulPlay* player, int channel, int mode) = 0;
  virtual int AdjustedWnd(CMulPlay* player) = 0;
  virtual int SetVideoSHParam(const int* flags, CMulPlay* player, int saturation, int hue, int brightness,
                              int contrast) = 0;
  virtual int ShowOSDText(CMulPlay* player, int channel, int line, const char* text, int x, int y, int anchor,
                          COLORREF colour) = 0;
  virtual int GetFileInfo(CMulPlay* player, AVFILEFileInfo_S* out) = 0;
  // Differs from GetFileInfo by the channel: use this one when the answer must belong to a
  // particular channel.
  virtual int GetFileInfoEx(CMulPlay* player, int channel, AVFILEFileInfo_S* out) = 0;
  virtual int GetTerminalInfo(CMulPlay* player, AVFILETerminalInfo_S* out) = 0;
  virtual int GetIOName(CMulPlay* player, AVFILEIOName_S* out) = 0;
  virtual int GetVideoSize(CMulPlay* player, int channel, int* width, int* height) = 0;
  virtual int GetVideoParam(CMulPlay* player, int channel, AVFILEVideoParam_S* out) = 0;
  virtual int GetAudioParam(CMulPlay* player, int channel, int* out) = 0;
  virtual int GetGpsInfo(CMulPlay* player, int channel) = 0;
  // out is untyped and no byte size is passed, so the compiler cannot check the buffer; it must
  // have room for maxFrames entries of the export's type.
  virtual int ReadFirstGPSInfo(CMulPlay* player, int channel, int maxFrames, void* out) = 0;
  virtual int CaptureBMP(CMulPlay* player, int channel, const char* path) = 0;
  virtual int CaptureJPEG(CMulPlay* player, int channel, const char* path) = 0;
  virtual int CaptureBMPAndFliter(CMulPlay* player, int channel, const char* path, int logo, const char* logoPath,
                                  int textOn, const char* text) = 0;
  virtual int CaptureJPEGAndFliter(CMulPlay* player, int channel, const char* path, int logo, const char* logoPath,
                                   int textOn, const char* text) = 0;
  virtual int GetFirstFrameBmp(CMulPlay* player, const char* path) = 0;
  virtual int GetFirstFrameJpeg(CMulPlay* player, const char* path) = 0;
  // offsetMs is in milliseconds and, as with the two first-frame calls, no channel can be given.
  virtual int GetFrameBmp(CMulPlay* player, int offsetMs, const char* path) = 0;
  // user is an untyped pointer that accompanies fn; the callback has to cast it back to the very
  // type that was passed in.
  virtual int SetPlayMsgCallback(CMulPlay* player, void* user, AVPLAY_PlayMsgCallBack fn) = 0;
  virtual int SetEndCallBack(CMulPlay* player, void* user, AVPLAY_EndCallBack fn) = 0;
  virtual int SetBFrameCallBack(CMulPlay* player, void* user, AVPLAY_BFrameCallBack fn) = 0;
  virtual int SetDisplayCallBack(CMulPlay* player, void* user, AVSHOW_DisplayCB fn) = 0;
  // Takes a window and a message number in place of a function pointer, unlike the callback
  // setters above.
  virtual int SetMsgInitDraw(CMulPlay* player, HWND window, uint32_t message) = 0;
  virtual int SetAudioPlayMode(CMulPlay* player, int mode) = 0;
  virtual int SetAudioMaxDelayTime(CMulPlay* player, int ms) = 0;
  virtual int SetVideoGroupPlayMode(CMulPlay* player, int mode) = 0;
  virtual int SetMosaicEnable(CMulPlay* player, int enable) = 0;
  virtual int SetMosaicMsgCallback(CMulPlay* player, void* user, AVPLAY_MosaicMsgCallBack fn) = 0;
  virtual int SetMosaicVideoOutputPath(CMulPlay* player, const char* folder) = 0;
  virtual int SetMosaicVideoOutputQuality(CMulPlay* player, int quality) = 0;
};

// The engine the wrappers use: the real one unless a test set another.
IPlayEngine* GetPlayEngine();
// Sets the engine (null: the real one again); returns the previous one.
IPlayEngine* SetPlayEngine(IPlayEngine* engine);
