/*
 * Plays up to sixteen channels against one shared clock held in microseconds. OpenFile fills the
 * slots and the group's begin and end, and Play then starts a thread that takes at most one queued
 * command per turn, checks for the end and advances the clock. Host calls mostly just push a Cmd,
 * so their effect comes later, on that thread. Channels offer the pts of their pictures through
 * SetPlayPtsByPlayers, which corrects the clock unless a seek is pending. Closing stops the
 * threads first and frees a channel only when nothing can still be using it.
 */
#include "playcore/players/MulPlay.h"

#include <algorithm>

#include "helper/HostCallScope.h"
#include "helper/LogFile.h"

CMulPlay::CMulPlay(IPlayClock* clock) : m_clockSource(clock ? clock : CRealPlayClock::Instance()) {}

CMulPlay::~CMulPlay() {
  ReleaseAfterLostThreads([this] { return CloseChannels(); }, "CMulPlay::~CMulPlay");
}

int CMulPlay::OpenFile(std::vector<ChannelOpen> channels) {
  if (channels.empty()) return 1;
  // Entries past the sixteenth are ignored; their sources are freed with the vector.
  const int count = static_cast<int>(channels.size() > kMaxChannels ? kMaxChannels : channels.size());
  m_count = count;
  m_sideDataChannel = -1;
  int result = 1;
  bool any = false;
  for (int j = 0; j < count; ++j) {
    if (!channels[j].source) {
      result = channels[j].openResult;
      continue;
    }
    auto* player = new CPlayer(this, j, m_clockSource);
    player->SetSound(std::move(channels[j].sound));
    const int rc =
        player->OpenFile(std::move(channels[j].source), std::move(channels[j].output), channels[j].path.c_str());
    if (rc != 0) {
      delete player;
      result = rc;
      continue;
    }
    m_channels[j] = player;
    AVFILEFileInfo_S info{};
    player->GetFileInfo(&info);
    GetLogFile()->WriteLog(kLogInfo, "starttime %lld, index: %d", static_cast<long long>(info.llFirstTime), j);
    // The first channel that opens sets the begin outright, since the initial 0 would otherwise
    // win over any positive start time; later ones can only lower it.
    if (!any || info.llFirstTime < m_beginPts) m_beginPts = info.llFirstTime;
    // A duration of a day or more counts as unknown and does not extend the group's end. Otherwise
    // a start of 5,000,000 with 2000 ms ends at 7,000,000.
    if (info.nDuration < kNoDurationMs) {
      const int64_t end =
          ClampedPts(static_cast<__int128>(info.llFirstTime) + static_cast<int64_t>(info.nDuration) * 1000);
      if (end > m_endPts) m_endPts = end;
    }
    any = true;
  }
  // One open channel is enough for success; otherwise the error of the last channel that failed is
  // returned.
  return any ? 0 : result;
}

int CMulPlay::OpenNextFile(int channel, std::unique_ptr<IChannelSource> source, const char* path, int fileChannel) {
  GetLogFile()->WriteLog(kLogInfo, " 00000 CMulPlay::OpenNextFile nFileIndex:%d, nChn:%d, file:%s", channel,
                         fileChannel, path ? path : "");
  CPlayer* player = Channel(channel);
  // An empty slot is a failure for every channel number, channel 0 included.
  if (!player) return 1;
  GetLogFile()->WriteLog(kLogInfo, " 11111 CMulPlay::OpenNextFile nFileIndex:%d, nChn:%d, file:%s", channel,
                         fileChannel, path ? path : "");
  return player->OpenNextFile(std::move(source), path);
}

// Returns 0 once the group thread has started and 1 when an earlier one could not be stopped or
// the start failed. The clock goes back to the group's begin before either is known.
int CMulPlay::Play() {
  m_paused = 0;
  m_backward = 0;
  {
    CAutoLock guard(&m_rateLock);
    m_rateExponent = 0;
  }
  m_endFired = 0;
  SetClock(m_beginPts);
  if (GroupThreadStillLost()) {
    GetLogFile()->WriteLog(kLogError, "CMulPlay::Play: an earlier group thread still runs, not restarted");
    return 1;
  }
  if (m_thread.IsThreadHeld()) {
    m_thread.StopEvent().Set();
    if (m_thread.StopThread(kStopWaitMs) != 1) {
      GetLogFile()->WriteLog(kLogError, "CMulPlay::Play: group thread did not end, not restarted");
      m_groupThreadLost = true;
      return 1;
    }
  }
  // Commands queued before the start are dropped; a dropped seek no longer
  // holds the clock back from the channels' pictures.
  for (const Cmd& dropped : m_commands.TakeAll()) {
    if (dropped.id == CMD_SEEK) --m_pendingSeeks;
  }
  m_resyncQueued = false;
  // Announced before the thread exists and balanced by ThreadEnds at the end of ThreadProc, or
  // just below when the start fails.
  m_clockSource->ThreadStarts();
  if (m_thread.StartThread(&CMulPlay::ThreadEntry, this)) return 0;
  m_clockSource->ThreadEnds();
  return 1;
}

void CMulPlay::Stop() {
  m_paused = 0;
  m_backward = 0;
  // Every channel is asked to stop before the group thread is awaited, because that thread stops
  // the channels one after another on its way out and must fit this into kStopWaitMs.
  for (int i = 0; i < m_count; ++i) {
    if (m_channels[i]) m_channels[i]->RequestStop();
  }
  if (GroupThreadStillLost()) return;
  if (m_thread.IsThreadHeld()) {
    m_thread.StopEvent().Set();
    if (m_thread.StopThread(kStopWaitMs) != 1) {
      // The group thread still uses the channels: leave them to it.
      GetLogFile()->WriteLog(kLogError, "CMulPlay::Stop: group thread left running");
      m_groupThreadLost = true;
      return;
    }
  }
  // Needed when no group thread was held, as nothing else has then stopped the channels.
  for (int i = 0; i < m_count; ++i) {
    if (m_channels[i]) m_channels[i]->StopThread();
  }
}

// Clears the flag once the detached thread has ended, so a later Play, Stop or close can go ahead
// normally.
bool CMulPlay::GroupThreadStillLost() {
  // A group thread detached by an earlier stop uses the channels until its work returns.
  if (m_groupThreadLost && m_thread.HasEnded()) m_groupThreadLost = false;
  return m_groupThreadLost;
}

bool CMulPlay::CloseChannels() {
  Stop();
  // The host may free its user values once the close has returned: no
  // callback starts from here on, even on a thread left running.
  CloseCallbacks();
  // A group thread left running still reads m_channels, so no channel may be freed yet; the caller
  // has to keep this object and close again later.
  if (m_groupThreadLost) return false;
  bool all = true;
  // ReleaseChannel stands on the left of && so that it runs for every slot, even after one has
  // failed.
  for (int i = 0; i < m_count; ++i) all = ReleaseChannel(i) && all;
  return all;
}

void CMulPlay::CloseCallbacks() {
  m_endSlot.Close();
  m_playMsgSlot.Close();
  m_sideDataSlot.Close();
  m_mosaicSlot.Close();
  for (int i = 0; i < m_count; ++i) {
    if (m_channels[i]) m_channels[i]->Mosaic().CloseCallbacks();
  }
}

bool CMulPlay::ReleaseChannel(int index) {
  CPlayer* player = m_channels[index];
  if (!player) return true;
  if (!player->CloseFile()) {
    // Its thread still runs and uses the object and this group's callbacks' data: it stays in its
    // slot, so that a later close frees it once the thread has ended.
    GetLogFile()->WriteLog(kLogError, "CMulPlay::ReleaseChannel: channel %d kept, its thread did not end", index);
    return false;
  }
  m_channels[index] = nullptr;
  delete player;
  return true;
}

int CMulPlay::Pause(int pause) {
  // m_paused changes when the group thread executes the command, not here, so a pause still in the
  // queue is not seen by this test.
  if (pause == m_paused.load()) return 1;
  m_commands.Push(Cmd{CMD_PAUSE, pause, 0});
  return 0;
}

int CMulPlay::SetRate(int exponent, int mode) {
  m_commands.Push(Cmd{CMD_SET_RATE, exponent, mode});
  return 0;
}

int CMulPlay::PlayBack(int backward) {
  m_commands.Push(Cmd{CMD_PLAY_BACK, backward ? 1 : 0, 0});
  return 0;
}

int CMulPlay::JumpNextKeyFrame() {
  m_commands.Push(Cmd{CMD_PLAY_IFORE, 0, 0});
  return 0;
}

int CMulPlay::StopChannel(int channel) {
  if (channel < 0 || channel >= m_count) return 1;
  // Gives up the side data role if this channel holds it, so that the next channel to deliver side
  // data can claim it in OnBFrame.
  int expected = channel;
  m_sideDataChannel.compare_exchange_strong(expected, -1);
  m_commands.Push(Cmd{CMD_STOP_CHANNEL, channel, 0});
  return 0;
}

int CMulPlay::SetPlayTime(int64_t offsetMs) {
  // Raised before the push: from this moment channel offers are refused, and the count drops again
  // when the command is executed or discarded. With a begin of 5,000,000, an offset of 90,000 ms
  // gives the target 95,000,000.
  ++m_pendingSeeks;
  const int64_t target = m_beginPts + offsetMs * 1000;
  m_commands.Push(Cmd{CMD_SEEK, target, target});
  return 0;
}

int CMulPlay::SetPlayTimeByUTCTime(int64_t seconds) {
  ++m_pendingSeeks;
  const int64_t target = seconds * 1000000;
  m_commands.Push(Cmd{CMD_SEEK, target, target});
  GetLogFile()->WriteLog(kLogError, "CMulPlay::SetPlayTimeByUTCTime %lld", static_cast<long long>(target));
  return 0;
}

int CMulPlay::PausePlayFrames(int kind, int count) {
  // Stepping is accepted only while already paused; the group thread tests this again, since a
  // resume may be ahead in the queue.
  if (!m_paused.load()) return 1;
  m_commands.Push(Cmd{CMD_STEP_FRAMES, kind, count});
  return 0;
}

void CMulPlay::SetEndCallback(PlayEndCallBack fn, void* user) { m_endSlot.Set(fn, user); }

void CMulPlay::SetPlayMsgCallback(PlayMsgCallBack fn, void* user) { m_playMsgSlot.Set(fn, user); }

void CMulPlay::SetSideDataCallback(BFrameCallBack fn, void* user) { m_sideDataSlot.Set(fn, user); }

void CMulPlay::SetClock(int64_t pts) {
  CAutoLock guard(&m_clockLock);
  m_clock = pts;
}

int64_t CMulPlay::GetPlayPts() {
  CAutoLock guard(&m_clockLock);
  return m_clock;
}

int CMulPlay::GetPlayRate() {
  CAutoLock guard(&m_rateLock);
  return m_rateExponent;
}

int CMulPlay::GetRateMode() {
  CAutoLock guard(&m_rateLock);
  return m_rateMode;
}

uint32_t CMulPlay::ThreadEntry(void* self) {
  static_cast<CMulPlay*>(self)->ThreadProc();
  return 0;
}

void CMulPlay::StartChannels() {
  for (int i = 0; i < m_count; ++i) {
    if (m_channels[i]) m_channels[i]->RewindAndStart();
  }
}

void CMulPlay::StopChannels() {
  for (int i = 0; i < m_count; ++i) {
    if (m_channels[i]) m_channels[i]->StopThread();
  }
  m_paused = 0;
  m_backward = 0;
}

void CMulPlay::ThreadProc() {
  // The clock channel is chosen here, not by whichever channel thread runs
  // first: the longest open channel while the channels start, then the
  // longest of those that started.
  m_clockChannel = ChooseClockChannel(false);
  StartChannels();
  m_clockChannel = ChooseClockChannel(true);
  ResetTickBase();
  bool wasPaused = m_paused.load() != 0;
  // Wait ends the loop when the stop event is set; otherwise each turn lasts about 10 ms. One
  // command per turn means that ten queued commands need roughly 100 ms.
  while (!m_clockSource->Wait(m_thread.StopEvent(), 10)) {
    Cmd cmd;
    if (m_commands.Pop(&cmd)) ExecuteCommand(cmd);
    if (m_paused.load()) {
      wasPaused = true;
      continue;
    }
    // The first turn after a pause restarts the tick base; without this the whole paused time
    // would be added to the clock at once.
    if (wasPaused) {
      wasPaused = false;
      ResetTickBase();
    }
    // Reaching the end leaves the loop and stops all channels, but only once CheckEnd has
    // delivered the end callback.
    if (CheckEnd()) break;
    AdvanceClock();
  }
  StopChannels();
  m_clockChannel = -1;
  m_clockSource->ThreadEnds();
}

void CMulPlay::ExecuteCommand(const Cmd& cmd) {
  switch (cmd.id) {
    case CMD_PLAY_BACK:
      // The channels are restarted only on a real change of direction.
      if (cmd.param1 != m_backward.load()) {
        m_backward = static_cast<int>(cmd.param1);
        for (int i = 0; i < m_count; ++i) {
          if (m_channels[i]) m_channels[i]->Start(m_backward.load());
        }
      }
      break;
    case CMD_PLAY_IFORE: {
      CPlayer* first = nullptr;
      for (int i = 0; i < m_count; ++i) {
        if (!m_channels[i]) continue;
        m_channels[i]->JumpNextKeyFrame();
        if (!first) first = m_channels[i];
      }
      // The clock follows the first open channel, read after every channel has been told to jump.
      if (first) SetClock(first->CurrentPts());
      break;
    }
    case CMD_STOP_CHANNEL:
      if (CPlayer* player = Channel(static_cast<int>(cmd.param1))) player->Stop();
      m_clockChannel = ChooseClockChannel(true);
      break;
    case CMD_CHOOSE_CLOCK_CHANNEL:
      m_clockChannel = ChooseClockChannel(true);
      break;
    case CMD_PAUSE:
      m_paused = static_cast<int>(cmd.param1);
      for (int i = 0; i < m_count; ++i) {
        if (m_channels[i]) m_channels[i]->Pause(m_paused.load());
      }
      if (!m_backward.load()) {
        for (int i = 0; i < m_count; ++i) {
          if (m_channels[i]) m_channels[i]->PauseSound(m_paused.load());
        }
      }
      break;
    case CMD_SET_RATE: {
      {
        CAutoLock guard(&m_rateLock);
        // Returning from fast play to normal speed queues a resync, which restarts the tick base
        // on a later turn.
        if (m_rateExponent > 0 && cmd.param1 == 0) QueueResync();
        m_rateExponent = static_cast<int>(cmd.param1);
        m_rateMode = static_cast<int>(cmd.param2);
      }
      // The sound plays at normal speed only.
      if (!m_backward.load()) {
        for (int i = 0; i < m_count; ++i) {
          if (m_channels[i]) m_channels[i]->SetSoundRunning(cmd.param1 == 0);
        }
      }
      break;
    }
    // Sends every open channel to the target, then sets the clock. If all of them report their
    // end, the clock is held at the group's end, and likewise at its begin; otherwise it takes the
    // target itself. In a group ending at 60 s, a seek to 95 s that puts every channel at its end
    // leaves the clock at 60 s.
    case CMD_SEEK: {
      bool allEnd = true;
      bool allBegin = true;
      bool any = false;
      for (int i = 0; i < m_count; ++i) {
        if (!m_channels[i]) continue;
        m_channels[i]->PostSeek(cmd.param1);
        any = true;
        allEnd = allEnd && m_channels[i]->EndReached();
        allBegin = allBegin && m_channels[i]->BeginReached();
      }
      if (any && allEnd) SetClock(m_endPts);
      else if (any && allBegin) SetClock(m_beginPts);
      else SetClock(cmd.param1);
      // Lowered only after the clock holds its new value, so no channel offer can slip in between
      // and be overwritten.
      --m_pendingSeeks;
      break;
    }
    case CMD_RESYNC_CLOCK:
      m_resyncQueued = false;
      ResetTickBase();
      break;
    case CMD_STEP_FRAMES: {
      if (!m_paused.load() || m_backward.load()) break;
      // All steps are posted first and awaited afterwards, so the channels work in parallel. Each
      // wait is limited to kStepWaitMs, and the replies live in a member array, which outlasts
      // this call if a channel is late.
      std::vector<lunoq::Event*> waits;
      for (int i = 0; i < m_count; ++i) {
        if (!m_channels[i]) continue;
        // Leaves only the posting loop; steps already posted are still awaited below.
        if (CheckEnd()) break;
        if (m_channels[i]->EndReached()) {
          m_channels[i]->Refresh();
          continue;
        }
        waits.push_back(
            m_channels[i]->PostStep(static_cast<int>(cmd.param1), static_cast<int>(cmd.param2), &m_stepReplies[i]));
      }
      for (lunoq::Event* done : waits) {
        if (!done->Wait(kStepWaitMs))
          GetLogFile()->WriteLog(kLogError, "CMulPlay::ExecuteCommand: a channel did not finish its step in time");
      }
      break;
    }
    default:
      break;
  }
}

void CMulPlay::ResetTickBase() {
  // Channel threads restart the tick base with their clock offers.
  CAutoLock guard(&m_clockLock);
  m_tickBase = m_clockSource->NowMs();
}

// Adds the time since the last tick, scaled by the rate: 10 ms at exponent 2 moves the clock by
// 40,000 microseconds, at exponent -1 by 5,000. The rate is read first, so m_rateLock is not taken
// while m_clockLock is held.
void CMulPlay::AdvanceClock() {
  const bool backward = m_backward.load() != 0;
  const int n = GetPlayRate();
  CAutoLock guard(&m_clockLock);
  const int64_t now = m_clockSource->NowMs();
  // Only the low 32 bits of the difference count, so a millisecond counter that wraps still works:
  // from 4294967290 to 4 gives 10.
  const int64_t elapsed = ScaleByRate(static_cast<int32_t>(static_cast<uint32_t>(now - m_tickBase)), n);
  m_tickBase = now;
  if (!backward) {
    m_clock = ClampedPts(static_cast<__int128>(m_clock) + elapsed * 1000);
    return;
  }
  // Backwards the clock runs down to the group's beginning, and the
  // channels show their key pictures as it reaches them.
  if (m_clock > m_beginPts) m_clock = std::max(m_beginPts, ClampedPts(static_cast<__int128>(m_clock) - elapsed * 1000));
}

// The end needs both the clock at the group's limit for the current direction and every open
// channel at its own. Whenever either fails, m_endFired is cleared, so the callback can fire again
// after a seek back.
int CMulPlay::CheckEnd() {
  const bool backward = m_backward.load() != 0;
  const int64_t clock = GetPlayPts();
  if (backward ? clock > m_beginPts : clock < m_endPts) {
    m_endFired = 0;
    return 0;
  }
  for (int i = 0; i < m_count; ++i) {
    if (!m_channels[i]) continue;
    if (backward ? !m_channels[i]->BeginReached() : !m_channels[i]->EndReached()) {
      m_endFired = 0;
      return 0;
    }
  }
  // m_endFired prevents a second callback when a step command has already announced this end. It
  // stays 0 while the slot's call reports false, and the group thread then keeps running.
  if (m_endFired == 0 && m_endSlot.Call(0)) m_endFired = 1;
  return m_endFired;
}

int CMulPlay::GetLongestChannel() {
  const int chosen = m_clockChannel.load();
  if (Channel(chosen)) return chosen;
  return ChooseClockChannel(true);
}

// The comparison is strict, so equal durations go to the lower index: 60000, 90000, 90000 picks
// channel 1. Starting from -1 lets a channel of duration 0 win too.
int CMulPlay::ChooseClockChannel(bool startedOnly) {
  int best = -1;
  int first = -1;
  int bestDuration = -1;
  for (int i = 0; i < m_count; ++i) {
    if (!m_channels[i]) continue;
    if (first < 0) first = i;
    const bool candidate = startedOnly ? m_channels[i]->IsRunning() : m_channels[i]->IsOpen();
    if (candidate && m_channels[i]->DurationMs() > bestDuration) {
      best = i;
      bestDuration = m_channels[i]->DurationMs();
    }
  }
  return best >= 0 ? best : first;
}

int64_t CMulPlay::GetLongestBeginPts() {
  const int index = GetLongestChannel();
  return index >= 0 ? m_channels[index]->FileBeginPts() : 0;
}

// Returns 1 when the offered pts became the clock, else 0. Backwards, only a pts below the clock
// is taken. At normal rate only the clock channel counts, and it may move the clock either way. At
// other rates any channel may hold the clock back but not push it on: at 10,000,000 an offer of
// 9,800,000 is taken and 10,200,000 refused.
int CMulPlay::SetPlayPtsByPlayers(int channel, int64_t pts) {
  if (pts == 0 || !Channel(channel) || m_pendingSeeks.load() > 0) return 0;
  // A picture from before a seek the channel has yet to execute.
  if (m_channels[channel]->SeekQueued()) return 0;
  if (m_backward.load()) {
    if (pts >= GetPlayPts()) return 0;
  } else if (GetPlayRate() == 0) {
    if (channel != GetLongestChannel()) return 0;
  } else if (pts > GetPlayPts()) {
    return 0;
  }
  {
    // The clock restarts from the offered picture now: a resync left to the
    // group thread's next turn would drop the time until then.
    CAutoLock guard(&m_clockLock);
    // Both values change under one lock; otherwise AdvanceClock could add time from before this
    // picture.
    m_clock = pts;
    m_tickBase = m_clockSource->NowMs();
  }
  GetLogFile()->WriteLog(kLogInfo, "CMulPlay::SetPlayPtsByPlayers BegPts=%lld, PlayPts=%lld\n",
                         static_cast<long long>(m_beginPts), static_cast<long long>(pts));
  return 1;
}

void CMulPlay::OnPlayMsg(int channel, int message, int param) {
  CHostCallScope::Call([this, channel, message, param] { m_playMsgSlot.Call(channel, message, param); });
}

void CMulPlay::OnBFrame(int channel, const uint8_t* data, int length, int64_t pts) {
  int expected = -1;
  // The first channel to deliver claims the role and frames of the others are dropped. When the
  // exchange fails, expected receives the current owner, so the second test lets the owner
  // through.
  if (!m_sideDataChannel.compare_exchange_strong(expected, channel) && expected != channel) return;
  const auto value = static_cast<uint64_t>(pts);
  // The callback takes the pts as two 32-bit halves: 5,000,000,000 becomes high 1 and low
  // 705,032,704.
  const auto low = static_cast<unsigned>(value & 0xffffffffu);
  const auto high = static_cast<unsigned>(value >> 32);
  // Outside a host call scope the callback runs right here, so the channel's buffer can be passed
  // without a copy.
  if (!CHostCallScope::Active()) {
    m_sideDataSlot.Call(channel, static_cast<const void*>(data), length, low, high);
    return;
  }
  // The frame's buffer is the channel's own: the queued call keeps a copy.
  std::vector<uint8_t> copy(data, data + std::max(length, 0));
  CHostCallScope::Call([this, channel, copy = std::move(copy), low, high] {
    m_sideDataSlot.Call(channel, static_cast<const void*>(copy.data()), static_cast<int>(copy.size()), low, high);
  });
}

int CMulPlay::ReadFirstGPSInfo(int channel, int maxFrames, void* outGps) {
  CPlayer* player = Channel(channel);
  if (!player || !player->IsOpen()) return 1;
  int64_t pts = 0;
  const int rc = player->Capture().ReadFirstGPSInfo(maxFrames, outGps, &pts);
  // The clock moves only when a section was found, and at once, without passing through the
  // command queue.
  if (rc == 0) SetClock(pts);
  GetLogFile()->WriteLog(kLogInfo, "CMulPlay::ReadFirstGPSInfo BegPts=%lld, PlayPts=%lld\n",
                         static_cast<long long>(m_beginPts), static_cast<long long>(GetPlayPts()));
  return rc;
}
