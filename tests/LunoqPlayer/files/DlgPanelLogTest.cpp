// The log page offscreen: the recorder-log view over logs written by our
// recorder-log writers (grouping by kind, numbering, the two-digit year
// rule, the kind and time filters, the double-click's time), the user-log
// view over the operation log (operation texts, the user combo, the
// administrator's import with its safe reading), and the text export's
// exact bytes. Screenshots of both views go into the build folder.
#include <gtest/gtest.h>

#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LanguageFixture.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/files/DlgPanelLog.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/files/TableExport.h"
#include "helper/Helpers.h"
#include "platform/Codepage.h"
#include "support/RecordingEngine.h"
#include "platform/Registry.h"
#include "datcore/LunoqLog.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/ColorPicker.h"
#include "tools/DatWriter.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

using lunoq::SystemTime;
using lunoq::datgen::Log3512Record;
using lunoq::datgen::TextLogLine;

// Fields not passed here, such as the milliseconds and the day of the week, stay zero from the
// value initialisation. Nothing is range-checked, so a year of 24 goes through as it is, which the
// two-digit year test needs.
SystemTime At(int y, int mo, int d, int h, int mi, int s) {
  SystemTime t{};
  t.wYear = static_cast<uint16_t>(y);
  t.wMonth = static_cast<uint16_t>(mo);
  t.wDay = static_cast<uint16_t>(d);
  t.wHour = static_cast<uint16_t>(h);
  t.wMinute = static_cast<uint16_t>(mi);
  t.wSecond = static_cast<uint16_t>(s);
  return t;
}

// Binary mode keeps "\r\n" as two bytes, so an export can be compared byte for byte. A file that
// cannot be opened gives an empty string rather than an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The engine's event search as the .dat and AVI plug-ins do it, over the
// recorder-log readers: "recplug_dat.so" and "recplug_diskdat.so" both read
// the text logs (as the two .dat plug-ins share their reader),
// "recplug_avi.so" the binary "lunoq.log"; any other name is unknown.
struct FakeEngine {
  // Filled before the name is looked at, so it shows which plug-ins were searched and in what
  // order, unknown names included. An empty list after a search proves that the engine was never
  // reached.
  std::vector<std::string> asked;
  // Answers 0 for a plug-in it knows and 1 for any other. The readers are given fn and user
  // unchanged, so the page receives its events through the same callback the engine would use. The
  // folder must end in its separator, because file names are appended to it directly.
  int Search(const char* folder, const char* plugin, intptr_t user, AVFILESearchEventCallBack fn) {
    asked.push_back(plugin);
    const std::string dir = folder;
    if (std::string(plugin) == "recplug_dat.so" || std::string(plugin) == "recplug_diskdat.so") {
      // The result of Parse is not looked at, so a folder that holds just one of the two logs
      // still counts as searched. Several tests write only guilog1.txt and rely on this.
      for (const char* name : {"guilog1.txt", "operate1.txt"}) {
        CLunoqDatLog reader;
        reader.SetCallback(fn, user);
        reader.Parse((dir + name).c_str());
      }
      return 0;
    }
    if (std::string(plugin) == "recplug_avi.so") {
      CLunoq3512Log reader;
      reader.SetCallback(fn, user);
      reader.Parse((dir + "lunoq.log").c_str());
      return 0;
    }
    return 1;
  }
};

// Records WM_PLAY_AT_TIME with the time it carried during the send.
class MainSink : public QWidget {
 public:
  // The message carries the address of a time, not the time itself. The handler therefore copies
  // the value while the send is still running; a kept pointer could outlive the sender's variable.
  MainSink() {
    lunoq::ui::HandleOf(this)->SetHandler(WM_PLAY_AT_TIME, [this](uintptr_t w, intptr_t l) {
      times.push_back(*reinterpret_cast<const SystemTime*>(w));
      lParams.push_back(l);
      return intptr_t{1};
    });
  }
  std::vector<SystemTime> times;
  std::vector<intptr_t> lParams;
};

// Builds a page whose dialogs, message boxes, event search and main window are all answered by
// members of the fixture. A test sets those members, calls the page's handlers directly and then
// reads the lists, the recorded calls and the operation log.
class LogPageTest : public ::testing::Test {
 protected:
  // Each pair is a range of text ids, and the tests expect such a text as "T" and its number:
  // T29104 lies in 29100 to 29105. The shared setting and database instances are released before
  // the page is made, so that no state of an earlier test reaches it.
  LogPageTest()
      : texts({{10150, 10160},
               {11110, 11170},
               {29100, 29105},
               {35050, 35070},
               {63040, 63060},
               {64000, 64040},
               {291000, 291005},
               {292000, 292030},
               {293000, 293030},
               {293100, 293150},
               {10000, 10020},
               {10600, 10640}}),
        store(folders.root / "registry"),
        users(store, nullptr, 1000) {
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init("");
    CSqliteDB::ReleaseInstance();
    // The type also carries bits other than the buttons, so MB_YESNO is tested as a mask. A Yes/No
    // question gets the answer the test has set, every other box gets IDOK, and the text is
    // recorded in both cases.
    lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      boxes.push_back(r.text.toStdString());
      return (r.type & MB_YESNO) == MB_YESNO ? yesNoAnswer : IDOK;
    });
    CDlgPanelLog::Env env;
    recorder.On<EngineCall::AVPLAY_SearchEvent>(
        [this](const char* f, const char* p, intptr_t u, AVFILESearchEventCallBack fn) {
          return engine.Search(f, p, u, fn);
        });
    // The choosers read the fixture's members when they are called, not when the page is made, so
    // a test can set a path after construction. An empty string stands for a cancelled dialog.
    env.chooseFolder = [this](const std::string&) { return chosenFolder; };
    // The page asks with "txt" for the text export and with another extension for the workbook.
    // Recording the extension shows which of the two dialogs came up, and in what order.
    env.chooseExportFile = [this](const std::string&, const std::string& extension) {
      asked.push_back(extension);
      return extension == "txt" ? textPath : exportPath;
    };
    env.chooseImportFile = [this] {
      ++importAsked;
      return importPath;
    };
    env.showInFileManager = [this](const std::string& p) { shown.push_back(p); };
    // The built-in administrator becomes the current user before the page exists, so a test starts
    // with the administrator's rights unless it switches users itself.
    users.GetBuiltinAdminName(admin);
    users.SetCurrentUser(admin);
    page = std::make_unique<CDlgPanelLog>(nullptr, env);
    page->SetMainWnd(lunoq::ui::HandleOf(&sink));
    page->resize(1100, 420);
    page->show();
  }
  ~LogPageTest() override {
    // The page goes first, while the objects it was given are still alive. The message box handler
    // captures this fixture, so it must be removed before the fixture is gone. Releasing the
    // instances leaves the next test to start with new ones.
    page.reset();
    lunoq::ui::SetMessageBoxHandler(nullptr);
    CSqliteDB::ReleaseInstance();
    CSetting::ReleaseInstance();
  }

  // A recorder folder with events of the three kinds, written out of order.
  std::string WriteRecorderFolder() {
    // The name is not ASCII on purpose of coverage: the path has to survive the chooser, the
    // settings and the readers. It ends in its separator, as FakeEngine requires, and writing
    // .keep creates the folder before the log writers need it.
    const std::string dir = folders.root / "录像/";
    folders.root.Write("录像/.keep", "");
    // The record marked false yields no event when the log is read. Two alarms here, two
    // operations in operate1.txt and one system event in lunoq.log make the five events the tests
    // count.
    EXPECT_TRUE(lunoq::datgen::WriteTextLog(dir + "guilog1.txt", {{At(2024, 3, 5, 9, 0, 0), "IO_IN_2 alarm start"},
                                                                  {At(2024, 3, 5, 8, 0, 0), "IO_IN_1 alarm start"},
                                                                  {At(2024, 3, 5, 8, 30, 0), "ignored", false}}));
    EXPECT_TRUE(lunoq::datgen::WriteTextLog(
        dir + "operate1.txt", {{At(2024, 3, 5, 10, 0, 0), "admin-Login"}, {At(2024, 3, 5, 7, 0, 0), "system start"}}));
    EXPECT_TRUE(lunoq::datgen::Write3512Log(dir + "lunoq.log", {{At(2024, 3, 5, 6, 0, 0), 10000, 1}}));
    return dir;
  }
  // Reads the cells as displayed, from the top row down, so one comparison checks order,
  // formatting and row count together.
  std::vector<std::string> Column(CXListCtrl* list, int column) {
    std::vector<std::string> out;
    for (int r = 0; r < list->GetItemCount(); ++r) out.push_back(list->GetItemText(r, column).toStdString());
    return out;
  }
  // Returns the operation codes in the order the query gives the rows. Tests that look at back()
  // for the latest operation depend on the newest row coming last.
  std::vector<int> LoggedOperations() {
    std::vector<ST_UserLogInfo> rows;
    CSqliteDB::GetInstance()->QueryAllUserLog(rows);
    std::vector<int> ops;
    for (const auto& r : rows) ops.push_back(r.operation);
    return ops;
  }
  // Ticks the time check box, then enables the pickers by an explicit call, so the helper does not
  // depend on a click being delivered. Start and end are taken as given, which lets a test set an
  // end before its start.
  void SetRange(SystemTime a, SystemTime b) {
    page->TimeCheck()->setChecked(true);
    page->EnableTimePickers();
    page->StartDate()->setDate(QDate(a.wYear, a.wMonth, a.wDay));
    page->StartTime()->setTime(QTime(a.wHour, a.wMinute, a.wSecond));
    page->EndDate()->setDate(QDate(b.wYear, b.wMonth, b.wDay));
    page->EndTime()->setTime(QTime(b.wHour, b.wMinute, b.wSecond));
  }

  // The order of these members matters. The registry store lives under folders.root and the user
  // manager works on the store, so each must follow what it uses. The page comes last, since it
  // refers to most of the others.
  lunoq::test::ProgramFolders folders;
  lunoq::test::ScopedLanguage texts;
  lunoq::Registry store;
  CUserMgr users;
  std::string admin;
  FakeEngine engine;
  CRecordingEngine recorder{CRecordingEngine::Unhooked::kRealEngine};  // the event search answers from engine
  MainSink sink;
  std::string chosenFolder, exportPath, textPath, importPath;
  std::vector<std::string> asked;  // the extensions of the export files asked for
  // No is the default, so an offer made in a message box is declined unless the test changes this.
  int yesNoAnswer = IDNO;
  int importAsked = 0;
  std::vector<std::string> boxes, shown;
  std::unique_ptr<CDlgPanelLog> page;
};

// With no plug-in in the program folder the two defaults are used, the .dat one first. Once
// plug-ins are there, they replace the defaults and come sorted by name: mp4 is written before
// avi, yet avi is listed first. A folder with a fitting name and a library with another prefix are
// both left out.
TEST_F(LogPageTest, PluginNamesAreTheProgramFoldersPluginsOrTheTwoDefaults) {
  page->LoadPluginNames();
  EXPECT_EQ(page->PluginNames(), (std::vector<std::string>{"recplug_dat.so", "recplug_avi.so"}));
  folders.root.Write("bin/recplug_mp4.so", "x");
  folders.root.Write("bin/recplug_avi.so", "x");
  folders.root.Write("bin/recplug_dir.so/keep", "");  // a folder, not a plug-in
  folders.root.Write("bin/libother.so", "x");
  page->LoadPluginNames();
  EXPECT_EQ(page->PluginNames(), (std::vector<std::string>{"recplug_avi.so", "recplug_mp4.so"}));
}

// A page given an outside with a missing entry is a wiring fault: it is
// refused when the page is made, naming the entry.
TEST(LogPageEnv, EveryEntryIsRequired) {
  using Env = CDlgPanelLog::Env;
  // Each lambda clears exactly one entry. They capture nothing, so they convert to plain function
  // pointers and the table needs no std::function.
  const std::pair<const char*, void (*)(Env&)> missing[] = {
      {"chooseFolder", [](Env& e) { e.chooseFolder = nullptr; }},
      {"chooseExportFile", [](Env& e) { e.chooseExportFile = nullptr; }},
      {"chooseImportFile", [](Env& e) { e.chooseImportFile = nullptr; }},
      {"showInFileManager", [](Env& e) { e.showInFileManager = nullptr; }},
  };
  for (const auto& [name, clear] : missing) {
    // Starts from a complete set each time round, so the entry just cleared is the only reason the
    // page can have to refuse.
    Env env = CDlgPanelLog::DesktopEnv(nullptr);
    clear(env);
    try {
      // The constructor has to throw. If it returns, the next line records the failure and the
      // loop goes on to the remaining entries.
      CDlgPanelLog page(nullptr, env);
      ADD_FAILURE() << name << " missing was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST_F(LogPageTest, RecorderEventsAreGroupedByKindInTimeOrderAndNumbered) {
  const std::string dir = WriteRecorderFolder();
  // Drops the trailing separator. The search must add it again, both for reading the logs and for
  // the folder it remembers, which is compared with dir further down.
  chosenFolder = dir.substr(0, dir.size() - 1);  // as the chooser gives it
  page->SearchEvents();
  EXPECT_EQ(engine.asked, (std::vector<std::string>{"recplug_dat.so", "recplug_avi.so"}));
  ASSERT_EQ(page->Events().size(), 5u);
  // The kept events are in time order across all kinds; grouping by kind happens only when the
  // list is filled. Here 06:00 is the first event but the last row.
  for (size_t i = 1; i < page->Events().size(); ++i)
    EXPECT_LE(CompareDateTime(page->Events()[i - 1].stTime, page->Events()[i].stTime), 0);

  CExtendListCtrl* list = page->EventList();
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // Operations come first (07:00, 10:00), then alarms (08:00, 09:00), then the system event
  // (06:00). Time order holds within a kind, while the numbers in column 0 run on through all of
  // them.
  EXPECT_EQ(Column(list, 1),
            (std::vector<std::string>{"2024-03-05 07:00:00", "2024-03-05 10:00:00", "2024-03-05 08:00:00",
                                      "2024-03-05 09:00:00", "2024-03-05 06:00:00"}));
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"T292000", "T292000", "T293000", "T293000", "T291000"}));
  EXPECT_EQ(Column(list, 3),
            (std::vector<std::string>{"T293133", "T293131", "T293001 start", "T293002 start", "T291001"}));
  // Rows take their kind's colour: operation black, alarm red, system green.
  EXPECT_EQ(list->GetItemTextColor(0), RGB(0, 0, 0));
  // Rows 0 and 1 are operations, 2 and 3 alarms, and 4 is the system event, so these rows cover
  // one of each kind.
  EXPECT_EQ(list->GetItemTextColor(2), RGB(255, 0, 0));
  EXPECT_EQ(list->GetItemTextColor(4), RGB(34, 139, 34));
  EXPECT_EQ(LoggedOperations(), (std::vector<int>{50}));
  // The folder is remembered with its separator.
  EXPECT_EQ(CSetting::GetInstance()->GetLogLastFolder(), dir);

  page->grab().save("screenshot-log-viewer.png");

  // The kind boxes filter the kept events at once and renumber them.
  page->KindCheck(2)->click();
  // Kind 2 is the alarms. Without them the 08:00 and 09:00 rows go, and the other three are
  // numbered 1 to 3 without a gap.
  EXPECT_EQ(Column(list, 1),
            (std::vector<std::string>{"2024-03-05 07:00:00", "2024-03-05 10:00:00", "2024-03-05 06:00:00"}));
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1", "2", "3"}));
  page->KindCheck(2)->click();
  EXPECT_EQ(list->GetItemCount(), 5);
  // A screen reader's toggle changes the state without a click: the same.
  page->KindCheck(1)->toggle();
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1", "2", "3"}));
  page->KindCheck(1)->toggle();
  EXPECT_EQ(list->GetItemCount(), 5);
  // Still the two calls of the first search: the kind boxes work on the kept events and do not go
  // back to the engine.
  EXPECT_EQ(engine.asked.size(), 2u);  // no new search

  // A new colour is kept in the settings and repaints the rows.
  page->SetLogColor(2, RGB(1, 2, 3));
  EXPECT_EQ(CSetting::GetInstance()->GetLogColor(2), static_cast<int>(RGB(1, 2, 3)));
  EXPECT_EQ(list->GetItemTextColor(2), RGB(1, 2, 3));
  // The one a picker announces (with its control id) too.
  page->ColorPicker(2)->SetColor(RGB(4, 5, 6));
  // Gives an announcement that is waiting in the event queue its turn before the colour is
  // checked.
  QApplication::processEvents();
  EXPECT_EQ(CSetting::GetInstance()->GetLogColor(2), static_cast<int>(RGB(4, 5, 6)));
  EXPECT_EQ(list->GetItemTextColor(2), RGB(4, 5, 6));
}

TEST_F(LogPageTest, ALogLineTwoPluginsReadIsListedOnce) {
  // Both names are read by the same text reader in FakeEngine, so every line of the log reaches
  // the page twice, six events for three lines.
  folders.root.Write("bin/recplug_dat.so", "x");
  folders.root.Write("bin/recplug_diskdat.so", "x");
  page->LoadPluginNames();
  const std::string dir = folders.root / "twice/";
  folders.root.Write("twice/.keep", "");
  // Two equal lines of one log stay two rows; the second plug-in adds none.
  ASSERT_TRUE(lunoq::datgen::WriteTextLog(dir + "guilog1.txt", {{At(2024, 3, 5, 8, 0, 0), "IO_IN_1 alarm start"},
                                                                {At(2024, 3, 5, 8, 0, 0), "IO_IN_1 alarm start"},
                                                                {At(2024, 3, 5, 9, 0, 0), "IO_IN_2 alarm start"}}));
  chosenFolder = dir;
  page->SearchEvents();
  EXPECT_EQ(engine.asked, (std::vector<std::string>{"recplug_dat.so", "recplug_diskdat.so"}));
  // Duplicates are dropped between plug-ins, not within one. Comparing events by content alone
  // would merge the two 08:00 lines and leave two rows instead of three.
  EXPECT_EQ(Column(page->EventList(), 1),
            (std::vector<std::string>{"2024-03-05 08:00:00", "2024-03-05 08:00:00", "2024-03-05 09:00:00"}));
}

TEST_F(LogPageTest, TwoDigitYearsTakeTheCenturyOfTheSearch) {
  // A recorder that wrote "0024-..." reports year 24.
  const std::string dir = folders.root / "rec2/";
  folders.root.Write("rec2/.keep", "");
  ASSERT_TRUE(lunoq::datgen::WriteTextLog(
      dir + "guilog1.txt", {{At(24, 3, 5, 8, 0, 0), "IO_IN_1 start"}, {At(23, 12, 31, 8, 0, 0), "IO_IN_2 start"}}));
  chosenFolder = dir;
  // The start date supplies the century even though the time filter is off. Both events lie before
  // June 2024 and are still listed, so the date does not filter here.
  page->StartDate()->setDate(QDate(2024, 6, 1));
  page->SearchEvents();
  EXPECT_EQ(Column(page->EventList(), 1), (std::vector<std::string>{"2023-12-31 08:00:00", "2024-03-05 08:00:00"}));

  struct Case {
    // A two-digit year is added to the century of the search year, with no shift to a nearer
    // century: 99 in a 2024 search becomes 2099, and 5 in a 1999 search becomes 1905. A full year
    // such as 2022 stays as it is.
    int year, searchYear, expected;
  } cases[] = {{24, 2024, 2024}, {23, 2024, 2023}, {99, 2024, 2099}, {5, 1999, 1905}, {2022, 2024, 2022}};
  // This folder has no logs, so the search itself adds no events and the one passed in below is
  // the last one kept.
  chosenFolder = folders.root / "empty/";
  folders.root.Write("empty/.keep", "");
  for (const Case& c : cases) {
    // The search year is read from the start date when a search begins.
    page->StartDate()->setDate(QDate(c.searchYear, 1, 1));
    page->SearchEvents();
    AVFILEEventItem_S e{};
    e.stTime = At(c.year, 1, 2, 3, 4, 5);
    e.nKind = 1;
    // Calls the callback as the engine would, with the page's address as the user value. It has to
    // follow SearchEvents, which fixes the century for the events that come after it.
    CDlgPanelLog::OnSearchEvent(&e, reinterpret_cast<intptr_t>(page.get()));
    ASSERT_FALSE(page->Events().empty());
    EXPECT_EQ(page->Events().back().stTime.wYear, c.expected) << c.year << " in " << c.searchYear;
  }
}

TEST_F(LogPageTest, TimeRangeIncludesBothEndsAndRefusesAnEndBeforeItsStart) {
  chosenFolder = WriteRecorderFolder();
  // Both ends fall exactly on an event. 07:00 and 09:00 must be listed along with 08:00, while
  // 06:00 and 10:00 drop out.
  SetRange(At(2024, 3, 5, 7, 0, 0), At(2024, 3, 5, 9, 0, 0));
  page->SearchEvents();
  EXPECT_EQ(Column(page->EventList(), 1),
            (std::vector<std::string>{"2024-03-05 07:00:00", "2024-03-05 08:00:00", "2024-03-05 09:00:00"}));
  ASSERT_EQ(page->Events().size(), 5u);  // all kept, the range only filters

  engine.asked.clear();
  // The end is one second before the start, the smallest step the pickers are given here. The
  // search must stop at the message, before it asks the engine or touches the three rows already
  // listed.
  SetRange(At(2024, 3, 5, 9, 0, 0), At(2024, 3, 5, 8, 59, 59));
  page->SearchEvents();
  EXPECT_EQ(boxes, (std::vector<std::string>{"T29104"}));
  EXPECT_TRUE(engine.asked.empty());
  EXPECT_EQ(page->EventList()->GetItemCount(), 3);  // unchanged

  // The switch alone enables the pickers.
  page->TimeCheck()->setChecked(false);
  page->EnableTimePickers();
  EXPECT_FALSE(page->StartDate()->isEnabled());
  EXPECT_FALSE(page->EndTime()->isEnabled());
}

TEST_F(LogPageTest, DoubleClickSendsTheRowsTimeToTheMainWindow) {
  chosenFolder = WriteRecorderFolder();
  page->SearchEvents();
  // Row -1 is what a click outside the rows gives, and 99 is past the end of the five rows. Both
  // are refused without a message to the main window.
  EXPECT_FALSE(page->OnEventListDblClk(-1));
  EXPECT_FALSE(page->OnEventListDblClk(99));
  EXPECT_TRUE(sink.times.empty());
  ASSERT_TRUE(page->OnEventListDblClk(2));
  ASSERT_EQ(sink.times.size(), 1u);
  const SystemTime& t = sink.times[0];
  // Row 2 is the first alarm, 08:00, because the two operations come before it. The row index
  // therefore has to be resolved through the displayed order and not through the time-ordered
  // events, where index 2 also happens to be 08:00.
  EXPECT_EQ(CompareDateTime(t, At(2024, 3, 5, 8, 0, 0)), 0);
  EXPECT_EQ(t.wMilliseconds, 0);
  EXPECT_EQ(t.wDayOfWeek, 0);
  EXPECT_EQ(sink.lParams[0], 0);
}

TEST_F(LogPageTest, CancelledFolderLeavesTheListEmptyAndIsLogged) {
  chosenFolder = WriteRecorderFolder();
  page->SearchEvents();
  // The first search left five rows behind, so the checks show that a cancelled chooser clears
  // both the list and the kept events. The operation is logged all the same, which gives 50 twice.
  chosenFolder.clear();
  page->SearchEvents();
  EXPECT_EQ(page->EventList()->GetItemCount(), 0);
  EXPECT_TRUE(page->Events().empty());
  EXPECT_EQ(LoggedOperations(), (std::vector<int>{50, 50}));
}

TEST(TableExportTest, TextBytesAreExactlyTheTitlesAndFramedCells) {
  CExtendListCtrl list;
  // A list without columns still gives a line: one space and the line end.
  EXPECT_EQ(BuildTableText(list), " \r\n");
  list.InsertColumn(0, "No.", HDF_LEFT, 60);
  list.InsertColumn(1, "Time", HDF_LEFT, 60);
  EXPECT_EQ(BuildTableText(list), "No.,  Time\r\n");
  list.InsertItem(0, "1");
  list.SetItemText(0, 1, "it's 07:08");
  list.InsertItem(1, "2");
  // Titles and cells are joined by a comma and two spaces, and each cell is framed by a space and
  // a quote on both sides. A quote inside a cell is not escaped, and a cell never set is written
  // as ''.
  EXPECT_EQ(BuildTableText(list), "No.,  Time\r\n '1' ,  'it's 07:08' \r\n '2' ,  '' \r\n");

  lunoq::test::TempDir dir;
  const std::string path = dir / "out.txt";
  // The older file is there to be replaced. Comparing the whole content afterwards would show any
  // of its text left behind.
  dir.Write("out.txt", "an older and much longer file");
  ASSERT_TRUE(ExportTableToText(path, list));
  EXPECT_EQ(ReadAll(path), BuildTableText(list));
  // A folder that does not exist: refused, nothing written.
  EXPECT_FALSE(ExportTableToText(dir / "missing/out.txt", list));
  EXPECT_NE(access((dir / "missing").c_str(), F_OK), 0);
}

TEST_F(LogPageTest, ExportWritesTheWorkbookOrOffersTheTextThatSaysWhenItFails) {
  chosenFolder = WriteRecorderFolder();
  page->SearchEvents();
  // The workbook, its extension added to a name without one.
  exportPath = folders.root / "events";
  page->OnExport();
  EXPECT_EQ(boxes, std::vector<std::string>{"T35053"});
  // An .xlsx file is a zip archive, and those begin with "PK". The next check makes sure that no
  // second file appears under the name without its extension.
  EXPECT_EQ(ReadAll(exportPath + ".xlsx").substr(0, 2), "PK");
  EXPECT_NE(access(exportPath.c_str(), F_OK), 0);

  // A workbook that cannot be written: the text is offered; No ends it.
  boxes.clear();
  asked.clear();
  // The folder does not exist, so the workbook cannot be created. The box begins with T35056 and a
  // line break, with more text after it, hence the comparison of the start only.
  exportPath = folders.root / "no-such-folder/out.xlsx";
  page->OnExport();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("T35056\n", 0), 0u);
  // With No as the answer the text file dialog must not open, so only "xlsx" was asked for.
  EXPECT_EQ(asked, std::vector<std::string>{"xlsx"});
  // Yes, and the text cannot be written either: said, and no file.
  boxes.clear();
  yesNoAnswer = IDYES;
  textPath = folders.root / "no-such-folder/out.txt";
  page->OnExport();
  // The offer comes first and the failure of the text export second. Neither attempt may create
  // the missing folder.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].rfind("T35054\n", 0), 0u);
  EXPECT_NE(access(textPath.c_str(), F_OK), 0);
  EXPECT_NE(access((folders.root / "no-such-folder").c_str(), F_OK), 0);
  // Yes, and the text is written.
  boxes.clear();
  textPath = folders.root / "out.txt";
  page->OnExport();
  // Only the offer is shown: a text export that succeeds adds no box of its own, unlike the
  // workbook.
  EXPECT_EQ(boxes.size(), 1u);
  const std::string text = ReadAll(textPath);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "T29101,  T10153,  T29100,  T29102");
  EXPECT_NE(text.find(" '1' ,  '2024-03-05 07:00:00' ,  'T292000' ,  'T293133' \r\n"), std::string::npos);
  // One 50 for the search, then one 52 for each of the four exports, whether it succeeded, failed
  // or was declined.
  EXPECT_EQ(LoggedOperations(), (std::vector<int>{50, 52, 52, 52, 52}));
}

TEST_F(LogPageTest, OperationCodesHaveTheirTexts) {
  struct Case {
    int code;
    const char* name;
    // Name and description are separate texts. They are equal for most codes here but differ for
    // 14 and 27, so a lookup that used one for both would fail on those. Codes without texts, such
    // as 0, 34 and 90, give two empty strings.
    const char* description;
  } cases[] = {{1, "T292001", "T292001"},
               {2, "T63055", "T63055"},
               {11, "T64001", "T64001"},
               {14, "T10006", "T64004"},
               {27, "T10620", "T64016"},
               {30, "T64019", "T64019"},
               {33, "T10600", "T10600"},
               {44, "T64026", "T64026"},
               {52, "T64029", "T64029"},
               {55, "T35064", "T35064"},
               {63, "T64034", "T64034"},
               {80, "T64037", "T64037"},
               {0, "", ""},
               {34, "", ""},
               {90, "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(CDlgPanelLog::GetOperationName(c.code), c.name) << c.code;
    EXPECT_EQ(CDlgPanelLog::GetOperationDescription(c.code), c.description) << c.code;
  }
}

// The shipped language files name every operation the program logs; the
// play row reads as playing, not as the answer "Yes".
TEST(ShippedOperationTextsTest, EveryLoggedCodeHasANameAndADescription) {
  std::vector<int> codes;
  for (int c = 1; c <= 33; ++c) codes.push_back(c);
  for (int c : {40, 41, 42, 43, 44, 50, 51, 52, 53, 54, 55, 60, 61, 62, 63, 70, 71, 80}) codes.push_back(c);
  for (const char* language : {"chinese", "english"}) {
    // The instance is released on each round so that the second language starts empty. Otherwise a
    // text missing from the English file could be hidden by one left over from the Chinese file.
    CLanguage::ReleaseInstance();
    CLanguage::GetInstance()->SetLanguageFile(std::string(LUNOQ_LANGUAGE_SOURCES "/") + language);
    for (int code : codes) {
      EXPECT_FALSE(CDlgPanelLog::GetOperationName(code).empty()) << language << " " << code;
      EXPECT_FALSE(CDlgPanelLog::GetOperationDescription(code).empty()) << language << " " << code;
    }
    EXPECT_NE(CDlgPanelLog::GetOperationDescription(14), CLanguage::GetInstance()->GetString(11117))
        << language;
  }
  // Leaves no shipped language loaded for the tests that follow.
  CLanguage::ReleaseInstance();
}

TEST_F(LogPageTest, UserComboHoldsAccountNamesOnly) {
  std::vector<std::string> items;
  // Refills the combo box on each call, so the result reflects the accounts and the current user
  // at that moment.
  auto combo = [&] {
    page->FillUserCombo();
    items.clear();
    for (int i = 0; i < page->UserCombo()->count(); ++i) items.push_back(page->UserCombo()->itemText(i).toStdString());
    return items;
  };
  ASSERT_TRUE(users.AddOrModifyUser("zoe", "Secret-1"));
  EXPECT_EQ(combo(), (std::vector<std::string>{"zoe"}));  // one account: no all-users entry
  ASSERT_TRUE(users.AddOrModifyUser("bob", "Secret-2"));
  // The all-users entry appears from the second account on and stands first. The names are sorted,
  // bob before zoe although zoe was added first, and the built-in administrator is not among them.
  EXPECT_EQ(combo(), (std::vector<std::string>{"T11160", "bob", "zoe"}));
  EXPECT_EQ(page->UserCombo()->itemData(0).toInt(), CDlgPanelLog::kAllUsers);
  EXPECT_EQ(page->UserCombo()->currentIndex(), 0);
  for (const std::string& item : items) EXPECT_EQ(item.find("Secret"), std::string::npos);

  // The administrator's view shows the database buttons; another user's does not.
  page->ShowUserLogView(true);
  EXPECT_TRUE(page->Control(CDlgPanelLog::kIdImportDb)->isVisible());
  EXPECT_TRUE(page->Control(CDlgPanelLog::kIdOpenDbFolder)->isVisible());
  EXPECT_FALSE(page->EventList()->isVisible());
  EXPECT_FALSE(page->KindCheck(1)->isVisible());
  page->ShowUserLogView(false);
  EXPECT_FALSE(page->Control(CDlgPanelLog::kIdImportDb)->isVisible());
  users.SetCurrentUser("bob");
  // Another user gets only the own name, with no all-users entry, even though two accounts exist.
  EXPECT_EQ(combo(), (std::vector<std::string>{"bob"}));
  page->ShowUserLogView(true);
  EXPECT_FALSE(page->Control(CDlgPanelLog::kIdImportDb)->isVisible());
  EXPECT_FALSE(page->Control(CDlgPanelLog::kIdOpenDbFolder)->isVisible());
  EXPECT_TRUE(page->UserList()->isVisible());
}

TEST_F(LogPageTest, UserLogRowsAreSortedNumberedAndFilteredByUser) {
  CSqliteDB* db = CSqliteDB::GetInstance();
  // The rows go in out of time order, and code 99 has no text, so sorting and the unknown
  // operation are both covered.
  ASSERT_TRUE(db->InsertUserLogWithTime({0, "bob", 3, "2024-03-05 10:00:00", "/rec"}));
  ASSERT_TRUE(db->InsertUserLogWithTime({0, "zoe", 14, "2024-03-05 08:00:00", ""}));
  ASSERT_TRUE(db->InsertUserLogWithTime({0, "bob", 99, "2024-03-05 09:00:00", "x"}));
  ASSERT_TRUE(users.AddOrModifyUser("zoe", "Secret-1"));
  ASSERT_TRUE(users.AddOrModifyUser("bob", "Secret-2"));
  page->FillUserCombo();
  page->TypeCombo()->setCurrentIndex(1);
  page->ShowUserLogView(true);
  page->SearchUserLog();
  CExtendListCtrl* list = page->UserList();
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"zoe", "bob", "bob"}));
  EXPECT_EQ(Column(list, 3), (std::vector<std::string>{"T10006", "", "T11114"}));
  // The description is user, operation text and detail joined by single spaces, and empty parts
  // keep their space. The row without detail therefore ends in a space, and code 99 leaves two
  // spaces between "bob" and "x".
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"zoe T64004 ", "bob  x", "bob T11114 /rec"}));
  page->grab().save("screenshot-user-log.png");

  page->UserCombo()->setCurrentIndex(1);  // bob
  page->SearchUserLog();
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"2024-03-05 09:00:00", "2024-03-05 10:00:00"}));
  // bob has rows at 09:00 and 10:00. The range starts at 09:30 and ends exactly at 10:00, so one
  // row drops out and the one on the end stays.
  SetRange(At(2024, 3, 5, 9, 30, 0), At(2024, 3, 5, 10, 0, 0));
  page->SearchUserLog();
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"2024-03-05 10:00:00"}));
}

TEST_F(LogPageTest, ImportMarksRowsAndReportsOnlyWhatHappened) {
  // Another program's database with two rows.
  importPath = folders.root / "other.db";
  {
    // The block closes this database before the page opens the same file.
    CSqliteDB other;
    ASSERT_TRUE(other.OpenDBAt(importPath));
    ASSERT_TRUE(other.InsertUserLogWithTime({0, "eve", 3, "2024-01-01 00:00:00", "/x"}));
    ASSERT_TRUE(other.InsertUserLogWithTime({0, "eve", 1, "2024-01-01 00:00:01", ""}));
  }
  page->OnImportDBFile();
  EXPECT_EQ(boxes, (std::vector<std::string>{"T35067"}));
  std::vector<ST_UserLogInfo> rows;
  CSqliteDB::GetInstance()->QueryUserLog("eve", 0, "", "", rows);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) EXPECT_EQ(r.description.rfind(CDlgPanelLog::kImportedPrefix, 0), 0u);
  // The prefix goes in front of the original detail, so an imported row can be told from one this
  // program logged itself.
  EXPECT_EQ(rows[0].description, "[imported] /x");
  EXPECT_EQ(LoggedOperations().back(), kOperationImportDb);

  // Files without rows, or not databases at all: nothing, silently.
  boxes.clear();
  const size_t logged = LoggedOperations().size();
  folders.root.Write("text.db", "not a database");
  for (const char* name : {"text.db"}) {
    importPath = folders.root / name;
    page->OnImportDBFile();
  }
  {
    CSqliteDB empty;
    // Opening creates the database and nothing is inserted, so the import finds a readable file
    // with no rows. That case shows no box and logs no operation, just like the text file above.
    ASSERT_TRUE(empty.OpenDBAt(folders.root / "empty.db"));
  }
  importPath = folders.root / "empty.db";
  page->OnImportDBFile();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(LoggedOperations().size(), logged);

  // A file that cannot be opened names itself.
  importPath = folders.root / "missing.db";
  page->OnImportDBFile();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "T35065\n" + importPath);

  // A failing insert: its message, and no success after it.
  boxes.clear();
  importPath = folders.root / "other.db";
  const std::string dbPath = CSqliteDB::GetInstance()->GetDBPath();
  // Reopens the program's own log read-only. The import can still read other.db, but its inserts
  // fail, and the single box expected below shows that no success message follows.
  ASSERT_TRUE(CSqliteDB::GetInstance()->OpenReadOnlyA(dbPath.c_str()));
  page->OnImportDBFile();
  EXPECT_EQ(boxes, (std::vector<std::string>{"T35066"}));
}

TEST_F(LogPageTest, DatabaseHandlersRefuseOtherUsers) {
  ASSERT_TRUE(users.AddOrModifyUser("bob", "Secret-2"));
  users.SetCurrentUser("bob");
  // This file is never written. The refusal has to come before the chooser, so the path is not
  // used.
  importPath = folders.root / "other.db";
  page->OnImportDBFile();
  page->OnOpenDBFolder();
  EXPECT_EQ(importAsked, 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(boxes.empty());

  users.SetCurrentUser(admin);
  page->OnOpenDBFolder();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], CSqliteDB::GetInstance()->GetDBPath());
  EXPECT_EQ(LoggedOperations().back(), kOperationOpenDbFolder);
}

TEST(ReadOnlyDatabaseTest, ImportedFilesAreOpenedDefensively) {
  lunoq::test::TempDir dir;
  const std::string path = dir / "x.db";
  {
    CSqliteDB db;
    ASSERT_TRUE(db.OpenDBAt(path));
  }
  CSqliteDB db;
  ASSERT_TRUE(db.OpenReadOnlyA(path.c_str()));
  // With trusted_schema off, SQLite limits which functions and virtual tables the file's own views
  // and triggers may use. This matters for a database that comes from elsewhere.
  ASSERT_TRUE(db.Query("PRAGMA trusted_schema"));
  EXPECT_EQ(db.GetIntField("trusted_schema"), 0);
  // Ends the running query before the next statement on the same object. The insert must then fail
  // because the connection is read-only.
  db.FinalizeQuery();
  EXPECT_FALSE(db.InsertUserLog("eve", 1));
}

}  // namespace
