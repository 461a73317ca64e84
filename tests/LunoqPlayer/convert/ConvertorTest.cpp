// The converter wrappers without and with an engine job, the output names
// of the conversion dialogs, and the finish sound's wave file.
#include "DialogTestSupport.h"
#include "LunoqPlayer/services/TextHelpers.h"
#include "LunoqPlayer/convert/ConvertNames.h"

using namespace lunoq::test;
using namespace lunoq::convert;

namespace {

using Convertor = DialogTest;

// The return values share no convention: 1 means failure from one setter and success from another,
// so each has to be checked against its own meaning.
TEST_F(Convertor, WithoutAHandleSettersReportTheirTablesResultsAndNothingStarts) {
  CAVConvertor c;
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(c.EnAbleLogoFliter(1), 1);  // the engine's failure
  EXPECT_EQ(c.SetTextFliterInfo("x"), 1);
  EXPECT_EQ(c.SetConvertCallBack(nullptr, nullptr), 1);  // the wrapper's success
  EXPECT_EQ(c.StopConvert(), 1);
  EXPECT_EQ(c.SetConvertAutoSplitByFps(10.0), 0);
  EXPECT_EQ(c.SetExportConvertType(1), 0);
  bool askedForUser = false;
  // The third hook supplies a user name. The flag shows that starting without a job returns before
  // asking for it.
  SetConvertorHooks({{}, {}, [&] {
                       askedForUser = true;
                       return std::string("someone");
                     }});
  EXPECT_EQ(c.StartConvertW(0, 1000, L"/tmp/x.avi"), 0);
  EXPECT_FALSE(askedForUser);
  const char files[1][260] = {"/nowhere/a.dat"};
  int widths[16] = {}, heights[16] = {};
  // The count of 0 decides here, even though the array holds a path.
  EXPECT_EQ(c.OpenConvert("", files, nullptr, 0, 0, 0, widths, heights, 250), 1);  // no inputs
  CAVConvertorMulti m;
  EXPECT_EQ(m.MultiConvertSetKeepEncrypted(1), 0);
  EXPECT_EQ(m.StartMultiConvertW(L"/tmp/x.avi"), 0);
}

// A password not given ends the checks; an input no plug-in reads goes on
// to the engine (to be left out) while another passes.
TEST_F(Convertor, InputsAreCheckedInTurnAndOnlyAMissingPasswordOrNoReadableInputRefuses) {
  struct Case {
    std::vector<int> answers;
    size_t checks;
    int result;
  };
  // Answer 0 stops at once with result 2, so the third file of the first case is never checked.
  // Answer 1 lets the loop go on, and three of them give result 1 after all three checks.
  const Case cases[] = {
      {{0, 2, 0}, 2, 2},  // the password prompt was declined
      {{1, 1, 1}, 3, 1},  // nothing to convert
  };
  const char files[3][260] = {"/a.dat", "/b.dat", "/c.dat"};
  for (const Case& c : cases) {
    size_t checked = 0;
    SetConvertorHooks({[&](const char*) { return c.answers[checked++]; }, {}, {}});
    int widths[16] = {}, heights[16] = {};
    CAVConvertor convertor;
    EXPECT_EQ(convertor.OpenConvert("", files, nullptr, 3, 0, 0, widths, heights, 250), c.result);
    // The number of hook calls tells an early stop from a full pass, which the result alone would
    // not prove.
    EXPECT_EQ(checked, c.checks);
    EXPECT_FALSE(convertor.IsOpen());
  }
  // One recording that no plug-in reads beside two that open: the engine
  // gets all three and leaves that one out.
  const ST_GroupInfo g = RecordedGroup(dir / "rec/", 3, 1);
  fs::resize_file(g.item.szFiles[1], 100);
  // Removes the last hook, which holds references to loop variables that no longer exist; the open
  // below must not call it.
  SetConvertorHooks({});
  int widths[16] = {}, heights[16] = {}, channels[3] = {0, 1, 2};
  CAVConvertorMulti m;
  int segment = -1;
  ASSERT_EQ(m.OpenMultiConvert("", g.item.szFiles, channels, 3, 0, 0, widths, heights, 250, &segment), 0);
  const std::vector<ConvertLeftOutFile> left = m.LeftOut();
  ASSERT_EQ(left.size(), 1u);
  // Channel and path both belong to the shortened file at index 1, so the report keeps the input's
  // own channel number.
  EXPECT_EQ(left[0].channel, 1);
  EXPECT_STREQ(left[0].path, g.item.szFiles[1]);
}

TEST_F(Convertor, ASecondSegmentJoinsTheSameJobAndAnOverlongOutputIsRefused) {
  const ST_GroupInfo g = RecordedGroup(dir / "rec/", 1, 1);
  int widths[16] = {}, heights[16] = {}, channels[1] = {0};
  CAVConvertorMulti m;
  int first = -1, second = -1;
  ASSERT_EQ(m.OpenMultiConvert("recplug_dat.so", g.item.szFiles, channels, 1, 0, 0, widths, heights, 250, &first), 0);
  // Opening again on the same object adds a segment instead of replacing the first, and the index
  // returned goes from 0 to 1.
  ASSERT_EQ(m.OpenMultiConvert("recplug_dat.so", g.item.szFiles, channels, 1, 0, 0, widths, heights, 250, &second), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(widths[0], 176);
  // 305 characters in all, more than the 260 bytes of the path arrays used for inputs.
  const std::wstring longPath = L"/" + std::wstring(300, L'p') + L".avi";
  EXPECT_EQ(m.StartMultiConvertW(longPath.c_str()), 0);
  CAVConvertor c;
  ASSERT_EQ(c.OpenConvert("recplug_dat.so", g.item.szFiles, channels, 1, 0, 0, widths, heights, 250), 0);
  EXPECT_EQ(c.StartConvertW(0, 1000, longPath.c_str()), 0);
  // A refused start leaves the job open, so the caller still has a converter to close or start
  // with another path.
  EXPECT_TRUE(c.IsOpen());
}

TEST(ConvertNames, OutputNamesAndTexts) {
  TempDir dir;
  const lunoq::SystemTime begin = {2023, 9, 5, 15, 10, 20, 30, 0};
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds, which takes 10:20:30 to 11:22:35.
  const lunoq::SystemTime end = AddSeconds(begin, 3725);
  EXPECT_EQ(FormatSystemTime(end), "2023-09-15 11:22:35");
  // The qualifier picks this function over the ParseSystemTime of TextHelpers.h.
  EXPECT_EQ(TimeSeconds(lunoq::convert::ParseSystemTime("2023-09-15 10:20:30")), TimeSeconds(begin));
  EXPECT_EQ(lunoq::convert::ParseSystemTime("garbage").wYear, 0);
  // The last part of the name is the number in the source's file title: "00000012" gives 12
  // without its zeros, and a title starting with letters gives 0.
  struct Name {
    const char* path;
    int a, b;
    const char* name;
  } names[] = {
      {"/r/00000012.dat", 2, 3, "DAT-20230915-102030-112235-2-3-12"},
      {"/r/ch1_102030.dat", 0, 1, "DAT-20230915-102030-112235-0-1-0"},
  };
  for (const Name& n : names) EXPECT_EQ(MakeDatOutputName(begin, end, n.path, n.a, n.b), n.name);
  // An MP4 source keeps its own title and only the extension changes; the times do not enter the
  // name.
  EXPECT_EQ(GetFileTitle(MakeGroupOutputPath(dir.Path(), begin, end, "/r/clip_1.mp4", 0, 0, ".avi"), true),
            "clip_1.avi");
  // Without a source path the result is empty, so a caller has to test for that before using it.
  EXPECT_EQ(MakeGroupOutputPath(dir.Path(), begin, end, "", 0, 0, ".avi"), "");
  dir.Write("x.avi", "1");
  dir.Write("x-#2.avi", "2");
  // The plain name and "-#2" are taken, so the search goes on to 3. A free name, as in the next
  // case, gets no suffix.
  EXPECT_EQ(MakeOutputPath(dir.Path(), "x", ".avi"), dir.Path() + "x-#3.avi");
  EXPECT_EQ(MakeOutputPath(dir.Path(), "y", ".avi"), dir.Path() + "y.avi");
  // Only a folder named after the start time changes: 65 seconds after 10:20:30 is 10:21:35, hence
  // "102135". The file name keeps the old time, and a path without such a folder comes back as it
  // was.
  struct Rename {
    int startAfter;
    const char* path;
    const char* renamed;
  } renames[] = {
      {0, "/a/102030/102030.dat", "/a/102030/102030.dat"},
      {65, "/a/102030/102030.dat", "/a/102135/102030.dat"},
      {65, "/a/other.dat", "/a/other.dat"},
  };
  for (const Rename& r : renames)
    EXPECT_EQ(RenameForRangeStart(r.path, begin, AddSeconds(begin, r.startAfter)), r.renamed);
}

TEST(FinishSound, TheBuiltSoundIsAShortPcmWaveAndOtherFilesAreRefused) {
  WaveData wave;
  ASSERT_TRUE(ReadWaveFile(LUNOQ_PROGRAM_FOLDER "/finish.wav", &wave));
  EXPECT_EQ(wave.channels, 1);
  EXPECT_EQ(wave.bitsPerSample, 16);
  // The samples are counted in bytes, two for each 16-bit mono sample, hence the factor 2.
  const double seconds = static_cast<double>(wave.samples.size()) / (wave.sampleRate * 2);
  EXPECT_GT(seconds, 0.1);
  EXPECT_LT(seconds, 2.0);
  TempDir dir;
  const std::string good = ReadText(LUNOQ_PROGRAM_FOLDER "/finish.wav");
  // Bytes 20 and 21 hold the format tag when the format chunk comes first, and PCM is 1. The
  // 40-byte cut ends inside the usual 44-byte header.
  const std::string cases[] = {"", "RIFF", "not a wave file at all", good.substr(0, 40),
                               good.substr(0, 20) + std::string(2, '\x03') + good.substr(22)};  // not PCM
  for (const std::string& bytes : cases) {
    WaveData w;
    EXPECT_FALSE(ReadWaveFile(dir.Write("w.wav", bytes), &w)) << bytes.size();
  }
}

}  // namespace
