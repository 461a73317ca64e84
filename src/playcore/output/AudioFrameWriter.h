// Cuts one audio payload as a recording stores it into the frames its audio
// decoder takes, and hands each frame with its time stamp to WriteFrame.
// Voice-kit payloads are frames with a 4-byte header 00 01 n 00 whose
// frame is n x 2 + 4 bytes long.
#pragma once

#include <cstdint>
#include <vector>

#include "playcore/codecs/AudioDecoders.h"

class CAudioFrameWriter {
 public:
  static constexpr int kVoiceKitWavFrameBytes = 104;
  static constexpr int kBufferStep = 4096;
  static constexpr int kMaxPieceBytes = 320;
  static constexpr int kAudioTypePcm = 22;
  static constexpr int kMaxBufferedBytes = 64 * 1024;

  // decoder is not owned; voiceKitFlag: the payload is 104-byte frames.
  CAudioFrameWriter(CADEC* decoder, int audioType, bool voiceKitFlag);
  virtual ~CAudioFrameWriter() = default;
  CAudioFrameWriter(const CAudioFrameWriter&) = delete;
  CAudioFrameWriter& operator=(const CAudioFrameWriter&) = delete;

  // Cuts data by the frame's audio sub-flag; false when nothing was written.
  bool WriteFrames(int subFlag, const uint8_t* data, int length, int64_t pts);
  // Appends to the accumulation buffer and writes every whole piece it holds.
  bool Accumulate(const uint8_t* data, int length, int64_t pts);
  int Buffered() const { return m_length; }

  // The length of the first frame of data: 104 with the voice-kit flag, the
  // header's length for voice-kit frames, else the whole rest.
  static int GetHisiVoiceFrameLength(const uint8_t* data, int length, bool voiceKitFlag);
  static bool StartsWithVoiceKitFrame(const uint8_t* data, int length);

 protected:
  virtual void WriteFrame(const uint8_t* frame, int length, uint32_t ptsLow, uint32_t ptsHigh) = 0;

 private:
  void Write(const uint8_t* frame, int length, int64_t pts);
  bool IsVoiceKitDecoder() const { return m_decoder && m_decoder->GetDecodeMode() == kAudioDecodeVoice; }

  bool m_voiceKitFlag;
  int m_audioType;
  CADEC* m_decoder;
  std::vector<uint8_t> m_buffer;
  int m_length = 0;
};
