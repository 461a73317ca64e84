// The multi-convert dialog: many recording groups at once into AVI or MP4
// files. The groups it was given are listed as a tree (group, channel,
// file) with check boxes and editable time limits; the job list is built
// from the tree on every start and either runs as one merged conversion in
// this process (the two merge-all modes) or job by job in LunoqConvert
// worker processes (merge group files, convert format) through
// CConvertWorkerRun, polled every second. Modal; the owner adds the groups
// and may set a preset before running it.
#pragma once

// Before any Qt header: the shared memory's header names a parameter
// "slots", which Qt defines away.
#include "LunoqPlayer/convert/ConvertJobList.h"
#include "LunoqPlayer/convert/ConvertWorkerRun.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LunoqPlayer/services/GroupInfo.h"
#include "LunoqPlayer/convert/DialogConvertor.h"
#include "platform/WindowHandle.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class CSkinComboBox;
class CCxTextButton;

// One conversion message: the engine's (type, value) and the job's user
// value (group << 16 | channel; 0xFFFF in the upper half for the merged
// conversion).
struct ST_MultiConvertMsgParam {
  int type;
  int value;
  int user;
};

class CDlgMultiConvert : public CDlgPopupBase {
 public:
  static constexpr unsigned kTemplateId = 190;
  static constexpr int kElapsedTimer = 1200;
  static constexpr int kPollTimer = 1300;
  static constexpr int kMergedUser = static_cast<int>(0xFFFF0000u);
  enum Columns { kColName, kColSize, kColDuration, kColBegin, kColEnd, kColAudio, kColProgress, kColumns };
  enum ControlIds {
    kStart = 1,
    kCancel = 2,
    kTree = 1111,
    kOutputLabel = 1303,
    kOutput = 1304,
    kBrowse = 1002,
    kOpen = 1305,
    kProgress = 1014,
    kElapsed = 1450,
    kSelectAll = 1236,
    kExpand = 1238,
    kMute = 1237,
    kKeepEncrypted = 1235,
    kXml = 1335,
    kConvertFormat = 1371,
    kMergeGroup = 1370,
    kMergeByTime = 1338,
    kMergeByOrder = 1340,
    kFormatLabel = 1375,
    kFormat = 1142,
    kQualityLabel = 1376,
    kQuality = 1141,
  };

  explicit CDlgMultiConvert(QWidget* parent = nullptr);
  ~CDlgMultiConvert() override;

  // The presets of the file list.
  void SetMergeGroupPreset();
  void SetConvertFormatPreset();

  void AddGroupFile(int nGroupIndex, const ST_GroupInfo* group);

  // The one way a host runs the dialog: modal over `parent`, in the preset
  // given, with each group under its index. The dialog's job ends with it.
  enum class Preset { kNone, kConvertFormat, kMergeGroup };
  static int Run(QWidget* parent, Preset preset, const std::vector<std::pair<int, const ST_GroupInfo*>>& groups);

  // Handlers, by the controls they serve.
  void OnOK();
  void OnCancel();
  void OnBnClickedSelectAll();
  void OnBnClickedExpand();
  void OnBnClickedKeepEncrypted();
  void OnBnClickedMode(int id);
  void OnBnClickedBrowse();
  void OnBnClickedOpen();
  void OnTimer(int id);
  void OnCellSelected(QTreeWidgetItem* item, int column);
  void OnCellEditEnded(QTreeWidgetItem* item, int column);
  void OnCheckChanged(QTreeWidgetItem* item);
  intptr_t OnConvertMsg(uintptr_t wParam, intptr_t lParam);

  bool BuildConvertRanges();
  bool StartConvert();
  void StopConvert();
  bool DoSingleConvert();
  void UpdateTreeListGroupData(QTreeWidgetItem* group);
  void AdjustTreeListFileItems(QTreeWidgetItem* group, int column);
  void SetGroupProgress(int groupPos, int channel, double percent);
  bool IsShowKeepEncrytped() const;

  // "%02d:%02d:%02d", with the days first ("%d %02d:%02d:%02d") from one day.
  static QString ElapsedText(int64_t seconds);

  bool IsConverting() const { return m_bConverting; }
  QTreeWidget* Tree() const { return m_pTree; }
  QProgressBar* Progress() const { return m_pProgress; }
  QLabel* Elapsed() const { return m_pElapsed; }
  CCxTextButton* StartButton() const { return m_pStart; }
  const std::vector<lunoq::convert::ConvertRange>& Jobs() const { return m_vecRange; }
  const std::vector<std::string>& Outputs() const { return m_outputs; }
  lunoq::convert::CConvertWorkerRun* WorkerRun() const { return m_workerRun.get(); }
  // The worker program and its console (tests).
  void SetWorkerProgram(std::string path, std::string console);

  int m_bConvertFormat = 0;
  int m_bMergeGroup = 1;
  int m_nMergeMode = 0;
  int m_nOutputFormat = 0;
  int m_nOutputQuality = 0;
  int m_bShowFormat = 1;
  int m_bShowMergeAll = 1;
  int m_bExpandAll = 0;
  int m_bConverting = 0;

 protected:
  int OnCreateClient() override;
  void OnSizeClient(unsigned type, int cx, int cy) override;
  bool OnInitDialog() override;
  void reject() override { OnCancel(); }
  void accept() override { OnOK(); }

 private:
  bool IsMergeAll() const { return !m_bConvertFormat && !m_bMergeGroup; }
  void InitListData();
  void SetCheckRecursive(QTreeWidgetItem* item, Qt::CheckState state);
  void EnableControls(bool enable);
  void ShowKeepEncrypted();
  void ShowProgressBar();
  QTreeWidgetItem* GroupRowAt(int pos) const;
  const ST_GroupInfo* RecordOf(const QTreeWidgetItem* groupRow) const;
  const ST_GroupInfo* RecordOfFile(const std::string& path) const;
  int RecordIndexOf(const ST_GroupInfo* record) const;
  std::vector<lunoq::convert::ConvertRecord> Records() const;
  void AddFileRow(QTreeWidgetItem* group, int channel, const std::string& path, bool front);
  void WorkerMessage(const lunoq::convert::WorkerMessage& m);
  void WorkerLeftOut(int group, int segment, int channel);
  void RunFinished();

  mutable std::recursive_mutex m_lock;  // the three maps
  std::map<int, ST_GroupInfo> m_mapGroup;
  // The records in time order, each with its begin text; records of the
  // same second all stay, in the order they were added.
  std::vector<std::pair<std::string, const ST_GroupInfo*>> m_mapGroupByTime;
  std::map<std::string, const ST_GroupInfo*> m_mapGroupByFile;
  std::vector<lunoq::convert::ConvertRange> m_vecRange;
  std::vector<std::string> m_outputs;
  // The run's recordings that did not open, told with its end.
  QStringList m_leftOutLines;
  lunoq::convert::CDialogConvertor<CAVConvertorMulti> m_convertorMulti;
  std::string m_strMultiOutput;
  std::unique_ptr<lunoq::convert::CConvertWorkerRun> m_workerRun;
  std::string m_workerPath;
  std::string m_workerConsole;
  QElapsedTimer m_startTick;
  HWND m_hWnd = nullptr;

  QWidget* m_pBody = nullptr;
  QTreeWidget* m_pTree = nullptr;
  QLineEdit* m_pOutput = nullptr;
  CCxTextButton* m_pBrowse = nullptr;
  CCxTextButton* m_pOpen = nullptr;
  QProgressBar* m_pProgress = nullptr;
  QLabel* m_pElapsed = nullptr;
  QCheckBox* m_pSelectAll = nullptr;
  QCheckBox* m_pExpand = nullptr;
  QCheckBox* m_pMute = nullptr;
  QCheckBox* m_pKeepEncrypted = nullptr;
  QCheckBox* m_pXml = nullptr;
  QRadioButton* m_pModes[4] = {};
  QLabel* m_pFormatLabel = nullptr;
  CSkinComboBox* m_pFormat = nullptr;
  QLabel* m_pQualityLabel = nullptr;
  CSkinComboBox* m_pQuality = nullptr;
  CCxTextButton* m_pStart = nullptr;
  CCxTextButton* m_pCancel = nullptr;
  QTimer* m_pElapsedTimer = nullptr;
  QTimer* m_pPollTimer = nullptr;
};
