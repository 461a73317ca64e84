// The mosaic builder: for every decoded picture of a channel it asks the
// host which regions to hide (message 0 with a zeroed region list), pixelates
// or blacks out those regions in an RGB copy of the picture, hands the host
// an image of each processed region (message 1), converts the picture back to
// YUV 4:2:0, encodes it and writes the frame to the channel's mosaic writer.
// Everything runs on the channel thread; message parameters are valid only
// during the call.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "playcore/codecs/VideoEncoders.h"
#include "playcore/playcore.h"

class CAviFileWriter;

class CMosaicBuilder {
 public:
  using MessageFn = void (*)(int message, void* param, void* user);

  static constexpr int kDefaultBitRate = 2000000;
  static constexpr double kDefaultFrameRate = 25.0;
  // Bounds the builder keeps the host's values within.
  static constexpr int kMaxBlockSize = 1024;
  // Stamps kept for pictures the encoder has not handed out (it holds back
  // at most a few; more means it fails).
  static constexpr size_t kMaxPendingPictures = 16;

  CMosaicBuilder() = default;
  virtual ~CMosaicBuilder();
  CMosaicBuilder(const CMosaicBuilder&) = delete;
  CMosaicBuilder& operator=(const CMosaicBuilder&) = delete;

  void SetWriter(CAviFileWriter* writer) { m_writer = writer; }
  void SetMessageFn(MessageFn fn, void* user) {
    m_messageFn = fn;
    m_messageUser = user;
  }
  void SetFrameRate(double fps) { m_frameRate = fps > 0 ? fps : kDefaultFrameRate; }
  // "H264" and "H265" give H.264 (H.265 channels are re-encoded as H.264),
  // "MPEG4" MPEG-4 part 2, compared without case; other texts change nothing.
  void SetCodec(const char* codec);
  void SetBitRate(int bitRate) { m_bitRate = bitRate > 0 ? bitRate : kDefaultBitRate; }
  void Start() {}
  // Writes the pictures the encoder still holds to the writer.
  void Finish();
  // Closes the encoder (the next picture opens a new stream at its own size)
  // and clears the produced flag.
  void Reset();

  // One decoded picture (called on the channel thread).
  void OnPicture(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, int width, int height,
                 uint32_t ptsLow, uint32_t ptsHigh, int kind);

  bool Produced() const { return m_produced != 0; }
  int CodecId() const { return m_codecId; }
  int BitRate() const { return m_bitRate; }
  double FrameRate() const { return m_frameRate; }
  // Pictures dropped because their size differs from the first picture's.
  int DroppedPictures() const { return m_dropped; }

 private:
  void SendRegionImage(const uint8_t* rgb, int width, int height, int left, int top, int right, int bottom, int index);
  void Encode(const uint8_t* picture, int64_t pts);
  void WritePacket(const uint8_t* data, int size, int key);

  int m_produced = 0;
  std::vector<uint8_t> m_regionImage;
  int m_bitRate = kDefaultBitRate;
  double m_frameRate = kDefaultFrameRate;
  int m_codecId = kEncoderCodecH264;
  std::unique_ptr<CFfmpegEncore> m_encoder;
  CAviFileWriter* m_writer = nullptr;
  MessageFn m_messageFn = nullptr;
  void* m_messageUser = nullptr;
  // The encoder's picture size (the first picture's, cut to even numbers).
  int m_width = 0;
  int m_height = 0;
  bool m_encoderFailed = false;
  int m_dropped = 0;
  // Time stamps of the pictures sent and not yet written: a packet the
  // encoder hands out late takes the stamp of the oldest of them.
  std::deque<int64_t> m_pendingPts;
  std::vector<uint8_t> m_output;
};
