// The AVPLAY_ exports that take a player handle.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "helper/LogFile.h"
#include "playcore/players/EngineChannel.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"

namespace {

ChannelOpen OpenOne(const char* pluginName, const char* path, int fileChannel, HWND window, int channel,
                    AVFILEPassword_S* passwords, int passwordCount, int checkFlag) {
  return OpenEngineChannel(pluginName, path, fileChannel, window, channel, passwords, passwordCount, checkFlag);
}

}  // namespace

// Opens one channel for each file and then builds the player from all of them. What a failed
// channel means is decided in CMulPlay::OpenFile, as the loop does not look at the outcome. *out
// is written only on success.
int AVPLAY_OpenFile(const char* pluginName, const char (*files)[260], int* fileChannels, HWND* windows, int count,
                    AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay** out) {
  if (!files || !out || count < 1) return 1;
  // Files beyond kMaxChannels are dropped without an error.
  if (count > CMulPlay::kMaxChannels) count = CMulPlay::kMaxChannels;
  std::vector<ChannelOpen> channels;
  for (int j = 0; j < count; ++j) {
    // An entry may use all 260 bytes without a terminator; the copy gives OpenOne a terminated
    // string.
    std::string path(files[j], strnlen(files[j], 260));
    channels.push_back(OpenOne(pluginName, path.c_str(), fileChannels ? fileChannels[j] : 0,
                               windows ? windows[j] : nullptr, j, passwords, passwordCount, checkFlag));
  }
  auto* player = new CMulPlay();
  const int rc = player->OpenFile(std::move(channels));
  if (rc != 0) {
    delete player;
    return rc;
  }
  *out = player;
  return 0;
}

// Replaces the recording of a channel that is already there; an empty slot gives 1. The new source
// is opened first, so if that fails the channel has not been touched and the failure code goes to
// the caller.
int AVPLAY_OpenNextFile(const char* pluginName, const char* path, int fileChannel, HWND, int, int channel,
                        AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player) {
  if (!player || !path) return 1;
  if (!player->Channel(channel)) return 1;
  int result = 1;
  auto source = OpenChannelSource(pluginName, path, fileChannel, passwords, passwordCount, checkFlag, &result);
  if (!source) return result;
  return player->OpenNextFile(channel, std::move(source), path, fileChannel);
}

// 0 means the handle is gone and must not be used again. After 1 with a valid handle the player
// still exists.
int AVPLAY_CloseFile(CMulPlay* player) {
  if (!player) return 1;
  if (!player->CloseChannels()) {
    // A thread that did not end still uses the player: it is kept, never freed under it.
    GetLogFile()->WriteLog(kLogError, "AVPLAY_CloseFile: a thread did not end, the player is kept");
    return 1;
  }
  delete player;
  return 0;
}

int AVPLAY_StopFile(CMulPlay* player, int channel) { return player ? player->StopChannel(channel) : 1; }

// Counts filled slots, not slots: a Count() of 4 with slot 2 empty gives 3.
int AVPLAY_GetCount(CMulPlay* player) {
  if (!player) return 1;
  int n = 0;
  for (int i = 0; i < player->Count(); ++i) n += player->Channel(i) ? 1 : 0;
  return n;
}

int AVPLAY_Play(CMulPlay* player) { return player ? player->Play() : 1; }

int AVPLAY_Stop(CMulPlay* player) {
  if (!player) return 1;
  player->Stop();
  return 0;
}

// Pause gets 0 or 1, whatever non-zero value the host passes.
int AVPLAY_Pause(CMulPlay* player, int pause) { return player ? player->Pause(pause ? 1 : 0) : 1; }
int AVPLAY_PlayBack(CMulPlay* player, int backward) { return player ? player->PlayBack(backward) : 1; }
int AVPLAY_PlayIFore(CMulPlay* player) { return player ? player->JumpNextKeyFrame() : 1; }
int AVPLAY_PausePlayFrames(CMulPlay* player, int kind, int count) {
  return player ? player->PausePlayFrames(kind, count) : 1;
}
int AVPLAY_SetPlayRate(CMulPlay* player, int rateExponent) { return AVPLAY_SetPlayRateEx(player, rateExponent, 1); }
int AVPLAY_SetPlayRateEx(CMulPlay* player, int rateExponent, int rateMode) {
  return player ? player->SetRate(rateExponent, rateMode) : 1;
}
int AVPLAY_GetPlayRate(CMulPlay* player) { return player ? player->GetPlayRate() : 1; }
int AVPLAY_PlayOneByOne(int value) { return value == 0 ? 1 : 0; }

int AVPLAY_SetPlayTime(CMulPlay* player, int offsetMs) {
  return player ? player->SetPlayTime(static_cast<int64_t>(offsetMs)) : 1;
}

int AVPLAY_SetPlayTimeEx(CMulPlay* player, int, int64_t utcSeconds) {
  return player ? player->SetPlayTimeByUTCTime(utcSeconds) : 1;
}

// Microseconds become milliseconds: a clock 2500000 past BeginPts gives 2500. A clock at or before
// BeginPts gives 0, so the host does not see a negative time.
int AVPLAY_GetPlayTime(CMulPlay* player, int* outMs) {
  if (!player || !outMs) return 1;
  const int64_t clock = player->GetPlayPts();
  *outMs = clock > player->BeginPts() ? static_cast<int>((clock - player->BeginPts()) / 1000) : 0;
  return 0;
}

// Gives the clock itself, not the distance from the start, and 0 when it lies before BeginPts.
int AVPLAY_GetCurPlayPts(CMulPlay* player, int64_t* outPts) {
  if (!player || !outPts) return 1;
  const int64_t clock = player->GetPlayPts();
  *outPts = clock < player->BeginPts() ? 0 : clock;
  return 0;
}

int AVPLAY_SetPlayMsgCallback(CMulPlay* player, void* user, AVPLAY_PlayMsgCallBack fn) {
  if (!player) return 1;
  player->SetPlayMsgCallback(fn, user);
  return 0;
}

int AVPLAY_SetEndCallBack(CMulPlay* player, void* user, AVPLAY_EndCallBack fn) {
  if (!player) return 1;
  player->SetEndCallback(fn, user);
  return 0;
}

int AVPLAY_SetBFrameCallBack(CMulPlay* player, void* user, AVPLAY_BFrameCallBack fn) {
  if (!player) return 1;
  player->SetSideDataCallback(fn, user);
  return 0;
}

// Merges the channels into one answer: the earliest start and the longest single duration. Starts
// 100 and 90 with durations 60 and 50 give 90 and 60, not the span from first start to last end.
// The other fields are those of the first filled slot.
int AVPLAY_GetFileInfo(CMulPlay* player, AVFILEFileInfo_S* out) {
  if (!player || !out) return 1;
  bool first = true;
  for (int i = 0; i < player->Count(); ++i) {
    CPlayer* channel = player->Channel(i);
    if (!channel) continue;
    AVFILEFileInfo_S info{};
    channel->GetFileInfo(&info);
    if (first) {
      *out = info;
      first = false;
      continue;
    }
    if (info.llFirstTime < out->llFirstTime) {
      // The two start fields move together, so that stStart keeps describing llFirstTime.
      out->llFirstTime = info.llFirstTime;
      out->stStart = info.stStart;
    }
    if (info.nDuration > out->nDuration) out->nDuration = info.nDuration;
  }
  // first is still true when no slot was filled; *out is then untouched.
  return first ? 1 : 0;
}

int AVPLAY_GetFileInfoEx(CMulPlay* player, int channel, AVFILEFileInfo_S* out) {
  if (!player || !player->Channel(channel)) return 1;
  return player->Channel(channel)->GetFileInfo(out);
}
