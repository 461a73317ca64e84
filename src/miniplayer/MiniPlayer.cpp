// The AV_PLAYER_ exports over the engine: one CAVPlayer per handle, one
// recording per player, played into the host's window with sound.
#include "miniplayer/MiniPlayer.h"

#include <cstring>
#include <ctime>
#include <new>

#include "avrender/avrender.h"
#include "platform/Codepage.h"
#include "platform/Thread.h"
#include "recplug_common/RecordingFormats.h"

namespace miniplayer {

namespace {

constexpr size_t kPathBytes = 260;
constexpr size_t kFactoryChars = 31;  // of the 48-byte name

int Tid() { return static_cast<int>(lunoq::CurrentThreadId()); }

bool Opened(const CAVPlayer* player) { return player && player->m_hPlayer; }

// A wide path as the engine takes it: UTF-8 in at most 259 bytes.
bool NarrowPath(const wchar_t* wide, char (&out)[kPathBytes]) {
  // Zeroed before any check, so a failed conversion leaves an empty string. AV_PLAYER_Open ignores
  // the result and relies on that.
  std::memset(out, 0, sizeof out);
  if (!wide) return false;
  const std::string utf8 = lunoq::WideToUtf8(wide);
  // A path that is too long is refused, not cut, since a shortened path could name another file.
  // The length must stay below the buffer size so that a zero byte remains as terminator.
  if (utf8.empty() || utf8.size() >= kPathBytes) return false;
  std::memcpy(out, utf8.data(), utf8.size());
  return true;
}

}  // namespace

std::string FactoryForPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name. In "/rec.d/ch1" the dot is at 4 and the
  // slash at 6, so the path has no extension and the result is empty.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  // The plug-in of the catalog's format; ".264" recordings are the ASF
  // plug-in's, like ".asf".
  const lunoq::RecordingFormat* format = lunoq::FindRecordingFormat(std::string_view(path).substr(dot));
  return format ? format->plugin : std::string();
}

bool TimeRangeOf(const AVFILEFileInfo_S& info, lunoq::SystemTime* begin, lunoq::SystemTime* end) {
  const lunoq::SystemTime start = info.stStart;
  // Checked here because mktime does not reject out-of-range fields but normalises them: month 13
  // would quietly become January of the next year.
  if (start.wYear < 1970 || start.wMonth < 1 || start.wMonth > 12 || start.wDay < 1 || start.wDay > 31 ||
      start.wHour > 23 || start.wMinute > 59 || start.wSecond > 59) {
    return false;
  }
  struct tm midnight {};
  midnight.tm_year = start.wYear - 1900;
  midnight.tm_mon = start.wMonth - 1;
  midnight.tm_mday = start.wDay;
  // A negative value lets mktime work out whether daylight saving time applies at that midnight.
  midnight.tm_isdst = -1;
  const time_t base = mktime(&midnight);
  if (base == static_cast<time_t>(-1)) return false;
  // Computed in 64 bits, as milliseconds since midnight. A begin of 23:59:50.500 with a duration
  // of 20000 gives 86390500 + 20000 = 86410500 ms; the division below drops the 500 ms, and 86410
  // s after midnight is 00:00:10 on the next day.
  const int64_t totalMs = ((int64_t{start.wHour} * 60 + start.wMinute) * 60 + start.wSecond) * 1000 +
                          start.wMilliseconds + int64_t{info.nDuration};
  const time_t endTime = base + static_cast<time_t>(totalMs / 1000);
  struct tm local {};
  if (!localtime_r(&endTime, &local)) return false;
  // Nothing is written until every check has passed, so a false return leaves both outputs as they
  // were.
  if (begin) *begin = start;
  if (end) {
    end->wYear = static_cast<uint16_t>(local.tm_year + 1900);
    end->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    end->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    end->wDay = static_cast<uint16_t>(local.tm_mday);
    end->wHour = static_cast<uint16_t>(local.tm_hour);
    end->wMinute = static_cast<uint16_t>(local.tm_min);
    end->wSecond = static_cast<uint16_t>(local.tm_sec);
    end->wMilliseconds = 0;
  }
  return true;
}

CAVPlayer::~CAVPlayer() { Close(); }

int CAVPlayer::Open(const char* factory, const char* path, const AVFILEPassword_S& password, HWND window) {
  std::memset(m_szFactory, 0, sizeof m_szFactory);
  // At most 31 characters are copied into a buffer just zeroed, so a longer plug-in name is cut
  // but still terminated.
  std::strncpy(m_szFactory, factory, kFactoryChars);
  char files[1][kPathBytes] = {};
  std::strncpy(files[0], path, kPathBytes - 1);
  // The engine takes parallel arrays of files, channels, windows and passwords; each has a single
  // entry here, for the one recording.
  int channels[1] = {0};
  HWND windows[1] = {window};
  AVFILEPassword_S passwords[1] = {password};
  CMulPlay* player = nullptr;
  const int result = AVPLAY_OpenFile(m_szFactory, files, channels, windows, 1, passwords, 1, 1, &player);
  // A zero result without a player also counts as failure and becomes 1, so 0 from Open means that
  // m_hPlayer is set.
  if (result != 0 || !player) return result != 0 ? result : 1;
  m_hPlayer = player;
  AVPLAY_SetVideoGroupPlayMode(m_hPlayer, 1);
  AVPLAY_SetAudioPlayMode(m_hPlayer, 1);
  // The engine is given this object's address, which OnPlayEnd casts back, so the object must stay
  // in place until Close.
  AVPLAY_SetEndCallBack(m_hPlayer, this, &CAVPlayer::OnPlayEnd);
  return 0;
}

// May be called more than once: the pointer is cleared after closing, so the destructor does not
// close the engine's player again. The reset comes last, so an end of play reported during the
// close is overwritten with the stopped state.
void CAVPlayer::Close() {
  if (m_hPlayer) {
    AVPLAY_CloseFile(m_hPlayer);
    m_hPlayer = nullptr;
  }
  ResetPlayState();
}

// Leaves m_nVolume alone, so the volume last set can still be read after a stop. Setting
// m_bFirstSound back to -1 makes the next AV_PLAYER_OpenSound stop the sound before starting it.
void CAVPlayer::ResetPlayState() {
  m_bPlaying = m_bPaused = m_bSoundOn = 0;
  m_bFirstSound = -1;
  m_nPlayState = AV_PLAYER_STATE_STOPPED;
}

// Reacts only to parameter 0. Since a host thread may change the state meanwhile, the change to
// ended is a compare-and-exchange: a failed exchange reloads the current state and the loop tests
// it again. Playing or paused thus becomes ended, while a stop that got in first stays stopped.
int CAVPlayer::OnPlayEnd(int parameter, void* user) {
  auto* self = static_cast<CAVPlayer*>(user);
  if (!self || parameter != 0) return 0;
  int playing = self->m_nPlayState.load();
  while (playing != AV_PLAYER_STATE_STOPPED &&
         !self->m_nPlayState.compare_exchange_weak(playing, AV_PLAYER_STATE_ENDED)) {
  }
  return 0;
}

}  // namespace miniplayer

using miniplayer::CAVPlayer;
using miniplayer::Log;

extern "C" {

int AV_PLAYER_Init(void) {
  Log(L"AV_PLAYER_Init");
  AVSHOW_Initialize();
  AVPLAY_Initialize();
  return 0;
}

int AV_PLAYER_Uninit(void) {
  Log(L"AV_PLAYER_Uninit");
  AVPLAY_UnInitialize();
  AVSHOW_UnInitialize();
  return 0;
}

int AV_PLAYER_Open(CAVPlayer** out, const wchar_t* path, const wchar_t* password, HWND window) {
  Log(L"AV_PLAYER_Open: szFilePath=%s", path ? path : L"");
  if (!out) return 1;
  char narrow[miniplayer::kPathBytes];
  // The result is not needed: a null, empty or overlong path leaves an empty string, for which
  // FactoryForPath finds no plug-in, and the call fails with 1 below.
  miniplayer::NarrowPath(path, narrow);
  const std::string factory = miniplayer::FactoryForPath(narrow);
  if (factory.empty()) {
    Log(L"AV_PLAYER_Open: GetFactory failed");
    return 1;
  }
  auto* player = new (std::nothrow) CAVPlayer;
  if (!player) return 1;
  // At most the first 16 characters of the password go into the zero-filled entry.
  AVFILEPassword_S entry{};
  if (password) {
    std::wstring first(password);
    if (first.size() > AVFILE_PASSWORD_MAX) first.resize(AVFILE_PASSWORD_MAX);
    std::string utf8 = lunoq::WideToUtf8(first);
    // A second limit, in bytes: one character can take up to four bytes in UTF-8, so 16 characters
    // may exceed the field. The last byte stays zero.
    if (utf8.size() >= sizeof entry.szPassword) utf8.resize(sizeof entry.szPassword - 1);
    std::memcpy(entry.szPassword, utf8.data(), utf8.size());
  }
  const int result = player->Open(factory.c_str(), narrow, entry, window);
  std::memset(&entry, 0, sizeof entry);
  // The handle is handed out only after a successful open; on failure the object is freed here and
  // the caller's pointer is not touched.
  if (result != 0) {
    delete player;
    return result;
  }
  *out = player;
  Log(L"AV_PLAYER_Open(handle=%p, thread=%d) ok", static_cast<void*>(player), miniplayer::Tid());
  return 0;
}

int AV_PLAYER_Close(CAVPlayer* player) {
  Log(L"AV_PLAYER_Close(handle=%p, thread=%d) begin", static_cast<void*>(player), miniplayer::Tid());
  if (!player) {
    Log(L"AV_PLAYER_Close(handle=%p, thread=%d) end", static_cast<void*>(nullptr), miniplayer::Tid());
    return 1;
  }
  delete player;  // closes the engine's player first
  Log(L"AV_PLAYER_Close(handle=%p, thread=%d) end", static_cast<void*>(player), miniplayer::Tid());
  return 0;
}

int AV_PLAYER_Play(CAVPlayer* player) {
  Log(L"AV_PLAYER_Play(handle=%p, thread=%d)) begin", static_cast<void*>(player), miniplayer::Tid());
  int result = 1;
  // Flags and state change only once the engine has accepted the call, so a refused play keeps the
  // previous state.
  if (miniplayer::Opened(player) && AVPLAY_Play(player->m_hPlayer) == 0) {
    player->m_bPlaying = 1;
    player->m_bPaused = 0;
    player->m_nPlayState = AV_PLAYER_STATE_PLAYING;
    // Playing starts the sound too, but its result is ignored: a recording whose sound cannot be
    // started still plays and returns 0.
    AV_PLAYER_OpenSound(player);
    result = 0;
  }
  Log(L"AV_PLAYER_Play(handle=%p, thread=%d)) end", static_cast<void*>(player), miniplayer::Tid());
  return result;
}

int AV_PLAYER_Pause(CAVPlayer* player, int pause) {
  Log(L"AV_PLAYER_Pause(%p)", static_cast<void*>(player));
  if (!miniplayer::Opened(player) || AVPLAY_Pause(player->m_hPlayer, pause) != 0) return 1;
  player->m_bPaused = pause;
  // Any nonzero argument pauses and 0 resumes, which returns the state to playing.
  player->m_nPlayState = pause ? AV_PLAYER_STATE_PAUSED : AV_PLAYER_STATE_PLAYING;
  return 0;
}

int AV_PLAYER_Stop(CAVPlayer* player) {
  Log(L"AV_PLAYER_Stop(handle=%p, thread=%d) begin", static_cast<void*>(player), miniplayer::Tid());
  int result = 1;
  if (miniplayer::Opened(player)) {
    AVPLAY_StopSound(player->m_hPlayer);
    player->m_bSoundOn = 0;
    result = AVPLAY_Stop(player->m_hPlayer) == 0 ? 0 : 1;
    // Done even when the engine reports a failed stop, so the player then counts as stopped
    // although the call returns 1.
    player->ResetPlayState();
  }
  Log(L"AV_PLAYER_Stop(handle=%p, thread=%d) end", static_cast<void*>(player), miniplayer::Tid());
  return result;
}

// Needs only a handle, not an open engine player. The load is atomic because OnPlayEnd writes the
// state from the engine's thread.
int AV_PLAYER_GetPlayState(CAVPlayer* player, int* state) {
  if (!player || !state) return 1;
  *state = player->m_nPlayState.load();
  return 0;
}

int AV_PLAYER_SetPlayTime(CAVPlayer* player, int milliseconds) {
  Log(L"AV_PLAYER_SetPlayTime(%p, %d)", static_cast<void*>(player), milliseconds);
  if (!miniplayer::Opened(player)) return 1;
  // The engine's own code is passed on here and in AV_PLAYER_GetPlayTime, not reduced to 0 or 1.
  return AVPLAY_SetPlayTime(player->m_hPlayer, milliseconds);
}

int AV_PLAYER_GetPlayTime(CAVPlayer* player, int* milliseconds) {
  if (!player || !milliseconds) return 1;
  // Without an engine player the position is reported as 0 and the call succeeds.
  if (!player->m_hPlayer) {
    *milliseconds = 0;
    return 0;
  }
  return AVPLAY_GetPlayTime(player->m_hPlayer, milliseconds);
}

int AV_PLAYER_GetTimeRange(CAVPlayer* player, lunoq::SystemTime* begin, lunoq::SystemTime* end) {
  Log(L"AV_PLAYER_GetTimeRange(%p)", static_cast<void*>(player));
  if (!miniplayer::Opened(player)) return 1;
  AVFILEFileInfo_S info{};
  if (AVPLAY_GetFileInfo(player->m_hPlayer, &info) != 0) return 1;
  if (!miniplayer::TimeRangeOf(info, begin, end)) {
    const lunoq::SystemTime s = info.stStart;
    Log(L"AV_PLAYER_GetTimeRange: check begin time failed(%04d-%02d-%02d %02d:%02d:%02d)", s.wYear, s.wMonth, s.wDay,
        s.wHour, s.wMinute, s.wSecond);
    return 1;
  }
  return 0;
}

int AV_PLAYER_OpenSound(CAVPlayer* player) {
  Log(L"AV_PLAYER_OpenSound(%p)", static_cast<void*>(player));
  if (!miniplayer::Opened(player)) return 1;
  // True for the first call after an open or a stop, as the flag is then -1. Later calls find 0
  // and go straight to AVPLAY_PlaySound.
  if (player->m_bFirstSound) {
    player->m_bFirstSound = 0;
    AVPLAY_StopSound(player->m_hPlayer);
  }
  const int result = AVPLAY_PlaySound(player->m_hPlayer, 0);
  player->m_bSoundOn = 1;
  return result == 0 ? 0 : 1;
}

int AV_PLAYER_CloseSound(CAVPlayer* player) {
  Log(L"AV_PLAYER_CloseSound(%p)", static_cast<void*>(player));
  if (!miniplayer::Opened(player)) return 1;
  AVPLAY_StopSound(player->m_hPlayer);
  player->m_bSoundOn = 0;
  return 0;
}

int AV_PLAYER_SetVolume(CAVPlayer* player, int volume) {
  Log(L"AV_PLAYER_SetVolume(%p, %d)", static_cast<void*>(player), volume);
  if (!miniplayer::Opened(player)) return 1;
  player->m_nVolume = volume;  // kept even when the engine refuses it
  return AVPLAY_SetVolume(player->m_hPlayer, volume) == 0 ? 0 : 1;
}

// Answers from the stored value without asking the engine, so it gives 0 until AV_PLAYER_SetVolume
// has been called.
int AV_PLAYER_GetVolume(CAVPlayer* player, int* volume) {
  Log(L"AV_PLAYER_GetVolume(%p)", static_cast<void*>(player));
  if (!player || !volume) return 1;
  *volume = player->m_hPlayer ? player->m_nVolume : 0;
  return 0;
}

int AV_PLAYER_GetVideoSize(CAVPlayer* player, int* width, int* height) {
  Log(L"AV_PLAYER_GetVideoSize(%p)", static_cast<void*>(player));
  if (!miniplayer::Opened(player)) return 1;
  AVPLAY_GetVideoSize(player->m_hPlayer, 0, width, height);
  return 0;
}

int AV_PLAYER_ResizeVideoWnd(CAVPlayer* player) {
  if (!player) {
    Log(L"AV_PLAYER_ResizeVideoWnd, Invalid Player object.");
    return 1;
  }
  Log(L"AV_PLAYER_ResizeVideoWnd");
  // A handle without an engine player has no picture to fit, and the call still returns 0.
  if (player->m_hPlayer) AVPLAY_AdjustedWnd(player->m_hPlayer);
  return 0;
}

int AV_PLAYER_CaptureImage(CAVPlayer* player, int type, const wchar_t* path) {
  Log(L"AV_PLAYER_CaptureBmp: pszImageOutputPath=%s", path ? path : L"");
  if (!miniplayer::Opened(player)) return 1;
  char narrow[miniplayer::kPathBytes];
  // Here the conversion result counts: a null, empty or overlong path fails before the engine is
  // called.
  if (!miniplayer::NarrowPath(path, narrow)) return 1;
  if (type == AV_PLAYER_CAPTURE_BMP) return AVPLAY_CaptureBMP(player->m_hPlayer, 0, narrow) == 0 ? 0 : 1;
  if (type == AV_PLAYER_CAPTURE_JPEG) return AVPLAY_CaptureJPEG(player->m_hPlayer, 0, narrow) == 0 ? 0 : 1;
  // Any type other than the two above fails without writing a picture.
  return 1;
}

int AV_PLAYER_GetFirstFrameBmp(CAVPlayer* player, const wchar_t* path) {
  Log(L"AV_PLAYER_GetFirstFrameBmp: pszBmp=%s", path ? path : L"");
  if (!miniplayer::Opened(player)) return 1;
  char narrow[miniplayer::kPathBytes];
  if (!miniplayer::NarrowPath(path, narrow)) return 1;
  return AVPLAY_GetFirstFrameBmp(player->m_hPlayer, narrow) == 0 ? 0 : 1;
}

}  // extern "C"
