// Cutting stored audio payloads into decoder frames.
#include <gtest/gtest.h>

#include <vector>

#include "playcore/output/AudioFrameWriter.h"

namespace {

// Reports the mode and frame size it was given and decodes nothing, so a test can set up any
// combination the writer has to cut for.
class FakeDecoder : public CADEC {
 public:
  FakeDecoder(int mode, int frameBytes, int subType = 0) : CADEC(subType), m_mode(mode), m_frameBytes(frameBytes) {}
  int Init() override { return 1; }
  int Close() override { return 1; }
  int DecodeVoiceFrame(const uint8_t*, int16_t*, int*) override { return 0; }
  int GetFrameBytes() override { return m_frameBytes; }
  int GetBlockBytes() override { return m_frameBytes; }
  int GetDecodeMode() override { return m_mode; }

 private:
  int m_mode;
  int m_frameBytes;
};

struct Piece {
  std::vector<uint8_t> bytes;
  int64_t pts;
};

// Overrides WriteFrame to record each piece instead of passing it on, which makes the cutting
// visible. The bytes are copied, so the record does not depend on the writer's buffer after the
// call.
class SpyWriter : public CAudioFrameWriter {
 public:
  using CAudioFrameWriter::CAudioFrameWriter;
  std::vector<Piece> pieces;

 protected:
  void WriteFrame(const uint8_t* frame, int length, uint32_t low, uint32_t high) override {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    pieces.push_back(
        {std::vector<uint8_t>(frame, frame + length), static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low)});
  }
};

// Builds frames with the four-byte voice head, whose third byte is half the payload length: 80
// gives 4 + 160 = 164 bytes. Each payload is filled with its frame's number, starting at 1.
std::vector<uint8_t> VoiceFrames(int count, uint8_t halfLength) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    out.insert(out.end(), {0x00, 0x01, halfLength, 0x00});
    out.insert(out.end(), halfLength * 2, static_cast<uint8_t>(i + 1));
  }
  return out;
}

std::vector<int> Lengths(const SpyWriter& w) {
  std::vector<int> out;
  for (const auto& p : w.pieces) out.push_back(static_cast<int>(p.bytes.size()));
  return out;
}

// Wider than 32 bits, so both halves matter: high 0x12 and low 0x3456789A.
constexpr int64_t kPts = 0x123456789ALL;

}  // namespace

TEST(AudioFrameWriterTest, CutsBySubFlag) {
  struct Case {
    const char* name;
    int mode, frameBytes, audioType, subFlag;
    bool wavFlag;
    std::vector<uint8_t> data;
    std::vector<int> lengths;
  };
  // 500 is no multiple of the frame sizes used: three pieces of 160 leave 20 bytes, and two of 200
  // leave 100, which are not written as a short piece.
  const std::vector<uint8_t> plain(500, 7);
  const std::vector<Case> cases = {
      {"sub-flag 2 cut to the decoder's frame size", kAudioDecodeCopy, 160, 4, 2, false, plain, {160, 160, 160}},
      {"PCM type cut the same way", kAudioDecodeCopy, 200, 22, 0, false, plain, {200, 200}},
      {"sub-flag 1 whole to a plain decoder", kAudioDecodeCopy, 160, 4, 1, false, plain, {500}},
      {"voice-kit frames one by one", kAudioDecodeCopy, 164, 3, 0, false, VoiceFrames(3, 80), {164, 164, 164}},
      {"104-byte frames of a .wav source",
       kAudioDecodeCopy,
       104,
       3,
       0,
       true,
       std::vector<uint8_t>(312, 1),
       {104, 104, 104}},
      {"plain data whole", kAudioDecodeCopy, 160, 4, 0, false, plain, {500}},
      {"a frame header that runs past the data stops",
       kAudioDecodeCopy,
       164,
       3,
       0,
       false,
       std::vector<uint8_t>{0x00, 0x01, 0x50, 0x00, 1, 2, 3},
       {}},
  };
  for (const Case& c : cases) {
    FakeDecoder decoder(c.mode, c.frameBytes);
    SpyWriter writer(&decoder, c.audioType, c.wavFlag);
    writer.WriteFrames(c.subFlag, c.data.data(), static_cast<int>(c.data.size()), kPts);
    EXPECT_EQ(Lengths(writer), c.lengths) << c.name;
    // Each piece cut from one payload carries that payload's time unchanged.
    for (const auto& p : writer.pieces) EXPECT_EQ(p.pts, kPts) << c.name;
  }
}

TEST(AudioFrameWriterTest, VoiceKitDecoderGetsHeaderedPieces) {
  FakeDecoder decoder(kAudioDecodeVoice, 164);
  SpyWriter writer(&decoder, 3, false);
  // Raw data in pieces of 320 bytes, each behind the header 00 01 A0 00.
  const std::vector<uint8_t> raw(700, 9);
  EXPECT_TRUE(writer.WriteFrames(1, raw.data(), static_cast<int>(raw.size()), kPts));
  // 700 bytes hold two pieces of 320, each 324 with its head, and 60 bytes are left over.
  ASSERT_EQ(Lengths(writer), (std::vector<int>{324, 324}));
  EXPECT_EQ(writer.pieces[0].bytes[0], 0x00);
  EXPECT_EQ(writer.pieces[0].bytes[1], 0x01);
  // Half of 320, as the head counts 16-bit words.
  EXPECT_EQ(writer.pieces[0].bytes[2], 160);
  EXPECT_EQ(writer.pieces[0].bytes[3], 0x00);
  EXPECT_EQ(writer.Buffered(), 60);  // kept for the next payload

  // Voice-kit frames pass whole.
  SpyWriter frames(&decoder, 3, false);
  const auto voice = VoiceFrames(2, 40);
  EXPECT_TRUE(frames.WriteFrames(0, voice.data(), static_cast<int>(voice.size()), kPts));
  EXPECT_EQ(Lengths(frames), (std::vector<int>{84, 84}));
  // Whole frames go straight through and leave nothing behind for the next payload.
  EXPECT_EQ(frames.Buffered(), 0);
}

TEST(AudioFrameWriterTest, HostilePayloadsNeverOverrun) {
  FakeDecoder zeroFrame(kAudioDecodeVoice, 0, 4);  // sub-type 4 with no frame size: no piece size
  SpyWriter writer(&zeroFrame, 3, false);
  const std::vector<uint8_t> raw(64, 3);
  EXPECT_FALSE(writer.WriteFrames(1, raw.data(), static_cast<int>(raw.size()), kPts));
  // A null pointer is refused even with a positive length, and so is a zero length with valid
  // data.
  EXPECT_FALSE(writer.WriteFrames(1, nullptr, 10, kPts));
  EXPECT_FALSE(writer.WriteFrames(0, raw.data(), 0, kPts));
  EXPECT_TRUE(writer.pieces.empty());
  // Data that never form a piece are dropped once past the bound.
  const std::vector<uint8_t> block(16 * 1024, 3);
  // Offers 8 x 16 KiB = 128 KiB in total; the results are ignored because only the amount kept
  // matters here.
  for (int i = 0; i < 8; ++i) writer.WriteFrames(1, block.data(), static_cast<int>(block.size()), kPts);
  EXPECT_LE(writer.Buffered(), CAudioFrameWriter::kMaxBufferedBytes);
}
