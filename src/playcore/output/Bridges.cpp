/*
 * Connects a channel to the output library for picture and sound. CDraw is a thin owner of one
 * displayer handle. CWave works by being called back: the library asks FillWaveBuffer for bytes,
 * Fill repeats FillOnce until the request is met, and FillOnce serves decoded sound left in m_pcm
 * before it takes and decodes one more frame from the list. The video time, play mode and delay
 * limit are atomics, so they can be set while a refill runs. The frame list and decoder are
 * borrowed, not owned.
 */
#include "playcore/output/Bridges.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "helper/LogFile.h"

// ---- CDraw --------------------------------------------------------------------------------

CDraw::CDraw() { OpenDraw(); }

CDraw::~CDraw() { CloseDraw(); }

bool CDraw::OpenDraw() {
  // An existing displayer is kept, so repeated calls are harmless; after a failure the handle is
  // null and a later call tries again.
  if (!m_displayer && AVSHOW_DWOpenDraw(&m_displayer) != 0) m_displayer = nullptr;
  return m_displayer != nullptr;
}

void CDraw::CloseDraw() {
  if (m_displayer) AVSHOW_DWCloseDraw(m_displayer);
  m_displayer = nullptr;
}

int CDraw::InitDraw(int width, int height) { return AVSHOW_DWInitDraw(m_displayer, width, height, 0); }
int CDraw::FreeDraw() { return AVSHOW_DWFreeDraw(m_displayer); }

int CDraw::DrawYUV420(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride,
                      uint32_t drawWord, uint32_t ptsLow, uint32_t ptsHigh) {
  return AVSHOW_DWDrawYUV420(m_displayer, y, yStride, u, v, uvStride, drawWord, ptsLow, ptsHigh);
}

int CDraw::SetDrawYUV420CB(intptr_t user, AVSHOW_DrawYUV420CB fn) {
  return AVSHOW_DWSetDrawYUV420CB(m_displayer, user, fn);
}
int CDraw::SetDisplayCB(intptr_t user, AVSHOW_DisplayCB fn) { return AVSHOW_DWSetDisplayCB(m_displayer, user, fn); }
int CDraw::SetHwnd(HWND window) { return AVSHOW_DWSetHwnd(m_displayer, window); }
int CDraw::SetIndex(int channel) { return AVSHOW_DWSetIndex(m_displayer, channel); }
int CDraw::SetPlayRect(const RECT* rect) { return AVSHOW_DWSetPlayRect(m_displayer, rect); }
int CDraw::AdjustedWnd() { return AVSHOW_DWAdjustedWnd(m_displayer); }

int CDraw::SetOSDText(int line, const char* text, int x, int y, int anchor, COLORREF colour) {
  return AVSHOW_DWSetOSDText(m_displayer, line, text, x, y, anchor, colour);
}

int CDraw::SetWaterMarkText(const char* text, int valid) {
  // COLORREF keeps red in its low byte, so 255 is pure red and 16777215 (0xFFFFFF) is white.
  return SetOSDText(5, text, 20, 10, 0, valid ? 16777215u : 255u);
}

int CDraw::SetAlgInfo(int count, const uint16_t* const arrays[8], uint16_t lineWidth) {
  return AVSHOW_DWSetAlgInfo(m_displayer, count, arrays[0], arrays[1], arrays[2], arrays[3], arrays[4], arrays[5],
                             arrays[6], arrays[7], lineWidth);
}

int CDraw::SetMirrorMode(int mode) { return AVSHOW_DWSetMirrorMode(m_displayer, mode); }
int CDraw::SetPause(int paused) { return AVSHOW_DWSetPause(m_displayer, paused); }

int CDraw::SetColorParams(int saturation, int hue, int brightness, int contrast) {
  // The library takes brightness and contrast first, so the order of the arguments differs from
  // this method's own.
  return AVSHOW_SetColorParams(m_displayer, brightness, contrast, saturation, hue, 0);
}

// ---- CWave --------------------------------------------------------------------------------

CWave::CWave() {
  if (AVSHOW_WVOpenWave(&m_waveOut) != 0) m_waveOut = nullptr;
  // The library gets this object's address as its user value, so the object must stay in place
  // until the wave output is closed; copying is deleted for the class.
  AVSHOW_WVSetWriteWaveCB(m_waveOut, reinterpret_cast<intptr_t>(this), &CWave::FillWaveBuffer);
}

CWave::~CWave() {
  // Closing the wave output stops its thread before the buffers go.
  if (m_waveOut) AVSHOW_WVCloseWave(m_waveOut);
  m_waveOut = nullptr;
}

int CWave::SetWaveFormat(const WAVEFORMATEX* format, int frameBytes) {
  return AVSHOW_WVSetWaveFormat(m_waveOut, format, frameBytes);
}
int CWave::PlayWave() { return AVSHOW_WVPlayWave(m_waveOut); }
int CWave::StopWave() { return AVSHOW_WVStopWave(m_waveOut); }
int CWave::PauseWave(int pause) { return AVSHOW_WVPauseWave(m_waveOut, pause); }
int CWave::SetVolume(int volume) { return AVSHOW_WVSetVolume(m_waveOut, static_cast<uint16_t>(volume)); }

int CWave::FillWaveBuffer(uint8_t* buffer, int length, intptr_t user) {
  auto* wave = reinterpret_cast<CWave*>(user);
  return wave ? wave->Fill(buffer, length) : 0;
}

// Returns fewer bytes than asked when a round yields nothing: the list is empty, the sound has to
// wait for the picture, or the frame taken gave no samples.
int CWave::Fill(uint8_t* buffer, int length) {
  if (!buffer || length <= 0) return 0;
  int total = 0;
  while (total < length) {
    const int got = FillOnce(buffer + total, length - total);
    if (got <= 0) break;
    total += got;
  }
  return total;
}

// Takes from the front of m_pcm and moves the rest up, so held sound always starts at offset 0.
// With 1000 bytes held and 640 wanted, 360 remain.
int CWave::TakeHeld(uint8_t* dst, int n) {
  const int take = std::min(n, m_pcmHeld);
  if (take <= 0) return 0;
  memcpy(dst, m_pcm.data(), static_cast<size_t>(take));
  memmove(m_pcm.data(), m_pcm.data() + take, static_cast<size_t>(m_pcmHeld - take));
  m_pcmHeld -= take;
  return take;
}

// False means that the sound has to wait. An unknown time on either side, given as 0, lets it
// play. With a limit of 1000 ms, sound at 2.0 s against video at 3.5 s is 1.5 s late, so the list
// is told to drop up to the video time. Sound 40 ms ahead still plays; 50 ms ahead waits.
bool CWave::CheckSync(int64_t videoPts, int maxDelayMs) {
  if (videoPts == 0 || !m_audioList) return true;
  int64_t audioPts = 0;
  if (!m_audioList->GetFrontPts(&audioPts) || audioPts == 0) return true;
  if (audioPts <= videoPts) {
    if (videoPts - audioPts > static_cast<int64_t>(maxDelayMs) * 1000)
      m_audioList->DropThrough(static_cast<uint64_t>(videoPts));
    return true;
  }
  return audioPts - videoPts <= kAheadMicros;
}

int CWave::FillOnce(uint8_t* dst, int n) {
  if (m_pcm.empty()) m_pcm.assign(kPcmBytes, 0);
  int copied = TakeHeld(dst, n);
  if (copied >= n) return copied;
  // Only play mode 0 ties sound to the picture. This check comes before the pop, so a frame that
  // has to wait stays in the list.
  if (m_playMode == 0 && !CheckSync(m_videoPts.load(), m_maxDelayMs)) return copied;
  if (!m_audioList) return copied;

  FrameHeader header;
  // From here on the frame is out of the list, so each early return below loses it.
  if (!m_audioList->PopFrontInto(&header, m_frameBuffer, kFrameBufferStep)) return copied;
  if (header.pts != 0) m_lastAudioPts = header.pts;
  const uint8_t* frame = m_frameBuffer.data();

  if (!m_decoder) {
    if (m_chooser) {
      // The first frame only serves to choose the decoder and is not played; decoding starts with
      // the next one.
      m_decoder = m_chooser(frame, header.length);
      if (m_decoder) m_decoder->Init();
    }
    return copied;
  }
  if (header.length <= 0) return copied;

  // Reaching this point means the request used up the held sound, so m_pcmHeld is 0 and the whole
  // buffer is free.
  const int room = kPcmBytes - m_pcmHeld;
  int decodedBytes = 0;
  if (m_decoder->GetDecodeMode() == kAudioDecodeBuffer) {
    // bytes goes in as the space available and comes back as the size decoded; the clamp keeps
    // m_pcmHeld within the buffer whatever is reported.
    int bytes = room;
    if (!m_decoder->DecodeBuffer(frame, header.length, m_pcm.data() + m_pcmHeld, &bytes)) return copied;
    decodedBytes = std::clamp(bytes, 0, room);
  } else {
    // A voice decoder writes at most HI_VOICE_MAX_SAMPLES samples; a copy
    // writes the frame itself, which must fit what is free.
    const int most = m_decoder->GetDecodeMode() == kAudioDecodeCopy ? header.length : HI_VOICE_MAX_SAMPLES * 2;
    if (most > room) {
      GetLogFile()->WriteLog(kLogError, "CWave::FillOnce: audio frame of %d bytes does not fit %d, dropped",
                             header.length, room);
      return copied;
    }
    // A count of 0 would make a voice decoder read a whole frame of its own
    // size from a shorter buffer: a frame without a single sample is dropped.
    int samples = header.length / 2;
    if (samples <= 0) return copied;
    if (!m_decoder->DecodeVoiceFrame(frame, reinterpret_cast<int16_t*>(m_pcm.data() + m_pcmHeld), &samples))
      return copied;
    // Samples are 16 bits wide, hence two bytes for each.
    decodedBytes = std::clamp(samples * 2, 0, room);
  }
  m_pcmHeld += decodedBytes;
  // Hands out what the request still lacks; the rest of the decoded frame waits in m_pcm for the
  // next call.
  copied += TakeHeld(dst + copied, n - copied);
  return copied;
}
