// What the settings dialogs reach outside themselves: the windows they post
// to (the main window and the video grid) and the dialogs of other parts of
// the program they open. The main window fills one at start-up; tests give
// recording fakes. Every function must be set once the defaults below are
// filled in: the settings dialog refuses an environment with a missing one
// (std::invalid_argument naming it), so no command silently does nothing.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "platform/WindowHandle.h"

class QWidget;

struct CSettingsEnv {
  // CRavelleDlg: receives WM_SETTINGS_CHANGED and WM_CLOSE_MAIN.
  HWND mainWindow = nullptr;
  // CDlgVideo: receives WM_CTRLBAR_COMMAND for a new window count.
  HWND videoGrid = nullptr;
  // Every descendant window of a window (EnumChildWindows); default: the
  // descendants of a Qt window that take messages.
  std::function<std::vector<HWND>(HWND)> descendants;
  // CRavelleDlg::IsPlaying.
  std::function<bool()> isPlaying;
  // CRavelleDlg::OnSettingsSaved.
  std::function<void()> settingsSaved;
  // Modal dialogs of other parts: each returns the dialog's result.
  std::function<int(QWidget* parent)> proxyDialog;         // CDlgProxySettings
  std::function<int(QWidget* parent)> fileRelationDialog;  // CDlgFileRelation
  std::function<int(QWidget* parent)> userManager;         // CDlgUserMgr (administrator only)
  std::function<int(QWidget* parent)> filterDialog;        // DlgVideoSetFliter
  // The folder browser: the chosen folder, empty when cancelled.
  std::function<QString(QWidget* parent, const QString& start)> browseFolder;
  // The password change part of the user panel (CDlgModifyPwd in mode 1
  // for the user), created as a child of parent.
  std::function<QWidget*(QWidget* parent, const QString& user)> passwordChange;
  // The computer's time-zone bias in minutes (UTC = local + bias); default
  // from the C library's local time.
  std::function<int()> timeZoneBiasMinutes;
};

// The defaults filled in where the env leaves them empty: the descendants
// and the time zone as above, the proxy settings (CDlgProxySettings), the
// folder browser (CBrowseFolder) and the password change (CDlgModifyPwd).
CSettingsEnv WithDefaults(CSettingsEnv env);
// The descendants of a Qt window (all depths) that have a window handle.
std::vector<HWND> DescendantWindows(HWND window);
// The local time zone's bias in minutes through the C library (UTC+8 is -480).
int LocalTimeZoneBiasMinutes();
