// The wave output on SDL's disk audio driver: what the device writes is
// exactly what the refill callback supplied, silence while paused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "avrender/CAudio.h"
#include "avrender/avrender.h"
#include "support/TempDir.h"

using namespace avrender;

namespace {

constexpr int kBuffer = 1280;
const WAVEFORMATEX kFormat{1, 1, 8000, 16000, 2, 16, 0};

// A stream of non-zero bytes: the host's PCM.
uint8_t PatternByte(size_t i) { return static_cast<uint8_t>(1 + i % 251); }

struct Source {
  std::atomic<size_t> supplied{0};
  size_t limit = 0;  // 0: without end
  int chunk = 500;   // bytes per call at most
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> firstSizes[2] = {0, 0};
};

int Supply(uint8_t* buffer, int size, intptr_t user) {
  auto* s = reinterpret_cast<Source*>(user);
  const uint64_t call = s->calls++;
  if (call < 2) s->firstSizes[call] = static_cast<uint64_t>(size);
  size_t n = std::min<size_t>(size, s->chunk);
  if (s->limit) n = std::min(n, s->limit - s->supplied.load());
  for (size_t i = 0; i < n; ++i) buffer[i] = PatternByte(s->supplied + i);
  s->supplied += n;
  return static_cast<int>(n);
}

std::vector<uint8_t> NonZero(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  for (uint8_t b : bytes)
    if (b) out.push_back(b);
  return out;
}

template <typename F>
bool WaitFor(F&& done, int ms = 15000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    m_file = m_dir / "out.raw";
    setenv("SDL_DISKAUDIOFILE", m_file.c_str(), 1);
  }
  std::vector<uint8_t> Written() {
    const std::string bytes = lunoq::test::ReadFileBytes(m_file);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  lunoq::test::TempDir m_dir;
  std::string m_file;
};

TEST_F(Audio, DeviceWritesExactlyWhatTheCallbackSupplied) {
  Source src;
  src.limit = 10 * kBuffer;
  CAudio audio;
  audio.SetWriteWaveCB(reinterpret_cast<intptr_t>(&src), Supply);
  audio.SetWaveFormat(&kFormat, kBuffer);
  ASSERT_EQ(audio.PlayWave(), CAudio::kStarted);
  EXPECT_EQ(audio.PlayWave(), CAudio::kAlreadyPlaying);
  EXPECT_EQ(audio.VolumeWord(), 65535u);
  std::vector<uint8_t> expected(src.limit);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = PatternByte(i);
  EXPECT_TRUE(WaitFor([&] { return NonZero(Written()).size() >= expected.size(); }));
  audio.StopWave();
  const std::vector<uint8_t> written = Written();
  EXPECT_EQ(NonZero(written), expected);
  // The first two buffers played are silence, not filler bytes.
  ASSERT_GE(written.size(), static_cast<size_t>(2 * kBuffer));
  for (int i = 0; i < 2 * kBuffer; ++i) ASSERT_EQ(written[i], 0) << i;
  // A partly supplied buffer is asked again for the rest.
  EXPECT_EQ(src.firstSizes[0].load(), static_cast<uint64_t>(kBuffer));
  EXPECT_EQ(src.firstSizes[1].load(), static_cast<uint64_t>(kBuffer - 500));
}

TEST_F(Audio, PausePlaysSilenceAndResumes) {
  Source src;
  CAudio audio;
  audio.SetWriteWaveCB(reinterpret_cast<intptr_t>(&src), Supply);
  audio.SetWaveFormat(&kFormat, kBuffer);
  ASSERT_EQ(audio.PlayWave(), CAudio::kStarted);
  ASSERT_TRUE(WaitFor([&] { return src.supplied.load() >= 4 * kBuffer; }));
  audio.PauseWave(1);
  const uint64_t callsAtPause = src.calls.load();
  const size_t sizeAtPause = Written().size();
  // Four buffers' worth of output after the pause.
  ASSERT_TRUE(WaitFor([&] { return Written().size() >= sizeAtPause + 8 * kBuffer; }));
  // A refill under way when the pause came may finish; no new one starts.
  EXPECT_LE(src.calls.load(), callsAtPause + 3);
  const std::vector<uint8_t> w = Written();
  for (size_t i = w.size() - 2 * kBuffer; i < w.size(); ++i) ASSERT_EQ(w[i], 0) << i;
  audio.PauseWave(0);
  EXPECT_TRUE(WaitFor([&] { return src.calls.load() > callsAtPause + 3; }));
  audio.StopWave();
  // Everything supplied came out, in order.
  const std::vector<uint8_t> all = NonZero(Written());
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], PatternByte(i)) << i;
}

int Nothing(uint8_t*, int, intptr_t user) {
  ++*reinterpret_cast<std::atomic<int>*>(user);
  return 0;
}

TEST_F(Audio, CallbackThatGivesNothingBacksOffAndStops) {
  std::atomic<int> calls{0};
  CAudio audio;
  audio.SetWriteWaveCB(reinterpret_cast<intptr_t>(&calls), Nothing);
  audio.SetWaveFormat(&kFormat, kBuffer);
  ASSERT_EQ(audio.PlayWave(), CAudio::kStarted);
  ASSERT_TRUE(WaitFor([&] { return calls.load() > 20; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Backing off up to 10 ms a call: far fewer calls than a spinning loop makes.
  EXPECT_LT(calls.load(), 2000);
  audio.StopWave();
  EXPECT_FALSE(audio.IsPlaying());
}

TEST_F(Audio, VolumeOnlyOnAnOpenDevice) {
  CAudio audio;
  audio.SetVolume(50);
  EXPECT_EQ(audio.VolumeWord(), 0u);
  audio.SetWaveFormat(&kFormat, kBuffer);
  ASSERT_EQ(audio.PlayWave(), CAudio::kStarted);
  EXPECT_EQ(audio.VolumeWord(), 65535u);  // the earlier value is not kept
  audio.SetVolume(50);
  EXPECT_EQ(audio.VolumeWord(), 32767u);
  audio.SetVolume(300);
  EXPECT_EQ(audio.VolumeWord(), 65535u);
  audio.StopWave();
  audio.StopWave();  // twice is harmless
}

TEST_F(Audio, DeviceThatCannotOpenIsReported) {
  void* h = nullptr;
  ASSERT_EQ(AVSHOW_WVOpenWave(&h), 0);
  const WAVEFORMATEX bad{1, 1, 8000, 16000, 2, 12, 0};  // 12-bit samples
  AVSHOW_WVSetWaveFormat(h, &bad, kBuffer);
  EXPECT_EQ(AVSHOW_WVPlayWave(h), 1);
  AVSHOW_WVSetWaveFormat(h, &kFormat, kBuffer);
  EXPECT_EQ(AVSHOW_WVPlayWave(h), 0);  // a later play tries again
  EXPECT_EQ(AVSHOW_WVStopWave(h), 0);
  EXPECT_EQ(AVSHOW_WVCloseWave(h), 0);
}

TEST_F(Audio, StopWithoutPlayReturnsAtOnce) {
  CAudio audio;
  audio.StopWave();
  EXPECT_FALSE(audio.IsPlaying());
}

}  // namespace

// A channel thread and the host may stop one output at the same moment (the
// end of a recording and the host's stop): both return, the thread is
// joined once, and a later play starts it again.
TEST_F(Audio, StopsFromTwoThreadsAtOnceBothReturn) {
  CAudio audio;
  audio.SetWaveFormat(&kFormat, kBuffer);
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(audio.PlayWave(), CAudio::kStarted) << round;
    std::atomic<int> stopped{0};
    std::thread other([&] {
      audio.StopWave();
      ++stopped;
    });
    audio.StopWave();
    ++stopped;
    other.join();
    EXPECT_EQ(stopped.load(), 2);
  }
}
