// LunoqPlayer: the main program. Its arguments are the recording folder or
// files to open, as the settings read them (see CSetting::ParseCommandLine).
#include <QApplication>

#include <cstdlib>
#include <string>

#include "LunoqPlayer/app/RavelleApp.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/dialogs/MessageBoxes.h"
#include "LunoqPlayer/services/RecordColor.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/ui/Fonts.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    const std::string arg = argv[i];
    line += arg.find(' ') != std::string::npos ? "\"" + arg + "\"" : arg;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // The map's browser engine runs GTK on GLib's default context from its own
  // thread: Qt's event loop keeps off GLib.
  setenv("QT_NO_GLIB", "1", 1);
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  lunoq::ui::InstallFontSubstitutions();
  lunoq::ui::CWindowLayer layer;
  // The program's skinned message boxes behind the one entry point.
  lunoq::dialogs::InstallMessageBoxes();
  CShowLoading loading;
  CUserMgr users(lunoq::Registry::CurrentUser(), CSetting::GetInstance());
  // The alarm recordings' colours ("RecordCof.ini") and the alarm names,
  // read before start-up, for the time bars and the lists.
  CRecordColorMgr recordColours;
  CRecordAlarmLangMgr alarmNames;
  CRavelleApp app;
  CAppKeyRouter router(app);
  application.installEventFilter(&router);
  app.InitInstance(JoinArguments(argc, argv));
  return app.ExitInstance();
}
