// The reader and the key-frame navigation on files of our own writer, and
// on damaged and hostile files.
#include <gtest/gtest.h>

#include <filesystem>

#include "AviHarness.h"
#include "AviTestSupport.h"

using avitest::Chunk;
using avitest::Le16;
using avitest::Le32;
using avitest::List;
using avitest::ReadAll;
using avitest::U32;
using lunoq::test::ReadFileBytes;
using lunoq::test::TempDir;

namespace {

// A whole second in microseconds, so with 40000 µs between frames and 25 frames to a group, key
// frame n lies at exactly kT0 + n seconds.
constexpr int64_t kT0 = 1700000000000000;

// What WriteOurs should produce. The defaults give 100 frames in four groups, with key frames 0,
// 25, 50 and 75, and side data after frames 3, 13, 23 and so on.
struct Spec {
  int frames = 100;
  int gop = 25;
  double fps = 25.0;
  int tracks = 1;
  int audioPerFrame = 1;
  bool sideData = true;
  size_t videoBytes = 300;
};

// What the reader should hand out, in file order.
struct Expected {
  int type;
  // For video 1 on a key frame, else 0; for audio the track number; for side data 0.
  int key;
  int64_t time;
  std::string data;
};

// Builds a made-up H.264 frame: start code 00 00 00 01, then the NAL header byte, 0x65 for a key
// (IDR) slice and 0x41 for another. The rest depends on i, so neighbouring frames differ. n must
// be at least 5.
std::string VideoBytes(size_t n, bool key, int i) {
  std::string s(n, '\0');
  s[3] = 1;
  s[4] = key ? 0x65 : 0x41;
  for (size_t k = 5; k < n; ++k) s[k] = static_cast<char>(k * 13 + i);
  return s;
}

// Writes the file and returns, in the order written, what the reader should give back. With open
// set, the handle is passed out unclosed, so the index isn't there yet and the caller has to close
// it; otherwise the file is finished here.
std::vector<Expected> WriteOurs(const std::string& path, const Spec& spec, AVIHandle_S** open = nullptr) {
  std::vector<Expected> out;
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  EXPECT_NE(h, nullptr);
  AW_Set_Video(h, 64, 48, spec.fps, "H264");
  for (int t = 0; t < spec.tracks; ++t) AW_Set_Audio(h, 1, 8000, 8, 6, 64);
  // Rounded to the nearest microsecond: 25 fps gives 40000, 29.97 gives 33366.7 and so 33367.
  int64_t period = static_cast<int64_t>(1000000.0 / spec.fps + 0.5);
  for (int i = 0; i < spec.frames; ++i) {
    int64_t t = kT0 + i * period;
    bool key = i % spec.gop == 0;
    // Lengths run from videoBytes to videoBytes + 6, so odd sizes, which need a pad byte, and even
    // ones both occur.
    std::string v = VideoBytes(spec.videoBytes + static_cast<size_t>(i % 7), key, i);
    EXPECT_EQ(AW_WriteFrame(h, v.data(), static_cast<int>(v.size()), 0, key, t, t), 0);
    out.push_back({0, key ? 1 : 0, t, v});
    for (int k = 0; k < spec.tracks; ++k) {
      for (int a = 0; a < spec.audioPerFrame; ++a) {
        // Track k gets blocks of 33 + k bytes, so a block handed out under the wrong track differs
        // in length as well as in number.
        std::string block(33 + k, static_cast<char>(i + a));
        EXPECT_EQ(AW_WriteFrame(h, block.data(), static_cast<int>(block.size()), 1, k, t, t), 0);
        out.push_back({1, k, 0, block});
      }
    }
    if (spec.sideData && i % 10 == 3) {
      std::string side(21, static_cast<char>(0x40 + i));
      EXPECT_EQ(AW_WriteFrame(h, side.data(), static_cast<int>(side.size()), 2, 0, t, t), 0);
      out.push_back({2, 0, 0, side});
    }
  }
  if (open) *open = h;
  else EXPECT_EQ(AW_CloseFile(h), 0);
  return out;
}

void ExpectFrames(const std::vector<avitest::ReadFrame>& got, const std::vector<Expected>& want) {
  // Stops before the loop can index past a shorter list. A failed ASSERT leaves just this helper;
  // the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].key, want[i].key);
    EXPECT_EQ(got[i].data, want[i].data);
    if (want[i].type == 0) {
      EXPECT_EQ(got[i].time, want[i].time);
      // Holds for the finished files compared here, even with a cut index; for an unfinished one,
      // second is the time of the key frame before.
      EXPECT_EQ(got[i].second, want[i].time);
    }
  }
}

TEST(AviReader, ReadsBackEveryFrameOfAClosedFile) {
  TempDir dir;
  std::string path = dir / "ours.avi";
  auto want = WriteOurs(path, Spec{});
  AVIHandle_S* h = AR_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  AVIReadInfo_S info{};
  char extended[4096] = {};
  EXPECT_EQ(AR_ReadHeader(h, &info, extended), 64);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_DOUBLE_EQ(info.fps, 25.0);
  EXPECT_STREQ(info.compressor, "H264");
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.rate, 8000);
  EXPECT_EQ(info.bits, 8);
  EXPECT_EQ(info.format, 6);
  EXPECT_EQ(h->startSecond, 1700000000u);
  EXPECT_EQ(h->keyCount, 4);
  EXPECT_EQ(h->indexVideoCount, 100);
  EXPECT_EQ(h->keyTable[1].time, kT0 + 25 * 40000);
  int last = 0;
  auto got = ReadAll(h, &last);
  EXPECT_EQ(last, -1);
  ExpectFrames(got, want);
  EXPECT_EQ(got[0].pos, 2048);
  std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  int type, key;
  int64_t t, s;
  EXPECT_EQ(AR_ReadFrame(h, buffer.data(), &type, &key, &t, &s), -1);
  AR_CloseFile(h);
}

TEST(AviReader, ReadsEveryAudioTrackBack) {
  TempDir dir;
  std::string path = dir / "tracks.avi";
  Spec spec;
  spec.tracks = 3;
  spec.frames = 30;
  auto want = WriteOurs(path, spec);
  AVIHandle_S* h = AR_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->trackCount, 3);
  ExpectFrames(ReadAll(h), want);  // audio key = track number, side data and time chunks recognised
  AR_CloseFile(h);
}

// Copies the file while the writer is still open, which leaves what a crash would: a provisional
// header, no index, and none of the chunks still in the write cache.
TEST(AviReader, UnfinishedFileIsReadFromItsFirstChunks) {
  TempDir dir;
  std::string path = dir / "open.avi";
  Spec spec;
  spec.frames = 1000;
  spec.videoBytes = 2000;
  AVIHandle_S* w = nullptr;
  auto want = WriteOurs(path, spec, &w);
  std::string crashed = dir / "crashed.avi";
  std::filesystem::copy_file(path, crashed);
  AW_CloseFile(w);

  AVIHandle_S* h = AR_OpenFile(crashed.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->keyCount, 0);
  // The provisional header was written before the first frame and holds 0 for the start second, so
  // this has to come from the chunks.
  EXPECT_EQ(h->startSecond, 1700000000u);
  int last = 0;
  auto got = ReadAll(h, &last);
  EXPECT_EQ(last, -1);
  ASSERT_GT(got.size(), 1000u);
  ASSERT_LT(got.size(), want.size());
  int64_t keyTime = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].data, want[i].data);
    if (got[i].type != 0) continue;
    EXPECT_EQ(got[i].time, want[i].time);
    if (got[i].key) keyTime = got[i].time;
    EXPECT_EQ(got[i].second, keyTime) << i;  // the time of the key frame before
  }
  std::vector<unsigned char> buffer(kAviMaxChunkBytes);
  int64_t reached = 0, t = 0, s = 0;
  // The seeks need the key table, which is empty here; AR_ReadFirstIFrame still succeeds without
  // it.
  EXPECT_EQ(AR_Seek_IFrame(h, kT0, &reached), -1);
  EXPECT_EQ(AR_Seek_FirstIFrame(h), -1);
  EXPECT_EQ(AR_Seek_End(h), -1);
  EXPECT_GT(AR_ReadFirstIFrame(h, buffer.data(), &t, &s), 0);
  EXPECT_EQ(t, kT0);
  // 1000 frames at 25 fps are 40 s, the most the copy can hold; the lower bound allows for the
  // frames lost with the cache.
  int total = AR_Get_Total_Time(h);
  EXPECT_GE(total, 20);  // from the first and last frames found
  EXPECT_LE(total, 40);
  AR_CloseFile(h);
}

TEST(AviNavigation, PlayTimeAndKeyFrameSteps) {
  TempDir dir;
  std::string path = dir / "nav.avi";
  Spec spec;
  spec.frames = 1500;
  // No side data and no audio blocks, so one read is one video frame and the read counts below are
  // frame counts.
  spec.sideData = false;
  spec.audioPerFrame = 0;
  WriteOurs(path, spec);
  AVIHandle_S* h = AR_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AR_GetTotalTime(h, 0), 60);
  EXPECT_EQ(AR_Get_Total_Time(h), 60);
  ASSERT_EQ(h->keyCount, 60);

  std::vector<unsigned char> b(kAviMaxChunkBytes);
  int type = 0, key = 0;
  int64_t t = 0, s = 0;
  auto keyIndex = [&](int64_t time) { return static_cast<int>((time - kT0) / 40000 / 25); };
  // Play into the third group of pictures (key frame 2).
  AR_Seek_Begin(h);
  // Reads frames 0 to 54 and so passes key frames 0, 25 and 50; the cursor then names the next
  // one, key frame 3 at frame 75.
  for (int i = 0; i < 55; ++i) ASSERT_GT(AR_ReadFrame(h, b.data(), &type, &key, &t, &s), 0);
  EXPECT_EQ(h->keyCursor, 3);
  // The results below fit a cursor between two key frames: forward reads the one at the cursor and
  // moves up, backward moves down and then reads. From 3, forward reads 3 (cursor 4), backward
  // reads 3 (cursor 3), backward reads 2 (cursor 2), and forward reads 2 again.
  ASSERT_GT(AR_ForwardIFrame(h, b.data(), &type, &key, &t, &s), 0);
  EXPECT_EQ(keyIndex(t), 3);
  ASSERT_GT(AR_BackwardIFrame(h, b.data(), &type, &key, &t, &s), 0);
  EXPECT_EQ(keyIndex(t), 3);  // the start of the current group
  ASSERT_GT(AR_BackwardIFrame(h, b.data(), &type, &key, &t, &s), 0);
  EXPECT_EQ(keyIndex(t), 2);
  ASSERT_GT(AR_ForwardIFrame(h, b.data(), &type, &key, &t, &s), 0);
  EXPECT_EQ(keyIndex(t), 2);  // forward after backward reads the same key frame
  EXPECT_EQ(type, 0);
  EXPECT_EQ(key, 1);

  ASSERT_EQ(AR_Seek_FirstIFrame(h), 0);
  EXPECT_EQ(AR_BackwardIFrame(h, b.data(), &type, &key, &t, &s), -1);
  ASSERT_EQ(AR_Seek_End(h), 0);
  EXPECT_EQ(AR_ForwardIFrame(h, b.data(), &type, &key, &t, &s), -1);
  ASSERT_GT(AR_ReadFrame(h, b.data(), &type, &key, &t, &s), 0);  // the frame after the last key frame
  // The last of the 60 key frames, number 59, is frame 59 x 25 = 1475, so the read gives 1476.
  EXPECT_EQ(t, kT0 + 1476 * 40000);

  int64_t reached = 0;
  EXPECT_EQ(AR_Seek_IFrame(h, kT0 + 10 * 1000000, &reached), 0);
  EXPECT_EQ(reached, kT0 + 10 * 1000000);
  ASSERT_GT(AR_ReadFrame(h, b.data(), &type, &key, &t, &s), 0);
  EXPECT_EQ(t, reached);
  EXPECT_EQ(key, 1);
  // Times outside the recording are drawn to its nearest end here: to the first key frame, or to
  // the last one at 59 s.
  EXPECT_EQ(AR_Seek_IFrame(h, kT0 - 3000000, &reached), 0);  // less than 5 s before the first
  EXPECT_EQ(reached, kT0);
  EXPECT_EQ(AR_Seek_IFrame(h, kT0 + 100 * 1000000, &reached), 0);  // after the last key frame
  EXPECT_EQ(reached, kT0 + 1475 * 40000);

  EXPECT_GT(AR_ReadFirstIFrame(h, b.data(), &t, &s), 0);
  EXPECT_EQ(t, kT0);
  AR_CloseFile(h);
}

TEST(AviNavigation, FrameRateOf29_97) {
  TempDir dir;
  std::string path = dir / "ntsc.avi";
  Spec spec;
  spec.fps = 29.97;
  spec.frames = 60;
  spec.gop = 30;
  WriteOurs(path, spec);
  std::string b = ReadFileBytes(path);
  // Microseconds per frame, rounded; the stream header keeps the exact rate as 29.97 x 1000000.
  EXPECT_EQ(U32(b, 32), 33367u);
  EXPECT_EQ(U32(b, 132), 29970000u);
  AVIHandle_S* h = AR_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->keyCount, 2);
  EXPECT_EQ(h->keyTable[1].time - h->keyTable[0].time, 30 * 33367);
  AR_CloseFile(h);
}

// Patches the length field of the n-th chunk with the code from offset 2048.
size_t FindChunk(const std::string& b, const std::string& code, int nth) {
  // Walks from chunk to chunk, with nth counted from 0, and gives the offset of the chunk's code,
  // or npos when the end comes first. nth is lowered on a matching code alone, as && stops before
  // it otherwise.
  size_t off = 2048;
  while (off + 8 <= b.size()) {
    if (b.compare(off, 4, code) == 0 && nth-- == 0) return off;
    // Data of odd length has a pad byte that the length field leaves out: 33 steps 8 + 34 = 42
    // bytes.
    off += 8 + ((U32(b, off + 4) + 1) & ~1u);
  }
  return std::string::npos;
}

TEST(AviReaderDamage, OversizedChunkLengthResynchronisesAtTheNextKeyFrame) {
  TempDir dir;
  std::string path = dir / "ours.avi";
  auto want = WriteOurs(path, Spec{});
  std::string b = ReadFileBytes(path);
  size_t damaged = FindChunk(b, "00db", 30);
  ASSERT_NE(damaged, std::string::npos);
  // The whole file has about 43 KB, so a chunk of 600000 bytes can't be real. The true length is
  // lost, and the reader has to search for the next frame.
  b.replace(damaged + 4, 4, Le32(600000));
  std::string bad = dir / "bad.avi";
  std::ofstream(bad, std::ios::binary) << b;

  AVIHandle_S* h = AR_OpenFile(bad.c_str());
  ASSERT_NE(h, nullptr);
  auto got = ReadAll(h);
  // Up to video frame 30, then nothing until key frame 50.
  std::vector<Expected> kept;
  int video = -1;
  // video is the number of the last video frame seen, so audio and side data go with the frame
  // before them. Frames 30 to 49 drop out together with theirs.
  for (const Expected& e : want) {
    if (e.type == 0) ++video;
    if (video < 30 || video >= 50) kept.push_back(e);
  }
  ExpectFrames(got, kept);
  AR_CloseFile(h);
}

TEST(AviReaderDamage, LongIndexEndsTheChunksCleanly) {
  TempDir dir;
  std::string path = dir / "long.avi";
  Spec spec;
  spec.frames = 1000;
  spec.audioPerFrame = 40;  // 41,000 index entries: 656,000 bytes of idx1
  spec.sideData = false;
  auto want = WriteOurs(path, spec);
  std::string b = ReadFileBytes(path);
  // The movi size at 2040 counts from the list type at 2044 to the index, so adding 2044 gives the
  // index's position; in a file without chunks the size is 4 and the index is at 2048.
  size_t idx = U32(b, 2040) + 2044;
  ASSERT_EQ(b.compare(idx, 4, "idx1"), 0);
  ASSERT_GT(U32(b, idx + 4), 512000u);
  AVIHandle_S* h = AR_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->keyCount, 40);
  int last = 0;
  auto got = ReadAll(h, &last);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(got.size(), want.size());  // no index entry handed out as a frame
  AR_CloseFile(h);
}

TEST(AviReaderDamage, TruncatedIndexFallsBackToTheChunks) {
  TempDir dir;
  std::string path = dir / "cut.avi";
  auto want = WriteOurs(path, Spec{});
  std::string b = ReadFileBytes(path);
  size_t idx = U32(b, 2040) + 2044;
  // Cuts before the index, after its code, after its header, inside entry 7 (6 x 16 = 96 of 100
  // bytes) and after 30 of the 200 entries.
  for (size_t keep : {size_t{0}, size_t{4}, size_t{8}, size_t{8 + 100}, size_t{8 + 16 * 30}}) {
    SCOPED_TRACE(keep);
    std::string cut = dir / "cut-part.avi";
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << b.substr(0, idx + keep);
    AVIHandle_S* h = AR_OpenFile(cut.c_str());
    ASSERT_NE(h, nullptr);
    {
      // The same values as with the full index: a partly present one must not give a shorter key
      // table. The header is the finished one here, unlike in the copy of an open file, whose key
      // table stays empty.
      EXPECT_EQ(h->keyCount, 4);
      EXPECT_EQ(h->indexVideoCount, 100);
      EXPECT_EQ(AR_Get_Total_Time(h), 4);
    }
    ExpectFrames(ReadAll(h), want);
    AR_CloseFile(h);
  }
}

TEST(AviReaderDamage, RelativeIndexOffsetsAndDcChunksOfOtherWriters) {
  TempDir dir;
  std::string path = dir / "ours.avi";
  Spec spec;
  spec.frames = 250;
  WriteOurs(path, spec);
  std::string b = ReadFileBytes(path);
  size_t idx = U32(b, 2040) + 2044;
  size_t entries = U32(b, idx + 4) / 16;
  for (size_t i = 0; i < entries; ++i) {
    size_t e = idx + 8 + 16 * i;
    // Read before the field is overwritten below, since the absolute position is needed to rename
    // the chunk itself.
    uint32_t offset = U32(b, e + 8);
    if (b.compare(e, 4, "00db") == 0) {
      b.replace(e, 4, "00dc");
      b.replace(offset, 4, "00dc");
    }
    b.replace(e + 8, 4, Le32(offset - 2044));  // relative to the "movi" list type
  }
  std::string other = dir / "other.avi";
  std::ofstream(other, std::ios::binary) << b;
  AVIHandle_S* h = AR_OpenFile(other.c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->keyCount, 10);
  // The first entry now says 4; the reader has to turn it back into 4 + 2044 = 2048.
  EXPECT_EQ(h->keyTable[0].offset, 2048u);
  int64_t reached = 0;
  EXPECT_EQ(AR_Seek_IFrame(h, kT0 + 5000000, &reached), 0);
  EXPECT_EQ(reached, kT0 + 5000000);
  std::vector<unsigned char> buf(kAviMaxChunkBytes);
  int type, key;
  int64_t t, s;
  ASSERT_GT(AR_ReadFrame(h, buf.data(), &type, &key, &t, &s), 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(t, kT0 + 5000000);
  AR_CloseFile(h);
}

// A minimal AVI of other writers: hdrl with the given stream lists, movi, idx1.
std::string HandMade(const std::string& streams, const std::string& movi, const std::string& idx = "") {
  // The main header's data is zeros throughout, so what the reader learns about the streams has to
  // come from the stream lists.
  std::string avih = Chunk("avih", std::string(56, '\0'));
  std::string file = List("hdrl", avih + streams) + List("movi", movi) + (idx.empty() ? "" : Chunk("idx1", idx));
  return "RIFF" + Le32(static_cast<uint32_t>(file.size() + 4)) + "AVI " + file;
}
std::string VideoStream(uint32_t scale, uint32_t rate) {
  // The 56 bytes of a stream header: scale is at 20 and rate at 24, and rate / scale is the frame
  // rate, so 1 and 25 give 25 fps.
  std::string strh = "vids" + std::string("H264") + std::string(12, '\0') + Le32(scale) + Le32(rate) +
                     std::string(4, '\0') + Le32(10) + std::string(20, '\0');
  std::string strf = Le32(40) + Le32(64) + Le32(48) + std::string(28, '\0');
  return List("strl", Chunk("strh", strh) + Chunk("strf", strf));
}
std::string AudioStream() {
  std::string strh = "auds" + std::string(52, '\0');
  std::string strf = Le16(6) + Le16(1) + Le32(8000) + Le32(8000) + Le16(1) + Le16(8) + Le16(0);
  return List("strl", Chunk("strh", strh) + Chunk("strf", strf));
}

TEST(AviReaderDamage, NinthAudioStreamFailsTheOpen) {
  TempDir dir;
  std::string streams = VideoStream(1, 25);
  for (int i = 0; i < 8; ++i) streams += AudioStream();
  std::string eight = dir.Write("eight.avi", HandMade(streams, Chunk("00dc",
                                                                     "\0\0\0\1\x65"
                                                                     "abc")));
  AVIHandle_S* h = AR_OpenFile(eight.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->trackCount, 8);
  AR_CloseFile(h);
  std::string nine = dir.Write("nine.avi", HandMade(streams + AudioStream(), Chunk("00dc", "abcd")));
  testing::internal::CaptureStderr();
  EXPECT_EQ(AR_OpenFile(nine.c_str()), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error - only 8 audio tracks supported\n");
}

TEST(AviReaderDamage, NoTimeChunksEstimatesFromTheFrameRate) {
  TempDir dir;
  // The lengths are given because the data starts with zero bytes, where a plain C string would
  // end. The last frame has the three-byte start code.
  std::string movi = Chunk("00dc", std::string("\0\0\0\1\x65key", 8)) +
                     Chunk("00dc", std::string("\0\0\0\1\x41p1", 7)) + Chunk("00dc", std::string("\0\0\1\x41p2", 6));
  std::string path = dir.Write("plain.avi", HandMade(VideoStream(1, 25), movi));
  AVIHandle_S* h = AR_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  auto got = ReadAll(h);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].key, 1);
  EXPECT_EQ(got[1].key, 0);
  // Without time chunks the times step by 1000000 / 25 = 40000 µs. The start isn't fixed, so just
  // the distances are compared.
  EXPECT_EQ(got[1].time, got[0].time + 40000);
  EXPECT_EQ(got[2].time, got[0].time + 80000);
  AR_CloseFile(h);
}

// Hostile and broken files: each opens cleanly or fails cleanly, and every
// query on an opened one returns.
TEST(AviReaderDamage, HostileFilesNeverCrashOrHang) {
  TempDir dir;
  std::string good = dir / "good.avi";
  Spec spec;
  spec.frames = 60;
  WriteOurs(good, spec);
  std::string b = ReadFileBytes(good);
  std::string movi = Chunk("00dc", std::string("\0\0\0\1\x65key", 8));

  struct Case {
    const char* name;
    std::string bytes;
    // Whether AR_OpenFile should give a handle; not compared for the cases named cut, which just
    // have to return.
    bool opens;
  };
  std::vector<Case> cases = {
      {"empty", "", false},
      {"text", "this is not a video file\n", false},
      {"RIFF only", "RIFF", false},
      {"RIFF header only", "RIFF" + Le32(4) + "AVI ", false},
      {"no movi", "RIFF" + Le32(100) + "AVI " + List("hdrl", VideoStream(1, 25)), false},
      {"no video format", HandMade(AudioStream(), movi), false},
      {"frame rate 0", HandMade(VideoStream(0, 0), movi), true},
      {"frame rate from a negative rate", HandMade(VideoStream(1, 0x80000000u), movi), true},
      {"tiny frame rate", HandMade(VideoStream(1000000, 1), movi), true},
  };
  {
    std::string x = b;
    x.replace(104, 4, Le32(0xFFFFFFF0u));  // strh size runs past the header
    cases.push_back({"huge strh", x, false});
    x = b;
    x.replace(16, 4, Le32(0x7FFFFFF0u));  // hdrl past the file
    cases.push_back({"huge hdrl", x, false});
    x = b;
    // 0xFFFFFFF0 + 2044 is 2028 in 32 bits, a position before the list itself.
    x.replace(2040, 4, Le32(0xFFFFFFF0u));  // movi size wraps
    cases.push_back({"huge movi", x, true});
    x = b;
    size_t idx = U32(b, 2040) + 2044;
    x.replace(idx + 4, 4, Le32(0xFFFFFFF0u));
    cases.push_back({"huge idx1", x, true});
    x = b;
    x.replace(idx + 16, 4, Le32(0xFFFFFF00u));  // index entry far past the end
    cases.push_back({"bad index offset", x, true});
    x = b;
    x.replace(2052, 4, Le32(0xFFFFFFFFu));
    cases.push_back({"first chunk length -1", x, true});
    x = b;
    for (size_t i = 2048; i < x.size(); i += 61) x[i] = static_cast<char>(x[i] ^ 0x5A);
    cases.push_back({"scrambled chunks", x, true});
    x = b;
    // 2056 is the data of the first chunk. With the 8 header bytes added, this length becomes 0 in
    // 32 bits, so a step by that sum would stay in place.
    x.replace(2056, 8, "00db" + Le32(0xFFFFFFF8u));  // a chunk inside a chunk
    cases.push_back({"nested huge", x, true});
  }
  {
    // Extreme times in time chunks of a file without index.
    std::string key = std::string("\0\0\0\1\x65key", 8), other = std::string("\0\0\0\1\x41p", 6);
    // The largest and the smallest 64-bit time, low half first; the difference between them
    // doesn't fit in 64 bits.
    std::string huge = Le32(0xFFFFFFFFu) + Le32(0x7FFFFFFFu), tiny = Le32(0) + Le32(0x80000000u);
    std::string m = Chunk("00dc", key) + Chunk("04tm", huge + huge) + Chunk("00dc", key) + Chunk("00dc", other) +
                    Chunk("00dc", key) + Chunk("03tm", tiny + tiny) + Chunk("00dc", key);
    cases.push_back({"extreme times", HandMade(VideoStream(1, 25), m), true});
    cases.push_back({"extreme times, tiny rate", HandMade(VideoStream(1000000, 1), m), true});
  }
  for (size_t cut = 1; cut < b.size(); cut += cut < 2100 ? 37 : 1001)
    cases.push_back({"cut", b.substr(0, cut), cut > 2048});
  std::string junk(70000, '\0');
  // A multiply and shift gives mixed but repeatable bytes, so a failure can be run again.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 2654435761u) >> 13);
  cases.push_back({"garbage after a header", b.substr(0, 2048) + junk, true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / "case.avi";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    avitest::HarnessResult r = avitest::ExerciseReader(path.c_str());
    if (std::string(c.name) != "cut") {
      EXPECT_EQ(r.opened, c.opens);
    }
  }
}

TEST(AviReaderDamage, MissingFileAndNullHandles) {
  EXPECT_EQ(AR_OpenFile("/nonexistent/file.avi"), nullptr);
  EXPECT_EQ(AR_OpenFile(nullptr), nullptr);
  std::vector<unsigned char> b(kAviMaxChunkBytes);
  int type, key;
  int64_t t, s, reached;
  AVIReadInfo_S info{};
  EXPECT_EQ(AR_ReadFrame(nullptr, b.data(), &type, &key, &t, &s), -1);
  EXPECT_EQ(AR_ReadHeader(nullptr, &info, nullptr), -1);
  EXPECT_EQ(AR_Seek_Begin(nullptr), -1);
  EXPECT_EQ(AR_Seek_FirstIFrame(nullptr), -1);
  EXPECT_EQ(AR_Seek_End(nullptr), -1);
  EXPECT_EQ(AR_Seek_IFrame(nullptr, 0, &reached), -1);
  EXPECT_EQ(AR_ForwardIFrame(nullptr, b.data(), &type, &key, &t, &s), -1);
  EXPECT_EQ(AR_BackwardIFrame(nullptr, b.data(), &type, &key, &t, &s), -1);
  // These three give 0 for a null handle, not -1: no bytes read, no length, and nothing to close.
  EXPECT_EQ(AR_ReadFirstIFrame(nullptr, b.data(), &t, &s), 0);
  EXPECT_EQ(AR_GetTotalTime(nullptr, 1), 0);
  EXPECT_EQ(AR_CloseFile(nullptr), 0);
}

}  // namespace
