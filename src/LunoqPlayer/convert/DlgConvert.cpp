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

QDateTimeEdit* MakePicker(QWidget* parent, int id) {
  auto* picker = MakeControl<QDateTimeEdit>(parent, id);
  picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  picker->setTimeSpec(Qt::UTC);
  return picker;
}

}  // namespace

CDlgConvert::CDlgConvert(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {
  m_odtBegin = m_odtEnd = QDateTime::currentDateTimeUtc();
  std::memset(static_cast<void*>(&m_stGroupInfo), 0, sizeof(m_stGroupInfo));
  m_hWnd = lunoq::ui::HandleOf(this);
  lunoq::ui::AddMessage(this, WM_CONVERT_MSG, &CDlgConvert::OnConvertMsg);
}

// The job ends with its owner, before the dialog goes: no message is posted after.
CDlgConvert::~CDlgConvert() = default;

int CDlgConvert::OnCreateClient() {
  m_pBody = new QWidget(this);
  auto* grid = new QGridLayout(m_pBody);
  grid->setContentsMargins(10, 8, 10, 4);

  auto label = [this](int id, int text) {
    QLabel* l = MakeControl<QLabel>(m_pBody, id);
    l->setText(LangText(text));
    return l;
  };
  grid->addWidget(label(1013, 11051), 0, 0, 1, 4);
  m_pList = MakeControl<QTreeWidget>(m_pBody, kList);
  SetUpFileList(m_pList);
  m_pList->setMinimumHeight(120);
  grid->addWidget(m_pList, 1, 0, 1, 4);

  grid->addWidget(label(1029, 11086), 2, 0);
  m_pGroupTime = MakeControl<QLineEdit>(m_pBody, kGroupTime);
  m_pGroupTime->setReadOnly(true);
  grid->addWidget(m_pGroupTime, 2, 1, 1, 3);

  grid->addWidget(label(1031, 11089), 3, 0);
  auto* range = new QHBoxLayout;
  m_pBegin = MakePicker(m_pBody, kBegin);
  m_pEnd = MakePicker(m_pBody, kEnd);
  range->addWidget(m_pBegin);
  range->addWidget(label(1038, 11093));
  range->addWidget(m_pEnd);
  range->addStretch();
  m_pAudioLabel = label(kAudioLabel, 11091);
  range->addWidget(m_pAudioLabel);
  m_pAudio = MakeControl<CSkinComboBox>(m_pBody, kAudio);
  m_pAudio->setMinimumWidth(110);
  range->addWidget(m_pAudio);
  grid->addLayout(range, 3, 1, 1, 3);

  auto* formats = new QHBoxLayout;
  m_pMp4 = MakeControl<QRadioButton>(m_pBody, kMp4);
  m_pMp4->setText(LangText(11090));
  m_pAvi = MakeControl<QRadioButton>(m_pBody, kAvi);
  m_pAvi->setText(QStringLiteral("AVI"));  // a format name, the same in every language
  formats->addWidget(m_pMp4);
  formats->addWidget(m_pAvi);
  formats->addStretch();
  grid->addLayout(formats, 4, 1, 1, 3);

  grid->addWidget(label(1016, 11054), 5, 0);
  m_pOutputFolder = MakeControl<QLineEdit>(m_pBody, kOutputFolder);
  m_pOutputFolder->setReadOnly(true);
  grid->addWidget(m_pOutputFolder, 5, 1);
  m_pBrowse = MakeControl<CCxTextButton>(m_pBody, kBrowse);
  m_pOpenFolder = MakeControl<CCxTextButton>(m_pBody, kOpenFolder);
  grid->addWidget(m_pBrowse, 5, 2);
  grid->addWidget(m_pOpenFolder, 5, 3);

  grid->addWidget(label(1017, 11055), 6, 0);
  m_pProgress = MakeControl<QProgressBar>(m_pBody, kProgress);
  m_pProgress->setRange(0, 100);
  grid->addWidget(m_pProgress, 6, 1);
  m_pStart = MakeControl<CCxTextButton>(m_pBody, kStart);
  grid->addWidget(m_pStart, 6, 2, 1, 2);

  grid->addWidget(label(1018, 11061), 7, 0);
  m_pTarget = MakeControl<QLineEdit>(m_pBody, kTarget);
  m_pTarget->setReadOnly(true);
  grid->addWidget(m_pTarget, 7, 1, 1, 2);
  m_pShowTarget = MakeControl<CCxTextButton>(m_pBody, kShowTarget);
  grid->addWidget(m_pShowTarget, 7, 3);
  grid->setColumnStretch(1, 1);

  for (CCxTextButton* b : {m_pBrowse, m_pOpenFolder, m_pStart, m_pShowTarget}) {
    b->LoadImages();
    b->setFixedSize(90, 26);
  }
  QObject::connect(m_pStart, &QPushButton::clicked, this, [this] { OnBnClickedStart(); });
  QObject::connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
  QObject::connect(m_pOpenFolder, &QPushButton::clicked, this, [this] { OnBnClickedOpenFolder(); });
  QObject::connect(m_pShowTarget, &QPushButton::clicked, this, [this] { OnBnClickedShowTarget(); });
  QObject::connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { OnListDblClk(); });
  QObject::connect(m_pList, &QTreeWidget::itemChanged, this,
                   [this](QTreeWidgetItem* item, int column) { OnListItemChanged(item, column); });
  resize(680, 470);
  return 0;
}

void CDlgConvert::OnSizeClient(unsigned, int cx, int cy) {
  if (m_pBody) m_pBody->setGeometry(1, kTitleHeight, cx - 2, cy - kTitleHeight - kBottomHeight);
}

bool CDlgConvert::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  ConvertHost()->StopPlaying();
  setWindowTitle(LangText(11004));
  m_pOutputFolder->setText(QString::fromStdString(CSetting::GetInstance()->m_strOutputPath));
  m_pProgress->setRange(0, 100);
  m_pStart->SetText(LangText(11059));
  m_pBrowse->SetText(LangText(11057));
  m_pOpenFolder->SetText(LangText(11058));
  m_pShowTarget->SetText(LangText(11058));
  m_pMp4->setChecked(true);
  const bool showAudio = CSetting::GetInstance()->IsShowSelectAudio();
  m_pAudioLabel->setVisible(showAudio);
  m_pAudio->setVisible(showAudio);
  return true;
}

void CDlgConvert::SetGroupInfo(const ST_GroupInfo& group) {
  if (IsConverting()) return;
  CreateDialogWindow();
  m_pOutputFolder->setText(QString::fromStdString(CSetting::GetInstance()->m_strOutputPath));
  m_bFilling = 1;
  CopyGroupHead(&m_stGroupInfo, group);
  m_pList->clear();
  m_pAudio->clear();
  FillFileRows(m_pList, m_stGroupInfo);
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
    m_pAudio->addItem(LangText(10004) + QString::asprintf(" %d", m_stGroupInfo.item.nChannels[i] + 1),
                      m_stGroupInfo.item.nChannels[i]);
  m_pAudio->setCurrentIndex(m_pAudio->count() > 0 ? 0 : -1);
  m_odtGroupBegin = ToDateTime(m_stGroupInfo.item.stStart);
  m_odtGroupEnd = m_odtGroupBegin.addSecs(m_stGroupInfo.item.nDuration / 1000);
  m_pGroupTime->setText(GroupTimeText(m_odtGroupBegin, m_odtGroupEnd));
  m_odtBegin = m_odtGroupBegin;
  m_odtEnd = m_odtGroupEnd;
  m_pBegin->setDateTime(m_odtBegin);
  m_pEnd->setDateTime(m_odtEnd);
  m_pProgress->setValue(0);
  m_bFilling = 0;
}

void CDlgConvert::OnListItemChanged(QTreeWidgetItem*, int) {
  if (m_bFilling) return;
  for (int i = 0; i < m_pList->topLevelItemCount() && i < 16; ++i) {
    const int channel = m_stGroupInfo.item.nChannels[i];
    const bool ticked = m_pList->topLevelItem(i)->checkState(0) == Qt::Checked;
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

bool CDlgConvert::UpdateData() {
  m_odtBegin = m_pBegin->dateTime();
  m_odtEnd = m_pEnd->dateTime();
  return m_odtBegin.isValid() && m_odtEnd.isValid();
}

void CDlgConvert::OnBnClickedStart() {
  if (IsConverting()) {
    if (AskLangText(this, 10055, MB_OKCANCEL) == IDOK) StopConvert();
    return;
  }
  if (!UpdateData()) return;
  if (!RangeInsideGroup(m_odtBegin, m_odtEnd, m_odtGroupBegin, m_odtGroupEnd)) {
    AskLangText(this, 11092, MB_OK);
    m_pBegin->setFocus();
    return;
  }
  GatheredInputs gathered;
  GatherTickedRows(m_pList, m_stGroupInfo, &gathered);
  if (gathered.count == 0) {
    AskLangText(this, 11088, MB_OK);
    m_pList->setFocus();
    return;
  }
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
  const GroupConvertOpen open =
      OpenGroupConvert(m_convertor, GroupConvertKind::kVideo, inputs, channels, nAudioFile, mp4);
  if (m_convertor.IsOpen() && setting->IsAutoSplitByFps())
    m_convertor->SetConvertAutoSplitByFps(setting->GetAutoSplitByFpsThreshold());
  for (int k = 0; k < inputs.item.nCount; ++k)
    if (QTreeWidgetItem* row = m_pList->topLevelItem(rows[k]))
      row->setText(1, QString::asprintf("%d X %d", open.widths[k], open.heights[k]));
  if (!m_convertor.IsOpen()) {
    GetLogFile()->WriteLog(kLogError, "CDlgConvert::StartConvert: open of %s (%d files, plug-in %s) answered %d",
                           inputs.item.szFiles[0], inputs.item.nCount, open.plugin, open.opened);
    if (open.opened == 1) AskLangText(this, 10668, MB_OK);
    else if (open.opened != 2) AskLangText(this, 11081, MB_OK);
    return;
  }
  if (open.folder.empty()) {
    GetLogFile()->WriteLog(kLogError, "CDlgConvert::StartConvert: the output folder under %s cannot be made",
                           setting->m_strOutputPath.c_str());
    m_convertor.End();
    AskLangText(this, 11081, MB_OK);
    return;
  }
  m_nBeginSecond = static_cast<int>(WholeSeconds(m_odtBegin, m_odtGroupBegin));
  const int endSecond = RangeEndSecond(m_odtEnd, m_odtGroupBegin);
  m_nRangeSeconds = endSecond - m_nBeginSecond;

  const std::string first(lunoq::FieldText(inputs.item.szFiles[0]));
  m_strSrcFile =
      m_nBeginSecond > 0 ? RenameForRangeStart(first, m_stGroupInfo.item.stStart, ToSystemTime(m_odtBegin)) : first;
  m_convertor->SetConvertCallBack(m_hWnd, &CDlgConvert::ConvertCallBack);
  m_strTargetFile = MakeOutputPath(open.folder, GroupOutputName(m_stGroupInfo, m_strSrcFile), mp4 ? ".mp4" : ".avi");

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
  if (!m_convertor->StartConvert(m_nBeginSecond * 1000, endSecond * 1000, m_strTargetFile.c_str())) {
    const std::string reason = m_convertor->FailureText();
    GetLogFile()->WriteLog(kLogError, "CDlgConvert::StartConvert: the start of %s failed: %s", m_strTargetFile.c_str(),
                           reason.c_str());
    // Back to idle: a start that failed leaves nothing running to stop.
    StopConvert();
    // Without the engine's reason the output path did not reach it.
    lunoq::ui::ShowMessageBox(this, reason.empty() ? LangText(11081) : FailureMessage(reason), QString(), MB_OK);
    return;
  }
  m_pStart->SetText(LangText(11060));
  EnableOptions(false);
}

void CDlgConvert::ConvertCallBack(int type, int value, void* user) {
  PostMessage(static_cast<HWND>(user), WM_CONVERT_MSG, static_cast<uintptr_t>(type), value);
}

intptr_t CDlgConvert::OnConvertMsg(uintptr_t type, intptr_t value) {
  if (IsConverting())
    ShowConvertMessage(
        this, m_pProgress, type, value, m_nRangeSeconds, [this] { StopConvert(); },
        [this] { return m_convertor->FailureText(); });
  return 0;
}

void CDlgConvert::StopConvert() {
  m_convertor->StopConvert();
  m_pStart->SetText(LangText(11059));
  EnableOptions(true);
  m_convertor.End();
}

void CDlgConvert::EnableOptions(bool enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_pBrowse, m_pBegin, m_pEnd, m_pAudio, m_pMp4, m_pAvi})
    w->setEnabled(enable);
}

void CDlgConvert::OnBnClickedBrowse() { BrowseOutputFolder(this, m_pOutputFolder); }
void CDlgConvert::OnBnClickedOpenFolder() { OpenOutputFolder(m_pOutputFolder); }
void CDlgConvert::OnBnClickedShowTarget() { ShowTargetFile(m_pTarget); }

void CDlgConvert::OnListDblClk() {
  const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
  if (selected.isEmpty()) return;
  const QString path = selected.front()->text(3);
  if (!path.isEmpty()) ConvertHost()->ShowInFileManager(path.toStdString(), true);
}

void CDlgConvert::OnCancel() {
  if (IsConverting()) {
    if (AskLangText(this, 11084, MB_OKCANCEL) != IDOK) return;
    StopConvert();
  }
  hide();
}

void CDlgConvert::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;  // swallowed
  if (e->key() == Qt::Key_Escape) {
    hide();  // no question; a running conversion goes on
    return;
  }
  CDlgPopupBase::keyPressEvent(e);
}
