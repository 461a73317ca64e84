// The group's mosaic settings and the decoded-picture callback it hands to
// its channels.
#include <algorithm>

#include "platform/Path.h"
#include "playcore/players/MulPlay.h"

int CMulPlay::SetMosaicFolder(const char* folder) {
  if (!folder) return 1;
  // The lock keeps a reader on another thread from seeing the string half assigned.
  CAutoLock guard(&m_mosaicLock);
  m_mosaicFolder = folder;
  return 0;
}

std::string CMulPlay::MosaicFolder() {
  CAutoLock guard(&m_mosaicLock);
  // Hosts may give the folder with "\" separators.
  return lunoq::NormalizePath(m_mosaicFolder);
}

// Works in whole megabits per second: a quality of 3 gives 3000000, if the cap allows it. Zero or
// less means the default.
int CMulPlay::MosaicBitRate() const {
  int quality = m_mosaicQuality.load();
  if (quality < 1) quality = kDefaultMosaicQuality;
  quality = std::min(quality, kMaxMosaicQuality);
  return quality * 1000000;
}

void CMulPlay::SetMosaicMsgCallback(MosaicMsgCallBack fn, void* user) { m_mosaicSlot.Set(fn, user); }

void CMulPlay::OnMosaicMsg(HWND window, int channel, int message, void* param) {
  m_mosaicSlot.Call(window, channel, message, param);
}

// Reaches the channels open at this moment and stores nothing in the group, so a channel added
// afterwards does not get the callback from here.
void CMulPlay::SetDecCallBack(void* user, DecCallBack fn) {
  CAutoLock guard(&m_channelLock);
  for (int i = 0; i < m_count; ++i)
    if (m_channels[i]) m_channels[i]->Mosaic().SetDecCallBack(user, fn);
}
