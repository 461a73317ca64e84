// A .dat recording put together byte by byte at the offsets the recorder's
// layout gives, without our writer or the reader's structures, and read
// through the reader and through the plug-in: a misreading the writer and
// the reader share cannot hide here.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "recplug_dat/DatPluginFixtures.h"
#include "datcore/recRead.h"

using namespace lunoq::test;

namespace {

constexpr int64_t kStartSecond = 1694773230;  // 2023-09-15 10:20:30 UTC
constexpr int64_t kStart = kStartSecond * 1000000;

class Bytes {
 public:
  explicit Bytes(size_t size) : m_bytes(size, 0) {}
  void U32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
  }
  void I64(size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) m_bytes.at(at + i) = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  }
  void Text(size_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) m_bytes.at(at + i) = static_cast<uint8_t>(s[i]);
  }
  void Data(size_t at, const std::vector<uint8_t>& d) {
    for (size_t i = 0; i < d.size(); ++i) m_bytes.at(at + i) = d[i];
  }
  void Byte(size_t at, uint8_t v) { m_bytes.at(at) = v; }
  void Save(const std::string& path) const {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
  }

 private:
  std::vector<uint8_t> m_bytes;
};

struct Chunk {
  const char* code;
  int64_t time;
  std::vector<uint8_t> payload;
};

// Four video chunks, two of them key frames, on the full layout: the file
// header at 0, the video block at 136, the audio block at 216, the index
// area at 480 (40-byte entries), the extended block at 0x501E0 and the
// chunk chain from 0x50400, each chunk a 48-byte header and its payload.
const std::vector<Chunk>& Chunks() {
  static const std::vector<Chunk> chunks = {
      {"00db", kStart, {0, 0, 0, 1, 0x65, 0x11, 0x12, 0x13}},
      {"00dc", kStart + 40000, {0, 0, 0, 1, 0x41, 0x21}},
      {"00db", kStart + 1000000, {0, 0, 0, 1, 0x65, 0x31, 0x32, 0x33, 0x34}},
      {"00dc", kStart + 1040000, {0, 0, 0, 1, 0x41, 0x41, 0x42}},
  };
  return chunks;
}

std::string WriteHandMade(const std::string& path) {
  constexpr size_t kFirstChunk = 0x50400;
  size_t end = kFirstChunk;
  for (const Chunk& c : Chunks()) end += 48 + c.payload.size();
  Bytes f(end);
  // File header.
  f.U32(8, 0x574A5932);  // the extended block is present
  f.U32(12, static_cast<uint32_t>(end));
  f.U32(16, 0);  // closed
  f.U32(20, 2);  // index entries
  f.U32(24, 4);  // video frames
  f.U32(36, 136);
  f.U32(40, 216);
  f.U32(44, 284);
  f.U32(48, 480);
  f.U32(52, kFirstChunk);
  f.I64(56, Chunks().front().time);
  f.I64(64, Chunks().back().time);
  // Video block: 176 x 144 at 25 per second, H.264; audio block: no audio.
  f.U32(136, 176);
  f.U32(140, 144);
  f.U32(144, 25);
  f.U32(152, 0);
  f.U32(216, 0);
  // Extended block: the five terminal texts, flags and the channel.
  const size_t ext = 0x501E0;
  f.Text(ext, "hand-made");
  f.Text(ext + 36, "second");
  f.Text(ext + 96, "plate 42");
  f.Byte(ext + 124, 0);
  f.Byte(ext + 125, 3);
  // The chunk chain and the index entries of its key frames.
  size_t at = kFirstChunk, previous = 0;
  uint32_t videoFrames = 0, entries = 0;
  for (const Chunk& c : Chunks()) {
    const size_t next = at + 48 + c.payload.size();
    f.Text(at, c.code);
    f.U32(at + 4, static_cast<uint32_t>(previous));
    f.U32(at + 8, static_cast<uint32_t>(next));
    f.U32(at + 16, static_cast<uint32_t>(c.payload.size()));
    f.I64(at + 24, c.time);
    f.Data(at + 48, c.payload);
    if (std::string(c.code) == "00db") {
      const size_t entry = 480 + 40 * entries++;
      f.Text(entry, "00db");
      f.U32(entry + 4, videoFrames);
      f.U32(entry + 8, static_cast<uint32_t>(at));
      f.I64(entry + 16, c.time);
    }
    ++videoFrames;
    previous = at;
    at = next;
  }
  f.Save(path);
  return path;
}

}  // namespace

TEST(HandMadeDat, TheReaderFollowsTheLayout) {
  TempDir dir;
  const std::string path = WriteHandMade(dir / "hand.dat");
  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  EXPECT_TRUE(r.IsClosed());
  EXPECT_FALSE(r.IsEncrypted());
  EXPECT_EQ(r.IndexCount(), 2);
  EXPECT_EQ(r.Header().llStartTime, kStart);
  EXPECT_EQ(r.VideoBlock().dwWidth, 176u);
  EXPECT_EQ(r.VideoBlock().dwHeight, 144u);
  ASSERT_TRUE(r.HasExtInfo());
  EXPECT_EQ(r.ExtInfo().byChannel, 3);
  EXPECT_STREQ(r.ExtInfo().szText1, "hand-made");

  std::vector<uint8_t> buffer(dat::kMaxPayload);
  DatChunk c;
  c.pData = buffer.data();
  c.nCapacity = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(r.Position(kDatPositionBegin), kDatOk);
  for (size_t i = 0; i < Chunks().size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      ASSERT_EQ(r.ReadNextHeader(), kDatOk);
    }
    ASSERT_EQ(r.ReadPayload(&c), kDatOk);
    EXPECT_EQ(c.nKind, kDatChunkVideo);
    EXPECT_EQ(c.bKey, std::string(Chunks()[i].code) == "00db");
    EXPECT_EQ(c.llTime, Chunks()[i].time);
    EXPECT_EQ(std::vector<uint8_t>(c.pData, c.pData + c.nLength), Chunks()[i].payload);
  }
  EXPECT_NE(r.ReadNextHeader(), kDatOk) << "the chain ends at the data end";
  // A time between the key frames lands on the first; one after the second on the second.
  ASSERT_EQ(r.SeekKeyFrameToTime(kStart + 500000), kDatOk);
  ASSERT_EQ(r.ReadPayload(&c), kDatOk);
  EXPECT_EQ(c.llTime, kStart);
  ASSERT_EQ(r.SeekKeyFrameToTime(kStart + 1020000), kDatOk);
  ASSERT_EQ(r.ReadPayload(&c), kDatOk);
  EXPECT_EQ(c.llTime, kStart + 1000000);
}

TEST(HandMadeDat, ThePluginReadsItAsTheRecorderWroteIt) {
  ASSERT_TRUE(DatPlugin().Loaded()) << DatPlugin().Error() << DatPlugin().Missing();
  TempDir dir;
  const std::string path = WriteHandMade(dir / "hand.dat");
  AVFILEHANDLE h = OpenDat(path);
  ASSERT_NE(h, nullptr);
  AVFILEFileInfo_S info{};
  ASSERT_EQ(Dat().AVFILE_FEGetFileInfo(h, &info), 0);
  EXPECT_EQ(int64_t{info.llFirstTime}, kStart);
  EXPECT_EQ(int64_t{info.llLastTime}, (kStartSecond + 1) * 1000000);
  EXPECT_EQ(info.nDuration, 1000);
  EXPECT_EQ(info.nChannel, 3);
  EXPECT_EQ(info.stStart.wHour, 10);
  EXPECT_EQ(info.stStart.wMinute, 20);
  EXPECT_EQ(info.stStart.wSecond, 30);
  AVFILEVideoParam_S video{};
  ASSERT_EQ(Dat().AVFILE_FEGetVideoParam(h, &video), 0);
  EXPECT_EQ(video.nWidth, 176);
  EXPECT_EQ(video.nHeight, 144);
  EXPECT_STREQ(video.szCodec, "H264");
  AVFILETerminalInfo_S terminal{};
  ASSERT_EQ(Dat().AVFILE_FEGetTerminalInfo(h, &terminal), 0);
  EXPECT_STREQ(terminal.szText[0], "hand-made");
  EXPECT_STREQ(terminal.szText[1], "second");
  EXPECT_STREQ(terminal.szText[4], "plate 42");

  const ReadResult read = ReadAllFrames(h);
  ASSERT_EQ(read.frames.size(), Chunks().size());
  for (size_t i = 0; i < Chunks().size(); ++i) {
    SCOPED_TRACE(i);
    const bool key = std::string(Chunks()[i].code) == "00db";
    EXPECT_EQ(read.frames[i].kind, key ? AVFILE_FRAME_VIDEO_KEY : AVFILE_FRAME_VIDEO);
    EXPECT_EQ(read.frames[i].time, Chunks()[i].time);
    EXPECT_EQ(read.frames[i].data, Chunks()[i].payload);
  }
  // A seek between the key frames reads on from the earlier one.
  ASSERT_EQ(Dat().AVFILE_FESeekIFrame(h, kStart + 1020000), 0);
  AVFILEFrame_S f{};
  ASSERT_EQ(Dat().AVFILE_FEReadFrame(h, &f, nullptr), 0);
  EXPECT_EQ(f.nFrameType, AVFILE_FRAME_VIDEO_KEY);
  EXPECT_EQ(f.llTime, kStart + 1000000);
  EXPECT_EQ(Dat().AVFILE_FECloseFile(h), 0);
}
