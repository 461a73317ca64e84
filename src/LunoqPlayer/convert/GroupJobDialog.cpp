/*
 * Holds what group conversion dialogs share: the rows of controls, the chosen time range and the
 * course of a run. SetGroup stores a group and its times, ShowGroup puts them on the controls, and
 * OnBnClickedStart reads the range back, checks it and passes the ticked files to StartJob. During
 * a run OnJobMessage feeds the progress bar and can end the run through EndRun. BuildGroupRows
 * must come before BuildOutputRows, which uses the body and time pickers it makes.
 */
#include "LunoqPlayer/convert/GroupJobDialog.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeWidget>

#include <cstring>

#include "LunoqPlayer/convert/ConvertNames.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "platform/Codepage.h"

namespace lunoq::convert {

using lunoq::ui::MakeControl;

// Until SetGroup is called, the group data is all zero and the range is just the current time, so
// the date members are valid from the start.
CGroupJobDialog::CGroupJobDialog(unsigned templateId, QWidget* parent, const GroupJobControlIds& ids)
    : CDlgPopupBase(templateId, parent), m_ids(ids) {
  m_odtBegin = m_odtEnd = QDateTime::currentDateTimeUtc();
  std::memset(static_cast<void*>(&m_stGroupInfo), 0, sizeof(m_stGroupInfo));
  m_hWnd = lunoq::ui::HandleOf(this);
}

// The job ends with its owner, before the dialog goes: no message is posted after.
CGroupJobDialog::~CGroupJobDialog() = default;

// The label's parent is m_pBody, so BuildGroupRows has to have created the body.
QLabel* CGroupJobDialog::MakeLabel(int id, int text) {
  QLabel* label = MakeControl<QLabel>(m_pBody, id);
  label->setText(LangText(text));
  return label;
}

// Fills grid rows 0 to 3, so whatever the caller adds to the returned grid starts at row 4. The
// range layout is handed back through the pointer for further widgets, which land after the
// stretch if simply appended.
QGridLayout* CGroupJobDialog::BuildGroupRows(QHBoxLayout** range, int betweenLabel, int betweenText) {
  m_pBody = new QWidget(this);
  auto* grid = new QGridLayout(m_pBody);
  grid->setContentsMargins(10, 8, 10, 4);
  grid->addWidget(MakeLabel(m_ids.listLabel, 11051), 0, 0, 1, 4);
  m_pList = MakeControl<QTreeWidget>(m_pBody, m_ids.list);
  SetUpFileList(m_pList);
  grid->addWidget(m_pList, 1, 0, 1, 4);

  grid->addWidget(MakeLabel(m_ids.groupTimeLabel, 11086), 2, 0);
  m_pGroupTime = MakeControl<QLineEdit>(m_pBody, m_ids.groupTime);
  m_pGroupTime->setReadOnly(true);
  grid->addWidget(m_pGroupTime, 2, 1, 1, 3);

  grid->addWidget(MakeLabel(m_ids.rangeLabel, 11089), 3, 0);
  *range = new QHBoxLayout;
  // The loop runs over the addresses of the two members, so it can both assign each picker and
  // tell by address which id it gets.
  for (QDateTimeEdit** picker : {&m_pBegin, &m_pEnd}) {
    *picker = MakeControl<QDateTimeEdit>(m_pBody, picker == &m_pBegin ? m_ids.begin : m_ids.end);
    (*picker)->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    (*picker)->setTimeSpec(Qt::UTC);
  }
  (*range)->addWidget(m_pBegin);
  // A zero id means the dialog has no label between the two pickers.
  if (betweenLabel) (*range)->addWidget(MakeLabel(betweenLabel, betweenText));
  (*range)->addWidget(m_pEnd);
  (*range)->addStretch();
  grid->addLayout(*range, 3, 1, 1, 3);
  return grid;
}

// Takes three grid rows from firstRow on. The widgets in options are the caller's own settings,
// which are to be locked during a run along with the shared ones.
void CGroupJobDialog::BuildOutputRows(QGridLayout* grid, int firstRow, std::initializer_list<QWidget*> options) {
  grid->addWidget(MakeLabel(m_ids.outputLabel, 11054), firstRow, 0);
  m_pOutputFolder = MakeControl<QLineEdit>(m_pBody, m_ids.outputFolder);
  m_pOutputFolder->setReadOnly(true);
  grid->addWidget(m_pOutputFolder, firstRow, 1);
  m_pBrowse = MakeControl<CCxTextButton>(m_pBody, m_ids.browse);
  m_pOpenFolder = MakeControl<CCxTextButton>(m_pBody, m_ids.openFolder);
  grid->addWidget(m_pBrowse, firstRow, 2);
  grid->addWidget(m_pOpenFolder, firstRow, 3);

  grid->addWidget(MakeLabel(m_ids.progressLabel, 11055), firstRow + 1, 0);
  m_pProgress = MakeControl<QProgressBar>(m_pBody, m_ids.progress);
  m_pProgress->setRange(0, 100);
  grid->addWidget(m_pProgress, firstRow + 1, 1);
  m_pStart = MakeControl<CCxTextButton>(m_pBody, m_ids.start);
  grid->addWidget(m_pStart, firstRow + 1, 2, 1, 2);

  grid->addWidget(MakeLabel(m_ids.targetLabel, 11061), firstRow + 2, 0);
  m_pTarget = MakeControl<QLineEdit>(m_pBody, m_ids.target);
  m_pTarget->setReadOnly(true);
  grid->addWidget(m_pTarget, firstRow + 2, 1, 1, 2);
  m_pShowTarget = MakeControl<CCxTextButton>(m_pBody, m_ids.showTarget);
  grid->addWidget(m_pShowTarget, firstRow + 2, 3);
  grid->setColumnStretch(1, 1);

  for (CCxTextButton* b : {m_pBrowse, m_pOpenFolder, m_pStart, m_pShowTarget}) {
    b->LoadImages();
    b->setFixedSize(90, 26);
  }
  QObject::connect(m_pStart, &QPushButton::clicked, this, [this] { OnBnClickedStart(); });
  QObject::connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
  QObject::connect(m_pOpenFolder, &QPushButton::clicked, this, [this] { OnBnClickedOpenFolder(); });
  QObject::connect(m_pShowTarget, &QPushButton::clicked, this, [this] { OnBnClickedShowTarget(); });
  // The start button is left out because it also stops the run; the two buttons that open folders
  // stay usable too.
  m_options = {m_pBrowse, m_pBegin, m_pEnd};
  m_options.insert(m_options.end(), options.begin(), options.end());
}

void CGroupJobDialog::InitOutputRows() {
  m_pOutputFolder->setText(QString::fromStdString(CSetting::GetInstance()->m_strOutputPath));
  m_pProgress->setRange(0, 100);
  m_pStart->SetText(LangText(11059));
  m_pBrowse->SetText(LangText(11057));
  m_pOpenFolder->SetText(LangText(11058));
  m_pShowTarget->SetText(LangText(11058));
}

void CGroupJobDialog::OnSizeClient(unsigned, int cx, int cy) {
  if (m_pBody) m_pBody->setGeometry(1, kTitleHeight, cx - 2, cy - kTitleHeight - kBottomHeight);
}

// Changes members only; ShowGroup has to follow for the controls to show it. The range begins as
// the whole group.
void CGroupJobDialog::SetGroup(const ST_GroupInfo& group) {
  CopyGroupHead(&m_stGroupInfo, group);
  m_odtGroupBegin = ToDateTime(m_stGroupInfo.item.stStart);
  // The duration is in milliseconds and the part below a second is cut off: 90500 gives an end 90
  // seconds after the begin.
  m_odtGroupEnd = m_odtGroupBegin.addSecs(m_stGroupInfo.item.nDuration / 1000);
  m_odtBegin = m_odtGroupBegin;
  m_odtEnd = m_odtGroupEnd;
}

// The list is cleared first so that rows of an earlier group do not remain. Without a valid group
// begin the group time text is left alone.
void CGroupJobDialog::ShowGroup() {
  m_pOutputFolder->setText(QString::fromStdString(CSetting::GetInstance()->m_strOutputPath));
  m_pList->clear();
  FillFileRows(m_pList, m_stGroupInfo);
  if (m_odtGroupBegin.isValid()) m_pGroupTime->setText(GroupTimeText(m_odtGroupBegin, m_odtGroupEnd));
  m_pBegin->setDateTime(m_odtBegin);
  m_pEnd->setDateTime(m_odtEnd);
  m_pProgress->setValue(0);
}

// One button starts and stops. While a job runs, a click asks for confirmation and only OK ends
// the run.
void CGroupJobDialog::OnBnClickedStart() {
  if (IsJobRunning()) {
    if (AskLangText(this, 10055, MB_OKCANCEL) == IDOK) EndRun();
    return;
  }
  m_odtBegin = m_pBegin->dateTime();
  m_odtEnd = m_pEnd->dateTime();
  if (!m_odtBegin.isValid() || !m_odtEnd.isValid()) return;
  // The range must lie within the group; otherwise the user is told and put back at the begin
  // picker, and no job starts.
  if (!RangeInsideGroup(m_odtBegin, m_odtEnd, m_odtGroupBegin, m_odtGroupEnd)) {
    AskLangText(this, 11092, MB_OK);
    m_pBegin->setFocus();
    return;
  }
  GatheredInputs gathered;
  GatherTickedRows(m_pList, m_stGroupInfo, &gathered);
  // Past this point at least one file is ticked, which TakeRange relies on when it reads the first
  // input's name.
  if (gathered.count == 0) {
    AskLangText(this, 11088, MB_OK);
    m_pList->setFocus();
    return;
  }
  StartJob(gathered);
}

// inputs holds just the files being converted, so their index differs from the list row: with rows
// 0 and 2 ticked, rows is {0, 2} and the second size goes to row 2. The array needs an entry for
// each input.
void CGroupJobDialog::ShowPictureSizes(const ST_GroupInfo& inputs, const int* rows, const GroupConvertOpen& open) {
  for (int k = 0; k < inputs.item.nCount; ++k)
    if (QTreeWidgetItem* row = m_pList->topLevelItem(rows[k]))
      row->setText(1, QString::asprintf("%d X %d", open.widths[k], open.heights[k]));
}

// Turns the range into seconds from the group's begin and returns the end. For a group from
// 10:00:00 and a range from 10:00:30, the begin is 30; with an end second of 120 the length is 90.
// The convertor must already exist, as its callback is set here.
int CGroupJobDialog::TakeRange(const ST_GroupInfo& inputs, void (*callback)(int, int, void*)) {
  m_nBeginSecond = static_cast<int>(WholeSeconds(m_odtBegin, m_odtGroupBegin));
  const int endSecond = RangeEndSecond(m_odtEnd, m_odtGroupBegin);
  m_nRangeSeconds = endSecond - m_nBeginSecond;
  const std::string first(lunoq::FieldText(inputs.item.szFiles[0]));
  // A range that starts later than the group gets a source name made for its own start time; one
  // starting with the group keeps the first file's name.
  m_strSrcFile =
      m_nBeginSecond > 0 ? RenameForRangeStart(first, m_stGroupInfo.item.stStart, ToSystemTime(m_odtBegin)) : first;
  m_convertor->SetConvertCallBack(m_hWnd, callback);
  return endSecond;
}

// A message that arrives after the run has ended is dropped, so it cannot touch the progress bar
// or end the run twice. The failure text is fetched through a callback while the convertor is
// still there.
intptr_t CGroupJobDialog::OnJobMessage(uintptr_t type, intptr_t value) {
  if (IsJobRunning())
    ShowConvertMessage(
        this, m_pProgress, type, value, m_nRangeSeconds, [this] { EndRun(); },
        [this] { return m_convertor->FailureText(); });
  return 0;
}

// EndRun undoes both steps: the button's caption and the locked options.
void CGroupJobDialog::BeginRun() {
  m_pStart->SetText(LangText(11060));
  EnableOptions(false);
}

// The convertor is stopped before End, because the stop goes through the convertor that End
// finishes with.
void CGroupJobDialog::EndRun() {
  m_convertor->StopConvert();
  m_pStart->SetText(LangText(11059));
  EnableOptions(true);
  m_convertor.End();
}

// Covers the shared controls and those the caller passed to BuildOutputRows.
void CGroupJobDialog::EnableOptions(bool enable) {
  for (QWidget* w : m_options) w->setEnabled(enable);
}

// Browsing is locked during a run through m_options, so the output folder shown cannot be changed
// from this button midway.
void CGroupJobDialog::OnBnClickedBrowse() { BrowseOutputFolder(this, m_pOutputFolder); }
void CGroupJobDialog::OnBnClickedOpenFolder() { OpenOutputFolder(m_pOutputFolder); }
void CGroupJobDialog::OnBnClickedShowTarget() { ShowTargetFile(m_pTarget); }

}  // namespace lunoq::convert
