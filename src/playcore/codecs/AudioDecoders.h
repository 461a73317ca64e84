// Audio decoders: encoded audio frames of one channel become 16-bit mono PCM
// at 8000 Hz for the sound bridge. Decoders answer 1 for success, 0 for
// failure.
//
//   CADECPcm    copy            decode mode 0   audio type 22
//   CADECAdpcm  voice kit       decode mode 1   type 1
//   CADECG711   voice kit       decode mode 1   types 4, 10, 11
//   CADECG726   voice kit       decode mode 1   type 3 and every other code
//   CADecff     FFmpeg AAC      decode mode 2   type 12
//
// Decode mode 1 decodes one voice frame per call (DecodeVoiceFrame, counts
// in samples); mode 2 takes any number of bytes (DecodeBuffer).
#pragma once

#include <cstdint>
#include <vector>

#include "playcore/codecs/HiVoice.h"
#include "recplug_common/AVFileDefine.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// Called after each decoded block with (PCM, bytes, user).
typedef void (*AudioPcmHook)(const uint8_t* pcm, int bytes, intptr_t user);

inline constexpr int kAudioDecodeCopy = 0;
inline constexpr int kAudioDecodeVoice = 1;
inline constexpr int kAudioDecodeBuffer = 2;

class CADEC {
 public:
  explicit CADEC(int subType);
  virtual ~CADEC() = default;
  CADEC(const CADEC&) = delete;
  CADEC& operator=(const CADEC&) = delete;

  virtual int Init() = 0;
  virtual int Close() = 0;
  virtual int DecodeBuffer(const uint8_t* input, int inputBytes, uint8_t* output, int* outputBytes);
  // samples: in, the caller's frame length in samples (0 or less: GetFrameBytes
  // decides, and the frame must hold that many bytes); out, the samples
  // written. The output holds HI_VOICE_MAX_SAMPLES.
  virtual int DecodeVoiceFrame(const uint8_t* frame, int16_t* output, int* samples) = 0;
  virtual int GetFrameBytes() = 0;
  virtual int GetBlockBytes() = 0;
  virtual void SetFrameBytes(int) {}
  virtual int GetDecodeMode() = 0;

  int GetSubType() const { return m_subType; }
  const AVFILEWaveFormat_S& OutputFormat() const { return m_output; }
  void SetPcmHook(intptr_t user, AudioPcmHook hook) {
    m_hookUser = user;
    m_hook = hook;
  }

 protected:
  void CallHook(const uint8_t* pcm, int bytes) {
    if (m_hook) m_hook(pcm, bytes, m_hookUser);
  }
  void SetVoiceOutput();

  int m_subType = 0;
  AVFILEWaveFormat_S m_output{};
  AudioPcmHook m_hook = nullptr;
  intptr_t m_hookUser = 0;
};

class CADECPcm : public CADEC {
 public:
  CADECPcm() : CADEC(0) {}
  int Init() override { return 1; }
  int Close() override { return 1; }
  // Copies samples x 2 bytes; the hook is not called.
  int DecodeVoiceFrame(const uint8_t* frame, int16_t* output, int* samples) override;
  int GetFrameBytes() override { return 512; }
  int GetBlockBytes() override { return 512; }
  int GetDecodeMode() override { return kAudioDecodeCopy; }
};

// Base of the three voice-kit decoders.
class CADECVoice : public CADEC {
 public:
  explicit CADECVoice(int subType) : CADEC(subType) {}
  ~CADECVoice() override { HiVoiceRelease(&m_state); }
  int Close() override { return 0; }
  int GetBlockBytes() override { return 1600; }
  int GetDecodeMode() override { return kAudioDecodeVoice; }
  int KitType() const { return m_kitType; }

 protected:
  int ResetKit(int kitType);
  // Decodes after the voice-frame check of checkBytes bytes. With
  // rawFallback (G.711, G.726) a frame the kit refuses is copied through as
  // the raw PCM after its head; without it (ADPCM) it is dropped.
  int DecodeChecked(const uint8_t* frame, int checkBytes, int16_t* output, int* samples, bool rawFallback);

  HiVoiceState m_state;
  int m_kitType = 0;
  bool m_ready = false;
};

class CADECAdpcm : public CADECVoice {
 public:
  explicit CADECAdpcm(int variant) : CADECVoice(0), m_variant(variant) {}
  int Init() override;
  int DecodeVoiceFrame(const uint8_t* frame, int16_t* output, int* samples) override;
  int GetFrameBytes() override { return 88; }

 private:
  int m_variant = 0;
};

class CADECG711 : public CADECVoice {
 public:
  CADECG711(int subType, int reserved, int audioType)
      : CADECVoice(subType), m_reserved(reserved), m_audioType(audioType) {}
  int Init() override;
  int DecodeVoiceFrame(const uint8_t* frame, int16_t* output, int* samples) override;
  int GetFrameBytes() override { return m_frameBytes; }
  void SetFrameBytes(int bytes) override { m_frameBytes = bytes; }
  int AudioType() const { return m_audioType; }

 private:
  int m_reserved = 0;
  int m_frameBytes = 324;
  int m_audioType = 0;
};

class CADECG726 : public CADECVoice {
 public:
  CADECG726(int subType, int variant) : CADECVoice(subType), m_variant(variant) {}
  int Init() override;
  int DecodeVoiceFrame(const uint8_t* frame, int16_t* output, int* samples) override;
  int GetFrameBytes() override;
  int Variant() const { return m_variant; }

 private:
  int m_variant = 0;
};

class CADecff : public CADEC {
 public:
  static constexpr int kAccumulatorBytes = 102400;
  static constexpr int kResampleBytes = 204800;
  static constexpr int kDeliverBlock = 1280;  // 80 ms of 8 kHz 16-bit mono

  explicit CADecff(int coderType);
  ~CADecff() override;
  int Init() override;
  int Close() override;
  int DecodeBuffer(const uint8_t* input, int inputBytes, uint8_t* output, int* outputBytes) override;
  int DecodeVoiceFrame(const uint8_t*, int16_t*, int* samples) override {
    *samples = 0;
    return 0;
  }
  int GetFrameBytes() override;
  int GetBlockBytes() override { return 1600; }
  int GetDecodeMode() override { return kAudioDecodeBuffer; }
  int AccumulatedBytes() const { return m_accumulated; }

 private:
  void Accumulate(const AVFrame* frame);

  int m_coderType = 0;
  AVCodecContext* m_context = nullptr;
  int m_codecId = 0;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  AVCodecParserContext* m_parser = nullptr;
  SwrContext* m_resampler = nullptr;
  std::vector<uint8_t> m_accumulator;
  int m_accumulated = 0;
  std::vector<uint8_t> m_resampled;
  std::vector<uint8_t> m_padded;  // the input with the codec library's padding
  int m_frameOutputBytes = 0;
};

// True when the buffer holds at least one whole voice frame and every whole
// frame in it starts with 00 01.
bool IsHiVoiceFrames(const uint8_t* buffer, int length);

// The decoder of a channel's audio type code and sub-type (codes 1 and 2
// are turned into 0 by the caller). Init is not called.
CADEC* CreateAudioDecoderByType(int audioType, int subType);
// The decoder chosen from the first audio frame when the type code alone
// does not tell: wavFile forces the 104-byte size class. Init is not called.
CADEC* CreateAudioDecoderByFrame(int audioType, const uint8_t* frame, int length, bool wavFile);
