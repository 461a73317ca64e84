// The voice codec kit of the recorders' audio: G.711 A-law and u-law, IMA
// ADPCM and G.726 at 16, 24, 32 and 40 kbit/s, one frame per call.
//
// A voice frame is a 4-byte head, bytes 00 01, n (the number of 16-bit words
// of payload, n > 0) and a free byte, followed by 2n bytes of payload; the
// frame is 2n + 4 bytes long. The kit types name the codec:
//   1 G.711 A-law, 2 G.711 u-law, 3 and 35 IMA ADPCM (low or high nibble
//   first), 4..7 and 36..39 G.726 16/24/32/40 kbit/s (code words packed from
//   the most or the least significant bit).
// Results: 0 success, HI_VOICE_ERR_* otherwise. The engine library exports
// these functions under their own names.
#pragma once

#include <cstdint>

#include "platform/Export.h"

inline constexpr int HI_VOICE_ERR_PARAM = -1;        // null pointer or unknown kit type
inline constexpr int HI_VOICE_ERR_FRAME = -2;        // not a voice frame, or a frame of the wrong size
inline constexpr int HI_VOICE_ERR_UNSUPPORTED = -3;  // the kit does not do this
inline constexpr int HI_VOICE_ERR_CODEC = -4;        // the codec behind the kit failed

inline constexpr int HI_VOICE_TYPE_G711A = 1;
inline constexpr int HI_VOICE_TYPE_G711U = 2;
inline constexpr int HI_VOICE_TYPE_ADPCM = 3;
inline constexpr int HI_VOICE_TYPE_ADPCM_HIGH = 35;
inline constexpr int HI_VOICE_TYPE_G726_16 = 4;  // +1 per 8 kbit/s up to 7; +32 for LSB-first packing

inline constexpr int HI_VOICE_HEAD_BYTES = 4;
// Samples one call may write: a voice frame holds at most 255 words (510 bytes),
// which G.711 and ADPCM turn into at most 1021 samples.
inline constexpr int HI_VOICE_MAX_SAMPLES = 2048;

// Codec state held by the caller. Reset it with HI_VOICE_DecReset or
// HI_VOICE_EncReset before the first frame; a G.726 state holds a codec
// object, freed by HiVoiceRelease (or the next reset).
struct HiVoiceState {
  int32_t type = 0;
  int32_t adpcmIndex = 0;
  int32_t adpcmPredictor = 0;
  int32_t reserved = 0;
  void* codec = nullptr;
};

// Writes a version text of at most bytes - 1 characters.
LUNOQ_EXPORT int HI_VOICE_GetVersion(char* text, int bytes);
LUNOQ_EXPORT int HI_VOICE_DecReset(HiVoiceState* state, int kitType);
// Decodes the first voice frame at frame into pcm (room for
// HI_VOICE_MAX_SAMPLES samples) and writes the sample count.
LUNOQ_EXPORT int HI_VOICE_DecodeFrame(HiVoiceState* state, const uint8_t* frame, int16_t* pcm, int16_t* samples);
// Encoding is offered for G.711 only.
LUNOQ_EXPORT int HI_VOICE_EncReset(HiVoiceState* state, int kitType);
// Encodes samples (1..510) into one voice frame of samples + 4 bytes at frame.
LUNOQ_EXPORT int HI_VOICE_EncodeFrame(HiVoiceState* state, const int16_t* pcm, uint8_t* frame, int16_t samples);
// Transcoding between kit types is not offered: HI_VOICE_ERR_UNSUPPORTED.
LUNOQ_EXPORT int HI_VOICE_TransCodeReset(HiVoiceState* state, int fromType, int toType);
LUNOQ_EXPORT int HI_VOICE_TransCodeFrame(HiVoiceState* state, const uint8_t* in, uint8_t* out, int16_t* outBytes);

// Frees what a state holds (the G.726 codec object); the state reads as reset to nothing.
void HiVoiceRelease(HiVoiceState* state);

// The G.711 tables, also used by the tests.
int16_t HiVoiceAlawToLinear(uint8_t code);
int16_t HiVoiceUlawToLinear(uint8_t code);
uint8_t HiVoiceLinearToAlaw(int16_t sample);
uint8_t HiVoiceLinearToUlaw(int16_t sample);
