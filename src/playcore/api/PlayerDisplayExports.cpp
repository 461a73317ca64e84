// The AVPLAY_ exports of a player's display, sound and information, and the
// added channel.
#include <cstring>

#include "playcore/players/EngineChannel.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"

namespace {

// The channel of an open slot, else null.
CPlayer* OpenChannel(CMulPlay* player, int channel) { return player ? player->Channel(channel) : nullptr; }

// The player must not be null: unlike OpenChannel, this does not test it, so the callers do.
CPlayer* FirstOpenChannel(CMulPlay* player) {
  for (int i = 0; i < player->Count(); ++i) {
    if (CPlayer* channel = player->Channel(i)) return channel;
  }
  return nullptr;
}

}  // namespace

// Adds a channel to a player that already exists. The new channel takes the index Count(), so a
// player with 2 slots gets slot 2, and the opened channel is moved into the player.
int AVPLAY_OpenNewFile(const char* pluginName, const char* path, int fileChannel, HWND window, int, int* outChannel,
                       AVFILEPassword_S* passwords, int passwordCount, int checkFlag, CMulPlay* player) {
  if (!player || !path) return 1;
  // Tested before OpenEngineChannel, so that a full player does not open a recording it cannot
  // take.
  if (player->Count() >= CMulPlay::kMaxChannels) return 1;
  ChannelOpen open =
      OpenEngineChannel(pluginName, path, fileChannel, window, player->Count(), passwords, passwordCount, checkFlag);
  return player->OpenNewFile(std::move(open), outChannel);
}

int AVPLAY_PlayFirstFrame(CMulPlay* player) { return player ? player->PlayFirstFrame() : 1; }

int AVPLAY_SeekPlay(CMulPlay* player, int value) {
  if (!player) return 1;
  player->SetSeekPlayValue(value);
  return 0;
}

int AVPLAY_SetVideoGroupPlayMode(CMulPlay* player, int mode) {
  if (!player) return 1;
  player->SetGroupPlayMode(mode);
  return 0;
}

// Reaches the outputs that exist at this moment; slots without a channel or an output are passed
// over and the result is still 0. This call stores nothing for channels opened later.
int AVPLAY_SetDisplayCallBack(CMulPlay* player, void* user, AVSHOW_DisplayCB fn) {
  if (!player) return 1;
  for (int i = 0; i < player->Count(); ++i) {
    if (CPlayer* channel = player->Channel(i)) {
      if (channel->Output()) channel->Output()->SetDisplayCB(reinterpret_cast<intptr_t>(user), fn);
    }
  }
  return 0;
}

int AVPLAY_SetMsgInitDraw(CMulPlay* player, HWND window, uint32_t message) {
  if (!player) return 1;
  player->SetMsgInitDraw(window, message);
  return 0;
}

int AVPLAY_AdjustedWnd(CMulPlay* player) {
  if (!player) return 1;
  for (int i = 0; i < player->Count(); ++i) {
    if (CPlayer* channel = player->Channel(i)) {
      if (channel->Output()) channel->Output()->AdjustedWnd();
    }
  }
  return 0;
}

// A missing channel and a missing output both give 1; otherwise the result is the output's own.
int AVPLAY_SetPlayRect(CMulPlay* player, int channel, const RECT* sourceRect) {
  CPlayer* one = OpenChannel(player, channel);
  if (!one || !one->Output()) return 1;
  return one->Output()->SetPlayRect(sourceRect);
}

int AVPLAY_SetMirrorMode(CMulPlay* player, int channel, int mode) {
  CPlayer* one = OpenChannel(player, channel);
  if (!one || !one->Output()) return 1;
  return one->Output()->SetMirrorMode(mode);
}

// channelFlags is indexed by slot, so it needs an entry for each slot below Count(): {1, 0, 1}
// changes channels 0 and 2 and leaves 1 as it is.
int AVPLAY_SetVideoSHParam(const int* channelFlags, CMulPlay* player, int saturation, int hue, int brightness,
                           int contrast) {
  if (!player || !channelFlags) return 1;
  for (int i = 0; i < player->Count(); ++i) {
    CPlayer* channel = player->Channel(i);
    if (channel && channelFlags[i] && channel->Output())
      channel->Output()->SetColorParams(saturation, hue, brightness, contrast);
  }
  return 0;
}

int AVPLAY_ShowOSDText(CMulPlay* player, int channel, int line, const char* text, int x, int y, int anchor,
                       COLORREF colour) {
  if (!player) return 1;
  // One named channel must exist and have an output, else the caller gets 1. With -1 the text goes
  // to the outputs there are, and the result is 0 even if there are none.
  if (channel != -1) {
    CPlayer* one = OpenChannel(player, channel);
    if (!one || !one->Output()) return 1;
    one->Output()->SetOSDText(line, text, x, y, anchor, colour);
    return 0;
  }
  for (int i = 0; i < player->Count(); ++i) {
    CPlayer* each = player->Channel(i);
    if (each && each->Output()) each->Output()->SetOSDText(line, text, x, y, anchor, colour);
  }
  return 0;
}

int AVPLAY_ShowGps(CMulPlay* player, int channel, int show) {
  if (!player) return 1;
  // Channel -1 stands for all channels. The flag is set on the channel itself, so it needs no
  // output, unlike the OSD text.
  if (channel == -1) {
    for (int i = 0; i < player->Count(); ++i) {
      if (CPlayer* each = player->Channel(i)) each->SetShowGps(show);
    }
    return 0;
  }
  CPlayer* one = OpenChannel(player, channel);
  if (one) one->SetShowGps(show);
  return 1;
}

int AVPLAY_PlaySound(CMulPlay* player, int channel) { return player ? player->PlaySound(channel) : 1; }
int AVPLAY_StopSound(CMulPlay* player) { return player ? player->StopSound() : 1; }
int AVPLAY_SetVolume(CMulPlay* player, int volume) { return player ? player->SetVolume(volume) : 1; }

int AVPLAY_SetAudioPlayMode(CMulPlay* player, int mode) {
  if (!player) return 1;
  player->SetAudioPlayMode(mode);
  return 0;
}

int AVPLAY_SetAudioMaxDelayTime(CMulPlay* player, int ms) {
  if (!player) return 1;
  player->SetAudioMaxDelayMs(ms);
  return 0;
}

// A null player needs no test of its own, as OpenChannel turns it into a null channel.
int AVPLAY_GetVideoParam(CMulPlay* player, int channel, AVFILEVideoParam_S* out) {
  CPlayer* one = OpenChannel(player, channel);
  if (!one || !out) return 1;
  return one->GetVideoParam(out);
}

int AVPLAY_GetVideoSize(CMulPlay* player, int channel, int* width, int* height) {
  CPlayer* one = OpenChannel(player, channel);
  if (!one) return 1;
  one->GetVideoSize(width, height);
  return 0;
}

int AVPLAY_GetAudioParam(CMulPlay* player, int channel, int* out) {
  CPlayer* one = OpenChannel(player, channel);
  if (!one || !out) return 1;
  return one->GetAudioParam(out);
}

// The first filled slot answers for the whole player. If that channel has no source the call gives
// 1, without looking at later channels; AVPLAY_GetIOName follows the same path.
int AVPLAY_GetTerminalInfo(CMulPlay* player, AVFILETerminalInfo_S* out) {
  if (!player || !out) return 1;
  CPlayer* first = FirstOpenChannel(player);
  if (!first || !first->Source()) return 1;
  return first->Source()->GetTerminalInfo(out);
}

int AVPLAY_GetIOName(CMulPlay* player, AVFILEIOName_S* out) {
  if (!player || !out) return 1;
  CPlayer* first = FirstOpenChannel(player);
  if (!first || !first->Source()) return 1;
  return first->Source()->GetIOName(out);
}
