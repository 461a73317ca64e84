/*
 * Checks the audio decoders against FFmpeg's output and against fixed expectations for frame
 * sizes, kit types and refused input. The comparison tests write a tone as raw PCM, encode it with
 * the ffmpeg tool, decode the result once with ffmpeg as the reference and once with the class
 * under test, then compare sample by sample. Voice codecs take frames with a four-byte head in
 * front of the payload, while AAC takes ADTS frames and returns PCM in blocks. A decoder's Init
 * must succeed before frames are passed to it.
 */
#include "playcore/codecs/AudioDecoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "playcore/MediaTools.h"
#include "support/TempDir.h"

using namespace playcore::test;

namespace {

// Decodes voice frames one by one as the sound bridge does (sample count = half the length).
std::vector<int16_t> DecodeFrames(CADEC& decoder, const std::vector<std::vector<uint8_t>>& frames) {
  // The sample count goes in as half the frame length and comes back as the number of samples
  // produced: a 324-byte G.711 frame passes 162 and returns 320. Refused frames are skipped
  // without an error, so callers compare the total size to notice a loss.
  std::vector<int16_t> out;
  std::vector<int16_t> block(HI_VOICE_MAX_SAMPLES);
  for (const auto& frame : frames) {
    int samples = static_cast<int>(frame.size() / 2);
    if (decoder.DecodeVoiceFrame(frame.data(), block.data(), &samples) != 1) continue;
    out.insert(out.end(), block.begin(), block.begin() + samples);
  }
  return out;
}

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
  // An odd last byte is dropped by the division. The plain copy relies on a little-endian host, as
  // the files hold s16le samples.
  std::vector<int16_t> out(bytes.size() / 2);
  memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

TEST(AudioDecoders, G711DecodesBitExactAgainstFfmpeg) {
  struct Case {
    const char* format;
    int audioType;
  };
  for (const Case& c : {Case{"alaw", AVFILE_AUDIO_TYPE_G711A}, Case{"mulaw", AVFILE_AUDIO_TYPE_G711U}}) {
    lunoq::test::TempDir dir;
    const auto tone = TestTone(8000);
    WriteBytes(dir / "in.pcm", tone.data(), tone.size() * 2);
    ASSERT_EQ(RunTool("ffmpeg -y -f s16le -ar 8000 -ac 1 -i " + dir / "in.pcm" + " -f " + c.format + " " + dir / "enc"),
              0);
    ASSERT_EQ(RunTool(std::string("ffmpeg -y -f ") + c.format + " -ar 8000 -ac 1 -i " + dir / "enc" + " -f s16le " +
                      dir / "ref.pcm"),
              0);
    const auto encoded = ReadBytes(dir / "enc");
    const auto reference = AsSamples(ReadBytes(dir / "ref.pcm"));
    std::unique_ptr<CADEC> decoder(CreateAudioDecoderByType(c.audioType, 1));
    ASSERT_EQ(decoder->Init(), 1);
    EXPECT_EQ(decoder->OutputFormat().nSamplesPerSec, 8000u);
    const auto frames = VoiceFrames(encoded, 320);  // 324-byte frames, the default length
    const auto decoded = DecodeFrames(*decoder, frames);
    // G.711 yields one sample per payload byte, so 320 bytes give 320 samples and a single refused
    // frame shows up here.
    ASSERT_EQ(decoded.size(), frames.size() * 320);
    // std::equal reads as many reference samples as were decoded, so the reference must be at
    // least that long.
    ASSERT_GE(reference.size(), decoded.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), reference.begin())) << c.format;
    // Our encoder (the kit's G.711 encode) round-trips within one quantiser step.
    for (size_t i = 0; i < tone.size(); ++i) {
      const bool alaw = c.audioType == AVFILE_AUDIO_TYPE_G711A;
      const int back =
          alaw ? HiVoiceAlawToLinear(HiVoiceLinearToAlaw(tone[i])) : HiVoiceUlawToLinear(HiVoiceLinearToUlaw(tone[i]));
      // G.711 steps widen with the level, so the tolerance does too: 32 for silence, and 8000 / 16
      // + 32 = 532 for a sample of 8000.
      ASSERT_LE(std::abs(back - tone[i]), std::abs(tone[i]) / 16 + 32) << c.format << " sample " << i;
    }
  }
}

// G.726 goes through FFmpeg's decoder behind the kit, so the reference is
// FFmpeg's decoding of the same stream; the stated tolerance is 1 step of
// 16-bit PCM (the two decode with the same code, so it is normally exact).
TEST(AudioDecoders, G726DecodesWithinOneStepOfFfmpeg) {
  struct Case {
    int subType;
    int bits;
    int payloadBytes;  // 160 samples
  };
  // The payload is 160 samples times the code size: 160 x 2 / 8 = 40 bytes, up to 160 x 5 / 8 =
  // 100. Sub-type 1 stands for five bits, while the others equal their bit count.
  for (const Case& c : {Case{2, 2, 40}, Case{3, 3, 60}, Case{4, 4, 80}, Case{1, 5, 100}}) {
    lunoq::test::TempDir dir;
    const auto tone = TestTone(8000);
    WriteBytes(dir / "in.pcm", tone.data(), tone.size() * 2);
    // At 8000 samples a second, each code bit adds 8 kbit/s, so two bits give "16k".
    const std::string rate = std::to_string(c.bits * 8) + "k";
    ASSERT_EQ(RunTool("ffmpeg -y -f s16le -ar 8000 -ac 1 -i " + dir / "in.pcm" + " -c:a g726 -b:a " + rate +
                      " -f g726 " + dir / "enc"),
              0);
    // A raw G.726 stream has no header, so the code size and sample rate must be given again.
    ASSERT_EQ(RunTool("ffmpeg -y -f g726 -code_size " + std::to_string(c.bits) + " -sample_rate 8000 -i " +
                      dir / "enc" + " -f s16le " + dir / "ref.pcm"),
              0);
    const auto reference = AsSamples(ReadBytes(dir / "ref.pcm"));
    CADECG726 decoder(c.subType, 0);
    ASSERT_EQ(decoder.Init(), 1);
    // The extra four bytes are the voice head.
    EXPECT_EQ(decoder.GetFrameBytes(), c.payloadBytes + 4);
    EXPECT_EQ(decoder.KitType(), c.bits + 2);
    const auto frames = VoiceFrames(ReadBytes(dir / "enc"), c.payloadBytes);
    ASSERT_FALSE(frames.empty());
    const auto decoded = DecodeFrames(decoder, frames);
    ASSERT_EQ(decoded.size(), frames.size() * 160) << "sub-type " << c.subType;
    ASSERT_GE(reference.size(), decoded.size());
    int worst = 0;
    for (size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - reference[i]));
    EXPECT_LE(worst, 1) << "sub-type " << c.subType;
  }
  CADECG726 flagged(2, 1);
  ASSERT_EQ(flagged.Init(), 1);
  // The flag adds 32 to the kit type, 4 becoming 36, and leaves the frame size at 40 + 4.
  EXPECT_EQ(flagged.KitType(), 36);
  EXPECT_EQ(flagged.GetFrameBytes(), 44);
}

// The resampler output of one AAC frame of 1024 samples is 2048 bytes; the
// decoder delivers whole 1280-byte blocks and keeps the rest. Against
// FFmpeg's own decoding the samples agree within 2 steps (float to 16-bit
// rounding of the resampler).
TEST(AudioDecoders, AacDeliversWholeBlocksCloseToFfmpeg) {
  lunoq::test::TempDir dir;
  const auto tone = TestTone(16000);
  WriteBytes(dir / "in.pcm", tone.data(), tone.size() * 2);
  ASSERT_EQ(RunTool("ffmpeg -y -f s16le -ar 8000 -ac 1 -i " + dir / "in.pcm" + " -c:a aac -b:a 24k -f adts " +
                    dir / "enc.aac"),
            0);
  ASSERT_EQ(RunTool("ffmpeg -y -i " + dir / "enc.aac" + " -f s16le -ar 8000 -ac 1 " + dir / "ref.pcm"), 0);
  const auto adts = ReadBytes(dir / "enc.aac");
  const auto reference = AsSamples(ReadBytes(dir / "ref.pcm"));
  CADecff decoder(AVFILE_AUDIO_TYPE_GENERAL);
  ASSERT_EQ(decoder.Init(), 1);
  std::vector<int16_t> decoded;
  std::vector<uint8_t> out(1 << 20);
  bool first = true;
  // Walks the stream one ADTS frame at a time and stops when fewer than the seven bytes of a
  // header remain.
  for (size_t at = 0; at + 7 <= adts.size();) {
    // The 13-bit length is spread over three bytes as 2, 8 and 3 bits. For 421 these hold 0, 52
    // and 5, which gives 0 + 416 + 5.
    const size_t length = ((adts[at + 3] & 3) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5);
    // The length includes the header, so a larger value proves there is a payload and that the
    // loop moves on.
    ASSERT_GT(length, 7u);
    ASSERT_LE(at + length, adts.size());
    // Holds the buffer capacity on entry and the bytes delivered on return, so it must be set
    // again for each frame.
    int bytes = static_cast<int>(out.size());
    const int result = decoder.DecodeBuffer(adts.data() + at, static_cast<int>(length), out.data(), &bytes);
    if (result == 1) {
      if (first) {
        EXPECT_EQ(bytes, 1280);
        // The remainder of the first frame: 2048 - 1280 = 768 bytes wait for the next one.
        EXPECT_EQ(decoder.AccumulatedBytes(), 768);
        first = false;
      }
      EXPECT_EQ(bytes % 1280, 0);
      const size_t old = decoded.size();
      decoded.resize(old + bytes / 2);
      memcpy(decoded.data() + old, out.data(), bytes);
    }
    at += length;
  }
  // Without any output the block checks inside the loop would never have run.
  EXPECT_FALSE(first);
  ASSERT_GT(decoded.size(), 8000u);
  ASSERT_GE(reference.size(), decoded.size());
  int worst = 0;
  for (size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - reference[i]));
  EXPECT_LE(worst, 2);
}

TEST(AudioDecoders, AacAccumulatorIsBoundedAndGarbageIsHarmless) {
  CADecff decoder(AVFILE_AUDIO_TYPE_GENERAL);
  ASSERT_EQ(decoder.Init(), 1);
  std::vector<uint8_t> garbage(5000);
  // A fixed formula instead of random bytes, so a failure repeats on each run.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  uint8_t out[64];
  // The capacity passed in is only 64 bytes, far less than one 1280-byte block.
  int bytes = sizeof(out);
  EXPECT_EQ(decoder.DecodeBuffer(garbage.data(), static_cast<int>(garbage.size()), out, &bytes), 0);
  EXPECT_LE(decoder.AccumulatedBytes(), CADecff::kAccumulatorBytes);
  // Type 0 selects no codec: Init fails and no frame size is reported.
  CADecff none(0);
  EXPECT_EQ(none.Init(), 0);
  EXPECT_EQ(none.GetFrameBytes(), -1);
}

TEST(AudioDecoders, VoiceFrameCheck) {
  std::vector<uint8_t> frame(164, 0x33);
  frame[0] = 0x00;
  frame[1] = 0x01;
  // The third byte counts 16-bit words: 0x50 is 80 words or 160 bytes, which with the head makes
  // 164.
  frame[2] = 0x50;
  frame[3] = 0x00;
  EXPECT_TRUE(IsHiVoiceFrames(frame.data(), 164));
  // The head announces more than these 100 bytes hold.
  EXPECT_FALSE(IsHiVoiceFrames(frame.data(), 100));
  EXPECT_FALSE(IsHiVoiceFrames(frame.data(), 3));
  EXPECT_FALSE(IsHiVoiceFrames(nullptr, 164));
  std::vector<uint8_t> two = frame;
  two.insert(two.end(), frame.begin(), frame.end());
  EXPECT_TRUE(IsHiVoiceFrames(two.data(), static_cast<int>(two.size())));
  two[164] = 0x07;  // the second whole frame lost its head
  EXPECT_FALSE(IsHiVoiceFrames(two.data(), static_cast<int>(two.size())));
  // A head that announces no payload is refused as well.
  frame[2] = 0;
  EXPECT_FALSE(IsHiVoiceFrames(frame.data(), 164));
}

// A frame the kit refuses but that carries the voice head is raw PCM of
// some recorders: G.711 and G.726 copy its samples through; ADPCM drops it.
TEST(AudioDecoders, RefusedVoiceFrameIsCopiedThroughAsPcm) {
  struct Case {
    const char* name;
    std::unique_ptr<CADEC> decoder;
    bool copied;
  };
  Case cases[] = {
      {"G.726 40 kbit/s (whole 5-byte groups only)", std::make_unique<CADECG726>(1, 0), true},
      {"ADPCM (at least 4 payload bytes)", std::make_unique<CADECAdpcm>(0), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.decoder->Init(), 1);
    // Records the first sample and byte count of each hook call. The lambda captures nothing and
    // receives the vector's address through the user value.
    std::vector<std::pair<int16_t, int>> hooked;
    c.decoder->SetPcmHook(reinterpret_cast<intptr_t>(&hooked), [](const uint8_t* pcm, int bytes, intptr_t user) {
      int16_t first = 0;
      memcpy(&first, pcm, sizeof first);
      reinterpret_cast<std::vector<std::pair<int16_t, int>>*>(user)->push_back({first, bytes});
    });
    // The head announces one word, so the payload is two bytes, too short for a five-byte G.726
    // group and for the ADPCM minimum.
    const uint8_t odd[] = {0x00, 0x01, 0x01, 0x00, 0x12, 0x34};  // one 16-bit word: 0x3412
    int16_t out[HI_VOICE_MAX_SAMPLES];
    // A marker value that shows whether a refused frame touched the output.
    out[0] = 777;
    int samples = 3;
    EXPECT_EQ(c.decoder->DecodeVoiceFrame(odd, out, &samples), c.copied ? 1 : 0);
    if (c.copied) {
      EXPECT_EQ(samples, 1);
      EXPECT_EQ(out[0], 0x3412);
      EXPECT_EQ(hooked, (std::vector<std::pair<int16_t, int>>{{0x3412, 2}}));
    } else {
      EXPECT_EQ(samples, 0);
      EXPECT_EQ(out[0], 777);
      EXPECT_TRUE(hooked.empty());
    }
  }
  // Without the voice head nothing is copied.
  CADECG711 g711(1, 0, 11);
  ASSERT_EQ(g711.Init(), 1);
  // The same frame with 05 in place of the leading 00, which is enough to lose the voice head.
  const uint8_t plain[] = {0x05, 0x01, 0x01, 0x00, 0x12, 0x34};
  int16_t out[HI_VOICE_MAX_SAMPLES];
  int samples = 3;
  EXPECT_EQ(g711.DecodeVoiceFrame(plain, out, &samples), 0);
}

TEST(AudioDecoders, PcmCopiesWithoutHook) {
  CADECPcm decoder;
  int hookCalls = 0;
  decoder.SetPcmHook(reinterpret_cast<intptr_t>(&hookCalls),
                     [](const uint8_t*, int, intptr_t user) { ++*reinterpret_cast<int*>(user); });
  std::vector<int16_t> in(160, 1234);
  std::vector<int16_t> out(HI_VOICE_MAX_SAMPLES, 0);
  int samples = 160;
  EXPECT_EQ(decoder.DecodeVoiceFrame(reinterpret_cast<const uint8_t*>(in.data()), out.data(), &samples), 1);
  EXPECT_EQ(out[159], 1234);
  // The sample after the 160 requested ones keeps its initial zero, so the copy stops at the given
  // count.
  EXPECT_EQ(out[160], 0);
  EXPECT_EQ(hookCalls, 0);
}

TEST(AudioDecoders, ChoiceByTypeAndByFirstFrame) {
  // Takes ownership of the new decoder and returns its kit type and frame size, with -1 as kit
  // type for a decoder outside the voice family. The factory must not return null, because Init is
  // called at once.
  auto kit = [](CADEC* d) {
    std::unique_ptr<CADEC> owned(d);
    owned->Init();
    auto* voice = dynamic_cast<CADECVoice*>(owned.get());
    return std::make_pair(voice ? voice->KitType() : -1, owned->GetFrameBytes());
  };
  EXPECT_EQ(kit(CreateAudioDecoderByType(1, 0)), std::make_pair(3, 88));
  EXPECT_EQ(kit(CreateAudioDecoderByType(10, 1)), std::make_pair(1, 324));
  EXPECT_EQ(kit(CreateAudioDecoderByType(11, 1)), std::make_pair(2, 324));
  // Sub-type 4 has four-bit codes: 4 + 2 + 32 = 38 with the flag set, and 80 + 4 = 84 bytes.
  EXPECT_EQ(kit(CreateAudioDecoderByType(3, 4)), std::make_pair(38, 84));
  EXPECT_EQ(kit(CreateAudioDecoderByType(0, 2)), std::make_pair(4, 44));
  EXPECT_EQ(kit(CreateAudioDecoderByType(22, 0)).second, 512);
  std::vector<uint8_t> voice164(164, 0);
  voice164[1] = 0x01;
  voice164[2] = 80;
  EXPECT_EQ(kit(CreateAudioDecoderByFrame(0, voice164.data(), 164, false)), std::make_pair(2, 164));
  // The same frame gives a different decoder when the last argument is true: five-bit G.726 with
  // 104-byte frames.
  EXPECT_EQ(kit(CreateAudioDecoderByFrame(0, voice164.data(), 164, true)), std::make_pair(7, 104));
  std::vector<uint8_t> plain(88, 0x55);
  EXPECT_EQ(kit(CreateAudioDecoderByFrame(0, plain.data(), 88, false)), std::make_pair(3, 88));
  // For type 2 the length of the first frame decides too: 100 bytes give kit type 7, and 50 bytes
  // give 4.
  EXPECT_EQ(kit(CreateAudioDecoderByFrame(2, plain.data(), 100, false)), std::make_pair(7, 104));
  EXPECT_EQ(kit(CreateAudioDecoderByFrame(2, plain.data(), 50, false)), std::make_pair(4, 44));
  EXPECT_EQ(kit(CreateAudioDecoderByFrame(3, plain.data(), 50, false)), std::make_pair(39, 104));
}

}  // namespace
