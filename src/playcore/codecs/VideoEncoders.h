// Video encoders: one YUV 4:2:0 picture in, one compressed frame out.
// CFfmpegEncore encodes H.264 (codec id 27) or MPEG-4 part 2 (codec id 12)
// through FFmpeg; CXvidEncore encodes MPEG-4 part 2 through the Xvid
// library, loaded by name ("libxvidcore.so.4") on first use. Both answer 1
// for success and 0 for failure, and never write more than the output
// buffer's capacity.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

inline constexpr int kEncoderCodecH264 = 27;
inline constexpr int kEncoderCodecMpeg4 = 12;

class CFfmpegEncore {
 public:
  static constexpr int kGopSize = 10;
  static constexpr int kDefaultFrameRate = 25;  // when the caller gives none

  CFfmpegEncore() = default;
  virtual ~CFfmpegEncore();
  CFfmpegEncore(const CFfmpegEncore&) = delete;
  CFfmpegEncore& operator=(const CFfmpegEncore&) = delete;

  // The encoder's threads from the next Open on: 0 lets the encoder choose
  // (one or more a processor), 1 (the default) encodes on the caller's thread.
  void SetThreads(int threads) { m_threads = threads < 0 ? 1 : threads; }
  // Width and height are rounded up to even numbers. 0 when already open.
  int Open(int width, int height, int ignored, int frameRate, int codecId, int bitRate);
  // picture: Y of the opened width x height bytes, then U and V of a quarter
  // of that each. 1 when a compressed frame was written to output (at most
  // outputCapacity bytes; a larger packet is dropped and logged), 0 when the
  // encoder holds the picture back or fails.
  int EncFrame(const uint8_t* picture, int width, uint8_t* output, int outputCapacity, int* key, int* size,
               int ignored);
  // Sends the end of the stream; then each call hands out one held packet.
  int Flush(uint8_t* output, int outputCapacity, int* key, int* size);
  int Close();

  bool IsOpen() const { return m_context != nullptr; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int EncodedFrames() const { return m_frames; }
  int Failures() const { return m_failures; }

 private:
  int Deliver(uint8_t* output, int outputCapacity, int* key, int* size);
  void Fail(int error);

  AVCodecContext* m_context = nullptr;
  int m_threads = 1;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int m_width = 0;
  int m_height = 0;
  int m_lumaSize = 0;
  int m_frames = 0;      // packets handed out
  int64_t m_inputs = 0;  // pictures sent: the next picture's time stamp
  int m_failures = 0;
  bool m_flushing = false;
  struct HeldPacket {
    std::vector<uint8_t> data;
    bool key = false;
  };
  std::deque<HeldPacket> m_held;
};

// Frame-rate values of an Xvid encoder for a requested rate and key interval.
struct XvidRateSettings {
  int fincr = 1;
  int fbase = 25;
  int maxKeyInterval = 250;
};
XvidRateSettings XvidRateFor(double fps, int keyInterval);

class CXvidEncore {
 public:
  CXvidEncore() = default;
  virtual ~CXvidEncore();
  CXvidEncore(const CXvidEncore&) = delete;
  CXvidEncore& operator=(const CXvidEncore&) = delete;

  // The library's threads from the next Create on (below 2: none of its own).
  void SetThreads(int threads) { m_threads = threads; }
  int Create(int width, int height, int maxKeyInterval, double fps, int bitRate);
  // A null picture asks the library to flush. A nonzero forceKey makes the
  // picture a key frame (an intra VOP). 1 whenever an encoder exists (size
  // then holds the bytes written, 0 or a negative library error), 0 without
  // one.
  int Encode(const uint8_t* picture, int stride, uint8_t* output, int outputCapacity, int* key, int* size,
             int forceKey);
  int Close();
  bool IsCreated() const { return m_handle != nullptr; }

 private:
  int m_aspectWord = 0;
  int m_threads = 0;
  void* m_handle = nullptr;
  int m_width = 0;
  int m_height = 0;
  // The library writes here; callers get a checked copy. Left uninitialised:
  // only the pages a frame reaches are ever touched.
  std::unique_ptr<uint8_t[]> m_bitstream;
  int m_bitstreamSize = 0;
};

// Xvid's process-wide initialisation, once when the engine library loads.
// False when the library or its entry points are missing.
bool XvidGlobalInit();
bool XvidAvailable();
