/*
 * Turns one voice frame per call into 16-bit PCM and G.711 samples back into frames, with the
 * state between calls kept in a HiVoiceState that the caller holds. A reset releases what the
 * state held, stores the kit type and, for G.726, opens an FFmpeg decoder that the state then
 * owns. Decoding checks the frame head, takes the payload length from it and branches on the
 * stored type: G.711 and IMA ADPCM are computed here, G.726 goes through FFmpeg. A successful
 * reset has to come first, because a state of type 0 is refused by both decoding and encoding.
 */
#include "playcore/codecs/HiVoice.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "helper/LogFile.h"

namespace {

bool IsG726(int type) { return (type >= 4 && type <= 7) || (type >= 36 && type <= 39); }
// The mask drops the 32 that marks the LSB-first types: 38 gives (38 & 31) - 2 = 4 bits, the same
// as type 6.
int G726Bits(int type) { return (type & 31) - 2; }  // 4..7 -> 2..5 bits per code word

struct G726Codec {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
};

// Also takes a codec that is only partly built, since FFmpeg's free calls accept null members;
// OpenG726 relies on this when an allocation fails.
void FreeG726(G726Codec* codec) {
  if (!codec) return;
  av_frame_free(&codec->frame);
  av_packet_free(&codec->packet);
  avcodec_free_context(&codec->context);
  delete codec;
}

G726Codec* OpenG726(int type) {
  // FFmpeg's "g726" packs code words from the most significant bit, "g726le" from the least.
  const AVCodec* decoder = avcodec_find_decoder(type >= 36 ? AV_CODEC_ID_ADPCM_G726LE : AV_CODEC_ID_ADPCM_G726);
  if (!decoder) return nullptr;
  auto* codec = new G726Codec;
  codec->context = avcodec_alloc_context3(decoder);
  codec->packet = av_packet_alloc();
  codec->frame = av_frame_alloc();
  if (!codec->context || !codec->packet || !codec->frame) {
    FreeG726(codec);
    return nullptr;
  }
  codec->context->sample_rate = 8000;
  av_channel_layout_default(&codec->context->ch_layout, 1);
  // Raw G.726 does not tell its code-word size, so the decoder has to learn it here, before
  // avcodec_open2.
  codec->context->bits_per_coded_sample = G726Bits(type);
  if (avcodec_open2(codec->context, decoder, nullptr) < 0) {
    FreeG726(codec);
    return nullptr;
  }
  return codec;
}

// IMA ADPCM step tables.
constexpr int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaStep[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                              25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                              88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                              307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                              1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                              3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                              12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Bits 0 to 2 add fractions of the step, bit 3 is the sign. From predictor 0 and index 0 (step 7),
// nibble 7 gives 0 + 7 + 3 + 1 = 11, and the index moves up by 8.
int16_t ImaNibble(HiVoiceState* state, int nibble) {
  int step = kImaStep[state->adpcmIndex];
  int diff = step >> 3;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 1) diff += step >> 2;
  int predictor = state->adpcmPredictor + ((nibble & 8) ? -diff : diff);
  if (predictor > 32767) predictor = 32767;
  if (predictor < -32768) predictor = -32768;
  state->adpcmPredictor = predictor;
  int index = state->adpcmIndex + kImaIndex[nibble & 15];
  // Keeps the index inside the 89 entries of kImaStep for the next nibble.
  state->adpcmIndex = index < 0 ? 0 : (index > 88 ? 88 : index);
  return static_cast<int16_t>(predictor);
}

// The payload of an ADPCM frame: the predictor (int16, little-endian), the
// step index and a free byte, then two code words per byte; the predictor
// itself is the first sample.
int DecodeAdpcm(HiVoiceState* state, const uint8_t* payload, int bytes, int16_t* pcm) {
  // Without the four bytes of predictor and index the reads below would leave the payload.
  if (bytes < 4) return HI_VOICE_ERR_FRAME;
  state->adpcmPredictor = static_cast<int16_t>(payload[0] | (payload[1] << 8));
  // The index comes straight from the stream, so a byte above 88 is cut to the last table entry.
  // As predictor and index are reloaded here, a frame does not depend on the one before it.
  state->adpcmIndex = payload[2] > 88 ? 88 : payload[2];
  int count = 0;
  pcm[count++] = static_cast<int16_t>(state->adpcmPredictor);
  const bool highFirst = state->type == HI_VOICE_TYPE_ADPCM_HIGH;
  for (int i = 4; i < bytes; ++i) {
    const int first = highFirst ? payload[i] >> 4 : payload[i] & 15;
    const int second = highFirst ? payload[i] & 15 : payload[i] >> 4;
    pcm[count++] = ImaNibble(state, first);
    pcm[count++] = ImaNibble(state, second);
  }
  // One sample from the head plus two per remaining byte: 84 payload bytes give 1 + 2 x 80 = 161.
  return count;
}

// Bytes that hold a whole number of code words at each code-word size.
int G726GroupBytes(int bits) { return bits == 3 ? 3 : (bits == 5 ? 5 : 1); }

int DecodeG726(HiVoiceState* state, const uint8_t* payload, int bytes, int16_t* pcm) {
  // Eight 3-bit words fill 3 bytes and eight 5-bit words fill 5, so another length would end
  // inside a code word. Sizes of 2 and 4 bits fit any byte count.
  if (bytes % G726GroupBytes(G726Bits(state->type)) != 0) return HI_VOICE_ERR_FRAME;
  auto* codec = static_cast<G726Codec*>(state->codec);
  if (!codec) return HI_VOICE_ERR_CODEC;
  // av_new_packet adds the zeroed padding that FFmpeg decoders may read past the data, which the
  // caller's payload does not promise.
  if (av_new_packet(codec->packet, bytes) < 0) return HI_VOICE_ERR_CODEC;
  memcpy(codec->packet->data, payload, bytes);
  int sent = avcodec_send_packet(codec->context, codec->packet);
  av_packet_unref(codec->packet);
  if (sent < 0) return HI_VOICE_ERR_CODEC;
  int count = 0;
  while (avcodec_receive_frame(codec->context, codec->frame) == 0) {
    const int n = codec->frame->nb_samples;
    // A block that would overrun the caller's buffer is left out. The longest payload at 2 bits
    // per word stays inside it: 510 x 4 = 2040 samples.
    if (codec->frame->format == AV_SAMPLE_FMT_S16 && count + n <= HI_VOICE_MAX_SAMPLES) {
      memcpy(pcm + count, codec->frame->data[0], static_cast<size_t>(n) * 2);
      count += n;
    }
    av_frame_unref(codec->frame);
  }
  return count;
}

}  // namespace

// The XOR undoes the inversion of every other bit; after it a set top bit means positive. There is
// no code for zero: 0xD5 gives 8 and 0x55 gives -8.
int16_t HiVoiceAlawToLinear(uint8_t code) {
  code ^= 0x55;
  int t = (code & 0x0F) << 4;
  const int segment = (code & 0x70) >> 4;
  switch (segment) {
    case 0:
      t += 8;
      break;
    case 1:
      t += 0x108;
      break;
    default:
      t += 0x108;
      // Segment 1 is not shifted, and each later one doubles the step. The largest value is (0xF0
      // + 0x108) << 6 = 32256, which fits 16 bits.
      t <<= segment - 1;
      break;
  }
  return static_cast<int16_t>((code & 0x80) ? t : -t);
}

// Codes are stored inverted, and the bias 0x84 is taken off after the shift. 0xFF gives (0 + 132)
// - 132 = 0; 0x00 gives 132 - (252 << 7) = -32124.
int16_t HiVoiceUlawToLinear(uint8_t code) {
  code = ~code;
  int t = ((code & 0x0F) << 3) + 0x84;
  t <<= (code & 0x70) >> 4;
  return static_cast<int16_t>((code & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Works on the top 13 bits. 1000 >> 3 = 125 lies in segment 2, so the value is 0x2F and the code
// 0x2F ^ 0xD5 = 0xFA, which decodes to 1008.
uint8_t HiVoiceLinearToAlaw(int16_t sample) {
  int pcm = sample >> 3;
  int mask;
  if (pcm >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // The extra -1 brings -4096, the lowest shifted sample, to 4095, the end of the last segment.
    pcm = -pcm - 1;
  }
  static constexpr int kSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int segment = 0;
  while (segment < 8 && pcm > kSegEnd[segment]) ++segment;
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int value = segment << 4;
  value |= segment < 2 ? (pcm >> 1) & 0x0F : (pcm >> segment) & 0x0F;
  return static_cast<uint8_t>(value ^ mask);
}

// Works on the top 14 bits with a bias of 33. 1000 >> 2 = 250 becomes 283, segment 3, value 0x31
// and code 0xCE, which decodes to 988.
uint8_t HiVoiceLinearToUlaw(int16_t sample) {
  constexpr int kBias = 0x84;
  constexpr int kClip = 8159;
  int pcm = sample >> 2;
  int mask;
  if (pcm < 0) {
    pcm = -pcm;
    mask = 0x7F;
  } else {
    mask = 0xFF;
  }
  if (pcm > kClip) pcm = kClip;
  pcm += kBias >> 2;
  static constexpr int kSegEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
  int segment = 0;
  while (segment < 8 && pcm > kSegEnd[segment]) ++segment;
  // Clipped samples end here: 8159 + 33 = 8192 is one above the last segment end, giving 0x80 for
  // positive and 0x00 for negative input.
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  const int value = (segment << 4) | ((pcm >> (segment + 1)) & 0x0F);
  return static_cast<uint8_t>(value ^ mask);
}

// May run repeatedly on one state, as the codec pointer is cleared after the free. The ADPCM
// fields stay as they are; HI_VOICE_DecReset clears them itself.
void HiVoiceRelease(HiVoiceState* state) {
  if (!state) return;
  FreeG726(static_cast<G726Codec*>(state->codec));
  state->codec = nullptr;
  state->type = 0;
}

int HI_VOICE_GetVersion(char* text, int bytes) {
  if (!text || bytes <= 0) return HI_VOICE_ERR_PARAM;
  snprintf(text, static_cast<size_t>(bytes), "lunoq voice kit 1.0 (G.711, IMA ADPCM, G.726)");
  return 0;
}

int HI_VOICE_DecReset(HiVoiceState* state, int kitType) {
  if (!state) return HI_VOICE_ERR_PARAM;
  // Released before the type is checked, so a refused type also leaves the state empty and the
  // former codec gone.
  HiVoiceRelease(state);
  state->adpcmIndex = 0;
  state->adpcmPredictor = 0;
  if (kitType == HI_VOICE_TYPE_G711A || kitType == HI_VOICE_TYPE_G711U || kitType == HI_VOICE_TYPE_ADPCM ||
      kitType == HI_VOICE_TYPE_ADPCM_HIGH) {
    state->type = kitType;
    return 0;
  }
  if (IsG726(kitType)) {
    state->codec = OpenG726(kitType);
    if (!state->codec) {
      GetLogFile()->WriteLog(kLogError, "HI_VOICE_DecReset: G.726 decoder for type %d not opened", kitType);
      return HI_VOICE_ERR_CODEC;
    }
    // Set once the codec exists, so a failed open leaves type 0.
    state->type = kitType;
    return 0;
  }
  return HI_VOICE_ERR_PARAM;
}

// No buffer length is passed in: the caller must make sure that frame[2] x 2 + 4 bytes can be
// read. A head of 00 01 A0 means 320 payload bytes, a 324-byte frame and 320 G.711 samples.
int HI_VOICE_DecodeFrame(HiVoiceState* state, const uint8_t* frame, int16_t* pcm, int16_t* samples) {
  if (!state || !frame || !pcm || !samples) return HI_VOICE_ERR_PARAM;
  if (frame[0] != 0x00 || frame[1] != 0x01 || frame[2] == 0) return HI_VOICE_ERR_FRAME;
  const uint8_t* payload = frame + HI_VOICE_HEAD_BYTES;
  const int bytes = frame[2] * 2;
  int count = 0;
  switch (state->type) {
    case HI_VOICE_TYPE_G711A:
      for (int i = 0; i < bytes; ++i) pcm[i] = HiVoiceAlawToLinear(payload[i]);
      count = bytes;
      break;
    case HI_VOICE_TYPE_G711U:
      for (int i = 0; i < bytes; ++i) pcm[i] = HiVoiceUlawToLinear(payload[i]);
      count = bytes;
      break;
    case HI_VOICE_TYPE_ADPCM:
    case HI_VOICE_TYPE_ADPCM_HIGH:
      count = DecodeAdpcm(state, payload, bytes, pcm);
      break;
    default:
      if (!IsG726(state->type)) return HI_VOICE_ERR_PARAM;
      count = DecodeG726(state, payload, bytes, pcm);
      break;
  }
  // On an error the caller's sample count stays unwritten.
  if (count < 0) return count;
  *samples = static_cast<int16_t>(count);
  return 0;
}

int HI_VOICE_EncReset(HiVoiceState* state, int kitType) {
  if (!state) return HI_VOICE_ERR_PARAM;
  HiVoiceRelease(state);
  if (kitType != HI_VOICE_TYPE_G711A && kitType != HI_VOICE_TYPE_G711U) return HI_VOICE_ERR_UNSUPPORTED;
  state->type = kitType;
  return 0;
}

int HI_VOICE_EncodeFrame(HiVoiceState* state, const int16_t* pcm, uint8_t* frame, int16_t samples) {
  if (!state || !pcm || !frame) return HI_VOICE_ERR_PARAM;
  // The head counts 16-bit words in one byte, so the number of samples must be even and at most 2
  // x 255 = 510.
  if (samples <= 0 || samples > 510 || (samples & 1)) return HI_VOICE_ERR_PARAM;
  if (state->type != HI_VOICE_TYPE_G711A && state->type != HI_VOICE_TYPE_G711U) return HI_VOICE_ERR_UNSUPPORTED;
  frame[0] = 0x00;
  frame[1] = 0x01;
  frame[2] = static_cast<uint8_t>(samples / 2);
  frame[3] = 0x00;
  for (int i = 0; i < samples; ++i)
    frame[HI_VOICE_HEAD_BYTES + i] =
        state->type == HI_VOICE_TYPE_G711A ? HiVoiceLinearToAlaw(pcm[i]) : HiVoiceLinearToUlaw(pcm[i]);
  return 0;
}

int HI_VOICE_TransCodeReset(HiVoiceState*, int, int) { return HI_VOICE_ERR_UNSUPPORTED; }

int HI_VOICE_TransCodeFrame(HiVoiceState*, const uint8_t*, uint8_t*, int16_t*) { return HI_VOICE_ERR_UNSUPPORTED; }
