// The AVPLAY_ exports of decoded pictures and the mosaic output.
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"

// A null player answers 1; otherwise 0 says only that the values were passed on, since the
// setter's own outcome is not reported.
int AVPLAY_SetDecCallBack(CMulPlay* player, void* user, AVPLAY_DecCallBack fn) {
  if (!player) return 1;
  player->SetDecCallBack(user, fn);
  return 0;
}

int AVPLAY_SetMosaicEnable(CMulPlay* player, int enable) {
  if (!player) return 1;
  player->SetMosaicEnable(enable);
  return 0;
}

// The answer for a non-null player is whatever SetMosaicFolder returns, so 0 is not fixed here as
// it is in the other setters.
int AVPLAY_SetMosaicVideoOutputPath(CMulPlay* player, const char* folder) {
  if (!player) return 1;
  return player->SetMosaicFolder(folder);
}

int AVPLAY_SetMosaicVideoOutputQuality(CMulPlay* player, int quality) {
  if (!player) return 1;
  player->SetMosaicQuality(quality);
  return 0;
}

// The export takes user before fn, but the player's method takes fn first.
int AVPLAY_SetMosaicMsgCallback(CMulPlay* player, void* user, AVPLAY_MosaicMsgCallBack fn) {
  if (!player) return 1;
  player->SetMosaicMsgCallback(fn, user);
  return 0;
}
