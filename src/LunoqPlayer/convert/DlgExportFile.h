// The export dialog: the GPS side data of one recording group over a time
// range into a text file or a comma-separated table, through the engine's
// export converter. Modal; built for one run. Range check, output name and
// start-of-range renaming follow the convert dialog.
#pragma once

#include <QDateTime>

#include <string>

#include "LunoqPlayer/convert/ConvertDialogCommon.h"
#include "LunoqPlayer/convert/DialogConvertor.h"
#include "platform/WindowHandle.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"

class QDateTimeEdit;
class QLineEdit;
class QProgressBar;
class QTreeWidget;
class CSkinComboBox;
class CCxTextButton;

class DlgExportFile : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 246;
  enum ControlIds {
    kList = 1414,
    kGroupTime = 1417,
    kBegin = 1431,
    kEnd = 1432,
    kFormat = 1141,
    kProgress = 1419,
    kStart = 1420,
    kOutputFolder = 1422,
    kBrowse = 1423,
    kOpenFolder = 1424,
    kTarget = 1426,
    kShowTarget = 1427,
  };

  explicit DlgExportFile(QWidget* parent = nullptr);
  ~DlgExportFile() override;

  void SetGroupInfo(const ST_GroupInfo& group);
  bool IsExporting() const { return m_convertor.IsOpen(); }
  void StartExport(const ST_GroupInfo& inputs, const int* channels, int nAudioFile, const int* rows);
  void StopExport();
  static void ExportCallBack(int type, int value, void* user);

  void OnBnClickedStart();
  void OnBnClickedBrowse();
  void OnBnClickedOpenFolder();
  void OnBnClickedShowTarget();
  intptr_t OnExportMsg(uintptr_t type, intptr_t value);

  QTreeWidget* List() const { return m_pList; }
  QDateTimeEdit* BeginPicker() const { return m_pBegin; }
  QDateTimeEdit* EndPicker() const { return m_pEnd; }
  CSkinComboBox* FormatCombo() const { return m_pFormat; }
  QProgressBar* Progress() const { return m_pProgress; }
  CCxTextButton* StartButton() const { return m_pStart; }
  QLineEdit* TargetEdit() const { return m_pTarget; }
  // The output, UTF-8.
  const std::string& TargetFile() const { return m_strTargetFile; }
  int LastAudioFile() const { return m_nLastAudioFile; }

 protected:
  int OnCreateClient() override;
  void OnSizeClient(unsigned type, int cx, int cy) override;
  bool OnInitDialog() override;
  void done(int result) override;

 private:
  void ShowGroup();
  void EnableOptions(bool enable);

  QDateTime m_odtBegin;
  QDateTime m_odtEnd;
  std::string m_strSrcFile;
  ST_GroupInfo m_stGroupInfo;
  QDateTime m_odtGroupBegin;
  QDateTime m_odtGroupEnd;
  std::string m_strTargetFile;
  lunoq::convert::CDialogConvertor<CAVConvertor> m_convertor;
  int m_nBeginSecond = 0;
  int m_nRangeSeconds = 0;
  int m_nLastAudioFile = -1;
  HWND m_hWnd = nullptr;

  QWidget* m_pBody = nullptr;
  QTreeWidget* m_pList = nullptr;
  QLineEdit* m_pGroupTime = nullptr;
  QDateTimeEdit* m_pBegin = nullptr;
  QDateTimeEdit* m_pEnd = nullptr;
  CSkinComboBox* m_pFormat = nullptr;
  QProgressBar* m_pProgress = nullptr;
  CCxTextButton* m_pStart = nullptr;
  QLineEdit* m_pOutputFolder = nullptr;
  CCxTextButton* m_pBrowse = nullptr;
  CCxTextButton* m_pOpenFolder = nullptr;
  QLineEdit* m_pTarget = nullptr;
  CCxTextButton* m_pShowTarget = nullptr;
};
