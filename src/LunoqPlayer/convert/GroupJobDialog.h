// What the convert and export dialogs are made of alike: a group's file list
// above its time, a range of two pickers, the output folder with its
// buttons, the progress with the start button and the output shown with
// its button; and one engine job (CAVConvertor) run over the ticked rows.
// Each dialog adds its own options between the range and the output rows,
// names its control ids, and keeps its own start and stop under the names
// its owner calls.
#pragma once

#include <QDateTime>

#include <initializer_list>
#include <string>
#include <vector>

#include "LunoqPlayer/convert/ConvertDialogCommon.h"
#include "LunoqPlayer/convert/DialogConvertor.h"
#include "LunoqPlayer/skin/DlgPopupBase.h"
#include "platform/WindowHandle.h"

class QDateTimeEdit;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTreeWidget;
class CCxTextButton;

namespace lunoq::convert {

// The ids of the shared controls and of their labels.
struct GroupJobControlIds {
  int listLabel, list, groupTimeLabel, groupTime, rangeLabel, begin, end;
  int outputLabel, outputFolder, browse, openFolder;
  int progressLabel, progress, start;
  int targetLabel, target, showTarget;
};

class CGroupJobDialog : public CDlgPopupBase {
 public:
  ~CGroupJobDialog() override;

  bool IsJobRunning() const { return m_convertor.IsOpen(); }

  void OnBnClickedBrowse();
  void OnBnClickedOpenFolder();
  void OnBnClickedShowTarget();
  // The start button: a running job is stopped after the user agrees
  // (10055); otherwise the range and the ticked rows are checked and the
  // dialog's own start is called.
  void OnBnClickedStart();

  QTreeWidget* List() const { return m_pList; }
  QDateTimeEdit* BeginPicker() const { return m_pBegin; }
  QDateTimeEdit* EndPicker() const { return m_pEnd; }
  QProgressBar* Progress() const { return m_pProgress; }
  CCxTextButton* StartButton() const { return m_pStart; }
  QLineEdit* OutputFolderEdit() const { return m_pOutputFolder; }
  QLineEdit* TargetEdit() const { return m_pTarget; }
  // The output and the source it is named after, UTF-8.
  const std::string& TargetFile() const { return m_strTargetFile; }
  const std::string& SourceFile() const { return m_strSrcFile; }
  int RangeSeconds() const { return m_nRangeSeconds; }
  int BeginSecond() const { return m_nBeginSecond; }

 protected:
  CGroupJobDialog(unsigned templateId, QWidget* parent, const GroupJobControlIds& ids);

  // The dialog's start over the checked inputs (OnBnClickedStart).
  virtual void StartJob(const GatheredInputs& gathered) = 0;

  // The body under the frame: the list and group time rows (0 to 2), and
  // the range row (3) with both pickers, a label between them when
  // `betweenLabel` is not 0; the dialog adds its options to `range` and
  // to the rows after.
  QGridLayout* BuildGroupRows(QHBoxLayout** range, int betweenLabel, int betweenText);
  QLabel* MakeLabel(int id, int text);
  // The output folder, progress and target rows from `firstRow` on, the
  // buttons connected; `options` are enabled only while no job runs.
  void BuildOutputRows(QGridLayout* grid, int firstRow, std::initializer_list<QWidget*> options);
  // The captions of the buttons and the output folder from the settings.
  void InitOutputRows();
  void OnSizeClient(unsigned type, int cx, int cy) override;

  // The group taken: its head copied, the range set to all of it.
  void SetGroup(const ST_GroupInfo& group);
  // The group shown: the output folder, its rows, its time, the range, the
  // progress at 0.
  void ShowGroup();
  // The picture size of each opened input in its row.
  void ShowPictureSizes(const ST_GroupInfo& inputs, const int* rows, const GroupConvertOpen& open);
  // After an open: the range in whole seconds from the pickers, the source
  // named for the range's start, the callback set; the end second.
  int TakeRange(const ST_GroupInfo& inputs, void (*callback)(int, int, void*));
  // An engine message of the running job.
  intptr_t OnJobMessage(uintptr_t type, intptr_t value);
  // The end of a run: the job stopped and ended, the options enabled again.
  void EndRun();
  // A started run: the start button reads "stop", the options are locked.
  void BeginRun();

  GroupJobControlIds m_ids;
  QDateTime m_odtBegin;
  QDateTime m_odtEnd;
  std::string m_strSrcFile;
  ST_GroupInfo m_stGroupInfo;
  QDateTime m_odtGroupBegin;
  QDateTime m_odtGroupEnd;
  std::string m_strTargetFile;
  CDialogConvertor<CAVConvertor> m_convertor;
  int m_nBeginSecond = 0;
  int m_nRangeSeconds = 0;
  HWND m_hWnd = nullptr;

  QWidget* m_pBody = nullptr;
  QTreeWidget* m_pList = nullptr;
  QLineEdit* m_pGroupTime = nullptr;
  QDateTimeEdit* m_pBegin = nullptr;
  QDateTimeEdit* m_pEnd = nullptr;
  QProgressBar* m_pProgress = nullptr;
  CCxTextButton* m_pStart = nullptr;
  QLineEdit* m_pOutputFolder = nullptr;
  CCxTextButton* m_pBrowse = nullptr;
  CCxTextButton* m_pOpenFolder = nullptr;
  QLineEdit* m_pTarget = nullptr;
  CCxTextButton* m_pShowTarget = nullptr;

 private:
  void EnableOptions(bool enable);
  std::vector<QWidget*> m_options;
};

}  // namespace lunoq::convert
