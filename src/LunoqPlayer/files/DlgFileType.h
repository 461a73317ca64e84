// The source selector: the left-hand column of the file page (and of the
// playback page in the disk-data interface). The user opens files or a
// folder through the main window, and narrows the groups a search found by
// a date-and-time range, by alarm type and by channel; below its own
// controls it hosts the group list and the recording-days date list, one
// of them visible. It opens and filters nothing itself: it posts the main
// window's commands, reports volume arrivals, and the main window reads its
// criteria back through the getters. UI thread only.
#pragma once

#include <QFont>
#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "LunoqPlayer/services/AlarmTypeMgr.h"
#include "LunoqPlayer/files/VolumeWatch.h"
#include "platform/SystemTime.h"
#include "platform/WindowHandle.h"

class CCxButton;
class CCxTextButton;
class CDlgFileList;
class CDlgFileListDate;
class CWndCalendar;
class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QTimer;

class CDlgFileType : public QWidget {
 public:
  static constexpr unsigned kTemplateId = 163;
  enum : int {
    kIdEndTime = 1196,
    kIdStartTime = 1194,
    kIdStartDate = 1217,
    kIdEndDate = 1195,
    kIdSelFile = 1216,
    kIdSearch = 1232,
    kIdSelFolder = 1259,
    kIdSourceGroup = 1276,
    kIdTimeGroup = 1275,
    kIdTypeGroup = 1277,
    kIdBeginLabel = 1273,
    kIdEndLabel = 1274,
    kIdFirstType = 301,
    kIdLastTypeRange = 399,
    kIdChannelGroup = 800,
    kIdAllChannels = 801,
    kIdFirstChannel = 802,
    kIdLastChannelRange = 900,
    kIdCalendar = 600,
  };
  static constexpr int kTypeButtons = 28;
  static constexpr int kTypeFlags = 64;
  // Type rows laid out: boxes 1 to 27, in two columns.
  static constexpr int kMaxTypeRows = kTypeButtons - 1;
  static constexpr uintptr_t kCmdApplyFilter = 1032;
  static constexpr uintptr_t kCmdOpenFolder = 57601;
  static constexpr uintptr_t kTimerRedrawPickers = 2013;
  static constexpr int kBoxHeight = 20, kRowStep = 25;
  static constexpr uint32_t kPageColour = 0xF1EBE8;  // RGB(232,235,241)
  static constexpr uint32_t kEdgeColour = 0x707070;  // RGB(112,112,112)

  explicit CDlgFileType(QWidget* parent = nullptr);
  ~CDlgFileType() override;

  // The main window, to which the commands go.
  void SetMainWnd(HWND main) { m_hMain = main; }

  // ---- what the main window reads and hands over ----
  // The type ids of the checked type boxes after box 0, in box order; at most 27.
  void GetSelectedIds(int* ids, int* count) const;
  void GetTimeRange(lunoq::SystemTime* begin, lunoq::SystemTime* end) const;
  void GetCheckedChannels(std::vector<int>& out) const;
  // Sends WM_CHANNEL_LIST_READY to the selector itself: the channel boxes
  // exist when it returns. A null list does nothing.
  void NotifySearchDone(const std::vector<int>* channels);
  // The start-date picker gets the first group's date, the end-date picker the last one's.
  void SetDateRange(const lunoq::SystemTime& first, const lunoq::SystemTime& last);
  void ApplyFolderResult(const std::map<int, std::string>& alarmTypes);
  void UpdateDiskDatUI(bool flag, const char* pluginName);
  intptr_t OnDeviceChange(uint32_t event, const DEV_BROADCAST_HDR* header);
  void EnableControls(bool enable);
  void ClearTypeSelection();

  // ---- handlers ----
  void OnSearch();
  void OnButtonSelFile();
  void OnButtonSelFolder();
  void OnAllChannels();
  void OnTypeButton(int id);
  void OnChannelButton(int id);
  intptr_t OnChannelListReady(uintptr_t wParam, intptr_t);
  void OnTimer(uintptr_t id);
  bool CheckTimeRange();
  void LayoutControls();

  // ---- parts, for the hosts and tests ----
  CDlgFileList* FileList() const { return m_pFileList; }
  CDlgFileListDate* DateList() const { return m_pDateList; }
  CWndCalendar* Calendar() const { return m_pCalendar; }
  QCheckBox* TypeButton(int index) const;
  const std::vector<QCheckBox*>& ChannelButtons() const { return m_channelButtons; }
  QCheckBox* AllChannelsButton() const { return m_pAllChannels; }
  QGroupBox* ChannelGroup() const { return m_pChannelGroup; }
  QGroupBox* TypeGroup() const { return m_pTypeGroup; }
  QDateTimeEdit* Picker(int id) const;
  CCxTextButton* SearchButton() const { return m_pSearch; }
  CCxTextButton* SelFileButton() const { return m_pSelFile; }
  CCxButton* SelFolderButton() const { return m_pSelFolder; }
  const std::array<uint8_t, kTypeFlags>& TypeFlags() const { return m_typeFlags; }
  const std::vector<ST_AlarmTypeItem>& AlarmTypes() const { return m_alarmTypes; }
  // Where the "remove" lines go (standard output unless set).
  void SetRemovalOutput(std::FILE* out) { m_pRemovalOut = out; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool OnInitDialog();
  void InitControls();
  void ShowTypeButtons();
  void SetAlarmTypes(const std::map<int, std::string>& alarmTypes);
  void ToggleAllTypes();
  void CheckAllTypesIfComplete();
  void BuildChannelButtons(const std::vector<int>& channels);
  void DestroyChannelButtons();
  int TextWidth(const QWidget* w) const;

  QDateTimeEdit* m_pEndTime = nullptr;
  QDateTimeEdit* m_pStartTime = nullptr;
  QDateTimeEdit* m_pStartDate = nullptr;
  QDateTimeEdit* m_pEndDate = nullptr;
  CCxTextButton* m_pSelFile = nullptr;
  CCxTextButton* m_pSearch = nullptr;
  CCxButton* m_pSelFolder = nullptr;
  std::vector<QCheckBox*> m_channelButtons;
  std::vector<QCheckBox*> m_typeButtons;
  std::vector<ST_AlarmTypeItem> m_alarmTypes;
  std::array<uint8_t, kTypeFlags> m_typeFlags{};
  QFont m_font;
  QCheckBox* m_pAllChannels = nullptr;
  QGroupBox* m_pChannelGroup = nullptr;
  CDlgFileList* m_pFileList = nullptr;
  CDlgFileListDate* m_pDateList = nullptr;
  CWndCalendar* m_pCalendar = nullptr;
  QGroupBox* m_pSourceGroup = nullptr;
  QGroupBox* m_pTimeGroup = nullptr;
  QGroupBox* m_pTypeGroup = nullptr;
  QLabel* m_pBeginLabel = nullptr;
  QLabel* m_pEndLabel = nullptr;
  QTimer* m_pRedrawTimer = nullptr;
  HWND m_hMain = nullptr;
  HWND m_hSelf = nullptr;
  std::FILE* m_pRemovalOut = nullptr;
  bool m_bDiskDatUI = false;
  bool m_bInited = false;
};
