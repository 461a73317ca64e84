// Set-up of the conversion dialog tests: one program folder for the test
// program (the .dat plug-in, the AVI libraries, the worker and the finish
// sound beside a fresh "Player.ini"), the engine started over it, a
// settings store and a language whose texts are "T<id>" for every test, a
// host that answers the choosers and records the file manager and sound
// calls, and message boxes recorded by their language id.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LanguageFixture.h"
#include "LunoqPlayer/convert/ConvertHost.h"
#include "LunoqPlayer/services/GroupInfo.h"
#include "LunoqPlayer/playback/AVConvertor.h"
#include "LunoqPlayer/services/Setting.h"
#include "helper/LogFile.h"
#include "playcore/ColourGroup.h"
#include "playcore/playcore.h"
#include "support/CommandOutput.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "ui/UiTestSupport.h"

namespace lunoq::test {

namespace fs = std::filesystem;

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program folder of the whole test program, with the engine started.
class ConvertProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"recplug_dat.so", "avicore.so", "avicore_special.so", "LunoqConvert", "finish.wav"}) {
      fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/" + name, m_folder.Path() + name);
      chmod((m_folder.Path() + name).c_str(), 0755);
    }
    setenv("LUNOQ_PROGRAM_DIR", m_folder.Path().c_str(), 1);
    AVPLAY_Initialize();
  }
  void TearDown() override { AVPLAY_UnInitialize(); }
  static std::string Path() { return s_path; }

  ConvertProgramFolder() { s_path = m_folder.Path(); }

 private:
  TempDir m_folder;
  static inline std::string s_path;
};

// Made once for the whole test program.
inline ::testing::Environment* const g_convertProgramFolder =
    ::testing::AddGlobalTestEnvironment(new ConvertProgramFolder);

class FakeHost : public IConvertHost {
 public:
  std::string BrowseFolder(QWidget*, const std::string& initial) override {
    browsedFrom = initial;
    return folderAnswer;
  }
  std::string ChoosePngFile(QWidget*, const std::string& folder) override {
    choseFrom.push_back(folder);
    return pngAnswer;
  }
  void ShowInFileManager(const std::string& path, bool selectFile) override { shown.emplace_back(path, selectFile); }
  void PlaySoundSync(const std::string& path) override { sounds.push_back(path); }
  std::string GetPluginName() override { return "recplug_dat.so"; }
  void StopPlaying() override { ++stops; }

  std::string folderAnswer;
  std::string browsedFrom;
  std::string pngAnswer;
  std::vector<std::string> choseFrom;
  std::vector<std::pair<std::string, bool>> shown;
  std::vector<std::string> sounds;
  int stops = 0;
};

// A fresh settings store, language, host and message-box recorder.
class DialogTest : public ::testing::Test {
 protected:
  DialogTest() {
    LoadSettings({});
    SetConvertHost(&host);
    lunoq::ui::SetMessageBoxHandler([this](const lunoq::ui::MessageBoxRequest& r) {
      // A box of several lines is recorded by the id of its first.
      const QString first = r.text.section('\n', 0, 0);
      boxes.push_back(first.startsWith('T') ? first.mid(1).toInt() : -1);
      texts.push_back(r.text.toStdString());
      return answer;
    });
  }
  ~DialogTest() override {
    lunoq::ui::SetMessageBoxHandler({});
    SetConvertHost(nullptr);
    SetConvertorHooks({});
    CSetting::ReleaseInstance();
  }
  // Keys set in "Player.ini" before the store reads it.
  struct IniKey {
    std::string section, key, value;
  };
  // A fresh "Player.ini" from the shipped one with these keys, read anew.
  void LoadSettings(const std::vector<IniKey>& keys) {
    const std::string program = ConvertProgramFolder::Path();
    std::string ini = ReadText(std::string(LUNOQ_SOURCE_DIR) + "/src/LunoqPlayer/data/Player.ini");
    SetIniKey(ini, "CONFIG", "OUTPUT_PATH", output);
    for (const IniKey& k : keys) SetIniKey(ini, k.section, k.key, k.value);
    std::ofstream(program + "Player.ini", std::ios::trunc) << ini;
    fs::create_directories(output);
    CSetting::ReleaseInstance();
    setting = CSetting::GetInstance();
    setting->Init("");
  }

  // Replaces the key's lines in the text by one line under its section.
  static void SetIniKey(std::string& ini, const std::string& section, const std::string& key,
                        const std::string& value) {
    std::istringstream in(ini);
    std::string out, line, lowerKey = key + "=";
    for (char& c : lowerKey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool placed = false;
    while (std::getline(in, line)) {
      std::string lower = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.rfind(lowerKey, 0) == 0) continue;
      out += line + "\n";
      std::string header = "[" + section + "]";
      for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!placed && lower.rfind(header, 0) == 0) {
        out += key + "=" + value + "\n";
        placed = true;
      }
    }
    if (!placed) out += "[" + section + "]\n" + key + "=" + value + "\n";
    ini = out;
  }

  // A group record over files of the colour group writer (or over paths
  // that need not exist).
  static ST_GroupInfo GroupOf(const std::vector<std::string>& paths, int seconds,
                              const std::vector<int>& channels = {}) {
    ST_GroupInfo g = {};
    for (size_t i = 0; i < paths.size(); ++i) {
      std::snprintf(g.item.szFiles[i], sizeof(g.item.szFiles[i]), "%s", paths[i].c_str());
      g.item.nChannels[i] = channels.empty() ? static_cast<int>(i) : channels[i];
    }
    g.item.nCount = static_cast<int>(paths.size());
    g.item.stStart = {2023, 9, 5, 15, 10, 20, 30, 0};
    g.item.nDuration = seconds * 1000;
    return g;
  }
  ST_GroupInfo RecordedGroup(const std::string& folder, int channels, int seconds, int width = 176, int height = 144) {
    ColourGroupSpec spec;
    spec.channels = channels;
    spec.seconds = seconds;
    spec.width = width;
    spec.height = height;
    std::string error;
    fs::create_directories(folder);
    const std::vector<std::string> paths = WriteColourGroup(folder, spec, &error);
    EXPECT_EQ(static_cast<int>(paths.size()), channels) << error;
    return GroupOf(paths, seconds);
  }

  // The shipped English texts, for screenshots a person reads.
  static void UseShippedEnglish() {
    CLanguage::GetInstance()->SetLanguageFile(std::string(LUNOQ_SOURCE_DIR) + "/src/LunoqPlayer/data/Language/english");
  }

  static void Save(QWidget& w, const char* name) {
    const QString path = QDir(qEnvironmentVariable("LUNOQ_BUILD_DIR", QDir::currentPath())).filePath(name);
    EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
  }

  // The engine's log holds the text.
  static bool Logged(const std::string& text) {
    return ReadText(GetLogFile()->CurrentFileName()).find(text) != std::string::npos;
  }

  static std::string Probe(const std::string& path) {
    return CommandOutput("ffprobe -v error -show_entries stream=codec_type,codec_name,width -of default=nw=1 '" + path +
                         "' 2>&1");
  }

  TempDir dir;
  std::string output = dir / "out/";
  ScopedEnv home{"HOME", dir / "home"};
  ScopedEnv config{"XDG_CONFIG_HOME", dir / "home/.config"};
  ScopedEnv data{"XDG_DATA_HOME", dir / "home/.local/share"};
  ScopedLanguage language{
      {{10000, 10200}, {10600, 10700}, {11000, 11300}, {20100, 20130}, {64040, 64070}, {70000, 70010}}};
  CSetting* setting = nullptr;
  FakeHost host;
  std::vector<int> boxes;
  std::vector<std::string> texts;  // the boxes' whole texts
  int answer = IDOK;
};

}  // namespace lunoq::test
