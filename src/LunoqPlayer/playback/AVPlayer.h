// CAVPlayer: the main program's wrapper of one engine player, one opened
// group of channel files played in step. Every play-related engine call of
// the program goes through it. It keeps the play state the windows ask for,
// turns the engine's results (0 success) into true for success, reads the
// player settings when they apply, checks every file before the engine sees
// it, and forwards the engine's mosaic requests to the channel windows.
//
// A wrapper has no lock and belongs to one thread (the UI thread for the
// grid's; a thumbnail loader for its own). Engine callbacks registered
// through it run on engine threads and must not call back into it.
// Without a handle every operation does nothing and returns 0 (false),
// except IsPlaying (the stored flag), GetFileInfoEx, GetVideoParam,
// GetAudioParam and SetPlayMsgCallback, which reach the engine anyway.
// The player remembers the file of each engine channel it opened; the
// video information reads it back (GetVideoParam's path).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "playcore/EngineApi.h"

// The video information the video-information dialog shows.
struct ST_VideoInfo {
  int nWidth;
  int nHeight;
  double dFrameRate;
  char szCodec[64];
  char szFilePath[260];
};

class CAVPlayer {
 public:
  // The file check every open makes first: 0 accepted, 1 no plug-in takes
  // the file, 2 no matching password (after asking the user, where the
  // check can). The default asks the engine with the remembered passwords.
  using FileCheck = std::function<int(const char* path)>;
  static FileCheck SetFileCheck(FileCheck check);  // empty: the default again

  static int Initialize();
  static int UnInitialize();

  CAVPlayer();
  virtual ~CAVPlayer();
  CAVPlayer(const CAVPlayer&) = delete;
  CAVPlayer& operator=(const CAVPlayer&) = delete;

  void SetPluginName(const char name[48]);
  const char* GetPluginName() const { return m_szPluginName; }

  // 0 opened; else the first refusing file check's answer or the engine's
  // (1 failed, 2 no matching password). Shows language text 11081 when
  // showError is set and the result is neither 0 nor 2.
  int OpenRecordFile(const char (*files)[260], int* fileChannels, HWND* windows, int count, int checkPassword,
                     int showError);
  int OpenNextFile(const char* path, int fileChannel, HWND window, int channel);
  int OpenNewFile(const char* path, int fileChannel, HWND window, int* outChannel);
  void CloseFile();

  bool Play();
  bool Pause(int pause);
  bool PlayBack(int backward);
  bool PausePlayFrames(int frameKind, int count);
  bool Stop();
  bool StopFile(int channel);
  bool SetPlayTime(int ms);
  bool SetPlayTimeEx(int positionMs, int64_t utcSeconds);
  bool PlayFaster();
  bool PlaySlower();
  bool SetPlayRateEx(int index);
  bool PlaySound(int channel);
  bool StopSound();
  bool SetVolume(int volume);
  void SetMirrorMode(int channel, int mode);
  void AdjustedWnd();
  bool SetVideoSHParam(const int* channelFlags, int saturation, int hue, int brightness, int contrast);
  bool ShowOSDText(int channel, int line, const char* text, int x, int y, int anchor, COLORREF colour);
  bool ShowOSDTextW(int channel, int line, const wchar_t* text, int x, int y, int anchor, COLORREF colour);

  int IsPlaying() const { return m_bPlaying; }
  int IsPaused() const { return m_hPlayer ? m_bPaused : 0; }
  int IsSoundOff() const { return m_hPlayer && !m_bSoundOn ? 1 : 0; }
  int GetPlayRate() const { return m_hPlayer ? m_nRateIndex : 0; }
  bool IsOpen() const { return m_hPlayer != nullptr; }
  int GetPlayTime();
  int64_t GetCurPlayPts();
  int GetTotalTime();
  bool GetFileInfo(AVFILEFileInfo_S* out);
  bool GetFileInfoEx(int channel, AVFILEFileInfo_S* out);
  bool GetTerminalInfo(AVFILETerminalInfo_S* out);
  bool GetIOName(AVFILEIOName_S* out);
  bool GetVideoSize(int channel, int* width, int* height);
  bool GetVideoParam(int channel, ST_VideoInfo* out);
  bool GetAudioParam(int channel, AVFILEAudioParam_S* out);
  int GetGpsInfo();
  bool ReadFirstGPSInfo(int channel, void* outGps);

  // type 0 BMP, 1 JPEG; useOverlays applies the logo and text settings.
  bool Capture(int channel, const char* path, int type, int useOverlays);
  bool CaptureW(int channel, const wchar_t* path, int type, int useOverlays);
  bool GetFirstFrameBmp(const wchar_t* path);
  bool GetFirstFrameJpeg(const wchar_t* path);
  bool GetFrameBmp(int offsetMs, const wchar_t* path);

  void SetPlayMsgCallback(void* user, AVPLAY_PlayMsgCallBack fn);
  void SetEndCallBack(void* user, AVPLAY_EndCallBack fn);
  void SetBFrameCallBack(void* user, AVPLAY_BFrameCallBack fn);
  void SetDisplayCallBack(void* user, AVSHOW_DisplayCB fn);
  bool SetMsgInitDraw(HWND window, uint32_t message);

  static void MosaicMsgCallBack(HWND window, int channel, int message, void* param, void* user);
  void OnMosaicMsg(HWND window, int channel, int message, void* param);

  // Read directly by the grid.
  int m_nOpenFileCount = 0;
  int m_bBackward = 0;

 private:
  void ResetPlayState();
  int CheckOneFile(const char* path);

  char m_szPluginName[48] = {};
  CMulPlay* m_hPlayer = nullptr;
  std::map<int, std::string> m_channelPaths;  // the file each open engine channel plays
  int m_bPlaying = 0;
  int m_bPaused = 0;
  int m_bSoundOn = 0;
  int m_nRateIndex = 0;
  int m_nSoundChannel = -1;
};
