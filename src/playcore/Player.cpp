/*
 * Plays one channel of a group on its own thread. Frames go from the source into a raw list and an
 * audio list, and pictures leave the raw list for the output when the group's clock makes them
 * due. Seeks, steps and flushes reach the thread as queued commands, while calls that change the
 * source directly take the hold and then m_stepLock. A shown picture may in turn move the group's
 * clock. Picture times are in microseconds and the play clock is in milliseconds, so differences
 * are divided by 1000 before they are compared.
 */
#include "playcore/Player.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "helper/LogFile.h"
#include "playcore/MulPlay.h"
#include "platform/SystemTime.h"

namespace {

// Compared with whole milliseconds, so a lag of 60000 ms or more makes the player seek instead of
// catching up picture by picture.
constexpr int64_t kFarBehindMs = 59999;
// From this lead on, IsFrameDue asks the group to move its clock to the picture rather than wait
// out the gap.
constexpr int64_t kFarAheadMs = 3000;
constexpr int64_t kDueWindowMs = 50;
// A recorder file's picture at most this far after the clock is due.
constexpr int64_t kDatEarlyWindowMs = 15;
constexpr int64_t kDatEarlyWindowUs = kDatEarlyWindowMs * 1000;
constexpr size_t kGrowStep = 4096;

bool IsPicture(int kind) { return kind == 0 || kind == 1 || kind == 4 || kind == 5; }

int64_t Int64Abs(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

int64_t CRealPlayClock::NowMs() { return static_cast<int64_t>(lunoq::UpTimeMs()); }

CRealPlayClock* CRealPlayClock::Instance() {
  static CRealPlayClock clock;
  return &clock;
}

// The hold keeps the play thread from beginning another step, but does not wait for one in
// progress. That is why the users of this guard also take m_stepLock after it.
CPlayer::HoldGuard::HoldGuard(CPlayer* p) : player(p) {
  CAutoLock guard(&player->m_holdLock);
  player->m_hold = 1;
}

CPlayer::HoldGuard::~HoldGuard() {
  CAutoLock guard(&player->m_holdLock);
  player->m_hold = 0;
}

CPlayer::CPlayer(CMulPlay* group, int channel, IPlayClock* clock)
    : m_group(group), m_channel(channel), m_clock(clock ? clock : CRealPlayClock::Instance()) {}

CPlayer::~CPlayer() { CloseFile(); }

bool CPlayer::Held() {
  CAutoLock guard(&m_holdLock);
  return m_hold != 0;
}

int CPlayer::OpenFile(std::unique_ptr<IChannelSource> source, std::unique_ptr<IChannelOutput> output,
                      const char* path) {
  // An earlier recording has to be closed first, because its thread reads from the source and
  // output replaced below.
  CloseFile();
  if (!source || !output) return 1;
  m_source = std::move(source);
  m_output = std::move(output);
  m_path = path ? path : "";
  // This flag selects PaceDat instead of PaceGeneric and the special clock rule in
  // PlayForwardStep.
  m_isDat = m_path.find(".dat") != std::string::npos;
  if (ReadFileParams() != 0) {
    GetLogFile()->WriteLog(2, "CPlayer::OpenFile: no file information, chn=%d, file=%s", m_channel, m_path.c_str());
    m_source.reset();
    m_output.reset();
    return 1;
  }
  ConnectPictures();
  OpenSound();
  m_output->SetInitDrawSink([this] { m_group->PostInitDraw(m_channel); });
  return 0;
}

int CPlayer::ReadFileParams() {
  AVFILEFileInfo_S info{};
  if (m_source->GetFileInfo(&info) != 0) return 1;
  m_fileInfo = info;
  m_fileBeginPts = info.llFirstTime;
  m_endReached = 0;
  m_beginReached = 0;
  // Whole milliseconds per picture: 25 pictures a second give 40, 30 give 33. A rate below 1,
  // including 0, falls back to 40, which also avoids a division by zero.
  m_frameIntervalMs = info.dFrameRate >= 1.0 ? static_cast<int64_t>(1000 / info.dFrameRate) : 40;
  AVFILEVideoParam_S video{};
  if (m_source->GetVideoParam(&video) == 0) m_videoParam = video;
  ReadAudioParams();
  return 0;
}

// Replaces the recording while the thread and the output stay in place. Every check that can
// refuse the new file comes before the first change, so a return of 1 leaves the current recording
// untouched. A file that reports no valid picture size is not refused for its size.
int CPlayer::OpenNextFile(std::unique_ptr<IChannelSource> source, const char* path) {
  if (!source) return 1;
  AVFILEFileInfo_S info{};
  if (source->GetFileInfo(&info) != 0) return 1;
  AVFILEVideoParam_S video{};
  if (source->GetVideoParam(&video) == 0 && video.nWidth > 0 && video.nHeight > 0 &&
      (video.nWidth != m_videoParam.nWidth || video.nHeight != m_videoParam.nHeight)) {
    GetLogFile()->WriteLog(2, "CPlayer::OpenNextFile: picture size %dx%d differs, chn=%d, file=%s", video.nWidth,
                           video.nHeight, m_channel, path ? path : "");
    return 1;
  }
  GetLogFile()->WriteLog(1, "CPlayer::OpenNextFile, chn:%d, orgFile:%s, nextFile:%s", m_channel, m_path.c_str(),
                         path ? path : "");
  // Hold first, then the step lock: no new step begins, and one already running finishes before
  // its source is destroyed.
  HoldGuard hold(this);
  CAutoLock step(&m_stepLock);
  m_source = std::move(source);
  m_path = path ? path : "";
  m_isDat = m_path.find(".dat") != std::string::npos;
  ReadFileParams();
  m_rawList.Clear();
  m_audioList.Clear();
  m_output->Reset();
  m_source->SeekBegin();
  // Fills the list and shows a picture right away, without asking IsFrameDue, since the new file's
  // times need not follow on from the old ones.
  ReadFrames(50, false, false);
  DecodeOneFrame();
  return 0;
}

bool CPlayer::CloseFile() {
  // The thread uses both source and output, so neither may be released until it has ended. On
  // false they stay in place and the caller can try again later.
  if (!StopThread()) return false;
  CloseSound();
  m_source.reset();
  m_output.reset();
  return true;
}

int CPlayer::Start(int backward) {
  if (!StopThread()) return 1;
  m_endReached = 0;
  m_beginReached = 0;
  m_backward = backward;
  if (m_sound) m_sound->SetPlayMode(m_group->AudioPlayMode(), m_group->AudioMaxDelayMs());
  if (!m_source) return 1;
  // Only a forward start with no position rewinds; otherwise reading goes on from where the source
  // stands. The test must come before m_currentPts is cleared below.
  if (!backward && m_currentPts.load() == 0 && m_source->SeekBegin() != 0) {
    SetEndReached();
    return 1;
  }
  if (!backward) InitMosaicBuilder();
  m_currentPts = 0;
  // A zero count makes IsFrameDue pass the first picture without pacing.
  m_displayedCount = 0;
  // Commands left from an earlier run are dropped together with their seek count, and the flush is
  // queued afterwards so that it survives the clearing.
  m_commands.Clear();
  m_seeksQueued = 0;
  PostFlush();
  ReportMsg(1, 0);
  CAutoLock guard(&m_threadLock);
  return m_thread.StartThread(&CPlayer::ThreadEntry, this) ? 0 : 1;
}

int CPlayer::RewindAndStart() {
  // The thread must have ended before the position is cleared, or a picture it still decodes could
  // set m_currentPts again and Start would skip the rewind.
  if (!StopThread()) return 1;
  // With no picture shown the start rewinds the file, so a group played
  // again after its end starts from the beginning of every file.
  m_currentPts = 0;
  return Start(0);
}

// Signals the thread without waiting for it; StopThread does the waiting. The lock is the one
// Start holds while it launches the thread.
void CPlayer::RequestStop() {
  CAutoLock guard(&m_threadLock);
  m_thread.StopEvent().Set();
}

// Returns true once no thread is using this object. If the wait of kStopWaitMs runs out,
// m_threadLost is set and later calls return false until the thread has ended by itself, which
// also blocks Start and CloseFile.
bool CPlayer::StopThread() {
  if (m_threadLost.load()) {
    // Detached by an earlier stop: this object stays in use until its work has returned.
    if (!m_thread.HasEnded()) return false;
    m_threadLost = false;
  }
  if (!m_thread.IsThreadHeld()) return true;
  m_thread.StopEvent().Set();
  if (m_thread.StopThread(kStopWaitMs) == 1) return true;
  m_threadLost = true;
  GetLogFile()->WriteLog(2, "CPlayer::StopThread: channel %d thread did not end, left running", m_channel);
  return false;
}

void CPlayer::Stop() {
  StopThread();
  if (m_output) m_output->FreeDraw();
  // Comes after StopThread because Cleanup clears the end flag as the thread finishes.
  SetEndReached();
}

void CPlayer::Pause(int pause) {
  ReportMsg(pause ? 5 : 1, 0);
  if (m_output) m_output->SetPause(pause);
}

void CPlayer::PostSeek(int64_t pts) {
  // Counted before the push, and taken off again only after the seek has run, so a nonzero count
  // covers seeks both waiting and in progress.
  ++m_seeksQueued;
  m_commands.Push(Cmd{CMD_SEEK_PTS, pts, 0, 0});
}

void CPlayer::PostFlush() { m_commands.Push(Cmd{CMD_FLUSH, 0, 0, 0}); }

// The caller waits on the returned event and must keep the reply valid until it is set. Cleanup
// also sets the event when the thread ends, and then the reply is not written.
lunoq::Event* CPlayer::PostStep(int kind, int count, int* reply) {
  // Reset before the push; the other way round, a quick step could signal first and the reset
  // would wipe that out, leaving the caller waiting.
  m_stepDone.Reset();
  m_commands.Push(Cmd{CMD_STEP, kind, count, reinterpret_cast<intptr_t>(reply)});
  return &m_stepDone;
}

uint32_t CPlayer::ThreadEntry(void* self) {
  static_cast<CPlayer*>(self)->ThreadProc();
  return 0;
}

void CPlayer::ThreadProc() {
  m_running = true;
  m_lastShowTick = m_refreshTick = m_clock->NowMs();
  while (!m_thread.IsStopRequested()) {
    // Runs ahead of the hold and pause checks, so seeks and steps are still carried out while the
    // group is paused. One command is taken per pass.
    ExecuteCommand();
    if (Held()) {
      m_thread.WaitForStop(10);
      continue;
    }
    if (m_group->IsPaused() || m_endReached.load()) {
      Refresh();
      m_thread.WaitForStop(10);
      continue;
    }
    int shown = 0;
    {
      CAutoLock step(&m_stepLock);
      shown = m_backward.load() ? PlayBackwardStep() : PlayForwardStep();
    }
    if (shown) {
      // After a shown picture the loop tries the next one at once; without one it sleeps 10 ms, or
      // less if a stop is requested.
      std::this_thread::yield();
    } else {
      Refresh();
      m_thread.WaitForStop(10);
    }
    if (m_endReached.load()) m_thread.WaitForStop(40);
  }
  Cleanup();
  m_running = false;
}

void CPlayer::Cleanup() {
  PostFlush();
  // Frees a caller still waiting for a step that this thread will no longer carry out.
  m_stepDone.Set();
  if (m_soundOn.load()) StopSound();
  FinishMosaic();
  ReportMsg(0, 0);
  if (m_output) m_output->Reset();
  m_backward = 0;
  m_endReached = 0;
  m_beginReached = 0;
}

void CPlayer::Refresh() {
  const int64_t now = m_clock->NowMs();
  // Repaints the last picture at most every 40 ms while no new one is being shown.
  if (now - m_refreshTick >= 40 && m_output) {
    m_output->Redraw();
    m_refreshTick = now;
  }
}

bool CPlayer::ExecuteCommand() {
  Cmd cmd;
  if (!m_commands.Pop(&cmd)) return false;
  switch (cmd.id) {
    case CMD_FLUSH:
      Flush();
      break;
    case CMD_CLEAR_AUDIO:
      m_audioList.Clear();
      break;
    case CMD_SHOW_FIRST:
      ShowFirst();
      break;
    case CMD_SEEK_PTS: {
      HoldGuard hold(this);
      CAutoLock step(&m_stepLock);
      OnCmdSeekPlayPts(cmd.param1);
      --m_seeksQueued;
      break;
    }
    case CMD_STEP: {
      // The inner block ends the hold and the step lock before the waiting caller is woken. The
      // reply is stored before the event is set, so the caller reads a finished result.
      int result;
      {
        HoldGuard hold(this);
        CAutoLock step(&m_stepLock);
        result = Step(static_cast<int>(cmd.param1), static_cast<int>(cmd.param2));
      }
      if (int* reply = reinterpret_cast<int*>(cmd.param3)) {
        *reply = result;
        ReportMsg(6, result);
      }
      m_stepDone.Set();
      break;
    }
    default:
      break;
  }
  return true;
}

void CPlayer::Flush() {
  m_rawList.Clear();
  m_audioList.Clear();
  if (m_output) m_output->Reset();
}

void CPlayer::AppendFrame(const AVFILEFrame_S& frame) {
  // Readers pass two zeroed records, and a source may fill just one; the empty one is dropped
  // here.
  if (frame.nLength <= 0 || !frame.pData) return;
  if (frame.llTime != 0) m_lastPts = frame.llTime;
  if (frame.nFrameType == AVFILE_FRAME_AUDIO) {
    QueueAudio(frame);
    return;
  }
  FrameHeader header;
  header.kind = frame.nFrameType;
  header.length = frame.nLength;
  header.pts = frame.llTime;
  m_rawList.PushBack(header, frame.pData);
}

// Reads until count records have been kept and returns 1 if there was at least one. The count
// covers audio and side data too, so a successful read does not promise a picture.
int CPlayer::ReadFrames(int count, bool keyOnly, bool stopAfterPicture) {
  int taken = 0;
  const int exponent = m_group->GetPlayRate();
  const int mode = m_group->GetRateMode();
  while (taken < count) {
    AVFILEFrame_S first{};
    AVFILEFrame_S second{};
    int rc;
    // The rate is a power of two, so an exponent above 1 means four times or faster. Mode 1 then
    // reads every frame and keeps only the kinds listed below; other modes let the source skip
    // ahead itself.
    if (mode != 1 && exponent > 1) {
      rc = m_source->ForwardIFrame(&first, &second);
    } else {
      rc = m_source->ReadFrame(&first, &second);
      if (rc == 0 && mode == 1 && exponent > 1) {
        const int k = first.nFrameType;
        if (k != 0 && k != 3 && k != 4 && k != 7) continue;
      }
    }
    if (rc != 0) {
      // The end is not declared while frames are still queued, so they play out first and a later
      // read with an empty list sets it.
      if (m_rawList.GetCount() == 0) SetEndReached();
      break;
    }
    if (keyOnly && first.nFrameType != 0 && first.nFrameType != 4) continue;
    AppendFrame(first);
    AppendFrame(second);
    ++taken;
    if (stopAfterPicture && (first.nFrameType == 4 || first.nFrameType == 5)) break;
  }
  return taken > 0 ? 1 : 0;
}

int CPlayer::PlayForwardStep() {
  if (m_group->IsPaused()) return 0;
  if (m_isWav) {
    // Sound only: the audio list plays from the wave output.
    ReadFrames(10, false, false);
    m_thread.WaitForStop(1000);
    return 0;
  }
  // The first read refills when sound runs short, unless 100 frames already wait; the second keeps
  // pictures in stock and stops early after kind 4 or 5.
  if (m_audioList.GetCount() <= 3 && m_rawList.GetCount() < 100) ReadFrames(50, false, false);
  if (m_rawList.GetCount() <= 10) ReadFrames(30, false, true);
  if (m_rawList.GetCount() == 0) return 0;
  if (IsFrameDue() && DecodeOneFrame()) {
    // A picture shown a little early (up to 50 ms for other files, 15 ms for
    // recorder files) may hold the clock back but never pull it forward, or
    // the clock would run with the pictures instead of the uptime. A
    // recorder file's pictures also come one per frame interval of uptime
    // when their time stamps jump ahead (frames the recorder dropped); such
    // a picture pulls the clock with it, so the other channels follow.
    const int64_t shown = m_currentPts.load();
    // In microseconds. A picture 30 ms early gives 30000: for a recorder file that exceeds 15000
    // and moves the clock, for other files the clock is left alone.
    const int64_t lead = shown - GetTargetPts();
    if (lead <= 0 || (m_isDat && lead > kDatEarlyWindowUs)) m_group->SetPlayPtsByPlayers(m_channel, shown);
    return 1;
  }
  return 0;
}

bool CPlayer::IsFrameDue() {
  if (m_displayedCount.load() == 0) return true;
  static const int32_t kPictureKinds[] = {0, 1, 4, 5};
  int64_t p = 0;
  // With no picture queued the answer is still true, so that DecodeOneFrame empties the list of
  // side data.
  if (!m_rawList.FindPts(&p, kPictureKinds, 4)) return true;
  const int64_t target = GetTargetPts();
  const int64_t d = Int64Abs(p - target) / 1000;
  // With a clock at 6.9 s and a picture at 10 s, d is 3100 and the group is asked to jump. If it
  // refuses, normal pacing decides.
  if (d >= kFarAheadMs && p > target && m_group->SetPlayPtsByPlayers(m_channel, p)) return true;
  return m_isDat ? PaceDat(p, target, d) : PaceGeneric(p, target, d);
}

bool CPlayer::PaceGeneric(int64_t p, int64_t target, int64_t d) {
  if (p >= target) return d <= kDueWindowMs;
  // The old list is thrown away and refilled near the clock, so the true below applies to the
  // first picture after the seek.
  if (d > kFarBehindMs) SeekQuiet(target);
  return true;
}

// Recorder files: one picture per frame interval (scaled by the rate) of
// uptime, so a channel that drives the clock cannot run ahead of it.
bool CPlayer::PaceDat(int64_t p, int64_t target, int64_t d) {
  const int n = m_group->GetPlayRate();
  int64_t interval = m_frameIntervalMs;
  // With an interval of 40 ms, n = 1 gives 20 ms and n = -1 gives 80 ms.
  if (n > 0) interval >>= n;
  if (n < 0) interval <<= -n;
  const int64_t now = m_clock->NowMs();
  const int64_t elapsed = now - m_lastShowTick;
  if (p < target) {
    if (d > kFarBehindMs) {
      SeekQuiet(target);
      return true;
    }
    if (n > 1) return true;
    // A late picture may come up to 15 ms before its interval is over, at 25 ms of 40, so the
    // channel catches up gradually instead of in a burst.
    if (now > m_lastShowTick && elapsed + 15 >= interval) return true;
  }
  if (p > target && d <= kDatEarlyWindowMs) return true;
  // A picture 30 ms ahead with a 40 ms interval waits for the clock. One 200 ms ahead is taken for
  // a jump in time stamps and shown once 40 ms have passed since the last picture.
  if (d < interval) return false;
  return now > m_lastShowTick && elapsed >= interval;
}

// Pops until one picture has been handled. Side data on the way is handed on and other kinds are
// dropped. False means that the list ran out or the output did not show the picture.
bool CPlayer::DecodeOneFrame() {
  FrameHeader header;
  while (m_rawList.PopFrontInto(&header, m_frameBuffer, kGrowStep)) {
    if (header.kind == AVFILE_FRAME_SIDEDATA) {
      GiveAlgInfo(m_frameBuffer.data(), header.length);
      m_group->OnBFrame(m_channel, m_frameBuffer.data(), header.length, header.pts);
      continue;
    }
    if (!IsPicture(header.kind)) continue;
    BeforePicture(header);
    const bool shown = m_output->ShowFrame(header.kind, m_frameBuffer.data(), header.length, header.pts);
    AfterPicture(header, shown);
    // Set even when the picture was not shown, so pacing counts attempts, while the position and
    // the count below move only with shown pictures.
    m_lastShowTick = m_clock->NowMs();
    if (shown) {
      ++m_displayedCount;
      m_currentPts = header.pts;
    }
    return shown;
  }
  return false;
}

bool CPlayer::ReadPrevKeyFrame() {
  AVFILEFrame_S first{};
  AVFILEFrame_S second{};
  if (m_source->BackwardIFrame(&first, &second) != 0) {
    SetBeginReached();
    return false;
  }
  AppendFrame(first);
  AppendFrame(second);
  m_beginReached = 0;
  return true;
}

int CPlayer::PlayBackwardStep() {
  if (m_group->IsPaused()) return 0;
  if (m_rawList.GetCount() == 0 && !ReadPrevKeyFrame()) return 0;
  int64_t front = 0;
  if (!m_rawList.GetFrontPts(&front)) return 0;
  int64_t elapsed = m_clock->NowMs() - m_lastShowTick;
  const int n = m_group->GetPlayRate();
  if (n > 0) elapsed <<= n;
  if (n < 0) elapsed >>= -n;
  const int64_t current = m_currentPts.load();
  // Waits until the uptime, scaled by the rate, exceeds the gap between the two pictures. From 10
  // s back to 8 s the gap is 2000 ms: normal speed shows it after 2001 ms, n = 1 after 1001 ms. A
  // position of 0 shows it at once.
  if (current != 0 && elapsed <= (current - front) / 1000) return 0;
  if (!DecodeOneFrame()) return 0;
  m_group->SetPlayPtsByPlayers(m_channel, m_currentPts.load());
  return 1;
}

// Call with the hold and m_stepLock taken, as it empties the lists and moves the source. It
// decodes nothing itself; the next step reads from the new place.
void CPlayer::OnCmdSeekPlayPts(int64_t target) {
  m_rawList.Clear();
  m_audioList.Clear();
  m_output->Reset();
  ReportMsg(4, static_cast<int>(static_cast<uint32_t>(target - m_fileBeginPts)));
  const int64_t t = TranslatePts(target);
  const int64_t k = m_source->SeekIFrameAndGetPts(t);
  GetLogFile()->WriteLog(2, "CPlayer::OnCmdSeekPlayPts,orgptf:%lld, pts:%lld, tmpts:%lld, strFileName:%s",
                         static_cast<long long>(target), static_cast<long long>(t), static_cast<long long>(k),
                         m_path.c_str());
  CheckSeekResult(k);
}

void CPlayer::CheckSeekResult(int64_t k) {
  if (m_backward.load()) {
    if (k <= m_fileBeginPts)
      SetBeginReached();
    else
      m_beginReached = 0;
  } else {
    // The duration is in milliseconds and is scaled to microseconds: 60000 becomes 60000000. A
    // landing before the end clears the flag, which lets a finished channel play again.
    if (k >= m_fileBeginPts + static_cast<int64_t>(m_fileInfo.nDuration) * 1000)
      SetEndReached();
    else
      m_endReached = 0;
  }
}

// Unlike a commanded seek, this reports no message and leaves the end check to ReadFrames. It
// refills the list because its callers decode right afterwards.
void CPlayer::SeekQuiet(int64_t pts) {
  m_rawList.Clear();
  m_audioList.Clear();
  m_output->Reset();
  m_source->SeekIFrameAndGetPts(TranslatePts(pts));
  ReadFrames(50, false, false);
}

// Works only in a paused group playing forward. Kind -2 moves count seconds on, -1 counts every
// shown picture, and 0 or above counts only pictures of that kind, though those in between are
// shown too.
int CPlayer::Step(int kind, int count) {
  if (!m_group->IsPaused() || m_backward.load()) return 1;
  if (kind == -2) {
    const int64_t target = m_group->GetPlayPts() + static_cast<int64_t>(count) * 1000000;
    // With the clock at 20 s and a count of 5, the target is 25 s and decoding starts from 23.5 s,
    // or from the current picture if that is later.
    const int64_t from = target - 1500000;
    OnCmdSeekPlayPts(m_currentPts.load() > from ? m_currentPts.load() : from);
    while (m_currentPts.load() < target && !m_endReached.load()) {
      if (m_rawList.GetCount() == 0 && !ReadFrames(1, false, false)) break;
      if (DecodeOneFrame()) m_group->SetPlayPtsByPlayers(m_channel, m_currentPts.load());
    }
    return 0;
  }
  int shown = 0;
  while (count > 0) {
    if (m_endReached.load() || m_beginReached.load() || m_thread.IsStopRequested() || kind < -1) break;
    if (m_rawList.GetCount() == 0 && !ReadFrames(1, false, false)) break;
    int32_t front = -1;
    m_rawList.PeekKind(&front);
    if (DecodeOneFrame()) {
      ++shown;
      if (kind == -1 || front == kind) --count;
      m_group->SetPlayPtsByPlayers(m_channel, m_currentPts.load());
    }
  }
  return shown > 0 ? 0 : 1;
}

void CPlayer::JumpNextKeyFrame() {
  HoldGuard hold(this);
  CAutoLock step(&m_stepLock);
  Flush();
  const int64_t p = GetTargetPts();
  int64_t reached = 0;
  // Probes one second further each time, for up to an hour, until the source lands after p. If 11
  // s still lands on 8 s with p at 10 s, 12 s is tried next.
  for (int64_t t = p + 1000000; t < p + 3600LL * 1000000; t += 1000000) {
    const int64_t k = m_source->SeekIFrameAndGetPts(t);
    if (k == 0) break;
    reached = k;
    if (k > p) break;
    AVFILEFrame_S first{};
    AVFILEFrame_S second{};
    if (m_source->ReadFrame(&first, &second) != 0) break;
  }
  if (reached) m_source->SeekIFrameAndGetPts(reached);
  if (m_output) m_output->Reset();
}

void CPlayer::SetEndReached() {
  m_endReached = 1;
  ReportMsg(2, 0);
}

void CPlayer::SetBeginReached() {
  // Backward play keeps retrying at the beginning, so the exchange limits the message to one until
  // a successful read or seek clears the flag.
  if (m_beginReached.exchange(1) == 0) ReportMsg(3, 0);
}

// Codes sent by the methods here: 0 thread ended, 1 playing, 2 end, 3 beginning, 4 seek, 5 paused,
// 6 step answered.
void CPlayer::ReportMsg(int message, int param) { m_group->OnPlayMsg(m_channel, message, param); }

int CPlayer::GetFileInfo(AVFILEFileInfo_S* out) {
  if (!out) return 1;
  *out = m_fileInfo;
  out->llFirstTime = m_fileBeginPts;
  return 0;
}

int64_t CPlayer::GetTargetPts() { return TranslatePts(m_group->GetPlayPts()); }

// In group mode 1 files are aligned by their beginnings. If the longest begins at 100 s and this
// one at 160 s, a clock of 130 s means 190 s here. In other modes times pass unchanged.
int64_t CPlayer::TranslatePts(int64_t pts) {
  if (m_group->GroupPlayMode() != 1) return pts;
  return pts + m_fileBeginPts - m_group->GetLongestBeginPts();
}
