#include "playcore/players/Player.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "helper/LogFile.h"
#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"
#include "platform/SystemTime.h"

namespace {

constexpr int64_t kFarBehindMs = 59999;
constexpr int64_t kFarAheadMs = 3000;
constexpr int64_t kDueWindowMs = 50;
// A recorder file's picture at most this far after the clock is due.
constexpr int64_t kDatEarlyWindowMs = 15;
constexpr int64_t kDatEarlyWindowUs = kDatEarlyWindowMs * 1000;
constexpr size_t kGrowStep = 4096;
constexpr int64_t kFullHdPixels = 1920 * 1080;

bool IsPicture(int kind) {
  return kind == AVFILE_FRAME_VIDEO_KEY || kind == AVFILE_FRAME_VIDEO || kind == AVFILE_FRAME_PICTURE_KEY ||
         kind == AVFILE_FRAME_PICTURE;
}

bool IsKeyPicture(int kind) { return kind == AVFILE_FRAME_VIDEO_KEY || kind == AVFILE_FRAME_PICTURE_KEY; }

// |a - b|, held to the int64 range.
int64_t PtsDistance(int64_t a, int64_t b) {
  const __int128 d = static_cast<__int128>(a) - b;
  return ClampedPts(d < 0 ? -d : d);
}

}  // namespace

int64_t CRealPlayClock::NowMs() { return static_cast<int64_t>(lunoq::UpTimeMs()); }

CRealPlayClock* CRealPlayClock::Instance() {
  static CRealPlayClock clock;
  return &clock;
}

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

void ReleaseAfterLostThreads(const std::function<bool()>& release, const char* who) {
  constexpr int kRetryMs = 10;
  for (int waited = 0; !release(); waited += kRetryMs) {
    if (waited % CPlayer::kStopWaitMs == 0)
      GetLogFile()->WriteLog(kLogError, "%s: a thread left running still uses it; waiting for it to end", who);
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
}

CPlayer::~CPlayer() {
  ReleaseAfterLostThreads([this] { return CloseFile(); }, "CPlayer::~CPlayer");
}

bool CPlayer::Held() {
  CAutoLock guard(&m_holdLock);
  return m_hold != 0;
}

int CPlayer::RunHeld(const std::function<int()>& work) {
  HoldGuard hold(this);
  StepLock step(this);
  return work();
}

bool CPlayer::MosaicEnabled() const { return m_group->MosaicEnabled(); }
std::string CPlayer::MosaicFolder() { return m_group->MosaicFolder(); }
CLibAvi* CPlayer::MosaicAviBinding() const { return m_group->MosaicAviBinding(); }
int CPlayer::MosaicBitRate() const { return m_group->MosaicBitRate(); }

void CPlayer::PostMosaicMessage(int message, void* param) {
  m_group->OnMosaicMsg(m_output ? m_output->Window() : nullptr, m_channel, message, param);
}

int CPlayer::OpenFile(std::unique_ptr<IChannelSource> source, std::unique_ptr<IChannelOutput> output,
                      const char* path) {
  CloseFile();
  if (!source || !output) return 1;
  m_source = std::move(source);
  m_output = std::move(output);
  m_path = path ? path : "";
  m_isDat = m_path.find(".dat") != std::string::npos;
  if (ReadFileParams() != 0) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::OpenFile: no file information, chn=%d, file=%s", m_channel,
                           m_path.c_str());
    m_source.reset();
    m_output.reset();
    return 1;
  }
  m_mosaic.Connect(m_output.get());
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
  m_frameIntervalMs = info.dFrameRate >= 1.0 ? static_cast<int64_t>(1000 / info.dFrameRate) : 40;
  AVFILEVideoParam_S video{};
  if (m_source->GetVideoParam(&video) == 0) m_videoParam = video;
  ReadAudioParams();
  return 0;
}

int CPlayer::OpenNextFile(std::unique_ptr<IChannelSource> source, const char* path) {
  if (!source) return 1;
  AVFILEFileInfo_S info{};
  if (source->GetFileInfo(&info) != 0) return 1;
  AVFILEVideoParam_S video{};
  if (source->GetVideoParam(&video) == 0 && video.nWidth > 0 && video.nHeight > 0 &&
      (video.nWidth != m_videoParam.nWidth || video.nHeight != m_videoParam.nHeight)) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::OpenNextFile: picture size %dx%d differs, chn=%d, file=%s",
                           video.nWidth, video.nHeight, m_channel, path ? path : "");
    return 1;
  }
  GetLogFile()->WriteLog(kLogInfo, "CPlayer::OpenNextFile, chn:%d, orgFile:%s, nextFile:%s", m_channel, m_path.c_str(),
                         path ? path : "");
  HoldGuard hold(this);
  StepLock step(this);
  m_source = std::move(source);
  m_path = path ? path : "";
  m_isDat = m_path.find(".dat") != std::string::npos;
  ReadFileParams();
  m_rawList.Clear();
  m_audioList.Clear();
  m_decodedMaxPts = INT64_MIN;
  m_output->Reset();
  m_source->SeekBegin();
  ReadFrames(50, false, false);
  DecodeOneFrame();
  return 0;
}

bool CPlayer::CloseFile() {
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
  if (!backward && m_currentPts.load() == 0 && m_source->SeekBegin() != 0) {
    SetEndReached();
    return 1;
  }
  if (!backward) m_mosaic.Start();
  // Backwards, the first key picture taken is the last one at or before the group's time.
  m_backKeyPts = ClampedPts(static_cast<__int128>(GetTargetPts()) + 1);
  m_currentPts = 0;
  m_displayedCount = 0;
  m_droppedCount = 0;
  m_showAtOnce = false;
  m_decodedMaxPts = INT64_MIN;
  m_draining = m_drained = false;
  m_commands.Clear();
  m_seeksQueued = 0;
  PostFlush();
  ReportMsg(AVPLAY_MSG_PLAYING, 0);
  CAutoLock guard(&m_threadLock);
  // Running from here on, so that the group's choice of its clock channel
  // does not depend on how soon the new thread gets going.
  m_running = true;
  m_clock->ThreadStarts();
  if (m_thread.StartThread(&CPlayer::ThreadEntry, this)) return 0;
  m_clock->ThreadEnds();
  m_running = false;
  return 1;
}

int CPlayer::RewindAndStart() {
  if (!StopThread()) return 1;
  // With no picture shown the start rewinds the file, so a group played
  // again after its end starts from the beginning of every file.
  m_currentPts = 0;
  return Start(0);
}

void CPlayer::RequestStop() {
  CAutoLock guard(&m_threadLock);
  m_thread.StopEvent().Set();
}

bool CPlayer::StopThread() {
  if (m_threadLost.load()) {
    // Detached by an earlier stop: this object stays in use until its work has returned.
    if (!m_thread.HasEnded()) return false;
    m_threadLost = false;
  }
  if (!m_thread.IsThreadHeld()) return true;
  m_thread.StopEvent().Set();
  if (m_thread.StopThread(kStopWaitMs) == 1) {
    // How the run went: the pictures it showed and dropped since its start.
    GetLogFile()->WriteLog(kLogInfo, "CPlayer::StopThread: chn=%d, %d pictures shown, %d dropped", m_channel,
                           m_displayedCount.load(), m_droppedCount.load());
    return true;
  }
  m_threadLost = true;
  GetLogFile()->WriteLog(kLogError, "CPlayer::StopThread: channel %d thread did not end, left running", m_channel);
  return false;
}

void CPlayer::Stop() {
  StopThread();
  if (m_output) m_output->FreeDraw();
  SetEndReached();
}

void CPlayer::Pause(int pause) {
  ReportMsg(pause ? AVPLAY_MSG_PAUSED : AVPLAY_MSG_PLAYING, 0);
  if (m_output) m_output->SetPause(pause);
}

void CPlayer::PostSeek(int64_t pts) {
  ++m_seeksQueued;
  m_commands.Push(Cmd{CMD_SEEK_PTS, pts, 0, 0});
}

void CPlayer::PostFlush() { m_commands.Push(Cmd{CMD_FLUSH, 0, 0, 0}); }

lunoq::Event* CPlayer::PostStep(int kind, int count, int* reply) {
  m_stepDone.Reset();
  m_commands.Push(Cmd{CMD_STEP, kind, count, reinterpret_cast<intptr_t>(reply)});
  return &m_stepDone;
}

uint32_t CPlayer::ThreadEntry(void* self) {
  static_cast<CPlayer*>(self)->ThreadProc();
  return 0;
}

void CPlayer::ThreadProc() {
  m_lastShowTick = m_refreshTick = m_clock->NowMs();
  while (!m_thread.IsStopRequested()) {
    ExecuteCommand();
    if (Held()) {
      WaitTurn(10);
      continue;
    }
    if (m_group->IsPaused() || m_endReached.load()) {
      Refresh();
      WaitTurn(10);
      continue;
    }
    int shown = 0;
    {
      StepLock step(this);
      shown = m_backward.load() ? PlayBackwardStep() : PlayForwardStep();
    }
    if (shown) {
      std::this_thread::yield();
    } else {
      Refresh();
      WaitTurn(10);
    }
    if (m_endReached.load()) WaitTurn(40);
  }
  Cleanup();
  m_running = false;
  m_clock->ThreadEnds();
}

bool CPlayer::WaitTurn(uint32_t ms) { return m_clock->Wait(m_thread.StopEvent(), ms); }

void CPlayer::Cleanup() {
  PostFlush();
  m_stepDone.Set();
  if (m_soundOn.load()) StopSound();
  m_mosaic.Finish();
  ReportMsg(AVPLAY_MSG_STOPPED, 0);
  if (m_output) m_output->Reset();
  m_backward = 0;
  m_endReached = 0;
  m_beginReached = 0;
}

void CPlayer::Refresh() {
  const int64_t now = m_clock->NowMs();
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
      StepLock step(this);
      OnCmdSeekPlayPts(cmd.param1);
      --m_seeksQueued;
      break;
    }
    case CMD_STEP: {
      int result;
      {
        HoldGuard hold(this);
        StepLock step(this);
        result = Step(static_cast<int>(cmd.param1), static_cast<int>(cmd.param2));
      }
      if (int* reply = reinterpret_cast<int*>(cmd.param3)) {
        *reply = result;
        ReportMsg(AVPLAY_MSG_STEPPED, result);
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
  m_decodedMaxPts = INT64_MIN;
  if (m_output) m_output->Reset();
}

void CPlayer::AppendFrame(const AVFILEFrame_S& frame) {
  if (frame.nLength <= 0 || !frame.pData) return;
  if (frame.llTime != 0) m_lastPts = frame.llTime;
  LogAppendedFrame(frame);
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

void CPlayer::LogAppendedFrame(const AVFILEFrame_S& frame) {
  LogFile* log = GetLogFile();
  if (log->Level() > kLogInfo) return;
  const int kind = frame.nFrameType;
  const int64_t pts = kind == AVFILE_FRAME_AUDIO && frame.llTime == 0 ? m_lastPts : frame.llTime;
  const lunoq::SystemTime t = lunoq::MicrosToUtc(pts);
  char date[64];
  snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond, t.wMilliseconds);
  const auto stamp = static_cast<long long>(pts);
  if (IsPicture(kind)) {
    log->WriteLog(kLogInfo, "CPlayer::AppendFrame %s Frame fileName: %s, timeStamp:%lld, len:%d, diff:%lld, date:%s",
                  IsKeyPicture(kind) ? "I" : "P", m_path.c_str(), stamp, frame.nLength,
                  static_cast<long long>(pts - m_prevLogPts), date);
    m_prevLogPts = pts;
  } else {
    log->WriteLog(kLogInfo, "CPlayer::AppendFrame %s Frame fileName: %s, timeStamp:%lld, len:%d, date:%s",
                  kind == AVFILE_FRAME_AUDIO ? "A" : "F", m_path.c_str(), stamp, frame.nLength, date);
  }
}

bool CPlayer::SkipAtRate(int exponent) {
  // Key pictures only once the rate passes what decoding every picture of
  // this size keeps up with: from 2x at 1920 x 1080, from 32x at 704 x 576.
  int width = m_videoParam.nWidth;
  int height = m_videoParam.nHeight;
  if ((width <= 0 || height <= 0) && m_output && !m_output->GetPictureSize(&width, &height)) width = height = 0;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  int64_t least = pixels > 0 ? kFullHdPixels / pixels : 1;
  if (least < 2) least = 1;
  return exponent >= least;
}

int CPlayer::ReadFrames(int count, bool keyOnly, bool stopAfterPicture) {
  int taken = 0;
  const int exponent = m_group->GetPlayRate();
  const int mode = m_group->GetRateMode();
  while (taken < count) {
    AVFILEFrame_S first{};
    AVFILEFrame_S second{};
    int rc;
    if (mode == 1) {
      // Above 2x only key pictures and side data are kept.
      rc = m_source->ReadFrame(&first, &second);
      if (rc == 0 && exponent > 1) {
        const int k = first.nFrameType;
        if (k != 0 && k != 3 && k != 4 && k != 7) continue;
      }
    } else if (exponent > 0 && SkipAtRate(exponent)) {
      rc = m_source->ForwardIFrame(&first, &second);
    } else {
      rc = m_source->ReadFrame(&first, &second);
    }
    if (rc != 0) {
      if (m_rawList.GetCount() == 0) SourceEnded();
      break;
    }
    if (keyOnly && !IsKeyPicture(first.nFrameType)) continue;
    AppendFrame(first);
    AppendFrame(second);
    ++taken;
    const bool picture = first.nFrameType == AVFILE_FRAME_PICTURE_KEY || first.nFrameType == AVFILE_FRAME_PICTURE;
    if (stopAfterPicture && picture) break;
  }
  return taken > 0 ? 1 : 0;
}

int CPlayer::PlayForwardStep() {
  if (m_group->IsPaused()) return 0;
  if (m_isWav) {
    // Sound only: the audio list plays from the wave output.
    ReadFrames(10, false, false);
    WaitTurn(1000);
    return 0;
  }
  if (m_audioList.GetCount() <= 3 && m_rawList.GetCount() < 100) ReadFrames(50, false, false);
  if (m_rawList.GetCount() <= 10) ReadFrames(30, false, true);
  DropLatePictures();
  if (m_thread.IsStopRequested()) return 0;
  if (m_rawList.GetCount() == 0) return m_draining ? DrainStep() : 0;
  // The first picture after a start or a seek may come late (a decoder to
  // open, a file to read): it takes the clock with it.
  const bool first = m_displayedCount.load() == 0 || m_showAtOnce;
  if (!IsFrameDue()) return 0;
  // The clock goes on while the pictures are judged: one late by now is dropped too.
  if (DropLatePictures() && !IsFrameDue()) return 0;
  if (DecodeOneFrame()) {
    // The clock runs with the uptime: a picture shown late never holds it
    // back (a channel the machine does not keep up with drops pictures
    // instead), and one shown a little early never pulls it forward. A
    // recorder file's pictures come one per frame interval of uptime when
    // their time stamps jump ahead (frames the recorder dropped); such a
    // picture pulls the clock with it, so the other channels follow.
    const int64_t shown = m_currentPts.load();
    if (first || (m_isDat && shown > ClampedPts(static_cast<__int128>(GetTargetPts()) + kDatEarlyWindowUs)))
      m_group->SetPlayPtsByPlayers(m_channel, shown);
    return 1;
  }
  return 0;
}

// A channel the machine does not keep up with drops pictures instead of
// showing them late (more than a frame interval behind the clock): the
// frames before the last key picture that is due are passed over without
// decoding, and late pictures after it are decoded but not shown, as long
// as a later picture is there to show instead.
bool CPlayer::DropLatePictures() {
  if (m_displayedCount.load() == 0 || m_showAtOnce) return false;
  // A channel writing its masked file, or handing its decoded pictures to
  // the host, keeps every picture: those are copies of the recording, not
  // of what the screen could show.
  if (m_mosaic.WantsEveryPicture()) return false;
  bool dropped = false;
  static const int32_t kKeyKinds[] = {AVFILE_FRAME_VIDEO_KEY, AVFILE_FRAME_PICTURE_KEY};
  static const int32_t kPictureKinds[] = {AVFILE_FRAME_VIDEO_KEY, AVFILE_FRAME_VIDEO, AVFILE_FRAME_PICTURE_KEY,
                                          AVFILE_FRAME_PICTURE};
  FrameHeader header;
  // The clock moves on while late pictures are decoded: it is read again for each.
  while (!m_thread.IsStopRequested() && m_rawList.PeekFront(&header)) {
    const int64_t target = GetTargetPts();
    const int64_t late = ClampedPts(static_cast<__int128>(target) - m_frameIntervalMs * 1000);
    const bool passOver = m_rawList.FindLastAtOrBefore(target, kKeyKinds, 2, nullptr) > 0;
    const bool picture = IsPicture(header.kind);
    // Frames come in decoding order: a reordered picture (earlier than one
    // decoded before it) is as late as the latest picture decoded so far.
    if (!passOver && picture && std::max(header.pts, m_decodedMaxPts) >= late) return dropped;
    // The last picture there is stays on the screen when the channel stops
    // or waits for more: it is shown late rather than passed over.
    if (!passOver && picture && m_rawList.FindLastAtOrBefore(INT64_MAX, kPictureKinds, 4, nullptr) <= 0) return dropped;
    if (!m_rawList.PopFrontInto(&header, m_frameBuffer, kGrowStep)) return dropped;
    if (header.kind == AVFILE_FRAME_SIDEDATA) {
      DeliverSideData(header);
    } else if (picture) {
      if (!passOver) {
        m_output->SkipFrame(header.kind, m_frameBuffer.data(), header.length, header.pts);
        m_decodedMaxPts = std::max(m_decodedMaxPts, header.pts);
        // An altered key frame warns on the pictures after it even when it
        // is itself too late to show.
        AfterPicture(header, false);
      }
      ++m_droppedCount;
      dropped = true;
    }
  }
  return dropped;
}

bool CPlayer::IsFrameDue() {
  if (m_displayedCount.load() == 0) return true;
  static const int32_t kPictureKinds[] = {AVFILE_FRAME_VIDEO_KEY, AVFILE_FRAME_VIDEO, AVFILE_FRAME_PICTURE_KEY,
                                          AVFILE_FRAME_PICTURE};
  int64_t p = 0;
  if (!m_rawList.FindPts(&p, kPictureKinds, 4)) return true;
  const int64_t target = GetTargetPts();
  const int64_t d = PtsDistance(p, target) / 1000;
  if (d >= kFarAheadMs && p > target && m_group->SetPlayPtsByPlayers(m_channel, p)) return true;
  return m_isDat ? PaceDat(p, target, d) : PaceGeneric(p, target, d);
}

bool CPlayer::PaceGeneric(int64_t p, int64_t target, int64_t d) {
  if (p >= target) return d <= std::min(kDueWindowMs, m_frameIntervalMs);
  if (d > kFarBehindMs) SeekQuiet(target);
  return true;
}

// Recorder files: one picture per frame interval (scaled by the rate) of
// uptime, so a channel that drives the clock cannot run ahead of it.
bool CPlayer::PaceDat(int64_t p, int64_t target, int64_t d) {
  const int n = m_group->GetPlayRate();
  const int64_t interval = ScaleByRate(m_frameIntervalMs, -n);
  const int64_t now = m_clock->NowMs();
  const int64_t elapsed = now - m_lastShowTick;
  if (p < target) {
    if (d > kFarBehindMs) {
      SeekQuiet(target);
      return true;
    }
    if (n > 1) return true;
    if (now > m_lastShowTick && elapsed + 15 >= interval) return true;
  }
  if (p > target && d <= kDatEarlyWindowMs) return true;
  if (d < interval) return false;
  return now > m_lastShowTick && elapsed >= interval;
}

bool CPlayer::DecodeOneFrame() {
  FrameHeader header;
  while (m_rawList.PopFrontInto(&header, m_frameBuffer, kGrowStep)) {
    if (header.kind == AVFILE_FRAME_SIDEDATA) {
      DeliverSideData(header);
      continue;
    }
    if (!IsPicture(header.kind)) continue;
    BeforePicture(header);
    bool shown = m_output->ShowFrame(header.kind, m_frameBuffer.data(), header.length, header.pts);
    // Playing backwards each key frame is decoded alone: its picture comes out at once.
    if (!shown && m_backward.load()) shown = m_output->DrainPictures() > 0;
    AfterPicture(header, shown);
    m_decodedMaxPts = std::max(m_decodedMaxPts, header.pts);
    m_lastShowTick = m_clock->NowMs();
    if (shown) {
      ++m_displayedCount;
      m_currentPts = header.pts;
      m_showAtOnce = false;
    }
    return shown;
  }
  return false;
}

void CPlayer::SourceEnded() {
  if (m_draining) return;
  // A stream with reordered pictures (B-frames) leaves its last pictures
  // in the decoder until it is told of the end.
  // Other streams end at once: their channel does not wait for the clock
  // (which may stop at the group's end) to pass one more frame interval.
  if (!m_backward.load() && !m_isWav && !m_drained && m_output && m_output->MayHoldPictures()) {
    m_draining = true;
    return;
  }
  SetEndReached();
}

int CPlayer::DrainStep() {
  const int64_t interval = (m_frameIntervalMs > 0 ? m_frameIntervalMs : 40) * 1000;
  const int64_t next = ClampedPts(static_cast<__int128>(std::max(m_currentPts.load(), m_decodedMaxPts)) + interval);
  // Each held picture takes its frame interval, as it would have in the stream.
  if (m_displayedCount.load() > 0 && next > ClampedPts(static_cast<__int128>(GetTargetPts()) + kDueWindowMs * 1000))
    return 0;
  if (!m_output->DrainPicture(next)) {
    m_draining = false;
    m_drained = true;
    SetEndReached();
    return 0;
  }
  m_lastShowTick = m_clock->NowMs();
  m_decodedMaxPts = next;
  m_currentPts = next;
  ++m_displayedCount;
  return 1;
}

void CPlayer::DeliverSideData(const FrameHeader& header) {
  GiveAlgInfo(m_frameBuffer.data(), header.length);
  m_group->OnBFrame(m_channel, m_frameBuffer.data(), header.length, header.pts);
}

bool CPlayer::ReadPrevKeyFrame() {
  // Key frames at or after the one taken last are passed over: where a
  // plug-in steps back from depends on how far it has read ahead.
  constexpr int kTries = 64;
  for (int i = 0; i < kTries; ++i) {
    AVFILEFrame_S first{};
    AVFILEFrame_S second{};
    if (m_source->BackwardIFrame(&first, &second) != 0) {
      SetBeginReached();
      return false;
    }
    if (first.llTime >= m_backKeyPts) continue;
    m_backKeyPts = first.llTime;
    AppendFrame(first);
    AppendFrame(second);
    m_beginReached = 0;
    return true;
  }
  return false;
}

// Backwards the group clock runs down, and each earlier key picture is
// shown when the clock reaches it; the first one at once.
int CPlayer::PlayBackwardStep() {
  if (m_group->IsPaused()) return 0;
  if (m_rawList.GetCount() == 0 && !ReadPrevKeyFrame()) return 0;
  int64_t front = 0;
  if (!m_rawList.GetFrontPts(&front)) return 0;
  if (m_displayedCount.load() > 0 && front < GetTargetPts()) return 0;
  if (!DecodeOneFrame()) return 0;
  m_group->SetPlayPtsByPlayers(m_channel, m_currentPts.load());
  return 1;
}

void CPlayer::OnCmdSeekPlayPts(int64_t target) {
  m_rawList.Clear();
  m_audioList.Clear();
  m_output->Reset();
  ReportMsg(AVPLAY_MSG_SEEK, static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(target) -
                                                                    static_cast<uint64_t>(m_fileBeginPts))));
  // The key picture the seek lands on is shown at once, however far before the target it lies.
  m_showAtOnce = true;
  m_decodedMaxPts = INT64_MIN;
  m_draining = m_drained = false;
  const int64_t t = TranslatePts(target);
  const int64_t k = m_source->SeekIFrameAndGetPts(t);
  GetLogFile()->WriteLog(kLogError, "CPlayer::OnCmdSeekPlayPts,orgptf:%lld, pts:%lld, tmpts:%lld, strFileName:%s",
                         static_cast<long long>(target), static_cast<long long>(t), static_cast<long long>(k),
                         m_path.c_str());
  CheckSeekResult(k);
}

void CPlayer::CheckSeekResult(int64_t k) {
  if (m_backward.load()) {
    if (k <= m_fileBeginPts) SetBeginReached();
    else m_beginReached = 0;
  } else {
    if (k >= ClampedPts(static_cast<__int128>(m_fileBeginPts) + static_cast<int64_t>(m_fileInfo.nDuration) * 1000))
      SetEndReached();
    else m_endReached = 0;
  }
}

void CPlayer::SeekQuiet(int64_t pts) {
  m_rawList.Clear();
  m_audioList.Clear();
  m_decodedMaxPts = INT64_MIN;
  m_draining = m_drained = false;
  m_output->Reset();
  m_source->SeekIFrameAndGetPts(TranslatePts(pts));
  ReadFrames(50, false, false);
}

int CPlayer::Step(int kind, int count) {
  if (!m_group->IsPaused() || m_backward.load()) return 1;
  if (kind == -2) {
    const int64_t target = m_group->GetPlayPts() + static_cast<int64_t>(count) * 1000000;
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
  StepLock step(this);
  Flush();
  const int64_t p = GetTargetPts();
  int64_t reached = 0;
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
  ReportMsg(AVPLAY_MSG_END, 0);
}

void CPlayer::SetBeginReached() {
  if (m_beginReached.exchange(1) == 0) ReportMsg(AVPLAY_MSG_BEGIN, 0);
}

void CPlayer::ReportMsg(int message, int param) { m_group->OnPlayMsg(m_channel, message, param); }

int CPlayer::GetFileInfo(AVFILEFileInfo_S* out) {
  if (!out) return 1;
  *out = m_fileInfo;
  out->llFirstTime = m_fileBeginPts;
  return 0;
}

int64_t CPlayer::GetTargetPts() { return TranslatePts(m_group->GetPlayPts()); }

int64_t CPlayer::TranslatePts(int64_t pts) {
  if (m_group->GroupPlayMode() != 1) return pts;
  // A damaged file's begin time may lie anywhere in the 64-bit range.
  return ClampedPts(static_cast<__int128>(pts) + m_fileBeginPts - m_group->GetLongestBeginPts());
}
