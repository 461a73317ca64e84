/*
 * Checks how CSourceSearch finds recordings in folders or files and hands them to the application.
 * A search asks CEngineSearch for the plug-ins, days, groups and events of a path, adjusts the
 * groups and stores them in CGroupLists. The open calls do this on a worker thread that posts
 * messages carrying a job id; the main thread answers with OnFolderOpened, which ignores an id
 * that is no longer current. FakeEngine replaces engine calls with tables, and RecordingHost notes
 * what the window would be told. Tests that open a source poll the host's posted list under its
 * lock.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/LanguageFixture.h"
#include "LunoqPlayer/app/SourceSearch.h"
#include "LunoqPlayer/app/QuietSearchHost.h"
#include "platform/Codepage.h"
#include "playcore/playcore.h"
#include "support/RecordingEngine.h"
#include "recplug_common/RecordingFormats.h"
#include "support/EngineFolders.h"
#include "support/TempDir.h"
#include "tools/DatWriter.h"
#include "LunoqPlayer/ui/MessageCore.h"

namespace fs = std::filesystem;
using lunoq::test::ScopedLanguage;
using lunoq::test::TempDir;

namespace {

// Makes a group from pairs of channel and path. The caller owns the result, which Add puts in a
// shared_ptr. The files must fit the item's fixed arrays.
AVFILEGroupItem_S* NewGroup(lunoq::SystemTime start, int durationMs, std::vector<std::pair<int, std::string>> files) {
  auto* g = new AVFILEGroupItem_S;
  std::memset(g, 0, sizeof *g);
  for (auto& [channel, path] : files) {
    const int i = g->nCount++;
    g->nChannels[i] = channel;
    std::snprintf(g->szFiles[i], 260, "%s", path.c_str());
  }
  g->stStart = start;
  g->nDuration = durationMs;
  return g;
}

// The real search over an engine that answers from tables: the plug-in,
// the groups of each folder, the days.
class FakeEngine : public CRecordingEngine, public CEngineSearch {
 public:
  // Each On call puts a lambda in place of one engine function, so CEngineSearch itself runs
  // unchanged. The lambdas answer from the tables below and may run on the worker thread, which is
  // why the log has a lock.
  FakeEngine() {
    On<EngineCall::AVPLAY_CheckFolder>(
        [this](const char* folder, AVFILEPassword_S*, int, int, char* name, AVFILETerminalInfo_S*, AVFILEIOName_S*) {
          Log(std::string("CheckFolder ") + folder);
          // A path with "none" in it stands for a folder no plug-in takes; 1 means refused, 0
          // taken.
          if (std::string(folder).find("none") != std::string::npos) return 1;
          std::snprintf(name, 48, "%s", plugin.c_str());
          return 0;
        });
    On<EngineCall::AVPLAY_CheckFolderPlugins>(
        [this](const char* folder, AVFILEPassword_S*, int, int, char(*names)[48], int maxNames) {
          Log(std::string("CheckFolder ") + folder);
          // Here the result is the number of plug-ins, so 0 is the refusal, the reverse of
          // CheckFolder above.
          if (std::string(folder).find("none") != std::string::npos) return 0;
          std::vector<std::string> all{plugin};
          all.insert(all.end(), morePlugins.begin(), morePlugins.end());
          int n = 0;
          for (; n < maxNames && n < static_cast<int>(all.size()); ++n)
            std::snprintf(names[n], 48, "%s", all[n].c_str());
          return n;
        });
    On<EngineCall::AVPLAY_SearchUnreadable>(
        [this](const char* path, const char* const*, int, intptr_t user, AVPLAY_UnreadableCallBack fn) {
          Log(std::string("SearchUnreadable ") + path);
          auto it = unreadable.find(path);
          if (it == unreadable.end()) return 0;
          for (const UnreadableRecording& r : it->second) {
            // The item lives only for this round of the loop, so the receiver has to copy what it
            // keeps.
            AVPLAYUnreadable_S item{};
            std::snprintf(item.szPath, sizeof item.szPath, "%s", r.path.c_str());
            std::snprintf(item.szPlugin, sizeof item.szPlugin, "%s", r.plugin.c_str());
            std::snprintf(item.szText, sizeof item.szText, "%s", r.reason.c_str());
            item.nReason = r.code;
            fn(&item, user);
          }
          return static_cast<int>(it->second.size());
        });
    On<EngineCall::AVPLAY_CheckFile>(
        [this](const char* path, AVFILEPassword_S*, int, int, char* name, AVFILETerminalInfo_S*, AVFILEIOName_S*) {
          Log(std::string("CheckFile ") + path);
          std::snprintf(name, 48, "%s", plugin.c_str());
          // The name is filled in before the hook decides, so it is there even for a refused file.
          // The password test replaces the hook to block inside this call.
          return checkFile(path);
        });
    On<EngineCall::AVPLAY_SearchDay>(
        [this](const char* folder, const char*, intptr_t user, AVFILESearchDayCallBack fn) {
          Log(std::string("SearchDay ") + folder);
          for (auto& d : days) fn(&d, user);
          return 0;
        });
    On<EngineCall::AVPLAY_SearchFile>(
        [this](const char* folder, const char* name, intptr_t user, AVFILESearchFileCallBack fn) {
          Log(std::string("SearchFile ") + folder);
          // Groups of one plug-in are filed under "plug-in:folder".
          const std::string own = std::string(name ? name : "") + ":" + folder;
          // A list filed under the plug-in wins; otherwise the folder's own list serves whichever
          // plug-in asks. The lookup by folder adds an empty list when there is none, which reads
          // as nothing found.
          for (auto& g : groups.count(own) ? groups[own] : groups[folder]) fn(g.get(), user);
          return 0;
        });
    On<EngineCall::AVPLAY_SearchMatchFile>(
        [this](const char* file, const char*, intptr_t user, AVFILESearchFileCallBack fn) {
          Log(std::string("SearchMatchFile ") + file);
          // Hands out all groups whatever file is asked for, so picking the right one is left to
          // the search.
          for (auto& [folder, list] : groups)
            for (auto& g : list) fn(g.get(), user);
          return 0;
        });
    On<EngineCall::AVPLAY_SearchEvent>(
        [this](const char* path, const char*, intptr_t user, AVFILESearchEventCallBack fn) {
          Log(std::string("SearchEvent ") + path);
          // Events exist only in /rec/, so a search of /rec/day/ finds them only if it also asks
          // the parent folder.
          if (std::string(path) == "/rec/")
            for (auto& e : events) fn(&e, user);
          return 0;
        });
    SetResult("ReadFileInfo", 1);
  }

  std::string plugin = "recplug_dat.so";
  std::vector<std::string> morePlugins;                                // further plug-ins that take every folder
  std::map<std::string, std::vector<UnreadableRecording>> unreadable;  // by folder or file
  std::map<std::string, std::vector<std::shared_ptr<AVFILEGroupItem_S>>> groups;
  std::vector<AVFILEDayItem_S> days;
  std::vector<AVFILEEventItem_S> events;
  std::function<int(const char*)> checkFile = [](const char*) { return 0; };
  std::vector<std::string> calls;
  std::mutex lock;

  void Log(const std::string& s) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(s);
  }
};

class RecordingHost : public CQuietSearchHost {
 public:
  std::vector<std::pair<uint32_t, uintptr_t>> posted;
  std::vector<std::string> calls;
  std::vector<ST_GroupInfo> filled;
  std::mutex lock;
  // Called from the worker, so the list is guarded; tests take the same lock while a job may still
  // be posting.
  void PostToMain(uint32_t message, uintptr_t wParam) override {
    std::lock_guard<std::mutex> g(lock);
    posted.emplace_back(message, wParam);
  }
  void EnableFilePage(bool enable) override { calls.push_back(enable ? "enable" : "disable"); }
  void ReportStartFailure(const std::string&) override { calls.push_back("start failed"); }
  void FillViews(const std::vector<ST_GroupInfo>& shown) override { filled = shown; }
  void ShowUnreadable(const std::vector<UnreadableRecording>& files) override { unreadable = files; }
  std::vector<UnreadableRecording> unreadable;
};

// Global because the settings source is a plain function. The settings are read when a search
// runs, not when the source is set, so a test can change them in between. SetUp resets them, or a
// time zone from an earlier test would carry over.
SearchSettings g_search;
SearchSettings TestSearchSettings() { return g_search; }

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    g_search = SearchSettings{};
    m_search.SetSettingsSource(&TestSearchSettings);
  }
  void Add(const std::string& folder, AVFILEGroupItem_S* group) { m_engine.groups[folder].emplace_back(group); }
  std::vector<ST_GroupInfo> Full() { return m_lists.CopyFullList(); }

  // The search holds pointers to the lists, engine and host, so it is declared last and destroyed
  // first.
  CGroupLists m_lists;
  FakeEngine m_engine;
  RecordingHost m_host;
  CSourceSearch m_search{&m_lists, &m_engine, &m_host};
};

TEST_F(Search, DatGroupsAreSplitAtMidnight) {
  Add("/rec/", NewGroup({2024, 3, 5, 1, 23, 30, 0, 0}, 3600000, {{0, "/rec/a.dat"}}));
  Add("/rec/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 600000, {{0, "/rec/b.dat"}}));
  m_search.SearchFolders(PathList{"/rec"});
  auto full = Full();
  ASSERT_EQ(full.size(), 3u);
  // The first group runs from 23:30 for an hour, 30 minutes past midnight. It stays whole with its
  // 3600000 ms, and a second entry follows it for 2 March, from 00:00 for the remaining 1800000
  // ms, marked by bPlayed 3. The 10:00 group stays in one piece, which makes three.
  EXPECT_EQ(full[0].item.nDuration, 3600000);
  EXPECT_EQ(full[0].bPlayed, 0);
  EXPECT_EQ(full[1].item.stStart.wDay, 2);
  EXPECT_EQ(full[1].item.stStart.wHour, 0);
  EXPECT_EQ(full[1].item.stStart.wMinute, 0);
  EXPECT_EQ(full[1].item.nDuration, 1800000);
  EXPECT_EQ(full[1].bPlayed, 3);
  // Other plug-ins' groups are not split.
  CGroupLists lists;
  // The rule hangs on the plug-in's name, so the same two groups stay two.
  m_engine.plugin = "recplug_mp4.so";
  CSourceSearch other(&lists, &m_engine, &m_host);
  other.SetSettingsSource(&TestSearchSettings);
  other.SearchFolders(PathList{"/rec/"});
  EXPECT_EQ(lists.GetGroupCount(), 2);
}

TEST_F(Search, GroupsFoundTwiceAreKeptOnce) {
  // The day's folder is searched as well as the root, so the engine reports the same group from
  // both.
  AVFILEDayItem_S day{2024, 3, 1, "/rec/2024-03-01/"};
  m_engine.days.push_back(day);
  Add("/rec/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 600000, {{0, "/rec/2024-03-01/a.dat"}}));
  Add("/rec/2024-03-01/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 600000, {{0, "/rec/2024-03-01/a.dat"}}));
  m_search.SearchFolders(PathList{"\\rec\\"});
  EXPECT_EQ(m_lists.GetGroupCount(), 1);
  // One message covers the whole search, not one per folder.
  EXPECT_EQ(m_host.posted, (std::vector<std::pair<uint32_t, uintptr_t>>{{WM_SEARCH_RESULTS_READY, 0}}));
  // A folder no plug-in takes is skipped; nothing found, nothing posted.
  m_host.posted.clear();
  m_search.SearchFolders(PathList{"/none/"});
  EXPECT_TRUE(m_host.posted.empty());
}

TEST_F(Search, EveryPluginOfAFolderIsSearchedAndWhatCannotBeReadIsShown) {
  m_engine.plugin = "recplug_avi.so";
  m_engine.morePlugins = {"recplug_dat.so"};
  // This group and the next have the same start and duration, so the check for duplicates must not
  // go by the times alone.
  Add("recplug_avi.so:/mix/", NewGroup({2024, 3, 5, 1, 23, 30, 0, 0}, 3600000, {{0, "/mix/a.avi"}}));
  Add("recplug_dat.so:/mix/", NewGroup({2024, 3, 5, 1, 23, 30, 0, 0}, 3600000, {{0, "/mix/a.dat"}}));
  Add("recplug_dat.so:/mix/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 1000, {}));  // no files: not listed
  m_engine.unreadable["/mix/"] = {{"/mix/bad.dat", "recplug_dat.so", "damaged: recplug_dat.so cannot read it", 3},
                                  {"/mix/b.avi", "recplug_dat.so",
                                   "its name is recplug_avi.so's but it reads as "
                                   "recplug_dat.so",
                                   4}};
  m_engine.unreadable["/none/x"] = {{"/none/x", "", "cannot be opened: No such file or directory", 1}};
  // No plug-in takes /none/x, but its unreadable entry must still be collected, and the search
  // goes on with /mix/.
  ASSERT_TRUE(m_search.OpenFolder(PathList{"/none/x", "/mix/"}, true));
  const uint32_t job = m_search.CurrentJobId();
  // Waits up to 10 seconds for the job's opened message. The lock is released before each sleep,
  // or the worker could hardly post.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard<std::mutex> g(m_host.lock);
      if (std::count(m_host.posted.begin(), m_host.posted.end(),
                     std::make_pair(uint32_t{WM_FOLDER_OPENED}, uintptr_t{job})))
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The first plug-in is the source's; the .dat group is split at midnight by the .dat rule.
  EXPECT_STREQ(m_search.PluginName(), "recplug_avi.so");
  // One group from the .avi plug-in, one from the .dat plug-in and its part after midnight; the
  // group without files is left out.
  EXPECT_EQ(m_lists.GetGroupCount(), 3);
  // The worker only collects the unreadable files; they are shown when the main thread handles the
  // opened message.
  EXPECT_TRUE(m_host.unreadable.empty());
  m_search.OnFolderOpened(job);
  ASSERT_EQ(m_host.unreadable.size(), 3u);
  EXPECT_EQ(m_host.unreadable[0].path, "/none/x");
  EXPECT_EQ(m_host.unreadable[2].code, 4);
  // The limit of 2 cuts the list, and the rest is only counted. Paths are shortened to file names.
  EXPECT_EQ(UnreadableSummary(m_host.unreadable, 2),
            "3 recordings cannot be read:\nx: cannot be opened: No such file or directory\n"
            "bad.dat: damaged: recplug_dat.so cannot read it\n... and 1 more");
  // A new source forgets them.
  m_search.OpenFileList(PathList{"/none/y"});
  EXPECT_TRUE(m_search.Unreadable().empty());
}

TEST_F(Search, SameChannelTwiceIsRenumbered) {
  Add("/rec/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 1000, {{1, "/rec/a.dat"}, {1, "/rec/b.dat"}, {4, "/rec/c.dat"}}));
  m_search.SearchFolders(PathList{"/rec/"});
  auto full = Full();
  ASSERT_EQ(full.size(), 1u);
  // No file is dropped for the doubled channel 1. Once a channel appears twice, the files take
  // their positions as channels, so the third one's 4 becomes 2.
  EXPECT_EQ(full[0].item.nCount, 3);
  EXPECT_EQ(full[0].item.nChannels[2], 2);
}

TEST_F(Search, TimeZones) {
  Add("/rec/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 1000, {{0, "/rec/a.dat"}}));
  g_search.enableTimeZone = true;
  // 25 ("UnKnow") and values outside 0..25 shift nothing.
  for (int value : {20, 25, 99, -1}) {
    CGroupLists lists;
    CSourceSearch search(&lists, &m_engine, &m_host);
    search.SetSettingsSource(&TestSearchSettings);
    g_search.timeZoneValue = value;
    search.SearchFolders(PathList{"/rec/"});
    // Value 20 moves the start by eight hours, from 10 to 18.
    EXPECT_EQ(lists.CopyFullList().at(0).item.stStart.wHour, value == 20 ? 18 : 10) << value;
  }
}

TEST_F(Search, AlarmTypeCodes) {
  ScopedLanguage language{{410000, 410010}, {28001, 28016}};
  struct Case {
    int code;
    bool stored;
  } cases[] = {{1001, true},   {1008, true},  {1500, true},  {2000, true},  {2001, false},
               {25599, false}, {25601, true}, {26623, true}, {26624, false}};
  // Codes 1001 and 2000 are in and 2001 is out. The device codes form a second range: 25599 is
  // 0x63FF, just below it, 26623 is 0x67FF and still in, and 26624 is 0x6800 and out.
  for (const Case& c : cases) {
    AVFILEEventItem_S e{};
    e.nKind = 2;
    e.nCode = c.code;
    m_search.InsertAlarmType(e);
    EXPECT_EQ(m_lists.AlarmTypes().count(c.code), c.stored ? 1u : 0u) << c.code;
  }
  // 25601 is 0x6401, so its text is the one for that device event.
  EXPECT_EQ(m_lists.AlarmTypes()[25601], "T410001");
}

TEST_F(Search, EventsAreSortedAndRegistered) {
  // The later event comes first, so the order checked below can only come from sorting by time.
  m_engine.events = {AVFILEEventItem_S{{2024, 3, 0, 1, 12, 0, 0, 0}, 2, 1002, 0, 1},
                     AVFILEEventItem_S{{2024, 3, 0, 1, 11, 0, 0, 0}, 2, 1001, 0, 1}};
  Add("/rec/day/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 1000, {{0, "/rec/day/a.dat"}}));
  m_search.SearchFolders(PathList{"/rec/day/"});
  // The folder and its parent are searched for events.
  EXPECT_NE(std::find(m_engine.calls.begin(), m_engine.calls.end(), "SearchEvent /rec/"), m_engine.calls.end());
  ASSERT_EQ(m_lists.Events().size(), 2u);
  EXPECT_EQ(m_lists.Events()[0].nCode, 1001);
  EXPECT_EQ(m_lists.AlarmTypes().size(), 2u);
}

// The settings' and the command line's ';' lists: empty pieces (a trailing
// ';' among them) name no folder, so none becomes the search of "/".
TEST(PathLists, SplitAndJoin) {
  struct Case {
    std::string text;
    PathList paths;
  };
  const Case cases[] = {
      {"", {}},
      {";;", {}},
      {"/a/", {"/a/"}},
      {"/a/;", {"/a/"}},
      {"/a/;;/b c/\xE4\xB8\xAD.dat;", {"/a/", "/b c/\xE4\xB8\xAD.dat"}},
  };
  for (const Case& c : cases) {
    // Splitting by byte suits UTF-8: the bytes of a character outside ASCII are 0x80 or more and
    // cannot be ';'.
    EXPECT_EQ(SplitPathList(c.text), c.paths) << c.text;
    EXPECT_EQ(SplitPathList(JoinPathList(c.paths)), c.paths) << c.text;
  }
  EXPECT_EQ(JoinPathList({"/a/x.dat", "/b/y.dat"}), "/a/x.dat;/b/y.dat");
}

TEST_F(Search, EmptyFolderEntriesAreNotSearched) {
  // This group would turn up if the empty entry became / when the separator is added.
  Add("/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 1000, {{0, "/root.dat"}}));
  Add("/rec/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 1000, {{0, "/rec/a.dat"}}));
  m_search.SearchFolders(PathList{"", "/rec"});
  ASSERT_EQ(Full().size(), 1u);
  EXPECT_STREQ(Full()[0].item.szFiles[0], "/rec/a.dat");
}

// The extension decides, with case ignored, and the files keep their order and spelling. A name
// without an extension is left out.
TEST_F(Search, PlayableFileExtensions) {
  EXPECT_EQ(FilterPlayableFiles(PathList{"/a/x.DAT", "/a/y.mp4", "/a/z.h264", "/a/w.Grec", "/a/v.264", "/a/u.mdv",
                                         "/a/t.avi", "/a/noext", "/a/s.flv"}),
            (std::vector<std::string>{"/a/x.DAT", "/a/z.h264", "/a/w.Grec", "/a/v.264", "/a/u.mdv", "/a/t.avi"}));
  EXPECT_TRUE(FilterPlayableFiles(PathList{}).empty());
}

// A file of every catalogued format, and one of each in upper case, is
// played at once exactly when its format says so.
TEST_F(Search, PlayableFilesAgreeWithTheFormatCatalog) {
  for (const lunoq::RecordingFormat& f : lunoq::kRecordingFormats) {
    std::string upper(f.extension);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const PathList list = {"/a/x" + std::string(f.extension), "/a/Y" + upper};
    // Both spellings are kept or both dropped, so a count of 1 would show that case matters.
    const size_t expected = f.Has(lunoq::kFormatPlayAtOnce) ? 2 : 0;
    EXPECT_EQ(FilterPlayableFiles(list).size(), expected) << f.extension;
  }
}

TEST_F(Search, OneFileOfAGroupWhenSameGroupSearchIsOff) {
  Add("/rec/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 1000,
                        {{0, "/rec/a.dat"}, {1, "/rec/b.dat"}, {2, "/rec/c.dat"}, {3, "/rec/d.dat"}}));
  // The group has four files, but only the one asked for is kept. It moves to index 0 together
  // with its channel, 1, and the engine's spelling of the path is stored, not the caller's.
  g_search.searchSameGroupVideos = false;
  m_search.SearchMatchFiles(PathList{"/REC/B.dat"});  // paths compared without case
  auto full = Full();
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].item.nCount, 1);
  EXPECT_STREQ(full[0].item.szFiles[0], "/rec/b.dat");
  EXPECT_EQ(full[0].item.nChannels[0], 1);
  g_search.searchSameGroupVideos = true;
  CGroupLists lists;
  CSourceSearch search(&lists, &m_engine, &m_host);
  search.SetSettingsSource(&TestSearchSettings);
  search.SearchMatchFiles(PathList{"/rec/c.dat"});
  EXPECT_EQ(lists.CopyFullList().at(0).item.nCount, 4);
  // A file the group does not hold adds nothing.
  CGroupLists none;
  CSourceSearch other(&none, &m_engine, &m_host);
  other.SetSettingsSource(&TestSearchSettings);
  // The fake engine still reports its group here, so the search itself has to notice that x.dat is
  // not in it.
  other.SearchMatchFiles(PathList{"/rec/x.dat"});
  EXPECT_EQ(none.GetGroupCount(), 0);
}

class FailingStart : public CSourceSearch {
 public:
  using CSourceSearch::CSourceSearch;

 protected:
  // Acts as if the thread could not be created, so that the open has to undo what it has done.
  bool StartWorker(CThreadBase::Routine, void*) override { return false; }
};

TEST_F(Search, OpeningSourcesAndJobs) {
  TempDir dir;
  // A path that does not exist: the file page is enabled again, no job.
  EXPECT_FALSE(m_search.OpenFolder(PathList{dir.Path() + "missing"}, true));
  // The path is checked before the page is disabled, so there is just the enabling.
  EXPECT_EQ(m_host.calls, (std::vector<std::string>{"enable"}));
  EXPECT_FALSE(m_search.OpenFolder(PathList{}, true));
  // A worker that cannot start: enabled again and reported.
  m_host.calls.clear();
  FailingStart failing(&m_lists, &m_engine, &m_host);
  EXPECT_FALSE(failing.OpenFolder(PathList{dir.Path()}, true));
  // The page is disabled before the worker starts, so a failed start has to enable it again or it
  // would stay locked.
  EXPECT_EQ(m_host.calls, (std::vector<std::string>{"disable", "enable", "start failed"}));
  EXPECT_EQ(failing.CurrentJobId(), 0u);

  // A ';' list starts even when none of its folders exists.
  ASSERT_TRUE(m_search.OpenFolder(PathList{"/none/a", "/none/b"}, true));
  const uint32_t first = m_search.CurrentJobId();
  EXPECT_NE(first, 0u);
  auto postedCount = [&] {
    std::lock_guard<std::mutex> g(m_host.lock);
    return m_host.posted.size();
  };
  // Lets the first job finish before the second open, so the order of the four messages below is
  // fixed.
  for (int i = 0; i < 3000 && postedCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(m_search.OpenFolder(PathList{"/none/c", "/none/d"}, true));
  const uint32_t second = m_search.CurrentJobId();
  EXPECT_NE(second, first);
  for (int i = 0; i < 3000 && postedCount() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    std::lock_guard<std::mutex> g(m_host.lock);
    // Each job posts the days first and the opened message last, both with its id. Nothing was
    // found, so no results message is among them.
    EXPECT_EQ(m_host.posted, (std::vector<std::pair<uint32_t, uintptr_t>>{{WM_FOLDER_DAYS_READY, first},
                                                                          {WM_FOLDER_OPENED, first},
                                                                          {WM_FOLDER_DAYS_READY, second},
                                                                          {WM_FOLDER_OPENED, second}}));
  }
  // The first job's messages are stale now; the current one rebuilds the lists.
  Add("/x/", NewGroup({2024, 3, 5, 1, 10, 0, 0, 0}, 1000, {{0, "/x/a.dat"}}));
  // Fills the lists on this thread, without a new job, so the second job stays current.
  m_search.SearchFolders(PathList{"/x/"});
  m_search.OnFolderOpened(first);
  EXPECT_TRUE(m_host.filled.empty());
  m_search.OnFolderOpened(second);
  EXPECT_EQ(m_host.filled.size(), 1u);
  m_search.CancelOpen();
  // Id 0 means no job, so after the cancel the second job's message counts as stale as well.
  EXPECT_EQ(m_search.CurrentJobId(), 0u);
  m_host.filled.clear();
  m_search.OnFolderOpened(second);
  EXPECT_TRUE(m_host.filled.empty());
}

// The window layer's UI thread: a window whose password prompt the test
// answers, and the pumping wait of the layer.
class PumpingHost : public RecordingHost {
 public:
  explicit PumpingHost(lunoq::ui::MessageLoop* loop) : m_loop(loop) {}
  // Handles the loop's messages while it waits. A plain wait would block the thread that the
  // worker's Send needs, and the cancel would sit there until its timeout.
  bool PumpingWait(const std::function<bool()>& done, int timeoutMs) override {
    return m_loop->WaitPumping(done, timeoutMs);
  }

 private:
  lunoq::ui::MessageLoop* m_loop;
};

class PromptWindow : public lunoq::ui::MessageReceiver {
 public:
  std::atomic<int> prompts{0};
  intptr_t DispatchMessage(uint32_t message, uintptr_t, intptr_t) override {
    if (message == WM_ASK_PASSWORD) ++prompts;
    return 0;  // the user cancels
  }
};

TEST(SearchCancel, WhileTheWorkerWaitsInThePasswordPrompt) {
  lunoq::ui::MessageLoop loop;
  lunoq::ui::MessageWindow* main = loop.CreateWindowHandle();
  PromptWindow prompt;
  main->SetReceiver(&prompt);

  CGroupLists lists;
  FakeEngine engine;
  std::atomic<bool> asking{false};
  // The application's check: no password matched, so it asks the main window.
  engine.checkFile = [&](const char* path) {
    asking = true;
    std::wstring file = lunoq::Utf8ToWide(path);
    std::wstring answer;
    // Send returns only after the window has answered, so the pointers to these local strings stay
    // valid for the whole call.
    const intptr_t entered = loop.Send(main, WM_ASK_PASSWORD, reinterpret_cast<uintptr_t>(file.c_str()),
                                       reinterpret_cast<intptr_t>(&answer));
    return entered ? 0 : 2;
  };
  PumpingHost host(&loop);
  CSourceSearch search(&lists, &engine, &host);
  ASSERT_TRUE(search.OpenFiles(PathList{"/rec/a.dat", "/rec/b.dat"}, true));
  while (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the worker is inside the send

  const auto began = std::chrono::steady_clock::now();
  // The prompt is answered in here: this thread runs the loop only through the host's pumping
  // wait, which frees the worker to end.
  search.CancelOpen();
  const auto took = std::chrono::steady_clock::now() - began;
  // Less than the limit means the worker ended by itself and the wait did not time out.
  EXPECT_LT(took, std::chrono::milliseconds(CSourceSearch::kCancelWaitMs));
  EXPECT_EQ(search.CurrentJobId(), 0u);
  EXPECT_EQ(prompt.prompts.load(), 1);  // the stop ended the job before the second file
  // A cancelled job posts nothing.
  EXPECT_TRUE(host.posted.empty());
}

// The real engine and .dat plug-in on a folder of our writer.
class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads these when it starts, so they have to be set before the engine is initialized. The
    // dummy drivers need no screen or sound card.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  }
  void TearDown() override { AVPLAY_UnInitialize(); }
  TempDir m_program, m_data;
  // Uses the two folders above, so it is declared after them. Members are built before SetUp runs,
  // so the plug-in folders are in place when the engine starts.
  lunoq::test::EngineFolders m_folders{m_program.Path(), m_data.Path(), {"recplug_dat.so", "recplug_diskdat.so"}};
};

TEST_F(RealEngine, SearchesARecorderFolder) {
  lunoq::datgen::RecorderFolderSpec spec;
  spec.files = 4;
  spec.channels = 2;
  spec.seconds = 2;
  std::string error;
  ASSERT_TRUE(lunoq::datgen::WriteRecorderFolder(m_data / "root/2023-09-15/", spec, &error)) << error;

  CGroupLists lists;
  CEngineSearch engine;
  RecordingHost host;
  CSourceSearch search(&lists, &engine, &host);
  search.SetSettingsSource(&TestSearchSettings);
  // This test is outside the Search fixture, so it resets the global itself.
  g_search = SearchSettings{};
  // The recorder's day folder, without a trailing separator.
  search.SearchFolders(PathList{m_data / "root/2023-09-15"});
  EXPECT_STREQ(search.PluginName(), "recplug_dat.so");
  EXPECT_TRUE(search.IsDatPlugin());
  // The writer starts its files 2 s apart: one group of the four files,
  // each kept (a channel reported twice is renumbered by file).
  ASSERT_EQ(lists.GetGroupCount(), 1);
  search.OnSearchResultsReady();
  const auto full = lists.CopyFullList();
  // The writer was given two channels, but the four files share one group and are numbered by
  // file, so four channels are listed below.
  EXPECT_EQ(full[0].item.nCount, 4);
  EXPECT_EQ(full[0].item.stStart.wYear, 2023);
  EXPECT_EQ(lists.FoundChannels().size(), 4u);

  // The same folder through the worker, with its messages.
  host.posted.clear();
  ASSERT_TRUE(search.OpenFolder(PathList{m_data / "root/2023-09-15/"}, true));
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard<std::mutex> g(host.lock);
      if (host.posted.size() >= 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> g(host.lock);
  std::string posted;
  for (auto& [message, wParam] : host.posted) posted += std::to_string(message) + ":" + std::to_string(wParam) + " ";
  ASSERT_EQ(host.posted.size(), 3u) << posted;
  EXPECT_EQ(host.posted[0].first, WM_SEARCH_RESULTS_READY);
  // The results message comes first and the opened message, with the current job's id, last.
  EXPECT_EQ(host.posted[2], (std::pair<uint32_t, uintptr_t>{WM_FOLDER_OPENED, search.CurrentJobId()}));
}

}  // namespace

namespace {

// The file search's open lists its folder's groups through its filter; a
// later plain open lists them all again.
TEST_F(Search, FilteredOpenListsOnlyTheFiltersGroups) {
  TempDir dir;
  // Polls for up to 5 seconds and matches the id too, so the first job's message cannot end the
  // wait for the second.
  auto waitOpened = [&](uint32_t job) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> g(m_host.lock);
        for (const auto& [message, id] : m_host.posted)
          if (message == WM_FOLDER_OPENED && id == job) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // The range is 10:00 to 11:00 on 5 March, so 9:00 falls before it and 10:30 on 6 March after it:
  // the day counts, not just the hour.
  GroupFilter filter;
  filter.hasRange = true;
  filter.begin = {2024, 3, 5, 2, 10, 0, 0, 0};
  filter.end = {2024, 3, 5, 2, 11, 0, 0, 0};
  // The folder only has to exist for the open to start a job. The groups are put under /x/
  // afterwards, when the worker has finished with the tables.
  ASSERT_TRUE(m_search.OpenFolderFiltered(PathList{dir.Path()}, true, filter));
  const uint32_t job = m_search.CurrentJobId();
  ASSERT_TRUE(waitOpened(job));
  Add("/x/", NewGroup({2024, 3, 5, 2, 9, 0, 0, 0}, 1000, {{0, "/x/a.dat"}}));
  Add("/x/", NewGroup({2024, 3, 5, 2, 10, 30, 0, 0}, 1000, {{0, "/x/b.dat"}}));
  Add("/x/", NewGroup({2024, 3, 6, 3, 10, 30, 0, 0}, 1000, {{0, "/x/c.dat"}}));
  m_search.SearchFolders(PathList{"/x/"});
  m_search.OnFolderOpened(job);
  ASSERT_EQ(m_host.filled.size(), 1u);
  EXPECT_STREQ(m_host.filled[0].item.szFiles[0], "/x/b.dat");

  // This open carries no filter, and the old one must not stay behind: all three groups have to be
  // shown.
  ASSERT_TRUE(m_search.OpenFolder(PathList{dir.Path()}, true));
  const uint32_t plain = m_search.CurrentJobId();
  ASSERT_TRUE(waitOpened(plain));
  m_search.SearchFolders(PathList{"/x/"});
  m_search.OnFolderOpened(plain);
  EXPECT_EQ(m_host.filled.size(), 3u);
  m_search.CancelOpen();
}

}  // namespace
