// The simple player's own objects: one CAVPlayer per handle, the plug-in
// chosen by a path's extension, and the library's small logger.
#pragma once

#include <atomic>
#include <string>

#include "miniplayer/miniplayer.h"
#include "playcore/playcore.h"

namespace miniplayer {

// The plug-in file that reads a path's recordings, by the text after its
// last "." (without regard to case); empty for any other extension or none.
std::string FactoryForPath(const std::string& path);

// Time range of a recording: begin as the file information gives it, end
// its begin's local midnight plus begin's time of day plus the duration, in
// local calendar time. False for a begin before 1970 or out of range.
bool TimeRangeOf(const AVFILEFileInfo_S& info, lunoq::SystemTime* begin, lunoq::SystemTime* end);

class CAVPlayer {
 public:
  CAVPlayer() = default;
  virtual ~CAVPlayer();
  CAVPlayer(const CAVPlayer&) = delete;
  CAVPlayer& operator=(const CAVPlayer&) = delete;

  // Opens the one file through the engine; the engine's result.
  int Open(const char* factory, const char* path, const AVFILEPassword_S& password, HWND window);
  void Close();
  void ResetPlayState();
  // The engine's end of play, on the engine's player thread.
  static int OnPlayEnd(int parameter, void* user);

  char m_szFactory[48] = {};
  CMulPlay* m_hPlayer = nullptr;
  int m_bPlaying = 0;
  int m_bPaused = 0;
  int m_bSoundOn = 0;
  int m_nVolume = 0;
  int m_bFirstSound = -1;
  std::atomic<int> m_nPlayState{AV_PLAYER_STATE_STOPPED};
};

// The library's log: lines at level 1 are written only when LOG.ini's
// LEVEL is below 2.
void Log(const wchar_t* format, ...);

// Tests: forget the level and the file read at the first line.
void ResetLogForTests();

}  // namespace miniplayer
