// Audio frames as a recording may carry them, through the decoder the
// channel would choose, frame by frame as the sound bridge feeds it; and the
// first bytes of a video frame through the codec detection.
// Input: byte 0 the audio type code, byte 1 the sub-type, then frames of
// (16-bit little-endian length, bytes).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "playcore/codecs/AudioDecoders.h"
#include "playcore/codecs/VideoDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int audioType = data[0] % 24;
  const int subType = data[1] % 6;
  std::unique_ptr<CADEC> decoder(CreateAudioDecoderByType(audioType, subType));
  std::unique_ptr<CADEC> byFrame;
  if (decoder->Init() != 1) return 0;
  std::vector<uint8_t> pcm(1 << 20);
  size_t at = 2;
  bool first = true;
  while (at + 2 <= size) {
    const size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    if (length > size - at) break;
    std::vector<uint8_t> frame(data + at, data + at + length);  // exactly the frame, nothing after it
    at += length;
    const int n = static_cast<int>(frame.size());
    if (first) {
      byFrame.reset(CreateAudioDecoderByFrame(audioType, frame.data(), n, false));
      byFrame->Init();
      DetectVideoCodec(frame.data(), n);
      IsMpeg4Part2Start(frame.data(), n);
      first = false;
    }
    for (CADEC* d : {decoder.get(), byFrame.get()}) {
      if (d->GetDecodeMode() == kAudioDecodeBuffer) {
        int bytes = static_cast<int>(pcm.size());
        d->DecodeBuffer(frame.data(), n, pcm.data(), &bytes);
      } else if (n >= 2) {  // as the sound bridge: a frame without a whole sample is dropped
        int samples = n / 2;
        d->DecodeVoiceFrame(frame.data(), reinterpret_cast<int16_t*>(pcm.data()), &samples);
      }
    }
  }
  return 0;
}
