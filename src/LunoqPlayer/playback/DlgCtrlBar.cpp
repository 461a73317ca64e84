/*
 * Builds and runs the playback control bar: a row of picture buttons and status lamps, a progress
 * and a volume slider, an optional jump-to-time group, and painted time, speed and event texts.
 * Controls are created from tables keyed by id and kept in maps, so later calls find them by id.
 * LayoutControls places them and computes the rectangles that painting and partial repaints rely
 * on. Button clicks and completed jump times leave as WM_CTRLBAR_COMMAND messages to the owner
 * window, while the setters store a text or picture and request a repaint.
 */
#include "LunoqPlayer/playback/DlgCtrlBar.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/TextHelpers.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/DialogUnits.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/CxImg.h"
#include "LunoqPlayer/windows/StaticProgress.h"
#include "LunoqPlayer/windows/WndStaticIO.h"

namespace {

// One control by id. In kRow an entry with neither picture nor tip becomes a lamp; kOther entries
// become buttons even when both are empty.
struct RowEntry {
  int id;
  const char* picture;  // "" for the lamps
  int tip;              // 0: none
};

// The button row, left to right; the mosaic button only when [MOSAIC] Enable.
constexpr RowEntry kRow[] = {
    {CDlgCtrlBar::kIdPlay, "play", 10006},
    {CDlgCtrlBar::kIdPlayBack, "playiback", 10039},
    {CDlgCtrlBar::kIdPlayIFore, "playifore", 10045},
    {CDlgCtrlBar::kIdStop, "stop", 10008},
    {CDlgCtrlBar::kIdSlow, "slow", 10011},
    {CDlgCtrlBar::kIdFast, "fast", 10012},
    {CDlgCtrlBar::kIdPriorSection, "prior_section", 10009},
    {CDlgCtrlBar::kIdNextSection, "next_section", 10010},
    {CDlgCtrlBar::kIdCapture, "capture", 10618},
    {CDlgCtrlBar::kIdAvi, "avi", 10619},
    {CDlgCtrlBar::kIdAviMulti, "avimulti", 11187},
    {CDlgCtrlBar::kIdExport, "gps_file", 11005},
    {CDlgCtrlBar::kIdMosaic, "mosaic", 11246},
    {CDlgCtrlBar::kIdReport, "report", 10633},
    {CDlgCtrlBar::kIdVideo, "video", 11196},
    {CDlgCtrlBar::kIdWnd1, "wnd_1", 10609},
    {CDlgCtrlBar::kIdWnd2, "wnd_2", 10600},
    {CDlgCtrlBar::kIdWnd4, "wnd_4", 10610},
    {CDlgCtrlBar::kIdWnd9, "wnd_9", 10611},
    {CDlgCtrlBar::kIdWnd12, "wnd_12", 70001},
    {CDlgCtrlBar::kIdWnd16, "wnd_16", 70002},
    {CDlgCtrlBar::kIdWnd25, "wnd_25", 70003},
    {CDlgCtrlBar::kIdFullScreen, "fullscreen", 10620},
    {CDlgCtrlBar::kIdLampAlarm1, "", 0},
    {CDlgCtrlBar::kIdLampAlarm2, "", 0},
    {CDlgCtrlBar::kIdLampLeft, "", 0},
    {CDlgCtrlBar::kIdLampBrake, "", 0},
    {CDlgCtrlBar::kIdLampRight, "", 0},
};

// Buttons outside the row: picture (empty: none) and tooltip.
constexpr RowEntry kOther[] = {
    {CDlgCtrlBar::kIdSound, "sound", 10014},
    {CDlgCtrlBar::kIdJump, "goplay", 10042},
    {CDlgCtrlBar::kIdSeekFast, "seekfast", 10043},
    {CDlgCtrlBar::kIdSeekSlow, "seekslow", 10044},
    {CDlgCtrlBar::kIdNextFrame, "next_frame", 0},
    {CDlgCtrlBar::kIdPriorFrame, "prior_frame", 0},
    {CDlgCtrlBar::kIdStartRecord, "start_record", 0},
    {CDlgCtrlBar::kIdStopRecord, "stop_record", 0},
    {CDlgCtrlBar::kIdWnd4Hidden, "", 0},
};

// The order the pictures are loaded in.
constexpr int kPictureOrder[] = {1129, 1332, 1116, 1144, 1145, 1147, 1146, 1149, 1148, 1150, 1151, 1119, 1120, 1118,
                                 1152, 1412, 1154, 1127, 1117, 1124, 1123, 1122, 1140, 1364, 1362, 1363, 1334, 1335};
// The buttons that get a tooltip.
constexpr int kTipOrder[] = {1115, 1116, 1117, 1122, 1123, 1124, 1140, 1364, 1362, 1363, 1118, 1152, 1412, 1154,
                             1119, 1120, 1125, 1144, 1145, 1149, 1148, 1127, 1129, 1332, 1334, 1335, 1128};

// Ties a lamp to its two picture files. Each id must also be a lamp entry of kRow, because
// CreateButtons uses the object found in m_lamps without a null check.
struct LampPictures {
  int id;
  const char* off;
  const char* on;
};
constexpr LampPictures kLamps[] = {
    {CDlgCtrlBar::kIdLampAlarm1, "alarm1.png", "alarm1-on.png"},
    {CDlgCtrlBar::kIdLampAlarm2, "alarm2.png", "alarm2-on.png"},
    {CDlgCtrlBar::kIdLampBrake, "brake.png", "brake-on.png"},
    {CDlgCtrlBar::kIdLampLeft, "left.png", "left-on.png"},
    {CDlgCtrlBar::kIdLampRight, "right.png", "right-on.png"},
};

// Template 156's controls whose size the layout keeps (dialog units).
constexpr int kJumpCaptionCx = 59, kUnitCx = 17, kStaticCy = 8;
// These two are pixels and go straight into setGeometry, unlike the dialog units above, which are
// converted with the bar's font.
constexpr int kEditWidth = 30, kEditHeight = 20;
// Applied when an edit's text is read, in ReadEditNumber and OnTimeEditChange; the edits
// themselves accept longer input.
constexpr int kMaxEditChars = 31;
constexpr int kSliderCursor = 164;  // the edit text read by the change handler

// Follows atoi: leading digits count and the rest is dropped, so "12a" gives 12. An empty text, a
// text without a leading number and a null edit all give 0.
int ReadEditNumber(const QLineEdit* edit) {
  const std::string text = edit ? edit->text().left(kMaxEditChars).toStdString() : std::string();
  return std::atoi(text.c_str());
}

// The lower bound is fixed at 0: with high 59, 75 becomes 59 and -3 becomes 0.
int Clamp(int value, int high) { return value < 0 ? 0 : value > high ? high : value; }

// A RECT's right and bottom lie just outside the area, whereas QRect takes a width and height.
// Left 5 and right 35 become a width of 30, whose QRect::right() is 34.
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

// The index is a power of two with a sign: 3 gives "8X" and -2 gives "-4X". From magnitude 31 on
// the shift would not fit an int, so the number shown is 0.
QString SpeedLabelText(int rateIndex) {
  if (rateIndex == 0) return QStringLiteral("1X");
  const int magnitude = rateIndex < 0 ? -rateIndex : rateIndex;
  const int n = magnitude < 31 ? (1 << magnitude) : 0;
  return rateIndex > 0 ? QString::asprintf("%dX", n) : QString::asprintf("-%dX", n);
}

CDlgCtrlBar::CDlgCtrlBar(QWidget* parent) : QWidget(parent) {
  // The range from now over a whole day, until the grid sets one.
  m_strRange = QString::fromStdString(FormatTimeRange(lunoq::LocalNow(), 86399));
  // LayoutControls derives its dialog units from this font, so another font or size changes the
  // space given to the jump caption and unit texts. The painted texts use a font of their own.
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  OnInitDialog();
}

// The labels and edits are created with the bar as Qt parent and are deleted by QWidget's
// destructor, so nothing is freed here.
CDlgCtrlBar::~CDlgCtrlBar() = default;

// The order matters: CreateButtons fills the maps, BuildButtonRow looks controls up in them, and
// InitToolTips reads the picture names recorded while the buttons were loaded.
void CDlgCtrlBar::OnInitDialog() {
  setWindowTitle(QStringLiteral("LunoqPlayer"));
  CreateButtons();
  BuildButtonRow();
  InitToolTips();
  if (QWidget* w = Control(kIdSeekFast)) w->hide();
  if (QWidget* w = Control(kIdSeekSlow)) w->hide();
  if (QWidget* w = Control(kIdSeekStep)) w->hide();
  lunoq::ui::AddMessage(this, WM_SETTINGS_CHANGED, &CDlgCtrlBar::OnSettingsChanged);
  // Set last, because from now on SetButtonPictures restores a button's previous size after a
  // picture change. During setup it must not, so that the buttons can start at their picture's
  // size.
  m_bInitDone = true;
}

// The theme folder is appended without a separator, so GetAppDir has to end with one.
QString CDlgCtrlBar::PicturePath(const QString& file) const {
  return QString::fromStdString(CSetting::GetInstance()->GetAppDir()) + QStringLiteral("Theme/play_ctrl_bar/") + file;
}

// Takes a base name without extension: "play" loads play.jpg and play_sel.jpg, with exceptions for
// a few ids below. An unknown id or an empty name leaves everything as it was.
void CDlgCtrlBar::SetButtonPictures(int id, const QString& name) {
  CCxButton* button = Button(id);
  if (!button || name.isEmpty()) return;
  QString normal = name + QStringLiteral(".jpg");
  QString pressed = name + QStringLiteral("_sel.jpg");
  // The upper-case extension matters on file systems that distinguish case. The pressed picture
  // keeps the usual report_sel.jpg.
  if (id == kIdReport) normal = QStringLiteral("report.JPG");
  if (id == kIdSeekFast || id == kIdSeekSlow) normal = name + QStringLiteral(".bmp");
  if (id == kIdSound) pressed = normal;  // both states show the same picture
  // Read before loading, since LoadImages may change the button's size.
  const QSize keep = button->size();
  const std::string n = PicturePath(normal).toStdString(), p = PicturePath(pressed).toStdString();
  button->LoadImages(n.c_str(), p.c_str());
  // Row buttons keep the size of the layout; the others take their picture's.
  if (m_bInitDone && keep.isValid() && !keep.isEmpty() && id != kIdJump) button->resize(keep);
  // Holds the normal picture's file name, extension included. InitToolTips compares it with
  // "pause.jpg" to choose the play button's tip.
  m_pictures[id] = normal;
}

// Controls come first, then their states and texts, then pictures and sliders. The later steps
// index the maps directly, so an id must have been created before it is used there.
void CDlgCtrlBar::CreateButtons() {
  auto makeButton = [this](int id) {
    auto* button = new CCxButton(this);
    lunoq::ui::SetControlId(button, id);
    button->SetText(QString());
    // The id is captured by value, so one handler serves all the buttons and passes the id on as
    // the command.
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommandButton(id); });
    // Lets eventFilter see Enter before the button does.
    button->installEventFilter(this);
    m_buttons[id] = button;
  };
  for (const RowEntry& e : kRow) {
    if (e.tip == 0 && e.picture[0] == 0) {
      // A status lamp that the grid switches.
      auto* lamp = new CWndStaticIO(this);
      lunoq::ui::SetControlId(lamp, e.id);
      m_lamps[e.id] = lamp;
    } else {
      makeButton(e.id);
    }
  }
  // No lamp test here: kIdWnd4Hidden has neither picture nor tip and still becomes a button, which
  // is hidden at the end.
  for (const RowEntry& e : kOther) makeButton(e.id);
  // Hidden by the template and never in the row.
  for (int id : {kIdNextFrame, kIdPriorFrame, kIdStartRecord, kIdStopRecord}) m_buttons[id]->hide();

  // Jump group: caption, three edits with their unit texts (the bar paints
  // the texts itself), the hidden seek step.
  auto makeStatic = [this](int id) {
    // The label is never shown by the bar; it holds the rectangle that LayoutControls sets and
    // DrawBackgroundAndTexts paints into.
    auto* label = new QLabel(this);
    lunoq::ui::SetControlId(label, id);
    label->hide();
    m_statics[id] = label;
    return label;
  };
  makeStatic(kIdJumpCaption)->setText(LangText(11198));
  makeStatic(kIdHourUnit)->setText(LangText(11199));
  makeStatic(kIdMinuteUnit)->setText(LangText(11200));
  makeStatic(kIdSecondUnit)->setText(LangText(11201));
  for (int id : {kIdJumpHour, kIdJumpMinute, kIdJumpSecond, kIdSeekStep}) {
    auto* edit = new QLineEdit(this);
    lunoq::ui::SetControlId(edit, id);
    edit->installEventFilter(this);
    // The signal textEdited reports typing but not setText, so corrections written by the program
    // do not come back through it. The seek step needs no handler, as it is read when UpdateData
    // runs.
    if (id != kIdSeekStep) connect(edit, &QLineEdit::textEdited, this, [this, id] { OnTimeEditChange(id); });
    m_edits[id] = edit;
  }

  // A nonzero flag selects the "play" picture, meaning that pressing the button would start
  // playback. It does not mean that something is playing.
  SetPlayState(1);
  SetPlayBackState(1);
  SetSoundState(1);
  m_bWritingEdits = true;
  for (int id : {kIdJumpHour, kIdJumpMinute, kIdJumpSecond}) m_edits[id]->setText(QStringLiteral("0"));
  // The bar paints the jump texts: the edits' names for screen readers.
  m_edits[kIdJumpHour]->setAccessibleName(LangText(11198) + ' ' + LangText(11199));
  m_edits[kIdJumpMinute]->setAccessibleName(LangText(11198) + ' ' + LangText(11200));
  m_edits[kIdJumpSecond]->setAccessibleName(LangText(11198) + ' ' + LangText(11201));
  m_edits[kIdSeekStep]->setText(QStringLiteral("1"));
  m_bWritingEdits = false;
  // Keeps the member equal to the "1" just written, since the handler does not run for it.
  m_nSeekStep = 1;

  // Loads the table pictures by id. An id found in neither table does nothing, and an empty
  // picture name is ignored by SetButtonPictures.
  for (int id : kPictureOrder) {
    for (const RowEntry& e : kRow)
      if (e.id == id) SetButtonPictures(id, QString::fromLatin1(e.picture));
    for (const RowEntry& e : kOther)
      if (e.id == id) SetButtonPictures(id, QString::fromLatin1(e.picture));
  }

  // The sliders report to the grid, which makes itself their notify window.
  const std::string track = PicturePath(QStringLiteral("slider_sound.bmp")).toStdString();
  const std::string filled = PicturePath(QStringLiteral("slider_sound_sel.bmp")).toStdString();
  const std::string thumb = PicturePath(QStringLiteral("slider_sound_thumb.bmp")).toStdString();
  // Looping over the addresses of the two members lets one body create both sliders; comparing the
  // address tells which control id to use.
  for (CStaticProgress** slider : {&m_pProgress, &m_pVolume}) {
    *slider = new CStaticProgress(this, slider == &m_pProgress ? kIdProgress : kIdVolume);
    lunoq::ui::SetControlId(*slider, (*slider)->GetControlId());
    (*slider)->SetBkBitmaps(track.c_str(), filled.c_str());
    (*slider)->SetThumbBitmap(thumb.c_str());
    (*slider)->SetCursorId(kSliderCursor);
  }
  // The volume slider works in percent-like steps from 0 to 100. The progress slider gets its
  // range later through SetRange.
  m_pVolume->SetRange(0, 100);

  for (const LampPictures& lamp : kLamps) {
    static_cast<CWndStaticIO*>(m_lamps[lamp.id])
        ->SetImages(PicturePath(QString::fromLatin1(lamp.off)).toStdString(),
                    PicturePath(QString::fromLatin1(lamp.on)).toStdString());
    m_pictures[lamp.id] = QString::fromLatin1(lamp.off);
  }
  // A hidden lamp still takes its place in the row, because BuildButtonRow does not ask whether a
  // control is visible.
  for (auto& [id, lamp] : m_lamps) lamp->hide();
  m_buttons[kIdWnd4Hidden]->hide();
}

// An icon button's tooltip is its accessible name too.
static void SetButtonTip(CCxButton* button, const QString& text) {
  button->setToolTip(text);
  button->setAccessibleName(text);
}

// Looks each tip up in both tables and skips ids whose tip is 0 or that have no button.
void CDlgCtrlBar::InitToolTips() {
  for (int id : kTipOrder) {
    CCxButton* button = Button(id);
    if (!button) continue;
    int tip = 0;
    for (const RowEntry& e : kRow)
      if (e.id == id) tip = e.tip;
    for (const RowEntry& e : kOther)
      if (e.id == id) tip = e.tip;
    // The table holds the tip for the play picture; while the pause picture is loaded the button
    // needs the pause tip instead.
    if (id == kIdPlay && m_pictures[id] == QLatin1String("pause.jpg")) tip = 10007;
    if (tip) SetButtonTip(button, LangText(tip));
  }
}

// Collects the controls in table order, without placing them; LayoutControls has to follow for a
// change to show. Without the mosaic button the controls after it move one position to the left.
void CDlgCtrlBar::BuildButtonRow() {
  m_rowControls.clear();
  const bool mosaic = CSetting::GetInstance()->GetMosaicEnable() != 0;
  for (const RowEntry& e : kRow) {
    QWidget* control = Control(e.id);
    if (!control) continue;
    if (e.id == kIdMosaic) {
      control->setVisible(mosaic);
      if (!mosaic) continue;
    }
    m_rowControls.push_back(control);
  }
}

// Both calls are needed: the row depends on the mosaic setting, and the jump group, which shifts
// the texts, is read again by the layout.
intptr_t CDlgCtrlBar::OnSettingsChanged(uintptr_t, intptr_t) {
  BuildButtonRow();
  LayoutControls();
  return 0;
}

// Runs on every resize to a nonempty size and after a settings change. It positions the child
// controls and also stores m_rcText, m_rcSpeed, m_rcClient and the separators, which the painting
// code reads.
void CDlgCtrlBar::LayoutControls() {
  CCxButton* sound = Button(kIdSound);
  if (!sound) return;
  const int L = 0, T = 0, R = width(), B = height();
  const int W = R - L;
  const lunoq::ui::CDialogUnits units(font());

  // 1. The jump group, each control starting at the right edge of the one before.
  int X = 0;
  const bool jump = CSetting::GetInstance()->GetJumpTimeControl() != 0;
  QWidget* caption = m_statics[kIdJumpCaption];
  if (jump) {
    caption->setGeometry(10, 4, units.X(kJumpCaptionCx), units.Y(kStaticCy));
    // QRect::right() is the last pixel inside, so one is added to reach the first free one: x 10
    // and width 80 end at 89, and the hour edit starts at 90.
    int x = caption->geometry().right() + 1;
    const int edits[3] = {kIdJumpHour, kIdJumpMinute, kIdJumpSecond};
    const int texts[3] = {kIdHourUnit, kIdMinuteUnit, kIdSecondUnit};
    for (int i = 0; i < 3; ++i) {
      QLineEdit* edit = m_edits[edits[i]];
      edit->setGeometry(x, 3, kEditWidth, kEditHeight);
      edit->show();
      x += kEditWidth;
      QWidget* text = m_statics[texts[i]];
      // The label stays hidden, yet its geometry must be right because the unit text is painted
      // into it.
      text->setGeometry(x, 4, units.X(kUnitCx), units.Y(kStaticCy));
      text->hide();
      x += text->width();
    }
    CCxButton* go = Button(kIdJump);
    go->move(x, 2);
    go->show();
    // The right edge of the jump group shifts the speed and text areas. With the group off X stays
    // 0, so speed starts at 5 and the texts at 40.
    X = go->x() + go->width();
  } else {
    caption->hide();
    for (int id : {kIdJumpHour, kIdJumpMinute, kIdJumpSecond}) m_edits[id]->hide();
    for (int id : {kIdHourUnit, kIdMinuteUnit, kIdSecondUnit}) m_statics[id]->hide();
    Button(kIdJump)->hide();
  }

  // 2. Texts and speed.
  m_rcText = RECT{X + 40, T + 5, W - 16, T + 19};
  m_rcSpeed = RECT{X + 5, T + 5, X + 35, T + 19};
  m_rcClient = RECT{L, T, R, B};

  // 3. The seek controls stay hidden.
  m_edits[kIdSeekStep]->hide();
  Button(kIdSeekFast)->hide();
  Button(kIdSeekSlow)->hide();

  // 4. Sliders and the sound button.
  m_pProgress->setGeometry(L + 10, T + 25, W - 124, 12);
  sound->setGeometry(m_pProgress->x() + m_pProgress->width() + 16, T + 21, 15, 14);
  m_pVolume->setGeometry(R - 16 - 61, T + 25, 61, 9);

  // 5. The row, with separators after positions 7, 13 and 18.
  int x = 6;
  int separator = 0;
  for (size_t i = 0; i < m_rowControls.size(); ++i) {
    m_rowControls[i]->setGeometry(x, B - 32, kRowButtonSize, kRowButtonSize);
    const int right = x + kRowButtonSize;
    // Separators go by position, not by button. With the mosaic button the second and third follow
    // kIdReport and kIdWnd9, without it kIdVideo and kIdWnd12. The count check keeps the index
    // inside the three rectangles.
    if ((i == 7 || i == 13 || i == 18) && separator < 3) {
      // A separator is 3 pixels wide with 2 free on either side, so the next button starts 7
      // pixels after the previous one ends.
      m_rcSeparators[separator++] = RECT{right + 2, B - 42, right + 5, B - 2};
      x = right + 5 + 2;
    } else {
      x += kRowStep;
    }
  }
  // Repaints the whole bar, since the painted texts and separators may have moved with the
  // controls.
  update();
}

// Stores the start and length in seconds and returns to position 0. A null start changes nothing.
void CDlgCtrlBar::SetTimeRange(const lunoq::SystemTime* begin, int lengthSeconds) {
  if (!begin) return;
  m_llPosition = 0;
  m_nLength = lengthSeconds;
  // The C library decides daylight saving for the range's own date.
  m_llBeginTime = SystemTimeToTime64(*begin, -1);
  // A year of 0 marks a range without a calendar date, for which SetPlayTime shows elapsed times
  // only.
  if (begin->wYear == 0) m_bRelativeTime = 1;
  m_strRange = QString::fromStdString(FormatTimeRange(*begin, lengthSeconds));
  // Has to come last, because it formats its texts from the length, start and relative flag set
  // above.
  SetPlayTime(0);
}

// Updates the texts only; the progress slider is moved separately through SetPos. In relative mode
// position 3725 of length 7200 gives "01:02:05/02:00:00" and the date text "0000-00-00 01:02:05".
void CDlgCtrlBar::SetPlayTime(int positionSeconds) {
  m_llPosition = positionSeconds;
  if (m_bRelativeTime) {
    const int p = positionSeconds, n = m_nLength;
    m_strTime = QString::asprintf("%02d:%02d:%02d/%02d:%02d:%02d", p / 3600, p % 3600 / 60, p % 60, n / 3600,
                                  n % 3600 / 60, n % 60);
    m_strDate = QString::asprintf("0000-00-00 %02d:%02d:%02d", p / 3600, p % 3600 / 60, p % 60);
  } else {
    m_strTime = QString::fromStdString(FormatDurationText(static_cast<uint32_t>(positionSeconds))) + QLatin1Char('/') +
                QString::fromStdString(FormatDurationText(static_cast<uint32_t>(m_nLength)));
    // The clock time shown is the range's start plus the position, both in seconds.
    m_strDate = QString::fromStdString(SystemTimeToText(Time64ToSystemTime(m_llBeginTime + m_llPosition)));
    GetLogFile()->WriteLog(kLogInfo, "CDlgCtrlBar::SetPlayTime, BeginTime_UTC:%lld, Increment:%d, Date:%s",
                           static_cast<long long>(m_llBeginTime), positionSeconds, m_strDate.toUtf8().constData());
  }
  InvalidateRect(m_rcText);
}

void CDlgCtrlBar::UpdateSpeedLabel(int rateIndex) {
  m_strSpeed = SpeedLabelText(rateIndex);
  InvalidateRect(m_rcSpeed);
}

// An empty text removes the label, and the range text then moves back to the left edge of the
// area.
void CDlgCtrlBar::SetEventLabel(const std::string& text) {
  m_strEventText = QString::fromStdString(text);
  InvalidateRect(m_rcText);
}

// An id that is not a lamp is ignored, here and in SetLampBlink.
void CDlgCtrlBar::SetLamp(int id, bool on) {
  if (CWndStaticIO* lamp = Lamp(id)) lamp->SetStatus(on ? 1 : 0);
}

void CDlgCtrlBar::SetLampBlink(int id, bool blink) {
  if (CWndStaticIO* lamp = Lamp(id)) lamp->SetBlink(blink ? 1 : 0);
}

// Reads the edits at the time of the call, so the result includes text typed since the last
// command. The values are clamped, null outputs are skipped, and the result is true in every case.
bool CDlgCtrlBar::GetJumpTime(int* hour, int* minute, int* second) {
  UpdateData(true);
  if (hour) *hour = m_nJumpHour;
  if (minute) *minute = m_nJumpMinute;
  if (second) *second = m_nJumpSecond;
  return true;
}

// Other ids give null, which the range and position methods below treat as nothing to do.
CStaticProgress* CDlgCtrlBar::Slider(int bar) const {
  return bar == kIdProgress ? m_pProgress : bar == kIdVolume ? m_pVolume : nullptr;
}

void CDlgCtrlBar::SetRange(int bar, int minimum, int maximum) {
  if (CStaticProgress* slider = Slider(bar)) slider->SetRange(minimum, maximum);
}

// For an unknown bar both outputs become 0, so the caller does not read unset values.
void CDlgCtrlBar::GetRange(int bar, int* minimum, int* maximum) {
  if (CStaticProgress* slider = Slider(bar)) {
    slider->GetRange(minimum, maximum);
    return;
  }
  if (minimum) *minimum = 0;
  if (maximum) *maximum = 0;
}

void CDlgCtrlBar::SetPos(int bar, int pos) {
  if (CStaticProgress* slider = Slider(bar)) slider->SetPos(pos);
}

int CDlgCtrlBar::GetPos(int bar) {
  CStaticProgress* slider = Slider(bar);
  return slider ? slider->GetPos() : 0;
}

// Nonzero shows the play picture and tip, 0 the pause ones. Picture and tip are changed together
// so that they cannot disagree.
void CDlgCtrlBar::SetPlayState(int flag) {
  SetButtonPictures(kIdPlay, flag ? QStringLiteral("play") : QStringLiteral("pause"));
  if (CCxButton* b = Button(kIdPlay)) SetButtonTip(b, LangText(flag ? 10006 : 10007));
}

// Works like SetPlayState and shares its pause picture and tip, but has its own picture for
// nonzero.
void CDlgCtrlBar::SetPlayBackState(int flag) {
  SetButtonPictures(kIdPlayBack, flag ? QStringLiteral("playiback") : QStringLiteral("pause"));
  if (CCxButton* b = Button(kIdPlayBack)) SetButtonTip(b, LangText(flag ? 10039 : 10007));
}

void CDlgCtrlBar::SetSoundState(int flag) {
  SetButtonPictures(kIdSound, flag ? QStringLiteral("sound") : QStringLiteral("sound_x"));
}

// Changes the tip and accessible name; the picture stays the same in both modes.
void CDlgCtrlBar::SetFullScreenTip(int fullScreen) {
  if (CCxButton* b = Button(kIdFullScreen)) SetButtonTip(b, LangText(fullScreen ? 10645 : 10620));
}

// Copies between edits and members in the given direction. Reading clamps hours to 0..23, minutes
// and seconds to 0..59 and the step to 1..200, but does not rewrite the edits: one may still show
// 99 while its member holds 59.
void CDlgCtrlBar::UpdateData(bool fromControls) {
  if (fromControls) {
    m_nJumpHour = Clamp(ReadEditNumber(m_edits[kIdJumpHour]), 23);
    m_nJumpMinute = Clamp(ReadEditNumber(m_edits[kIdJumpMinute]), 59);
    m_nJumpSecond = Clamp(ReadEditNumber(m_edits[kIdJumpSecond]), 59);
    const int step = ReadEditNumber(m_edits[kIdSeekStep]);
    m_nSeekStep = step < 1 ? 1 : step > 200 ? 200 : step;
    return;
  }
  // Makes OnTimeEditChange return at once, should writing an edit reach it.
  m_bWritingEdits = true;
  m_edits[kIdJumpHour]->setText(QString::number(m_nJumpHour));
  m_edits[kIdJumpMinute]->setText(QString::number(m_nJumpMinute));
  m_edits[kIdJumpSecond]->setText(QString::number(m_nJumpSecond));
  m_edits[kIdSeekStep]->setText(QString::number(m_nSeekStep));
  m_bWritingEdits = false;
}

// Handles each button's click and does nothing but log without an owner. The seek step is read
// first for the two seek buttons, so the member is current when the owner gets the command.
void CDlgCtrlBar::OnCommandButton(int id) {
  if (m_hOwner) {
    if (id == kIdSeekFast || id == kIdSeekSlow) UpdateData(true);
    SendMessage(m_hOwner, WM_CTRLBAR_COMMAND, static_cast<uintptr_t>(id), 0);
  }
  GetLogFile()->WriteLog(kLogInfo, "CDlgCtrlBar::OnCommandButton()");
}

// Reached from the keyboard, by Enter or a completed seconds edit. It sends the same command as a
// click on the jump button, but posts it.
void CDlgCtrlBar::OnJump() {
  if (!m_hOwner) return;
  UpdateData(true);
  PostMessage(m_hOwner, WM_CTRLBAR_COMMAND, kIdJump, 0);
}

// Corrects an out-of-range value while it is typed and moves on once two characters are there.
// Typing 75 as minutes writes 59 back and then goes to the seconds.
void CDlgCtrlBar::OnTimeEditChange(int id) {
  if (m_bWritingEdits) return;
  QLineEdit* edit = Edit(id);
  if (!edit) return;
  const QString text = edit->text().left(kMaxEditChars);
  const int value = std::atoi(text.toStdString().c_str());
  const int bound = id == kIdJumpHour ? 23 : 59;
  if (value < 0 || value > bound) {
    // The other edits are read first, so that what was typed there stays.
    UpdateData(true);
    int& member = id == kIdJumpHour ? m_nJumpHour : id == kIdJumpMinute ? m_nJumpMinute : m_nJumpSecond;
    member = value < 0 ? 0 : bound;
    UpdateData(false);
  }
  // This is the text as typed, before any correction: "7" waits for a second digit, "07" moves on,
  // and a longer text such as "100" is corrected but keeps the focus.
  if (text.size() != 2) return;
  if (id == kIdJumpHour || id == kIdJumpMinute) {
    QLineEdit* next = Edit(id == kIdJumpHour ? kIdJumpMinute : kIdJumpSecond);
    next->setFocus();
    // Selects the old digits so that the next ones typed replace them.
    next->setSelection(0, 2);
  } else {
    // The seconds are the last edit, so two characters there start the jump without Enter.
    Button(kIdJump)->setFocus();
    OnJump();
  }
}

// Enter walks from hours to minutes to seconds and then jumps. For any other id nothing happens,
// although the key is still consumed.
void CDlgCtrlBar::OnReturnKey(int focusId) {
  if (focusId == kIdJumpHour) {
    Edit(kIdJumpMinute)->setFocus();
  } else if (focusId == kIdJumpMinute) {
    Edit(kIdJumpSecond)->setFocus();
  } else if (focusId == kIdJumpSecond) {
    Button(kIdJump)->setFocus();
    OnJump();
  }
}

// Installed on the buttons and edits. Returning true keeps Enter from reaching the control itself;
// other events take their normal way.
bool CDlgCtrlBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter is consumed wherever the focus is in the bar.
      OnReturnKey(lunoq::ui::ControlId(qobject_cast<QWidget*>(watched)));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Covers Enter when the bar itself has the focus. Accepting it stops Qt from passing the key on to
// the parent widget.
void CDlgCtrlBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Uses find, as operator[] would add a null entry for an unknown id and is not available in a
// const method.
CCxButton* CDlgCtrlBar::Button(int id) const {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

QLineEdit* CDlgCtrlBar::Edit(int id) const {
  auto it = m_edits.find(id);
  return it == m_edits.end() ? nullptr : it->second;
}

// Searches buttons, edits, lamps, texts and sliders in turn, so an id has to be unique across all
// of them. Null means unknown.
QWidget* CDlgCtrlBar::Control(int id) const {
  if (CCxButton* b = Button(id)) return b;
  if (QLineEdit* e = Edit(id)) return e;
  if (auto it = m_lamps.find(id); it != m_lamps.end()) return it->second;
  if (auto it = m_statics.find(id); it != m_statics.end()) return it->second;
  if (id == kIdProgress) return m_pProgress;
  if (id == kIdVolume) return m_pVolume;
  return nullptr;
}

// The cast holds because CreateButtons stores nothing but CWndStaticIO objects in m_lamps; another
// kind of control must not be added there.
CWndStaticIO* CDlgCtrlBar::Lamp(int id) const {
  auto it = m_lamps.find(id);
  return it == m_lamps.end() ? nullptr : static_cast<CWndStaticIO*>(it->second);
}

// Returns the file name without its folder. For a lamp it is the "off" picture, even while the
// lamp is on.
QString CDlgCtrlBar::PictureOf(int id) const {
  auto it = m_pictures.find(id);
  return it == m_pictures.end() ? QString() : it->second;
}

// Only requests a repaint; Qt draws later and may merge several requests into one.
void CDlgCtrlBar::InvalidateRect(const RECT& rect) { update(ToQRect(rect)); }

void CDlgCtrlBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (width() > 0 && height() > 0) LayoutControls();
}

void CDlgCtrlBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CDlgCtrlBar::OnPaint(QPainter* painter) {
  DrawBackgroundAndTexts(painter);
  CCxImg separator;
  if (separator.Load(PicturePath(QStringLiteral("ctrl_separator.jpg")).toStdString())) {
    // An empty rectangle belongs to a separator that has not been placed and is skipped.
    for (const RECT& r : m_rcSeparators)
      if (r.right > r.left) separator.Draw(painter, ToQRect(r));
  }
}

void CDlgCtrlBar::DrawBackgroundAndTexts(QPainter* painter) {
  // The white fill comes first, so the bar has a defined background where no picture is drawn.
  FillRectFast(painter, rect(), RGB(255, 255, 255));
  const QRect client = ToQRect(m_rcClient);
  // The left and right edges take 5 pixels each, so the middle needs a client wider than 10.
  if (client.width() > 10) {
    DrawBitmapFile(painter, PicturePath(QStringLiteral("ctrl_bk_left.bmp")).toStdString(),
                   QRect(client.left(), client.top(), 5, client.height()));
    // QRect::right() is inclusive: in a client 800 wide it is 799, and the strip covers pixels 795
    // to 799.
    DrawBitmapFile(painter, PicturePath(QStringLiteral("ctrl_bk_right.bmp")).toStdString(),
                   QRect(client.right() - 4, client.top(), 5, client.height()));
    DrawBitmapFile(painter, PicturePath(QStringLiteral("ctrl_bk_mid.bmp")).toStdString(),
                   QRect(client.left() + 5, client.top(), client.width() - 10, client.height()));
  }
  painter->setFont(CreateUIFontOfHeight(12, 400));
  painter->setPen(QColor(50, 50, 255));
  // Taken after setFont, because the widths below must match the font that is drawn.
  const QFontMetrics metrics(painter->font());

  // Uses the rectangles from LayoutControls, so after a change of this setting the layout must run
  // before the texts land in the right place.
  if (CSetting::GetInstance()->GetJumpTimeControl()) {
    const QRect caption = m_statics[kIdJumpCaption]->geometry().adjusted(3, 0, -3, 0);
    painter->drawText(caption, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, LangText(11198));
    const int units[3] = {kIdHourUnit, kIdMinuteUnit, kIdSecondUnit};
    const int texts[3] = {11199, 11200, 11201};
    for (int i = 0; i < 3; ++i)
      painter->drawText(m_statics[units[i]]->geometry(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        LangText(texts[i]));
  }

  QRect area = ToQRect(m_rcText);
  if (!m_strEventText.isEmpty()) {
    const QString event = QStringLiteral("%1: %2").arg(LangText(11183), m_strEventText);
    QRect box(area.left(), area.top(), metrics.horizontalAdvance(event) + 30, area.height());
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, event);
    // The event text takes its width plus 30 pixels from the left, and the range, date and time
    // share what remains.
    area.setLeft(box.right() + 1);
  }
  const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
  if (!m_strTime.isEmpty()) painter->drawText(area, flags | Qt::AlignRight, m_strTime);
  int rangeRight = area.left();
  if (!m_strRange.isEmpty()) {
    painter->drawText(area, flags | Qt::AlignLeft, m_strRange);
    rangeRight = area.left() + metrics.horizontalAdvance(m_strRange);
  }
  if (!m_strDate.isEmpty()) {
    const int w = metrics.horizontalAdvance(m_strDate);
    int left = area.left() + (area.width() - w) / 2;
    // The date is centred but kept 5 pixels clear of the range. In an area from 40 with width 900,
    // a date 140 wide would start at 420; a range ending at 460 pushes it to 465.
    if (left < rangeRight + 5) left = rangeRight + 5;
    painter->drawText(QRect(left, area.top(), w + 1, area.height()), flags | Qt::AlignLeft, m_strDate);
  }
  if (!m_strSpeed.isEmpty()) painter->drawText(ToQRect(m_rcSpeed), flags | Qt::AlignLeft, m_strSpeed);
}
