// Shared set-up of the settings dialog tests: a temporary program folder
// with the shipped "Player.ini", the settings store over it, the shipped
// language texts, an account store with an administrator and a user, the
// operation log, recording fakes of the main window, its children and the
// video grid, and message boxes answered by a recorder.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QWidget>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ServicesTestSupport.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/dialogs/SettingsEnv.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/services/CustomDefSettings.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "support/FakeWindow.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"

namespace lunoq::test {

// Binary mode keeps line ends and any byte order mark as they are. A file that cannot be opened
// gives an empty string, not an error.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fixed answer in place of the real check, so the results do not depend on the account that runs
// the tests.
inline bool NotAdministrator() { return false; }

// The messages a fake window got, in order.
inline std::vector<WindowMessage> TakeAll(FakeWindow& window) {
  // Taking the messages empties the queue, so the next call returns only what arrived since.
  std::vector<WindowMessage> out;
  WindowMessage m{};
  while (window.TakeMessage(&m)) out.push_back(m);
  return out;
}

class SettingsDialogTest : public ::testing::Test {
 protected:
  explicit SettingsDialogTest(const char* language = "english") {
    // Set before the settings are loaded, and followed by the copy of "Player.ini", because Init
    // must already find both.
    CSetting::SetAdministratorProbe(&NotAdministrator);
    folders.root.Write("bin/Player.ini",
                       ReadWholeFile(std::string(LUNOQ_SOURCE_DIR) + "/src/LunoqPlayer/data/Player.ini"));
    // Drops an instance another test may have left, so that GetInstance starts on this test's
    // folder.
    CSetting::ReleaseInstance();
    setting = CSetting::GetInstance();
    setting->Init("");
    UseLanguage(language);
    store = std::make_unique<Registry>(folders.root / "registry");
    users = std::make_unique<CUserMgr>(*store, setting, 1000);
    // Replaces the account store's waits by nothing, so tests do not stand still.
    users->SetSleeper([](uint32_t) {});
    users->AddOrModifyUser("admin", "adminpass");
    users->AddOrModifyUser("driver", "driverpass");
    users->SetCurrentUser("admin");
    CSqliteDB::GetInstance()->OpenDBAt(folders.root / "data.db");
    // The handler holds this fixture's address, so the destructor has to remove it before the
    // object goes away.
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return IDOK;
    });
    env.mainWindow = &mainWindow;
    env.videoGrid = &grid;
    // Only mainWindow has descendants; the grid is left out, so a broadcast must not reach it.
    env.descendants = [this](HWND w) {
      return w == &mainWindow ? std::vector<HWND>{&child1, &child2} : std::vector<HWND>{};
    };
    SetQuietCalls(env);
  }
  // The calls the program gives itself (the desktop ones have defaults):
  // nothing plays, and the other parts' dialogs are cancelled at once.
  static void SetQuietCalls(CSettingsEnv& e) {
    e.isPlaying = [] { return false; };
    e.settingsSaved = [] {};
    e.fileRelationDialog = [](QWidget*) { return IDCANCEL; };
    e.userManager = [](QWidget*) { return IDCANCEL; };
    e.filterDialog = [](QWidget*) { return IDCANCEL; };
  }
  // Undoes the set-up for the next test. The account manager was given the settings pointer, so it
  // goes before the settings are released.
  ~SettingsDialogTest() override {
    ui::SetMessageBoxHandler({});
    CSqliteDB::GetInstance()->Close();
    users.reset();
    CustomDefSettings::ReleaseInstance();
    CLanguage::ReleaseInstance();
    CSetting::ReleaseInstance();
    CSetting::SetAdministratorProbe(nullptr);
  }

  // Releases the old instance first, so that no text of the previous language stays loaded.
  static void UseLanguage(const char* name) {
    CLanguage::ReleaseInstance();
    CLanguage::GetInstance()->SetLanguageFile(std::string(LUNOQ_SOURCE_DIR) + "/src/LunoqPlayer/data/Language/" + name);
  }

  std::string IniPath() const { return setting->m_strIniFile; }
  // Returns only the nine permission bits, or -1 when the file is not there, which matches no
  // expected mode.
  int IniMode() const {
    struct stat st {};
    return stat(IniPath().c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }

  // The values a second parser reads from "Player.ini": Python's
  // configparser without interpolation, keys as "section/key" (lower case).
  std::map<std::string, std::string> ReadBackWithPython() {
    // strict=False lets a repeated section or key pass, with the last value winning; 'utf-8-sig'
    // accepts a leading byte order mark.
    const std::string script = folders.root.Write("readback.py",
                                                  "import configparser, sys\n"
                                                  "p = configparser.ConfigParser(interpolation=None, strict=False)\n"
                                                  "p.read(sys.argv[1], encoding='utf-8-sig')\n"
                                                  "for s in p.sections():\n"
                                                  "    for k, v in p.items(s):\n"
                                                  "        print(f'{s.lower()}/{k}={v}')\n");
    std::map<std::string, std::string> out;
    FILE* pipe = popen(("python3 '" + script + "' '" + IniPath() + "'").c_str(), "r");
    if (!pipe) return out;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      // Splits at the first '=' only, so a value may contain more of them: "a/b=c=d" gives key
      // "a/b" and value "c=d".
      const size_t eq = s.find('=');
      if (eq != std::string::npos) out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    // A non-zero status means that Python or the script failed, which would otherwise look like
    // missing settings.
    EXPECT_EQ(pclose(pipe), 0);
    return out;
  }

  // Queries the database on every call, so operations logged since the last one are included.
  std::vector<int> LoggedOperations() {
    std::vector<ST_UserLogInfo> rows;
    CSqliteDB::GetInstance()->QueryAllUserLog(rows);
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(r.operation);
    return out;
  }
  bool Logged(int operation) {
    for (int op : LoggedOperations())
      if (op == operation) return true;
    return false;
  }
  bool BoxSaid(const QString& part) const {
    for (const QString& b : boxes)
      if (b.contains(part)) return true;
    return false;
  }

  static void Save(QWidget& w, const char* name) {
    const QString path = QDir(qEnvironmentVariable("LUNOQ_BUILD_DIR", QDir::currentPath())).filePath(name);
    EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
  }

  // Members are destroyed in reverse order, so the folder outlives the account store that lies in
  // it.
  ProgramFolders folders;
  CSetting* setting = nullptr;
  std::unique_ptr<Registry> store;
  std::unique_ptr<CUserMgr> users;
  std::vector<QString> boxes;
  FakeWindow mainWindow{800, 600};
  FakeWindow child1{10, 10};
  FakeWindow child2{10, 10};
  FakeWindow grid{640, 480};
  // Declared after the fake windows it points to, and therefore destroyed before them.
  CSettingsEnv env;
};

}  // namespace lunoq::test
