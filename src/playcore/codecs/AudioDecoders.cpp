/*
 * Turns audio frames of several codecs into 16-bit mono PCM. The two factory functions at the end
 * pick a decoder by audio type or by the look of a frame; they do not call Init, and the kit and
 * FFmpeg decoders give nothing until it has succeeded. Kit decoders take frames with a four-byte
 * voice head, and DecodeChecked tests, decodes and passes the samples to the hook. The FFmpeg
 * decoder takes byte runs of any length, resamples what it decodes and collects it until whole
 * blocks can be delivered.
 */
#include "playcore/codecs/AudioDecoders.h"

#include <algorithm>
#include <atomic>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "helper/LogFile.h"

namespace {

// Shared by the voice output format and the FFmpeg resampler, so both kinds of decoder deliver the
// same rate.
constexpr int kOutputRate = 8000;

// The 2n + 4 bytes of the voice frame at buffer, or 0 when it has no voice head.
int VoiceFrameBytes(const uint8_t* buffer, int length) {
  // The length test comes first because the next line reads three bytes of the head.
  if (!buffer || length < HI_VOICE_HEAD_BYTES) return 0;
  if (buffer[0] != 0x00 || buffer[1] != 0x01 || buffer[2] == 0) return 0;
  // The third byte counts 16-bit words, not bytes: 80 gives 80 * 2 + 4 = 164.
  return buffer[2] * 2 + HI_VOICE_HEAD_BYTES;
}

// Undecodable frames are dropped; the log says so for the first one and then
// once every kDropLogEvery, so that a broken stream cannot flood the log.
constexpr int kDropLogEvery = 500;

}  // namespace

// Takes the first frame's size as the step and checks that a head stands at the start of each
// whole frame. A true result also promises that the first frame lies completely within length,
// which DecodeChecked relies on.
bool IsHiVoiceFrames(const uint8_t* buffer, int length) {
  const int frameBytes = VoiceFrameBytes(buffer, length);
  if (frameBytes == 0) return false;
  // A cut-off frame at the end is ignored: 170 bytes with frames of 84 count as two frames.
  const int whole = length / frameBytes;
  // A head that announces more bytes than there are fails here.
  if (whole == 0) return false;
  for (int i = 0; i < whole; ++i) {
    const uint8_t* frame = buffer + static_cast<size_t>(i) * frameBytes;
    if (frame[0] != 0x00 || frame[1] != 0x01) return false;
  }
  return true;
}

CADEC::CADEC(int subType) : m_subType(subType) {}

// Default for decoders that work frame by frame: it reports no output, and sets the byte count so
// that the caller does not read an old one.
int CADEC::DecodeBuffer(const uint8_t*, int, uint8_t*, int* outputBytes) {
  if (outputBytes) *outputBytes = 0;
  return 0;
}

void CADEC::SetVoiceOutput() {
  // 1 is the WAVE format tag for plain PCM.
  m_output.wFormatTag = 1;
  m_output.nChannels = 1;
  m_output.nSamplesPerSec = kOutputRate;
  // One mono 16-bit sample takes two bytes, so a second holds 8000 * 2 = 16000; the block size
  // below is the same two bytes.
  m_output.nAvgBytesPerSec = kOutputRate * 2;
  m_output.nBlockAlign = 2;
  m_output.wBitsPerSample = 16;
  m_output.cbSize = 0;
}

// ---- PCM ----------------------------------------------------------------------------------

int CADECPcm::DecodeVoiceFrame(const uint8_t* frame, int16_t* output, int* samples) {
  // Here *samples is the number of 16-bit samples to copy. It must be set by the caller and is
  // left unchanged, and both buffers must hold twice as many bytes.
  if (!frame || !output || !samples || *samples <= 0) return 0;
  memcpy(output, frame, static_cast<size_t>(*samples) * 2);
  return 1;
}

// ---- Voice kit ----------------------------------------------------------------------------

int CADECVoice::ResetKit(int kitType) {
  SetVoiceOutput();
  m_kitType = kitType;
  // The kit answers 0 for success. m_ready keeps the decode methods away from a state that was not
  // set up.
  m_ready = HI_VOICE_DecReset(&m_state, kitType) == 0;
  if (!m_ready) GetLogFile()->WriteLog(kLogError, "CADECVoice::ResetKit: kit type %d not available", kitType);
  return m_ready ? 1 : 0;
}

// checkBytes is what the caller holds at frame. The heads of all whole frames in it are checked,
// but the kit is called once. A refused frame leaves *samples at 0, except where rawFallback turns
// it into sound.
int CADECVoice::DecodeChecked(const uint8_t* frame, int checkBytes, int16_t* output, int* samples, bool rawFallback) {
  if (!m_ready || !output || !samples) return 0;
  // Ensures that n * 2 bytes really follow the head, so the raw copy below stays inside the input.
  if (!IsHiVoiceFrames(frame, checkBytes)) {
    *samples = 0;
    return 0;
  }
  int16_t count = 0;
  const int kit = HI_VOICE_DecodeFrame(&m_state, frame, output, &count);
  if (kit != 0) {
    if (rawFallback) {
      // Some recorders store raw 16-bit PCM behind the voice head: a frame
      // the kit refuses is played as the n samples it carries.
      const int n = frame[2];
      // n comes from one byte, so output needs room for up to 255 samples, 510 bytes, on this
      // path.
      memcpy(output, frame + HI_VOICE_HEAD_BYTES, static_cast<size_t>(n) * 2);
      *samples = n;
      CallHook(reinterpret_cast<const uint8_t*>(output), n * 2);
      return 1;
    }
    // One counter for all decoders together, not one for each object, hence the atomic.
    static std::atomic<int> dropped{0};
    if (dropped++ % kDropLogEvery == 0)
      GetLogFile()->WriteLog(kLogError, "CADECVoice::DecodeChecked: kit type %d refused a frame (%d), dropped",
                             m_kitType, kit);
    *samples = 0;
    return 0;
  }
  *samples = count;
  // The hook counts in bytes, the caller in samples.
  CallHook(reinterpret_cast<const uint8_t*>(output), count * 2);
  return 1;
}

int CADECAdpcm::Init() { return ResetKit(m_variant == 1 ? HI_VOICE_TYPE_ADPCM_HIGH : HI_VOICE_TYPE_ADPCM); }

int CADECAdpcm::DecodeVoiceFrame(const uint8_t* frame, int16_t* output, int* samples) {
  if (!m_ready || !samples) return 0;
  // *samples works both ways: on entry the 16-bit units the caller holds, on return the samples
  // decoded. Zero or less on entry stands for one frame of GetFrameBytes.
  const int given = *samples > 0 ? *samples * 2 : GetFrameBytes();
  if (VoiceFrameBytes(frame, given) == 0 || VoiceFrameBytes(frame, given) > given) {
    *samples = 0;
    return 0;
  }
  // The false means that a frame the kit refuses is dropped and not played as raw samples.
  return DecodeChecked(frame, given, output, samples, false);
}

int CADECG711::Init() {
  // Everything other than G711A gets the G711U kit, including the audio type 4 that the factories
  // pass through.
  return ResetKit(m_audioType == AVFILE_AUDIO_TYPE_G711A ? HI_VOICE_TYPE_G711A : HI_VOICE_TYPE_G711U);
}

int CADECG711::DecodeVoiceFrame(const uint8_t* frame, int16_t* output, int* samples) {
  if (!samples) return 0;
  const int given = *samples > 0 ? *samples * 2 : GetFrameBytes();
  return DecodeChecked(frame, given, output, samples, true);
}

// Sub types 2, 3 and 4 become kit types 4, 5 and 6, and any other becomes 7. A set variant adds
// 32, so sub type 4 with it gives 38.
int CADECG726::Init() {
  int kitType;
  switch (m_subType) {
    case 2:
      kitType = 4;
      break;
    case 3:
      kitType = 5;
      break;
    case 4:
      kitType = 6;
      break;
    default:
      kitType = 7;
      break;
  }
  if (m_variant) kitType += 32;
  return ResetKit(kitType);
}

// Each size is a four-byte head and n words: 44, 64, 84 and 104 stand for n = 20, 30, 40 and 50.
int CADECG726::GetFrameBytes() {
  switch (m_subType) {
    case 2:
      return 44;
    case 3:
      return 64;
    case 4:
      return 84;
    default:
      return 104;
  }
}

int CADECG726::DecodeVoiceFrame(const uint8_t* frame, int16_t* output, int* samples) {
  if (!samples) return 0;
  // The check covers one frame of this rate, but never more bytes than the caller holds.
  int checkBytes = GetFrameBytes();
  // A caller with 30 units holds 60 bytes, so the check for sub type 4 covers 60 and not 84, and
  // an 84-byte frame is refused as incomplete.
  if (*samples > 0) checkBytes = std::min(checkBytes, *samples * 2);
  return DecodeChecked(frame, checkBytes, output, samples, true);
}

// ---- FFmpeg AAC ---------------------------------------------------------------------------

CADecff::CADecff(int coderType) : CADEC(0), m_coderType(coderType) {
  GetLogFile()->WriteLog(kLogError, "CADECHis::CADECHis nCoderType=%d", coderType);
}

CADecff::~CADecff() { Close(); }

int CADecff::Init() {
  // Lets Init be called again without leaking the objects of an earlier run.
  Close();
  AVCodecID id;
  if (m_coderType == AVFILE_AUDIO_TYPE_GENERAL) id = AV_CODEC_ID_AAC;
  else if (m_coderType == AVFILE_AUDIO_TYPE_G711A) id = AV_CODEC_ID_PCM_ALAW;
  else if (m_coderType == AVFILE_AUDIO_TYPE_G711U) id = AV_CODEC_ID_PCM_MULAW;
  else return 0;
  const AVCodec* decoder = avcodec_find_decoder(id);
  if (!decoder) {
    GetLogFile()->WriteLog(kLogError, "ffmpeg InitAAC_8KBPS audio decoder failed. nCoderType:%d", m_coderType);
    return 0;
  }
  // AAC packets have to be found in the byte stream, while G.711 bytes need no framing.
  // DecodeBuffer later tells the two apart by whether m_parser is set.
  if (id == AV_CODEC_ID_AAC) {
    m_parser = av_parser_init(id);
    if (!m_parser) {
      GetLogFile()->WriteLog(kLogError, "ffmpeg InitAAC_8KBPS audio decoder failed. nCoderType:%d, parser_init",
                             m_coderType);
      return 0;
    }
  }
  m_context = avcodec_alloc_context3(decoder);
  if (!m_context) {
    GetLogFile()->WriteLog(
        kLogError, "ffmpeg InitAAC_8KBPS audio decoder failed. nCoderType:%d, avcodec_alloc_context3", m_coderType);
    Close();
    return 0;
  }
  m_context->codec_type = AVMEDIA_TYPE_AUDIO;
  m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  // Raw G.711 bytes carry neither rate nor channel count, so the decoder depends on these two
  // values; AAC reports its own.
  m_context->sample_rate = kOutputRate;
  av_channel_layout_default(&m_context->ch_layout, 1);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_frame || !m_packet) {
    GetLogFile()->WriteLog(kLogError,
                           "ffmpeg audio decoder failed avcodec_open2. nCoderType:%d, CodecContext : %p, Frame: %p ",
                           m_coderType, static_cast<void*>(m_context), static_cast<void*>(m_frame));
    Close();
    return 0;
  }
  if (avcodec_open2(m_context, decoder, nullptr) < 0) {
    GetLogFile()->WriteLog(kLogError, "ffmpeg audio g711(a/u)decoder failed avcodec_open2. nCoderType:%d", m_coderType);
    Close();
    return 0;
  }
  m_codecId = id;
  m_frameOutputBytes = 1024 * 2;
  m_resampled.assign(kResampleBytes, 0);
  m_accumulator.assign(kAccumulatorBytes, 0);
  m_accumulated = 0;
  return 1;
}

int CADecff::Close() {
  // The FFmpeg free functions accept null and clear the pointer, so Close may run on a half-built
  // decoder and more than once. av_parser_close gets a copy of the pointer, so that one is tested
  // and cleared by hand.
  swr_free(&m_resampler);
  if (m_parser) av_parser_close(m_parser);
  m_parser = nullptr;
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_context);
  m_codecId = 0;
  m_accumulated = 0;
  return 1;
}

int CADecff::GetFrameBytes() {
  if (!m_context) return -1;
  // This is the size of one sample in the decoder's own format, 4 for planar float for example,
  // and not the size of a whole frame.
  return av_get_bytes_per_sample(m_context->sample_fmt);
}

void CADecff::Accumulate(const AVFrame* frame) {
  // The resampler follows the stream: it is made (again) for the layout, format
  // and rate the decoder reports, to mono signed 16-bit at 8000 Hz.
  AVChannelLayout mono;
  av_channel_layout_default(&mono, 1);
  // Made on the first decoded frame, since the true layout, format and rate are known only then.
  if (!m_resampler) {
    if (swr_alloc_set_opts2(&m_resampler, &mono, AV_SAMPLE_FMT_S16, kOutputRate,
                            const_cast<AVChannelLayout*>(&frame->ch_layout), static_cast<AVSampleFormat>(frame->format),
                            frame->sample_rate, 0, nullptr) < 0 ||
        swr_init(m_resampler) < 0) {
      GetLogFile()->WriteLog(kLogError, "CADecff::Accumulate: resampler for rate %d format %d not made",
                             frame->sample_rate, frame->format);
      // Leaves m_resampler null, so the next frame tries again.
      swr_free(&m_resampler);
      return;
    }
  }
  uint8_t* out = m_resampled.data();
  // The room is given in samples for each channel, not in bytes, hence the division by two for
  // 16-bit mono. The result counts in the same unit.
  const int samples = swr_convert(m_resampler, &out, kResampleBytes / 2,
                                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (samples <= 0) return;
  // Count what the resampler really wrote, and keep the accumulator within its size.
  const int bytes = samples * 2;
  // The whole piece is dropped rather than a part of it, so what is already held stays intact.
  if (m_accumulated + bytes > kAccumulatorBytes) {
    GetLogFile()->WriteLog(kLogError, "CADecff::Accumulate: %d bytes do not fit (%d held), dropped", bytes,
                           m_accumulated);
    return;
  }
  memcpy(m_accumulator.data() + m_accumulated, out, static_cast<size_t>(bytes));
  m_accumulated += bytes;
}

int CADecff::DecodeBuffer(const uint8_t* input, int inputBytes, uint8_t* output, int* outputBytes) {
  if (!outputBytes) return 0;
  // *outputBytes is the room on entry and the delivered size on return. It is cleared early so
  // that each failing exit reports 0.
  const int room = *outputBytes;
  *outputBytes = 0;
  if (!m_context || !input || inputBytes <= 0 || !output) return 0;
  bool produced = false;
  // Empties the decoder after each packet, as one packet can yield several frames or none.
  // produced records that a frame came out, even if Accumulate could not keep it.
  auto drain = [&]() {
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
      Accumulate(m_frame);
      produced = true;
      av_frame_unref(m_frame);
    }
  };
  if (!m_parser) {
    // G.711 through FFmpeg: the bytes are one packet.
    if (av_new_packet(m_packet, inputBytes) < 0) return 0;
    // av_new_packet made a buffer with the padding FFmpeg asks for, which the caller's input may
    // not have.
    memcpy(m_packet->data, input, static_cast<size_t>(inputBytes));
    if (avcodec_send_packet(m_context, m_packet) == 0) drain();
    av_packet_unref(m_packet);
  } else {
    // The parser reads past the end of its input: it works on a padded copy.
    m_padded.assign(input, input + inputBytes);
    // The zeros are not counted in inputBytes, so the parser does not take them for audio.
    m_padded.resize(static_cast<size_t>(inputBytes) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    input = m_padded.data();
    while (inputBytes > 0) {
      uint8_t* data = nullptr;
      int size = 0;
      // The parser keeps an unfinished frame between calls, so an AAC frame split over two inputs
      // is still put together. size stays 0 until a packet is complete.
      const int used =
          av_parser_parse2(m_parser, m_context, &data, &size, input, inputBytes, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) {
        GetLogFile()->WriteLog(kLogInfo, "ADEC_FFMPEG DecoderFrame error need more audio data");
        break;
      }
      input += used;
      inputBytes -= used;
      if (size > 0) {
        // The packet only borrows this memory, so its fields are cleared after sending and do not
        // point to data that is soon overwritten.
        m_packet->data = data;
        m_packet->size = size;
        if (avcodec_send_packet(m_context, m_packet) == 0) drain();
        m_packet->data = nullptr;
        m_packet->size = 0;
      } else if (used == 0) {
        // With no bytes used and no packet made, the loop would not move on.
        break;
      }
    }
  }
  // Blocks held back earlier wait until a call that decodes a frame again.
  if (!produced) return 0;
  if (m_accumulated < kDeliverBlock) return 0;
  // Rounds down to whole blocks, so two and a half held blocks deliver two, and then limits that
  // to the caller's room. The rest moves to the front for the next call.
  const int deliver = std::min(m_accumulated / kDeliverBlock * kDeliverBlock, room);
  if (deliver <= 0) return 0;
  memcpy(output, m_accumulator.data(), static_cast<size_t>(deliver));
  // Source and target can overlap, which memcpy does not allow.
  memmove(m_accumulator.data(), m_accumulator.data() + deliver, static_cast<size_t>(m_accumulated - deliver));
  m_accumulated -= deliver;
  *outputBytes = deliver;
  return 1;
}

// ---- Choice -------------------------------------------------------------------------------

CADEC* CreateAudioDecoderByType(int audioType, int subType) {
  // Every branch returns a new decoder that the caller has to delete; an unknown type becomes
  // G.726 and not null.
  switch (audioType) {
    case AVFILE_AUDIO_TYPE_ADPCM:
      return new CADECAdpcm(0);
    case 4:
    case AVFILE_AUDIO_TYPE_G711A:
    case AVFILE_AUDIO_TYPE_G711U:
      return new CADECG711(subType, 0, audioType);
    case AVFILE_AUDIO_TYPE_PCM:
      return new CADECPcm();
    case AVFILE_AUDIO_TYPE_GENERAL:
      return new CADecff(AVFILE_AUDIO_TYPE_GENERAL);
    case AVFILE_AUDIO_TYPE_G726:
      // Sub type 4 sets the second argument here, whereas the default branch leaves it at 0 for
      // the same sub type.
      return new CADECG726(subType, subType == 4 ? 1 : 0);
    default:
      return new CADECG726(subType, 0);
  }
}

CADEC* CreateAudioDecoderByFrame(int audioType, const uint8_t* frame, int length, bool wavFile) {
  // The size of one frame is a better clue than the buffer's: 328 bytes holding two frames of 164
  // count as 164. Without a voice head the length itself is used.
  int sizeClass = length;
  if (wavFile) {
    // For a WAV file the frame is not looked at; with 104, audio types 0 and 2 both end up as
    // G.726 with sub type 1.
    sizeClass = 104;
  } else {
    const int voice = VoiceFrameBytes(frame, length);
    if (voice > 0) sizeClass = voice;
  }
  switch (audioType) {
    case 0:
      if (sizeClass == 88 || sizeClass == 168) return new CADECAdpcm(0);
      if (sizeClass == 164 || sizeClass == 328) {
        auto* decoder = new CADECG711(1, 0, AVFILE_AUDIO_TYPE_G711U);
        // Audio type 0 does not tell the frame size, so the size found here is handed to the
        // decoder.
        decoder->SetFrameBytes(sizeClass);
        return decoder;
      }
      return new CADECG726(1, 0);
    case 2:
      if (sizeClass == 104 || sizeClass == 100) return new CADECG726(1, 0);
      return new CADECG726(2, 0);
    case 3:
      return new CADECG726(1, 1);
    case 4:
    case AVFILE_AUDIO_TYPE_G711A:
    case AVFILE_AUDIO_TYPE_G711U:
      return new CADECG711(1, 0, audioType);
    default:
      // Sub type 1 is not among the listed G.726 cases, so such a decoder uses kit type 7 and
      // frames of 104 bytes.
      return CreateAudioDecoderByType(audioType, 1);
  }
}
