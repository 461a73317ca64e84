// The convert dialog: one recording group into one AVI or MP4 file. The
// user ticks the recordings (one per channel), narrows the time range,
// picks the channel whose audio is kept and the format, and starts; the
// engine's converter (CAVConvertor) works on its own thread and reports
// through ConvertCallBack, which only posts WM_CONVERT_MSG to the dialog.
// Modeless and long-lived: its owner creates it hidden and hands it groups;
// closing only hides it, and a running conversion goes on.
#pragma once

#include <QDateTime>
#include <QString>

#include <string>

#include "LunoqPlayer/convert/ConvertDialogCommon.h"
#include "LunoqPlayer/convert/DialogConvertor.h"
#include "platform/WindowHandle.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class CSkinComboBox;
class CCxTextButton;

class CDlgConvert : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 136;
  enum ControlIds {
    kList = 1023,
    kGroupTime = 1030,
    kBegin = 1032,
    kEnd = 1033,
    kAudio = 1034,
    kMp4 = 1337,
    kAvi = 1311,
    kProgress = 1014,
    kStart = 1011,
    kOutputFolder = 1001,
    kBrowse = 1002,
    kOpenFolder = 1006,
    kTarget = 1009,
    kShowTarget = 1010,
    kAudioLabel = 1036,
  };

  explicit CDlgConvert(QWidget* parent = nullptr);
  ~CDlgConvert() override;

  void SetGroupInfo(const ST_GroupInfo& group);
  bool IsConverting() const { return m_convertor.IsOpen(); }
  void StartConvert(const ST_GroupInfo& inputs, const int* channels, int nAudioFile, const int* rows);
  void StopConvert();
  // The engine's progress callback: posts WM_CONVERT_MSG to the window
  // handle given as user value, nothing else.
  static void ConvertCallBack(int type, int value, void* user);

  void OnBnClickedStart();
  void OnBnClickedBrowse();
  void OnBnClickedOpenFolder();
  void OnBnClickedShowTarget();
  void OnListDblClk();
  void OnListItemChanged(QTreeWidgetItem* item, int column);
  intptr_t OnConvertMsg(uintptr_t type, intptr_t value);
  void OnCancel();

  // What tests and the owner look at.
  QTreeWidget* List() const { return m_pList; }
  CSkinComboBox* AudioCombo() const { return m_pAudio; }
  QDateTimeEdit* BeginPicker() const { return m_pBegin; }
  QDateTimeEdit* EndPicker() const { return m_pEnd; }
  QRadioButton* Mp4Radio() const { return m_pMp4; }
  QRadioButton* AviRadio() const { return m_pAvi; }
  QProgressBar* Progress() const { return m_pProgress; }
  CCxTextButton* StartButton() const { return m_pStart; }
  QLineEdit* OutputFolderEdit() const { return m_pOutputFolder; }
  QLineEdit* TargetEdit() const { return m_pTarget; }
  // The output and the source it is named after, UTF-8.
  const std::string& TargetFile() const { return m_strTargetFile; }
  const std::string& SourceFile() const { return m_strSrcFile; }
  int RangeSeconds() const { return m_nRangeSeconds; }
  int BeginSecond() const { return m_nBeginSecond; }
  // The arguments of the last open (what the engine was given).
  int LastAudioFile() const { return m_nLastAudioFile; }
  int LastInputCount() const { return m_nLastInputCount; }

 protected:
  int OnCreateClient() override;
  void OnSizeClient(unsigned type, int cx, int cy) override;
  bool OnInitDialog() override;
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override { OnCancel(); }

 private:
  void EnableOptions(bool enable);
  bool UpdateData();

  QDateTime m_odtBegin;
  QDateTime m_odtEnd;
  std::string m_strSrcFile;
  ST_GroupInfo m_stGroupInfo;
  QDateTime m_odtGroupBegin;
  QDateTime m_odtGroupEnd;
  std::string m_strTargetFile;
  lunoq::convert::CDialogConvertor<CAVConvertor> m_convertor;
  int m_bFilling = 0;
  int m_nBeginSecond = 0;
  int m_nRangeSeconds = 0;
  int m_nLastAudioFile = 0;
  int m_nLastInputCount = 0;
  HWND m_hWnd = nullptr;

  QWidget* m_pBody = nullptr;
  QTreeWidget* m_pList = nullptr;
  QLineEdit* m_pGroupTime = nullptr;
  QDateTimeEdit* m_pBegin = nullptr;
  QDateTimeEdit* m_pEnd = nullptr;
  QLabel* m_pAudioLabel = nullptr;
  CSkinComboBox* m_pAudio = nullptr;
  QRadioButton* m_pMp4 = nullptr;
  QRadioButton* m_pAvi = nullptr;
  QProgressBar* m_pProgress = nullptr;
  CCxTextButton* m_pStart = nullptr;
  QLineEdit* m_pOutputFolder = nullptr;
  CCxTextButton* m_pBrowse = nullptr;
  CCxTextButton* m_pOpenFolder = nullptr;
  QLineEdit* m_pTarget = nullptr;
  CCxTextButton* m_pShowTarget = nullptr;
};
