// The group player's sound, display and added-channel operations.
#include "helper/HostCallScope.h"
#include "helper/LogFile.h"
#include "playcore/players/MulPlay.h"

// The exchange lets through only the caller that turns the flag on, so repeated requests do not
// pile up in the queue.
void CMulPlay::QueueResync() {
  if (!m_resyncQueued.exchange(true)) m_commands.Push(Cmd{CMD_RESYNC_CLOCK, 0, 0});
}

int CMulPlay::OpenNewFile(ChannelOpen channel, int* outChannel) {
  CAutoLock guard(&m_channelLock);
  const int index = m_count.load();
  if (index >= kMaxChannels) return 1;
  // Written before the open is tried, so the caller learns the slot number even on failure. A
  // failed open leaves the slot free for the next call.
  if (outChannel) *outChannel = index;
  if (!channel.source) return channel.openResult;
  auto* player = new CPlayer(this, index, m_clockSource);
  player->SetSound(std::move(channel.sound));
  const int rc = player->OpenFile(std::move(channel.source), std::move(channel.output), channel.path.c_str());
  if (rc != 0) {
    delete player;
    return rc;
  }
  AVFILEFileInfo_S info{};
  player->GetFileInfo(&info);
  GetLogFile()->WriteLog(kLogInfo, "starttime %lld, index: %d", static_cast<long long>(info.llFirstTime), index);
  if (info.nDuration < kNoDurationMs) {
    // Durations are in milliseconds and time stamps in microseconds. The cast comes first because
    // 32-bit arithmetic would overflow beyond about 35 minutes.
    const int64_t end = info.llFirstTime + static_cast<int64_t>(info.nDuration) * 1000;
    if (end > m_endPts) m_endPts = end;
  }
  // The slot is filled before the count grows, because PlaySound and the loops after it walk up to
  // m_count without taking the channel lock.
  m_channels[index] = player;
  m_count = index + 1;
  player->Start(0);
  // A longer channel may take over the clock; the group thread decides.
  m_commands.Push(Cmd{CMD_CHOOSE_CLOCK_CHANNEL, 0, 0});
  return 0;
}

int CMulPlay::PlaySound(int channel) {
  // Checked before the loop, so a bad channel number leaves the current sound playing.
  if (!Channel(channel)) return 1;
  for (int i = 0; i < m_count; ++i) {
    if (!m_channels[i]) continue;
    if (i == channel) m_channels[i]->PlaySound();
    else m_channels[i]->StopSound();
  }
  return 0;
}

int CMulPlay::StopSound() {
  for (int i = 0; i < m_count; ++i) {
    if (m_channels[i]) m_channels[i]->StopSound();
  }
  return 0;
}

int CMulPlay::SetVolume(int volume) {
  for (int i = 0; i < m_count; ++i) {
    // Only the low 16 bits reach the channels: 0x12345 is passed on as 0x2345.
    if (m_channels[i]) m_channels[i]->SetVolume(volume & 0xffff);
  }
  return 0;
}

int CMulPlay::PlayFirstFrame() {
  for (int i = 0; i < m_count; ++i) {
    if (m_channels[i]) m_channels[i]->PostShowFirst();
  }
  return 0;
}

void CMulPlay::SetMsgInitDraw(HWND window, uint32_t message) {
  CAutoLock guard(&m_msgLock);
  m_initDrawWindow = window;
  m_initDrawMessage = message;
}

void CMulPlay::PostInitDraw(int channel) {
  HWND window;
  uint32_t message;
  {
    // Window and message are copied together so they match, and the lock is released before the
    // host is called.
    CAutoLock guard(&m_msgLock);
    window = m_initDrawWindow;
    message = m_initDrawMessage;
  }
  CHostCallScope::Call([window, message, channel] {
    if (lunoq::IsWindow(window)) window->PostMessage(message, static_cast<uintptr_t>(channel), 0);
  });
}
