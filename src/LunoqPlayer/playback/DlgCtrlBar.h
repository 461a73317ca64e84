// The play control bar along the bottom of the video grid: the button row
// (play, backward, steps, speed, sections, captures, exports, layouts, full
// screen, status lamps), the jump-time edits, the progress and volume
// sliders and the texts of the playing position (event, time/length, range,
// date, speed). It has no playback logic: every button click reaches the
// owner window as WM_CTRLBAR_COMMAND with the control id (sent; the jump from
// the keyboard is posted), and the grid calls the setters. UI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/SystemTime.h"
#include "platform/WindowHandle.h"
#include "LunoqPlayer/playback/VideoGridHost.h"

class CCxButton;
class CStaticProgress;
class CWndStaticIO;
class QLineEdit;
class QPainter;

class CDlgCtrlBar : public QWidget, public IVideoCtrlBar {
 public:
  // Control ids of the bar.
  enum : int {
    kIdPlay = 1115,
    kIdStop = 1116,
    kIdFullScreen = 1117,
    kIdAvi = 1118,
    kIdCapture = 1119,
    kIdReport = 1120,
    kIdWnd1 = 1122,
    kIdWnd4 = 1123,
    kIdWnd9 = 1124,
    kIdSound = 1125,
    kIdWnd4Hidden = 1126,
    kIdVideo = 1127,
    kIdPlayBack = 1128,
    kIdPlayIFore = 1129,
    kIdWnd2 = 1140,
    kIdFast = 1144,
    kIdSlow = 1145,
    kIdNextFrame = 1146,
    kIdPriorFrame = 1147,
    kIdNextSection = 1148,
    kIdPriorSection = 1149,
    kIdStartRecord = 1150,
    kIdStopRecord = 1151,
    kIdAviMulti = 1152,
    kIdMosaic = 1154,
    kIdJumpCaption = 1325,
    kIdJumpHour = 1326,
    kIdJumpMinute = 1327,
    kIdJumpSecond = 1328,
    kIdHourUnit = 1329,
    kIdMinuteUnit = 1330,
    kIdSecondUnit = 1331,
    kIdJump = 1332,
    kIdSeekStep = 1333,
    kIdSeekFast = 1334,
    kIdSeekSlow = 1335,
    kIdLampAlarm1 = 1336,
    kIdLampAlarm2 = 1337,
    kIdLampBrake = 1338,
    kIdLampLeft = 1339,
    kIdLampRight = 1340,
    kIdWnd16 = 1362,
    kIdWnd25 = 1363,
    kIdWnd12 = 1364,
    kIdExport = 1412,
    kIdVolume = 502,
    kIdProgress = 507,
  };
  static constexpr int kRowButtonSize = 30;
  static constexpr int kRowStep = 32;

  explicit CDlgCtrlBar(QWidget* parent = nullptr);
  ~CDlgCtrlBar() override;

  // Set-up by the grid.
  void SetOwnerWnd(HWND owner) { m_hOwner = owner; }

  // The group's range: begin in local time (year 0: a range without a date,
  // shown relative from then on), length in seconds; position back to 0.
  void SetTimeRange(const lunoq::SystemTime* begin, int lengthSeconds);
  void SetPlayTime(int positionSeconds) override;
  void SetPlayState(int flag) override;
  void SetPlayBackState(int flag) override;
  void SetSoundState(int flag) override;
  void SetFullScreenTip(int fullScreen) override;
  // The seek buttons stay hidden and their step is 0: the grid's seek
  // commands 1334/1335 take their step from the setting PlayIFrameSeconds.
  int GetSeekStep() override { return 0; }
  int64_t GetPlayClock() override { return m_llBeginTime + m_llPosition; }
  int64_t GetBeginTime() override { return m_llBeginTime; }

  // The grid's view of the bar.
  void SetTimeRange(const lunoq::SystemTime& start, int seconds) override { SetTimeRange(&start, seconds); }
  void UpdateSpeedLabel(int rateIndex) override;
  void SetEventLabel(const std::string& text) override;
  void SetLamp(int id, bool on) override;
  void SetLampBlink(int id, bool blink) override;
  // The jump fields read from the edits.
  bool GetJumpTime(int* hour, int* minute, int* second) override;
  // The progress (507) and volume (502) sliders.
  void SetRange(int bar, int minimum, int maximum) override;
  void GetRange(int bar, int* minimum, int* maximum) override;
  void SetPos(int bar, int pos) override;
  int GetPos(int bar) override;

  // Data exchange: true reads the edits into the members (clamped, text that
  // is not a number reads 0), false writes the members into the edits.
  void UpdateData(bool fromControls);

  // Handlers (Qt signals and key events call them).
  void OnCommandButton(int id);
  void OnJump();
  void OnTimeEditChange(int id);
  intptr_t OnSettingsChanged(uintptr_t, intptr_t);
  void BuildButtonRow();
  void LayoutControls();

  // What the painting and the layout computed (for the grid and the tests).
  const QString& TimeText() const { return m_strTime; }
  const QString& RangeText() const { return m_strRange; }
  const QString& DateText() const { return m_strDate; }
  const QString& SpeedText() const { return m_strSpeed; }
  const RECT& TextRect() const { return m_rcText; }
  const RECT& SpeedRect() const { return m_rcSpeed; }
  const RECT& SeparatorRect(int i) const { return m_rcSeparators[i]; }
  bool IsRelativeTime() const { return m_bRelativeTime != 0; }
  const std::vector<QWidget*>& RowControls() const { return m_rowControls; }
  CCxButton* Button(int id) const;
  QLineEdit* Edit(int id) const;
  QWidget* Control(int id) const;
  CStaticProgress* ProgressSlider() const { return m_pProgress; }
  CStaticProgress* VolumeSlider() const { return m_pVolume; }
  CWndStaticIO* Lamp(int id) const;
  QString PictureOf(int id) const;  // the normal picture's file name a button shows
  CStaticProgress* Slider(int bar) const;

  // Members the grid reads and writes directly.
  int m_nJumpMinute = 0;
  int m_nJumpSecond = 0;
  int m_nJumpHour = 0;
  int m_nSeekStep = 1;
  QString m_strEventText;

 protected:
  void OnInitDialog();
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateButtons();
  void InitToolTips();
  void SetButtonPictures(int id, const QString& name);
  void DrawBackgroundAndTexts(QPainter* painter);
  // Enter pressed while the control with this id has the focus.
  void OnReturnKey(int focusId);
  QString PicturePath(const QString& file) const;
  void InvalidateRect(const RECT& rect);

  std::vector<QWidget*> m_rowControls;
  std::map<int, CCxButton*> m_buttons;
  std::map<int, QWidget*> m_lamps;
  std::map<int, QLineEdit*> m_edits;
  std::map<int, QWidget*> m_statics;
  std::map<int, QString> m_pictures;
  HWND m_hOwner = nullptr;
  RECT m_rcClient{0, 0, 0, 0};
  RECT m_rcText{0, 0, 0, 0};
  RECT m_rcSpeed{0, 0, 0, 0};
  QString m_strTime = QStringLiteral("00:00/00:00");
  QString m_strRange;
  QString m_strDate;
  QString m_strSpeed = QStringLiteral("1X");
  int32_t m_nLength = 0;
  int64_t m_llBeginTime = 0;
  int64_t m_llPosition = 0;
  RECT m_rcSeparators[3] = {};
  int m_bRelativeTime = 0;
  CStaticProgress* m_pProgress = nullptr;
  CStaticProgress* m_pVolume = nullptr;
  bool m_bInitDone = false;
  bool m_bWritingEdits = false;
};

// The speed label of a rate index: 0 "1X", r > 0 "2^rX", r < 0 "-2^|r|X".
QString SpeedLabelText(int rateIndex);
