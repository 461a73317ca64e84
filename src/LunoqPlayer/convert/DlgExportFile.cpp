#include "LunoqPlayer/convert/DlgExportFile.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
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

DlgExportFile::DlgExportFile(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {
  m_odtBegin = m_odtEnd = QDateTime::currentDateTimeUtc();
  std::memset(static_cast<void*>(&m_stGroupInfo), 0, sizeof(m_stGroupInfo));
  m_hWnd = lunoq::ui::HandleOf(this);
  lunoq::ui::AddMessage(this, WM_EXPORT_MSG, &DlgExportFile::OnExportMsg);
}

// The job ends with its owner, before the dialog goes.
DlgExportFile::~DlgExportFile() = default;

int DlgExportFile::OnCreateClient() {
  m_pBody = new QWidget(this);
  auto* grid = new QGridLayout(m_pBody);
  grid->setContentsMargins(10, 8, 10, 4);
  auto label = [this](int id, int text) {
    QLabel* l = MakeControl<QLabel>(m_pBody, id);
    l->setText(LangText(text));
    return l;
  };
  grid->addWidget(label(1415, 11051), 0, 0, 1, 4);
  m_pList = MakeControl<QTreeWidget>(m_pBody, kList);
  SetUpFileList(m_pList);
  grid->addWidget(m_pList, 1, 0, 1, 4);
  grid->addWidget(label(1416, 11086), 2, 0);
  m_pGroupTime = MakeControl<QLineEdit>(m_pBody, kGroupTime);
  m_pGroupTime->setReadOnly(true);
  grid->addWidget(m_pGroupTime, 2, 1, 1, 3);
  grid->addWidget(label(1430, 11089), 3, 0);
  auto* range = new QHBoxLayout;
  for (QDateTimeEdit** p : {&m_pBegin, &m_pEnd}) {
    *p = MakeControl<QDateTimeEdit>(m_pBody, p == &m_pBegin ? kBegin : kEnd);
    (*p)->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    (*p)->setTimeSpec(Qt::UTC);
    range->addWidget(*p);
  }
  range->addStretch();
  range->addWidget(label(1428, 11089));
  m_pFormat = MakeControl<CSkinComboBox>(m_pBody, kFormat);
  m_pFormat->setMinimumWidth(150);
  range->addWidget(m_pFormat);
  grid->addLayout(range, 3, 1, 1, 3);
  grid->addWidget(label(1421, 11054), 4, 0);
  m_pOutputFolder = MakeControl<QLineEdit>(m_pBody, kOutputFolder);
  m_pOutputFolder->setReadOnly(true);
  grid->addWidget(m_pOutputFolder, 4, 1);
  m_pBrowse = MakeControl<CCxTextButton>(m_pBody, kBrowse);
  m_pOpenFolder = MakeControl<CCxTextButton>(m_pBody, kOpenFolder);
  grid->addWidget(m_pBrowse, 4, 2);
  grid->addWidget(m_pOpenFolder, 4, 3);
  grid->addWidget(label(1418, 11055), 5, 0);
  m_pProgress = MakeControl<QProgressBar>(m_pBody, kProgress);
  grid->addWidget(m_pProgress, 5, 1);
  m_pStart = MakeControl<CCxTextButton>(m_pBody, kStart);
  grid->addWidget(m_pStart, 5, 2, 1, 2);
  grid->addWidget(label(1425, 11061), 6, 0);
  m_pTarget = MakeControl<QLineEdit>(m_pBody, kTarget);
  m_pTarget->setReadOnly(true);
  grid->addWidget(m_pTarget, 6, 1, 1, 2);
  m_pShowTarget = MakeControl<CCxTextButton>(m_pBody, kShowTarget);
  grid->addWidget(m_pShowTarget, 6, 3);
  grid->setColumnStretch(1, 1);
  for (CCxTextButton* b : {m_pBrowse, m_pOpenFolder, m_pStart, m_pShowTarget}) {
    b->LoadImages();
    b->setFixedSize(90, 26);
  }
  QObject::connect(m_pStart, &QPushButton::clicked, this, [this] { OnBnClickedStart(); });
  QObject::connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
  QObject::connect(m_pOpenFolder, &QPushButton::clicked, this, [this] { OnBnClickedOpenFolder(); });
  QObject::connect(m_pShowTarget, &QPushButton::clicked, this, [this] { OnBnClickedShowTarget(); });
  resize(680, 440);
  return 0;
}

void DlgExportFile::OnSizeClient(unsigned, int cx, int cy) {
  if (m_pBody) m_pBody->setGeometry(1, kTitleHeight, cx - 2, cy - kTitleHeight - kBottomHeight);
}

bool DlgExportFile::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  ConvertHost()->StopPlaying();
  setWindowTitle(LangText(11005));
  m_pProgress->setRange(0, 100);
  m_pStart->SetText(LangText(11059));
  m_pBrowse->SetText(LangText(11057));
  m_pOpenFolder->SetText(LangText(11058));
  m_pShowTarget->SetText(LangText(11058));
  m_pFormat->addItem(QStringLiteral("TXT_GPS"));
  m_pFormat->addItem(QStringLiteral("EXCEL_GPS_SENSOR"));
  m_pFormat->setCurrentIndex(0);
  ShowGroup();
  return true;
}

void DlgExportFile::SetGroupInfo(const ST_GroupInfo& group) {
  CopyGroupHead(&m_stGroupInfo, group);
  m_odtGroupBegin = ToDateTime(m_stGroupInfo.item.stStart);
  m_odtGroupEnd = m_odtGroupBegin.addSecs(m_stGroupInfo.item.nDuration / 1000);
  m_odtBegin = m_odtGroupBegin;
  m_odtEnd = m_odtGroupEnd;
  if (m_pList) ShowGroup();
}

void DlgExportFile::ShowGroup() {
  m_pOutputFolder->setText(QString::fromStdString(CSetting::GetInstance()->m_strOutputPath));
  m_pList->clear();
  FillFileRows(m_pList, m_stGroupInfo);
  if (m_odtGroupBegin.isValid()) m_pGroupTime->setText(GroupTimeText(m_odtGroupBegin, m_odtGroupEnd));
  m_pBegin->setDateTime(m_odtBegin);
  m_pEnd->setDateTime(m_odtEnd);
  m_pProgress->setValue(0);
}

void DlgExportFile::OnBnClickedStart() {
  if (IsExporting()) {
    if (AskLangText(this, 10055, MB_OKCANCEL) == IDOK) StopExport();
    return;
  }
  m_odtBegin = m_pBegin->dateTime();
  m_odtEnd = m_pEnd->dateTime();
  if (!RangeInsideGroup(m_odtBegin, m_odtEnd, m_odtGroupBegin, m_odtGroupEnd)) {
    AskLangText(this, 11092, MB_OK);
    m_pBegin->setFocus();
    return;
  }
  GatheredInputs gathered;
  GatherTickedRows(m_pList, m_stGroupInfo, &gathered);
  int nAudioFile = -1;
  for (int k = 0; k < gathered.count; ++k)
    if (gathered.channels[k] == 0) nAudioFile = k;
  if (gathered.count == 0) {
    AskLangText(this, 11088, MB_OK);
    m_pList->setFocus();
    return;
  }
  StartExport(gathered.inputs, gathered.channels, nAudioFile, gathered.rows);
}

void DlgExportFile::StartExport(const ST_GroupInfo& inputs, const int* channels, int nAudioFile, const int* rows) {
  m_pProgress->setValue(0);
  m_nLastAudioFile = nAudioFile;
  const GroupConvertOpen open =
      OpenGroupConvert(m_convertor, GroupConvertKind::kExport, inputs, channels, nAudioFile, false);
  for (int k = 0; k < inputs.item.nCount; ++k)
    if (QTreeWidgetItem* row = m_pList->topLevelItem(rows[k]))
      row->setText(1, QString::asprintf("%d X %d", open.widths[k], open.heights[k]));
  if (!m_convertor.IsOpen()) {
    if (open.opened == 1) AskLangText(this, 10668, MB_OK);
    else if (open.opened != 2) AskLangText(this, 11081, MB_OK);
    return;
  }
  m_nBeginSecond = static_cast<int>(WholeSeconds(m_odtBegin, m_odtGroupBegin));
  const int endSecond = RangeEndSecond(m_odtEnd, m_odtGroupBegin);
  m_nRangeSeconds = endSecond - m_nBeginSecond;
  const std::string first(lunoq::FieldText(inputs.item.szFiles[0]));
  m_strSrcFile =
      m_nBeginSecond > 0 ? RenameForRangeStart(first, m_stGroupInfo.item.stStart, ToSystemTime(m_odtBegin)) : first;
  m_convertor->SetConvertCallBack(m_hWnd, &DlgExportFile::ExportCallBack);
  // The table's name is the one the engine writes, so that a file of that
  // name is never replaced and the target shown is the file on disk.
  const int format = m_pFormat->currentIndex() == 1 ? 1 : 0;
  m_strTargetFile = open.folder.empty() ? std::string()
                                        : MakeOutputPath(open.folder, GroupOutputName(m_stGroupInfo, m_strSrcFile),
                                                         format ? ".csv" : ".txt");
  m_convertor->SetExportConvertType(format);
  m_pTarget->setText(QString::fromStdString(m_strTargetFile));
  if (m_strTargetFile.empty() ||
      !m_convertor->StartExportConvert(m_nBeginSecond * 1000, endSecond * 1000, m_strTargetFile.c_str())) {
    GetLogFile()->WriteLog(kLogError, "DlgExportFile::StartExport: ID_STR_TIP_OPEN_FAILED");
    StopExport();
    AskLangText(this, 11081, MB_OK);
    return;
  }
  m_pStart->SetText(LangText(11060));
  EnableOptions(false);
}

void DlgExportFile::ExportCallBack(int type, int value, void* user) {
  PostMessage(static_cast<HWND>(user), WM_EXPORT_MSG, static_cast<uintptr_t>(type), value);
}

intptr_t DlgExportFile::OnExportMsg(uintptr_t type, intptr_t value) {
  if (IsExporting())
    ShowConvertMessage(
        this, m_pProgress, type, value, m_nRangeSeconds, [this] { StopExport(); },
        [this] { return m_convertor->FailureText(); });
  return 0;
}

void DlgExportFile::StopExport() {
  m_convertor->StopConvert();
  m_pStart->SetText(LangText(11059));
  EnableOptions(true);
  m_convertor.End();
}

void DlgExportFile::EnableOptions(bool enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_pBrowse, m_pBegin, m_pEnd}) w->setEnabled(enable);
}

void DlgExportFile::OnBnClickedBrowse() { BrowseOutputFolder(this, m_pOutputFolder); }
void DlgExportFile::OnBnClickedOpenFolder() { OpenOutputFolder(m_pOutputFolder); }
void DlgExportFile::OnBnClickedShowTarget() { ShowTargetFile(m_pTarget); }

void DlgExportFile::done(int result) {
  // The end of the modal run ends a running export.
  if (IsExporting()) m_convertor.End();
  CDlgPopupBase::done(result);
}
