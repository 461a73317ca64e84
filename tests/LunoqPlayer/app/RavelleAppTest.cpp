// The application object and the main window, offscreen: the start-up
// sequence over fakes with a call log, the login refusal, one instance per
// user (its private runtime folder and the peers' user checks), the file
// check's password retry, the key routing, and the main window's layout,
// pages, full screen and close questions. The password prompt, the login
// and the report sheet run their real modal loops with input through the
// window system (so a window that a modal run blocks takes none of it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FakeMapLibrary.h"
#include "LanguageFixture.h"
#include "LunoqPlayer/app/MainPages.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/app/RavelleApp.h"
#include "LunoqPlayer/app/RavelleDlg.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/files/DlgGetPicture.h"
#include "LunoqPlayer/files/DlgPrintNotes.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/playback/DlgTop.h"
#include "LunoqPlayer/services/GPSTool.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "support/CommandOutput.h"
#include "support/FakeWindow.h"
#include "support/RecordingEngine.h"
#include "support/ScopedEnv.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

using lunoq::FakeWindow;
using lunoq::WindowMessage;
using lunoq::test::CommandOutput;
using lunoq::test::ProgramFolders;

// A folder of the test's own with the given mode.
std::string MakeFolder(const std::string& path, mode_t mode) {
  std::filesystem::create_directories(path);
  chmod(path.c_str(), mode);
  return path;
}

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init("");
    store = std::make_unique<lunoq::Registry>(folders.root / "registry");
    users = std::make_unique<CUserMgr>(*store, CSetting::GetInstance(), 1000);
    users->SetSleeper([](uint32_t) {});
    users->AddOrModifyUser("admin", "adminpass");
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
    engine.On<EngineCall::AVPLAY_InitializeEx>([this](int sdl) { return Note("engine init " + std::to_string(sdl)); });
    engine.On<EngineCall::AVPLAY_UnInitialize>([this] { return Note("engine uninit"); });
    calls.runLogin = [this] {
      Note("login");
      return loginAnswer;
    };
    calls.runMainWindow = [this](CRavelleApp&) { Note("main window"); };
    calls.askAssociations = [this] { Note("association question"); };
    calls.startProgram = [this](const std::string&) { return Note("restart") == 0; };
    calls.onLogLine = [this](const std::string& line) { lines.push_back(line); };
    return calls;
  }
  int Note(const std::string& call) {
    log.push_back(call);
    return 0;
  }

  ProgramFolders folders;
  // The user's runtime folder, private as a session's is.
  std::string runtime = MakeFolder(folders.root / "run", 0700);
  lunoq::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime};
  std::unique_ptr<lunoq::Registry> store;
  std::unique_ptr<CUserMgr> users;
  lunoq::test::FakeMap::Scope mapScope;
  std::vector<std::string> log;
  std::vector<std::string> lines;  // the start-up's log lines
  std::vector<std::string> boxes;
  int boxAnswer = IDOK;
  bool loginAnswer = true;
  // The engine's start-up calls and the file checks a test sets; the rest is the real engine's.
  CRecordingEngine engine{CRecordingEngine::Unhooked::kRealEngine};
};

TEST_F(AppTest, StartUpRunsItsStepsInOrderAndStopsInReverse) {
  {
    CRavelleApp app(Recording());
    app.SetInstanceName("lunoq-test-" + std::to_string(getpid()));
    EXPECT_FALSE(app.InitInstance(""));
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
  for (int step = 1; step <= 14; ++step)
    expectedLines.push_back("CRavelleApp::InitInstance Step" + std::to_string(step));
  expectedLines.push_back("CRavelleApp::ExitInstance");
  EXPECT_EQ(lines, expectedLines);
}

// Once the map library is up the GPS texts show its corrected position
// (here the fake's: half a degree east, a quarter north).
TEST_F(AppTest, StartUpHandsTheMapLibrarysCorrectionToTheGpsTexts) {
  SetMapCorrection(nullptr, nullptr);
  CRavelleApp app(Recording());
  app.SetInstanceName("lunoq-test-" + std::to_string(getpid()));
  app.InitInstance("");
  ST_BFrameGps gps{};
  gps.bGpsValid = 1;
  gps.lng = 114.0;
  gps.lat = 22.0;
  std::string lon, lat;
  ASSERT_EQ(FormatLatLonText(gps, lon, lat, GpsTextSettings{0, 1, 0}), 1);
  EXPECT_EQ(lon, "114.5000000");
  EXPECT_EQ(lat, "22.2500000");
  app.ExitInstance();
  SetMapCorrection(nullptr, nullptr);
}

TEST_F(AppTest, RefusedLoginStillStopsThePoolAndLogsTheLastStep) {
  users->SetAuthenticationEnabled(1);
  loginAnswer = false;
  CRavelleApp app(Recording());
  app.SetInstanceName("lunoq-test-" + std::to_string(getpid()));
  app.InitInstance("");
  const std::vector<std::string> expected = {"pool init", "pool start 4,32", "engine init 0",
                                             "login",     "pool stop",       "pool uninit"};
  EXPECT_EQ(log, expected);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "CRavelleApp::InitInstance Step14");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CRavelleApp::InitInstance Step12"), 0);
}

TEST_F(AppTest, WithoutLoginTheLastRecentUserBecomesCurrent) {
  struct Case {
    const char* entry;
    const char* user;
  };
  // No entry at all: nobody has logged in on this computer yet.
  const Case cases[] = {{"ROOM\\driver", "driver"}, {"driver", "driver"}, {"ROOM\\", "admin"}, {nullptr, "admin"}};
  const std::string db = folders.root / "data.db";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry ? c.entry : "no entry");
    log.clear();
    folders.root.Write("home/.config/Player/Profile.ini",
                       c.entry ? std::string("[Player-User]\n#1=") + c.entry + "\n" : std::string());
    users->SetCurrentUser("");
    CRavelleApp app(Recording());
    app.SetInstanceName("lunoq-test-" + std::to_string(getpid()));
    app.InitInstance("");
    EXPECT_EQ(users->GetCurrentUserName(), c.user);
    // The database's own reader sees the start-up's row under that user.
    EXPECT_EQ(CommandOutput("sqlite3 '" + db +
                            "' \"SELECT username FROM userlog WHERE operation = 1 ORDER BY id DESC LIMIT 1\""),
              std::string(c.user) + "\n");
  }
  EXPECT_EQ(CommandOutput("sqlite3 '" + db + "' \"SELECT COUNT(*) FROM userlog WHERE IFNULL(username, '') = ''\""),
            "0\n");
}

TEST_F(AppTest, OneInstancePerUserHandsTheCommandLineToTheFirst) {
  const std::string name = "lunoq-test-one-" + std::to_string(getpid());
  CSingleInstance first(QString::fromStdString(name));
  ASSERT_EQ(first.Acquire(), CSingleInstance::kFirst) << first.Error().toStdString();
  // Lock and socket are in the user's runtime folder, nowhere else.
  EXPECT_EQ(first.LockPath().toStdString(), runtime + "/lunoq-" + name + ".lock");
  EXPECT_EQ(first.SocketPath().toStdString(), runtime + "/lunoq-" + name + ".sock");
  std::string received;
  first.SetReceiver([&](const std::string& line) { received = line; });
  CSingleInstance second(QString::fromStdString(name));
  EXPECT_EQ(second.Acquire(), CSingleInstance::kOtherRuns);
  // The hand-over needs the first's event loop: run it from a timer.
  bool delivered = false;
  QTimer::singleShot(0, [&] { delivered = second.HandOver("/data/recordings day 2"); });
  QTRY_COMPARE_WITH_TIMEOUT(received, std::string("/data/recordings day 2"), 30000);
  EXPECT_TRUE(delivered);

  // With the switch on, a second start ends before the pool starts, without
  // a word; off, it runs.
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    CSetting::GetInstance()->WriteInt("CONFIG", "IsRunOnlyOnePlayer", on);
    log.clear();
    CRavelleApp app(Recording());
    app.SetInstanceName(name);
    app.InitInstance("");
    if (on) EXPECT_TRUE(log.empty());
    else EXPECT_EQ(log.front(), "pool init");
    EXPECT_TRUE(boxes.empty());
  }
}

// The runtime folder must be a folder of this user that nobody else may
// enter; anything else gives no single instance at all (and no file in a
// shared folder). With the switch on the program says why and does not start.
TEST_F(AppTest, OneInstanceNeedsAPrivateRuntimeFolderOfTheUser) {
  const std::string name = "lunoq-test-rt-" + std::to_string(getpid());
  const std::string file = folders.root.Write("plain-file", "");
  const std::string link = folders.root / "link";
  std::filesystem::create_symlink(runtime, link);
  struct Case {
    const char* what;
    std::string folder;  // empty: XDG_RUNTIME_DIR unset
    bool rootOnly;
  };
  std::vector<Case> cases = {
      {"unset", "", false},
      {"relative", "run", false},
      {"missing", folders.root / "nowhere", false},
      {"a file", file, false},
      {"a link", link, false},
      {"open to the group", MakeFolder(folders.root / "group", 0750), false},
      {"open to everyone", MakeFolder(folders.root / "everyone", 0777), false},
      {"sticky and shared", MakeFolder(folders.root / "shared", 01777), false},
      {"another user's", MakeFolder(folders.root / "other", 0700), true},
  };
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((folders.root / "other").c_str(), 65534, 65534), 0);
  }
  const std::vector<std::string> shared = {QDir::tempPath().toStdString() + "/" + name,
                                           QDir::tempPath().toStdString() + "/lunoq-" + name + ".lock",
                                           QDir::tempPath().toStdString() + "/lunoq-" + name + ".sock"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && !root) continue;
    if (c.folder.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", c.folder.c_str(), 1);
    }
    {
      CSingleInstance instance(QString::fromStdString(name));
      EXPECT_EQ(instance.Acquire(), CSingleInstance::kUnavailable);
      EXPECT_FALSE(instance.Error().isEmpty());
      EXPECT_TRUE(instance.LockPath().isEmpty());
      EXPECT_FALSE(instance.HandOver("/data/x"));
    }
    for (const std::string& path : shared) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    if (!c.folder.empty() && std::filesystem::is_directory(c.folder)) {
      EXPECT_TRUE(std::filesystem::is_empty(c.folder)) << c.folder;
    }

    for (int on : {1, 0}) {
      SCOPED_TRACE(on);
      CSetting::GetInstance()->WriteInt("CONFIG", "IsRunOnlyOnePlayer", on);
      log.clear();
      boxes.clear();
      CRavelleApp app(Recording());
      app.SetInstanceName(name);
      app.InitInstance("");
      if (on) {
        EXPECT_TRUE(log.empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("does not start"), std::string::npos) << boxes[0];
      } else {
        EXPECT_EQ(log.front(), "pool init");
        EXPECT_TRUE(boxes.empty());
      }
    }
  }
}

// A first instance that cannot listen does not keep the lock (it would
// swallow every later start); a later start that finds nobody listening
// says so instead of ending silently.
TEST_F(AppTest, NoListeningMeansNoLockAndATold) {
  const std::string name = "lunoq-test-listen-" + std::to_string(getpid());
  // Something of the user's that is no socket and cannot be removed.
  folders.root.Write("run/lunoq-" + name + ".sock/keep", "");
  CSingleInstance first(QString::fromStdString(name));
  EXPECT_EQ(first.Acquire(), CSingleInstance::kUnavailable);
  EXPECT_NE(first.Error().indexOf("listen"), -1) << first.Error().toStdString();
  const int fd = open((runtime + "/lunoq-" + name + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is free again";

  // The lock held with nobody listening: the later start tells the user.
  CSetting::GetInstance()->WriteInt("CONFIG", "IsRunOnlyOnePlayer", 1);
  CRavelleApp app(Recording());
  app.SetInstanceName(name);
  app.InitInstance("/data/recordings");
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("did not take"), std::string::npos) << boxes[0];
  close(fd);
}

// Both ends of a hand-over check the other's user (the runtime folder is
// opened up here only to let another user reach the socket at all).
TEST_F(AppTest, HandOversOnlyBetweenProcessesOfOneUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  chmod(folders.root.Path().c_str(), 0711);  // the other user may pass through to the runtime folder
  const std::string name = "lunoq-test-peer-" + std::to_string(getpid());
  const std::string socketPath = runtime + "/lunoq-" + name + ".sock";

  // Another user's client: the first takes nothing from it.
  {
    CSingleInstance first(QString::fromStdString(name));
    ASSERT_EQ(first.Acquire(), CSingleInstance::kFirst);
    std::vector<std::string> received;
    first.SetReceiver([&](const std::string& line) { received.push_back(line); });
    chmod(runtime.c_str(), 0711);
    chmod(socketPath.c_str(), 0777);
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(3);
      const char line[] = "/home/victim/recording.dat\n";
      _exit(write(fd, line, sizeof(line) - 1) == static_cast<ssize_t>(sizeof(line) - 1) ? 0 : 4);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's client did not reach the socket";
    chmod(runtime.c_str(), 0700);
    // A hand-over of this user comes after it: once that one is in, the
    // other was dealt with.
    CSingleInstance second(QString::fromStdString(name));
    ASSERT_EQ(second.Acquire(), CSingleInstance::kOtherRuns);
    QTimer::singleShot(0, [&] { second.HandOver("/data/own"); });
    QTRY_VERIFY_WITH_TIMEOUT(!received.empty(), 5000);
    EXPECT_EQ(received, (std::vector<std::string>{"/data/own"}));
  }

  // Another user's server at the socket's place: this user's paths never go there.
  std::filesystem::remove(socketPath);
  const int lock = open((runtime + "/lunoq-" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);  // "another instance runs"
  CSingleInstance later(QString::fromStdString(name));
  ASSERT_EQ(later.Acquire(), CSingleInstance::kOtherRuns);
  chmod(runtime.c_str(), 0777);
  int ready[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(30);  // never outlives a test that went wrong
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0) _exit(3);
    chmod(socketPath.c_str(), 0777);
    if (write(ready[1], "r", 1) != 1) _exit(4);
    const int peer = accept(fd, nullptr, nullptr);
    char buffer[256];
    ssize_t total = 0;
    for (ssize_t n; peer >= 0 && (n = read(peer, buffer, sizeof(buffer))) > 0;) total += n;
    const char got = total > 0 ? 'y' : 'n';
    _exit(write(report[1], &got, 1) == 1 ? 0 : 5);
  }
  ASSERT_GT(child, 0);
  close(ready[1]);
  close(report[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's server did not start";
  chmod(runtime.c_str(), 0700);
  EXPECT_FALSE(later.HandOver("/home/me/private.dat"));
  EXPECT_NE(later.Error().indexOf("65534"), -1) << later.Error().toStdString();
  ASSERT_EQ(read(report[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'n') << "the other user's server read the command line";
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], report[0], lock}) close(fd);
}

// Cancelling the login ends the run with one exit entry in the operation log.
TEST_F(AppTest, ACommandLineHandedOverWhileStartingIsTheStartsSource) {
  // A later start hands its folder over while this one is still at its
  // login: the main window opens that folder, and no association question
  // comes (a source was given).
  users->SetAuthenticationEnabled(1);
  CSetting::GetInstance()->WriteInt("CONFIG", "IsRunOnlyOnePlayer", 1);
  const std::string name = "lunoq-test-early-" + std::to_string(getpid());
  const std::string folder = MakeFolder(folders.root / "handed over", 0700);
  CAppCalls calls = Recording();
  calls.runLogin = [&] {
    CSingleInstance second(QString::fromStdString(name));
    EXPECT_EQ(second.Acquire(), CSingleInstance::kOtherRuns);
    bool delivered = false;
    QTimer::singleShot(0, [&] { delivered = second.HandOver("\"" + folder + "\""); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivered; }, 30000));
    // The first takes it in its own event loop (the login's).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return std::count(lines.begin(), lines.end(), std::string("CRavelleApp: command line handed over")) == 1;
        },
        30000));
    return true;
  };
  std::string opened;
  calls.runMainWindow = [&](CRavelleApp&) { opened = CSetting::GetInstance()->m_strCmdLineFolder; };
  CRavelleApp app(calls);
  app.SetInstanceName(name);
  app.InitInstance("");
  EXPECT_EQ(opened, folder);
  EXPECT_EQ(std::count(log.begin(), log.end(), "association question"), 0);
  app.ExitInstance();
}

TEST_F(AppTest, ACancelledLoginWritesOneExitEntry) {
  users->SetAuthenticationEnabled(1);
  CAppCalls calls = Recording();
  calls.runLogin = [this] {
    CDlgLogin login;
    login.SetProfilePath(folders.root / "profile.ini");
    // Cancel is clicked through the window system once the dialog is up.
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&login] {
      auto* cancel = login.findChild<QWidget*>(QString::number(IDCANCEL));
      if (!login.isVisible() || !cancel || !login.windowHandle()) return;
      QTest::mouseClick(login.windowHandle(), Qt::LeftButton, {}, cancel->geometry().center());
    });
    press.start(20);
    QTimer::singleShot(20000, &login, [&login] { login.done(-1); });
    return login.exec() == QDialog::Accepted;
  };
  CRavelleApp app(calls);
  app.SetInstanceName("lunoq-test-login-" + std::to_string(getpid()));
  app.InitInstance("");
  app.ExitInstance();
  std::vector<ST_UserLogInfo> rows;
  CSqliteDB::GetInstance()->OpenDBAt(folders.root / "data.db");  // the exit released it
  ASSERT_TRUE(CSqliteDB::GetInstance()->QueryAllUserLog(rows));
  int exits = 0;
  for (const ST_UserLogInfo& row : rows) exits += row.operation == kOperationExit;
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "main window"), 0);
}

TEST_F(AppTest, CheckFileAsksAgainAndForgetsAPasswordThatFailed) {
  std::vector<int> answers = {2, 2, 0};
  std::vector<std::string> prompts = {"first", "second"};
  std::vector<int> wrongFlags;
  CAppCalls calls = Recording();
  CRavelleApp* appPtr = nullptr;
  engine.On<EngineCall::AVPLAY_CheckFile>(
      [&](const char*, AVFILEPassword_S*, int, int, char*, AVFILETerminalInfo_S*, AVFILEIOName_S*) {
        const int r = answers.front();
        answers.erase(answers.begin());
        return r;
      });
  calls.askPassword = [&](const std::string&, std::string& out) {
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
  calls.askPassword = [](const std::string&, std::string&) { return false; };
  CRavelleApp cancelling(calls);
  EXPECT_EQ(cancelling.CheckFile("/rec/b.dat", plugin, &terminal, &io), 2);
}

class MainWindowTest : public AppTest {
 protected:
  // Empty pages over a grid that plays and converts as the test says; the
  // top bar's dialogs are counted.
  struct Pages : IMainPages, IVideoGridLink {
    MainWindowTest* test;
    explicit Pages(MainWindowTest* t) : test(t) {}
    CRavelleDlgPages Create(CRavelleDlg*) override {
      CRavelleDlgPages pages;
      pages.grid = this;
      return pages;
    }
    void OpenStartupSource(const std::string&, const std::string&) override {}
    void OpenFolder(const std::string&) override {}
    void Destroy() override {}
    void ShowSettings() override { test->Note("settings"); }
    void ShowAbout() override { test->Note("about"); }
    void ChangePassword() override { test->Note("password"); }
    void OnSettingsSaved() override { test->Note("settings saved"); }
    HWND Window() override { return &test->grid; }
    bool IsPlaying() override { return test->playing; }
    bool IsConverting() override { return test->converting; }
    void JumpBackward() override { test->Note("jump backward"); }
    void PlayBackward() override { test->Note("play backward"); }
    void StopPlay() override { test->Note("stop"); }
    void StepForward() override { test->Note("step"); }
    void PlayPause() override { test->Note("play/pause"); }
    void PlayGroupByIndex(int, int) override { test->Note("play group"); }
    void PlayGroupFile(int, int) override { test->Note("play file"); }
    void PlayRecord(const AVFILEGroupItem_S&) override { test->Note("play record"); }
  };

  MainWindowTest() : grid(10, 10) {
    window = std::make_unique<CRavelleDlg>(std::make_unique<Pages>(this));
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
  const Key keys[] = {{Qt::Key_Space, true, "1115"},  {Qt::Key_Left, false, "jump"}, {Qt::Key_4, false, "jump"},
                      {Qt::Key_Right, false, "1129"}, {Qt::Key_6, false, "1129"},    {Qt::Key_Up, false, "1144"},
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

// Input as the window system delivers it: a window that a modal run
// blocks gets none of it.
// at: in the target's coordinates, its centre by default.
void ClickThroughWindow(QWidget* target, QPoint at = {-1, -1}) {
  QWidget* top = target->window();
  ASSERT_NE(top->windowHandle(), nullptr);
  if (at == QPoint(-1, -1)) at = target->rect().center();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, at));
}

void KeyThroughWindow(QWidget* window, Qt::Key key) {
  ASSERT_NE(window->windowHandle(), nullptr);
  QTest::keyClick(window->windowHandle(), key);
}

// Runs the main window's own modal loop; `step` is called every 20 ms inside
// it (and inside every modal run started from it) until it answers true.
// Whatever happens, every dialog is closed after 20 seconds.
bool RunMainWindowModally(CRavelleDlg& window, const std::function<void()>& start, const std::function<bool()>& step) {
  window.hide();
  bool done = false, timedOut = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (!done) done = step();
  });
  driver.start(20);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    timedOut = true;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog != &window) dialog->reject();
    window.done(QDialog::Rejected);
  });
  deadline.start(20000);
  QTimer::singleShot(0, &window, start);
  window.exec();
  if (!done && !timedOut) done = step();  // the last step may have ended the run
  return done && !timedOut;
}

template <typename T>
T* TopModal() {
  auto* modal = dynamic_cast<T*>(QApplication::activeModalWidget());
  return modal && modal->isVisible() ? modal : nullptr;
}

// A folder worker's file check asks for the password through the main
// window, which runs the prompt modally while the worker waits: the prompt
// shows, takes the typed password and Enter, and the worker goes on.
TEST_F(MainWindowTest, APasswordPromptForAWorkerShowsAndTakesThePassword) {
  CAppCalls calls = Recording();
  engine.On<EngineCall::AVPLAY_CheckFile>(
      [](const char*, AVFILEPassword_S* list, int count, int, char*, AVFILETerminalInfo_S*, AVFILEIOName_S*) {
        for (int i = 0; i < count; ++i)
          if (std::string(list[i].szPassword) == "s3cret") return 0;
        return 2;
      });
  CRavelleApp app(calls);
  app.SetMainWnd(window.get());
  std::atomic<int> result{-1};
  std::thread worker;
  bool typed = false;
  const bool done = RunMainWindowModally(
      *window,
      [&] {
        worker = std::thread([&] {
          char plugin[48] = {};
          AVFILETerminalInfo_S terminal{};
          AVFILEIOName_S io{};
          result = app.CheckFile("/rec/protected.dat", plugin, &terminal, &io);
          QMetaObject::invokeMethod(
              window.get(), [this] { window->accept(); }, Qt::QueuedConnection);
        });
      },
      [&] {
        if (typed) return result.load() >= 0;
        CDlgPassword* prompt = TopModal<CDlgPassword>();
        if (!prompt || !prompt->windowHandle() || !prompt->windowHandle()->isExposed()) return false;
        EXPECT_TRUE(prompt->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(prompt->grab().save("screenshot-password-prompt-modal.png"));
        ClickThroughWindow(prompt->PasswordEdit());
        for (char c : std::string("s3cret")) QTest::keyClick(prompt->windowHandle(), c);
        KeyThroughWindow(prompt, Qt::Key_Return);
        typed = true;
        return false;
      });
  if (worker.joinable()) worker.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(typed) << "the prompt never showed";
  EXPECT_EQ(result.load(), 0);
  app.SetMainWnd(nullptr);
}

// The report sheet run from the main window's modal run, with the program's
// key routing: the notes window takes clicks (Edit, Print, exit), Enter
// does nothing in the sheet and types a line in the editable notes, and
// Escape in either window or the exit button ends the report. The map
// frame is a native window.
TEST_F(MainWindowTest, TheReportSheetAnswersInsideTheMainWindowsModalRun) {
  CRavelleApp app(Recording());
  app.SetMainWnd(window.get());
  CAppKeyRouter router(app);
  qApp->installEventFilter(&router);
  QImage picture(352, 288, QImage::Format_RGB32);
  picture.fill(QColor(220, 40, 40));
  const std::string picturePath = folders.root / "snapshot.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(picturePath)));
  ST_ReportSheet report;
  report.pictures = {picturePath};
  report.longitude = "116.397";
  report.latitude = "39.908";
  report.speed = "42 km/h";
  for (int i = 0; i < CDlgGetPicture::kLineCount; ++i) report.lines.push_back("line " + std::to_string(i));
  const std::string pdf = folders.root / "report.pdf";

  enum class Ending { kExitButton, kEscapeInNotes, kEscapeInSheet };
  for (Ending ending : {Ending::kExitButton, Ending::kEscapeInNotes, Ending::kEscapeInSheet}) {
    SCOPED_TRACE(static_cast<int>(ending));
    bool returned = false, ended = false, checked = false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    std::filesystem::remove(pdf);
    const bool done = RunMainWindowModally(
        *window,
        [&] {
          RunReportSheet(report);
          returned = true;
          window->accept();
        },
        [&] {
          if (ended) return returned;
          CDlgGetPicture* sheet = TopModal<CDlgGetPicture>();
          if (!sheet || !sheet->NotesWindow() || !sheet->NotesWindow()->isVisible()) return false;
          CDlgPrintNotes* notes = sheet->NotesWindow();
          if (!notes->windowHandle() || !notes->windowHandle()->isExposed()) return false;
          if (!checked) {
            checked = true;
            EXPECT_NE(lunoq::ui::HandleOf(sheet->MapFrame())->NativeWindowId(), 0u);
            // Enter in the sheet: nothing.
            KeyThroughWindow(sheet, Qt::Key_Return);
            EXPECT_TRUE(sheet->isVisible());
            if (ending == Ending::kExitButton) {
              // Edit, then Enter types a line into the notes.
              ClickThroughWindow(notes->EditBox(), QPoint(6, notes->EditBox()->height() / 2));  // its box
              EXPECT_FALSE(notes->NotesEdit()->isReadOnly()) << "the notes window took no click";
              const int lines = notes->NotesEdit()->document()->blockCount();
              ClickThroughWindow(notes->NotesEdit()->viewport());
              KeyThroughWindow(notes, Qt::Key_Return);
              EXPECT_EQ(notes->NotesEdit()->document()->blockCount(), lines + 1);
              // Print into a PDF.
              sheet->PrintWindow()->SetPrinter(&printer);
              sheet->PrintWindow()->SetPrintDialog([](QPrinter*, QWidget*) { return true; });
              ClickThroughWindow(notes->PrintButton());
              EXPECT_TRUE(std::filesystem::exists(pdf)) << "Print did nothing";
              EXPECT_TRUE(sheet->grab().save("screenshot-report-sheet-modal.png"));
              EXPECT_TRUE(notes->grab().save("screenshot-report-notes-modal.png"));
            }
          }
          switch (ending) {
            case Ending::kExitButton:
              ClickThroughWindow(notes->ExitButton());
              break;
            case Ending::kEscapeInNotes:
              KeyThroughWindow(notes, Qt::Key_Escape);
              break;
            case Ending::kEscapeInSheet:
              KeyThroughWindow(sheet, Qt::Key_Escape);
              break;
          }
          ended = true;
          return false;
        });
    EXPECT_TRUE(done);
    EXPECT_TRUE(returned) << "the report did not end";
  }
  qApp->removeEventFilter(&router);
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
      {false, false, IDOK, {leaving}, true},      {true, false, IDOK, {conversion, leaving}, true},
      {true, true, IDOK, {conversion}, true},     {true, false, IDCANCEL, {conversion}, false},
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
