// The Xvid pass in runs on several encoders: every picture's frame comes out
// once and in picture order, each run begins with a key frame, the same
// pictures give the same bytes, and each run is what one encoder of the same
// settings makes of it.
#include "playcore/convert/XvidRuns.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "playcore/MediaTools.h"
#include "playcore/convert/ConvertTasks.h"
#include "support/TempDir.h"

using namespace playcore::test;

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kPictures = 23;
constexpr int kMaxKeyInterval = 250;

// Picture i: a flat grey of its own level (so a decoded picture tells which
// it was) under a small moving square.
std::vector<uint8_t> Picture(int i) {
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3 / 2, 128);
  const uint8_t level = static_cast<uint8_t>(20 + 9 * i);
  std::fill(picture.begin(), picture.begin() + kWidth * kHeight, level);
  for (int y = 40; y < 56; ++y)
    for (int x = 8 + 4 * i; x < 24 + 4 * i; ++x) picture[static_cast<size_t>(y) * kWidth + x] = 235;
  return picture;
}

struct Frame {
  std::vector<uint8_t> data;
  int key = 0;
};

// The frames of the test pictures through runs of `run` on `lanes` encoders,
// at most `window` pictures waiting; frames are taken as they come while
// pictures are still given, then the rest.
std::vector<Frame> EncodeInRuns(int lanes, int run, int window) {
  CConvertTasks tasks(lanes + 1);
  CXvidRuns runs;
  EXPECT_TRUE(runs.Start(&tasks, lanes, run, window, kWidth, kHeight, kMaxKeyInterval, 25.0, 300000));
  std::vector<Frame> frames;
  std::vector<uint8_t> output(static_cast<size_t>(kWidth) * kHeight * 3);
  auto take = [&](bool wait) {
    int length = 0, key = 0;
    while (runs.Next(output.data(), static_cast<int>(output.size()), &length, &key, wait)) {
      frames.push_back({std::vector<uint8_t>(output.begin(), output.begin() + length), key});
      EXPECT_GT(length, 0) << "frame " << frames.size() - 1;
    }
  };
  for (int i = 0; i < kPictures; ++i) {
    runs.Encode(Picture(i).data());
    take(false);
  }
  take(true);
  runs.Stop();
  return frames;
}

TEST(XvidRuns, EveryFrameOnceInOrderWithAKeyAtEachRun) {
  if (!XvidAvailable()) GTEST_SKIP() << "libxvidcore.so.4 is not installed";
  ASSERT_TRUE(XvidGlobalInit());
  struct Case {
    int lanes, run, window;
  };
  // A window of one picture, one shorter than a run, and one of several runs.
  const Case cases[] = {{2, 5, 1}, {3, 4, 3}, {2, 7, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lanes) + " encoders, runs of " + std::to_string(c.run) + ", window " +
                 std::to_string(c.window));
    const std::vector<Frame> frames = EncodeInRuns(c.lanes, c.run, c.window);
    ASSERT_EQ(static_cast<int>(frames.size()), kPictures);
    for (int i = 0; i < kPictures; i += c.run) EXPECT_NE(frames[static_cast<size_t>(i)].key, 0) << "picture " << i;

    // The same pictures give the same bytes, however the threads ran.
    const std::vector<Frame> again = EncodeInRuns(c.lanes, c.run, c.window);
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(again[i].data, frames[i].data) << "frame " << i;

    // Decoded, picture i has picture i's grey.
    lunoq::test::TempDir dir;
    std::vector<uint8_t> stream;
    for (const Frame& f : frames) stream.insert(stream.end(), f.data.begin(), f.data.end());
    WriteBytes(dir / "runs.m4v", stream.data(), stream.size());
    ASSERT_EQ(RunTool("ffmpeg -v error -y -f m4v -i " + (dir / "runs.m4v") + " -f rawvideo -pix_fmt yuv420p " +
                      (dir / "runs.yuv")),
              0);
    const std::vector<uint8_t> decoded = ReadBytes(dir / "runs.yuv");
    const size_t pictureBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
    ASSERT_EQ(decoded.size(), pictureBytes * kPictures);
    for (int i = 0; i < kPictures; ++i) {
      // A corner away from the square.
      const uint8_t* y = decoded.data() + pictureBytes * static_cast<size_t>(i);
      int sum = 0;
      for (int row = 100; row < 140; ++row) sum = std::accumulate(y + row * kWidth + 100, y + row * kWidth + 170, sum);
      EXPECT_NEAR(sum / (40 * 70), 20 + 9 * i, 3) << "picture " << i;
    }
  }
}

// Each run is what one encoder of the design's settings makes of its
// pictures: the first run matches one encoder from a fresh start.
TEST(XvidRuns, TheFirstRunIsOneEncodersOutput) {
  if (!XvidAvailable()) GTEST_SKIP() << "libxvidcore.so.4 is not installed";
  ASSERT_TRUE(XvidGlobalInit());
  constexpr int kRun = 6;
  const std::vector<Frame> frames = EncodeInRuns(2, kRun, 4);
  ASSERT_EQ(static_cast<int>(frames.size()), kPictures);
  CXvidEncore one;
  ASSERT_EQ(one.Create(kWidth, kHeight, kMaxKeyInterval, 25.0, 300000), 1);
  std::vector<uint8_t> output(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int i = 0; i < kRun; ++i) {
    int key = 0, length = 0;
    ASSERT_EQ(one.Encode(Picture(i).data(), kWidth, output.data(), static_cast<int>(output.size()), &key, &length, 0),
              1);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + length), frames[static_cast<size_t>(i)].data)
        << "picture " << i;
  }
}

TEST(XvidRuns, StartRefusesWhatItCannotRun) {
  if (!XvidAvailable()) GTEST_SKIP() << "libxvidcore.so.4 is not installed";
  ASSERT_TRUE(XvidGlobalInit());
  CConvertTasks pool(4);
  CConvertTasks none(1);  // no pool: its caller encodes on one encoder
  struct Case {
    CConvertTasks* tasks;
    int lanes, run, window, width;
  };
  const Case cases[] = {{nullptr, 2, 5, 4, kWidth}, {&none, 2, 5, 4, kWidth}, {&pool, 1, 5, 4, kWidth},
                        {&pool, 2, 0, 4, kWidth},   {&pool, 2, 5, 0, kWidth}, {&pool, 2, 5, 4, 0}};
  for (const Case& c : cases) {
    CXvidRuns runs;
    EXPECT_FALSE(runs.Start(c.tasks, c.lanes, c.run, c.window, c.width, kHeight, kMaxKeyInterval, 25.0, 300000))
        << c.lanes << " " << c.run << " " << c.window << " " << c.width;
    // Nothing to hand out, nothing waits.
    runs.Encode(Picture(0).data());
    int length = -1, key = -1;
    EXPECT_EQ(runs.Next(nullptr, 0, &length, &key, true), 0);
  }
  // Stopped with pictures still in the encoders: the rest is dropped, Encode then does nothing.
  CXvidRuns runs;
  ASSERT_TRUE(runs.Start(&pool, 2, 3, 4, kWidth, kHeight, kMaxKeyInterval, 25.0, 300000));
  for (int i = 0; i < 8; ++i) runs.Encode(Picture(i).data());
  runs.Stop();
  runs.Encode(Picture(8).data());
  int length = -1, key = -1;
  EXPECT_EQ(runs.Next(nullptr, 0, &length, &key, true), 0);
}

}  // namespace
