/*
 * Checks the helpers that read meaning out of recording paths and build new ones for output: name
 * fields and start times, event texts, title numbers, unused output names, folders, sizes and file
 * times. Many tests run a table of inputs against expected results. Tests that touch the disk work
 * in a TempDir, whose Path() ends in a separator, so names are appended directly. Event texts come
 * from a ScopedLanguage, which has to be alive while a text is looked up. The last test compares
 * the file dialog's filter with the format catalogue.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <memory>

#include "LunoqPlayer/LanguageFixture.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "recplug_common/RecordingFormats.h"
#include "platform/Codepage.h"
#include "support/TempDir.h"
#include "tools/DatWriter.h"

namespace {

using lunoq::test::ScopedLanguage;
using lunoq::test::TempDir;

// A recording name has exactly five fields split by underscores, starts with the two characters 02
// and ends in .mp4 or .flv, with case ignored. The folder is optional. A leading 2_ or 002_ fails
// although the number is the same.
TEST(RecordFileNames, EventRecordingNames) {
  struct Case {
    const char* path;
    bool parses;
  } cases[] = {
      {"/r/02_3_6514_7_a-20190506070809-b.MP4", true},
      {"/r/02_3_6514_7_a-20190506070809-b.flv", true},
      {"/r/02_3_6514_7_a-20190506070809-b.avi", false},
      {"/r/02_3_6514_a-20190506070809-b.mp4", false},      // four fields
      {"/r/02_3_6514_7_8_a-20190506070809-b.mp4", false},  // six fields
      {"/r/2_3_6514_7_a-20190506070809-b.mp4", false},
      {"/r/002_3_6514_7_a-20190506070809-b.mp4", false},
      {"/r/02____.mp4", true},  // empty fields count
      {"02_1_1_1_x.mp4", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRecordFileName(c.path), c.parses) << c.path;

  RecordFileNameParts parts;
  // The third field is read as hexadecimal, so the text 6514 becomes 0x6514, and the extension
  // keeps its case. The 14 digits in the middle of the last field are the start time, from year
  // down to second.
  ASSERT_TRUE(ParseRecordFileName("C:\\rec\\02_3_6514_7_a-20190506070809-b.MP4", &parts));
  EXPECT_EQ(parts.field1, 2);
  EXPECT_EQ(parts.field2, 3);
  EXPECT_EQ(parts.code, 0x6514);
  EXPECT_EQ(parts.field4, 7);
  EXPECT_EQ(parts.extension, ".MP4");
  EXPECT_EQ(parts.begin.wYear, 2019);
  EXPECT_EQ(parts.begin.wMonth, 5);
  EXPECT_EQ(parts.begin.wDay, 6);
  EXPECT_EQ(parts.begin.wSecond, 9);
}

TEST(RecordFileNames, BeginTimeFromTheFolderName) {
  RecordFileNameParts parts;
  // A 13- or 15-character middle part gives no year: the folder decides.
  ASSERT_TRUE(ParseRecordFileName("/PerAlarm/1_190506070809_2_3/02_3_6514_7_a-2019050607080-b.mp4", &parts));
  // The folder's second field, 190506070809, holds a two-digit year, so 19 becomes 2019 and the
  // hour is 07.
  EXPECT_EQ(parts.begin.wYear, 2019);
  EXPECT_EQ(parts.begin.wHour, 7);
  ASSERT_TRUE(ParseRecordFileName("/PerAlarm/1_210102030405_2_3/02_3_6514_7_a-201905060708091-b.mp4", &parts));
  EXPECT_EQ(parts.begin.wYear, 2021);
  EXPECT_EQ(parts.begin.wSecond, 5);
  // A folder that does not match leaves the time without a year.
  ASSERT_TRUE(ParseRecordFileName("/PerAlarm/1_2101020304_2_3/02_3_6514_7_x.mp4", &parts));
  // The folder's field has ten digits here instead of twelve, and the name has no time either.
  // Parsing still succeeds, so callers have to test wYear for 0 before using the time.
  EXPECT_EQ(parts.begin.wYear, 0);
}

TEST(RecordFileNames, DeviceEventTexts) {
  // Each pair is an inclusive range of text ids, and the text of id n is T followed by n. An
  // expected value therefore shows which id a code was mapped to.
  ScopedLanguage language{{410000, 410010}, {420000, 420017}, {430000, 430007}, {440000, 440003}};
  struct Case {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0x0103, ""},
      {0x6401, "T410001"},
      {0x6400, "T410000"},
      {0x6420, "T410000"},
      {0x6410, "T410009"},
      {0x640C, "T410008"},
      {0x6514, "T410008"},
      {0x6552, "T420016"},
      {0x6515, "T420012"},
      {0x6512, "T420010"},
      {0x6553, "T420017"},
      {0x6605, "T430001,T430003"},
      {0x66C0, "T430007,T430007"},
      {0x6600, "T430000"},
      {0x6704, "T440000"},
      {0x6703, "T440003"},
      {0x16401, "T410001"},  // only the low 16 bits count
  };
  // The high byte picks the category and the low byte the detail. For 0x66 the low byte is a set
  // of bits, each adding one text: 0x6605 has bits 0 and 2 and gives 430001 and 430003, while bits
  // 6 and 7 of 0x66C0 both end at 430007. A zero detail, as in 0x6600, gives the category's text,
  // and a code of no known category gives an empty one.
  for (const Case& c : cases) EXPECT_EQ(GetDeviceEventText(c.code), c.text) << std::hex << c.code;
}

TEST(RecordFileNames, MissingDetailTextFallsBackToTheCategory) {
  ScopedLanguage language{{410000, 410000}, {410002, 410010}};
  EXPECT_EQ(GetDeviceEventText(0x6401), "T410000");
  EXPECT_EQ(GetDeviceEventText(0x6402), "T410002");
}

TEST(RecordFileNames, FileTitleNumbers) {
  struct Case {
    const char* path;
    int number;
  } cases[] = {{"/rec/00001234.dat", 1234},
               {"C:\\rec\\00001234.dat", 1234},
               {"00001234.dat", 0},
               {"/rec/12a.dat", 0},
               {"/rec/1234", 0},
               {"/rec/.dat", 0},
               {"/rec/7.tar.gz", 0},
               {"/rec/2147483647.dat", 2147483647},
               {"/rec/2147483648.dat", 0},
               {"/rec/333333333333333333330055.dat", 0}};
  // The title must be digits only, with a folder before it and an extension after it; 0 stands for
  // no number. 2147483647 is the largest int, and anything above it gives 0 instead of a wrapped
  // number.
  for (const Case& c : cases) EXPECT_EQ(GetFileTitleNumber(c.path), c.number) << c.path;
}

TEST(RecordFileNames, TitlesAndNames) {
  EXPECT_EQ(GetFileTitle("clip.avi", false), "clip");
  EXPECT_EQ(GetFileTitle("clip.avi", true), "clip.avi");
  // The dot belongs to the folder a.b, so it must not be taken as the start of an extension.
  EXPECT_EQ(GetFileTitle("/a.b/clip", true), "clip");
  EXPECT_EQ(GetFileTitle("C:\\x/y\\clip.mp4", false), "clip");
  EXPECT_EQ(GetFileNameA("/a/b/c.dat"), "c.dat");
  // Without a separator this gives an empty string, unlike GetFileTitle, which takes the whole
  // path as the name.
  EXPECT_EQ(GetFileNameA("c.dat"), "");
  std::string path = "a\\b";
  AddTrailingBackslash(path);
  EXPECT_EQ(path, "a/b/");
  path.clear();
  // An empty path becomes the root folder, so callers have to sort out empty paths first.
  AddTrailingBackslash(path);
  EXPECT_EQ(path, "/");
}

TEST(RecordFileNames, UniqueAndGroupOutputPaths) {
  TempDir dir;
  const std::string folder = dir.Path();
  EXPECT_EQ(MakeUniqueFileName(folder + "name.avi"), folder + "name.avi");
  dir.Write("name.avi", "x");
  dir.Write("name-#2.avi", "x");
  EXPECT_EQ(MakeUniqueFileName(folder + "name.avi"), folder + "name-#3.avi");
  EXPECT_EQ(MakeUniqueFileName(""), "");
  // The same name comes back as above: choosing a name creates no file, so nothing is reserved
  // until the caller writes it.
  EXPECT_EQ(MakeOutputPath(folder, "name", ".avi"), folder + "name-#3.avi");

  const lunoq::SystemTime begin{2019, 5, 0, 6, 7, 8, 9, 0}, end{2019, 5, 0, 6, 7, 18, 9, 0};
  // A source with a title number gets a name from the date, the begin and end times, the two
  // numbers passed and the title number without its leading zeros. Another source lends its own
  // title, as clip.mp4 does below, and an empty source gives an empty path.
  EXPECT_EQ(MakeGroupOutputPath(folder, begin, end, "/rec/00001234.dat", 1, 3, ".avi"),
            folder + "DAT-20190506-070809-071809-1-3-1234.avi");
  EXPECT_EQ(MakeGroupOutputPath(folder, begin, end, "/rec/clip.mp4", 1, 3, ".avi"), folder + "clip.avi");
  EXPECT_EQ(MakeGroupOutputPath(folder, begin, end, "", 1, 3, ".avi"), "");
}

TEST(RecordFileNames, FolderCreation) {
  TempDir dir;
  const std::string tree = dir.Path() + "a\\b/c";
  // The result is the number of folders made: a, b and c the first time, none the second. Both
  // kinds of separator split the path.
  EXPECT_EQ(CreateFolderPathW(tree), 3);
  EXPECT_EQ(CreateFolderPathW(tree), 0);
  EXPECT_TRUE(FileExistsW(dir.Path() + "a/b/c"));
  const std::string made = MakeTimestampedOutputFolder(dir.Path() + "out");
  EXPECT_TRUE(FileExistsW(made));
  EXPECT_EQ(made.back(), '/');

  // Folder and file names outside ASCII are made and found with their bytes.
  const std::string named = dir.Path() + "M\u00fcller/\u65e5\u672c";
  EXPECT_EQ(CreateFolderPathW(named), 2);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "M\xc3\xbcller/\xe6\x97\xa5\xe6\x9c\xac"));
  EXPECT_EQ(GetFileTitle(named + "/\u8def\u6bb5.mp4", false), "\u8def\u6bb5");
  // With this file in place the plain name is taken, so both output path helpers below have to
  // answer with -#2.
  std::ofstream(named + "/\u8def\u6bb5.avi") << "x";
  EXPECT_EQ(MakeOutputPath(named + "/", "\u8def\u6bb5", ".avi"), named + "/\u8def\u6bb5-#2.avi");
  EXPECT_EQ(GetRecordFileSize(named + "/\u8def\u6bb5.avi"), 1u);
  EXPECT_EQ(MakeGroupOutputPath(named + "/", {2019, 5, 0, 6, 7, 8, 9, 0}, {2019, 5, 0, 6, 7, 18, 9, 0},
                                "/rec/\u8def\u6bb5.mp4", 1, 3, ".avi"),
            named + "/\u8def\u6bb5-#2.avi");
}

TEST(RecordFileNames, GroupKeysAndFlags) {
  auto a = std::make_unique<ST_GroupInfo>();
  std::memset(a.get(), 0, sizeof *a);
  a->item.nCount = 2;
  std::strcpy(a->item.szFiles[0], "/rec/day/00000001.dat");
  std::strcpy(a->item.szFiles[1], "/rec/day/00000002.dat");
  a->item.nFlags[1] = 3;
  a->item.nFlags[2] = 4;  // past the count: not read
  a->item.stStart = {2020, 1, 0, 2, 3, 4, 5, 0};
  a->item.nDuration = 61999;
  // The key is the first file's folder followed by the group's start time, so groups match only
  // when both agree.
  EXPECT_EQ(GetRecordFolderKey(*a), "/rec/day/2020-01-02 03:04:05");
  auto b = std::make_unique<ST_GroupInfo>(*a);
  std::strcpy(b->item.szFiles[0], "C:\\rec\\day\\other.dat");
  b->item.nCount = 1;
  // The start time was copied from a, so the drive letter alone makes the difference. Without it
  // the path matches below, whichever way its separators lean.
  EXPECT_FALSE(IsSameRecordFolder(*a, *b));
  std::strcpy(b->item.szFiles[0], "\\rec\\day\\other.dat");
  EXPECT_TRUE(IsSameRecordFolder(*a, *b));
  std::strcpy(b->item.szFiles[0], "nofolder.dat");
  // A group whose file has no folder matches nothing, not even itself.
  EXPECT_FALSE(IsSameRecordFolder(*b, *b));

  const lunoq::SystemTime end{2020, 1, 0, 2, 3, 5, 6, 0};
  EXPECT_TRUE(CompareSystemTime(a->item.stStart, end));
  // The comparison is strictly less-than, so equal times give false, as a sort needs from its
  // comparison.
  EXPECT_FALSE(CompareSystemTime(end, end));
  EXPECT_TRUE(CompareRecordBeginTime(*a, *b) == false);
}

TEST(RecordFileNames, SizesOfRecordingsAndFiles) {
  TempDir dir;
  lunoq::datgen::RecorderFolderSpec spec;
  spec.files = 1;
  spec.channels = 1;
  spec.seconds = 1;
  std::string error;
  ASSERT_TRUE(lunoq::datgen::WriteRecorderFolder(dir.Path(), spec, &error)) << error;
  std::string dat;
  for (auto& e : std::filesystem::directory_iterator(dir.Path()))
    if (e.path().extension() == ".dat") dat = e.path().string();
  ASSERT_FALSE(dat.empty());
  const uint64_t onDisk = std::filesystem::file_size(dat);
  // For a recording this is the amount recorded, which may be less than the size on disk.
  const uint64_t recorded = GetRecordFileSize(dat);
  EXPECT_GT(recorded, 0u);
  EXPECT_LE(recorded, onDisk);
  EXPECT_EQ(GetFileSize64(dat), onDisk);
  // A file named .dat that is no recording keeps its file-system size.
  const std::string fake = dir.Write("fake.dat", "not a recording");
  EXPECT_EQ(GetRecordFileSize(fake), 15u);
  EXPECT_EQ(GetFileSize64(dir.Path() + "missing"), 0u);
}

TEST(RecordFileNames, FileTimes) {
  TempDir dir;
  const std::string file = dir.Write("f.bin", "x");
  const lunoq::SystemTime write{2001, 2, 0, 3, 4, 5, 6, 0};
  ASSERT_TRUE(SetFileTimes(file, nullptr, nullptr, &write));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // 981173106 is 2001-02-03 04:05:06 in UTC, so the fields are taken as UTC and the result does
  // not depend on the machine's time zone.
  EXPECT_EQ(st.st_mtime, 981173106);
  EXPECT_FALSE(SetFileTimes(dir.Path() + "missing", nullptr, nullptr, &write));
}

}  // namespace

// The file dialog offers every catalogued format meant for it, in lower and
// upper case, and nothing else; all files come second.
TEST(RecordFileNames, FileDialogFilterAgreesWithTheFormatCatalog) {
  const std::string filter = RecordingFileFilter();
  const std::string head = "Recordings (";
  const std::string tail = ");;All files (*)";
  ASSERT_EQ(filter.rfind(head, 0), 0u) << filter;
  // Without this check the lengths passed to substr below could wrap around, as they are unsigned.
  ASSERT_GT(filter.size(), head.size() + tail.size());
  ASSERT_EQ(filter.substr(filter.size() - tail.size()), tail) << filter;
  std::istringstream patterns(filter.substr(head.size(), filter.size() - head.size() - tail.size()));
  std::set<std::string> offered;
  for (std::string p; patterns >> p;) offered.insert(p);
  std::set<std::string> expected;
  for (const lunoq::RecordingFormat* f : lunoq::RecordingFormatsWith(lunoq::kFormatOpenDialog)) {
    std::string upper = f->extension;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expected.insert(std::string("*") + f->extension);
    expected.insert("*" + upper);
  }
  EXPECT_EQ(offered, expected) << filter;
  // Pins one format by name, because the comparison above only shows that both sides agree.
  EXPECT_TRUE(offered.count("*.flv"));
}
