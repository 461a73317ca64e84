// The group player: plays the channel files of one recording group in step.
// It keeps the group clock, executes the host's commands in order on its own
// thread every 10 ms, detects the end of the whole group and passes the
// channels' messages and side data to the host's callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "helper/CallbackSlot.h"
#include "helper/Lock.h"
#include "helper/ThreadBase.h"
#include "playcore/players/ConQue.h"
#include "playcore/players/Player.h"
#include "playcore/players/PlayClock.h"

using PlayEndCallBack = int (*)(int zero, void* user);
using PlayMsgCallBack = void (*)(int channel, int message, int param, void* user);
using BFrameCallBack = void (*)(int channel, const void* data, int length, unsigned ptsLow, unsigned ptsHigh,
                                void* user);
// Mosaic region requests (message 0) and region images (message 1) of a channel.
using MosaicMsgCallBack = AVPLAY_MosaicMsgCallBack;

// value x 2^exponent (a negative exponent divides). Every rate exponent is
// accepted; past +-30 (a billion times faster or slower) the arithmetic
// stops growing, so that no shift or product can overflow.
inline int64_t ScaleByRate(int64_t value, int exponent) {
  constexpr int kMaxShift = 30;
  const int n = exponent > kMaxShift ? kMaxShift : (exponent < -kMaxShift ? -kMaxShift : exponent);
  return n >= 0 ? value * (int64_t{1} << n) : value / (int64_t{1} << -n);
}

// A time stamp computed wider, held to the int64 range.
inline int64_t ClampedPts(__int128 value) {
  if (value > INT64_MAX) return INT64_MAX;
  if (value < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// One channel to open: its frames, its output and its path.
struct ChannelOpen {
  std::unique_ptr<IChannelSource> source;
  std::unique_ptr<IChannelOutput> output;
  std::string path;
  int openResult = 1;                              // the open error when source is null
  std::unique_ptr<IChannelSound> sound = nullptr;  // the channel's wave output; none: no sound
};

class CMulPlay {
 public:
  static constexpr int kMaxChannels = 16;
  static constexpr int64_t kNoDurationMs = 86400000;
  // Longest wait for the channels to finish a step and for the group thread to end.
  static constexpr uint32_t kStepWaitMs = 10000;
  static constexpr uint32_t kStopWaitMs = 10000;

  struct Cmd {
    int32_t id = 0;
    int64_t param1 = 0;
    int64_t param2 = 0;
  };
  enum {
    CMD_PLAY_BACK = 1,
    CMD_PLAY_IFORE = 2,
    CMD_STOP_CHANNEL = 3,
    CMD_PAUSE = 4,
    CMD_SET_RATE = 5,
    CMD_SEEK = 6,
    CMD_RESYNC_CLOCK = 7,
    CMD_STEP_FRAMES = 8,
    CMD_CHOOSE_CLOCK_CHANNEL = 9
  };

  explicit CMulPlay(IPlayClock* clock = nullptr);
  virtual ~CMulPlay();
  CMulPlay(const CMulPlay&) = delete;
  CMulPlay& operator=(const CMulPlay&) = delete;

  // 0 when at least one channel opened, else 1. A channel that did not open leaves its slot empty.
  int OpenFile(std::vector<ChannelOpen> channels);
  // 1 for an empty or unknown slot, else the channel's answer. fileChannel
  // is the channel inside the recording, for the log.
  int OpenNextFile(int channel, std::unique_ptr<IChannelSource> source, const char* path, int fileChannel = 0);
  int Play();
  void Stop();
  // False when a thread did not end: this object must then be kept alive.
  bool CloseChannels();

  // Host commands; each is queued and executed in order by the group thread.
  int Pause(int pause);
  int SetRate(int exponent, int mode);
  int PlayBack(int backward);
  int JumpNextKeyFrame();
  int StopChannel(int channel);
  // offsetMs from the group's begin, 64 bits wide.
  int SetPlayTime(int64_t offsetMs);
  int SetPlayTimeByUTCTime(int64_t seconds);
  int PausePlayFrames(int kind, int count);

  void SetEndCallback(PlayEndCallBack fn, void* user);
  void SetPlayMsgCallback(PlayMsgCallBack fn, void* user);
  void SetSideDataCallback(BFrameCallBack fn, void* user);

  void SetClock(int64_t pts);
  int64_t GetPlayPts();
  int GetPlayRate();
  int GetRateMode();
  bool IsPaused() const { return m_paused.load() != 0; }
  bool IsBackward() const { return m_backward.load() != 0; }
  int GroupPlayMode() const { return m_groupPlayMode; }
  int64_t BeginPts() const { return m_beginPts; }
  int64_t EndPts() const { return m_endPts; }
  int Count() const { return m_count; }
  CPlayer* Channel(int index) const { return (index >= 0 && index < m_count) ? m_channels[index] : nullptr; }
  bool IsThreadRunning() const { return m_thread.IsThreadHeld() && !m_thread.HasEnded(); }

  // Called by the channels.
  int SetPlayPtsByPlayers(int channel, int64_t pts);
  // The channel whose pictures drive the clock at normal rate: the one the
  // group thread chose, or before it runs the longest running channel (else
  // the first open one).
  int GetLongestChannel();
  int64_t GetLongestBeginPts();
  void OnPlayMsg(int channel, int message, int param);
  void OnBFrame(int channel, const uint8_t* data, int length, int64_t pts);

  // The channel's first valid GPS section (44 bytes) and the clock set to its
  // frame's time: 0 found, 1 not found or a bad channel.
  int ReadFirstGPSInfo(int channel, int maxFrames, void* outGps);

 private:
  static uint32_t ThreadEntry(void* self);
  void ThreadProc();
  void ExecuteCommand(const Cmd& cmd);
  void AdvanceClock();
  void ResetTickBase();
  int CheckEnd();
  void StartChannels();
  void StopChannels();
  // Frees a channel, or keeps it (logged) when its thread could not be stopped.
  bool ReleaseChannel(int index);
  // The longest channel among the running ones (startedOnly) or the open
  // ones; else the first open one, or -1.
  int ChooseClockChannel(bool startedOnly);
  // No host callback of this group or its channels runs after this.
  void CloseCallbacks();

  CPlayer* m_channels[kMaxChannels] = {};
  std::atomic<int> m_count{0};
  int64_t m_beginPts = 0;
  std::atomic<int64_t> m_endPts{0};
  CMutexLock m_clockLock;
  CMutexLock m_rateLock;
  CMutexLock m_channelLock;
  std::atomic<int> m_paused{0};
  int m_rateExponent = 0;
  int m_rateMode = 0;
  int64_t m_clock = 0;
  int m_endFired = 0;
  CCallbackSlot<PlayEndCallBack> m_endSlot;
  CCallbackSlot<BFrameCallBack> m_sideDataSlot;
  CThreadBase m_thread;
  std::atomic<int> m_backward{0};
  std::atomic<int> m_groupPlayMode{1};
  CMutexLock m_msgLock;  // the init-draw window and message
  CCallbackSlot<PlayMsgCallBack> m_playMsgSlot;
  TConQue<Cmd> m_commands;
  std::atomic<int> m_pendingSeeks{0};
  std::atomic<int> m_sideDataChannel{-1};
  IPlayClock* m_clockSource = nullptr;
  int64_t m_tickBase = 0;
  int m_stepReplies[kMaxChannels] = {};
  // Chosen on the group thread when it starts the channels, and again when
  // one stops or is added; -1 while the group thread does not run.
  std::atomic<int> m_clockChannel{-1};
  bool m_groupThreadLost = false;

  // Mosaic output and decoded pictures.
 public:
  static constexpr int kDefaultMosaicQuality = 3;
  static constexpr int kMaxMosaicQuality = 100;  // bit rate quality x 1,000,000

  void SetMosaicEnable(int enable) { m_mosaicEnabled = enable ? 1 : 0; }
  bool MosaicEnabled() const { return m_mosaicEnabled.load() != 0; }
  // 1 for a null folder, else 0.
  int SetMosaicFolder(const char* folder);
  std::string MosaicFolder();
  void SetMosaicQuality(int quality) { m_mosaicQuality = quality; }
  // The bit rate a channel hands its mosaic builder.
  int MosaicBitRate() const;
  void SetMosaicMsgCallback(MosaicMsgCallBack fn, void* user);
  void OnMosaicMsg(HWND window, int channel, int message, void* param);
  // Handed to every channel open now.
  void SetDecCallBack(void* user, DecCallBack fn);
  // The AVI library the mosaic files are written through (null: avicore of the program folder).
  void SetMosaicAviBinding(CLibAvi* binding) { m_mosaicAvi = binding; }
  CLibAvi* MosaicAviBinding() const { return m_mosaicAvi; }

 private:
  std::atomic<int> m_mosaicEnabled{0};
  CMutexLock m_mosaicLock;  // the mosaic folder
  CCallbackSlot<MosaicMsgCallBack> m_mosaicSlot;
  std::atomic<int> m_mosaicQuality{kDefaultMosaicQuality};
  std::string m_mosaicFolder;
  CLibAvi* m_mosaicAvi = nullptr;
  // True while a group thread detached by an earlier stop has not ended.
  bool GroupThreadStillLost();
  // Sound, display and the added channel.
 public:
  // Appends one channel and starts it forward: 0 and *outChannel, 1 when
  // the group has 16 channels, else the open error.
  int OpenNewFile(ChannelOpen channel, int* outChannel);
  // Sound on for one channel and off for every other: 0, 1 for a bad channel.
  int PlaySound(int channel);
  int StopSound();
  int SetVolume(int volume);
  // Every open channel rewinds and shows its first picture.
  int PlayFirstFrame();
  void SetAudioPlayMode(int mode) { m_audioPlayMode = mode; }
  void SetAudioMaxDelayMs(int ms) { m_audioMaxDelayMs = ms; }
  int AudioPlayMode() const { return m_audioPlayMode.load(); }
  int AudioMaxDelayMs() const { return m_audioMaxDelayMs.load(); }
  void SetSeekPlayValue(int value) { m_seekPlayValue = value; }
  void SetGroupPlayMode(int mode) { m_groupPlayMode = mode; }
  void SetMsgInitDraw(HWND window, uint32_t message);
  // Posts the init-draw message with the channel number to the window of SetMsgInitDraw.
  void PostInitDraw(int channel);
  size_t PendingCommands() { return m_commands.Size(); }

 private:
  // Queues one clock resync unless one is already waiting.
  void QueueResync();

  std::atomic<int> m_audioPlayMode{1};
  std::atomic<int> m_audioMaxDelayMs{1000};
  std::atomic<int> m_seekPlayValue{0};
  HWND m_initDrawWindow = nullptr;
  uint32_t m_initDrawMessage = 0;
  std::atomic<bool> m_resyncQueued{false};
};
