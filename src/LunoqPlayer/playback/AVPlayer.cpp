/*
 * Drives one engine player: opens a group of recordings, controls playback, sound and picture,
 * answers queries and saves frames. OpenRecordFile closes what was open, checks every file and,
 * once the engine hands over a player, applies the settings; most other methods pass their call to
 * the engine if there is a player. The flags, the rate index and the sound channel mirror what was
 * asked of the engine, and CloseFile resets them. The path of each channel is kept here for
 * GetVideoParam. Mosaic messages come back from the engine through a static callback and are sent
 * on to the window.
 */
#include "LunoqPlayer/playback/AVPlayer.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "LunoqPlayer/services/Messages.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

// Id of the message OpenRecordFile shows when an open fails.
constexpr int kOpenFailedText = 11081;
constexpr int kFirstGpsFrames = 500;
// Longest time in milliseconds the engine's mosaic callback waits for the window to answer.
constexpr unsigned kMosaicSendTimeoutMs = 3000;

std::mutex g_checkLock;
// Shared by all players and guarded by g_checkLock; while it is empty, DefaultFileCheck is used.
CAVPlayer::FileCheck g_fileCheck;

// Dereferenced without a test: the settings must exist before a player is used.
CSetting& Settings() { return *CSetting::GetInstance(); }

// Points into the settings' own list and is no copy, so it is fetched anew for each engine call
// together with PasswordCount.
AVFILEPassword_S* Passwords() {
  // The remembered entries are read by the engine as its password entries.
  static_assert(sizeof(ST_AuthPasswordEntry) == sizeof(AVFILEPassword_S));
  // The engine steps through the list by the size of its own entry, so with unequal sizes every
  // entry after the first would be read from the wrong place.
  return reinterpret_cast<AVFILEPassword_S*>(const_cast<ST_AuthPasswordEntry*>(Settings().GetAuthPasswords()));
}

int PasswordCount() { return Settings().GetAuthPasswordCount(); }

// A wide path as the engine takes it: whole in its 260-byte field, or empty
// when it does not fit (a cut path would name another file).
std::string Narrow(const wchar_t* text) {
  char field[260];
  // The result can be ignored because the field is left empty when the text does not fit.
  lunoq::CopyToField(field, lunoq::WideToUtf8(text));
  return field;
}

// The plug-in name the engine writes is dropped; only the verdict counts.
int DefaultFileCheck(const char* path) {
  char plugin[48] = {};
  return PlayEngine().AVPLAY_CheckFile(path, Passwords(), PasswordCount(), Settings().m_nCheckPasswordFlag, plugin,
                                       nullptr, nullptr);
}

}  // namespace

// Returns the former check so that a caller can put it back; an empty function brings back the
// engine's own check.
CAVPlayer::FileCheck CAVPlayer::SetFileCheck(FileCheck check) {
  std::lock_guard<std::mutex> guard(g_checkLock);
  FileCheck previous = std::move(g_fileCheck);
  g_fileCheck = std::move(check);
  return previous;
}

int CAVPlayer::Initialize() { return PlayEngine().AVPLAY_InitializeEx(Settings().IsUseSDL() ? 1 : 0); }

int CAVPlayer::UnInitialize() { return PlayEngine().AVPLAY_UnInitialize(); }

CAVPlayer::CAVPlayer() { ResetPlayState(); }

CAVPlayer::~CAVPlayer() {
  // Stop comes first, while the player still exists; CloseFile then gives up the handle. With
  // nothing open both are harmless.
  Stop();
  CloseFile();
}

void CAVPlayer::ResetPlayState() {
  m_bPlaying = 0;
  m_bPaused = 0;
  m_bSoundOn = 0;
  m_bBackward = 0;
  // No channel has this number, so the next PlaySound for a real channel counts as a change.
  m_nSoundChannel = -1;
  m_nRateIndex = 0;
}

// Copies the full size of the field whatever the length of the name, so the argument must really
// be a 48-byte array and not a shorter string. Null keeps the present name.
void CAVPlayer::SetPluginName(const char name[48]) {
  if (name) std::memcpy(m_szPluginName, name, sizeof m_szPluginName);
  m_szPluginName[sizeof m_szPluginName - 1] = '\0';
}

int CAVPlayer::CheckOneFile(const char* path) {
  FileCheck check;
  {
    std::lock_guard<std::mutex> guard(g_checkLock);
    // Copied under the lock and called outside it: a check that waits for the user must not hold
    // up other threads, and it may itself call SetFileCheck.
    check = g_fileCheck;
  }
  return check ? check(path) : DefaultFileCheck(path);
}

int CAVPlayer::OpenRecordFile(const char (*files)[260], int* fileChannels, HWND* windows, int count, int checkPassword,
                              int showError) {
  // Done before anything is checked, so a failed open also leaves the previous recording closed.
  CloseFile();
  int result = 0;
  if (count < 1 || !files) {
    result = 1;
  } else {
    // Stops at the first file refused and opens none: with results 0, 2 the third file is not
    // looked at and the answer is 2. This is stricter than the converters, which go on when some
    // input passes.
    for (int i = 0; i < count && result == 0; ++i) result = CheckOneFile(files[i]);
    if (result == 0) {
      // The passwords are read here, after the checks, so one that was remembered during a check
      // reaches the engine.
      result = PlayEngine().AVPLAY_OpenFile(m_szPluginName, files, fileChannels, windows, count, Passwords(),
                                            PasswordCount(), checkPassword, &m_hPlayer);
      if (result != 0) m_hPlayer = nullptr;
    }
  }
  if (result == 0 && m_hPlayer) {
    CSetting& s = Settings();
    m_nOpenFileCount = count;
    m_channelPaths.clear();
    // Channels are numbered by position in the list; strnlen bounds a path that fills its 260
    // bytes without a terminator.
    for (int i = 0; i < count; ++i) m_channelPaths[i] = std::string(files[i], strnlen(files[i], 260));
    PlayEngine().AVPLAY_SetAudioPlayMode(m_hPlayer, s.GetAudioPlayMode());
    PlayEngine().AVPLAY_SetAudioMaxDelayTime(m_hPlayer, s.GetAudioMaxDelayTime());
    PlayEngine().AVPLAY_SetVideoGroupPlayMode(m_hPlayer, s.GetVideoGroupPlayMode());
    PlayEngine().AVPLAY_SetMosaicEnable(m_hPlayer, s.GetMosaicEnable());
    // Registers this object as the user pointer that MosaicMsgCallBack casts back.
    PlayEngine().AVPLAY_SetMosaicMsgCallback(m_hPlayer, this, &CAVPlayer::MosaicMsgCallBack);
    const std::string folder = s.GetMosaicOutputFolder();
    PlayEngine().AVPLAY_SetMosaicVideoOutputPath(m_hPlayer, folder.c_str());
    PlayEngine().AVPLAY_SetMosaicVideoOutputQuality(m_hPlayer, s.GetMosaicOutputQuality());
  } else if (result == 0) {
    result = 1;  // the engine answered 0 without a player
  }
  // A result of 2 is returned without a message even when showError is set; the caller has to
  // handle it.
  if (result != 0 && showError && result != 2) {
    GetLogFile()->WriteLog(kLogError, "CAVPlayer::OpenRecordFile: ID_STR_TIP_OPEN_FAILED");
    lunoq::ui::ShowMessageBox(nullptr, LangText(kOpenFailedText), QString(), MB_OK);
  }
  m_nRateIndex = 0;
  return result;
}

// Adds a file to the open player on a channel the caller chooses. Returns 1 without a player, a
// refusal from the check as it is, or else the engine's result.
int CAVPlayer::OpenNextFile(const char* path, int fileChannel, HWND window, int channel) {
  if (!m_hPlayer) return 1;
  int result = CheckOneFile(path);
  if (result != 0) return result;
  result = PlayEngine().AVPLAY_OpenNextFile(m_szPluginName, path, fileChannel, window, 1, channel, Passwords(),
                                            PasswordCount(), Settings().m_nCheckPasswordFlag, m_hPlayer);
  if (result == 0) {
    ++m_nOpenFileCount;
    m_channelPaths[channel] = path;
  }
  return result;
}

int CAVPlayer::OpenNewFile(const char* path, int fileChannel, HWND window, int* outChannel) {
  if (!m_hPlayer) return 1;
  const int result = CheckOneFile(path);
  if (result != 0) return result;
  const int opened =
      PlayEngine().AVPLAY_OpenNewFile(m_szPluginName, path, fileChannel, window, 1, outChannel, Passwords(),
                                      PasswordCount(), Settings().m_nCheckPasswordFlag, m_hPlayer);
  // Here the engine reports the channel, so the path can be recorded only if the caller gave a
  // place for the number.
  if (opened == 0 && outChannel) m_channelPaths[*outChannel] = path;
  return opened;
}

void CAVPlayer::CloseFile() {
  if (m_hPlayer) PlayEngine().AVPLAY_CloseFile(m_hPlayer);
  m_hPlayer = nullptr;
  // Otherwise GetVideoParam could name a file of the closed recording.
  m_channelPaths.clear();
  ResetPlayState();
}

bool CAVPlayer::Play() {
  if (!m_hPlayer) return false;
  // The flags change only after the engine accepts, so a refused call leaves the old state.
  if (PlayEngine().AVPLAY_Play(m_hPlayer) != 0) return false;
  m_bPlaying = 1;
  m_bPaused = 0;
  m_bBackward = 0;
  return true;
}

bool CAVPlayer::Pause(int pause) {
  if (!m_hPlayer) return false;
  m_bPaused = pause;
  return PlayEngine().AVPLAY_Pause(m_hPlayer, pause) == 0;
}

bool CAVPlayer::PlayBack(int backward) {
  if (!m_hPlayer) return false;
  if (PlayEngine().AVPLAY_PlayBack(m_hPlayer, backward) != 0) return false;
  m_bPlaying = 1;
  // Keeps the direction asked for; Play sets it back to 0.
  m_bBackward = backward;
  return true;
}

bool CAVPlayer::PausePlayFrames(int frameKind, int count) {
  return m_hPlayer && PlayEngine().AVPLAY_PausePlayFrames(m_hPlayer, frameKind, count) == 0;
}

// Clears the play state whatever the engine answers, but keeps the player: the files stay open
// until CloseFile.
bool CAVPlayer::Stop() {
  if (!m_hPlayer) return false;
  const bool ok = PlayEngine().AVPLAY_Stop(m_hPlayer) == 0;
  ResetPlayState();
  return ok;
}

bool CAVPlayer::StopFile(int channel) {
  if (!m_hPlayer || channel < 0) return false;
  if (PlayEngine().AVPLAY_StopFile(m_hPlayer, channel) != 0) return false;
  // Counts down the open files and resets the play state with the last: from 2, the first call
  // leaves 1 and the flags alone, the second reaches 0 and resets. The test for > 0 keeps the
  // count from going negative.
  if (m_nOpenFileCount > 0 && --m_nOpenFileCount == 0) ResetPlayState();
  return true;
}

bool CAVPlayer::SetPlayTime(int ms) { return m_hPlayer && PlayEngine().AVPLAY_SetPlayTime(m_hPlayer, ms) == 0; }

bool CAVPlayer::SetPlayTimeEx(int positionMs, int64_t utcSeconds) {
  return m_hPlayer && PlayEngine().AVPLAY_SetPlayTimeEx(m_hPlayer, positionMs, utcSeconds) == 0;
}

bool CAVPlayer::PlayFaster() {
  if (!m_hPlayer) return false;
  int index = m_nRateIndex + 1;
  // Going past the maximum returns to index 0 and does not stay at the top: with a maximum of 3
  // the steps are 1, 2, 3, 0.
  if (index > Settings().GetMaxPlayRate()) index = 0;
  m_nRateIndex = index;
  return PlayEngine().AVPLAY_SetPlayRateEx(m_hPlayer, index, Settings().GetPlayRateMode()) == 0;
}

bool CAVPlayer::PlaySlower() {
  if (!m_hPlayer) return false;
  int index = m_nRateIndex - 1;
  // The mirror image of PlayFaster: with a minimum of -3 the steps are -1, -2, -3, 0.
  if (index < Settings().GetMinPlayRate()) index = 0;
  m_nRateIndex = index;
  return PlayEngine().AVPLAY_SetPlayRate(m_hPlayer, index) == 0;
}

bool CAVPlayer::SetPlayRateEx(int index) {
  if (!m_hPlayer) return false;
  // The index is taken without a range check, and the next PlayFaster or PlaySlower steps on from
  // it.
  m_nRateIndex = index;
  return PlayEngine().AVPLAY_SetPlayRateEx(m_hPlayer, index, Settings().GetPlayRateMode()) == 0;
}

bool CAVPlayer::PlaySound(int channel) {
  if (!m_hPlayer) return false;
  // The old sound is stopped first when the channel changes; asking for the same channel again
  // does not interrupt it.
  if (channel != m_nSoundChannel) {
    PlayEngine().AVPLAY_StopSound(m_hPlayer);
    m_nSoundChannel = channel;
  }
  m_bSoundOn = 1;
  return PlayEngine().AVPLAY_PlaySound(m_hPlayer, channel) == 0;
}

bool CAVPlayer::StopSound() {
  if (!m_hPlayer) return false;
  m_bSoundOn = 0;
  return PlayEngine().AVPLAY_StopSound(m_hPlayer) == 0;
}

bool CAVPlayer::SetVolume(int volume) {
  // The engine takes 16 bits, so the volume must lie within 0 to 65535; 65536 would arrive as 0.
  return m_hPlayer && PlayEngine().AVPLAY_SetVolume(m_hPlayer, static_cast<uint16_t>(volume)) == 0;
}

void CAVPlayer::SetMirrorMode(int channel, int mode) {
  if (m_hPlayer) PlayEngine().AVPLAY_SetMirrorMode(m_hPlayer, channel, mode);
}

void CAVPlayer::AdjustedWnd() {
  if (m_hPlayer) PlayEngine().AVPLAY_AdjustedWnd(m_hPlayer);
}

bool CAVPlayer::SetVideoSHParam(const int* channelFlags, int saturation, int hue, int brightness, int contrast) {
  return m_hPlayer &&
         PlayEngine().AVPLAY_SetVideoSHParam(channelFlags, m_hPlayer, saturation, hue, brightness, contrast) == 0;
}

bool CAVPlayer::ShowOSDText(int channel, int line, const char* text, int x, int y, int anchor, COLORREF colour) {
  if (!m_hPlayer || !text) return false;
  return PlayEngine().AVPLAY_ShowOSDText(m_hPlayer, channel, line, text, x, y, anchor, colour) == 0;
}

bool CAVPlayer::ShowOSDTextW(int channel, int line, const wchar_t* text, int x, int y, int anchor, COLORREF colour) {
  if (!text) return false;
  // Text over 259 UTF-8 bytes reaches the engine as an empty string, not cut. The temporary lives
  // until the call returns.
  return ShowOSDText(channel, line, Narrow(text).c_str(), x, y, anchor, colour);
}

// 0 can mean the start of the recording or no player; the caller cannot tell them apart here.
int CAVPlayer::GetPlayTime() {
  int ms = 0;
  if (m_hPlayer) PlayEngine().AVPLAY_GetPlayTime(m_hPlayer, &ms);
  return m_hPlayer ? ms : 0;
}

int64_t CAVPlayer::GetCurPlayPts() {
  int64_t pts = 0;
  if (m_hPlayer) PlayEngine().AVPLAY_GetCurPlayPts(m_hPlayer, &pts);
  return m_hPlayer ? pts : 0;
}

int CAVPlayer::GetTotalTime() {
  if (!m_hPlayer) return 0;
  // Zeroed first, so the duration is 0 if the engine fills in nothing.
  AVFILEFileInfo_S info{};
  PlayEngine().AVPLAY_GetFileInfo(m_hPlayer, &info);
  return info.nDuration;
}

bool CAVPlayer::GetFileInfo(AVFILEFileInfo_S* out) {
  return m_hPlayer && PlayEngine().AVPLAY_GetFileInfo(m_hPlayer, out) == 0;
}

bool CAVPlayer::GetFileInfoEx(int channel, AVFILEFileInfo_S* out) {
  return PlayEngine().AVPLAY_GetFileInfoEx(m_hPlayer, channel, out) == 0;
}

bool CAVPlayer::GetTerminalInfo(AVFILETerminalInfo_S* out) {
  return m_hPlayer && PlayEngine().AVPLAY_GetTerminalInfo(m_hPlayer, out) == 0;
}

bool CAVPlayer::GetIOName(AVFILEIOName_S* out) {
  return m_hPlayer && PlayEngine().AVPLAY_GetIOName(m_hPlayer, out) == 0;
}

bool CAVPlayer::GetVideoSize(int channel, int* width, int* height) {
  return m_hPlayer && PlayEngine().AVPLAY_GetVideoSize(m_hPlayer, channel, width, height) == 0;
}

bool CAVPlayer::GetVideoParam(int channel, ST_VideoInfo* out) {
  AVFILEVideoParam_S param{};
  if (PlayEngine().AVPLAY_GetVideoParam(m_hPlayer, channel, &param) != 0) return false;
  // With a null out the call only asks whether the channel has video parameters.
  if (!out) return true;
  out->nWidth = param.nWidth;
  out->nHeight = param.nHeight;
  out->dFrameRate = param.dFrameRate;
  // Bounded on both sides: strnlen in case the engine's field has no terminator, and one byte less
  // than the target to leave room for its own.
  const size_t codec = std::min(strnlen(param.szCodec, sizeof param.szCodec), sizeof out->szCodec - 1);
  std::memcpy(out->szCodec, param.szCodec, codec);
  out->szCodec[codec] = '\0';
  // The engine keeps no file path in the record: the player knows the file.
  auto path = m_channelPaths.find(channel);
  // A channel with no recorded path gives an empty string, not an error.
  const std::string file = path == m_channelPaths.end() ? std::string() : path->second;
  const size_t length = std::min(file.size(), sizeof out->szFilePath - 1);
  std::memcpy(out->szFilePath, file.data(), length);
  out->szFilePath[length] = '\0';
  return true;
}

bool CAVPlayer::GetAudioParam(int channel, AVFILEAudioParam_S* out) {
  int values[5] = {};
  if (PlayEngine().AVPLAY_GetAudioParam(m_hPlayer, channel, values) != 0) return false;
  // Copies the raw bytes of five ints, so AVFILEAudioParam_S must begin with five ints in the
  // order the engine fills them.
  if (out) std::memcpy(out, values, sizeof values);
  return true;
}

int CAVPlayer::GetGpsInfo() { return m_hPlayer ? PlayEngine().AVPLAY_GetGpsInfo(m_hPlayer, -1) : 0; }

bool CAVPlayer::ReadFirstGPSInfo(int channel, void* outGps) {
  return m_hPlayer && PlayEngine().AVPLAY_ReadFirstGPSInfo(m_hPlayer, channel, kFirstGpsFrames, outGps) == 0;
}

bool CAVPlayer::Capture(int channel, const char* path, int type, int useOverlays) {
  if (!m_hPlayer || !path) return false;
  // 0 saves a BMP and 1 a JPEG; other values are refused before the engine is called.
  if (type != 0 && type != 1) return false;
  // The engine's path field: a path that does not fit is refused, never cut.
  char field[260];
  if (!lunoq::CopyToField(field, path)) return false;
  path = field;
  if (!useOverlays)
    return (type == 0 ? PlayEngine().AVPLAY_CaptureBMP(m_hPlayer, channel, path)
                      : PlayEngine().AVPLAY_CaptureJPEG(m_hPlayer, channel, path)) == 0;
  CSetting& s = Settings();
  const std::string logo = s.GetLogoPath();
  const std::string text = s.GetTextContext();
  // An overlay needs both its switch and a non-empty value; one switched on without a logo path or
  // text is passed as off.
  const int logoOn = s.GetEnableLogoFliter() && !logo.empty() ? 1 : 0;
  const int textOn = s.GetEnableTextFliter() && !text.empty() ? 1 : 0;
  // An overlay that is off is passed as an empty string, never as null. The pointers refer to the
  // local strings above, which must outlive the engine call.
  const char* logoArg = logoOn ? logo.c_str() : "";
  const char* textArg = textOn ? text.c_str() : "";
  const int r =
      type == 0 ? PlayEngine().AVPLAY_CaptureBMPAndFliter(m_hPlayer, channel, path, logoOn, logoArg, textOn, textArg)
                : PlayEngine().AVPLAY_CaptureJPEGAndFliter(m_hPlayer, channel, path, logoOn, logoArg, textOn, textArg);
  return r == 0;
}

bool CAVPlayer::CaptureW(int channel, const wchar_t* path, int type, int useOverlays) {
  if (!path) return false;
  return Capture(channel, Narrow(path).c_str(), type, useOverlays);
}

bool CAVPlayer::GetFirstFrameBmp(const wchar_t* path) {
  return m_hPlayer && path && PlayEngine().AVPLAY_GetFirstFrameBmp(m_hPlayer, Narrow(path).c_str()) == 0;
}

bool CAVPlayer::GetFirstFrameJpeg(const wchar_t* path) {
  return m_hPlayer && path && PlayEngine().AVPLAY_GetFirstFrameJpeg(m_hPlayer, Narrow(path).c_str()) == 0;
}

bool CAVPlayer::GetFrameBmp(int offsetMs, const wchar_t* path) {
  // The result of Narrow is a temporary that lasts until the end of this expression, so the engine
  // may use the path only during the call.
  return m_hPlayer && path && PlayEngine().AVPLAY_GetFrameBmp(m_hPlayer, offsetMs, Narrow(path).c_str()) == 0;
}

void CAVPlayer::SetPlayMsgCallback(void* user, AVPLAY_PlayMsgCallBack fn) {
  PlayEngine().AVPLAY_SetPlayMsgCallback(m_hPlayer, user, fn);
}

void CAVPlayer::SetEndCallBack(void* user, AVPLAY_EndCallBack fn) {
  if (m_hPlayer) PlayEngine().AVPLAY_SetEndCallBack(m_hPlayer, user, fn);
}

void CAVPlayer::SetBFrameCallBack(void* user, AVPLAY_BFrameCallBack fn) {
  if (m_hPlayer) PlayEngine().AVPLAY_SetBFrameCallBack(m_hPlayer, user, fn);
}

void CAVPlayer::SetDisplayCallBack(void* user, AVSHOW_DisplayCB fn) {
  if (m_hPlayer) PlayEngine().AVPLAY_SetDisplayCallBack(m_hPlayer, user, fn);
}

bool CAVPlayer::SetMsgInitDraw(HWND window, uint32_t message) {
  return m_hPlayer && PlayEngine().AVPLAY_SetMsgInitDraw(m_hPlayer, window, message) == 0;
}

void CAVPlayer::MosaicMsgCallBack(HWND window, int channel, int message, void* param, void* user) {
  // The engine calls a plain function, so the object comes back through the user pointer set in
  // OpenRecordFile; a null one is ignored.
  if (user) static_cast<CAVPlayer*>(user)->OnMosaicMsg(window, channel, message, param);
}

void CAVPlayer::OnMosaicMsg(HWND window, int /*channel*/, int message, void* param) {
  // The region list and image live only during the engine's call: sent, never posted.
  if (lunoq::IsWindow(window))
    SendMessageTimeoutSafe(window, WM_MOSAIC_MSG, static_cast<uintptr_t>(message), reinterpret_cast<intptr_t>(param),
                           kMosaicSendTimeoutMs);
}
