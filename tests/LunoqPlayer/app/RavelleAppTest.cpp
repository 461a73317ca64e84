// The application object and the main window, offscreen: the start-up
// sequence over fakes with a call log, the login refusal, one instance per
// user, the file check's password retry, the key routing, and the main
// window's layout, pages, full screen and close questions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeMapLibrary.h"
#include "LanguageFixture.h"
#include "MainPages.h"
#include "Messages.h"
#include "RavelleApp.h"
#include "RavelleDlg.h"
#include "ServicesTestSupport.h"
#include "accounts/SqliteDB.h"
#include "accounts/UserMgr.h"
#include "helper/LogFile.h"
#include "playback/DlgTop.h"
#include "services/Setting.h"
#include "support/FakeWindow.h"
#include "ui/MessageBox.h"
#include "ui/WindowLayer.h"

namespace {

using lunoq::WindowMessage;
using lunoq::FakeWindow;
using lunoq::test::ProgramFolders;

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init(L"");
    store = std::make_unique<lunoq::Registry>(folders.root / "registry");
    users = std::make_unique<CUserMgr>(*store, CSetting::GetInstance(), 1000);
    users->SetSleeper([](uint32_t) {});
    users->AddOrModifyUser(L"admin", L"adminpass");
    CSqliteDB::GetInstance()->OpenDBAt(folders.root / "data.db");
    lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      boxes.push_back(r.text.toStdString());
      return boxAnswer;
    });
  }
  ~AppTest() override {
    lunoq::ui::SetMessageBoxHandler({});
    CSqliteDB::ReleaseInstance();
    users.reset();
    CSetting::ReleaseInstance();
  }

  // Start-up calls that only record themselves.
  CAppCalls Recording() {
    CAppCalls calls;
    calls.poolInitialize = [this] { return Note("pool init"); };
    calls.startTaskPool = [this](int lo, int hi) {
      Note("pool start " + std::to_string(lo) + "," + std::to_string(hi));
      return reinterpret_cast<CTaskPoolMgr*>(0x1);
    };
    calls.stopTaskPool = [this](CTaskPoolMgr* p) { return Note(p ? "pool stop" : "pool stop null"); };
    calls.poolUnInitialize = [this] { return Note("pool uninit"); };
    calls.engineInitializeEx = [this](int sdl) { return Note("engine init " + std::to_string(sdl)); };
    calls.engineUnInitialize = [this] { return Note("engine uninit"); };
    calls.runLogin = [this] {
      Note("login");
      return loginAnswer;
    };
    calls.runMainWindow = [this](CRavelleApp&) { Note("main window"); };
    calls.askAssociations = [this] { Note("association question"); };
    calls.startProgram = [this](const std::wstring&) { return Note("restart") == 0; };
    calls.onLogLine = [this](const std::string& line) { lines.push_back(line); };
    return calls;
  }
  int Note(const std::string& call) {
    log.push_back(call);
    return 0;
  }

  ProgramFolders folders;
  std::unique_ptr<lunoq::Registry> store;
  std::unique_ptr<CUserMgr> users;
  lunoq::test::FakeMap::Scope mapScope;
  std::vector<std::string> log;
  std::vector<std::string> lines;  // the start-up's log lines
  std::vector<std::string> boxes;
  int boxAnswer = IDOK;
  bool loginAnswer = true;
};

TEST_F(AppTest, StartUpRunsItsStepsInOrderAndStopsInReverse) {
  {
    CRavelleApp app(Recording());
    app.SetInstanceName("lunoq-test-" + std::to_string(getpid()));
    EXPECT_FALSE(app.InitInstance(L""));
    app.ExitInstance();
  }
  // Nothing is associated in the test's folders: the question comes before the main window.
  const std::vector<std::string> expected = {"pool init",   "pool start 4,32", "engine init 0", "association question",
                                             "main window", "pool stop",       "pool uninit",   "engine uninit"};
  EXPECT_EQ(log, expected);
  // The map library was set up before the engine and taken down after it.
  const std::vector<std::string>& mapCalls = lunoq::test::FakeMap::calls;
  ASSERT_GE(mapCalls.size(), 3u);
  EXPECT_EQ(mapCalls[0], "Initialize");
  EXPECT_EQ(mapCalls[1], "LoadSkin WinXP.Royale.cjstyles");
  EXPECT_EQ(mapCalls[2].rfind("SetBrowserType", 0), 0u);
  EXPECT_EQ(mapCalls.back(), "UnInitialize");
  std::vector<std::string> expectedLines;
  for (int step = 1; step <= 14; ++step) expectedLines.push_back("CRavelleApp::InitInstance Step" + std::to_string(step));
  expectedLines.push_back("CRavelleApp::ExitInstance");
  EXPECT_EQ(lines, expectedLines);
}

TEST_F(AppTest, RefusedLoginStillStopsThePoolAndLogsTheLastStep) {
  users->SetAuthenticationEnabled(1);
  loginAnswer = false;
  CRavelleApp app(Recording());
  app.SetInstanceName("lunoq-test-" + std::to_string(getpid()));
  app.InitInstance(L"");
  const std::vector<std::string> expected = {"pool init", "pool start 4,32", "engine init 0", "login", "pool stop",
                                             "pool uninit"};
  EXPECT_EQ(log, expected);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "CRavelleApp::InitInstance Step14");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CRavelleApp::InitInstance Step12"), 0);
}

TEST_F(AppTest, WithoutLoginTheLastRecentUserBecomesCurrent) {
  struct Case {
    const char* entry;
    const wchar_t* user;
  };
  const Case cases[] = {{"ROOM\\driver", L"driver"}, {"driver", L"driver"}, {"ROOM\\", L"admin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    log.clear();
    folders.root.Write("home/.config/Player/Profile.ini", std::string("[Player-User]\n#1=") + c.entry + "\n");
    users->SetCurrentUser(L"");
    CRavelleApp app(Recording());
    app.SetInstanceName("lunoq-test-" + std::to_string(getpid()));
    app.InitInstance(L"");
    EXPECT_EQ(users->GetCurrentUserName(), c.user);
  }
}

TEST_F(AppTest, OneInstancePerUserHandsTheCommandLineToTheFirst) {
  const std::string name = "lunoq-test-one-" + std::to_string(getpid());
  CSingleInstance first(QString::fromStdString(name));
  ASSERT_TRUE(first.Acquire());
  std::wstring received;
  first.SetReceiver([&](const std::wstring& line) { received = line; });
  CSingleInstance second(QString::fromStdString(name));
  EXPECT_FALSE(second.Acquire());
  // The hand-over needs the first's event loop: run it from a timer.
  bool delivered = false;
  QTimer::singleShot(0, [&] { delivered = second.HandOver(L"/data/recordings day 2"); });
  QTRY_COMPARE_WITH_TIMEOUT(received, std::wstring(L"/data/recordings day 2"), 30000);
  EXPECT_TRUE(delivered);

  // With the switch on, a second start ends before the pool starts; off, it runs.
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    CSetting::GetInstance()->WriteInt(L"CONFIG", L"IsRunOnlyOnePlayer", on);
    log.clear();
    CRavelleApp app(Recording());
    app.SetInstanceName(name);
    app.InitInstance(L"");
    if (on) EXPECT_TRUE(log.empty());
    else EXPECT_EQ(log.front(), "pool init");
  }
}

TEST_F(AppTest, CheckFileAsksAgainAndForgetsAPasswordThatFailed) {
  std::vector<int> answers = {2, 2, 0};
  std::vector<std::wstring> prompts = {L"first", L"second"};
  std::vector<int> wrongFlags;
  CAppCalls calls = Recording();
  CRavelleApp* appPtr = nullptr;
  calls.engineCheckFile = [&](const char*, AVFILEPassword_S*, int, int, char*, AVFILETerminalInfo_S*,
                              AVFILEIOName_S*) {
    const int r = answers.front();
    answers.erase(answers.begin());
    return r;
  };
  calls.askPassword = [&](const std::wstring&, std::wstring& out) {
    wrongFlags.push_back(appPtr->GetWrongPasswordFlag());
    out = prompts.front();
    prompts.erase(prompts.begin());
    // The password dialog remembers what was entered.
    CSetting::GetInstance()->AddAuthPasswordText(out);
    return true;
  };
  CRavelleApp app(calls);
  appPtr = &app;
  char plugin[48] = {};
  AVFILETerminalInfo_S terminal{};
  AVFILEIOName_S io{};
  EXPECT_EQ(app.CheckFile("/rec/a.dat", plugin, &terminal, &io), 0);
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(wrongFlags, (std::vector<int>{0, 1}));
  // "first" did not open the file: it is no longer remembered; "second" is.
  std::vector<std::string> remembered;
  const ST_AuthPasswordEntry* list = CSetting::GetInstance()->GetAuthPasswords();
  for (int i = 0; i < CSetting::GetInstance()->GetAuthPasswordCount(); ++i) remembered.push_back(list[i].text);
  EXPECT_EQ(remembered, (std::vector<std::string>{"second"}));

  // A cancelled prompt ends with 2; no prompt at all without a main window.
  answers = {2};
  calls.askPassword = [](const std::wstring&, std::wstring&) { return false; };
  CRavelleApp cancelling(calls);
  EXPECT_EQ(cancelling.CheckFile("/rec/b.dat", plugin, &terminal, &io), 2);
}

class MainWindowTest : public AppTest {
 protected:
  MainWindowTest() : grid(10, 10) {
    window = std::make_unique<CRavelleDlg>();
    window->Grid().window = &grid;
    window->Grid().isPlaying = [this] { return playing; };
    window->Grid().isConverting = [this] { return converting; };
    window->Grid().jumpBackward = [this] { Note("jump backward"); };
    window->show();
    QCoreApplication::processEvents();
    window->resize(1000, 700);
    QCoreApplication::processEvents();
  }
  ~MainWindowTest() override { window.reset(); }

  std::vector<uint32_t> GridCommands() {
    std::vector<uint32_t> out;
    WindowMessage m{};
    while (grid.TakeMessage(&m))
      if (m.message == WM_CTRLBAR_COMMAND) out.push_back(static_cast<uint32_t>(m.wParam));
    return out;
  }

  FakeWindow grid;
  std::unique_ptr<CRavelleDlg> window;
  bool playing = true;
  bool converting = false;
};

TEST_F(MainWindowTest, LayoutPagesAndScreenshot) {
  // The top bar takes 50 pixels inside a one-pixel border, the pages the rest.
  ASSERT_EQ(window->size(), QSize(1000, 700));
  EXPECT_EQ(window->TopBar()->geometry(), QRect(1, 1, 998, 50));
  for (int page = 0; page < 3; ++page) EXPECT_EQ(window->Page(page)->geometry(), QRect(1, 50, 998, 649));
  // The start page is the file page unless the disk view is chosen.
  EXPECT_EQ(window->CurrentPage(), CRavelleDlg::kPageFile);
  struct Switch {
    int id;
    int page;
  };
  for (const Switch& s : {Switch{1114, 1}, Switch{1201, 2}, Switch{4242, 2}, Switch{1113, 0}}) {
    window->SwitchPage(s.id);
    EXPECT_EQ(window->CurrentPage(), s.page) << s.id;
    for (int p = 0; p < 3; ++p) EXPECT_EQ(window->Page(p)->isVisible(), p == s.page) << s.id;
  }
  std::vector<ST_UserLogInfo> rows;
  ASSERT_TRUE(CSqliteDB::GetInstance()->QueryAllUserLog(rows));
  int pageLogs = 0;
  for (const ST_UserLogInfo& row : rows) pageLogs += row.operation == 5;
  EXPECT_EQ(pageLogs, 1);  // only the log page writes its entry
  EXPECT_TRUE(window->grab().save("screenshot-main-window.png"));
}

TEST_F(MainWindowTest, KeyRoutingGoesToThePlayingGridOnTheVideoPage) {
  CRavelleApp app(Recording());
  app.SetMainWnd(window.get());
  struct Key {
    int key;
    bool swallowed;
    const char* effect;
  };
  window->SwitchPage(1114);
  const Key keys[] = {{Qt::Key_Space, true, "1115"}, {Qt::Key_Left, false, "jump"}, {Qt::Key_4, false, "jump"},
                      {Qt::Key_Right, false, "1129"}, {Qt::Key_6, false, "1129"}, {Qt::Key_Up, false, "1144"},
                      {Qt::Key_8, false, "1144"},     {Qt::Key_Down, false, "1145"}, {Qt::Key_2, false, "1145"},
                      {Qt::Key_A, false, ""}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.key);
    log.clear();
    EXPECT_EQ(app.PreTranslateKey(k.key, false, false), k.swallowed);
    const std::vector<uint32_t> commands = GridCommands();
    const std::string effect = !commands.empty() ? std::to_string(commands[0]) : !log.empty() ? "jump" : "";
    EXPECT_EQ(effect, k.effect);
  }
  // Not playing, or another page: nothing reaches the grid, Space included.
  playing = false;
  EXPECT_FALSE(app.PreTranslateKey(Qt::Key_Space, false, false));
  playing = true;
  window->SwitchPage(1113);
  EXPECT_FALSE(app.PreTranslateKey(Qt::Key_Space, false, false));
  EXPECT_TRUE(GridCommands().empty());
  // F1 is swallowed; Esc leaves full screen.
  EXPECT_TRUE(app.PreTranslateKey(Qt::Key_F1, true, false));
  window->EnterFullScreen();
  EXPECT_TRUE(window->IsFullScreen());
  EXPECT_TRUE(app.PreTranslateKey(Qt::Key_Escape, true, false));
  EXPECT_FALSE(window->IsFullScreen());
  EXPECT_TRUE(window->TopBar()->isVisible());
  app.SetMainWnd(nullptr);
}

TEST_F(MainWindowTest, CloseAsksAboutTheConversionThenAboutLeaving) {
  struct Case {
    bool converting;
    bool restart;
    int answer;
    std::vector<std::string> asked;
    bool closes;
  };
  const std::string conversion = "T11083", leaving = "T11113";
  const Case cases[] = {
      {false, false, IDOK, {leaving}, true},
      {true, false, IDOK, {conversion, leaving}, true},
      {true, true, IDOK, {conversion}, true},
      {true, false, IDCANCEL, {conversion}, false},
      {false, false, IDCANCEL, {leaving}, false},
  };
  lunoq::test::ScopedLanguage texts({{11000, 11200}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.size());
    boxes.clear();
    converting = c.converting;
    CSetting::GetInstance()->m_bRestart = c.restart ? 1 : 0;
    boxAnswer = c.answer;
    EXPECT_EQ(window->CanClose(), c.closes);
    EXPECT_EQ(boxes, c.asked);
  }
  CSetting::GetInstance()->m_bRestart = 0;
}

}  // namespace

namespace {

TEST_F(AppTest, TheProgramsPagesTakeThePageArea) {
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.show();
  QCoreApplication::processEvents();
  window.resize(1000, 700);
  QCoreApplication::processEvents();
  for (int page = 0; page < 3; ++page) EXPECT_EQ(window.Page(page)->geometry(), QRect(1, 50, 998, 649)) << page;
  window.SwitchPage(1114);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.Page(1)->geometry(), QRect(1, 50, 998, 649));
  EXPECT_TRUE(window.Page(1)->isVisible());
}

}  // namespace
