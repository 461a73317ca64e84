// The display and sound bridges of a channel: CDraw holds the channel's
// displayer of the output library and forwards the AVSHOW_DW calls; CWave
// holds its wave output and refills the output's buffers from the channel's
// audio frame list on the output library's wave thread, decoding as it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "avrender/avrender.h"
#include "playcore/codecs/AudioDecoders.h"
#include "playcore/players/FrameList.h"
#include "recplug_common/AVFileDefine.h"

class CDraw {
 public:
  CDraw();
  virtual ~CDraw();
  CDraw(const CDraw&) = delete;
  CDraw& operator=(const CDraw&) = delete;

  bool OpenDraw();
  void CloseDraw();
  void* Handle() const { return m_displayer; }

  int InitDraw(int width, int height);
  int FreeDraw();
  int DrawYUV420(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint32_t drawWord,
                 uint32_t ptsLow, uint32_t ptsHigh);
  int SetDrawYUV420CB(intptr_t user, AVSHOW_DrawYUV420CB fn);
  int SetDisplayCB(intptr_t user, AVSHOW_DisplayCB fn);
  int SetHwnd(HWND window);
  int SetIndex(int channel);
  int SetPlayRect(const RECT* rect);
  int AdjustedWnd();
  int SetOSDText(int line, const char* text, int x, int y, int anchor, COLORREF colour);
  // Line 5 at (20, 10): white when the watermark is valid, red otherwise.
  int SetWaterMarkText(const char* text, int valid);
  int SetAlgInfo(int count, const uint16_t* const arrays[8], uint16_t lineWidth);
  int SetMirrorMode(int mode);
  int SetPause(int paused);
  int SetColorParams(int saturation, int hue, int brightness, int contrast);

 private:
  void* m_displayer = nullptr;
};

class CWave {
 public:
  static constexpr int kPcmBytes = 1 << 20;
  static constexpr int kFrameBufferStep = 4096;
  static constexpr int64_t kAheadMicros = 40 * 1000;  // sound more than this ahead waits

  // Picks a decoder from the first audio frame when the channel has none.
  using DecoderChooser = std::function<CADEC*(const uint8_t* frame, int length)>;

  CWave();
  virtual ~CWave();
  CWave(const CWave&) = delete;
  CWave& operator=(const CWave&) = delete;

  void* Handle() const { return m_waveOut; }
  int SetWaveFormat(const WAVEFORMATEX* format, int frameBytes);
  int PlayWave();
  int StopWave();
  int PauseWave(int pause);
  int SetVolume(int volume);

  void SetAudioList(CFrameList* list) { m_audioList = list; }
  void SetDecoder(CADEC* decoder) { m_decoder = decoder; }
  CADEC* Decoder() const { return m_decoder; }
  void SetDecoderChooser(DecoderChooser chooser) { m_chooser = std::move(chooser); }
  void SetPlayMode(int mode) { m_playMode = mode; }
  void SetMaxDelayMs(int ms) { m_maxDelayMs = ms; }
  void SetVideoPts(int64_t pts) { m_videoPts.store(pts); }
  int64_t LastAudioPts() const { return m_lastAudioPts; }
  int HeldBytes() const { return m_pcmHeld; }

  // The output library's refill callback: the bytes written into buffer.
  static int FillWaveBuffer(uint8_t* buffer, int length, intptr_t user);
  int Fill(uint8_t* buffer, int length);

 private:
  int FillOnce(uint8_t* dst, int n);
  int TakeHeld(uint8_t* dst, int n);
  bool CheckSync(int64_t videoPts, int maxDelayMs);

  void* m_waveOut = nullptr;
  CFrameList* m_audioList = nullptr;
  CADEC* m_decoder = nullptr;
  DecoderChooser m_chooser;
  std::vector<uint8_t> m_pcm;
  std::vector<uint8_t> m_frameBuffer;
  int m_pcmHeld = 0;
  int64_t m_lastAudioPts = 0;
  std::atomic<int64_t> m_videoPts{0};
  std::atomic<int> m_playMode{1};
  std::atomic<int> m_maxDelayMs{1000};
};
