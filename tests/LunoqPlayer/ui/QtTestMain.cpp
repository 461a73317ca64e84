// The main of the window tests: one QApplication for the whole program, on
// the offscreen platform unless the program asks for the X display
// (LUNOQ_UI_TEST_X11), where it falls back to offscreen without a display so
// that the native tests can skip. With LUNOQ_UI_TEST_THEME the skin reads
// the theme of the build's program folder.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#ifdef LUNOQ_UI_TEST_THEME
#include "LunoqPlayer/skin/PathManager.h"
#endif
#include "LunoqPlayer/ui/Fonts.h"
#include "LunoqPlayer/ui/WindowLayer.h"

int main(int argc, char** argv) {
#ifdef LUNOQ_UI_TEST_X11
  const char* display = std::getenv("DISPLAY");
  qputenv("QT_QPA_PLATFORM", display && *display ? "xcb" : "offscreen");
#else
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  ::testing::InitGoogleTest(&argc, argv);
  lunoq::ui::InstallFontSubstitutions();
  QApplication app(argc, argv);
  int result = 0;
  {
    lunoq::ui::CWindowLayer layer;
#ifdef LUNOQ_UI_TEST_THEME
    // The theme the build renders into the program folder.
    CPathManager paths(LUNOQ_PROGRAM_FOLDER "/");
    CGlobalFont fonts;
#endif
    result = RUN_ALL_TESTS();
  }
  return result;
}
