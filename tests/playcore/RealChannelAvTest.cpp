// The display, sound and information exports over recordings of our own
// .dat writer, through the real .dat plug-in, decoders and wave outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "playcore/players/MulPlay.h"
#include "playcore/playcore.h"
#include "support/TempDir.h"
#include "tools/DatWriter.h"

namespace fs = std::filesystem;
using lunoq::test::TempDir;

namespace {

// Fixture that gives each test an engine started on its own temporary program folder, holding just
// the .dat plug-in, and two freshly written recordings. SetUp prepares the folder and the
// environment first and starts the engine last, then writes the files; the test body opens them by
// path from m_files.
class RealChannelAv : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/recplug_dat.so", m_program / "recplug_dat.so");
    chmod((m_program / "recplug_dat.so").c_str(), 0755);
    // Set before AVPLAY_InitializeEx, so that the engine starts with the temporary folder as its
    // program folder. SDL's dummy drivers let the test run on a machine without a screen or sound
    // card.
    setenv("LUNOQ_PROGRAM_DIR", m_program.Path().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
    for (int i = 0; i < 2; ++i) {
      lunoq::datgen::SampleRecording sample;
      sample.seconds = 2;
      // Times are in microseconds, so the second recording starts one second after the first: with
      // two seconds each they cover 0-2 s and 1-3 s and overlap for one.
      sample.startTime += i * 1000000;
      std::string error;
      m_files.push_back(m_data / ("0000000" + std::to_string(i + 1) + ".dat"));
      ASSERT_TRUE(lunoq::datgen::WriteSampleRecording(m_files.back(), sample, &error)) << error;
    }
  }
  void TearDown() override {
    AVPLAY_UnInitialize();
    unsetenv("LUNOQ_PROGRAM_DIR");
  }

  TempDir m_program;
  TempDir m_data;
  std::vector<std::string> m_files;
};

}  // namespace

TEST_F(RealChannelAv, AddedChannelInformationAndSound) {
  char files[1][260] = {};
  // At most 259 characters are copied into the zeroed 260-byte row, so the path stays terminated.
  strncpy(files[0], m_files[0].c_str(), 259);
  CMulPlay* player = nullptr;
  ASSERT_EQ(AVPLAY_OpenFile(nullptr, files, nullptr, nullptr, 1, nullptr, 0, 1, &player), 0);
  int channel = -1;
  ASSERT_EQ(AVPLAY_OpenNewFile(nullptr, m_files[1].c_str(), 0, nullptr, 0, &channel, nullptr, 0, 1, player), 0);
  EXPECT_EQ(channel, 1);
  EXPECT_EQ(AVPLAY_GetCount(player), 2);
  // A file that cannot be opened returns 1 and adds no channel: the count stays at 2.
  EXPECT_EQ(
      AVPLAY_OpenNewFile(nullptr, (m_data / "missing.dat").c_str(), 0, nullptr, 0, &channel, nullptr, 0, 1, player), 1);
  EXPECT_EQ(AVPLAY_GetCount(player), 2);

  int w = 0, h = 0;
  ASSERT_EQ(AVPLAY_GetVideoSize(player, 0, &w, &h), 0);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  AVFILEVideoParam_S video{};
  ASSERT_EQ(AVPLAY_GetVideoParam(player, 1, &video), 0);
  EXPECT_GT(video.nWidth, 0);
  int audio[5] = {};
  EXPECT_EQ(AVPLAY_GetAudioParam(player, 0, audio), 0);
  EXPECT_EQ(audio[1], 8000) << "sample rate second";
  AVFILETerminalInfo_S terminal{};
  EXPECT_EQ(AVPLAY_GetTerminalInfo(player, &terminal), 0);

  // Sound on while the group plays: the wave output pulls and decodes the
  // recording's G.711 frames on its own thread.
  ASSERT_EQ(AVPLAY_SetAudioPlayMode(player, 0), 0);
  // Atomic because the callback counts on a player thread while the test polls here.
  std::atomic<int> restarted{0};
  ASSERT_EQ(AVPLAY_SetPlayMsgCallback(player, &restarted,
                                      [](int ch, int message, int, void* user) {
                                        // Message 0 tells that a channel's thread has ended, here
                                        // the old thread of channel 1.
                                        if (ch == 1 && message == 0) ++*static_cast<std::atomic<int>*>(user);
                                      }),
            0);
  ASSERT_EQ(AVPLAY_Play(player), 0);
  // The group thread first restarts the added channel, whose old thread ends
  // (and with it any sound) before the new one starts.
  for (int i = 0; i < 1500 && restarted.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(restarted.load(), 1);
  // True once both channels have displayed at least n pictures; a single stalled channel keeps it
  // false.
  auto shown = [&](int n) {
    return player->Channel(0)->DisplayedCount() >= n && player->Channel(1)->DisplayedCount() >= n;
  };
  ASSERT_EQ(AVPLAY_PlaySound(player, 1), 0);
  EXPECT_EQ(AVPLAY_SetVolume(player, 50), 0);
  for (int i = 0; i < 1500 && !shown(5); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(shown(5));
  ASSERT_EQ(AVPLAY_GetVideoSize(player, 0, &w, &h), 0);
  // video was read from channel 1 and w from channel 0; they agree because both files come from
  // the same writer with the same picture settings.
  EXPECT_EQ(w, video.nWidth) << "the decoder's size once it has a picture";
  EXPECT_TRUE(player->Channel(1)->SoundOn());
  EXPECT_EQ(AVPLAY_StopSound(player), 0);
  EXPECT_EQ(AVPLAY_Stop(player), 0);
  EXPECT_EQ(AVPLAY_CloseFile(player), 0);
}
