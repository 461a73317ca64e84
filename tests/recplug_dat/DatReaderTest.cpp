// CRecReader over recordings from our writer: round trip, index rules,
// repair of unclosed files, key-frame positioning and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "recplug_common/PasswordBlock.h"
#include "datcore/recRead.h"
#include "recplug_dat/DatFixtures.h"

using namespace lunoq::test;
using namespace lunoq::datgen;

namespace {

// Holds a copy of the payload rather than a pointer into the read buffer, so a chunk stays valid
// after the reader has moved on.
struct ReadChunk {
  int kind;
  bool key;
  int64_t time;
  std::vector<uint8_t> data;
};

// Every chunk from the first key frame to the end of the chain, and the
// result that ended the walk.
std::vector<ReadChunk> ReadAll(CRecReader& r, int* endResult) {
  std::vector<ReadChunk> chunks;
  // One buffer of the largest payload size serves the whole walk and is overwritten by each
  // ReadPayload call.
  std::vector<uint8_t> buffer(dat::kMaxPayload);
  DatChunk c;
  c.pData = buffer.data();
  c.nCapacity = static_cast<uint32_t>(buffer.size());
  int result = kDatOk;
  for (;;) {
    // The payload is read before the next header because Open already leaves the reader on the
    // first key frame. Calling ReadNextHeader first would lose that chunk.
    result = r.ReadPayload(&c);
    if (result != kDatOk) break;
    chunks.push_back({c.nKind, c.bKey, c.llTime, std::vector<uint8_t>(c.pData, c.pData + c.nLength)});
    result = r.ReadNextHeader();
    if (result != kDatOk) break;
  }
  // The loop leaves only on a result other than kDatOk, so the caller can tell a normal end
  // (kDatEndOfData) from damage (kDatReadFailed). A caller may pass null if it does not care.
  if (endResult) *endResult = result;
  return chunks;
}

// A recording of fake frames with key frames at the given times (a
// non-key frame 1 s after each).
std::string WriteKeyTimes(const TempDir& dir, const std::string& name, const std::vector<int64_t>& keys,
                          bool unclosed = false) {
  CDatWriter w;
  DatWriterOptions o;
  o.audioCodec = dat::kAudioNone;
  o.leaveUnclosed = unclosed;
  const std::string path = dir / name;
  // EXPECT is used here and below because the fatal ASSERT macros return without a value and so do
  // not compile in a function that returns a string.
  EXPECT_TRUE(w.Open(path, o));
  // A start code, one NAL type byte and zeros: enough for the writer, but not a decodable picture.
  // Key and non-key frames share these bytes, so only the last argument of WriteVideo tells them
  // apart.
  const uint8_t payload[64] = {0, 0, 0, 1, 0x65};
  for (int64_t t : keys) {
    EXPECT_TRUE(w.WriteVideo(payload, sizeof payload, t, true));
    // Times are in microseconds. This extra frame puts the end of the recording 1 s after the last
    // key frame, which the seek test relies on for its "after the end" case.
    EXPECT_TRUE(w.WriteVideo(payload, sizeof payload, t + 1000000, false));
  }
  EXPECT_TRUE(w.Close());
  return path;
}

}  // namespace

TEST(DatReader, RoundTripGivesBackEveryChunkAndH264Decodes) {
  TempDir dir;
  SampleRecording s = SmallSample(2);
  CDatWriter probe;  // the chunk list the writer produces, for comparison
  const std::string path = dir / "rec.dat";
  ASSERT_TRUE(probe.Open(path, s.options));
  // Write the same recording chunk by chunk so that the written list is known.
  const auto& frames = SharedFrames();
  for (int i = 0; i < 50; ++i) {
    // 40000 us per frame is 25 frames a second, so the 50 frames run from 0 to 1.96 s.
    const int64_t t = s.startTime + i * 40000;
    ASSERT_TRUE(probe.WriteVideo(frames[i].data.data(), frames[i].data.size(), t, frames[i].key));
    auto a = MakeG711Frame(dat::kAudioG711A, 320, i, true);
    ASSERT_TRUE(probe.WriteAudio(a.data(), a.size(), t));
    // Gives two side data chunks, at i = 0 and i = 25, each stored after the video and audio chunk
    // of the same time.
    if (i % 25 == 0) {
      RecorderSideSample side;
      side.time = t;
      side.hasGps = true;
      side.latitude = 22.5;
      side.longitude = 114.0;
      auto b = BuildRecorderSideBlock(side);
      ASSERT_TRUE(probe.WriteSideData(b.data(), b.size(), t));
    }
  }
  ASSERT_TRUE(probe.Close());

  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  EXPECT_TRUE(r.IsClosed());
  // The index has one entry per key frame, not per chunk.
  EXPECT_EQ(r.IndexCount(), 2);
  EXPECT_EQ(r.Header().llStartTime, s.startTime);
  // The end time is the time of the last chunk, 49 * 40000 = 1960000 us after the start. The
  // duration of the last frame is not added.
  EXPECT_EQ(r.Header().llEndTime, s.startTime + 49 * 40000);
  EXPECT_EQ(r.VideoBlock().dwWidth, 160u);
  EXPECT_EQ(r.AudioBlock().dwCodec, dat::kAudioG711A);
  int end = 0;
  auto chunks = ReadAll(r, &end);
  EXPECT_EQ(end, kDatEndOfData);
  // Must be fatal: the loop below uses the same index for both lists and would run past the end of
  // the shorter one.
  ASSERT_EQ(chunks.size(), probe.Chunks().size());
  std::string h264;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const WrittenChunk& w = probe.Chunks()[i];
    EXPECT_EQ(chunks[i].time, w.time) << i;
    EXPECT_EQ(chunks[i].data.size(), w.length) << i;
    // Translates the writer's chunk code into the reader's kind. Whatever is neither video nor
    // audio is expected to come back as side data.
    const int kind = dat::IsVideoCode(w.code)               ? kDatChunkVideo
                     : dat::CodeIs(w.code, dat::kCodeAudio) ? kDatChunkAudio
                                                            : kDatChunkSideData;
    EXPECT_EQ(chunks[i].kind, kind) << i;
    EXPECT_EQ(chunks[i].key, dat::CodeIs(w.code, dat::kCodeKeyVideo)) << i;
    // Video payloads joined in file order form a raw H.264 stream that the tools below can read
    // without a container.
    if (kind == kDatChunkVideo) h264.append(chunks[i].data.begin(), chunks[i].data.end());
  }
  // An outside decoder judges the video payloads.
  const std::string es = dir.Write("video.h264", h264);
  EXPECT_EQ(RunCommand("ffmpeg -v error -xerror -f h264 -i '" + es + "' -f null - 2>'" + (dir / "ffmpeg.err") + "'"), 0)
      << ReadFileBytes(dir / "ffmpeg.err");
  // Checked as well as the exit code, so that a decoding complaint fails the test even if ffmpeg
  // still ends with 0.
  EXPECT_EQ(ReadFileBytes(dir / "ffmpeg.err"), "");
  const std::string count = dir / "count.txt";
  // -count_frames makes ffprobe decode the stream and count the frames it gets, and csv=p=0 prints
  // the bare number, which std::stoi can then parse.
  ASSERT_EQ(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                       "-of csv=p=0 -f h264 '" +
                       es + "' > '" + count + "'"),
            0);
  EXPECT_EQ(std::stoi(ReadFileBytes(count)), 50);

  // Past the end the reader says so until it is positioned again.
  std::vector<uint8_t> buffer(dat::kMaxPayload);
  DatChunk c;
  c.pData = buffer.data();
  c.nCapacity = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(r.ReadPayload(&c), kDatEndOfData);
  EXPECT_EQ(r.ReadNextHeader(), kDatEndOfData);
  ASSERT_EQ(r.Position(kDatPositionBegin), kDatOk);
  ASSERT_EQ(r.ReadPayload(&c), kDatOk);
  // Position goes back to the first key frame and also lifts the end state, so the first chunk can
  // be read a second time.
  EXPECT_TRUE(c.bKey);
  EXPECT_EQ(c.llTime, s.startTime);
}

TEST(DatReader, SampleRecordingCarriesTerminalTextsAndChannel) {
  TempDir dir;
  SampleRecording s = SmallSample(1);
  s.options.channel = 5;
  // The option array counts from 0 and the stored fields from 1: texts[0] comes back as szText1
  // and texts[4] as szText5.
  s.options.texts[0] = "vehicle-A";
  s.options.texts[4] = "device-9";
  const std::string path = WriteSample(dir, "r.dat", s);
  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  ASSERT_TRUE(r.HasExtInfo());
  EXPECT_EQ(r.ExtInfo().byChannel, 5);
  EXPECT_STREQ(r.ExtInfo().szText1, "vehicle-A");
  EXPECT_STREQ(r.ExtInfo().szText5, "device-9");
  EXPECT_FALSE(r.IsEncrypted());

  // ReadFileFacts is static and takes a path, so it needs no open reader. It has to report the
  // same extended information as Open did.
  DatFileFacts facts;
  ASSERT_TRUE(CRecReader::ReadFileFacts(path.c_str(), &facts));
  EXPECT_TRUE(facts.bHasExtInfo);
  EXPECT_EQ(facts.ext.byChannel, 5);
}

TEST(DatReader, IndexCountMustLieBetweenOneAnd8192) {
  struct Case {
    uint32_t count;
    bool opens;
  } cases[] = {{0, false}, {1, true}, {2, true}, {8192, true}, {8193, false}, {0xFFFFFFFF, false}};
  TempDir dir;
  const std::string base = WriteSample(dir, "base.dat", SmallSample(2));
  for (const Case& c : cases) {
    const std::string path = dir / ("c" + std::to_string(c.count) + ".dat");
    // Each case patches its own fresh copy, so one count never carries over into the next case.
    dir.Write("c" + std::to_string(c.count) + ".dat", ReadFileBytes(base));
    PatchFile(path, offsetof(dat::DatFileHeader, dwIndexCount), &c.count, 4);
    CRecReader r;
    // Only the range of the count decides here. The base file has two key frames, yet counts of 1
    // and 8192 must open too, while 0 and 8193 lie just outside the limits.
    EXPECT_EQ(r.Open(path.c_str()), c.opens) << c.count;
    EXPECT_EQ(r.IsOpen(), c.opens);
  }
}

TEST(DatReader, UnclosedFileIsRepairedOnOpen) {
  TempDir dir;
  SampleRecording s = SmallSample(3);
  s.options.leaveUnclosed = true;
  const std::string path = WriteSample(dir, "open.dat", s);
  {
    DatFileFacts before;
    ASSERT_TRUE(CRecReader::ReadFileFacts(path.c_str(), &before));
    // Makes sure the file really is unclosed before the repair. Without these checks the test
    // would also pass on a file that needed none.
    ASSERT_EQ(before.header.dwCloseMarker, dat::kCloseMarkerOpen);
    ASSERT_EQ(before.header.llEndTime, 0);
  }
  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  EXPECT_TRUE(r.IsClosed());
  EXPECT_EQ(r.IndexCount(), 3);
  // Three seconds give 75 frames numbered 0 to 74, so the last one lies 74 * 40000 = 2960000 us
  // after the start.
  EXPECT_EQ(r.Header().llEndTime, s.startTime + (75 - 1) * 40000);
  r.Close();

  // The facts are read from the path again after Close, which shows that the repair reached the
  // disk and not just the reader's memory.
  DatFileFacts after;
  ASSERT_TRUE(CRecReader::ReadFileFacts(path.c_str(), &after));
  EXPECT_EQ(after.header.dwCloseMarker, 0u);
  EXPECT_EQ(after.header.llEndTime, s.startTime + 74 * 40000);
  // Counts video frames only. The sample also holds audio chunks, which would push the number
  // above 75 if they were included.
  EXPECT_EQ(after.header.dwFrameCount, 75u);
  EXPECT_EQ(after.header.dwIndexCount, 3u);
  EXPECT_EQ(after.header.dwAudioFlag1, dat::kAudioPresentFlag);
  // After a repair the data ends exactly at the end of the file, since nothing follows the last
  // chunk.
  EXPECT_EQ(after.header.dwDataEnd, static_cast<uint32_t>(ReadFileBytes(path).size()));
}

TEST(DatReader, UnclosedFileCutInsideAChunkEndsAtTheLastCompleteVideoChunk) {
  TempDir dir;
  SampleRecording s = SmallSample(2);
  // With video only, the last chunk in the file is certain to be a video frame, so the cut below
  // hits that frame's payload.
  s.audio = false;
  s.sideData = false;
  s.options.leaveUnclosed = true;
  // Cut the file in the middle of the payload of the last frame.
  const std::string full = WriteSample(dir, "full.dat", s);
  const size_t size = ReadFileBytes(full).size();
  // Removing 100 bytes leaves the header of frame 49 but only part of its payload. Frames 0 to 48
  // stay whole.
  s.options.truncateTo = size - 100;
  const std::string path = WriteSample(dir, "cut.dat", s);
  int64_t endTime = 0;
  ASSERT_TRUE(CRecReader::Repair(path.c_str(), &endTime));
  // Frame 48 is the last complete one: 48 * 40000 = 1920000 us after the start.
  EXPECT_EQ(endTime, s.startTime + 48 * 40000);
  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  int end = 0;
  // The partial frame is not handed out: 49 chunks, although 50 were begun.
  EXPECT_EQ(ReadAll(r, &end).size(), 49u);
}

TEST(DatReader, UnclosedFileThatCannotBeWrittenIsRebuiltInMemory) {
  TempDir dir;
  SampleRecording s = SmallSample(2);
  s.options.leaveUnclosed = true;
  const std::string path = WriteSample(dir, "ro.dat", s);
  // Root writes read-only files; an immutable file it cannot write either.
  bool immutable = false;
  if (geteuid() == 0) {
    immutable = RunCommand("chattr +i '" + path + "' 2>/dev/null") == 0;
    if (!immutable) GTEST_SKIP() << "cannot make a file unwritable for root here";
  } else {
    chmod(path.c_str(), 0444);
  }
  const std::string before = ReadFileBytes(path);
  CRecReader r;
  // Results are collected in variables first and checked at the end. A failing ASSERT before the
  // chattr -i below would leave an immutable file that TempDir cannot delete.
  const bool opened = r.Open(path.c_str());
  const bool closed = r.IsClosed();
  const int64_t endTime = r.Header().llEndTime;
  const int keys = r.IndexCount();
  r.Close();
  const std::string after = ReadFileBytes(path);
  if (immutable) RunCommand("chattr -i '" + path + "'");
  ASSERT_TRUE(opened);
  // The reader has rebuilt end time and index for its own use, but IsClosed still answers false
  // because the file on disk was not repaired.
  EXPECT_FALSE(closed);
  EXPECT_EQ(endTime, s.startTime + 49 * 40000);
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(after, before);
}

TEST(DatReader, HopelessFilesStayByteIdentical) {
  TempDir dir;
  struct Case {
    const char* name;
    int64_t start;    // header start time
    bool zeroIndex;   // no "00db" entry in the index area
    bool zeroChunks;  // chunk area wiped
  } cases[] = {
      {"no-start", 0, false, false},
      {"no-index", kFixtureStart, true, false},
      {"no-chunks", kFixtureStart, false, true},
  };
  for (const Case& c : cases) {
    SampleRecording s = SmallSample(1);
    s.options.leaveUnclosed = true;
    const std::string path = WriteSample(dir, std::string(c.name) + ".dat", s);
    PatchFile(path, offsetof(dat::DatFileHeader, llStartTime), &c.start, 8);
    // Read after the start time was patched, so that writing the bytes back below keeps that
    // change.
    std::string bytes = ReadFileBytes(path);
    if (c.zeroIndex) std::memset(bytes.data() + dat::kIndexOffset, 0, dat::kIndexAreaBytes);
    if (c.zeroChunks) std::memset(bytes.data() + dat::kFirstChunkOffset, 0, bytes.size() - dat::kFirstChunkOffset);
    dir.Write(std::string(c.name) + ".dat", bytes);
    const std::string before = ReadFileBytes(path);

    CRecReader r;
    EXPECT_FALSE(r.Open(path.c_str())) << c.name;
    int64_t endTime = 0;
    // Repair is called directly only for files that still have a start time. For "no-start" the
    // test holds only that Open refuses the file and leaves it unchanged.
    if (c.start != 0) {
      EXPECT_FALSE(CRecReader::Repair(path.c_str(), &endTime)) << c.name;
    }
    // A repair that gives up must not leave half of its changes behind, so the whole file is
    // compared and not just the header.
    EXPECT_EQ(ReadFileBytes(path), before) << c.name;
  }
}

TEST(DatReader, RepairOfAClosedFileAnswersItsEndWithoutWriting) {
  TempDir dir;
  const std::string path = WriteSample(dir, "closed.dat", SmallSample(1));
  const std::string before = ReadFileBytes(path);
  int64_t endTime = 0;
  ASSERT_TRUE(CRecReader::Repair(path.c_str(), &endTime));
  // One second is 25 frames, so the last one is at 24 * 40000 = 960000 us.
  EXPECT_EQ(endTime, kFixtureStart + 24 * 40000);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_FALSE(CRecReader::Repair((dir / "missing.dat").c_str(), &endTime));
}

TEST(DatReader, ChunkChainCycleEndsTheRepairAndTheRead) {
  TempDir dir;
  SampleRecording s = SmallSample(1);
  s.audio = false;
  s.sideData = false;
  s.options.leaveUnclosed = true;
  // The writer is used directly because its chunk list gives the offsets needed to patch a link.
  CDatWriter w;
  const std::string path = dir / "cycle.dat";
  ASSERT_TRUE(w.Open(path, s.options));
  const auto& frames = SharedFrames();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(w.WriteVideo(frames[i].data.data(), frames[i].data.size(), s.startTime + i * 40000, frames[i].key));
  }
  ASSERT_TRUE(w.Close());
  // The fourth chunk links back to the second.
  const uint32_t back = w.Chunks()[1].offset;
  // Counting from 0, the chain now runs 0, 1, 2, 3 and back to 1, so chunk 4 can no longer be
  // reached.
  PatchFile(path, w.Chunks()[3].offset + offsetof(dat::DatFrameHeader, dwNext), &back, 4);

  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));  // repaired up to the damage
  // Chunk 3 itself is intact and still counts; only its link is bad. The end time is therefore 3 *
  // 40000 = 120000 us after the start.
  EXPECT_EQ(r.Header().llEndTime, s.startTime + 3 * 40000);
  int end = 0;
  EXPECT_EQ(ReadAll(r, &end).size(), 4u);
  // The backward link has to end the walk as a failure. If it were followed, ReadAll would collect
  // chunks 1 to 3 forever.
  EXPECT_EQ(end, kDatReadFailed);
}

TEST(DatReader, SeekKeyFrameToTimeCodesAndTieBreak) {
  TempDir dir;
  const int64_t t0 = kFixtureStart;
  const int64_t min = 60LL * 1000000;
  // Key frames at 0, 10 min, 30 min 10 s and 0.9 s after that (in the same second).
  const std::vector<int64_t> keys = {t0, t0 + 10 * min, t0 + 30 * min + 10000000, t0 + 30 * min + 10900000};
  const std::string path = WriteKeyTimes(dir, "seek.dat", keys);
  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  struct Case {
    const char* what;
    int64_t time;
    int result;
    int64_t keyTime;
  } cases[] = {
      {"before the start", t0 - 1, kDatNoEarlier, keys[0]},
      {"at the start", t0, kDatOk, keys[0]},
      {"after the end", keys[3] + 1000000 + 1, kDatOutsideIndex, keys[3]},
      {"4 min past, 16 min before the next: nearer", t0 + 14 * min, kDatOk, keys[1]},
      {"5 min + 1 us past: next", t0 + 15 * min + 1, kDatOk, keys[2]},
      {"exactly 5 min past: nearer", t0 + 15 * min, kDatOk, keys[1]},
      {"same second as the next although the previous is nearer", keys[2] + 400000, kDatOk, keys[3]},
      {"exactly on a key frame", keys[1], kDatOk, keys[1]},
      {"on the last key frame", keys[3], kDatOk, keys[3]},
  };
  // The reader is positioned even when the result is not kDatOk: a time before the start lands on
  // the first key frame, one after the end on the last. Up to 5 minutes past a key frame the
  // nearer one wins, beyond that the next. A key frame in the same second as the target goes
  // first: 0.4 s past keys[2], keys[3] is chosen although it is 0.5 s away.
  for (const Case& c : cases) {
    EXPECT_EQ(r.SeekKeyFrameToTime(c.time), c.result) << c.what;
    EXPECT_EQ(r.CurrentHeader().llTime, c.keyTime) << c.what;
    EXPECT_TRUE(dat::CodeIs(r.CurrentHeader().code, dat::kCodeKeyVideo)) << c.what;
  }

  // A key frame whose chunk is damaged answers 9.
  const uint32_t junk = 0x4B4E554A;
  // Overwrites the start of the chunk while its index entry stays intact. The seek must therefore
  // check the chunk it lands on and not rely on the index alone.
  PatchFile(path, r.IndexEntry(1).dwOffset, &junk, 4);
  EXPECT_EQ(r.SeekKeyFrameToTime(keys[1]), kDatInvalidKeyChunk);
  CRecReader none;
  EXPECT_EQ(none.SeekKeyFrameToTime(t0), kDatNoFile);
}

TEST(DatReader, PositionStepsBetweenKeyFrames) {
  TempDir dir;
  const int64_t t0 = kFixtureStart;
  const std::string path = WriteKeyTimes(dir, "pos.dat", {t0, t0 + 2000000, t0 + 4000000});
  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  EXPECT_EQ(r.Cursor(), 0);
  // On the first key frame there is nothing to step back to, and the cursor stays at 0, as the
  // next step to the second key frame shows.
  EXPECT_EQ(r.Position(kDatPositionPrevKey), kDatNoEarlier);
  EXPECT_EQ(r.Position(kDatPositionNextKey), kDatOk);
  EXPECT_EQ(r.CurrentHeader().llTime, t0 + 2000000);
  EXPECT_EQ(r.Position(kDatPositionNextKey), kDatOk);
  EXPECT_EQ(r.Cursor(), 2);
  EXPECT_EQ(r.Position(kDatPositionNextKey), kDatOutsideIndex);
  // The refused step past the last key frame left the cursor at 2, so one step back gives the
  // second key frame and not the first.
  EXPECT_EQ(r.Position(kDatPositionPrevKey), kDatOk);
  EXPECT_EQ(r.CurrentHeader().llTime, t0 + 2000000);
  // From the non-key frame after the second key frame, the previous key frame is the second.
  ASSERT_EQ(r.ReadNextHeader(), kDatOk);
  EXPECT_EQ(r.Position(kDatPositionPrevKey), kDatOk);
  EXPECT_EQ(r.CurrentHeader().llTime, t0 + 2000000);
  EXPECT_EQ(r.Position(kDatPositionBegin), kDatOk);
  EXPECT_EQ(r.CurrentHeader().llTime, t0);
  // An unknown mode has its own result while a file is open. After Close, even a valid mode
  // answers kDatNoFile.
  EXPECT_EQ(r.Position(7), kDatBadMode);
  r.Close();
  EXPECT_EQ(r.Position(kDatPositionBegin), kDatNoFile);
}

TEST(DatReader, PayloadLongerThanTheLimitIsRefused) {
  TempDir dir;
  const std::string path = WriteKeyTimes(dir, "long.dat", {kFixtureStart});
  CRecReader probe;
  ASSERT_TRUE(probe.Open(path.c_str()));
  // Right after Open the current chunk is the first key frame, so this is the file offset of the
  // header to patch.
  const uint32_t offset = probe.CurrentOffset();
  probe.Close();
  const uint32_t huge = dat::kMaxPayload + 1;
  PatchFile(path, offset + offsetof(dat::DatFrameHeader, dwLength), &huge, 4);
  CRecReader r;
  // Open still succeeds: the oversized length is only noticed when the payload is asked for.
  ASSERT_TRUE(r.Open(path.c_str()));
  std::vector<uint8_t> buffer(16);
  DatChunk c;
  c.pData = buffer.data();
  c.nCapacity = 16;
  // The buffer is far too small as well, but the result must name the length limit, and the
  // reported length must be 0 so that no caller uses bytes that were not read.
  EXPECT_EQ(r.ReadPayload(&c), kDatPayloadTooLong);
  EXPECT_EQ(c.nLength, 0u);
}

TEST(DatReader, TruncatedClosedFileEndsCleanly) {
  TempDir dir;
  SampleRecording s = SmallSample(2);
  const std::string full = WriteSample(dir, "full.dat", s);
  // Equals kFirstChunkOffset plus half of what follows it, so the cut falls in the middle of the
  // chunk area. If the chunks began at 200000 in a file of 300000 bytes, it would be at 250000.
  s.options.truncateTo = ReadFileBytes(full).size() / 2 + dat::kFirstChunkOffset / 2;
  const std::string path = WriteSample(dir, "half.dat", s);
  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  int end = 0;
  auto chunks = ReadAll(r, &end);
  EXPECT_GT(chunks.size(), 0u);
  // Both endings are accepted because the exact place of the cut depends on the chunk sizes.
  EXPECT_TRUE(end == kDatEndOfData || end == kDatReadFailed);
  // The second key frame may lie past the cut: the seek fails without a crash.
  const int seek = r.SeekKeyFrameToTime(s.startTime + 1000000);
  EXPECT_TRUE(seek == kDatOk || seek == kDatReadFailed) << seek;
}

TEST(DatReader, NonRecordingsFailToOpen) {
  TempDir dir;
  // An empty file, plain text, and files filled with one byte value, which have a length but no
  // usable header.
  const std::string texts[] = {"", "hello, this is a text file\n", std::string(136, '\0'), std::string(200, '\xFF')};
  int i = 0;
  for (const std::string& t : texts) {
    const std::string path = dir.Write("bad" + std::to_string(i++) + ".dat", t);
    CRecReader r;
    EXPECT_FALSE(r.Open(path.c_str())) << i;
    EXPECT_FALSE(r.IsOpen());
  }
  CRecReader r;
  EXPECT_FALSE(r.Open((dir / "missing.dat").c_str()));
  EXPECT_FALSE(r.Open(dir.Path().c_str()));  // a folder
  EXPECT_FALSE(r.Open(nullptr));
}

TEST(DatReader, EncryptedRecordingOpensWithItsPasswordAndKeyFramesDecrypt) {
  TempDir dir;
  SampleRecording s = SmallSample(2);
  s.options.password = "secret";
  const std::string path = WriteSample(dir, "enc.dat", s);
  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  ASSERT_TRUE(r.HasExtInfo());
  EXPECT_TRUE(r.IsEncrypted());
  AVFILEPassword_S list[2] = {};
  std::strcpy(list[0].szPassword, "wrong");
  std::strcpy(list[1].szPassword, "secret");
  // The answer is the index of the matching entry, here 1 for the second one. With a count of 1 in
  // the next call only the wrong password is tried.
  EXPECT_EQ(CheckStoredPassword(r.ExtInfo().byPasswordBlock, list, 2, kDefaultPasswordBlockKey), 1);
  EXPECT_EQ(CheckStoredPassword(r.ExtInfo().byPasswordBlock, list, 1, kDefaultPasswordBlockKey), kNoPasswordMatch);

  int end = 0;
  auto chunks = ReadAll(r, &end);
  size_t video = 0;
  for (ReadChunk& c : chunks) {
    if (c.kind != kDatChunkVideo) continue;
    // The shared frames are used in turn, so the modulo starts again at the first frame if the
    // recording is longer than the list.
    const auto& original = SharedFrames()[video++ % SharedFrames().size()];
    if (c.key) {
      // Checked before decrypting; otherwise the test would pass even if the writer had stored the
      // key frame in the clear.
      EXPECT_NE(c.data, original.data);
      ASSERT_EQ(DecryptWithPassword(c.data.data(), static_cast<int>(c.data.size()), "secret"), 0);
    }
    // Key frames are compared after decryption in place, the others as read, which shows that only
    // key frames are encrypted.
    EXPECT_EQ(c.data, original.data) << video;
  }
  // Guards against a loop that compared too few frames, or none, and so found nothing wrong.
  EXPECT_EQ(video, 50u);

  // A recording made under another block key does not match under the default.
  s.options.passwordBlockKey = "ABCDEFGHIJKLMNOP";
  const std::string other = WriteSample(dir, "other.dat", s);
  CRecReader o;
  ASSERT_TRUE(o.Open(other.c_str()));
  EXPECT_EQ(CheckStoredPassword(o.ExtInfo().byPasswordBlock, list, 2, kDefaultPasswordBlockKey), kNoPasswordMatch);
  // The same list matches once the right block key is given, so the mismatch above came from the
  // key and not from the password.
  EXPECT_EQ(CheckStoredPassword(o.ExtInfo().byPasswordBlock, list, 2, "ABCDEFGHIJKLMNOP"), 1);
}

TEST(DatReader, SampleAudioAndSideDataChunks) {
  TempDir dir;
  const SampleRecording s = SmallSample(2);
  const std::string path = WriteSample(dir, "sample.dat", s);
  CRecReader r;
  ASSERT_TRUE(r.Open(path.c_str()));
  int end = 0;
  size_t audio = 0, side = 0;
  for (const ReadChunk& c : ReadAll(r, &end)) {
    if (c.kind == kDatChunkAudio) {
      ++audio;
      ASSERT_EQ(c.data.size(), 324u);
      EXPECT_EQ(c.data[0], 0x00);
      EXPECT_EQ(c.data[1], 0x01);
    } else if (c.kind == kDatChunkSideData) {
      // The block carries its own time, which must agree with the time in the chunk header.
      EXPECT_EQ(RecorderSideDataTime(c.data.data(), c.data.size()), c.time);
      uint8_t frame[SIDEDATA_MAX_FRAME];
      size_t length = 0;
      // The block as recorded is first turned into a side data frame, and the GPS section is then
      // picked out of that frame.
      ASSERT_TRUE(BuildSideDataFrame(c.data.data(), c.data.size(), frame, sizeof frame, &length));
      EXPECT_EQ(length, 100u);
      ST_BFrameGps gps{};
      ASSERT_TRUE(GetSideDataSection(frame, length, SIDEDATA_GPS, &gps, sizeof gps));
      const double lat = gps.lat;
      const int32_t mileage = gps.drivenDistance;
      // The sample moves 0.0001 degrees and one mileage unit per block: 22.5 and 12345, then
      // 22.5001 and 12346. The tolerance is far below that step, so swapped or repeated blocks are
      // noticed.
      EXPECT_NEAR(lat, 22.5 + static_cast<double>(side) * 0.0001, 1e-7);
      EXPECT_EQ(mileage, 12345 + static_cast<int32_t>(side));
      ++side;
    }
  }
  EXPECT_EQ(audio, 50u);
  EXPECT_EQ(side, 2u);
}

TEST(DatGen, CommandLineWritesRecordingsAndFolders) {
  TempDir dir;
  const std::string gen = std::string(LUNOQ_PROGRAM_FOLDER) + "/lunoq-datgen";
  ASSERT_EQ(RunCommand("'" + gen + "' --seconds 1 --size 64x48 --repeat 5 --password pw --channel 3 '" +
                       (dir / "a.dat") + "' 2>/dev/null"),
            0);
  CRecReader r;
  ASSERT_TRUE(r.Open((dir / "a.dat").c_str()));
  EXPECT_TRUE(r.IsEncrypted());
  EXPECT_EQ(r.ExtInfo().byChannel, 3);
  EXPECT_EQ(r.VideoBlock().dwWidth, 64u);
  r.Close();

  ASSERT_EQ(RunCommand("'" + gen + "' --seconds 2 --unclosed --no-audio --repeat 5 '" + (dir / "b.dat") + "'"), 0);
  DatFileFacts facts;
  // ReadFileFacts is used instead of Open, because Open would repair the file and clear the marker
  // that is checked here.
  ASSERT_TRUE(CRecReader::ReadFileFacts((dir / "b.dat").c_str(), &facts));
  EXPECT_EQ(facts.header.dwCloseMarker, dat::kCloseMarkerOpen);

  ASSERT_EQ(RunCommand("'" + gen + "' --folder '" + (dir / "rec") + "' --files 2 --seconds 1"), 0);
  // Folder mode must write the log files along with the two numbered recordings, and none of them
  // may be empty.
  for (const char* name : {"00000000.dat", "00000001.dat", "reclog.bin", "guilog1.txt", "operate1.txt"}) {
    EXPECT_FALSE(ReadFileBytes(dir / ("rec/" + std::string(name))).empty()) << name;
  }
  EXPECT_NE(RunCommand("'" + gen + "' --bogus 2>/dev/null"), 0);
  // The password has 17 characters, and the program must refuse it with an error exit instead of
  // shortening it.
  EXPECT_NE(RunCommand("'" + gen + "' --password 0123456789abcdefg x.dat 2>/dev/null"), 0);
}
