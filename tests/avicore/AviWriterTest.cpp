// Byte layout of the files the writer makes, and its guards and failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include "AviTestSupport.h"

using avitest::I64;
using avitest::U16;
using avitest::U32;
using lunoq::test::ReadFileBytes;
using lunoq::test::TempDir;

namespace {

constexpr int64_t kT0 = 1700000000123456;  // a presentation time in microseconds since 1970

// Bytes that climb by 7 from seed, wrapping at 256, so frames with different seeds differ from the
// first byte on.
std::string Frame(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

// Passes the same value for both times; the time chunk holds the two side by side.
int Write(AVIHandle_S* h, const std::string& d, int type, int key, int64_t time) {
  return AW_WriteFrame(h, d.data(), static_cast<int>(d.size()), type, key, time, time);
}

// Without frames the file is the 2048-byte header and an empty index of 8 bytes: 2056 in all, and
// a RIFF length of 2056 - 8 = 2048.
TEST(AviWriterLayout, OpenAndCloseWithNothingGivesTheEmptyFile) {
  TempDir dir;
  std::string path = dir / "empty.avi";
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(AW_set_index(h, 1, path.c_str()), 0);
  ASSERT_EQ(AW_CloseFile(h), 0);
  std::string b = ReadFileBytes(path);
  ASSERT_EQ(b.size(), 2056u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(U32(b, 4), 2048u);
  EXPECT_EQ(b.substr(8, 4), "AVI ");
  EXPECT_EQ(U32(b, 32), 0u);        // no frame rate
  EXPECT_EQ(U32(b, 44), 0x10010u);  // index written
  // One stream is counted even though no video was declared.
  EXPECT_EQ(U32(b, 56), 1u);        // streams
  EXPECT_EQ(U32(b, 64), 0u);
  EXPECT_EQ(U32(b, 68), 0u);
  EXPECT_EQ(b.substr(2036, 4), "LIST");
  EXPECT_EQ(U32(b, 2040), 4u);  // the index at 2048 - 2044
  EXPECT_EQ(b.substr(2044, 4), "movi");
  EXPECT_EQ(b.substr(2048, 4), "idx1");
  EXPECT_EQ(U32(b, 2052), 0u);
}

TEST(AviWriterLayout, VideoOnlyFileHasTheFixedHeaderAndChunkPlaces) {
  TempDir dir;
  std::string path = dir / "video.avi";
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(AW_Set_Video(h, 352, 288, 25.0, "H264"), 0);
  // The odd length brings in a pad byte, which shifts what follows by one.
  std::string key = Frame(1001, 1), other = Frame(500, 2);
  ASSERT_EQ(Write(h, key, 0, 1, kT0), 0);
  ASSERT_EQ(Write(h, other, 0, 0, kT0 + 40000), 0);
  ASSERT_EQ(AW_CloseFile(h), 0);
  std::string b = ReadFileBytes(path);

  // Main header.
  EXPECT_EQ(U32(b, 16), 200u);  // E - 20 with E = 220
  EXPECT_EQ(b.substr(20, 4), "hdrl");
  EXPECT_EQ(b.substr(24, 4), "avih");
  EXPECT_EQ(U32(b, 28), 56u);
  EXPECT_EQ(U32(b, 32), 40000u);
  EXPECT_EQ(U32(b, 44), 0x10010u);
  EXPECT_EQ(U32(b, 48), 2u);
  EXPECT_EQ(U32(b, 56), 1u);
  EXPECT_EQ(U32(b, 64), 352u);
  EXPECT_EQ(U32(b, 68), 288u);
  // Video stream list.
  EXPECT_EQ(b.substr(88, 4), "LIST");
  // The list at 88 ends at 88 + 8 + 124 = 220, where the INFO list or the first audio list begins.
  EXPECT_EQ(U32(b, 92), 124u);
  EXPECT_EQ(b.substr(100, 4), "strh");
  EXPECT_EQ(U32(b, 104), 64u);
  EXPECT_EQ(b.substr(108, 4), "vids");
  EXPECT_EQ(b.substr(112, 4), "H264");
  // The frame rate as a fraction: 25000000 / 1000000 = 25.
  EXPECT_EQ(U32(b, 128), 1000000u);
  EXPECT_EQ(U32(b, 132), 25000000u);
  EXPECT_EQ(U32(b, 140), 2u);
  EXPECT_EQ(U32(b, 144), 1001u);
  EXPECT_EQ(U32(b, 148), 0xFFFFFFFFu);
  EXPECT_EQ(b.substr(172, 4), "strf");
  EXPECT_EQ(U32(b, 176), 40u);
  EXPECT_EQ(U32(b, 184), 352u);
  EXPECT_EQ(U16(b, 192), 1u);
  EXPECT_EQ(U16(b, 194), 24u);
  EXPECT_EQ(b.substr(196, 4), "H264");
  EXPECT_EQ(U32(b, 200), 352u * 288u);
  // INFO, ISFT, ICMT, JUNK with the start second.
  EXPECT_EQ(b.substr(220, 4), "LIST");
  // 220 + 8 + 76 = 304, so ISFT and ICMT come after the list and not in it.
  EXPECT_EQ(U32(b, 224), 76u);
  EXPECT_EQ(b.substr(228, 8), std::string("INFOINAM"));
  EXPECT_EQ(b[240], '\t');
  EXPECT_EQ(b.substr(304, 4), "ISFT");
  EXPECT_EQ(std::string(b.c_str() + 312), "guvcview-0.9");
  EXPECT_EQ(b.substr(376, 4), "ICMT");
  EXPECT_EQ(b[384], '\t');
  EXPECT_EQ(std::string(b.c_str() + 385).size(), 24u);
  EXPECT_EQ(b.substr(448, 4), "JUNK");
  // JUNK fills the gap up to the movi list: 448 + 8 + 1580 = 2036. Its first 4 bytes carry the
  // start second.
  EXPECT_EQ(U32(b, 452), 1580u);
  EXPECT_EQ(U32(b, 456), 1700000000u);
  // Here 3614 - 2044 = 1570: the file without the index header of 8 bytes and its two entries of
  // 16.
  EXPECT_EQ(U32(b, 2040), b.size() - 8 - 2 * 16 - 2044);  // index offset - 2044
  // The key frame at 2048 with its pad byte, then its time chunk.
  EXPECT_EQ(b.substr(2048, 4), "00db");
  EXPECT_EQ(U32(b, 2052), 1001u);
  EXPECT_EQ(b.substr(2056, 1001), key);
  EXPECT_EQ(b[3057], '\0');
  // The time chunk follows the frame at 2056 + 1001 + 1: 04tm after a key frame, 03tm after
  // another.
  EXPECT_EQ(b.substr(3058, 4), "04tm");
  EXPECT_EQ(U32(b, 3062), 16u);
  EXPECT_EQ(I64(b, 3066), kT0);
  EXPECT_EQ(I64(b, 3074), kT0);
  EXPECT_EQ(b.substr(3082, 4), "00db");
  EXPECT_EQ(b.substr(3590, 4), "03tm");
  // Index: absolute offsets.
  size_t idx = 3614;
  EXPECT_EQ(b.substr(idx, 4), "idx1");
  // Two entries of 16 bytes: code, flags, offset, length. The time chunks aren't listed. Offsets
  // point at the chunk's code, not its data, and lengths leave out the pad byte.
  EXPECT_EQ(U32(b, idx + 4), 32u);
  EXPECT_EQ(b.substr(idx + 8, 4), "00db");
  EXPECT_EQ(U32(b, idx + 12), 0x10u);
  EXPECT_EQ(U32(b, idx + 16), 2048u);
  EXPECT_EQ(U32(b, idx + 20), 1001u);
  EXPECT_EQ(U32(b, idx + 28), 0u);
  EXPECT_EQ(U32(b, idx + 32), 3082u);
  EXPECT_EQ(b.size(), idx + 40);
  EXPECT_EQ(U32(b, 4), b.size() - 8);
}

struct AudioCase {
  const char* name;
  int channels, rate, bits, format, bitRate;
  // The values the header should hold for the parameters above.
  uint32_t listSize, scale, byteRate, blockAlign, strfSize;
};

TEST(AviWriterLayout, AudioStreamListsFollowTheSizeRules) {
  // For 16-bit PCM the byte rate is rate x block size: 44100 x 4 = 176400. For MPEG audio it comes
  // from the bit rate: 64 x 125 = 8000. The list length is 4 + 72 + 8 + strfSize, so 18 gives 102
  // and 30 gives 114.
  const AudioCase cases[] = {
      {"G.711 A-law", 1, 8000, 8, 6, 64, 102, 1, 8000, 1, 18},
      {"PCM 16-bit mono", 1, 8000, 16, 1, 128, 102, 2, 16000, 2, 18},
      {"PCM 16-bit stereo", 2, 44100, 16, 1, 1411, 102, 4, 176400, 4, 18},
      {"MPEG audio", 2, 22050, 16, 0x50, 64, 114, 1, 8000, 1, 30},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir / "audio.avi";
    AVIHandle_S* h = AW_OpenFile(path.c_str());
    ASSERT_NE(h, nullptr);
    AW_Set_Video(h, 64, 48, 25.0, "H264");
    ASSERT_EQ(AW_Set_Audio(h, c.channels, c.rate, c.bits, c.format, c.bitRate), 0);
    std::string block = Frame(7, 3);
    ASSERT_EQ(Write(h, block, 1, 0, kT0), 0);
    ASSERT_EQ(AW_CloseFile(h), 0);
    std::string b = ReadFileBytes(path);
    const size_t p = 220;
    EXPECT_EQ(U32(b, 56), 2u);
    EXPECT_EQ(b.substr(p, 4), "LIST");
    EXPECT_EQ(U32(b, p + 4), c.listSize);
    EXPECT_EQ(b.substr(p + 12, 4), "strh");
    EXPECT_EQ(U32(b, p + 16), 64u);
    EXPECT_EQ(b.substr(p + 20, 4), "auds");
    EXPECT_EQ(U32(b, p + 40), c.scale);
    EXPECT_EQ(U32(b, p + 44), c.byteRate);
    // Length in blocks, rounded down: 7 bytes are 7, 3 and 1 blocks for sizes 1, 2 and 4.
    EXPECT_EQ(U32(b, p + 52), 7u * 4 / (4 * c.scale));
    EXPECT_EQ(U32(b, p + 60), 0xFFFFFFFFu);
    EXPECT_EQ(U32(b, p + 64), c.scale);
    EXPECT_EQ(U32(b, p + 88), c.strfSize);
    EXPECT_EQ(U16(b, p + 92), static_cast<uint32_t>(c.format));
    EXPECT_EQ(U16(b, p + 94), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(U32(b, p + 96), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(U32(b, p + 100), c.byteRate);
    EXPECT_EQ(U16(b, p + 104), c.blockAlign);
    EXPECT_EQ(U16(b, p + 106), static_cast<uint32_t>(c.bits));
    // What comes after the stream lists moves with them, while JUNK shrinks to end at 2036 again:
    // with a list length of 102, e is 330 and JUNK has 1470 bytes.
    const size_t e = p + 8 + c.listSize;
    EXPECT_EQ(U32(b, 16), e - 20);
    EXPECT_EQ(b.substr(e, 4), "LIST");
    EXPECT_EQ(b.substr(e + 228, 4), "JUNK");
    EXPECT_EQ(U32(b, e + 232), 1800 - e);
    // This format has 12 more bytes after the 18 common ones, and their count is stored before
    // them, at p + 108.
    if (c.format == 0x50) {
      EXPECT_EQ(U16(b, p + 108), 12u);
      EXPECT_EQ(U16(b, p + 110), 1u);
      EXPECT_EQ(U32(b, p + 112), 2u);
      EXPECT_EQ(U16(b, p + 116), 576u);
      EXPECT_EQ(U16(b, p + 118), 1u);
    }
    // The 7-byte block: a 16-byte chunk and an index entry of length 7.
    EXPECT_EQ(b.substr(2048, 4), "01wb");
    EXPECT_EQ(U32(b, 2052), 7u);
    EXPECT_EQ(b.substr(2064, 4), "idx1");
    EXPECT_EQ(U32(b, 2068), 16u);
    EXPECT_EQ(b.substr(2072, 4), "01wb");
    EXPECT_EQ(U32(b, 2084), 7u);
  }
}

TEST(AviWriterLayout, SideDataHasNoStreamAndNoIndexEntry) {
  TempDir dir;
  std::string path = dir / "side.avi";
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  AW_Set_Video(h, 64, 48, 25.0, "H264");
  ASSERT_EQ(Write(h, Frame(30, 4), 2, 0, kT0), 0);
  ASSERT_EQ(AW_CloseFile(h), 0);
  std::string b = ReadFileBytes(path);
  EXPECT_EQ(U32(b, 56), 1u);
  EXPECT_EQ(b.substr(2048, 4), "02bt");
  EXPECT_EQ(U32(b, 2052), 30u);
  // The index begins right after the 8 + 30 bytes of the chunk, so side data gets no time chunk
  // either.
  EXPECT_EQ(b.substr(2086, 4), "idx1");
  EXPECT_EQ(U32(b, 2090), 0u);
}

TEST(AviWriterLayout, StartSecondComesFromTheFirstTimeAboveOneSecond) {
  TempDir dir;
  std::string path = dir / "start.avi";
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  AW_Set_Video(h, 64, 48, 25.0, "H264");
  // 500000 µs is below one second and leaves the start second at 0.
  EXPECT_EQ(Write(h, Frame(10, 1), 0, 1, 500000), 0);
  EXPECT_EQ(h->startSecond, 0u);
  // Type 3 writes nothing but still sets the start second.
  uint32_t pos = h->pos;
  EXPECT_EQ(Write(h, Frame(10, 1), 3, 0, kT0), 0);
  EXPECT_EQ(h->pos, pos);
  EXPECT_EQ(h->indexCount, 1);
  EXPECT_EQ(h->startSecond, 1700000000u);
  EXPECT_EQ(Write(h, Frame(10, 1), 0, 0, kT0 + 5000000), 0);
  EXPECT_EQ(h->startSecond, 1700000000u);
  ASSERT_EQ(AW_CloseFile(h), 0);
  std::string b = ReadFileBytes(path);
  EXPECT_EQ(U32(b, 456), 1700000000u);
}

// The file as it stands while the writer is open, i.e. after a crash.
TEST(AviWriterLayout, ProvisionalHeaderKeepsAnUnfinishedFileReadable) {
  TempDir dir;
  std::string path = dir / "open.avi";
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  // Space for the header is reserved at the open as zeros; the declarations then write a
  // provisional header into it.
  std::string before = ReadFileBytes(path);
  ASSERT_EQ(before.size(), 2048u);
  EXPECT_EQ(before, std::string(2048, '\0'));
  ASSERT_EQ(AW_Set_Video(h, 64, 48, 25.0, "H264"), 0);
  ASSERT_EQ(AW_Set_Audio(h, 1, 8000, 16, 1, 128), 0);
  ASSERT_EQ(Write(h, Frame(100, 1), 0, 1, kT0), 0);
  std::string b = ReadFileBytes(path);
  AW_CloseFile(h);
  ASSERT_EQ(b.size(), 2048u);  // the frame still waits in the write cache
  // The RIFF and movi lengths both hold this constant until the close puts in the real ones.
  EXPECT_EQ(U32(b, 4), kAviProvisionalSize);
  // The 0x10 bit is missing, which would say that the file has an index.
  EXPECT_EQ(U32(b, 44), 0x10000u);
  EXPECT_EQ(U32(b, 48), 0u);
  EXPECT_EQ(U32(b, 56), 2u);
  EXPECT_EQ(U32(b, 144), 0u);
  // Two bytes shorter than the finished 102, since strf has 16 bytes here and not 18; the list
  // ends at 220 + 8 + 100 = 328.
  EXPECT_EQ(U32(b, 224), 100u);         // 108-byte audio list
  EXPECT_EQ(U32(b, 220 + 40), 1u);      // S = s = 4 (no PCM rule), scale S / 4
  EXPECT_EQ(U32(b, 220 + 44), 16000u);  // R = bit rate x 125
  EXPECT_EQ(U32(b, 220 + 88), 16u);
  EXPECT_EQ(U32(b, 16), 328u - 20);
  EXPECT_EQ(b.substr(328, 4), "JUNK");  // no INFO list
  EXPECT_EQ(U32(b, 332), 2028u - 328);
  EXPECT_EQ(U32(b, 336), 0u);  // no frame had been written at the last declaration
  EXPECT_EQ(U32(b, 2040), kAviProvisionalSize);
  EXPECT_EQ(b.substr(2044, 4), "movi");
}

// The first two digits of a stream's chunk code are its number in AVI. With two audio tracks
// stream 02 is audio, so the side data code 02bt would name that stream, and bt02 does not; the
// time codes change in the same way.
TEST(AviWriterLayout, OneTrackKeepsTheNamesTwoTracksUseCollisionFreeNames) {
  for (int tracks : {1, 2}) {
    SCOPED_TRACE(tracks);
    TempDir dir;
    std::string path = dir / "tracks.avi";
    AVIHandle_S* h = AW_OpenFile(path.c_str());
    AW_Set_Video(h, 64, 48, 25.0, "H264");
    for (int t = 0; t < tracks; ++t) AW_Set_Audio(h, 1, 8000, 8, 6, 64);
    ASSERT_EQ(Write(h, Frame(8, 1), 0, 1, kT0), 0);                         // 2048: 16 + 24
    ASSERT_EQ(Write(h, Frame(8, 2), 0, 0, kT0 + 1), 0);                     // 2088
    ASSERT_EQ(Write(h, Frame(8, 3), 2, 0, kT0 + 2), 0);                     // 2128
    ASSERT_EQ(Write(h, Frame(8, 4), 1, 0, kT0 + 3), 0);                     // 2144
    // With one track the key value doesn't choose a stream: 1 is written as 01wb and 2 is
    // accepted. With two it is the track number, counted from 0.
    ASSERT_EQ(Write(h, Frame(8, 5), 1, 1, kT0 + 4), 0);                     // 2160
    EXPECT_EQ(Write(h, Frame(8, 6), 1, 2, kT0 + 5), tracks == 1 ? 0 : -1);  // no third track
    ASSERT_EQ(AW_CloseFile(h), 0);
    std::string b = ReadFileBytes(path);
    EXPECT_EQ(b.substr(2048 + 16, 4), tracks == 1 ? "04tm" : "tm04");
    EXPECT_EQ(b.substr(2088 + 16, 4), tracks == 1 ? "03tm" : "tm03");
    EXPECT_EQ(b.substr(2128, 4), tracks == 1 ? "02bt" : "bt02");
    EXPECT_EQ(b.substr(2144, 4), "01wb");
    EXPECT_EQ(b.substr(2160, 4), tracks == 1 ? "01wb" : "02wb");
  }
}

TEST(AviWriterLayout, NinthAudioTrackIsRefused) {
  TempDir dir;
  std::string path = dir / "nine.avi";
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  AW_Set_Video(h, 64, 48, 25.0, "H264");
  for (int t = 0; t < 8; ++t) ASSERT_EQ(AW_Set_Audio(h, 1, 8000, 8, 6, 64), 0);
  EXPECT_EQ(AW_Set_Audio(h, 1, 8000, 8, 6, 64), -1);
  EXPECT_EQ(h->trackCount, 8);
  ASSERT_EQ(AW_CloseFile(h), 0);
  std::string b = ReadFileBytes(path);
  // Eight audio streams and the video stream; the refused ninth isn't counted. The reader has to
  // accept this largest layout.
  EXPECT_EQ(U32(b, 56), 9u);
  AVIHandle_S* r = AR_OpenFile(path.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->trackCount, 8);
  AR_CloseFile(r);
}

TEST(AviWriterGuards, TwoGibGuardRefusesVideoButTakesAudioAndSideData) {
  TempDir dir;
  std::string path = dir / "guard.avi";
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  AW_Set_Video(h, 64, 48, 25.0, "H264");
  AW_Set_Audio(h, 1, 8000, 8, 6, 64);
  // Stand just below the guard: offset + length + 10 MiB reaches 2^31.
  h->pos = h->cacheStart = 0x80000000u - 10485760u - 100u;
  EXPECT_EQ(Write(h, Frame(99, 1), 0, 1, kT0), 0);
  uint32_t pos = h->pos;
  EXPECT_EQ(Write(h, Frame(100, 1), 0, 1, kT0), -1);
  EXPECT_EQ(h->pos, pos);  // no time chunk for the refused frame either
  EXPECT_EQ(h->videoFrames, 1);
  EXPECT_EQ(h->indexCount, 1);
  EXPECT_EQ(Write(h, Frame(100, 2), 1, 0, kT0), 0);
  EXPECT_EQ(Write(h, Frame(100, 3), 2, 0, kT0), 0);
  // The overall size limit, without 32-bit wrap-around.
  h->pos = h->cacheStart = kAviSizeLimit - 150;
  EXPECT_EQ(Write(h, Frame(100, 2), 1, 0, kT0), -1);
  EXPECT_EQ(Write(h, Frame(100, 3), 2, 0, kT0), -1);
  EXPECT_EQ(h->pos, kAviSizeLimit - 150);
  // 0xFFFFFF00 + 1000 is 744 in 32 bits, which would look far below the limit.
  h->pos = h->cacheStart = 0xFFFFFF00u;
  EXPECT_EQ(Write(h, Frame(1000, 3), 2, 0, kT0), -1);
  EXPECT_EQ(h->pos, 0xFFFFFF00u);
  // Do not write out a 4 GiB sparse file: drop the cache and the index first.
  h->pos = h->cacheStart = 2048;
  h->indexCount = 0;
  AW_CloseFile(h);
}

TEST(AviWriterGuards, BadArgumentsAndReaderHandlesAreRefused) {
  TempDir dir;
  std::string path = dir / "args.avi";
  EXPECT_EQ(AW_OpenFile(nullptr), nullptr);
  EXPECT_EQ(AW_OpenFile((dir / "no/such/folder/x.avi").c_str()), nullptr);
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  // This name isn't taken over: compressor stays empty, yet a frame can still be written below.
  AW_Set_Video(h, 64, 48, 25.0, "RGB24");
  EXPECT_EQ(std::string(h->compressor), "");
  EXPECT_EQ(AW_WriteFrame(h, nullptr, 10, 0, 1, kT0, kT0), -1);
  EXPECT_EQ(AW_WriteFrame(h, "x", 0, 0, 1, kT0, kT0), -1);
  EXPECT_EQ(AW_WriteFrame(h, "x", -5, 1, 0, kT0, kT0), -1);
  EXPECT_EQ(AW_WriteFrame(nullptr, "x", 1, 0, 1, kT0, kT0), -1);
  EXPECT_EQ(Write(h, Frame(10, 1), 0, 1, kT0), 0);
  ASSERT_EQ(AW_CloseFile(h), 0);
  EXPECT_EQ(AW_CloseFile(nullptr), 0);

  // Readers and writers share one handle type, so the writer's functions have to tell them apart
  // at run time.
  AVIHandle_S* r = AR_OpenFile(path.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Write(r, Frame(10, 1), 0, 1, kT0), -1);
  EXPECT_EQ(Write(r, Frame(10, 1), 1, 0, kT0), -1);
  EXPECT_EQ(Write(r, Frame(10, 1), 2, 0, kT0), -1);
  EXPECT_EQ(AW_Set_Video(r, 1, 1, 1, "H264"), -1);
  EXPECT_EQ(AW_Set_Audio(r, 1, 8000, 8, 6, 64), -1);
  EXPECT_EQ(AR_CloseFile(r), 0);
}

TEST(AviWriterGuards, OpenFailsWhenEveryCacheSlotIsTaken) {
  TempDir dir;
  std::vector<AVIHandle_S*> open;
  for (int i = 0; i < 20; ++i) {
    AVIHandle_S* h = AW_OpenFile((dir / ("w" + std::to_string(i) + ".avi")).c_str());
    ASSERT_NE(h, nullptr) << i;
    open.push_back(h);
  }
  std::string extra = dir / "extra.avi";
  lunoq::test::TempDir keep;
  std::string existing = keep.Write("existing.avi", "keep me");
  // The refusal has to come before the file is opened for writing, or its contents would be cut to
  // nothing.
  EXPECT_EQ(AW_OpenFile(existing.c_str()), nullptr);
  EXPECT_EQ(ReadFileBytes(existing), "keep me");  // a refused open leaves the file alone
  EXPECT_FALSE(std::filesystem::exists(extra));
  // Every open writer still writes.
  for (AVIHandle_S* h : open) {
    AW_Set_Video(h, 64, 48, 25.0, "H264");
    EXPECT_EQ(Write(h, Frame(10, 1), 0, 1, kT0), 0);
  }
  // One close frees one slot, which the next open can take.
  EXPECT_EQ(AW_CloseFile(open.back()), 0);
  open.pop_back();
  AVIHandle_S* again = AW_OpenFile(extra.c_str());
  // EXPECT, not ASSERT, so the others are still closed after a failure; AW_CloseFile takes the
  // null handle.
  EXPECT_NE(again, nullptr);
  open.push_back(again);
  for (AVIHandle_S* h : open) EXPECT_EQ(AW_CloseFile(h), 0);
}

// A write that fails (file size limit) gives -1, leaves no index entry and
// no partial chunk behind: the frames written before and after read back.
TEST(AviWriterGuards, FailedWritesLeaveNoIndexEntry) {
  TempDir dir;
  std::string path = dir / "full.avi";
  AVIHandle_S* h = AW_OpenFile(path.c_str());
  ASSERT_NE(h, nullptr);
  AW_Set_Video(h, 64, 48, 25.0, "H264");
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the writer
  // can report. It stays ignored after this test.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Lowers the soft limit and keeps the hard one, so the old value can be set again.
  small.rlim_cur = 300000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string big = Frame(200000, 5);
  int ok = 0, failed = 0;
  // Four frames of 200000 bytes go far over the limit of 300000. How many of them fail depends on
  // the cache, so the results are counted.
  for (int i = 0; i < 4; ++i) (Write(h, big, 0, 1, kT0 + i * 40000) == 0 ? ok : failed)++;
  // Must come before the last write and the close, which still have to reach the disk.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_GT(failed, 0);
  EXPECT_EQ(h->indexCount, ok);
  EXPECT_EQ(h->videoFrames, ok);
  // The writer has to go on working after a failure, with this chunk placed right behind the last
  // good one.
  ASSERT_EQ(Write(h, Frame(100, 6), 0, 1, kT0 + 9 * 40000), 0);
  ASSERT_EQ(AW_CloseFile(h), 0);

  AVIHandle_S* r = AR_OpenFile(path.c_str());
  ASSERT_NE(r, nullptr);
  auto frames = avitest::ReadAll(r);
  ASSERT_EQ(frames.size(), static_cast<size_t>(ok + 1));
  EXPECT_EQ(frames.back().data, Frame(100, 6));
  EXPECT_EQ(r->keyCount, ok + 1);
  AR_CloseFile(r);
}

}  // namespace

namespace {

// Writers on several threads open, write and close at the same time; each
// file comes out whole.
TEST(AviWriterGuards, WritersOnSeveralThreads) {
  TempDir dir;
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // -1 stands until a thread has finished its three rounds. Each thread sets its own element, so
  // no lock is needed.
  std::vector<int> results(kThreads, -1);
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&, n] {
      // Each round writes the same file anew, so slots are taken and given back while other
      // threads hold theirs. Eight threads stay within the 20 writers that can be open at once.
      for (int round = 0; round < 3; ++round) {
        std::string path = dir / ("t" + std::to_string(n) + ".avi");
        AVIHandle_S* h = AW_OpenFile(path.c_str());
        if (!h) return;
        AW_Set_Video(h, 64, 48, 25.0, "H264");
        std::string v = Frame(70000, static_cast<char>(n));
        for (int i = 0; i < 20; ++i) Write(h, v, 0, i % 5 == 0, kT0 + i * 40000);
        if (AW_CloseFile(h) != 0) return;
      }
      results[n] = 0;
    });
  }
  for (auto& t : threads) t.join();
  for (int n = 0; n < kThreads; ++n) {
    EXPECT_EQ(results[n], 0) << n;
    AVIHandle_S* r = AR_OpenFile((dir / ("t" + std::to_string(n) + ".avi")).c_str());
    ASSERT_NE(r, nullptr);
    auto frames = avitest::ReadAll(r);
    ASSERT_EQ(frames.size(), 20u);
    // The bytes depend on n, so data from another thread's writer would show here.
    EXPECT_EQ(frames[7].data, Frame(70000, static_cast<char>(n)));
    AR_CloseFile(r);
  }
}

}  // namespace
