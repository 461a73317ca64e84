// AVI output writers over an AVI-library binding: CLibAviWriter writes
// frames through the library's AW_ functions and keeps counts, times and a
// measured frame rate; MyEncryptAviWriter enciphers the start of every key
// frame with the output's password (the conversion engine's encrypted
// outputs, over the avicore_special binding); CAviFileWriter is the small
// writer of a channel's mosaic video (one video stream described by an
// AviStreamDesc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "playcore/output/LibAvi.h"

class CLibAviWriter {
 public:
  // Video time stamps collected before a frame rate is measured, and the
  // span past which stamps far from the median are dropped as outliers.
  static constexpr size_t kRateSamples = 20;
  static constexpr int64_t kRateOutlierUs = 3000000;

  explicit CLibAviWriter(CLibAvi* binding) : m_binding(binding) {}
  virtual ~CLibAviWriter();
  CLibAviWriter(const CLibAviWriter&) = delete;
  CLibAviWriter& operator=(const CLibAviWriter&) = delete;

  virtual bool Open(const char* path);
  virtual bool IsOpen() const { return m_handle != nullptr; }
  virtual void SetVideo(int width, int height, double fps, const char* compressor);
  virtual void SetAudio(int channels, int sampleRate, int bits, int format, int fifth);
  // type: 0 video, 1 audio, 2 side data. Until the first video key frame
  // every frame is dropped (its time still counts as the first time).
  virtual void WriteFrame(const void* data, int length, int type, int key, int64_t time, int64_t secondTime);
  // A second close does nothing.
  virtual void Close();
  // AW_set_index: with avicore_special mode 1 closes the file with an idx1
  // index; avicore ignores it.
  virtual void SetIndex(int mode, const char* path = nullptr);
  // AW_WriteHeader; the byte count grows by length.
  virtual void WriteHeader(int value, int length);
  virtual void SetTotalTime(int ms);
  // AW_SetBit: the extended recording header (352 bytes) of the output,
  // before its first frame; the byte count grows by length.
  virtual void SetHeaderBits(const void* data, int length);

  uint32_t ByteCount() const { return m_byteCount; }
  int FrameCount() const { return m_frameCount; }
  int VideoFrameCount() const { return m_videoFrameCount; }
  int64_t FirstTime() const { return m_firstTime; }
  int64_t LastTime() const { return m_lastTime; }
  // False while no rate has been measured.
  bool MeasuredFrameRate(double* fps) const;

 private:
  void MeasureFrameRate(int64_t time);

  AVIHandle_S* m_handle = nullptr;
  CLibAvi* m_binding = nullptr;
  bool m_started = false;
  int m_width = 0;
  int m_height = 0;
  uint32_t m_byteCount = 0;
  int m_frameCount = 0;
  int m_videoFrameCount = 0;
  int64_t m_firstTime = 0;
  int64_t m_lastTime = 0;
  std::string m_compressor;
  double m_measuredFps = 0;
  std::multiset<int64_t> m_stamps;
};

// Writes key frames with their first 32 bytes (whole blocks) enciphered
// under the password; other frames unchanged. The frame the caller passes is
// never modified: the enciphered copy lives in the writer's scratch buffer.
class MyEncryptAviWriter : public CLibAviWriter {
 public:
  static constexpr size_t kPasswordBytes = 32;  // at most 31 characters are kept

  MyEncryptAviWriter(CLibAvi* binding, const char* password);
  ~MyEncryptAviWriter() override;

  void WriteFrame(const void* data, int length, int type, int key, int64_t time, int64_t secondTime) override;

 private:
  size_t m_scratchCapacity = 0;
  unsigned char* m_scratch = nullptr;
  char m_password[kPasswordBytes] = {};
};

// Stream description of a mosaic file, filled by the caller.
struct AviStreamDesc {
  int32_t width;
  int32_t height;
  int32_t fps;
  char compressor[64];  // NUL-terminated
  int32_t audioFormat;
  int32_t channels;
  int32_t sampleRate;
  int32_t bitsPerSample;
  int32_t audioFifth;
};
static_assert(sizeof(AviStreamDesc) == 96);
static_assert(offsetof(AviStreamDesc, compressor) == 12);
static_assert(offsetof(AviStreamDesc, audioFormat) == 76);
static_assert(offsetof(AviStreamDesc, audioFifth) == 92);

class CAviFileWriter {
 public:
  using TickFn = uint64_t (*)();

  // binding null: the process-wide avicore binding.
  explicit CAviFileWriter(CLibAvi* binding = nullptr);
  virtual ~CAviFileWriter();
  CAviFileWriter(const CAviFileWriter&) = delete;
  CAviFileWriter& operator=(const CAviFileWriter&) = delete;

  // Refused while open or when the path cannot be opened.
  bool Open(const char* path, const AviStreamDesc& desc);
  // One video frame with its time stamp (µs); false when not open or for a length below 1.
  bool WriteFrame(const void* data, int length, int key, int64_t time);
  // Writes the total time and closes the file.
  void Close();
  // Closes and deletes the file when it exists: true when it was deleted.
  bool DeleteFile();
  bool IsOpen() const { return m_writer.IsOpen(); }

  const std::string& Path() const { return m_path; }
  int64_t FrameCount() const { return m_frameCount; }
  // Last minus first time stamp in ms; when below 1, the milliseconds of the
  // tick source elapsed since the first frame.
  int TotalTimeMs() const;
  // The millisecond tick source (tests drive their own).
  void SetTickSource(TickFn fn) { m_tick = fn; }

 private:
  std::string m_path;
  AviStreamDesc m_desc{};
  CLibAviWriter m_writer;
  int64_t m_firstTime = -1;
  int64_t m_lastTime = 0;
  uint64_t m_firstTick = 0;
  uint64_t m_lastTick = 0;
  int64_t m_frameCount = 0;
  TickFn m_tick;
};
