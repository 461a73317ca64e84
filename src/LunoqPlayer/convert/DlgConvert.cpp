/*
 * Fills the convert dialog for one recording group and runs one conversion of it to MP4 or AVI.
 * SetGroupInfo fills the recording list and the audio box, and ticks in the list then keep that
 * box in step. A start arrives at StartJob, which turns the chosen audio channel into an input
 * index and hands over to StartConvert; that opens the converter, sets it up and starts it.
 * Progress comes back as a posted message through ConvertCallBack and OnConvertMsg to the shared
 * job code. m_convertor must be open before it is set up, and every failure after the open ends it
 * again.
 */
#include "LunoqPlayer/convert/DlgConvert.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTreeWidget>

#include <ctime>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/convert/ConvertHost.h"
#include "LunoqPlayer/convert/ConvertNames.h"
#include "LunoqPlayer/convert/DialogConvertor.h"
#include "LunoqPlayer/services/Setting.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "platform/Codepage.h"

using namespace lunoq::convert;
using lunoq::ui::MakeControl;

namespace {

// The values are matched to the fields of GroupJobControlIds by position alone, so their order
// must follow that struct. Plain numbers are controls this class has no enum name for.
constexpr GroupJobControlIds kIds{1013,
                                  CDlgConvert::kList,
                                  1029,
                                  CDlgConvert::kGroupTime,
                                  1031,
                                  CDlgConvert::kBegin,
                                  CDlgConvert::kEnd,
                                  1016,
                                  CDlgConvert::kOutputFolder,
                                  CDlgConvert::kBrowse,
                                  CDlgConvert::kOpenFolder,
                                  1017,
                                  CDlgConvert::kProgress,
                                  CDlgConvert::kStart,
                                  1018,
                                  CDlgConvert::kTarget,
                                  CDlgConvert::kShowTarget};

}  // namespace

CDlgConvert::CDlgConvert(QWidget* parent) : CGroupJobDialog(kTemplateId, parent, kIds) {
  // Routes the message posted by ConvertCallBack to OnConvertMsg; without it progress and the end
  // of a run would not reach the dialog.
  lunoq::ui::AddMessage(this, WM_CONVERT_MSG, &CDlgConvert::OnConvertMsg);
}

CDlgConvert::~CDlgConvert() = default;

int CDlgConvert::OnCreateClient() {
  QHBoxLayout* range = nullptr;
  // Must come first: it hands back the range row and the grid, and m_pList is used right after it.
  QGridLayout* grid = BuildGroupRows(&range, 1038, 11093);
  m_pList->setMinimumHeight(120);
  m_pAudioLabel = MakeLabel(kAudioLabel, 11091);
  range->addWidget(m_pAudioLabel);
  m_pAudio = MakeControl<CSkinComboBox>(m_pBody, kAudio);
  m_pAudio->setMinimumWidth(110);
  range->addWidget(m_pAudio);

  auto* formats = new QHBoxLayout;
  m_pMp4 = MakeControl<QRadioButton>(m_pBody, kMp4);
  m_pMp4->setText(LangText(11090));
  m_pAvi = MakeControl<QRadioButton>(m_pBody, kAvi);
  m_pAvi->setText(QStringLiteral("AVI"));  // a format name, the same in every language
  formats->addWidget(m_pMp4);
  formats->addWidget(m_pAvi);
  formats->addStretch();
  grid->addLayout(formats, 4, 1, 1, 3);

  // The format buttons take grid row 4, so the output rows begin at 5.
  BuildOutputRows(grid, 5, {m_pAudio, m_pMp4, m_pAvi});
  QObject::connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDblClk(); });
  QObject::connect(m_pList, &QTreeWidget::itemChanged, this,
                   [this](QTreeWidgetItem* item, int column) { OnListItemChanged(item, column); });
  resize(680, 470);
  return 0;
}

bool CDlgConvert::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  ConvertHost()->StopPlaying();
  setWindowTitle(LangText(11004));
  InitOutputRows();
  m_pMp4->setChecked(true);
  // Hiding the audio box does not take it out of use: StartJob still reads its current entry,
  // which SetGroupInfo sets to the first channel.
  const bool showAudio = CSetting::GetInstance()->IsShowSelectAudio();
  m_pAudioLabel->setVisible(showAudio);
  m_pAudio->setVisible(showAudio);
  return true;
}

void CDlgConvert::SetGroupInfo(const ST_GroupInfo& group) {
  // A new group is dropped while a conversion runs, so the list and m_stGroupInfo stay those of
  // the running job.
  if (IsConverting()) return;
  // The controls filled below have to exist first.
  CreateDialogWindow();
  // While this is set OnListItemChanged returns at once; otherwise changes to the rows during
  // filling would edit the audio box before it is complete.
  m_bFilling = 1;
  SetGroup(group);
  m_pAudio->clear();
  ShowGroup();
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
    m_pAudio->addItem(LangText(10004) + QString::asprintf(" %d", m_stGroupInfo.item.nChannels[i] + 1),
                      m_stGroupInfo.item.nChannels[i]);
  m_pAudio->setCurrentIndex(m_pAudio->count() > 0 ? 0 : -1);
  m_bFilling = 0;
}

// Brings the audio box in line with the ticks by going through every row, so it does not matter
// which item changed. Row i stands for nChannels[i].
void CDlgConvert::OnListItemChanged(QTreeWidgetItem*, int) {
  if (m_bFilling) return;
  for (int i = 0; i < m_pList->topLevelItemCount() && i < 16; ++i) {
    const int channel = m_stGroupInfo.item.nChannels[i];
    const bool ticked = m_pList->topLevelItem(i)->checkState(0) == Qt::Checked;
    // Finds the first entry whose channel is not below this one, which is either the channel
    // itself or the place to insert it. With channels 0 and 2 in the box, ticking channel 1 stops
    // at index 1 and inserts it there, shown with the number 2.
    int at = 0;
    for (; at < m_pAudio->count(); ++at)
      if (m_pAudio->itemData(at).toInt() >= channel) break;
    const bool present = at < m_pAudio->count() && m_pAudio->itemData(at).toInt() == channel;
    if (ticked && !present) m_pAudio->insertItem(at, LangText(10004) + QString::asprintf(" %d", channel + 1), channel);
    else if (!ticked && present) {
      // A removed selection leaves none (the first entry is chosen below).
      const bool wasCurrent = m_pAudio->currentIndex() == at;
      m_pAudio->removeItem(at);
      if (wasCurrent) m_pAudio->setCurrentIndex(-1);
    }
  }
  if (m_pAudio->currentIndex() < 0 && m_pAudio->count() > 0) m_pAudio->setCurrentIndex(0);
}

void CDlgConvert::StartJob(const GatheredInputs& gathered) {
  // The converter is given a position among the gathered inputs, not a channel number. With
  // gathered channels 0, 2, 3 and channel 2 chosen, nAudioFile becomes 1. Without a match it stays
  // 0, and forced mute overrides either with -1.
  int nAudioFile = 0;
  const QVariant chosen = m_pAudio->currentData();
  for (int k = 0; k < gathered.count; ++k)
    if (chosen.isValid() && gathered.channels[k] == chosen.toInt()) nAudioFile = k;
  if (CSetting::GetInstance()->IsForceMute()) nAudioFile = -1;
  StartConvert(gathered.inputs, gathered.channels, nAudioFile, gathered.rows);
}

void CDlgConvert::StartConvert(const ST_GroupInfo& inputs, const int* channels, int nAudioFile, const int* rows) {
  CSetting* setting = CSetting::GetInstance();
  m_pProgress->setValue(0);
  const bool mp4 = m_pMp4->isChecked();
  m_nLastAudioFile = nAudioFile;
  m_nLastInputCount = inputs.item.nCount;
  // The container format is fixed here at the open; the file extension chosen further down uses
  // the same flag, so the two agree.
  const GroupConvertOpen open =
      OpenGroupConvert(m_convertor, GroupConvertKind::kVideo, inputs, channels, nAudioFile, mp4);
  if (m_convertor.IsOpen() && setting->IsAutoSplitByFps())
    m_convertor->SetConvertAutoSplitByFps(setting->GetAutoSplitByFpsThreshold());
  ShowPictureSizes(inputs, rows, open);
  if (!m_convertor.IsOpen()) {
    GetLogFile()->WriteLog(kLogError, "CDlgConvert::StartConvert: open of %s (%d files, plug-in %s) answered %d",
                           inputs.item.szFiles[0], inputs.item.nCount, open.plugin, open.opened);
    // An answer of 1 has its own message and 2 shows none here; any other failure gets the general
    // one.
    if (open.opened == 1) AskLangText(this, 10668, MB_OK);
    else if (open.opened != 2) AskLangText(this, 11081, MB_OK);
    return;
  }
  if (open.folder.empty()) {
    GetLogFile()->WriteLog(kLogError, "CDlgConvert::StartConvert: the output folder under %s cannot be made",
                           setting->m_strOutputPath.c_str());
    // The converter is already open at this point, so it has to be ended before leaving.
    m_convertor.End();
    AskLangText(this, 11081, MB_OK);
    return;
  }
  const int endSecond = TakeRange(inputs, &CDlgConvert::ConvertCallBack);
  m_strTargetFile = MakeOutputPath(open.folder, GroupOutputName(m_stGroupInfo, m_strSrcFile), mp4 ? ".mp4" : ".avi");

  // Logo and text are set between the open and the start. An empty path or text leaves the filter
  // switched on without passing a value.
  if (setting->GetEnableLogoFliter()) {
    m_convertor->EnAbleLogoFliter(1);
    const std::string logo = setting->GetLogoPath();
    if (!logo.empty()) m_convertor->SetLogoFliterInfo(logo.c_str());
  }
  if (setting->GetEnableTextFliter()) {
    m_convertor->EnAbleTextFliter(1);
    const std::string text = setting->GetTextContext();
    if (!text.empty()) m_convertor->SetTextFliterInfo(text.c_str());
  }
  m_pTarget->setText(QString::fromStdString(m_strTargetFile));
  // The channels that do not open are told before the others convert.
  TellLeftOut(this, "CDlgConvert::StartConvert", m_convertor->LeftOut());
  // The range is kept in seconds and passed in milliseconds: a begin of 90 becomes 90000.
  if (!m_convertor->StartConvert(m_nBeginSecond * 1000, endSecond * 1000, m_strTargetFile.c_str())) {
    // The reason is copied before StopConvert ends the run, and then serves both the log and the
    // message.
    const std::string reason = m_convertor->FailureText();
    GetLogFile()->WriteLog(kLogError, "CDlgConvert::StartConvert: the start of %s failed: %s", m_strTargetFile.c_str(),
                           reason.c_str());
    // Back to idle: a start that failed leaves nothing running to stop.
    StopConvert();
    // Without the engine's reason the output path did not reach it.
    lunoq::ui::ShowMessageBox(this, reason.empty() ? LangText(11081) : FailureMessage(reason), QString(), MB_OK);
    return;
  }
  BeginRun();
}

// Posting returns without waiting for the dialog, so the engine's thread is not held up and the
// controls are touched only when the dialog's own thread handles the message. The type travels as
// the first message parameter and the value as the second.
void CDlgConvert::ConvertCallBack(int type, int value, void* user) {
  PostMessage(static_cast<HWND>(user), WM_CONVERT_MSG, static_cast<uintptr_t>(type), value);
}

intptr_t CDlgConvert::OnConvertMsg(uintptr_t type, intptr_t value) { return OnJobMessage(type, value); }

void CDlgConvert::StopConvert() { EndRun(); }

void CDlgConvert::OnListDblClk() {
  const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
  if (selected.isEmpty()) return;
  // Column 3 holds the path of the recording; a row without one does nothing.
  const QString path = selected.front()->text(3);
  if (!path.isEmpty()) ConvertHost()->ShowInFileManager(path.toStdString(), true);
}

// Reached through reject() as well. During a conversion any answer but OK leaves the dialog open
// and the job running; OK stops the job first. The dialog is hidden, not destroyed, so it can take
// another group later.
void CDlgConvert::OnCancel() {
  if (IsConverting()) {
    if (AskLangText(this, 11084, MB_OKCANCEL) != IDOK) return;
    StopConvert();
  }
  hide();
}

// Return and Enter stop here so that they cannot trigger a button through the base class. Escape
// is handled here too and so bypasses OnCancel, which would ask and stop the job.
void CDlgConvert::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;  // swallowed
  if (e->key() == Qt::Key_Escape) {
    hide();  // no question; a running conversion goes on
    return;
  }
  CDlgPopupBase::keyPressEvent(e);
}
