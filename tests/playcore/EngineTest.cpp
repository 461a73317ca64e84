// The engine's set-up and plug-in queries over test plug-ins placed in a
// temporary program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "playcore/api/AVFileMgr.h"
#include "playcore/playcore.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs the engine's exported functions against prebuilt test plug-ins copied into a temporary
// program folder. Each test places its plug-ins first and initialises afterwards, then steers
// their answers through LUNOQ_TESTPLUG_<stem>_<what> variables and reads back from a trace file
// which plug-ins were called and in what order. The environment, the trace file and the loaded
// plug-ins are shared by the whole process, so the fixture sets them up before each test and takes
// them down after it. Tests that open recordings have to let go of them before the engine can
// unload.
const std::string kPlugins = PLAYCORE_TEST_PLUGIN_DIR;

// A file that can't be opened reads as an empty string, so a trace file that does not exist yet
// looks the same as one without calls.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two separate folders keep recordings and the trace out of the folder that is searched for
// plug-ins. Objects local to a test body are destroyed before TearDown, so an open recording held
// there is gone by the time the engine unloads, even when an ASSERT ends the test early.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LUNOQ_PROGRAM_DIR", m_program.Path().c_str(), 1);
    setenv("LUNOQ_TESTPLUG_TRACE", m_trace.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // Unloading comes first, while the trace variable is still set, and may be a repeat because some
  // tests unload themselves. An answer left in the environment would steer the next test. The loop
  // clears just these three stems and three kinds, so a test that steers another plug-in has to
  // extend the lists.
  void TearDown() override {
    AVPLAY_UnInitialize();
    for (const char* stem : {"recplug_dat", "recplug_diskdat", "recplug_deep"})
      for (const char* what : {"CHECK", "FOLDER", "OPEN"})
        unsetenv(("LUNOQ_TESTPLUG_" + std::string(stem) + "_" + what).c_str());
    unsetenv("LUNOQ_TESTPLUG_TRACE");
    unsetenv("LUNOQ_PROGRAM_DIR");
  }

  // Copies one build under whatever name the test wants. The name of the copy, not that of the
  // build, gives the stem used in the trace and in the steering variables, so a single library can
  // play several plug-ins.
  void Place(const std::string& relative, const char* build = "recplug_testfull.so") {
    const fs::path target = fs::path(m_program.Path()) / relative;
    fs::create_directories(target.parent_path());
    fs::copy_file(kPlugins + "/" + build, target, fs::copy_options::overwrite_existing);
    // Sets a fixed mode whatever the built file had, so that a copy is passed over for its
    // permissions only where a test asks for it, as with 0757 below.
    chmod(target.c_str(), 0755);
  }

  // Puts down ten files of which four are expected to load: recplug_dat, recplug_deep,
  // recplug_diskdat and recplug_partial. Each of the others stands for one reason to be passed
  // over.
  void StandardFolder() {
    Place("recplug_dat.so");
    Place("recplug_diskdat.so");
    Place("sub/recplug_dat.so");   // same name further down: not used
    Place("a/b/recplug_deep.so");  // two levels down: loaded
    Place("Log/recplug_evil.so");  // a data folder: never loaded
    Place("Mdump/recplug_dump.so");
    Place("recplug_partial.so", "recplug_testpartial.so");
    Place("recplug_open.so");
    chmod((m_program / "recplug_open.so").c_str(), 0757);  // writable by others: skipped
    m_program.Write("recplug_bad.so", "this is not a library\n");
    // 8 + 45 + 3 = 56 characters. The limit of 47 plus the closing zero fills the char[48] name
    // buffers callers hand in.
    Place(std::string("recplug_") + std::string(45, 'x') + ".so");  // longer than 47 characters
  }

  // The calls traced since the last look, one "stem:call" per line.
  std::string TakeTrace() {
    // Reading and then truncating means every look starts from nothing, so a call made only to
    // discard earlier lines is as useful as one whose result is compared.
    const std::string text = ReadText(m_trace);
    std::ofstream(m_trace, std::ios::trunc);
    return text;
  }

  lunoq::test::TempDir m_program;
  lunoq::test::TempDir m_data;
  // Initialised from m_data, so it has to stay declared after it.
  std::string m_trace = m_data / "trace.txt";
};

TEST_F(Engine, FindsOrdersAndBindsThePlugins) {
  StandardFolder();
  ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  CAVFileMgr* manager = CAVFileMgr::GetInstance();
  EXPECT_EQ(manager->Names(), "recplug_dat.so,recplug_deep.so,recplug_diskdat.so,recplug_partial.so");
  // The name alone would not tell the two copies of recplug_dat.so apart; the path shows that the
  // one at the top was taken.
  EXPECT_EQ(std::string(manager->FindEntity("recplug_dat.so")->Path()), m_program / "recplug_dat.so");
  EXPECT_EQ(manager->FindEntity("recplug_dat.so")->MissingCount(), 0);
  // Lacking two entries does not keep a plug-in from being loaded; they are only counted.
  EXPECT_EQ(manager->FindEntity("recplug_partial.so")->MissingCount(), 2);
  EXPECT_EQ(manager->FindEntity("recplug_evil.so"), nullptr);
  // A second initialise adds nothing new.
  ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  EXPECT_EQ(manager->Count(), 4u);

  // Every plug-in is asked, in name order, until one accepts.
  char name[48] = "unchanged";
  EXPECT_EQ(AVPLAY_CheckFile((m_data / "x.txt").c_str(), nullptr, 0, 1, name, nullptr, nullptr), 1);
  // This is the first look at the trace, so it covers both initialise calls as well and shows that
  // they trace nothing.
  EXPECT_EQ(TakeTrace(),
            "recplug_dat:CheckFile\nrecplug_deep:CheckFile\nrecplug_diskdat:CheckFile\nrecplug_partial:CheckFile\n");
  EXPECT_STREQ(name, "unchanged");
  // Set after loading, yet it takes effect, so the plug-in looks at the variable when it is
  // called. recplug_dat, earlier in the order, still turns the file down with 1.
  setenv("LUNOQ_TESTPLUG_recplug_deep_CHECK", "2", 1);
  EXPECT_EQ(AVPLAY_CheckFile((m_data / "x.txt").c_str(), nullptr, 0, 1, name, nullptr, nullptr), 2);
  EXPECT_STREQ(name, "recplug_deep.so");
  // Only the name is judged here: the test writes no such file, and the first plug-in in name
  // order whose rule takes .rec is reported.
  EXPECT_EQ(AVPLAY_CheckFileName("a/b.rec", name), 0);
  EXPECT_STREQ(name, "recplug_dat.so");
  EXPECT_EQ(AVPLAY_CheckFileName("a/b.avi", name), 1);

  AVPLAY_UnInitialize();
  EXPECT_EQ(CAVFileMgr::GetInstance()->Count(), 0u);
  const std::string trace = TakeTrace();
  // Searched rather than compared whole, because the trace also holds the checks made since the
  // last look.
  EXPECT_NE(trace.find("recplug_partial:UnInitialize"), std::string::npos);
}

TEST_F(Engine, DriveRootGoesToTheDiskPluginFirst) {
  StandardFolder();
  ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  setenv("LUNOQ_TESTPLUG_recplug_diskdat_FOLDER", "0", 1);
  char name[48] = {};
  ASSERT_EQ(AVPLAY_CheckFolder("/", nullptr, 0, 1, name, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "recplug_diskdat.so");
  // By name recplug_diskdat would come third. A single line shows that it was asked ahead of the
  // others and that its acceptance ended the search.
  EXPECT_EQ(TakeTrace(), "recplug_diskdat:CheckFolder\n");
  ASSERT_EQ(AVPLAY_CheckFolder("E:\\", nullptr, 0, 1, name, nullptr, nullptr), 0);
  TakeTrace();
  // Below a drive root the disk plug-in is never asked. The folder is listed
  // once: a plug-in is asked only when its name rule takes one of the
  // folder's files, or when a folder below may be a day folder.
  auto folderChecks = [this] {
    std::istringstream lines(TakeTrace());
    std::string out;
    for (std::string line; std::getline(lines, line);)
      if (line.size() > 12 && line.compare(line.size() - 12, 12, ":CheckFolder") == 0) out += line + "\n";
    return out;
  };
  const std::string all = "recplug_dat:CheckFolder\nrecplug_deep:CheckFolder\nrecplug_partial:CheckFolder\n";
  m_data.Write("rec/a.rec", "0 1000 10\n");
  m_data.Write("rec/notes.txt", "x\n");
  m_data.Write("plain/notes.txt", "x\n");
  m_data.Write("root/2024-05-01/notes.txt", "x\n");
  struct Case {
    const char* folder;
    std::string asked;
  };
  // rec holds a file the name rule takes, root only a subfolder named like a day, plain neither.
  // recplug_diskdat is still set to accept, so asking it by mistake would also turn the expected 1
  // into 0.
  for (const Case& c : {Case{"rec", all}, Case{"plain", ""}, Case{"root", all}}) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(AVPLAY_CheckFolder((m_data / c.folder).c_str(), nullptr, 0, 1, name, nullptr, nullptr), 1);
    EXPECT_EQ(folderChecks(), c.asked);
    char names[4][48] = {};
    EXPECT_EQ(AVPLAY_CheckFolderPlugins((m_data / c.folder).c_str(), nullptr, 0, 1, names, 4), 0);
    EXPECT_EQ(folderChecks(), c.asked);
  }
  setenv("LUNOQ_TESTPLUG_recplug_deep_FOLDER", "0", 1);
  EXPECT_EQ(AVPLAY_CheckFolder((m_data / "rec").c_str(), nullptr, 0, 1, name, nullptr, nullptr), 0);
  EXPECT_STREQ(name, "recplug_deep.so");
  EXPECT_TRUE(IsDriveRoot("/"));
  EXPECT_TRUE(IsDriveRoot("/proc"));
  EXPECT_FALSE(IsDriveRoot(m_data.Path().c_str()));
  EXPECT_FALSE(IsDriveRoot("E:\\rec"));
}

// Collects what the search callbacks report. Its address travels through the engine as an integer,
// so it must outlive each search; the results are read as soon as the search returns.
struct Found {
  std::vector<std::string> days;
  std::vector<std::vector<int>> groups;
  int events = 0;
};

TEST_F(Engine, SearchesReportDaysAndGroupsOfARecorderFolder) {
  Place("recplug_dat.so");
  ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  // Relies on Path() ending in a separator, as the files are written below under recorder/ in the
  // same folder.
  const std::string root = m_data.Path() + "recorder";
  for (const char* file : {"2024-05-01/20240501-080000_ch0.rec", "2024-05-01/20240501-080000_ch1.rec",
                           "2024-05-01/20240501-090000_ch0.rec", "2024-05-02/20240502-100000_ch2.rec"})
    m_data.Write(std::string("recorder/") + file, "0 1000 10\n");
  setenv("LUNOQ_TESTPLUG_recplug_dat_FOLDER", "0", 1);
  char name[48] = {};
  ASSERT_EQ(AVPLAY_CheckFolder(root.c_str(), nullptr, 0, 1, name, nullptr, nullptr), 0);
  ASSERT_STREQ(name, "recplug_dat.so");

  Found found;
  const auto user = reinterpret_cast<intptr_t>(&found);
  // The callbacks capture nothing, so they convert to plain function pointers; their only way to
  // the results is the user value.
  auto onDay = [](const AVFILEDayItem_S* day, intptr_t u) {
    char text[16];
    snprintf(text, sizeof(text), "%04d-%02d-%02d", day->nYear, day->nMonth, day->nDay);
    reinterpret_cast<Found*>(u)->days.push_back(text);
  };
  auto onGroup = [](const AVFILEGroupItem_S* group, intptr_t u) -> int32_t {
    std::vector<int> channels(group->nChannels, group->nChannels + group->nCount);
    reinterpret_cast<Found*>(u)->groups.push_back(channels);
    return 0;
  };
  EXPECT_EQ(AVPLAY_SearchDay(root.c_str(), name, user, onDay), 0);
  EXPECT_EQ(found.days, (std::vector<std::string>{"2024-05-01", "2024-05-02"}));
  EXPECT_EQ(AVPLAY_SearchFile(root.c_str(), name, user, onGroup), 0);
  // The two 080000 files differ only in channel and form one group {0, 1}; the 090000 file gives
  // {0} and the one of the next day {2}.
  EXPECT_EQ(found.groups, (std::vector<std::vector<int>>{{0, 1}, {0}, {2}}));
  found.groups.clear();
  EXPECT_EQ(AVPLAY_SearchMatchFile((root + "/2024-05-01/20240501-080000_ch1.rec").c_str(), name, user, onGroup), 0);
  // Asked with the ch1 file alone, the search still reports the whole group with channel 0.
  EXPECT_EQ(found.groups, (std::vector<std::vector<int>>{{0, 1}}));
  EXPECT_EQ(AVPLAY_SearchMatchFile((root + "/2024-05-01/none.rec").c_str(), name, user, onGroup), 1);
  auto onEvent = [](const AVFILEEventItem_S*, intptr_t u) { ++reinterpret_cast<Found*>(u)->events; };
  EXPECT_EQ(AVPLAY_SearchEvent(root.c_str(), name, user, onEvent), 0);
  EXPECT_EQ(found.events, 1);
  // A plug-in name that is not loaded, or a missing argument: 1.
  EXPECT_EQ(AVPLAY_SearchDay(root.c_str(), "recplug_none.so", user, onDay), 1);
  EXPECT_EQ(AVPLAY_SearchFile(root.c_str(), nullptr, user, onGroup), 1);
  EXPECT_EQ(AVPLAY_SearchFile(nullptr, name, user, onGroup), 1);
  EXPECT_EQ(AVPLAY_CheckFile(nullptr, nullptr, 0, 1, name, nullptr, nullptr), 1);
  EXPECT_EQ(AVPLAY_CheckFolder(nullptr, nullptr, 0, 1, name, nullptr, nullptr), 1);
  EXPECT_EQ(AVPLAY_ReadFileInfo(nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(AVPLAY_ExportPTS(nullptr, nullptr, nullptr, 0), 1);
}

TEST_F(Engine, ExportPtsWritesOneLinePerFrame) {
  Place("recplug_dat.so");
  ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  // One frame per line as type, time and size; the export below gives the same three values back
  // in that order.
  const std::string recording = m_data.Write("clip.rec",
                                             "0 1700000000000000 5120\n2 1700000000020000 164\n"
                                             "3 1700000000030000 56\n1 1700000000040000 900\n");
  const std::string text = m_data / "pts.txt";
  ASSERT_EQ(AVPLAY_ExportPTS(recording.c_str(), text.c_str(), nullptr, 0), 0);
  EXPECT_EQ(ReadText(text),
            "type=0, pts=1700000000000000, size=5120\ntype=2, pts=1700000000020000, size=164\n"
            "type=3, pts=1700000000030000, size=56\ntype=1, pts=1700000000040000, size=900\n");
  // A recording without frames: 1, and an empty text file.
  const std::string empty = m_data.Write("empty.rec", "");
  const std::string emptyText = m_data / "empty.txt";
  EXPECT_EQ(AVPLAY_ExportPTS(empty.c_str(), emptyText.c_str(), nullptr, 0), 1);
  EXPECT_TRUE(fs::exists(emptyText));
  EXPECT_EQ(fs::file_size(emptyText), 0u);
  // A file no plug-in takes.
  EXPECT_EQ(AVPLAY_ExportPTS((m_data / "none.avi").c_str(), text.c_str(), nullptr, 0), 1);

  AVFILEFileInfo_S info{};
  ASSERT_EQ(AVPLAY_ReadFileInfo(recording.c_str(), nullptr, 0, &info), 0);
  const int64_t firstTime = info.llFirstTime;  // a packed field: copied before comparing
  EXPECT_EQ(firstTime, 1700000000000000);
  // The last time minus the first is 40000, which comes out as 40. The braces make a copy, since
  // EXPECT_EQ takes references and a packed field can't be bound to one.
  EXPECT_EQ(int{info.nDuration}, 40);
  // A file whose plug-in answers 2 still gives its record when it opens.
  setenv("LUNOQ_TESTPLUG_recplug_dat_CHECK", "2", 1);
  // Cleared so that the 40 below can't be left over from the read before.
  info = {};
  ASSERT_EQ(AVPLAY_ReadFileInfo(recording.c_str(), nullptr, 0, &info), 0);
  EXPECT_EQ(int{info.nDuration}, 40);
  // In the same state the export gives up where reading the file record succeeds, so the two treat
  // an answer of 2 differently.
  EXPECT_EQ(AVPLAY_ExportPTS(recording.c_str(), text.c_str(), nullptr, 0), 1);
  setenv("LUNOQ_TESTPLUG_recplug_dat_OPEN", "1", 1);
  EXPECT_EQ(AVPLAY_ReadFileInfo(recording.c_str(), nullptr, 0, &info), 1);
}

TEST_F(Engine, OpeningStopsAtTheFirstPasswordRefusal) {
  Place("recplug_dat.so");
  Place("recplug_deep.so");
  Place("recplug_partial.so", "recplug_testpartial.so");
  ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  CAVFileMgr* manager = CAVFileMgr::GetInstance();
  const std::string recording = m_data.Write("clip.rec", "0 1000 10\n");
  // Without a plug-in name the manager tries them in name order. An open answer of 2 ends the walk
  // with 2, although recplug_deep could open the file; an answer of 1, set further down, lets the
  // walk go on.
  setenv("LUNOQ_TESTPLUG_recplug_dat_OPEN", "2", 1);
  int result = 1;
  EXPECT_EQ(manager->OpenFile(nullptr, recording.c_str(), 0, nullptr, 0, 1, &result), nullptr);
  EXPECT_EQ(result, 2);
  setenv("LUNOQ_TESTPLUG_recplug_dat_OPEN", "1", 1);
  std::unique_ptr<CAVFile> file(manager->OpenFile(nullptr, recording.c_str(), 3, nullptr, 0, 1, &result));
  ASSERT_NE(file, nullptr);  // the next plug-in in order opened it
  EXPECT_EQ(result, 0);
  // A marker value: an unknown plug-in name gives no file and leaves the result untouched.
  result = 7;
  EXPECT_EQ(manager->OpenFile("recplug_none.so", recording.c_str(), 0, nullptr, 0, 1, &result), nullptr);
  EXPECT_EQ(result, 7);
  // The plug-in without a reader and watermark entry: reads fail, no watermark.
  std::unique_ptr<CAVFile> partial(
      manager->OpenFile("recplug_partial.so", recording.c_str(), 0, nullptr, 0, 1, &result));
  ASSERT_NE(partial, nullptr);
  AVFILEFrame_S frame{};
  // Preset so that the 0 after the failed read shows ReadFrame clearing the length itself.
  frame.nLength = 99;
  EXPECT_EQ(partial->ReadFrame(&frame, nullptr), 1);
  EXPECT_EQ(frame.nLength, 0);
  EXPECT_EQ(partial->HasWaterMark(), 0);
  EXPECT_EQ(partial->Close(), 0);
  EXPECT_EQ(partial->Close(), 1);
  file.reset();
  partial.reset();
}

// An open recording calls into its plug-in: the unload refuses until it is closed.
TEST_F(Engine, UnloadRefusedWhileARecordingIsOpen) {
  Place("recplug_dat.so");
  ASSERT_EQ(AVPLAY_Initialize(), 0);
  const std::string recording = m_data.Write("clip.rec", "0 1000 10\n");
  int result = 1;
  std::unique_ptr<CAVFile> file(
      CAVFileMgr::GetInstance()->OpenFile(nullptr, recording.c_str(), 0, nullptr, 0, 1, &result));
  ASSERT_NE(file, nullptr);
  // Drops what opening traced, so the empty trace after the refusal speaks for the unload alone.
  TakeTrace();
  EXPECT_EQ(AVPLAY_UnInitialize(), 1);
  EXPECT_EQ(CAVFileMgr::GetInstance()->Count(), 1u);
  EXPECT_EQ(TakeTrace(), "");  // not told to uninitialise
  AVFILEFrame_S frame{};
  EXPECT_EQ(file->ReadFrame(&frame, nullptr), 0);  // still mapped
  EXPECT_EQ(frame.llTime, 1000);
  // Deleting the object without calling Close is enough to release the recording, and the next
  // unload goes through.
  file.reset();
  EXPECT_EQ(AVPLAY_UnInitialize(), 0);
  EXPECT_EQ(CAVFileMgr::GetInstance()->Count(), 0u);
  EXPECT_NE(TakeTrace().find("recplug_dat:UnInitialize"), std::string::npos);
}

}  // namespace
