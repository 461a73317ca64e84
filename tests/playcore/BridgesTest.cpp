#include "playcore/output/Bridges.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// PCM frames of `bytes` bytes, each filled with one value, so the order
// of the sound handed out can be read back.
void PushPcm(CFrameList& list, int64_t pts, uint8_t value, int bytes = 320) {
  std::vector<uint8_t> data(bytes, value);
  FrameHeader header{AVFILE_FRAME_AUDIO, bytes, pts};
  list.PushBack(header, data.data());
}

class Bridges : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    m_wave.SetAudioList(&m_audio);
    m_wave.SetDecoder(&m_pcm);
  }
  CFrameList m_audio;
  CADECPcm m_pcm;
  CWave m_wave;
};

TEST_F(Bridges, PlayModeOneHandsOutSoundInQueueOrder) {
  PushPcm(m_audio, 5000000, 1);
  PushPcm(m_audio, 1000000, 2);
  m_wave.SetVideoPts(9000000);  // ignored in mode 1
  std::vector<uint8_t> buffer(500);
  EXPECT_EQ(CWave::FillWaveBuffer(buffer.data(), 500, reinterpret_cast<intptr_t>(&m_wave)), 500);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[319], 1);
  EXPECT_EQ(buffer[320], 2);
  EXPECT_EQ(m_wave.HeldBytes(), 140);
  // An empty list hands out the held bytes only.
  EXPECT_EQ(m_wave.Fill(buffer.data(), 500), 140);
  EXPECT_EQ(m_wave.Fill(buffer.data(), 500), 0);
  EXPECT_EQ(m_wave.LastAudioPts(), 1000000);
}

TEST_F(Bridges, PlayModeZeroDropsStaleSoundAndWaitsForThePictures) {
  m_wave.SetPlayMode(0);
  m_wave.SetMaxDelayMs(1000);
  PushPcm(m_audio, 1000000, 1);  // 2 s behind the pictures: dropped
  PushPcm(m_audio, 2900000, 2);  // behind, but within the delay: dropped with the older ones
  PushPcm(m_audio, 3020000, 3);  // 20 ms ahead: plays
  PushPcm(m_audio, 3500000, 4);  // 500 ms ahead: waits
  m_wave.SetVideoPts(3000000);
  std::vector<uint8_t> buffer(1000, 0);
  const int got = m_wave.Fill(buffer.data(), 1000);
  EXPECT_EQ(got, 320);  // the bytes handed out before the wait are counted
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(m_audio.GetCount(), 1);
  m_wave.SetVideoPts(3480000);
  EXPECT_EQ(m_wave.Fill(buffer.data(), 1000), 320);
  EXPECT_EQ(buffer[0], 4);
}

TEST_F(Bridges, OversizedAndEmptyFramesAreDropped) {
  PushPcm(m_audio, 1, 7, CWave::kPcmBytes + 16);  // larger than the sound buffer
  PushPcm(m_audio, 2, 8, 0);
  PushPcm(m_audio, 3, 9, 64);
  std::vector<uint8_t> buffer(64, 0);
  EXPECT_EQ(m_wave.Fill(buffer.data(), 64), 0);
  EXPECT_EQ(m_wave.Fill(buffer.data(), 64), 0);
  EXPECT_EQ(m_wave.Fill(buffer.data(), 64), 64);
  EXPECT_EQ(buffer[0], 9);
}

TEST_F(Bridges, DecoderChosenFromTheFirstFrame) {
  CWave wave;
  CFrameList audio;
  wave.SetAudioList(&audio);
  std::unique_ptr<CADEC> chosen;
  wave.SetDecoderChooser([&](const uint8_t* frame, int length) {
    chosen.reset(CreateAudioDecoderByFrame(0, frame, length, false));
    return chosen.get();
  });
  std::vector<uint8_t> frame(164, 0xD5);  // a u-law voice frame of 160 samples
  frame[0] = 0x00;
  frame[1] = 0x01;
  frame[2] = 80;
  frame[3] = 0;
  FrameHeader header{AVFILE_FRAME_AUDIO, 164, 10};
  audio.PushBack(header, frame.data());
  audio.PushBack(header, frame.data());
  std::vector<uint8_t> buffer(1000);
  EXPECT_EQ(wave.Fill(buffer.data(), 1000), 0);    // the first frame chose the decoder
  EXPECT_EQ(wave.Fill(buffer.data(), 1000), 320);  // the next refill plays the second
  ASSERT_NE(wave.Decoder(), nullptr);
  EXPECT_EQ(wave.Decoder()->GetFrameBytes(), 164);
}

// A one-byte frame holds no sample: a voice decoder would otherwise check a
// whole frame of its own size past the end of it.
TEST_F(Bridges, FrameWithoutASampleIsDroppedBeforeTheVoiceDecoder) {
  CADECG711 g711(1, 0, AVFILE_AUDIO_TYPE_G711U);
  ASSERT_EQ(g711.Init(), 1);
  m_wave.SetDecoder(&g711);
  PushPcm(m_audio, 1, 0x00, 1);
  std::vector<uint8_t> buffer(64, 0);
  EXPECT_EQ(m_wave.Fill(buffer.data(), 64), 0);
  EXPECT_EQ(m_audio.GetCount(), 0);
}

TEST(Draw, ClosedDisplayerAnswersOne) {
  CDraw draw;
  draw.CloseDraw();
  EXPECT_EQ(draw.Handle(), nullptr);
  EXPECT_EQ(draw.SetWaterMarkText("text", 0), 1);
  EXPECT_EQ(draw.InitDraw(320, 240), 1);
  EXPECT_TRUE(draw.OpenDraw() || draw.Handle() == nullptr);
}

}  // namespace
