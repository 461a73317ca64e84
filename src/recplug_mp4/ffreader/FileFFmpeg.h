// CFileFFmpeg: one MP4, JPEG or FLV recording demultiplexed by libavformat,
// as the frame records of the plug-in interface: H.264, H.265 and MPEG-4
// video as Annex-B packets (through the "h264_mp4toannexb",
// "hevc_mp4toannexb" and "mpeg4_unpack_bframes" bitstream filters), any
// other video (the picture of a ".jpg" file) decoded into an I420 picture,
// audio decoded and resampled to 8 kHz mono 16-bit PCM, the packets of any
// further stream as side data. CFileMP4 and CFileFLV differ in the rewind
// and the duration rule.
//
// The reader demultiplexes a few dozen packets ahead of the frame it
// delivers, and a sound thread of the file decodes and resamples the audio
// packets among them meanwhile, in their order: reading a file costs about
// the longer of the two, not their sum. A seek, a rewind and the close
// forget the packets read ahead once the sound thread has let go of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "recplug_common/RecFile.h"

extern "C" {
struct AVBSFContext;
struct AVBitStreamFilter;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;
}

class CRecSearch;

class CFileFFmpeg : public CRecFile {
 public:
  enum class Kind { kMp4, kFlv };
  static constexpr size_t kFrameBufferBytes = 4194304;
  static constexpr int kAudioRate = 8000;
  // The resampler's low-pass filter. 8 kHz PCM carries the band below
  // 4 kHz: cut off at 0.95 of that, a filter 16 output samples long (93 taps
  // at 44.1 kHz in, against the library default's 182) keeps the speech band
  // flat to 3 kHz (1 dB down at 3.4 kHz) and what lies above 4.6 kHz, which
  // would fold back into the band, 29 dB and more below where it was (from
  // 5 kHz 59 dB); it costs half the default's time.
  static constexpr int kResampleFilterSize = 16;
  static constexpr double kResampleCutoff = 0.95;
  static constexpr double kDefaultFrameRate = 25.0;
  static constexpr int64_t kAbsoluteTimeMicros = 1000000000000000LL;  // stamps above it are calendar times
  static constexpr int64_t kFlvHeaderDurationMicros = 3001000;        // shorter FLV durations are measured
  static constexpr int kMaxFrameSteps = 100000;                       // bounds the key-frame walks
  static constexpr int kLinearKeySteps = 16;                          // key-frame steps before they grow

  CFileFFmpeg(Kind kind, CRecSearch* search);
  ~CFileFFmpeg() override;

  // The length in milliseconds of a stream of the given frame count at the
  // frame rate rateNum/rateDen; 0 when the rate is not a positive finite
  // number (a damaged header may give 0/0 or n/0).
  static int32_t DurationOfFrames(int64_t frames, int rateNum, int rateDen);
  // A stamp plus a span in microseconds; a damaged file's stamp near the ends
  // of the range stays at that end instead of wrapping round.
  static int64_t AddStamps(int64_t a, int64_t b);
  // The milliseconds from one stamp in microseconds to a later one, held to
  // +-2e9; a damaged file's stamps at both ends of the range give a span
  // instead of an overflow.
  static int32_t SpanMillis(int64_t first, int64_t last);

  void GetVideoParam(AVFILEVideoParam_S* param) override;
  void GetAudioParam(AVFILEAudioParam_S* param) override;
  int OpenFile(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword) override;
  int CloseFile() override;
  int SeekBegin() override;
  int ReadFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int SeekIFrame(int64_t time, int flag) override;
  int BackwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int ForwardIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second) override;
  int64_t SeekIFrameAndGetPts(int64_t time) override;

  int64_t CurrentTime() const { return m_llCurrentTime; }
  bool RelativeTime() const { return m_bRelativeTime != 0; }

 private:
  int Open(const char* path, int channel, const AVFILEPassword_S* passwords, int count, int checkPassword);
  bool OpenDecoder(int index, AVCodecContext** context);
  size_t StreamHeaderBytes(const AVPacket* packet) const;
  bool SetUpResampler();
  void InitBsf();
  int32_t MeasureDuration();
  int32_t MeasureFlvDuration();
  void SetStartTime(const char* path, int32_t durationMs);
  void ReadVideo(AVPacket* packet, AVFILEFrame_S* frame);

  // An audio packet read ahead and the sound it gave (none: no sound).
  struct SoundJob {
    AVPacket* packet = nullptr;
    std::vector<uint8_t> pcm;
    bool sound = false;
    std::atomic<bool> done{false};
    uint64_t seq = 0;
  };
  struct AheadPacket {
    AVPacket* packet = nullptr;
    int stream = -1;
    std::shared_ptr<SoundJob> job;  // for packets of the audio stream
  };
  // Reads packets ahead up to kAheadPackets; audio packets go to the sound thread.
  void ReadAhead();
  // Waits for the sound thread to finish what it was given, then forgets
  // every packet read ahead.
  void DropAhead();
  void StopSoundThread();
  void SoundThread();
  // Decodes and resamples one audio packet (on the sound thread).
  void DecodeSound(SoundJob* job);
  void DeliverSound(const std::shared_ptr<SoundJob>& job, AVFILEFrame_S* frame);
  AVPacket* TakePacket();
  void GiveBack(AVPacket* packet);
  std::shared_ptr<SoundJob> TakeJob();
  void GiveBack(std::shared_ptr<SoundJob> job);
  // Takes over the packet's data as the delivered payload, without a copy.
  uint8_t* Deliver(AVPacket* packet);
  bool WritePicture(const AVFrame* picture, AVFILEFrame_S* frame, bool key);
  int StepIFrame(AVFILEFrame_S* frame, AVFILEFrame_S* second, bool forward);
  double UsableFrameRate();
  void FlushDecoders();

  const Kind m_kind;
  CRecSearch* m_search;
  [[maybe_unused]] int32_t m_nReserved2 = 0;
  int32_t m_bRelativeTime = 0;
  std::vector<uint8_t> m_buffer;
  // The packet whose data a frame points at: kept until another packet's
  // data is delivered, so that a frame a read left as it was (an audio
  // packet that gave no sound) still points at live data, as m_buffer does.
  AVPacket* m_delivered = nullptr;
  int64_t m_llCurrentTime = 0;
  int32_t m_nVideoIndex = -1;
  int32_t m_nAudioIndex = -1;
  int32_t m_nAudioPackets = 0;
  AVFrame* m_frame = nullptr;
  AVBSFContext* m_bsf = nullptr;
  SwrContext* m_swr = nullptr;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_audioDecoder = nullptr;
  AVCodecContext* m_videoDecoder = nullptr;
  const AVBitStreamFilter* m_filter = nullptr;
  SwsContext* m_sws = nullptr;
  AVFrame* m_converted = nullptr;
  // What the resampler was set up from: rebuilt when the decoder's layout changes.
  int m_nSwrChannels = 0;
  uint64_t m_uSwrMask = 0;
  int m_nSwrRate = 0;
  int m_nSwrFormat = -1;

  static constexpr size_t kAheadPackets = 96;  // about two seconds
  // A reader that waits for the sound thread sleeps until this many more
  // packets are done (or all), so that the two meet seldom.
  static constexpr uint64_t kSoundBatch = 16;
  std::deque<AheadPacket> m_ahead;
  bool m_aheadEnd = false;               // the demuxer gave no further packet
  std::vector<AVPacket*> m_freePackets;  // packets to be read into again
  std::vector<std::shared_ptr<SoundJob>> m_freeJobs;
  std::shared_ptr<SoundJob> m_deliveredSound;  // the sound a delivered frame points at
  // The sound thread and its queue (under m_soundMutex); while it runs it
  // alone uses the audio decoder, the resampler and m_soundFrame.
  std::thread m_soundThread;
  std::mutex m_soundMutex;
  std::condition_variable m_soundWake;  // work for the sound thread, or its end
  std::condition_variable m_soundDone;  // a job done
  std::deque<std::shared_ptr<SoundJob>> m_soundJobs;
  bool m_soundBusy = false;
  bool m_soundStop = false;
  bool m_soundIdle = false;      // the sound thread waits for work
  bool m_readerWaiting = false;  // the reader waits for m_soundWant
  uint64_t m_soundSubmitted = 0;
  uint64_t m_soundFinished = 0;
  uint64_t m_soundWant = 0;
  AVFrame* m_soundFrame = nullptr;
};

class CFileMP4 : public CFileFFmpeg {
 public:
  explicit CFileMP4(CRecSearch* search) : CFileFFmpeg(Kind::kMp4, search) {}
};

class CFileFLV : public CFileFFmpeg {
 public:
  explicit CFileFLV(CRecSearch* search) : CFileFFmpeg(Kind::kFlv, search) {}
};
