// The conversion engine's AVI output writers: header blocks counted with the
// frames, and the encrypting writer, judged by reading the file back through
// the real avicore.so and deciphering its key frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "playcore/output/AviWriters.h"
#include "recplug_common/PasswordBlock.h"
#include "support/TempDir.h"

namespace {

// Runs small AVI files through a full round trip: a writer opens a temporary file, takes synthetic
// frames and closes it, then ReadVideo returns the stored video frames for comparison. Writers and
// reader share the single library binding held by Avicore(). The tests close the writer before
// they read its file.
const std::string kProgramFolder = LUNOQ_PROGRAM_FOLDER;

// The binding is created on the first call and lives until the program ends, so the pointers
// handed to the writers stay valid for their whole life.
CLibAvi& Avicore() {
  static CLibAviPlugin binding(kProgramFolder, "avicore.so");
  return binding;
}

struct Written {
  std::vector<unsigned char> data;
  int key;
};

// A file that cannot be opened gives an empty list, the same as one without video frames. Empty
// frames and other stream types are skipped; a negative length ends the loop.
std::vector<Written> ReadVideo(const std::string& path) {
  std::vector<Written> out;
  AVIHandle_S* reader = Avicore().OpenRead(path.c_str());
  if (!reader) return out;
  // ReadFrame is not told the buffer's size, so the buffer must hold the largest chunk.
  std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  int type = 0, key = 0;
  int64_t time = 0, second = 0;
  int n;
  while ((n = Avicore().ReadFrame(reader, buffer.data(), &type, &key, &time, &second)) >= 0) {
    if (n > 0 && type == kAviReadVideo) out.push_back({{buffer.begin(), buffer.begin() + n}, key});
  }
  Avicore().CloseRead(reader);
  return out;
}

// Bytes wrap modulo 256: with seed 1 they run 1, 14, 27, and index 20 gives 261, stored as 5.
// Different seeds below 256 differ at every position.
std::vector<unsigned char> Pattern(size_t n, int seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 13 + seed);
  return v;
}

TEST(LibAviWriter, HeaderBlocksCountWithTheFramesAndNeedAnOpenFile) {
  lunoq::test::TempDir dir;
  CLibAviWriter writer(&Avicore());
  const std::vector<unsigned char> header(352, 1);
  writer.SetHeaderBits(header.data(), 352);  // not open: nothing
  writer.WriteHeader(0, 100);
  EXPECT_EQ(writer.ByteCount(), 0u);
  ASSERT_TRUE(writer.Open((dir / "h.avi").c_str()));
  writer.SetVideo(176, 144, 25.0, "H264");
  writer.SetIndex(1, (dir / "h.avi").c_str());
  writer.SetHeaderBits(header.data(), 352);
  writer.WriteHeader(0, 100);
  const auto frame = Pattern(200, 1);
  writer.WriteFrame(frame.data(), 200, kAviWriteVideo, 1, 40000, 40000);
  // 352 header bytes, 100 from WriteHeader and 200 from the frame make 652.
  EXPECT_EQ(writer.ByteCount(), 652u);
  writer.Close();
  EXPECT_EQ(ReadVideo(dir / "h.avi").size(), 1u);
}

TEST(MyEncryptAviWriter, EnciphersTheStartOfKeyFramesOnly) {
  // Key frames of every length class: below one block, between one and two,
  // exactly two, longer; the other frames pass as they are.
  const std::vector<size_t> keyLengths = {15, 16, 20, 31, 32, 33, 1000};
  lunoq::test::TempDir dir;
  const std::string path = dir / "enc.avi";
  std::vector<std::vector<unsigned char>> originals;
  {
    MyEncryptAviWriter writer(&Avicore(), "secret");
    ASSERT_TRUE(writer.Open(path.c_str()));
    writer.SetVideo(176, 144, 25.0, "H264");
    // Times are in microseconds, so each step of 40000 matches one frame at 25 per second.
    int64_t t = 1700000000LL * 1000000;
    for (size_t i = 0; i < keyLengths.size(); ++i) {
      auto key = Pattern(keyLengths[i], static_cast<int>(i));
      // This copy reveals enciphering done in place in the caller's buffer.
      const auto before = key;
      writer.WriteFrame(key.data(), static_cast<int>(key.size()), kAviWriteVideo, 1, t, t);
      EXPECT_EQ(key, before) << "the caller's frame stays as it was";
      originals.push_back(key);
      t += 40000;
      auto other = Pattern(300, 100 + static_cast<int>(i));
      writer.WriteFrame(other.data(), 300, kAviWriteVideo, 0, t, t);
      originals.push_back(other);
      t += 40000;
    }
    writer.Close();
  }
  const auto frames = ReadVideo(path);
  ASSERT_EQ(frames.size(), originals.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<unsigned char> got = frames[i].data;
    if (!frames[i].key) {
      EXPECT_EQ(got, originals[i]);
      continue;
    }
    // The 15-byte frame has no full block to compare, so only the round trip below checks it.
    if (got.size() >= 16) {
      EXPECT_NE(std::memcmp(got.data(), originals[i].data(), 16), 0);
    }
    // Nothing past byte 32 may change: the 33-byte frame compares one byte, the 1000-byte frame
    // 968.
    if (got.size() > 32) {
      EXPECT_EQ(std::memcmp(got.data() + 32, originals[i].data() + 32, got.size() - 32), 0);
    }
    // Deciphers in place, so got must then equal the original.
    ASSERT_EQ(DecryptWithPassword(got.data(), static_cast<int>(got.size()), "secret"), 0);
    EXPECT_EQ(got, originals[i]);
  }
}

TEST(MyEncryptAviWriter, AKeyFrameThatCannotBeEncipheredIsNotWrittenInTheClear) {
  lunoq::test::TempDir dir;
  const std::string path = dir / "bad.avi";
  {
    // 20 characters: kept by the writer, refused as a key by the cipher.
    MyEncryptAviWriter writer(&Avicore(), "01234567890123456789");
    ASSERT_TRUE(writer.Open(path.c_str()));
    writer.SetVideo(176, 144, 25.0, "H264");
    // At 100 bytes the frame is long enough to encipher, leaving the password as the reason it is
    // dropped.
    const auto key = Pattern(100, 3);
    writer.WriteFrame(key.data(), 100, kAviWriteVideo, 1, 40000, 40000);
    writer.Close();
  }
  EXPECT_TRUE(ReadVideo(path).empty());
  // Without a password every frame is written as it is.
  const std::string plain = dir / "plain.avi";
  {
    MyEncryptAviWriter writer(&Avicore(), "");
    ASSERT_TRUE(writer.Open(plain.c_str()));
    const auto key = Pattern(100, 3);
    writer.WriteFrame(key.data(), 100, kAviWriteVideo, 1, 40000, 40000);
    writer.Close();
    const auto frames = ReadVideo(plain);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, key);
  }
}

}  // namespace
