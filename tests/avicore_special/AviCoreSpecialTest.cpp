// avicore_special.so through the engine's binding: recorder recordings of
// our fixture writer read back, the engine's encrypting writer's output
// (extended header from SetHeaderBits, enciphered key frames) read back and
// deciphered, and a standard AVI that only avicore reads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "playcore/output/AviWriters.h"
#include "recplug_avi/AviRecTestSupport.h"
#include "support/TempDir.h"

using namespace avirectest;
using lunoq::avigen::AviClose;
using lunoq::avigen::AviWrittenFrame;
using lunoq::test::TempDir;

namespace {

// Reads AVI recordings back through two bindings, one on avicore_special.so and one on avicore.so,
// each built on first use and then shared by the tests. A test puts a file into its own temporary
// folder, opens it, drains it with ReadAll and compares the frames with what went in. One test
// writes through the engine's encrypting writer, so its key frames have to be deciphered before
// they match. The fixture skips a test when the special library or the encoded H.264 frames are
// not available.
const std::string kProgramFolder = LUNOQ_PROGRAM_FOLDER;

CLibAvi& Special() {
  static CLibAviPlugin binding(kProgramFolder, "avicore_special.so");
  return binding;
}
CLibAvi& Normal() {
  static CLibAviPlugin binding(kProgramFolder, "avicore.so");
  return binding;
}

// AVIReadInfo_S followed by the length the library writes behind it.
struct HeaderWithLength {
  // ReadHeader gets only the address of info but writes a length behind it. Passing a plain
  // AVIReadInfo_S would let that write run over whatever lies next to it, so callers here pass the
  // info member of this struct.
  AVIReadInfo_S info;
  int32_t extendedLength;
};
// Padding between the two members would make the tests read the length from the wrong place, so
// the build stops if there is any.
static_assert(offsetof(HeaderWithLength, extendedLength) == sizeof(AVIReadInfo_S));

struct Frame {
  int type;
  int key;
  int64_t time;
  std::vector<uint8_t> data;
};

// Calls ReadFrame until it returns a negative value. A result of 0 carries no data and is skipped
// without ending the loop. The guard caps the calls at 100000, so a reader that never reports the
// end cannot hang the test. The buffer is sized for the largest chunk because ReadFrame is not
// told how much room there is.
std::vector<Frame> ReadAll(CLibAvi& lib, AVIHandle_S* h) {
  std::vector<Frame> out;
  std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  for (int guard = 0; guard < 100000; ++guard) {
    int type = -1, key = 0;
    int64_t time = 0, second = 0;
    const int n = lib.ReadFrame(h, buffer.data(), &type, &key, &time, &second);
    if (n < 0) break;
    if (n > 0) out.push_back({type, key, time, {buffer.begin(), buffer.begin() + n}});
  }
  return out;
}

class AviCoreSpecial : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running, so the bodies can use
  // Special() and SharedFrames() without checking them again.
  void SetUp() override {
    if (!Special().Loaded()) GTEST_SKIP() << "avicore_special.so not built";
    if (SharedFrames().empty()) GTEST_SKIP() << "no H.264 encoder";
  }
  TempDir dir;
};

TEST_F(AviCoreSpecial, BindsEveryEntryPointAndReadsRecordings) {
  EXPECT_EQ(Special().BoundCount(), 24);
  // The same content has to read back alike for all three ways of ending a file. Each round reuses
  // the path, so the handle is closed at the end of the round before the next file is written
  // there.
  for (AviClose close : {AviClose::kIdx1, AviClose::kNoIdx1, AviClose::kUnfinished}) {
    SCOPED_TRACE(static_cast<int>(close));
    auto o = Options();
    o.close = close;
    std::vector<AviWrittenFrame> written;
    const std::string path = dir / "rec.avi";
    std::string error;
    ASSERT_TRUE(lunoq::avigen::WriteRecorderAvi(path, o, &written, &error)) << error;
    AVIHandle_S* h = Special().OpenRead(path.c_str());
    ASSERT_NE(h, nullptr);
    HeaderWithLength header{};
    std::vector<unsigned char> extended(4096, 0);
    Special().ReadHeader(h, &header.info, extended.data());
    EXPECT_EQ(header.info.width, 176);
    EXPECT_EQ(header.info.height, 144);
    EXPECT_DOUBLE_EQ(header.info.fps, 25.0);
    EXPECT_STREQ(header.info.compressor, "H264");
    EXPECT_EQ(header.info.format, 6);
    EXPECT_EQ(header.info.bitRate, 64);
    EXPECT_EQ(header.extendedLength, 352);
    EXPECT_EQ(std::vector<uint8_t>(extended.begin(), extended.begin() + 352), lunoq::avigen::BuildExtendHeader(o));
    EXPECT_EQ(Special().GetTotalTime(h, 0), 1);

    const auto frames = ReadAll(Special(), h);
    ASSERT_EQ(frames.size(), written.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].type, written[i].type) << i;
      EXPECT_EQ(frames[i].data, written[i].data) << i;
      // Key flag and time are compared for video only; for the other types just the type and the
      // bytes have to match.
      if (written[i].type == kAviRecVideo) {
        EXPECT_EQ(frames[i].key, written[i].key ? 1 : 0);
        EXPECT_EQ(frames[i].time, written[i].time);
      }
    }
    // Key-frame steps and seeks.
    std::vector<unsigned char> buffer(kAviMaxChunkBytes);
    int64_t t = 0, second = 0;
    int type = 0, key = 0;
    // ReadAll has left the handle at the end, so the position must go back to the first key frame
    // before the steps begin.
    ASSERT_EQ(Special().SeekFirstIFrame(h), 0);
    EXPECT_GT(Special().ReadFirstIFrame(h, buffer.data(), &t, &second), 0);
    EXPECT_EQ(t, o.startTime);
    EXPECT_GT(Special().ForwardIFrame(h, buffer.data(), &type, &key, &t, &second), 0);
    // Times count microseconds and the key frames are one second apart, so the second one lies at
    // startTime + 1000000.
    EXPECT_EQ(t, o.startTime + 1000000);
    // There is no third key frame, so this step yields no data. The step back that follows must
    // still reach the first key frame, which shows that the failed step did not lose the position.
    EXPECT_LT(Special().ForwardIFrame(h, buffer.data(), &type, &key, &t, &second), 1);
    EXPECT_GT(Special().BackwardIFrame(h, buffer.data(), &type, &key, &t, &second), 0);
    EXPECT_EQ(t, o.startTime);
    int64_t reached = 0;
    // A target between key frames lands on the earlier one: 1.5 s into the file gives the key
    // frame at 1.0 s, not one after it.
    EXPECT_EQ(Special().SeekIFrame(h, o.startTime + 1500000, &reached), 0);
    EXPECT_EQ(reached, o.startTime + 1000000);
    EXPECT_EQ(Special().CloseRead(h), 0);
  }
}

TEST_F(AviCoreSpecial, EncryptedEngineOutputCarriesItsHeaderAndDeciphers) {
  auto o = Options();
  o.password = "secret";
  const std::vector<uint8_t> header = lunoq::avigen::BuildExtendHeader(o);
  const std::string path = dir / "enc.avi";
  {
    // The stream formats and the header bits are given before the first frame, the total time
    // after the last one and before Close. The block also ends the writer's life before the file
    // is read back.
    MyEncryptAviWriter writer(&Special(), "secret");
    ASSERT_TRUE(writer.Open(path.c_str()));
    writer.SetIndex(1, path.c_str());
    writer.SetVideo(176, 144, 25.0, "H264");
    writer.SetAudio(1, 8000, 16, 6, 64);
    writer.SetHeaderBits(header.data(), static_cast<int>(header.size()));
    for (int i = 0; i < 50; ++i) {
      const auto& f = SharedFrames()[static_cast<size_t>(i)];
      // At 25 frames a second each frame lasts 40000 microseconds. The 50 frames make 2000000,
      // which is the 2000 milliseconds handed to SetTotalTime below.
      const int64_t t = o.startTime + i * 40000;
      writer.WriteFrame(f.data.data(), static_cast<int>(f.data.size()), kAviWriteVideo, f.key, t, t);
    }
    writer.SetTotalTime(2000);
    writer.Close();
  }
  const std::string bytes = lunoq::test::ReadFileBytes(path);
  EXPECT_EQ(bytes.substr(88, 4), "wkp2");
  EXPECT_TRUE(AviFileIsEncrypted(path.c_str()));
  // Zero-filled, so the text compared below is terminated even if only its characters are copied
  // in.
  char stored[17] = {};
  ASSERT_TRUE(AviFileReadStoredPassword(path.c_str(), stored));
  EXPECT_STREQ(stored, "secret");

  AVIHandle_S* h = Special().OpenRead(path.c_str());
  ASSERT_NE(h, nullptr);
  HeaderWithLength head{};
  std::vector<unsigned char> extended(4096, 0);
  Special().ReadHeader(h, &head.info, extended.data());
  ASSERT_EQ(head.extendedLength, 352);
  EXPECT_EQ(extended[7] & 0x80, 0x80);
  const auto frames = ReadAll(Special(), h);
  Special().CloseRead(h);
  ASSERT_EQ(frames.size(), 50u);
  for (size_t i = 0; i < frames.size(); ++i) {
    // Works on a copy because DecryptWithPassword changes the bytes in place.
    std::vector<uint8_t> data = frames[i].data;
    // Only key frames are enciphered. Such a frame must differ from its source first and equal it
    // after deciphering, while the other frames must match just as they were read.
    if (frames[i].key) {
      EXPECT_NE(data, SharedFrames()[i].data);
      ASSERT_EQ(DecryptWithPassword(data.data(), static_cast<int>(data.size()), "secret"), 0);
    }
    EXPECT_EQ(data, SharedFrames()[i].data) << i;
  }
}

TEST_F(AviCoreSpecial, StandardAviOpensOnlyThroughAvicore) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg tools missing";
  const std::string plain = dir / "plain.avi";
  lunoq::test::CommandOutput("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v mpeg4 " +
                             Quote(plain) + " 2>&1");
  ASSERT_TRUE(std::filesystem::exists(plain));
  // The special library refuses a file without the recorder's own layout, while the normal one
  // reads it: one second at 25 frames a second gives 25 frames.
  EXPECT_EQ(Special().OpenRead(plain.c_str()), nullptr);
  ASSERT_TRUE(Normal().Loaded());
  AVIHandle_S* h = Normal().OpenRead(plain.c_str());
  ASSERT_NE(h, nullptr);
  const auto frames = ReadAll(Normal(), h);
  Normal().CloseRead(h);
  EXPECT_EQ(frames.size(), 25u);
}

TEST_F(AviCoreSpecial, NullHandlesFailWithoutEffect) {
  std::vector<unsigned char> buffer(16);
  int type = 0, key = 0;
  int64_t t = 0, s = 0;
  EXPECT_LT(Special().ReadFrame(nullptr, buffer.data(), &type, &key, &t, &s), 0);
  EXPECT_NE(Special().SeekIFrame(nullptr, 0, &t), 0);
  EXPECT_EQ(Special().GetLastPos(nullptr), 0);
  EXPECT_EQ(Special().OpenRead((dir / "missing.avi").c_str()), nullptr);
  // WriteFrame and SetBit have no result to check here; the test passes if they return without
  // touching the null handle.
  Special().WriteFrame(nullptr, buffer.data(), 16, 0, 1, 0, 0);
  Special().SetBit(nullptr, buffer.data(), 16);
  EXPECT_NE(Special().CloseRead(nullptr), 0);
}

}  // namespace
