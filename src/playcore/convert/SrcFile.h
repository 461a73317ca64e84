// One recording opened for a conversion: its plug-in file, a video decoder
// chosen by the codec text (and by the stream once a key frame is seen), an
// audio decoder chosen by the audio type, the range to convert and the
// extended recording header built from the plug-in's records.
//
// MyAudioFrameWriter cuts a file's raw audio into decoder frames, decodes
// each to PCM (or passes it on undecoded) and hands it to the file's
// segment-audio callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playcore/codecs/AudioDecoders.h"
#include "playcore/output/AudioFrameWriter.h"
#include "playcore/codecs/VideoDecoders.h"
#include "recplug_common/AVFileDefine.h"

class CAVFile;
class CFileWriter;

// The extended recording header of a converted file (352 bytes).
struct AviExtendHeader {
  uint8_t channel;
  uint8_t start[6];  // low bytes of year, month, day, hour, minute, second
  uint8_t flags;     // bit 7 encrypted, bit 6 password-index mode, bit 1 GPS
  char text1[36];
  char text2[20];
  char text3[20];
  char text4[20];
  char text5[20];
  uint8_t reserved[20];
  char ioNames[8][24];
  uint8_t passwordBlock[16];
};
static_assert(sizeof(AviExtendHeader) == 352);
static_assert(offsetof(AviExtendHeader, text1) == 8);
static_assert(offsetof(AviExtendHeader, text2) == 44);
static_assert(offsetof(AviExtendHeader, text5) == 104);
static_assert(offsetof(AviExtendHeader, ioNames) == 144);
static_assert(offsetof(AviExtendHeader, passwordBlock) == 336);

// (PCM or raw audio, bytes, time low, time high, user).
typedef void (*SegmentAudioCallback)(const uint8_t* data, int length, uint32_t timeLow, uint32_t timeHigh, void* user);

// Any frame kind passes the filter.
inline constexpr int kAnyFrameKind = -1;

class CSrcFile {
 public:
  static constexpr int kRawFrameBytes = 4 * 1024 * 1024;
  static constexpr double kDefaultFrameRate = 25.0;
  static constexpr int kDefaultBitRate = 2000000;
  static constexpr int64_t kCatchUpSeekUs = 1000000;
  static constexpr int64_t kEndSlackUs = 3000000;
  // A duration counts whole seconds from the first to the last frame's
  // second: the file's frames run on to a second past it.
  static constexpr int64_t kLastSecondUs = 1000000;
  static constexpr int kPastEndFrames = 11;
  // Frames read while warming up the decoder at opening.
  static constexpr int kWarmUpFrames = 64;

  CSrcFile();
  virtual ~CSrcFile();
  CSrcFile(const CSrcFile&) = delete;
  CSrcFile& operator=(const CSrcFile&) = delete;

  // 0, or the plug-in's open result (1 when none answered).
  int OpenFile(const char* pluginName, const char* path, int channel, int reencode, AVFILEPassword_S* passwords,
               int count);
  void Close();
  void Rewind();
  // Offsets in ms from the file's begin. The range ends before the end
  // offset; an end at or beyond the file's duration keeps the whole file.
  void SetBegin(int ms);
  void SetEnd(int ms);
  // The start of a run: the time reached (µs).
  int64_t SeekTo(int offsetMs);
  // Reads until one frame is delivered; false once the file has ended.
  bool ReadNext(bool audioOn, int kindFilter);
  // Reads like ReadNext without audio and decoding; side data goes to the
  // track writer section by section.
  bool ReadNextSide(CFileWriter* writer, int kindFilter);
  // Catches up with the time t (µs; 0 reads one frame), then reads one frame.
  bool SyncTo(int64_t t, bool audioOn, int kindFilter);
  bool SyncToSide(int64_t t, CFileWriter* writer, int kindFilter);
  // The decoder's last picture packed into the caller's planes (the caller
  // holds DecodedWidth() x DecodedHeight() x 1.5 bytes). 0 without one.
  int CopyPicture(uint8_t* y, int* yStride, uint8_t* u, uint8_t* v, int* uvStride);
  double GetProgress() const;
  void SetAudioCallback(SegmentAudioCallback fn, void* user) {
    m_audioCallback = fn;
    m_audioUser = user;
  }
  void SetOutputAudioFormat(int format);
  // The plug-in's audio parameters with defaults for missing values.
  int GetAudioParam(AVFILEAudioParam_S* out);
  // The speed of the last status section read: "12.30 km/h", "7.69 mp/h",
  // in the file's one speed unit.
  std::string FormatSpeed(int divisor) const;
  // Reads the file's side data from its begin for a track export: whether
  // it holds a GPS section, and its speed unit (that of its first status
  // section), kept for every speed of the file. Rewinds the file.
  bool ProbeTrack();

  // Delivers PCM (or undecoded audio) to the audio callback.
  void DeliverAudio(const uint8_t* frame, int length, uint32_t timeLow, uint32_t timeHigh);
  // While held, the audio delivered waits in the file, in order, until
  // FlushAudio hands it to the callback on the caller's thread: the file
  // may then read on another thread than its job's.
  void SetHoldAudio(bool hold) { m_holdAudio = hold; }
  void FlushAudio();
  // The decoder's last picture handed to use without a copy (CVDEC::UsePicture).
  int UsePicture(const CVDEC::PictureUse& use) { return m_video ? m_video->UsePicture(use) : 0; }

  int64_t CurrentTime() const { return m_currentTime; }
  int64_t RangeBegin() const { return m_rangeBegin; }
  int64_t RangeEnd() const { return m_rangeEnd; }
  int64_t FileBegin() const { return m_fileInfo.llFirstTime; }
  int DurationMs() const { return m_fileInfo.nDuration; }
  const AVFILEFileInfo_S& FileInfo() const { return m_fileInfo; }
  double FrameRate() const { return m_frameRate; }
  int LastKind() const { return m_lastKind; }
  bool Ended() const { return m_ended != 0; }
  int Reencode() const { return m_reencode; }
  int HasAudio() const { return m_hasAudio; }
  int DecodedWidth() const { return m_video ? m_video->GetWidth() : 0; }
  int DecodedHeight() const { return m_video ? m_video->GetHeight() : 0; }
  const AviExtendHeader& ExtendHeader() const { return m_header; }
  bool Encrypted() const { return (m_header.flags & 0x80) != 0; }
  int MatchedPassword() const { return m_matchedPassword; }
  void SetMatchedPassword(int index) { m_matchedPassword = index; }
  const uint8_t* RawFrame() const { return m_raw.data(); }
  int RawLength() const { return m_rawLength; }
  int BitRate() const { return m_bitRate; }
  int AudioType() const { return m_audioType; }
  int AudioSubType() const { return m_audioSubType; }
  int CodecKind() const { return m_codecKind; }
  const AVFILEVideoParam_S& VideoParam() const { return m_videoParam; }
  const AVFILEWaveFormat_S& WaveFormat() const { return m_waveFormat; }
  const std::string& Path() const { return m_path; }
  int Speed() const { return m_speed; }
  int SpeedInMiles() const { return m_speedInMiles; }
  bool DecodesAudio() const { return m_decodeAudio != 0; }
  CADEC* AudioDecoder() const { return m_audio.get(); }

 private:
  void BuildExtendHeader(int channel);
  bool ProbeAudio();
  void PrepareDecoders();
  void CreateVideoDecoder(const char* codec);
  void CreateAudioDecoder();
  CADEC* AudioDecoderForFrame(const uint8_t* data, int length);
  void WarmUp();
  // Decodes one compressed video frame: true when a picture came out.
  bool Decode(const AVFILEFrame_S& frame);
  void CopyRaw(const AVFILEFrame_S& frame);
  void ComputeBitRate();
  void SideToWriter(const AVFILEFrame_S& frame, CFileWriter* writer);
  bool Read(bool audioOn, bool decode, int kindFilter, CFileWriter* writer);
  // One picture the decoder still holds at the end of the frames, one
  // frame interval after the last: false when none is left.
  bool DrainVideo();
  void CatchUp(int64_t t);

  std::unique_ptr<CAVFile> m_file;
  std::string m_path;
  int m_ended = 0;
  // The frames have ended and the decoder's held pictures are being taken.
  bool m_draining = false;
  int64_t m_currentTime = 0;
  int64_t m_rangeBegin = 0;
  int64_t m_rangeEnd = 0;
  double m_frameRate = kDefaultFrameRate;
  int m_hasAudio = 0;
  int m_reencode = 0;
  std::vector<uint8_t> m_raw;
  int m_rawLength = 0;
  int m_lastKind = -1;
  SegmentAudioCallback m_audioCallback = nullptr;
  void* m_audioUser = nullptr;
  std::unique_ptr<CADEC> m_audio;
  std::unique_ptr<CVDEC> m_video;
  bool m_codecChecked = false;
  int m_audioType = 0;
  int m_audioSubType = 0;
  int64_t m_lastReadTime = 0;
  AVFILEFileInfo_S m_fileInfo{};
  AVFILEVideoParam_S m_videoParam{};
  AVFILEWaveFormat_S m_waveFormat{};
  int m_matchedPassword = 0;
  AviExtendHeader m_header{};
  int m_codecKind = kVideoKindH264;
  int m_decodeAudio = 1;
  int m_outputAudioFormat = 0;
  int m_speed = 0;
  int m_speedInMiles = 0;
  bool m_speedUnitKnown = false;  // the unit is the file's, not each section's
  int m_bitRate = kDefaultBitRate;
  int m_audioBitRate = 0;
  int64_t m_fileSize = 0;
  std::vector<uint8_t> m_pcm;
  void HandAudio(const uint8_t* data, int length, uint32_t timeLow, uint32_t timeHigh);
  bool m_holdAudio = false;
  struct HeldAudio {
    size_t at;
    int length;
    uint32_t low, high;
  };
  std::vector<HeldAudio> m_heldAudio;
  std::vector<uint8_t> m_heldBytes;
  std::unique_ptr<CAudioFrameWriter> m_audioWriter;
};

// The audio frame writer of a conversion file: every cut frame is decoded
// (or passed on) to the file's segment-audio callback.
class MyAudioFrameWriter : public CAudioFrameWriter {
 public:
  MyAudioFrameWriter(CSrcFile* file, CADEC* decoder, int audioType)
      : CAudioFrameWriter(decoder, audioType, false), m_file(file) {}

 protected:
  void WriteFrame(const uint8_t* frame, int length, uint32_t ptsLow, uint32_t ptsHigh) override {
    m_file->DeliverAudio(frame, length, ptsLow, ptsHigh);
  }

 private:
  CSrcFile* m_file;
};
