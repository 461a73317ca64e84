// The system settings panel: language, window count, map type and its GPS
// switches and extra parameters, the conversions' key-frame interval, the
// screen class, the time-zone correction and four switches of the main
// window's controls; it also opens the proxy settings, the file
// association and the map parameters, and clears the remembered recording
// passwords. The window count applies to the video grid at once; a new
// language, map type or screen class restarts the program.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "LunoqPlayer/dialogs/DlgSettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class CMyComboBox;

namespace config_ids {
inline constexpr int kMapType = 1114;
inline constexpr int kWndNum = 1104;
inline constexpr int kLanguage = 1017;
inline constexpr int kScreenClass = 1141;
inline constexpr int kThreadCount = 1049;
inline constexpr int kThreadLabel = 1068;
inline constexpr int kMapParam = 1190;
inline constexpr int kProxy = 1191;
inline constexpr int kFixGps = 1015;
inline constexpr int kTrackGps = 1014;
inline constexpr int kMaxIFrame = 1048;
inline constexpr int kAssociation = 1189;
inline constexpr int kClearPasswords = 1097;
inline constexpr int kUserManager = 1247;
inline constexpr int kEnableTimeZone = 1398;
inline constexpr int kTimeZone = 1402;
inline constexpr int kJumpTime = 1414;
inline constexpr int kFullScreenBar = 1235;
inline constexpr int kShowCurve = 1236;
inline constexpr int kShowMap = 1237;
}  // namespace config_ids

// The time zones of the combo: index i is UTC(i - 12) for 0..24; index 25,
// "UnKnow", is the default and means no correction.
inline constexpr int kTimeZoneCount = 26;
inline constexpr int kTimeZoneUnknown = 25;
// The hours a stored time-zone index shifts recordings by: index - 12 for
// 0..24, 0 for "UnKnow" and for any index out of range.
int TimeZoneShiftHours(int index);
// The combo's text of an index ("UTC(-12)" .. "UTC(12)", "UnKnow").
QString TimeZoneText(int index);
// The index for a platform time-zone bias in minutes: the hours -bias / 60
// (truncated) as UTC(h), "UnKnow" when none fits.
int TimeZoneIndexForBias(int biasMinutes);

// The window counts of the combo and the control-bar command of the grid's
// layout for each.
inline constexpr int kWindowCounts[6] = {1, 4, 9, 12, 16, 25};
inline constexpr int kWindowCountCommands[6] = {1122, 1123, 1124, 1364, 1362, 1363};
inline constexpr int kMinMaxIFrame = 10;
inline constexpr int kMaxMaxIFrame = 250;

class CConfigDlg : public CDlgSettingsPanelBase {
 public:
  static constexpr unsigned kTemplateId = 131;

  CConfigDlg(QWidget* parent, const CSettingsEnv* env);
  ~CConfigDlg() override;

  bool OnSave() override;
  // Commands and notifications.
  void OnClearPasswords();              // 1097
  void OnWindowCountChanged(int item);  // 1104
  void OnFileAssociation();             // 1189
  void OnUserManager();                 // 1247
  void OnMapParam();                    // 1190
  void OnProxySettings();               // 1191
  void OnEnableTimeZone();              // 1398

  // How the map parameter dialog runs (tests script it); default exec().
  std::function<int(class CMApAddParam&)> m_runMapParam;

  CMyComboBox* MapTypeCombo() const { return m_cmbMapType; }
  CMyComboBox* WndNumCombo() const { return m_cmbWndNum; }
  CMyComboBox* LanguageCombo() const { return m_cmbLanguage; }
  CMyComboBox* ScreenClassCombo() const { return m_cmbScreenClass; }
  CMyComboBox* TimeZoneCombo() const { return m_cmbTimeZone; }
  QLineEdit* MaxIFrameEdit() const { return m_editMaxIFrame; }
  QLineEdit* ThreadCountEdit() const { return m_editThreadCount; }
  QCheckBox* Check(int id) const;
  CCxTextButton* Button(int id) const;

  // The map extra parameters as the map parameter dialog left them.
  int m_nMapLoadPos = 0;
  std::string m_strMapIP;
  int m_nMapPort = 80;
  std::string m_strMapKey;

 protected:
  bool OnInitDialog() override;

 private:
  void CreateControls();
  void FillMapTypes();

  CMyComboBox* m_cmbMapType = nullptr;
  CMyComboBox* m_cmbWndNum = nullptr;
  CMyComboBox* m_cmbLanguage = nullptr;
  CMyComboBox* m_cmbScreenClass = nullptr;
  QLineEdit* m_editThreadCount = nullptr;
  QLabel* m_lblThreadCount = nullptr;
  CCxTextButton* m_btnMapParam = nullptr;
  CCxTextButton* m_btnProxy = nullptr;
  int m_nFixGps = 0;
  int m_nTrackGps = 0;
  QLineEdit* m_editMaxIFrame = nullptr;
  CCxTextButton* m_btnAssociation = nullptr;
  CCxTextButton* m_btnClearPasswords = nullptr;
  CCxTextButton* m_btnUserManager = nullptr;
  int m_nInitLanguage = -1;
  int m_nEnableTimeZone = 0;
  int m_nTimeZone = kTimeZoneUnknown;
  CMyComboBox* m_cmbTimeZone = nullptr;
  int m_nJumpTime = 1;
  int m_nFullScreenBar = 1;
  int m_nShowCurve = 1;
  int m_nShowMap = 1;
  QCheckBox* m_chkFixGps = nullptr;
  QCheckBox* m_chkTrackGps = nullptr;
  QCheckBox* m_chkEnableTimeZone = nullptr;
  QCheckBox* m_chkJumpTime = nullptr;
  QCheckBox* m_chkFullScreenBar = nullptr;
  QCheckBox* m_chkShowCurve = nullptr;
  QCheckBox* m_chkShowMap = nullptr;
};
