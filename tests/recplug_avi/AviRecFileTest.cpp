// The recording library: what the writer writes comes back through the
// reader (and through ffprobe and ffmpeg), unfinished recordings are
// rebuilt and repaired, passwords and extended headers, damaged files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "recplug_avi/AviRecTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace avirectest;
using lunoq::avigen::AviClose;
using lunoq::avigen::AviFixtureOptions;
using lunoq::avigen::AviWrittenFrame;
using lunoq::avigen::WriteRecorderAvi;
using lunoq::test::ReadFileBytes;
using lunoq::test::TempDir;

namespace {

// Fixture for the tests that need real H.264 frames. A skip raised in SetUp keeps the test body
// from running, so the bodies may index SharedFrames() without checking that it holds anything.
// Each test gets its own temporary directory, which lets tests reuse file names freely.
class AviRecFile : public ::testing::Test {
 protected:
  void SetUp() override {
    AviFileSetTrace(false);
    if (SharedFrames().empty()) GTEST_SKIP() << "no H.264 encoder";
  }
  TempDir dir;
};

// Returns the path even when writing failed: the check here is non-fatal, so a failure shows up
// with its error text and the caller carries on to its own assertions. Pass `written` to receive
// the list of frames that a later read is compared against.
std::string Write(const TempDir& dir, const std::string& name, const AviFixtureOptions& o,
                  std::vector<AviWrittenFrame>* written = nullptr) {
  const std::string path = dir / name;
  std::string error;
  EXPECT_TRUE(WriteRecorderAvi(path, o, written, &error)) << error;
  return path;
}

// The written chunks the reader hands out: video, first-track audio, side
// data and alarms, in order.
void ExpectSameChunks(const std::vector<ReadBack>& got, const std::vector<AviWrittenFrame>& written) {
  // The fatal check protects the indexing below. Inside a helper it only returns from the helper,
  // so the calling test still goes on and closes its context.
  ASSERT_EQ(got.size(), written.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, written[i].type);
    EXPECT_EQ(got[i].data, written[i].data);
    // Key flag, time and extra value are compared for video alone; for the other chunk types only
    // type, payload and position in the sequence count.
    if (written[i].type == kAviRecVideo) {
      EXPECT_EQ(got[i].key, written[i].key ? 1 : 0);
      EXPECT_EQ(got[i].time, written[i].time);
      EXPECT_EQ(got[i].extra, 0);
    }
  }
}

TEST_F(AviRecFile, ClosedRecordingsComeBackChunkByChunk) {
  struct Case {
    const char* name;
    AviClose close;
    int tracks;
    bool alarms;
  } cases[] = {{"idx1", AviClose::kIdx1, 1, true},
               {"no idx1", AviClose::kNoIdx1, 1, false},
               {"video only", AviClose::kIdx1, 0, false},
               {"two tracks", AviClose::kIdx1, 2, true},
               {"eight tracks", AviClose::kNoIdx1, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AviFixtureOptions o = Options();
    o.close = c.close;
    o.audioTracks = c.tracks;
    o.alarms = c.alarms;
    std::vector<AviWrittenFrame> written;
    const std::string path = Write(dir, std::string(c.name) + ".avi", o, &written);
    AviFileContext* r = AviFileOpenInput(path.c_str(), 1);
    ASSERT_NE(r, nullptr) << AviFileStrError();
    // The reader has to tell the two ways of closing apart, since both count as finished
    // recordings and must yield the same chunks.
    EXPECT_EQ(AviFileState(r), c.close == AviClose::kIdx1 ? kAviRecStateIdx1 : kAviRecStateNoIdx1);
    EXPECT_EQ(AviFileWidth(r), 176);
    EXPECT_EQ(AviFileHeight(r), 144);
    EXPECT_DOUBLE_EQ(AviFileFps(r), 25.0);
    EXPECT_STREQ(AviFileCompressor(r), "H264");
    EXPECT_EQ(AviFileVideoFrames(r), 50);
    EXPECT_EQ(AviFileAudioTracks(r), c.tracks);
    for (int t = 0; t < c.tracks; ++t) {
      ASSERT_EQ(AviFileSelectTrack(r, t), 0);
      EXPECT_EQ(AviFileAudioFormat(r), 6);
      EXPECT_EQ(AviFileAudioBitrate(r), 64);
      EXPECT_EQ(AviFileAudioRate(r), 8000);
      EXPECT_EQ(AviFileAudioChannels(r), 1);
    }
    // Tracks count from 0, so the track count itself is the first index out of range. For the
    // recording without audio this means that even track 0 is refused.
    EXPECT_EQ(AviFileSelectTrack(r, c.tracks), -1);
    // The loop above left the last track selected. Going back to the first one matches the
    // expectation below, which keeps first-track audio only. The result is ignored because the
    // video-only case has no track to select.
    AviFileSelectTrack(r, 0);
    // With a key frame every 25 frames, 50 frames hold keys at 0 and 25.
    EXPECT_EQ(AviFileKeyCount(r), 2);
    EXPECT_EQ(AviFileAlarmCount(r), c.alarms ? 2 : 0);
    // Durations are whole seconds: frame 49 lies 49 * 40 ms = 1.96 s after the first, and the
    // result is 1, not 2.
    EXPECT_EQ(AviFileDuration(r), 1);
    // Audio of tracks other than the first is passed over.
    std::vector<AviWrittenFrame> expected;
    for (const AviWrittenFrame& f : written)
      if (f.type != kAviRecAudio || f.track == 0) expected.push_back(f);
    // The extended header comes first as its own chunk type.
    std::vector<ReadBack> got = ReadChunks(r);
    // Fatal, because front() and erase() below need at least one chunk.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().type, kAviRecExtendHeader);
    EXPECT_EQ(got.front().data, lunoq::avigen::BuildExtendHeader(o));
    // The extended header is not in the writer's list, so it has to go before the two lists are
    // compared index by index.
    got.erase(got.begin());
    ExpectSameChunks(got, expected);
    AviFileClose(r);
  }
}

TEST_F(AviRecFile, HeaderRegionOfOneTrackAndThePageTableOfMany) {
  // One track: the recorders' layout, page table at 592 inside the JUNK filler.
  AviFixtureOptions o = Options();
  const std::string one = ReadFileBytes(Write(dir, "one.avi", o));
  // Guards the fixed offsets below: substr throws when its start lies past the end of the string.
  ASSERT_GT(one.size(), 2048u);
  EXPECT_EQ(one.substr(88, 4), "wkp2");
  EXPECT_EQ(one.substr(96, 8), "*Extend*");
  // The explicit length 12 is needed because the size field contains zero bytes, which would
  // otherwise end the string early. The size is little-endian 0x4c = 76; with the 8 bytes of tag
  // and size the list covers 448 to 531, so the JUNK chunk must start at 532.
  EXPECT_EQ(one.substr(448, 12), std::string("LIST\x4c\0\0\0INFO", 12));
  EXPECT_EQ(one.substr(532, 4), "JUNK");
  EXPECT_EQ(one.substr(2036, 4), "LIST");
  EXPECT_EQ(one.substr(2044, 4), "movi");
  EXPECT_EQ(one.substr(2048, 4), "07hd");
  uint32_t firstPage = 0;
  // Table entries are 32-bit file offsets, copied out with memcpy because the string data has no
  // alignment guarantee. The first page has to lie beyond the header region, which ends at 2048.
  std::memcpy(&firstPage, one.data() + 592, 4);
  ASSERT_GT(firstPage, 2048u);
  EXPECT_EQ(one.substr(firstPage, 4), "06tp");

  // Several tracks and several pages: the table lies behind the INFO list
  // and reaches no stream list; an unfinished copy is rebuilt from it.
  for (int tracks : {2, 8}) {
    SCOPED_TRACE(tracks);
    AviFixtureOptions m = Options();
    m.audioTracks = tracks;
    // Integer division gives 2048 + 100 = 2148 frames for two tracks and 819 + 100 = 919 for
    // eight.
    m.frames = 4096 * 2 / (tracks + 2) + 100;  // three pages of entries
    m.sideData = false;
    m.audioSamples = 8;
    std::vector<AviWrittenFrame> written;
    const std::string path = Write(dir, "many.avi", m, &written);
    const std::string bytes = ReadFileBytes(path);
    const uint32_t table = AviFilePageTableOffset(tracks);
    // Every audio track adds a 100-byte stream list after the first 348 bytes. One track ends at
    // 448, where the checks above found the INFO list; two end at 548 and eight at 1148.
    const uint32_t listsEnd = 348 + 100 * static_cast<uint32_t>(tracks);
    EXPECT_EQ(bytes.substr(listsEnd, 4), "LIST");
    EXPECT_EQ(bytes.substr(listsEnd + 8, 4), "INFO");
    EXPECT_EQ(bytes.substr(listsEnd + 84, 4), "JUNK");
    // The INFO list takes 84 bytes and the JUNK tag and size another 8, so the table may start 92
    // bytes after the stream lists at the earliest. With eight tracks that is 1148 + 92 = 1240.
    EXPECT_GE(table, listsEnd + 92);
    // The table grows towards the LIST tag of the movi data at 2036, so its last slot has to end
    // there or earlier. More tracks push the start back and leave less room for slots.
    EXPECT_LE(table + 4 * static_cast<uint32_t>(AviFilePageTableSlots(tracks)), 2036u);
    for (int p = 0; p < 2; ++p) {
      uint32_t page = 0;
      std::memcpy(&page, bytes.data() + table + 4 * p, 4);
      ASSERT_GT(page, 2048u);
      EXPECT_EQ(bytes.substr(page, 4), "06tp");
    }
    // Every stream list is intact.
    for (int t = 0; t < tracks; ++t) EXPECT_EQ(bytes.substr(348 + 100 * t + 20, 4), "auds");

    // Same content as the closed file, so the counts the rebuild has to reach are known from the
    // options.
    m.close = AviClose::kUnfinished;
    const std::string open = Write(dir, "many-open.avi", m);
    AviFileContext* r = AviFileOpenInput(open.c_str(), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(AviFileState(r), kAviRecStateRecording);
    EXPECT_EQ(AviFileVideoFrames(r), m.frames);
    // Rounds up, because a started group of 25 frames already has its key frame: 2148 frames give
    // 86 keys and 919 give 37.
    EXPECT_EQ(AviFileKeyCount(r), (m.frames + 24) / 25);
    AviFileClose(r);
  }
}

TEST_F(AviRecFile, FfprobeAndFfmpegReadTheClosedRecording) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg tools missing";
  AviFixtureOptions o = Options();
  std::vector<AviWrittenFrame> written;
  const std::string path = Write(dir, "probe.avi", o, &written);
  auto v = Probe(path);
  EXPECT_EQ(v["streams.stream.0.codec_tag_string"], "H264");
  EXPECT_EQ(v["streams.stream.0.codec_name"], "h264");
  EXPECT_EQ(v["streams.stream.0.width"], "176");
  EXPECT_EQ(v["streams.stream.0.height"], "144");
  EXPECT_EQ(v["streams.stream.0.r_frame_rate"], "25/1");
  EXPECT_EQ(v["streams.stream.1.codec_type"], "audio");
  // A-law is wave format 6, the value the reader reports for these tracks in the test above.
  EXPECT_EQ(v["streams.stream.1.codec_name"], "pcm_alaw");
  // The side data must not surface as a third stream in other players.
  EXPECT_EQ(v.count("streams.stream.2.codec_type"), 0u);

  // The payloads, judged on a copy whose index pages are JUNK to ffmpeg.
  const std::string junked = dir / "junked.avi";
  ASSERT_TRUE(lunoq::avigen::CopyWithPagesAsJunk(path, junked));
  std::vector<std::string> video, audio;
  for (const AviWrittenFrame& f : written) {
    // One hash per written chunk, so the comparison below also catches a frame that is lost,
    // duplicated, split or out of order, not just altered bytes.
    if (f.type == kAviRecVideo) video.push_back(Md5(f.data));
    if (f.type == kAviRecAudio) audio.push_back(Md5(f.data));
  }
  EXPECT_EQ(FrameMd5(junked, 0), video);
  EXPECT_EQ(FrameMd5(junked, 1), audio);
}

TEST_F(AviRecFile, UnfinishedRecordingIsRebuiltAndRepairedInPlace) {
  AviFixtureOptions o = Options();
  o.close = AviClose::kUnfinished;
  o.frames = 1500;  // one page on disk (4096 entries), the rest in the tail
  o.alarms = true;
  std::vector<AviWrittenFrame> written;
  const std::string path = Write(dir, "open.avi", o, &written);
  const std::string before = ReadFileBytes(path);
  // The tag at offset 88 carries the recording state: "wkp1" while it is unfinished, "wkp2" once
  // it is closed. The repair further down is expected to change it.
  EXPECT_EQ(before.substr(88, 4), "wkp1");

  AviFileContext* r = AviFileOpenInput(path.c_str(), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(AviFileVideoFrames(r), 1500);
  // 1500 frames with a key every 25 make 60 keys, the last of them 59 s after the first.
  EXPECT_EQ(AviFileKeyCount(r), 60);
  EXPECT_EQ(AviFileAlarmCount(r), 60);
  EXPECT_GT(AviFileTailEntries(r), 0);
  EXPECT_EQ(AviFileDuration(r), 59);
  std::vector<ReadBack> got = ReadChunks(r);
  got.erase(got.begin());
  ExpectSameChunks(got, written);
  // Opening and reading rebuild the index in memory only. This comparison has to stay ahead of the
  // repair, which does write to the file.
  EXPECT_EQ(ReadFileBytes(path), before) << "reading changes nothing";

  // Repair works on the context that is already open. The file is then closed and opened again, so
  // the checks below judge what reached the disk and not the index still held in memory.
  ASSERT_EQ(AviFileRepair(r), 0) << AviFileStrError();
  AviFileClose(r);
  const std::string after = ReadFileBytes(path);
  EXPECT_EQ(after.substr(88, 4), "wkp2");
  r = AviFileOpenInput(path.c_str(), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(AviFileState(r), kAviRecStateIdx1);
  EXPECT_EQ(AviFileVideoFrames(r), 1500);
  EXPECT_EQ(AviFileKeyCount(r), 60);
  EXPECT_EQ(AviFileAlarmCount(r), 60);
  got = ReadChunks(r);
  got.erase(got.begin());
  ExpectSameChunks(got, written);
  AviFileClose(r);
  if (HaveFfmpeg()) {
    auto v = Probe(path);
    // ffprobe takes nb_frames from the container without decoding, so this checks that the repair
    // also left a correct frame count in the file for other players.
    EXPECT_EQ(v["streams.stream.0.nb_frames"], "1500");
  }
}

TEST_F(AviRecFile, TailOfManyEntriesIsRepairedInPagesThatFit) {
  // A recording whose page table was lost: every entry comes from the scan,
  // more than one page of them; the repair lays them out in whole pages.
  AviFixtureOptions o = Options();
  o.close = AviClose::kUnfinished;
  o.frames = 2100;
  o.sideData = false;
  std::vector<AviWrittenFrame> written;
  const std::string path = Write(dir, "lost.avi", o, &written);
  std::string bytes = ReadFileBytes(path);
  // With one track the table starts at 592. Clearing 1400 bytes wipes 350 slots and stops at 1992,
  // short of the movi list at 2036, so the rest of the header stays usable.
  std::memset(bytes.data() + 592, 0, 1400);
  dir.Write("lost.avi", bytes);

  AviFileContext* r = AviFileOpenInput(path.c_str(), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_GE(AviFileTailEntries(r), 4096);
  ASSERT_EQ(AviFileRepair(r), 0);
  AviFileClose(r);
  const std::string repaired = ReadFileBytes(path);
  // The file had this same damaged header before, so any difference within the first 2048 bytes
  // comes from the repair writing there.
  EXPECT_EQ(repaired.compare(0, 2048, bytes, 0, 2048) == 0, false);
  uint32_t pages[3] = {};
  std::memcpy(pages, repaired.data() + 592, sizeof pages);
  EXPECT_GT(pages[0], 0u);
  EXPECT_GT(pages[1], 0u);
  // The size field is little-endian: bytes 0, 0, 1, 0 read as 0x00010000 = 65536. The explicit
  // length 4 keeps the zero bytes in the expected string.
  EXPECT_EQ(repaired.substr(pages[0] + 4, 4), std::string("\0\0\1\0", 4)) << "a full page is 65536 bytes";
  r = AviFileOpenInput(path.c_str(), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(AviFileVideoFrames(r), 2100);
  EXPECT_EQ(AviFileKeyCount(r), 84);
  AviFileClose(r);
}

// A child process records without end and is killed from outside, so no closing code gets to run.
// The pipe tells the parent when enough has been written; without it the kill could come before
// the file held anything worth reading.
TEST_F(AviRecFile, WriterKilledMidRecordingLeavesEveryCompleteFrame) {
  const std::string path = dir / "killed.avi";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must not leave this block, or it would run the rest of the test a second time. The
  // loop has no exit; only the signal ends it.
  if (child == 0) {
    close(ready[0]);
    AviFileContext* w = AviFileOpenOutput(path.c_str());
    AviFileSetVideo(w, 176, 144, 25, "H264");
    AviFileSetAudio(w, 1, 8000, 16, 6, 64);
    const auto& frames = SharedFrames();
    for (int i = 0;; ++i) {
      // Frames repeat in a fixed cycle and times follow from the index, so the parent can work out
      // what frame i must look like without any data from the child.
      const auto& f = frames[static_cast<size_t>(i) % frames.size()];
      AviFileWriteFrame(w, f.data.data(), static_cast<int>(f.data.size()), kAviRecVideo, f.key, 1000000 + i * 40000);
      const unsigned char audio[320] = {};
      AviFileWriteFrame(w, audio, 320, kAviRecAudio, 0, 0);
      // Sent after frame 2000 and its audio have been handed to the writer. Counting from 0, that
      // makes 2001 video frames, the minimum the parent expects.
      if (i == 2000) (void)!write(ready[1], "x", 1);
    }
  }
  // The parent drops its copy of the write end. If the child dies early, read() then returns 0 and
  // the assertion fails, where an open copy would leave the parent waiting forever.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // SIGKILL cannot be caught, so neither a handler nor a destructor in the child can finish the
  // file.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  ASSERT_TRUE(WIFSIGNALED(status));

  AviFileContext* r = AviFileOpenInput(path.c_str(), 1);
  ASSERT_NE(r, nullptr) << AviFileStrError();
  EXPECT_EQ(AviFileState(r), kAviRecStateRecording);
  const int frames = AviFileVideoFrames(r);
  // Only a lower bound: the child keeps recording between its signal and the kill.
  EXPECT_GE(frames, 2001);
  const std::vector<ReadBack> got = ReadChunks(r);
  int video = 0;
  for (const ReadBack& g : got) {
    if (g.type != kAviRecVideo) continue;
    // Counts video chunks on its own, as audio lies between them. Frame 2000, for example, must
    // carry the time 1000000 + 2000 * 40000 = 81000000.
    const auto& f = SharedFrames()[static_cast<size_t>(video) % SharedFrames().size()];
    ASSERT_EQ(g.data, f.data) << video;
    EXPECT_EQ(g.time, 1000000 + video * 40000);
    ++video;
  }
  // The count from the rebuilt index has to agree with the number of chunks that can really be
  // read, so an incomplete last frame may not be counted.
  EXPECT_EQ(video, frames);
  ASSERT_EQ(AviFileRepair(r), 0);
  AviFileClose(r);
  r = AviFileOpenInput(path.c_str(), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(AviFileVideoFrames(r), frames);
  AviFileClose(r);
}

TEST_F(AviRecFile, StandardAviAndDamagedRecordingsAreRefusedOrReadSafely) {
  // A plain AVI of ffmpeg's: no state tag, so no recording.
  if (HaveFfmpeg()) {
    const std::string plain = dir / "plain.avi";
    lunoq::test::CommandOutput("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v mpeg4 " +
                               Quote(plain) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(plain));
    AviFileSetError(0);
    EXPECT_EQ(AviFileOpenInput(plain.c_str(), 1), nullptr);
    EXPECT_FALSE(AviFileIsEncrypted(plain.c_str()));
    // Room for 16 password characters and the closing zero.
    char pw[17];
    EXPECT_FALSE(AviFileReadStoredPassword(plain.c_str(), pw));
  }
  AviFixtureOptions o = Options();
  const std::string good = Write(dir, "good.avi", o);
  using lunoq::avigen::AviDamage;
  // Damage to the state tag or the header structure makes opening fail. Damage to the index or to
  // the chunk data still opens, and the reader has to cope with it.
  struct Case {
    AviDamage damage;
    bool opens;
  } cases[] = {{AviDamage::kTruncateHalf, true},   {AviDamage::kBadStateTag, false},
               {AviDamage::kHugeHdrl, false},      {AviDamage::kPageTableGarbage, true},
               {AviDamage::kBadKeyIndex, true},    {AviDamage::kZeroedHeader, false},
               {AviDamage::kHugeChunkLength, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.damage));
    const std::string bad = dir / "bad.avi";
    ASSERT_TRUE(lunoq::avigen::DamageCopy(good, bad, c.damage));
    const std::string before = ReadFileBytes(bad);
    AviFileContext* r = AviFileOpenInput(bad.c_str(), 1);
    EXPECT_EQ(r != nullptr, c.opens) << AviFileStrError();
    if (r) {
      // Reading ends: every call moves on or reports the end.
      std::vector<unsigned char> chunk(1 << 20);
      // A return of 0 means a chunk was passed over, so only a negative value ends the loop. The
      // limit turns a reader that stands still into a failed test instead of a hang.
      int calls = 0;
      int type, key;
      int64_t t, e;
      while (calls < 10000 && AviFileReadChunk(r, chunk.data(), 1 << 20, &type, &key, &t, &e) >= 0) ++calls;
      EXPECT_LT(calls, 10000);
      AviFileSeekStart(r);
      int64_t reached = 0;
      // Neither the result nor the time reached is checked, since the damage decides whether a
      // seek can succeed. What matters is that the seek and the key frame steps after it come to
      // an end.
      AviFileSeekTime(r, o.startTime + 500000, &reached);
      while (AviFileForwardKeyFrame(r, chunk.data(), 1 << 20, &type, &key, &t, &e) > 0) {
      }
      AviFileClose(r);
    }
    // Compared after closing, so that a write made by AviFileClose would be noticed as well.
    EXPECT_EQ(ReadFileBytes(bad), before) << "a damaged file stays as it was";
  }
  // A read-only recording does not open (write access is asked for).
  const std::string ro = dir / "ro.avi";
  std::filesystem::copy_file(good, ro);
  chmod(ro.c_str(), 0444);
  // Root may write to the file whatever its mode says, so the refusal can only be tested as
  // another user.
  if (geteuid() != 0) {
    EXPECT_EQ(AviFileOpenInput(ro.c_str(), 1), nullptr);
    EXPECT_EQ(AviFileError(), AVI_ERR_OPEN);
  }
}

// Key frames lie one second apart, at 0, 1, 2 and 3 s from the start time, and the steps and seeks
// below are measured against these four times.
TEST_F(AviRecFile, KeyFrameStepsAndSeeks) {
  AviFixtureOptions o = Options();
  o.frames = 100;
  const std::string path = Write(dir, "keys.avi", o);
  AviFileContext* r = AviFileOpenInput(path.c_str(), 1);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(AviFileKeyCount(r), 4);
  std::vector<unsigned char> buffer(1 << 20);
  int type = 0, key = 0;
  int64_t time = 0, extra = 0;
  std::vector<int64_t> forward;
  while (AviFileForwardKeyFrame(r, buffer.data(), 1 << 20, &type, &key, &time, &extra) > 0) forward.push_back(time);
  const int64_t s = o.startTime;
  EXPECT_EQ(forward, (std::vector<int64_t>{s, s + 1000000, s + 2000000, s + 3000000}));
  std::vector<int64_t> backward;
  while (AviFileBackwardKeyFrame(r, buffer.data(), 1 << 20, &type, &key, &time, &extra) > 0) backward.push_back(time);
  // The forward steps ended on the last key frame. Stepping back starts from there and does not
  // return it again, so 3 s is missing from the list.
  EXPECT_EQ(backward, (std::vector<int64_t>{s + 2000000, s + 1000000, s}));

  // A seek lands on the last key frame at or before the target: 1.5 s goes back to 1 s, and 9 s,
  // past the end, gives the last key at 3 s.
  struct Seek {
    int64_t target;
    int64_t reached;
  } seeks[] = {{s + 1000000, s + 1000000}, {s + 1500000, s + 1000000}, {s + 9000000, s + 3000000}, {s, s}};
  for (const Seek& k : seeks) {
    int64_t reached = -1;
    ASSERT_EQ(AviFileSeekTime(r, k.target, &reached), 0);
    EXPECT_EQ(reached, k.reached);
    // The read that follows a seek has to return that very key frame, so decoding can start with
    // it.
    ASSERT_GT(AviFileReadChunk(r, buffer.data(), 1 << 20, &type, &key, &time, &extra), 0);
    EXPECT_EQ(time, k.reached);
    EXPECT_EQ(key, 1);
  }
  // A chunk longer than the caller's buffer is passed over, never overrun.
  AviFileSeekFirstKey(r);
  // The return of 0 sets an overlong chunk apart from the end of the file, which is negative.
  // Loops that read to the end therefore have to go on after a 0.
  EXPECT_EQ(AviFileReadChunk(r, buffer.data(), 10, &type, &key, &time, &extra), 0);
  AviFileClose(r);

  // Without key frames: no seek, duration 0.
  AviFixtureOptions none = Options();
  std::vector<lunoq::datgen::EncodedFrame> inter(1, SharedFrames()[1]);
  // The options hold only a pointer, so `inter` must stay alive until Write has run.
  none.encoded = &inter;
  none.frames = 5;
  r = AviFileOpenInput(Write(dir, "nokeys.avi", none).c_str(), 1);
  ASSERT_NE(r, nullptr);
  int64_t reached = 7;
  EXPECT_EQ(AviFileSeekTime(r, 0, &reached), -1);
  EXPECT_EQ(AviFileDuration(r), 0);
  AviFileClose(r);
}

TEST_F(AviRecFile, StoredPasswordAndExtendedHeader) {
  // Points the program directory at the empty test directory, so settings on the machine cannot
  // change the block key. The Player.ini written further down lands in the same place, which is
  // why the cases with the default key have to come first.
  lunoq::test::ScopedEnv noProgramDir("LUNOQ_PROGRAM_DIR", dir.Path().c_str());
  struct Case {
    const char* password;
    const char* expect;  // null: not encrypted
  } cases[] = {{"", nullptr}, {"abc123", "abc123"}, {"0123456789abcdef", "0123456789abcdef"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    AviFixtureOptions o = Options();
    o.password = c.password;
    o.frames = 5;
    const std::string path = Write(dir, "pw.avi", o);
    EXPECT_EQ(AviFileIsEncrypted(path.c_str()), c.expect != nullptr);
    char out[17];
    // Filled with a visible character first, so the zero bytes checked below must have been
    // written by the call. For a 6-character password these are bytes 6 to 16.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(AviFileReadStoredPassword(path.c_str(), out), c.expect != nullptr);
    if (!c.expect) continue;
    EXPECT_STREQ(out, c.expect);
    // The '/' filler becomes zero bytes up to byte 16.
    for (size_t i = std::strlen(c.expect); i < 17; ++i) EXPECT_EQ(out[i], '\0');
  }
  // A block key changed in the setting no longer deciphers the recorders' block.
  dir.Write("Player.ini", "[CONFIG]\nPasswordBlockKey=ABCDEFGHIJKLMNOP\n");
  AviFixtureOptions o = Options();
  o.password = "abc123";
  o.frames = 5;
  const std::string path = Write(dir, "pw2.avi", o);
  char out[17] = {};
  // The call still succeeds: the result says that a password is stored, not that the key was the
  // right one. With the wrong key the text merely comes out different.
  ASSERT_TRUE(AviFileReadStoredPassword(path.c_str(), out));
  EXPECT_STRNE(out, "abc123");

  // Without "*Extend*" the extension block itself is the payload.
  AviFixtureOptions plain = Options();
  plain.extendHeader = false;
  plain.frames = 5;
  AviFileContext* r = AviFileOpenInput(Write(dir, "noext.avi", plain).c_str(), 1);
  ASSERT_NE(r, nullptr);
  AviFileInfo info{};
  unsigned char payload[400];
  // The fill pattern shows how far the call writes. With a length of 128, bytes 0 to 127 belong to
  // the payload and byte 128 must still hold the pattern.
  std::memset(payload, 0xAB, sizeof payload);
  // Starts at -1 so that the expected 0 can only come from the call.
  int32_t offset = -1;
  AviFileReadExtendHeader(r, &info, payload, sizeof payload, &offset);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(info.extendLength, 128);
  EXPECT_EQ(payload[0], 0);
  EXPECT_EQ(payload[128], 0xAB);
  AviFileClose(r);
}

// The texts are compared exactly, spelling included. Code 14 lies past the known codes and gets
// the general text.
TEST(AviRecErrors, TextsOfTheErrorCodes) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{0, "avicore_special - No Error"},
               {1, "avicore_special - AVI file size limit reached"},
               {9, "avicore_special - Not an AVI file"},
               {13, "avicore_special - operation needs an index"},
               {14, "avicore_special - Unkown Error"}};
  for (const Case& c : cases) {
    AviFileSetError(c.code);
    EXPECT_STREQ(AviFileStrError(), c.text);
  }
  AviFileSetError(AVI_ERR_OPEN);
  // rfind with position 0 tests for a prefix. Only the beginning is fixed here, since this message
  // continues after the dash.
  EXPECT_EQ(std::string(AviFileStrError()).rfind("avicore_special - Error opening AVI file - ", 0), 0u);
  // The limit lies above the signed 32-bit range, so code that keeps it in an int would see a
  // negative number.
  EXPECT_EQ(AviFileMaxBytes(), 0xFEFFF7FFu);
}

// Uses no encoder and so no fixture: ten zero bytes pass as a frame because the writer stores
// payloads without looking into them. Trace output has to be switched off here by hand.
TEST(AviRecWriter, RefusesWhatTheFormatCannotHold) {
  AviFileSetTrace(false);
  TempDir dir;
  AviFileContext* w = AviFileOpenOutput((dir / "w.avi").c_str());
  ASSERT_NE(w, nullptr);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(AviFileSetAudio(w, 1, 8000, 16, 6, 64), 0);
  EXPECT_EQ(AviFileSetAudio(w, 1, 8000, 16, 6, 64), -1) << "a ninth track";
  const unsigned char frame[10] = {};
  EXPECT_EQ(AviFileWriteFrame(w, frame, 10, 9, 0, 0), -1) << "unknown type";
  // Has to come before the next call, which relies on a frame having been written already.
  EXPECT_EQ(AviFileWriteFrame(w, frame, 10, kAviRecVideo, 1, 0), 0);
  const unsigned char ext[352] = {};
  EXPECT_EQ(AviFileSetExtendHeader(w, ext, 352), -1) << "after the first frame";
  EXPECT_EQ(AviFileClose(w), 0);
  AviFileContext* r = AviFileOpenInput((dir / "w.avi").c_str(), 1);
  ASSERT_NE(r, nullptr);
  // A context opened for reading refuses to write, and the error code names the missing permission
  // rather than a failed write.
  EXPECT_EQ(AviFileWriteFrame(r, frame, 10, kAviRecVideo, 1, 0), -1);
  EXPECT_EQ(AviFileError(), AVI_ERR_NOT_PERM);
  EXPECT_EQ(AviFileBytesWritten(r), 0);
  AviFileClose(r);
  EXPECT_EQ(AviFileClose(nullptr), 0);
}

}  // namespace
