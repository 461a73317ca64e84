// The control bar's commands, the sliders, the seek loops and the play tick.
#include <QTimer>

#include <cstring>
#include <memory>

#include "LunoqPlayer/accounts/SqliteDB.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"

namespace {

// Turns the control bar's messages into player and host calls, and keeps the bar's slider, clock
// and buttons in step with the player. Commands arrive as numbers, slider positions are
// milliseconds, and day ranges and record times are microseconds. A seek moves the player first,
// then drops the paused stills, then updates the bar and the host's track and curves. The play
// tick and the seek loop both report through UpdatePlayTime. The loop keeps its direction, base
// and round in members between ticks, so it has to be started and stopped through StartSeekLoop
// and StopSeekLoop.
CSetting& Settings() { return *CSetting::GetInstance(); }

int SecondsOfDay(const lunoq::SystemTime& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; }

}  // namespace

std::string CDlgVideo::GetCurrentFirstFile() const {
  if (!IsValidGroupIndex(m_nGroupIndex)) return "";
  return std::string(lunoq::FieldText((*m_pGroupList)[m_nGroupIndex].item.szFiles[0]));
}

void CDlgVideo::Log(int code, bool withFile) {
  m_pHost->WriteOperationLog(code, withFile ? GetCurrentFirstFile() : "");
}

intptr_t CDlgVideo::OnMsgCtrlBarCommand(uintptr_t idParam, intptr_t) {
  const int id = static_cast<int>(idParam);
  // Layout commands are matched against their table before the switch, so a number listed there
  // never reaches a case below. A logCode of 0 means that the layout change is not logged.
  for (const ST_LayoutCommand& c : LayoutCommands()) {
    if (c.command != id) continue;
    SetLayout(c.layout);
    if (c.logCode) Log(c.logCode, false);
    return 0;
  }
  switch (id) {
    case 1115:
      PlayPause();
      break;
    case 1116:
      StopSeekLoop();
      StopPlay();
      Log(15, true);
      break;
    case 1117:
      ToggleFullScreen();
      Log(27, false);
      break;
    case 1118:
      StopPlay();
      ShowConvert();
      Log(22, true);
      break;
    case 1119:
      CaptureSnapshot();
      Log(21, true);
      break;
    case 1120:
      ShowReport();
      Log(23, true);
      break;
    case 1125:
      ToggleSound();
      break;
    case 1127:
      ShowVideoParam();
      break;
    case 1128:
      PlayBackward();
      break;
    case 1129:
      StepForward();
      break;
    case 1144:
      PlayFaster();
      UpdatePlayButton();
      Log(18, true);
      break;
    case 1145:
      PlaySlower();
      UpdatePlayButton();
      Log(17, true);
      break;
    case 1148:
      OnNextGroup();
      break;
    case 1149:
      OnPrevGroup();
      break;
    case 1152:
      StopPlay();
      m_pHost->ShowMultiConvert(m_pGroupList);
      Log(35, true);
      break;
    case 1153:
      if (m_pCtrlBar->GetSeekStep() != 0) StopPlay();
      break;
    case 1154:
      ShowMosaic();
      break;
    case 1332:
      JumpToTypedTime();
      break;
    case 1334:  // "<<": seeks backward
      if (!IsSeekLoopRunning()) StartSeekLoop(-1);
      UpdatePlayButton();
      break;
    case 1335:  // ">>": seeks forward
      if (!IsSeekLoopRunning()) StartSeekLoop(+1);
      UpdatePlayButton();
      break;
    case 1412:
      StopPlay();
      m_pHost->ShowExport(IsValidGroupIndex(m_nGroupIndex) ? &(*m_pGroupList)[m_nGroupIndex] : nullptr);
      break;
    default:
      break;
  }
  return 0;
}

void CDlgVideo::ShowConvert() {
  if (IsDayMode() && m_llCurPts > 0) {
    // The day group belongs to this method and is freed when it returns, so the host may use the
    // pointer only during the call.
    auto day = std::make_unique<ST_GroupInfo>();
    // No file at the clock: the dialog shows as it was.
    m_pHost->ShowConvert(BuildDayGroupForConvert(day.get()) ? day.get() : nullptr);
    return;
  }
  m_pHost->ShowConvert(IsValidGroupIndex(m_nGroupIndex) ? &(*m_pGroupList)[m_nGroupIndex] : nullptr);
}

void CDlgVideo::JumpToTypedTime() {
  int hour = 0, minute = 0, second = 0;
  if (!m_pCtrlBar->GetJumpTime(&hour, &minute, &second)) return;
  const int t = hour * 3600 + minute * 60 + second;
  if (IsValidGroupIndex(m_nGroupIndex)) {
    const int m = SecondsOfDay((*m_pGroupList)[m_nGroupIndex].item.stStart);
    // Both times are seconds of the day and the player wants milliseconds: 10:05:00 typed for a
    // group that starts at 10:00:00 gives (36300 - 36000) * 1000 = 300000.
    const int offset = (t - m) * 1000;
    if (m_player.IsPlaying() && t >= m && t <= m + m_player.GetTotalTime() / 1000) {
      m_player.SetPlayTime(offset);
      UpdatePlayTime(m_player.GetPlayTime());
      m_pHost->DeleteMapTrack();
      m_pHost->TrimCurves(offset / 1000);  // seconds from the group start, as every other seek
      Log(32, false);
      return;
    }
  }
  if (!m_pGroupList) return;
  for (size_t i = 0; i < m_pGroupList->size(); ++i) {
    const AVFILEGroupItem_S& g = (*m_pGroupList)[i].item;
    const int mi = SecondsOfDay(g.stStart);
    // The end is exclusive, so a time on the border of two adjoining groups falls to the later
    // one. The first match wins, and a time in no group changes nothing.
    if (mi <= t && t < mi + g.nDuration / 1000) {
      if (PlayGroupByIndex(static_cast<int>(i), 1) && t > mi) {
        m_player.SetPlayTime((t - mi) * 1000);
        UpdatePlayTime((t - mi) * 1000);
      }
      return;
    }
  }
}

intptr_t CDlgVideo::OnMsgSliderClick(uintptr_t bar, intptr_t) {
  if (bar == kIdProgressBar) {
    const int p = m_pCtrlBar->GetPos(kIdProgressBar);
    if (IsDayMode()) OnSliderClickDat(p);
    else SeekTo(p);
  } else if (bar == kIdVolumeBar) {
    OnVolumeChanged();
  }
  return 0;
}

intptr_t CDlgVideo::OnMsgSliderChanged(uintptr_t bar, intptr_t) {
  if (bar == kIdProgressBar) {
    if (!m_player.IsPlaying()) return 0;
    const int p = m_pCtrlBar->GetPos(kIdProgressBar);
    if (m_player.IsPaused()) {
      m_player.SetPlayTime(p);
      TakeStillsAway();
      m_pHost->DeleteMapTrack();
      m_pHost->TrimCurves(p / 1000);
      Log(32, false);
    } else {
      // While the video runs a drag does not seek: the slider is put back to the player's own
      // position. Only a paused player follows the drag.
      UpdatePlayTime(m_player.GetPlayTime());
    }
  } else if (bar == kIdVolumeBar) {
    OnVolumeChanged();
  }
  return 0;
}

void CDlgVideo::TakeStillsAway() {
  // The paused panes' stills show the picture before the seek; the engine
  // draws the sought one under them. The next step or pause takes new ones.
  if (!m_player.IsPaused()) return;
  for (int pane = 0; pane < kGridPanes; ++pane)
    if (m_wndVideo[pane]->Surface()->m_bMagnifierOn) UpdateMagnifierPicture(pane, 0);
}

void CDlgVideo::SeekTo(int ms) {
  if (!m_player.IsPlaying()) return;
  m_player.SetPlayTime(ms);
  TakeStillsAway();
  UpdatePlayTime(ms);
  m_pHost->DeleteMapTrack();
  m_pHost->TrimCurves(ms / 1000);
  m_pHost->CreateMapTrack();
  Log(32, false);
}

// Takes the same steps as SeekTo but also gives the player the target as a clock second.
// OnSliderClickDat uses it when the files already open cover the target.
void CDlgVideo::SeekToTime(int ms, int64_t utcSeconds) {
  if (!m_player.IsPlaying()) return;
  m_player.SetPlayTimeEx(ms, utcSeconds);
  TakeStillsAway();
  UpdatePlayTime(ms);
  m_pHost->DeleteMapTrack();
  m_pHost->TrimCurves(ms / 1000);
  m_pHost->CreateMapTrack();
  Log(32, false);
}

void CDlgVideo::OnSliderClickDat(int pos) {
  if (!m_player.IsPlaying()) return;
  int64_t clock = m_pCtrlBar->GetPlayClock();
  int64_t begin = 0, end = 0;
  m_pHost->GetDayTimeRange(m_strDay, &begin, &end);
  int64_t target = 0;
  if (end != 0) {
    // The slider counts milliseconds and the day range microseconds, so a position of 3600000
    // lands 3600000000 microseconds, one hour, after begin.
    const int64_t t = static_cast<int64_t>(pos) * 1000 + begin;
    const int64_t targetSeconds = t / 1000000;
    // The play clock is moved by the zone's hours to match the day range's time base before the
    // two are compared: at +2 hours 36000 becomes 43200. The target for PlayByTime goes the
    // opposite way and has the hours taken off.
    clock += LocalZoneHoursAt(clock) * 3600LL;
    if (IsTimeInOpenFiles(clock, targetSeconds)) {
      SeekToTime(pos, targetSeconds);
      return;
    }
    target = targetSeconds - LocalZoneHoursAt(targetSeconds) * 3600LL;
  } else {
    target = m_pCtrlBar->GetBeginTime() + pos / 1000;
    target -= LocalZoneHoursAt(target) * 3600LL;
  }
  PlayByTime(Time64ToSystemTime(target), -1);
}

// Tells whether a seek can stay within the current files. For each channel it takes the first
// record that covers the clock, then requires every record found to cover the target as well, both
// ends included. If one channel's file ends before the target the answer is false, and the caller
// starts playback anew by time. No record at the clock also gives false.
bool CDlgVideo::IsTimeInOpenFiles(int64_t clockSeconds, int64_t targetSeconds) {
  std::vector<const ST_DayRecord*> open;
  // The list is held in a local for the whole method because the open vector keeps pointers into
  // its records.
  const DayChannelMap days = m_pHost->GetDayRecordList(m_strDay);
  for (const auto& [channel, records] : days)
    for (const ST_DayRecord& r : records)
      if (r.info.llFirstTime <= clockSeconds * 1000000 && clockSeconds * 1000000 <= r.info.llLastTime) {
        open.push_back(&r);
        break;
      }
  if (open.empty()) return false;
  for (const ST_DayRecord* r : open)
    if (targetSeconds * 1000000 < r->info.llFirstTime || targetSeconds * 1000000 > r->info.llLastTime) return false;
  return true;
}

void CDlgVideo::UpdatePlayTime(int ms) {
  m_pCtrlBar->SetPos(kIdProgressBar, ms);
  m_pCtrlBar->SetPlayTime(ms / 1000);
}

void CDlgVideo::UpdatePlayButton() {
  // Backward play shows state 1 here, as a stopped player does, because the pause state then
  // belongs to the other button, set in UpdatePlayBackButton.
  if (!m_player.IsPlaying() || m_player.m_bBackward) m_pCtrlBar->SetPlayState(1);
  else m_pCtrlBar->SetPlayState(m_player.IsPaused());
}

void CDlgVideo::UpdatePlayBackButton() { m_pCtrlBar->SetPlayBackState(m_player.m_bBackward ? m_player.IsPaused() : 1); }

void CDlgVideo::UpdateSoundButton() { m_pCtrlBar->SetSoundState(m_bSoundOn); }

void CDlgVideo::OnTimer(int id) {
  if (id == kPlayTimerId && !m_player.IsPaused()) OnPlayTick();
}

void CDlgVideo::OnPlayTick() {
  if (m_pHost->IsDatPlugin()) {
    m_llCurPts = m_player.GetCurPlayPts();
    int64_t begin = 0, end = 0;
    // The day position is used only when automatic play of the next file is on, the day has a
    // range and the current stamp lies inside it. Otherwise the tick falls through to the position
    // within the file.
    if (Settings().IsAutoPlayNextDatFile() && m_pHost->GetDayTimeRange(m_strDay, &begin, &end) && begin <= m_llCurPts &&
        m_llCurPts <= end) {
      // Microseconds since the start of the day become slider milliseconds: a stamp 90500000 after
      // begin gives 90500, and the date and time shown advance by 90 whole seconds.
      const int position = static_cast<int>((m_llCurPts - begin) / 1000);
      UpdatePlayTime(position);
      m_pHost->SetEventDateTime(AddSecondsToSystemTime(Time64ToSystemTime(begin / 1000000), position / 1000));
      CheckChannelsAtTime(position);
      return;
    }
  }
  const int position = m_player.GetPlayTime();
  UpdatePlayTime(position);
  m_pHost->SetEventDateTime(AddSecondsToSystemTime(m_fileInfo.stStart, position / 1000));
}

void CDlgVideo::OnNextGroup() {
  if (!IsValidGroupIndex(m_nGroupIndex + 1)) return;
  m_nGroupIndex += 1;
  PlayGroupByIndex(m_nGroupIndex, 1);
}

void CDlgVideo::OnPrevGroup() {
  if (m_nGroupIndex - 1 < 0) return;
  m_nGroupIndex -= 1;
  PlayGroupByIndex(m_nGroupIndex, 1);
}

// The seek loops run on the UI thread, one tick every 40 ms, so the player
// is only ever called from its own thread.
void CDlgVideo::StartSeekLoop(int direction) {
  const int step = Settings().GetPlayIFrameSeconds();
  if (step <= 0 || !m_player.IsPlaying()) return;
  // Direction, base and round must be set before the timer runs, since a tick that finds direction
  // 0 stops the loop.
  m_nSeekDirection = direction;
  m_nSeekBase = m_player.GetPlayTime();
  m_nSeekRound = 1;
  m_seekTimer->start();
}

void CDlgVideo::StopSeekLoop() {
  m_nSeekDirection = 0;
  if (m_seekTimer) m_seekTimer->stop();
}

void CDlgVideo::OnSeekLoopTick() {
  if (m_nSeekDirection == 0 || !m_player.IsPlaying()) {
    StopSeekLoop();
    return;
  }
  const int step = Settings().GetPlayIFrameSeconds();
  int lo = 0, hi = 0;
  m_pCtrlBar->GetRange(kIdProgressBar, &lo, &hi);
  // Each target is counted from the base and not from where the last seek landed, so inexact
  // landings do not add up. With base 10000 and a step of 2 seconds forward, the rounds ask for
  // 12000, 14000 and 16000. The 64-bit sum is clamped to the slider's range before it is narrowed.
  const int64_t target =
      static_cast<int64_t>(m_nSeekBase) + static_cast<int64_t>(m_nSeekDirection) * step * 1000 * m_nSeekRound;
  const int clamped = static_cast<int>(std::clamp<int64_t>(target, lo, hi));
  m_player.SetPlayTime(clamped);
  const int d = m_player.GetPlayTime();
  UpdatePlayTime(d);
  ++m_nSeekRound;
  // At an end of the group the loop goes on only into the neighbouring group.
  if (m_nSeekDirection < 0 && (d <= lo || clamped <= lo)) {
    StopSeekLoop();
    if (PlayPrevGroup() && m_player.Play()) {
      m_playTimer->start();
      StartSeekLoop(-1);
      // Replaces the base that StartSeekLoop has just read, so it must come after that call. The
      // loop then runs backward from the end of the previous group: with 60000 ms and a step of 2
      // seconds the first target is 58000.
      m_nSeekBase = m_player.GetTotalTime();
    }
  } else if (m_nSeekDirection > 0 && (d >= hi || clamped >= hi)) {
    StopSeekLoop();
    if (PlayNextGroup()) StartSeekLoop(+1);
  }
}
