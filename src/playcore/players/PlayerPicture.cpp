// The channel player's picture extras: the watermark line and the
// altered-key-frame warning, detection boxes from side data, and showing the
// first picture of the file again.
#include "helper/LogFile.h"
#include "playcore/api/EngineSettings.h"
#include "playcore/players/MulPlay.h"
#include "playcore/players/Player.h"
#include "playcore/players/PlayerExtras.h"

namespace {

std::atomic<int> g_waterMarkSwitch{0};

constexpr char kAlteredWarning[] = "This File has juggled,Please Note it";
constexpr COLORREF kRed = 255;

}  // namespace

void SetWaterMarkSwitch(int enable) { g_waterMarkSwitch.store(enable); }
int WaterMarkSwitch() { return g_waterMarkSwitch.load(); }

void CPlayer::BeforePicture(const FrameHeader& header) {
  if (WaterMarkSwitch() == 0) {
    // With the switch off the text is set again for every picture, so turning the switch off at
    // run time takes effect at the next picture shown.
    m_output->SetWaterMarkText("", 1);
  } else if (m_source->GetWaterMarkFlag() != 0) {
    // The check reads the frame bytes from m_frameBuffer, so this must run while the buffer still
    // holds the frame that header describes.
    const int valid = m_source->CheckWaterMark(m_frameBuffer.data(), header.length);
    m_output->SetWaterMarkText(valid ? "WaterMark: Valid" : "WaterMark: UnValid", valid);
  }
  if (m_sound) m_sound->SetVideoPts(header.pts);
}

void CPlayer::AfterPicture(const FrameHeader& header, bool shown) {
  // TakeAltered stands before the kind test, so it is called for every picture, but only a key
  // picture puts up the warning.
  if (m_output->TakeAltered() && header.kind == AVFILE_FRAME_VIDEO_KEY)
    m_output->SetOSDText(3, kAlteredWarning, 10, 50, 0, kRed);
  if (shown) TrimIdleAudio();
}

void CPlayer::GiveAlgInfo(const uint8_t* data, int length) {
  if (length < static_cast<int>(sizeof(AVFILESideData_S))) return;
  // The flags are a little-endian 16-bit value at the start of the data: bytes 0x81 0x01 give
  // 0x0181, in which bit 0x80 is set. The length check above keeps both reads inside the data.
  const uint16_t flags = static_cast<uint16_t>(data[0] | (data[1] << 8));
  if (!(flags & 0x80) || m_group->GetPlayRate() >= 2 || !TheEngineSettings().isDrawAlgInfo) return;
  ST_BFrameAiBoxes boxes{};
  if (GetSideDataSection(data, static_cast<size_t>(length), 0x80, &boxes, sizeof(boxes))) m_output->SetAlgInfo(boxes);
}

void CPlayer::PostShowFirst() { m_commands.Push(Cmd{CMD_SHOW_FIRST, 0, 0, 0}); }

void CPlayer::ShowFirst() {
  // The hold is taken before the step lock, and C++ destroys locals in reverse, so the lock is
  // released before the hold ends.
  HoldGuard hold(this);
  StepLock step(this);
  // Frames queued from the old position must go before the rewind, or they would be decoded ahead
  // of the file's first picture.
  m_rawList.Clear();
  m_audioList.Clear();
  m_decodedMaxPts = INT64_MIN;
  m_output->Reset();
  if (m_source->SeekBegin() != 0) {
    GetLogFile()->WriteLog(kLogError, "CPlayer::ShowFirst: chn=%d, the file does not rewind, file=%s", m_channel,
                           m_path.c_str());
    return;
  }
  // The flags are cleared only after the rewind succeeded; the failure path above leaves them as
  // they were.
  m_endReached = 0;
  m_beginReached = 0;
  // The first picture may follow side data and sound: read until one shows.
  for (int tries = 0; tries < 100; ++tries) {
    // New frames are read only when the list is empty, so those already queued are decoded first.
    // An empty list and a read that returns 0 end the search without touching the group clock.
    if (m_rawList.GetCount() == 0 && !ReadFrames(50, false, true)) break;
    if (DecodeOneFrame()) {
      // The group clock is moved to the picture just shown, so playing goes on from there and not
      // from the time before the rewind.
      m_group->SetPlayPtsByPlayers(m_channel, m_currentPts.load());
      return;
    }
  }
}
