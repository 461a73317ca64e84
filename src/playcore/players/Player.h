// The channel player: one thread per channel that reads the channel's frames,
// shows each picture when the group clock reaches it, hands side data to the
// group, and executes seeks and single steps queued by other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helper/CallbackSlot.h"
#include "helper/HostCallScope.h"
#include "helper/Lock.h"
#include "helper/ThreadBase.h"
#include "platform/Event.h"
#include "playcore/capture/ChannelCapture.h"
#include "playcore/capture/ChannelMosaic.h"
#include "playcore/output/AudioFrameWriter.h"
#include "playcore/players/ChannelIo.h"
#include "playcore/players/ConQue.h"
#include "playcore/players/FrameList.h"
#include "playcore/players/PlayClock.h"

class CMulPlay;

// The host's decoded-picture callback.
using DecCallBack = AVPLAY_DecCallBack;

// For destructors: calls release until it succeeds, every 10 ms, with a log
// line at every wait bound, so that nothing a thread left running by a
// bounded stop still uses is freed under it.
void ReleaseAfterLostThreads(const std::function<bool()>& release, const char* who);

// The channel owns its snapshots (Capture()) and its decoded pictures with
// the mosaic output (Mosaic()), and is the narrow view each of them has.
class CPlayer : private IChannelCaptureView, private IChannelMosaicView {
 public:
  struct Cmd {
    int32_t id = 0;
    int64_t param1 = 0;
    int64_t param2 = 0;
    int64_t param3 = 0;  // int* for a reply
  };
  enum { CMD_FLUSH = 2, CMD_CLEAR_AUDIO = 3, CMD_SEEK_PTS = 4, CMD_SHOW_FIRST = 5, CMD_STEP = 6 };
  // Longest wait for the channel thread to end before it is logged and left running.
  static constexpr uint32_t kStopWaitMs = 5000;

  CPlayer(CMulPlay* group, int channel, IPlayClock* clock);
  ~CPlayer() override;
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // Takes both objects. 0, or 1 when the source gives no file information.
  int OpenFile(std::unique_ptr<IChannelSource> source, std::unique_ptr<IChannelOutput> output, const char* path);
  // The channel continues with another file of the same picture size: 0, or 1
  // (the channel keeps its file) when the size differs or the file gives no information.
  int OpenNextFile(std::unique_ptr<IChannelSource> source, const char* path);
  // False when the thread did not end in time: the object must then be kept alive.
  bool CloseFile();
  bool IsOpen() const { return m_source != nullptr; }

  int Start(int backward);
  // Stops the thread, rewinds the file and starts forward.
  int RewindAndStart();
  // False when the thread did not end in time.
  bool StopThread();
  // Asks the thread to end without waiting.
  void RequestStop();
  void Stop();
  void Pause(int pause);
  void PostSeek(int64_t pts);
  void PostFlush() override;
  // Resets and returns the event that is set when the step has finished.
  lunoq::Event* PostStep(int kind, int count, int* reply);
  void JumpNextKeyFrame();
  void Refresh();

  bool IsRunning() const { return m_running.load(); }
  bool EndReached() const override { return m_endReached.load() != 0; }
  bool BeginReached() const { return m_beginReached.load() != 0; }
  int64_t CurrentPts() const { return m_currentPts.load(); }
  int64_t FileBeginPts() const { return m_fileBeginPts; }
  int DurationMs() const { return m_fileInfo.nDuration; }
  int DisplayedCount() const { return m_displayedCount.load(); }
  // Pictures dropped for being late since the channel last started.
  int DroppedCount() const { return m_droppedCount.load(); }
  int GetFileInfo(AVFILEFileInfo_S* out);
  int64_t GetTargetPts();
  int64_t TranslatePts(int64_t pts) override;
  const std::string& Path() const override { return m_path; }

  // Snapshots and the GPS search.
  CChannelCapture& Capture() { return m_capture; }
  // The host's decoded-picture callback and the mosaic output.
  CChannelMosaic& Mosaic() { return m_mosaic; }

 private:
  static uint32_t ThreadEntry(void* self);
  void ThreadProc();
  // The thread's pause through the play clock: true when asked to stop.
  bool WaitTurn(uint32_t ms);
  bool ExecuteCommand();
  void Cleanup();
  int ReadFileParams();
  int ReadFrames(int count, bool keyOnly, bool stopAfterPicture) override;
  void AppendFrame(const AVFILEFrame_S& frame);
  // The level-1 line of each frame read.
  void LogAppendedFrame(const AVFILEFrame_S& frame);
  // Rate mode 0: whether the rate reads key pictures only, by picture size.
  bool SkipAtRate(int exponent);
  bool ReadPrevKeyFrame();
  int PlayForwardStep();
  int PlayBackwardStep();
  // True when a picture was dropped.
  bool DropLatePictures();
  void DeliverSideData(const FrameHeader& header);
  bool IsFrameDue();
  bool PaceGeneric(int64_t p, int64_t target, int64_t d);
  bool PaceDat(int64_t p, int64_t target, int64_t d);
  bool DecodeOneFrame();
  // The source has no frame left: forwards the decoder's held pictures are
  // shown first (DrainStep), then the end is reached.
  void SourceEnded();
  // One picture the decoder still holds, when the clock reaches its time;
  // the end once none is left. 1 when a picture was shown.
  int DrainStep();
  void OnCmdSeekPlayPts(int64_t target);
  void SeekQuiet(int64_t pts);
  int Step(int kind, int count);
  void Flush();
  void SetEndReached();
  void SetBeginReached();
  void CheckSeekResult(int64_t keyPts);
  void ReportMsg(int message, int param);
  bool Held();

  // The snapshots' view.
  int RunHeld(const std::function<int()>& work) override;
  CFrameList& ReadList() override { return m_rawList; }
  std::vector<uint8_t>& FrameBuffer() override { return m_frameBuffer; }
  // The mosaic's view.
  bool MosaicEnabled() const override;
  std::string MosaicFolder() override;
  CLibAvi* MosaicAviBinding() const override;
  int MosaicBitRate() const override;
  void PostMosaicMessage(int message, void* param) override;
  int ChannelNumber() const override { return m_channel; }
  const void* ChannelId() const override { return this; }
  const AVFILEVideoParam_S& VideoParam() const override { return m_videoParam; }

  struct HoldGuard {
    explicit HoldGuard(CPlayer* p);
    ~HoldGuard();
    CPlayer* player;
  };
  // The step lock inside a host-call scope: the host's callbacks made while
  // it is held (play messages, side data, the pictures shown) run after it
  // is released.
  struct StepLock {
    explicit StepLock(CPlayer* p) : lock(&p->m_stepLock) {}
    CHostCallScope hostCalls;
    CAutoLock lock;
  };

  CThreadBase m_thread;
  std::atomic<int> m_displayedCount{0};
  std::atomic<int> m_droppedCount{0};
  // The next picture is shown whatever its time (the key picture a seek landed on).
  bool m_showAtOnce = false;
  // The latest time stamp of the picture frames decoded since the last flush or seek.
  int64_t m_decodedMaxPts = INT64_MIN;
  // At the source's end: the decoder's held pictures are being shown, or
  // were shown, since the last start or seek.
  bool m_draining = false;
  bool m_drained = false;
  // Playing backwards: only key pictures before this time are taken.
  int64_t m_backKeyPts = 0;
  CFrameList m_rawList;
  std::vector<uint8_t> m_frameBuffer;
  CMutexLock m_stepLock;
  int64_t m_lastShowTick = 0;
  int64_t m_refreshTick = 0;
  std::unique_ptr<IChannelSource> m_source;
  std::unique_ptr<IChannelOutput> m_output;
  AVFILEFileInfo_S m_fileInfo{};
  AVFILEVideoParam_S m_videoParam{};
  std::atomic<int> m_endReached{0};
  std::atomic<int> m_beginReached{0};
  CMulPlay* m_group = nullptr;
  int m_channel = 0;
  std::atomic<int> m_backward{0};
  std::string m_path;
  int64_t m_lastPts = 0;
  std::atomic<int64_t> m_currentPts{0};
  int64_t m_fileBeginPts = 0;
  int64_t m_prevLogPts = 0;
  int64_t m_frameIntervalMs = 40;
  bool m_isDat = false;
  CMutexLock m_holdLock;
  int m_hold = 0;
  lunoq::Event m_stepDone{true, false};
  TConQue<Cmd> m_commands;
  IPlayClock* m_clock = nullptr;
  std::atomic<bool> m_running{false};

  CChannelCapture m_capture{*this};
  CChannelMosaic m_mosaic{*this};
  // A thread that did not stop in time was detached and may still use this
  // channel's objects until its work returns.
  std::atomic<bool> m_threadLost{false};
  // Sound, picture extras and information.
 public:
  // The wave output the channel feeds; set before OpenFile.
  void SetSound(std::unique_ptr<IChannelSound> sound) { m_sound = std::move(sound); }
  // 1 when the sound is already on; else on (the output plays at rate 0 only), 0.
  int PlaySound();
  // 1 when the sound is not on; else off, 0.
  int StopSound();
  void PauseSound(int pause);
  // The rate changed: the wave output of a channel whose sound is on plays or stops.
  void SetSoundRunning(bool run);
  bool SoundOn() const { return m_soundOn.load() != 0; }
  int SetVolume(int volume);
  // Queues a rewind that shows the first picture.
  void PostShowFirst();
  int GetVideoParam(AVFILEVideoParam_S* out);
  void GetVideoSize(int* width, int* height);
  // channels, sample rate, bits per sample, format, fifth value.
  int GetAudioParam(int* out);
  void SetShowGps(int show) { m_showGps = show; }
  int ShowGps() const { return m_showGps.load(); }
  IChannelSource* Source() const override { return m_source.get(); }
  IChannelOutput* Output() const override { return m_output.get(); }
  int AudioType() const { return m_audioType; }
  int AudioListCount() { return m_audioList.GetCount(); }
  CADEC* AudioDecoder();

 private:
  void OpenSound();
  void CloseSound();
  void ReadAudioParams();
  CADEC* ChooseAudioDecoderByFrame(const uint8_t* frame, int length);
  void QueueAudio(const AVFILEFrame_S& frame);
  // Watermark text and the sound's video time before a picture frame is shown.
  void BeforePicture(const FrameHeader& header);
  void AfterPicture(const FrameHeader& header, bool shown);
  void GiveAlgInfo(const uint8_t* data, int length);
  // Audio the wave output will not play is not kept.
  void TrimIdleAudio();
  void ShowFirst();

  CFrameList m_audioList;
  CMutexLock m_audioDecoderLock;
  std::unique_ptr<CADEC> m_audioDecoder;
  std::unique_ptr<CAudioFrameWriter> m_audioWriter;
  CADEC* m_writerDecoder = nullptr;
  int m_audioType = 0;
  int m_audioSubType = 0;
  int m_audioParam[5] = {};
  bool m_isWav = false;
  std::atomic<int> m_soundOn{0};
  std::atomic<bool> m_wavePlaying{false};
  std::atomic<int> m_showGps{0};
  std::unique_ptr<IChannelSound> m_sound;
  // Seeks queued and not yet executed: pictures shown meanwhile are from before the seek.
  std::atomic<int> m_seeksQueued{0};

 public:
  bool SeekQueued() const { return m_seeksQueued.load() > 0; }

 private:
  // Orders a stop request of another thread against the start of a new channel thread.
  CMutexLock m_threadLock;
};
