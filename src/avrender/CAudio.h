// The wave player behind a wave handle: a thread of its own keeps two
// buffers queued at an SDL2 audio device and, each time the device has
// played one, asks the host's refill callback to fill it again. Paused
// playback goes on with silence.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "avrender/avrender.h"
#include "helper/CallbackSlot.h"

namespace avrender {

class CAudio {
 public:
  static constexpr int kDefaultBufferBytes = 1280;
  // PlayWave results.
  static constexpr int kStarted = 1;
  static constexpr int kAlreadyPlaying = 0;
  static constexpr int kFailed = -1;

  CAudio() = default;
  virtual ~CAudio();
  CAudio(const CAudio&) = delete;
  CAudio& operator=(const CAudio&) = delete;

  // Takes effect at the next PlayWave.
  void SetWaveFormat(const WAVEFORMATEX* format, int bufferBytes);
  void SetWriteWaveCB(intptr_t user, AVSHOW_WriteWaveCB fn);
  // kStarted, kAlreadyPlaying, or kFailed when the device could not be
  // opened or the thread not started.
  int PlayWave();
  void PauseWave(int paused) { m_bPaused = paused != 0; }
  void StopWave();
  // 0..100 on the open device; nothing when none is open.
  void SetVolume(unsigned volume);
  // The device volume word of each channel (0..65535); 0 when no device is open.
  uint32_t VolumeWord() const { return m_device.load() ? m_volume.load() : 0; }
  bool IsPlaying() const { return !m_bStopped.load(); }
  // How often the refill callback has been called.
  uint64_t CallbackCalls() const { return m_callbackCalls.load(); }

 private:
  void ThreadProc();
  bool OpenDevice();
  void CloseDevice();
  void RefillBuffer(int index);
  void QueueBuffer(int index);
  static void DeviceCallback(void* user, uint8_t* stream, int len);
  void FillStream(uint8_t* stream, int len);

  std::atomic<bool> m_bPaused{false};
  std::atomic<bool> m_bStopped{true};
  WAVEFORMATEX m_format{};
  int m_bufferBytes = kDefaultBufferBytes;
  CCallbackSlot<AVSHOW_WriteWaveCB, intptr_t> m_writeSlot;
  // Starting and stopping the thread are one at a time: a channel thread and
  // the host may both stop the sound, and a thread is joined only once.
  std::recursive_mutex m_controlMutex;
  std::thread m_thread;
  std::atomic<uint32_t> m_device{0};
  std::atomic<uint32_t> m_volume{65535};
  std::atomic<uint64_t> m_callbackCalls{0};

  // Buffers and the device queue, shared with SDL's audio thread.
  std::vector<uint8_t> m_buffers[2];
  uint8_t m_silence = 0;
  int m_bytesPerSample = 2;
  std::mutex m_queueMutex;
  std::condition_variable m_queueCond;
  std::deque<int> m_queued;  // buffers at the device, in play order
  size_t m_playPos = 0;
  std::deque<int> m_done;  // buffers the device has played

  // The open result the thread reports to PlayWave.
  std::mutex m_openMutex;
  std::condition_variable m_openCond;
  int m_openState = 0;  // 0 pending, 1 open, -1 failed
};

}  // namespace avrender
