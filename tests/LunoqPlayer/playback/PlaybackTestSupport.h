// Set-up shared by the playback tests: temporary program and config folders
// with a settings file, the settings object made over them, language texts
// "T<id>", and message boxes answered (and counted) without a person.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LanguageFixture.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/ui/MessageBox.h"

namespace lunoq::test {

class PlaybackEnv {
 public:
  explicit PlaybackEnv(const std::string& ini = "") {
    folders.root.Write("home/.config/Player/Player.ini", ini);
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init("");
    m_language = std::make_unique<ScopedLanguage>(
        std::initializer_list<std::pair<int, int>>{{10000, 10100}, {11000, 11300}, {64000, 64100}, {70000, 70010}});
    m_previousBox = lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      boxes.push_back(r.text.toStdString());
      return IDOK;
    });
  }
  ~PlaybackEnv() {
    lunoq::ui::SetMessageBoxHandler(m_previousBox);
    m_language.reset();
    CSetting::ReleaseInstance();
  }
  PlaybackEnv(const PlaybackEnv&) = delete;
  PlaybackEnv& operator=(const PlaybackEnv&) = delete;

  CSetting& Settings() { return *CSetting::GetInstance(); }

  ProgramFolders folders;
  std::vector<std::string> boxes;  // texts of the message boxes shown

 private:
  std::unique_ptr<ScopedLanguage> m_language;
  lunoq::ui::MessageBoxHandler m_previousBox;
};

}  // namespace lunoq::test
