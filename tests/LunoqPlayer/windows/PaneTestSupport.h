// Shared set-up of the pane, picture and tree window tests: a program folder
// of the test's own with a "Player.ini" of the given lines and the build's
// theme, the settings store started on it, language texts "T<id>", a grid
// that records what the panes ask of it, and BMP and PNG fixtures.
#pragma once

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "LanguageFixture.h"
#include "LunoqPlayer/services/Setting.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/windows/WndVideo.h"

namespace lunoq::test {

inline bool NotAdministrator() { return false; }

class PaneSettings {
 public:
  explicit PaneSettings(const std::string& iniLines = "") {
    CSetting::SetAdministratorProbe(&NotAdministrator);
    const bool product = iniLines.find("[PRODUCT]") != std::string::npos;
    m_folders.root.Write("home/.config/Player/Player.ini", iniLines + (product ? "" : "[PRODUCT]\nVERSION=1\n"));
    std::error_code ec;
    std::filesystem::create_directory_symlink(std::string(LUNOQ_PROGRAM_FOLDER) + "/Theme", m_folders.program + "Theme",
                                              ec);
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init("");
  }
  ~PaneSettings() {
    CSetting::ReleaseInstance();
    CSetting::SetAdministratorProbe(nullptr);
  }
  PaneSettings(const PaneSettings&) = delete;
  PaneSettings& operator=(const PaneSettings&) = delete;

  const ProgramFolders& Folders() const { return m_folders; }
  std::string Program() const { return m_folders.program; }

 private:
  ProgramFolders m_folders;
  ScopedLanguage m_language{{{10000, 11100}, {64038, 64038}}};
};

// A grid that records the panes' calls.
class RecordingGrid : public IVideoGrid {
 public:
  std::vector<std::string> calls;
  bool playing = false, mirrored = false, allMirrored = false, fullScreen = false, datPlugin = false;
  int durationMs = 0;
  bool fileInfoOk = true;

  void Note(std::string call) { calls.push_back(std::move(call)); }
  void ClickView(int i) override { Note("ClickView " + std::to_string(i)); }
  void DblClkView(int i) override { Note("DblClkView " + std::to_string(i)); }
  void ZoomWnd(int i, int, int delta, int x, int y) override {
    Note("ZoomWnd " + std::to_string(i) + " " + std::to_string(delta) + " " + std::to_string(x) + "," +
         std::to_string(y));
  }
  void PanWnd(int i, int dx, int dy) override {
    Note("PanWnd " + std::to_string(i) + " " + std::to_string(dx) + "," + std::to_string(dy));
  }
  bool IsPlaying() override { return playing; }
  bool IsWndMirrored(int) override { return mirrored; }
  bool IsAllMirrored() override { return allMirrored; }
  bool IsFullScreen() override { return fullScreen; }
  void ArrangeWnd(int type) override { Note("ArrangeWnd " + std::to_string(type)); }
  void ShowSettings() override { Note("ShowSettings"); }
  void RefreshAllPanes() override { Note("RefreshAllPanes"); }
  void FlipMirror(int i) override { Note("FlipMirror " + std::to_string(i)); }
  void SetAllMirrored(bool m) override { Note(std::string("SetAllMirrored ") + (m ? "1" : "0")); }
  void ToggleFullScreen() override { Note("ToggleFullScreen"); }
  void ShowVideoInfo(int i, int ch) override { Note("ShowVideoInfo " + std::to_string(i) + " " + std::to_string(ch)); }
  void CloseWnd(int i) override { Note("CloseWnd " + std::to_string(i)); }
  bool GetFileInfo(int, AVFILEFileInfo_S* info) override {
    if (!fileInfoOk) return false;
    info->nDuration = durationMs;
    return true;
  }
  void AdjustedWnd() override { Note("AdjustedWnd"); }
  bool IsDatPlugin() override { return datPlugin; }
};

// A picture of one colour with a differently coloured square at (x, y).
inline QImage FlatPicture(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A mouse move with the buttons held (QTest's own move carries none).
inline void MouseMove(QWidget* widget, QPoint point, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, QPointF(point), widget->mapToGlobal(QPointF(point)), Qt::NoButton, buttons,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

// The folder screenshots of the window tests go to (in the build folder).
inline std::string ScreenshotPath(const std::string& name) {
  const char* build = std::getenv("LUNOQ_BUILD_DIR");
  const std::string folder = std::string(build ? build : ".") + "/screenshots";
  QDir().mkpath(QString::fromStdString(folder));
  return folder + "/" + name;
}

}  // namespace lunoq::test
