// LunoqPlayer: the main program. Its arguments are the recording folder or
// files to open, as the settings read them (see CSetting::ParseCommandLine).
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

#include <cstdlib>
#include <string>

#include "RavelleApp.h"
#include "accounts/UserMgr.h"
#include "dialogs/MessageBoxes.h"
#include "platform/Codepage.h"
#include "services/Setting.h"
#include "services/ShowLoading.h"
#include "ui/Fonts.h"
#include "ui/WindowLayer.h"

namespace {

// The keys the application object sees before any window.
class CKeyRouter : public QObject {
 public:
  explicit CKeyRouter(CRavelleApp& app) : m_app(app) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      auto* key = static_cast<QKeyEvent*>(e);
      if (!key->isAutoRepeat() &&
          m_app.PreTranslateKey(key->key(), e->type() == QEvent::KeyPress,
                                (key->modifiers() & Qt::KeypadModifier) != 0))
        return true;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  CRavelleApp& m_app;
};

std::wstring JoinArguments(int argc, char** argv) {
  std::wstring line;
  for (int i = 1; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    const std::wstring arg = lunoq::Utf8ToWide(argv[i]);
    line += arg.find(L' ') != std::wstring::npos ? L"\"" + arg + L"\"" : arg;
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
  CRavelleApp app;
  CKeyRouter router(app);
  application.installEventFilter(&router);
  app.InitInstance(JoinArguments(argc, argv));
  return app.ExitInstance();
}
