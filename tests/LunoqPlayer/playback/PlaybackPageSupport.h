// Shared pieces of the playback page tests: a window that records the
// messages it gets (and whether they came sent or posted), and a settings
// file of one test.
#pragma once

#include <QCoreApplication>
#include <QWidget>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "LunoqPlayer/services/Setting.h"
#include "platform/Codepage.h"
#include "support/TempDir.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace lunoq::test {

// The pictures of the windows come from the build's program folder; the
// user's settings, temporary and preview folders lie in a folder of this
// test program alone (removed at its exit), never in the program folder.
inline TempDir& ProgramConfigRoot() {
  static TempDir root;
  return root;
}
inline const bool kProgramFolderSet = [] {
  setenv("LUNOQ_PROGRAM_DIR", LUNOQ_PROGRAM_FOLDER, 1);
  const std::string config = ProgramConfigRoot() / "config";
  mkdir(config.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  CSetting::SetAdministratorProbe([] { return false; });
  return true;
}();

// Records (message, wParam, lParam, sent) for the numbers it listens to. A
// message that arrives while a send is in progress on the UI thread counts
// as sent; one that arrives from the event loop as posted.
class MessageSink : public QWidget {
 public:
  struct Entry {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool sent;
  };

  explicit MessageSink(std::initializer_list<uint32_t> messages) {
    for (uint32_t m : messages) {
      lunoq::ui::HandleOf(this)->SetHandler(m, [this, m](uintptr_t w, intptr_t l) {
        m_entries.push_back({m, w, l, !m_bPumping});
        return intptr_t{1};
      });
    }
  }
  HWND Handle() { return lunoq::ui::HandleOf(this); }
  // Delivers what was posted; entries from now on count as posted.
  void Pump() {
    m_bPumping = true;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    m_bPumping = false;
  }
  std::vector<Entry>& Entries() { return m_entries; }

 private:
  std::vector<Entry> m_entries;
  bool m_bPumping = false;
};

// A Player.ini of one test: the settings store reads and writes it.
class ScopedSettingsFile {
 public:
  explicit ScopedSettingsFile(const std::string& text = "") {
    m_path = m_dir.Write("Player.ini", text);
    m_saved = CSetting::GetInstance()->m_strIniFile;
    CSetting::GetInstance()->m_strIniFile = m_path;
  }
  ~ScopedSettingsFile() { CSetting::GetInstance()->m_strIniFile = m_saved; }
  ScopedSettingsFile(const ScopedSettingsFile&) = delete;
  ScopedSettingsFile& operator=(const ScopedSettingsFile&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  TempDir m_dir;
  std::string m_path;
  std::string m_saved;
};

// The time zone of one test.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_had) setenv("TZ", m_old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

}  // namespace lunoq::test
