/*
 * Supplies working defaults for the hooks of a settings environment, so a caller sets only what
 * differs.
 */
#include "LunoqPlayer/dialogs/SettingsEnv.h"

#include <QWidget>

#include <ctime>

#include "LunoqPlayer/dialogs/BrowseFolder.h"
#include "LunoqPlayer/dialogs/DlgModifyPwd.h"
#include "LunoqPlayer/dialogs/DlgProxySettings.h"
#include "LunoqPlayer/ui/WindowLayer.h"

std::vector<HWND> DescendantWindows(HWND window) {
  std::vector<HWND> out;
  auto* qt = dynamic_cast<lunoq::ui::CQtWindowHandle*>(window);
  lunoq::ui::CWindowLayer* layer = lunoq::ui::CWindowLayer::Instance();
  // A handle that is not a Qt one, or no window layer, yields an empty list.
  QWidget* widget = qt ? qt->Widget() : nullptr;
  if (!widget || !layer) return out;
  // A widget without a handle takes no messages: it is no window of the layer.
  for (QWidget* child : widget->findChildren<QWidget*>()) {
    if (lunoq::ui::CQtWindowHandle* handle = layer->FindHandle(child)) out.push_back(handle);
  }
  return out;
}

int LocalTimeZoneBiasMinutes() {
  const time_t now = time(nullptr);
  struct tm local {};
  if (!localtime_r(&now, &local)) return 0;
  // tm_gmtoff counts seconds east of UTC, so the sign is turned: UTC+5:30 gives 19800 and becomes
  // -330.
  return static_cast<int>(-local.tm_gmtoff / 60);
}

// Works on its own copy and keeps every function already set. Hooks without a default, such as
// isPlaying, stay as given.
CSettingsEnv WithDefaults(CSettingsEnv env) {
  if (!env.descendants) env.descendants = DescendantWindows;
  if (!env.timeZoneBiasMinutes) env.timeZoneBiasMinutes = LocalTimeZoneBiasMinutes;
  if (!env.proxyDialog)
    env.proxyDialog = [](QWidget* parent) {
      CDlgProxySettings dialog(parent);
      return dialog.DoModal();
    };
  if (!env.browseFolder)
    env.browseFolder = [](QWidget* parent, const QString& start) {
      CBrowseFolder browser;
      return browser.Browse(start, parent);
    };
  if (!env.passwordChange)
    env.passwordChange = [](QWidget* parent, const QString& user) -> QWidget* {
      // Unlike the dialogs above, this one is not run here. It is returned as a live child, so it
      // is on the heap and owned by parent.
      auto* dialog = new CDlgModifyPwd(parent);
      dialog->SetMode(1);
      dialog->SetUserName(user);
      return dialog;
    };
  return env;
}
