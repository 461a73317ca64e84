/*
 * Drives a dialog that turns recorded groups into output files. AddGroupFile collects the records,
 * InitListData shows them as a tree of groups, channels and files, and edits to checks and time
 * cells stay in that tree until BuildConvertRanges reads it into jobs. IsMergeAll then decides the
 * route: DoSingleConvert feeds all jobs to one in-process convertor, while the other modes hand
 * them to the worker run, which a timer polls. Both routes end in StopConvert, which unlocks the
 * controls. Records and mode fields must be set before OnInitDialog, and a group row finds its
 * record by its position in time order.
 */
#include "LunoqPlayer/convert/DlgMultiConvert.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/services/TextHelpers.h"
#include "LunoqPlayer/convert/ConvertDialogCommon.h"
#include "LunoqPlayer/convert/ConvertHost.h"
#include "LunoqPlayer/convert/DialogConvertor.h"
#include "LunoqPlayer/convert/ConvertNames.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Setting.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/SkinComboBox.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

using namespace lunoq::convert;
using lunoq::ui::MakeControl;

namespace {

// "%02d:%02d:%02d" of a span in seconds (negative as 0).
QString DurationText(int64_t seconds) {
  // The clamp comes before the cast because a negative span would otherwise wrap to a huge
  // unsigned number. Spans turn negative when a user types an end before the begin.
  return QString::fromStdString(FormatDurationText(static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX))));
}
QString SizeText(int64_t bytes) {
  return QString::fromStdString(FormatFileSize(static_cast<uint64_t>(std::max<int64_t>(bytes, 0))));
}

constexpr int kRoleData = Qt::UserRole;         // group row: time-order position; channel row: channel
constexpr int kRoleChoices = Qt::UserRole + 1;  // group row: drop-down choices of column 5
// Kept beside the real check state so that the itemChanged handler can tell a toggled box from a
// text change in the same column. Code that sets a check state itself must write this role too, or
// the next change of column 0 is taken for a click.
constexpr int kRoleChecked = Qt::UserRole + 2;  // the check state last seen
constexpr int kRolePercent = Qt::UserRole + 3;  // channel row: kept percent x 10000
constexpr int kRoleKind = Qt::UserRole + 4;     // 0 group, 1 channel, 2 file

enum RowKind { kGroupRow, kChannelRow, kFileRow };

// The one open multi-convert dialog's window, for the engine's callback.
std::atomic<HWND> g_multiConvertWnd{nullptr};

int Kind(const QTreeWidgetItem* item) { return item->data(0, kRoleKind).toInt(); }
bool Checked(const QTreeWidgetItem* item) { return item->checkState(0) == Qt::Checked; }
QString TimeText(int64_t seconds) { return QString::fromStdString(FormatSystemTime(SecondsTime(seconds))); }
int64_t ParseTime(const QString& text) { return TimeSeconds(ParseSystemTime(text.toStdString())); }
// Channels count from 0 inside and from 1 on screen, so channel 0 is captioned with 1. The caption
// also works as a key: the audio cell stores it, and OnCheckChanged and BuildConvertRanges compare
// it with the channel rows' names, so both sides must be made by this function.
QString ChannelCaption(int channel) { return LangText(10004) + QString::number(channel + 1); }

int64_t RecordBegin(const ST_GroupInfo& g) { return TimeSeconds(g.item.stStart); }
// nDuration is in milliseconds while the dialog reckons in whole seconds, and the division drops
// the rest: 90500 ms puts the end 90 seconds after the begin.
int64_t RecordEnd(const ST_GroupInfo& g) { return RecordBegin(g) + g.item.nDuration / 1000; }

// Given to PostMessageOwned together with the pointer as its release function. The type in the
// cast must match what MergedCallback allocates and OnConvertMsg takes over.
void FreeMessage(intptr_t p) { delete reinterpret_cast<ST_MultiConvertMsgParam*>(p); }

// Progress and end of the merged job. It touches no widget and only posts a heap-allocated
// parameter to the dialog's window, where OnConvertMsg takes ownership. With no dialog open it
// returns before allocating anything.
void MergedCallback(int type, int value, void* user) {
  HWND window = g_multiConvertWnd.load();
  if (!window) return;
  auto* param = new ST_MultiConvertMsgParam{type, value, static_cast<int>(reinterpret_cast<intptr_t>(user))};
  PostMessageOwned(window, WM_MULTI_CONVERT_MSG, 0, reinterpret_cast<intptr_t>(param), &FreeMessage);
}

// Per-cell editors: a text edit for the limits, a drop-down for the audio
// channel. The dialog decides which cell may be edited.
class CCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.column() == CDlgMultiConvert::kColAudio) {
      auto* box = new QComboBox(parent);
      // The choices are read from column 0 of the same row, where OnCellSelected stores them just
      // before it opens the editor. They arrive as one string joined with '|', so a caption must
      // not contain that character.
      box->addItems(index.siblingAtColumn(0).data(kRoleChoices).toString().split('|', Qt::SkipEmptyParts));
      return box;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      box->setCurrentText(index.data().toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // The cell keeps the chosen caption as plain text, not a channel number. BuildConvertRanges
      // later finds the channel by comparing that text with the channel rows.
      model->setData(index, box->currentText());
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }
};

}  // namespace

CDlgMultiConvert::CDlgMultiConvert(QWidget* parent) : CDlgPopupBase(kTemplateId, parent) {
  m_hWnd = lunoq::ui::HandleOf(this);
  // Published so that MergedCallback can find the window. There is one slot, so a second dialog
  // opened meanwhile would take over the messages.
  g_multiConvertWnd = m_hWnd;
  lunoq::ui::AddMessage(this, WM_MULTI_CONVERT_MSG, &CDlgMultiConvert::OnConvertMsg);
}

CDlgMultiConvert::~CDlgMultiConvert() {
  // The worker run goes first because the callbacks handed to it capture this dialog. It is still
  // null if OnInitDialog never ran.
  if (m_workerRun) m_workerRun->Stop();
  m_convertorMulti.End();
  HWND self = m_hWnd;
  // Clears the slot only while it still holds this window, so a dialog that registered later keeps
  // its entry. The exchange may write to its first argument, hence the local copy.
  g_multiConvertWnd.compare_exchange_strong(self, nullptr);
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // The two lookup tables hold pointers into m_mapGroup, so they are emptied before the records
  // they point to.
  m_mapGroupByFile.clear();
  m_mapGroupByTime.clear();
  m_mapGroup.clear();
}

// Leaves merging per group as the only visible mode: OnInitDialog hides the two merge-all buttons
// when m_bShowMergeAll is 0, and the format button with its drop-down when m_bShowFormat is 0.
void CDlgMultiConvert::SetMergeGroupPreset() {
  m_bConvertFormat = 0;
  m_bMergeGroup = 1;
  m_nMergeMode = 0;
  m_bShowFormat = 0;
  m_bShowMergeAll = 0;
  m_bExpandAll = 1;
}

int CDlgMultiConvert::Run(QWidget* parent, Preset preset,
                          const std::vector<std::pair<int, const ST_GroupInfo*>>& groups) {
  // The order matters here: OnInitDialog reads the mode fields to choose the visible and checked
  // buttons and builds the rows from the added records, so preset and groups are both in place
  // before exec.
  CDlgMultiConvert dialog(parent);
  if (preset == Preset::kMergeGroup) dialog.SetMergeGroupPreset();
  else if (preset == Preset::kConvertFormat) dialog.SetConvertFormatPreset();
  for (const auto& [index, group] : groups) dialog.AddGroupFile(index, group);
  return dialog.exec();
}

void CDlgMultiConvert::SetConvertFormatPreset() {
  m_bConvertFormat = 1;
  m_bExpandAll = 1;
}

// Takes effect only if called before OnInitDialog, which passes both strings to the worker run
// when it creates it.
void CDlgMultiConvert::SetWorkerProgram(std::string path, std::string console) {
  m_workerPath = std::move(path);
  m_workerConsole = std::move(console);
}

// Stores a record under its index and enters it in the time-ordered list and the path lookup. A
// null group is ignored, and an index used before replaces the earlier record. Inserting shifts
// the positions that rows carry, so records belong here before InitListData builds the tree.
void CDlgMultiConvert::AddGroupFile(int nGroupIndex, const ST_GroupInfo* group) {
  if (!group) return;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (auto old = m_mapGroup.find(nGroupIndex); old != m_mapGroup.end()) {
    const ST_GroupInfo* p = &old->second;
    // The map reuses the same element for a known index, so old entries would stay valid pointers
    // but file the new record under the old time and old paths. They are removed before the
    // element is overwritten.
    std::erase_if(m_mapGroupByTime, [p](const auto& e) { return e.second == p; });
    std::erase_if(m_mapGroupByFile, [p](const auto& e) { return e.second == p; });
  }
  ST_GroupInfo& copy = m_mapGroup[nGroupIndex];
  std::memset(static_cast<void*>(&copy), 0, sizeof(copy));
  CopyGroupHead(&copy, *group);
  // The later loops index the file, channel and flag arrays by this count, so it is held to 0 to
  // 16 here, once for all of them.
  copy.item.nCount = std::clamp(copy.item.nCount, 0, 16);
  const std::string key = FormatSystemTime(copy.item.stStart);
  // Every record stays, also two of the same second (after those already there).
  auto at = std::upper_bound(m_mapGroupByTime.begin(), m_mapGroupByTime.end(), key,
                             [](const std::string& k, const auto& e) { return k < e.first; });
  m_mapGroupByTime.insert(at, {key, &copy});
  for (int i = 0; i < copy.item.nCount; ++i) {
    // Forces an end on the path before it is used as a C string in the map key and the log.
    copy.item.szFiles[i][259] = 0;
    // A path that occurs in two records leads to the one added last.
    m_mapGroupByFile[copy.item.szFiles[i]] = &copy;
    GetLogFile()->WriteLog(kLogInfo,
                           "CDlgMultiConvert::AddGroupFile: nGroupIndex=%d, nFileIndex=%d, szFile=%s, nChannel=%d, "
                           "nFileType=%d",
                           nGroupIndex, i, copy.item.szFiles[i], copy.item.nChannels[i], copy.item.nFlags[i]);
  }
}

int CDlgMultiConvert::OnCreateClient() {
  m_pBody = new QWidget(this);
  auto* grid = new QGridLayout(m_pBody);
  grid->setContentsMargins(10, 8, 10, 4);
  m_pTree = MakeControl<QTreeWidget>(m_pBody, kTree);
  m_pTree->setColumnCount(kColumns);
  m_pTree->setItemDelegate(new CCellDelegate(m_pTree));
  // The view never opens an editor by itself. OnCellSelected does so through editItem, which keeps
  // editing to the few cells it allows.
  m_pTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pTree->setUniformRowHeights(true);
  m_pTree->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
  grid->addWidget(m_pTree, 0, 0, 1, 6);

  auto* options = new QHBoxLayout;
  m_pSelectAll = MakeControl<QCheckBox>(m_pBody, kSelectAll);
  m_pExpand = MakeControl<QCheckBox>(m_pBody, kExpand);
  m_pMute = MakeControl<QCheckBox>(m_pBody, kMute);
  m_pKeepEncrypted = MakeControl<QCheckBox>(m_pBody, kKeepEncrypted);
  m_pXml = MakeControl<QCheckBox>(m_pBody, kXml);
  for (QCheckBox* c : {m_pSelectAll, m_pExpand, m_pMute, m_pKeepEncrypted, m_pXml}) options->addWidget(c);
  options->addStretch();
  // The output choices share the row of the boxes: beside the four modes
  // they would not fit the dialog's width and cut the modes' captions.
  m_pFormatLabel = MakeControl<QLabel>(m_pBody, kFormatLabel);
  m_pFormat = MakeControl<CSkinComboBox>(m_pBody, kFormat);
  m_pQualityLabel = MakeControl<QLabel>(m_pBody, kQualityLabel);
  m_pQuality = MakeControl<CSkinComboBox>(m_pBody, kQuality);
  for (QWidget* w : std::initializer_list<QWidget*>{m_pFormatLabel, m_pFormat, m_pQualityLabel, m_pQuality})
    options->addWidget(w);
  m_pFormat->setMinimumWidth(70);
  m_pQuality->setMinimumWidth(50);
  grid->addLayout(options, 1, 0, 1, 6);

  auto* modes = new QHBoxLayout;
  const int modeIds[4] = {kConvertFormat, kMergeGroup, kMergeByTime, kMergeByOrder};
  for (int i = 0; i < 4; ++i) {
    m_pModes[i] = MakeControl<QRadioButton>(m_pBody, modeIds[i]);
    modes->addWidget(m_pModes[i]);
    // The clicked signal comes from the user, not from setChecked, so choosing the initial mode in
    // OnInitDialog does not run OnBnClickedMode. The same holds for the check boxes connected
    // below.
    QObject::connect(m_pModes[i], &QRadioButton::clicked, this, [this, id = modeIds[i]] { OnBnClickedMode(id); });
  }
  modes->addStretch();
  grid->addLayout(modes, 2, 0, 1, 6);

  QLabel* outputLabel = MakeControl<QLabel>(m_pBody, kOutputLabel);
  outputLabel->setObjectName(QStringLiteral("outputLabel"));
  grid->addWidget(outputLabel, 3, 0);
  m_pOutput = MakeControl<QLineEdit>(m_pBody, kOutput);
  m_pOutput->setReadOnly(true);
  grid->addWidget(m_pOutput, 3, 1, 1, 3);
  m_pBrowse = MakeControl<CCxTextButton>(m_pBody, kBrowse);
  m_pOpen = MakeControl<CCxTextButton>(m_pBody, kOpen);
  grid->addWidget(m_pBrowse, 3, 4);
  grid->addWidget(m_pOpen, 3, 5);

  m_pProgress = MakeControl<QProgressBar>(m_pBody, kProgress);
  grid->addWidget(m_pProgress, 4, 0, 1, 3);
  m_pElapsed = MakeControl<QLabel>(m_pBody, kElapsed);
  grid->addWidget(m_pElapsed, 4, 3);
  m_pStart = MakeControl<CCxTextButton>(m_pBody, kStart);
  m_pCancel = MakeControl<CCxTextButton>(m_pBody, kCancel);
  grid->addWidget(m_pStart, 4, 4);
  grid->addWidget(m_pCancel, 4, 5);
  grid->setColumnStretch(1, 1);
  for (CCxTextButton* b : {m_pBrowse, m_pOpen, m_pStart, m_pCancel}) {
    b->LoadImages();
    b->setFixedSize(90, 26);
  }
  QObject::connect(m_pStart, &QPushButton::clicked, this, [this] { OnOK(); });
  QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  QObject::connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
  QObject::connect(m_pOpen, &QPushButton::clicked, this, [this] { OnBnClickedOpen(); });
  QObject::connect(m_pSelectAll, &QCheckBox::clicked, this, [this] { OnBnClickedSelectAll(); });
  QObject::connect(m_pExpand, &QCheckBox::clicked, this, [this] { OnBnClickedExpand(); });
  QObject::connect(m_pKeepEncrypted, &QCheckBox::clicked, this, [this] { OnBnClickedKeepEncrypted(); });
  QObject::connect(m_pTree, &QTreeWidget::itemClicked, this,
                   [this](QTreeWidgetItem* item, int column) { OnCellSelected(item, column); });
  // itemChanged also fires when a cell's text or data changes. Comparing the state last seen with
  // the present one lets only a real toggle in column 0 through.
  QObject::connect(m_pTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (column == 0 && item->data(0, kRoleChecked).toInt() != item->checkState(0)) OnCheckChanged(item);
  });
  // By the time an editor closes with an accepted value, the delegate has already written it to
  // the cell, so OnCellEditEnded can read the new text. After a cancelled edit the old text is
  // simply evaluated again.
  QObject::connect(m_pTree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    if (QTreeWidgetItem* item = m_pTree->currentItem()) OnCellEditEnded(item, m_pTree->currentColumn());
  });
  m_pElapsedTimer = new QTimer(this);
  m_pElapsedTimer->setInterval(1000);
  QObject::connect(m_pElapsedTimer, &QTimer::timeout, this, [this] { OnTimer(kElapsedTimer); });
  m_pPollTimer = new QTimer(this);
  m_pPollTimer->setInterval(1000);
  QObject::connect(m_pPollTimer, &QTimer::timeout, this, [this] { OnTimer(kPollTimer); });
  resize(920, 560);
  return 0;
}

void CDlgMultiConvert::OnSizeClient(unsigned, int cx, int cy) {
  // The body may not exist yet when a size arrives. The content is inset by one unit at each side
  // and leaves room for the title and the bottom strip.
  if (m_pBody) m_pBody->setGeometry(1, kTitleHeight, cx - 2, cy - kTitleHeight - kBottomHeight);
}

bool CDlgMultiConvert::OnInitDialog() {
  CDlgPopupBase::OnInitDialog();
  ConvertHost()->StopPlaying();
  CSetting* setting = CSetting::GetInstance();
  setWindowTitle(LangText(11004));
  m_pStart->SetText(LangText(11059));
  m_pCancel->SetText(LangText(10002));
  m_pBrowse->SetText(LangText(11057));
  m_pOpen->SetText(LangText(11058));
  findChild<QLabel*>(QStringLiteral("outputLabel"))->setText(LangText(11054));
  m_pOutput->setText(QString::fromStdString(setting->m_strOutputPath));
  m_pSelectAll->setText(LangText(11233));
  m_pSelectAll->setChecked(true);
  m_pExpand->setText(LangText(10054));
  m_pMute->setText(LangText(70004));
  m_pKeepEncrypted->setText(LangText(10053));
  m_pXml->setText(LangText(20119));
  m_pXml->setChecked(false);
  m_pXml->hide();
  const int modeTexts[4] = {10056, 10057, 10060, 10059};
  for (int i = 0; i < 4; ++i) m_pModes[i]->setText(LangText(modeTexts[i]));
  m_pFormatLabel->setText(LangText(10062));
  m_pQualityLabel->setText(LangText(10063));
  m_pTree->setHeaderLabels({LangText(11087) + "/" + LangText(10004) + "/" + LangText(10046), LangText(11096),
                            LangText(10156), LangText(11102), LangText(11103), LangText(11091), LangText(11055)});
  const int widths[kColumns] = {160, 70, 60, 160, 160, 80, 70};
  for (int i = 0; i < kColumns; ++i) m_pTree->header()->resizeSection(i, widths[i]);
  m_pProgress->setRange(0, 10000);
  // The rows must exist before ShowKeepEncrypted below, which looks through the checked groups to
  // decide whether its box is shown.
  InitListData();
  m_pKeepEncrypted->setChecked(setting->IsKeepEncrypted());
  ShowKeepEncrypted();
  ShowProgressBar();
  // At least one slot is requested even if the setting gives a processor count of zero or less.
  m_workerRun =
      std::make_unique<CConvertWorkerRun>(std::max(setting->GetProcessorCount(), 1), m_workerPath, m_workerConsole);
  m_pMute->setVisible(setting->IsShowMute());
  m_pMute->setChecked(setting->IsForceMute());
  if (!m_bShowMergeAll) {
    m_pModes[2]->hide();
    m_pModes[3]->hide();
  }
  if (!m_bShowFormat) {
    m_pFormat->hide();
    m_pModes[0]->hide();
    m_pFormatLabel->hide();
  }
  m_pFormat->addItems({QStringLiteral("AVI"), QStringLiteral("MP4")});
  m_pFormat->setCurrentIndex(0);
  for (int i = 1; i <= 8; ++i) m_pQuality->addItem(QString::number(i));
  // The entries run from 1 to 8, so index 3 preselects quality 4. BuildConvertRanges adds the 1
  // back when it reads the choice.
  m_pQuality->setCurrentIndex(3);
  // The mode fields are ranked: m_bConvertFormat wins over m_bMergeGroup, and m_nMergeMode counts
  // only when both are 0. BuildConvertRanges uses the same ranking, so the two must be changed
  // together.
  const int checked = m_bConvertFormat ? 0 : m_bMergeGroup ? 1 : m_nMergeMode == 0 ? 2 : 3;
  m_pModes[checked]->setChecked(true);
  m_pElapsed->clear();
  return true;
}

// Rebuilds the tree from the time-ordered records. The lock is held throughout while
// UpdateTreeListGroupData takes it again through RecordOfFile, which works because the mutex is
// recursive.
void CDlgMultiConvert::InitListData() {
  const QSignalBlocker block(m_pTree);
  m_pTree->clear();
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  int number = 0;
  for (const auto& [key, record] : m_mapGroupByTime) {
    ++number;
    const ST_GroupInfo& g = *record;
    const int64_t begin = RecordBegin(g), end = RecordEnd(g);
    GetLogFile()->WriteLog(kLogInfo, "InitListData: [Group%d] = %s - %s, %d", number, key.c_str(),
                           FormatSystemTime(SecondsTime(end)).c_str(), g.item.nDuration);
    auto* row = new QTreeWidgetItem(m_pTree);
    row->setText(kColName, LangText(10046) + QString::number(number));
    row->setData(0, kRoleKind, kGroupRow);
    // The zero-based position in m_mapGroupByTime, which RecordOf uses to get back to the record.
    // The caption counts from 1, so the row named 1 carries position 0.
    row->setData(0, kRoleData, number - 1);
    row->setText(kColDuration, DurationText(end - begin));
    row->setText(kColBegin, TimeText(begin));
    row->setText(kColEnd, TimeText(end));
    row->setText(kColAudio, g.item.nCount > 0 ? ChannelCaption(g.item.nChannels[0]) : QString());
    // Only group rows are made editable. Channel and file rows get a check box and nothing more.
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    for (int c = 0; c < kColumns; ++c) row->setBackground(c, QColor(0xBB, 0xBB, 0xFF));
    for (int c = kColBegin; c <= kColAudio; ++c) row->setForeground(c, QColor(0x00, 0x78, 0xD7));
    for (int i = 0; i < g.item.nCount; ++i) {
      GetLogFile()->WriteLog(kLogInfo,
                             "CDlgMultiConvert::InitListData: nGroupIndex=%d, nFileIndex=%d, szFile=%s, nChannel=%d, "
                             "nFileType=%d",
                             number - 1, i, g.item.szFiles[i], g.item.nChannels[i], g.item.nFlags[i]);
      auto* channel = new QTreeWidgetItem(row);
      channel->setText(kColName, ChannelCaption(g.item.nChannels[i]));
      channel->setData(0, kRoleKind, kChannelRow);
      channel->setData(0, kRoleData, g.item.nChannels[i]);
      channel->setFlags(channel->flags() | Qt::ItemIsUserCheckable);
      for (int c = 0; c < kColumns; ++c) channel->setBackground(c, QColor(0xE8, 0xE8, 0xFF));
      AddFileRow(row, g.item.nChannels[i], g.item.szFiles[i], false);
    }
    row->setExpanded(m_bExpandAll != 0);
  }
  // Checks are set on all rows before any totals are worked out, because UpdateTreeListGroupData
  // adds only checked channels to the group size and picks the audio channel among them.
  for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) SetCheckRecursive(m_pTree->topLevelItem(i), Qt::Checked);
  for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) UpdateTreeListGroupData(m_pTree->topLevelItem(i));
  m_pTree->viewport()->update();
}

// Puts a file under the row of its channel within the group. A channel the group has no row for is
// skipped silently, so widening a range never adds channels. A path already listed is not added
// twice, and a new row takes over the check state of its channel.
void CDlgMultiConvert::AddFileRow(QTreeWidgetItem* group, int channel, const std::string& path, bool front) {
  for (int i = 0; i < group->childCount(); ++i) {
    QTreeWidgetItem* ch = group->child(i);
    if (ch->data(0, kRoleData).toInt() != channel) continue;
    for (int j = 0; j < ch->childCount(); ++j)
      if (ch->child(j)->text(kColName).toStdString() == path) return;  // already listed
    auto* file = new QTreeWidgetItem;
    file->setText(kColName, QString::fromStdString(path));
    file->setData(0, kRoleKind, kFileRow);
    file->setFlags(file->flags() | Qt::ItemIsUserCheckable);
    file->setCheckState(0, ch->checkState(0));
    file->setData(0, kRoleChecked, ch->checkState(0));
    if (front) ch->insertChild(0, file);
    else ch->addChild(file);
    return;
  }
}

// Sets a row and everything below it. The signal blocker keeps OnCheckChanged from running for
// each row; nested blockers are fine, since each one restores the state it found. Callers must
// refresh the totals themselves afterwards.
void CDlgMultiConvert::SetCheckRecursive(QTreeWidgetItem* item, Qt::CheckState state) {
  const QSignalBlocker block(m_pTree);
  item->setCheckState(0, state);
  item->setData(0, kRoleChecked, state);
  for (int i = 0; i < item->childCount(); ++i) SetCheckRecursive(item->child(i), state);
}

void CDlgMultiConvert::OnBnClickedSelectAll() {
  const Qt::CheckState state = m_pSelectAll->isChecked() ? Qt::Checked : Qt::Unchecked;
  for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) SetCheckRecursive(m_pTree->topLevelItem(i), state);
  for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) UpdateTreeListGroupData(m_pTree->topLevelItem(i));
  m_pTree->viewport()->update();
  ShowKeepEncrypted();
}

void CDlgMultiConvert::OnBnClickedExpand() {
  for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) m_pTree->topLevelItem(i)->setExpanded(m_pExpand->isChecked());
}

void CDlgMultiConvert::OnBnClickedKeepEncrypted() {
  CSetting::GetInstance()->SetKeepEncrypted(m_pKeepEncrypted->isChecked());
}

void CDlgMultiConvert::OnBnClickedMode(int id) {
  switch (id) {
    case kConvertFormat:
      // m_bMergeGroup is left as it was, since m_bConvertFormat outranks it wherever the mode is
      // evaluated.
      m_bConvertFormat = 1;
      break;
    case kMergeGroup:
      m_bConvertFormat = 0;
      m_bMergeGroup = 1;
      break;
    case kMergeByTime:
    case kMergeByOrder:
      m_bConvertFormat = 0;
      m_bMergeGroup = 0;
      m_nMergeMode = id == kMergeByTime ? 0 : 1;
      break;
    default:
      return;
  }
  ShowProgressBar();
}

void CDlgMultiConvert::ShowProgressBar() { m_pProgress->setVisible(IsMergeAll()); }

bool CDlgMultiConvert::IsShowKeepEncrytped() const {
  for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = m_pTree->topLevelItem(i);
    if (!Checked(row)) continue;
    const ST_GroupInfo* g = RecordOf(row);
    if (!g) continue;
    // One file with this flag bit in a checked group is enough. The check boxes of the single
    // channels play no part.
    for (int f = 0; f < g->item.nCount; ++f)
      if (g->item.nFlags[f] & 2) return true;
  }
  return false;
}

void CDlgMultiConvert::ShowKeepEncrypted() { m_pKeepEncrypted->setVisible(IsShowKeepEncrytped()); }

QTreeWidgetItem* CDlgMultiConvert::GroupRowAt(int pos) const {
  return pos >= 0 && pos < m_pTree->topLevelItemCount() ? m_pTree->topLevelItem(pos) : nullptr;
}

// Maps a group row to its record by the stored position and gives null when that is out of range.
// The pointer leads into m_mapGroup and is used after the lock is released, so it holds only while
// the records stay in place.
const ST_GroupInfo* CDlgMultiConvert::RecordOf(const QTreeWidgetItem* groupRow) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const int pos = groupRow->data(0, kRoleData).toInt();
  return pos >= 0 && pos < static_cast<int>(m_mapGroupByTime.size()) ? m_mapGroupByTime[pos].second : nullptr;
}

const ST_GroupInfo* CDlgMultiConvert::RecordOfFile(const std::string& path) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  auto it = m_mapGroupByFile.find(path);
  return it == m_mapGroupByFile.end() ? nullptr : it->second;
}

int CDlgMultiConvert::RecordIndexOf(const ST_GroupInfo* record) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (size_t i = 0; i < m_mapGroupByTime.size(); ++i)
    if (m_mapGroupByTime[i].second == record) return static_cast<int>(i);
  return -1;
}

// Takes a snapshot in which index i is the record at position i of the time order, the same number
// that group rows carry. Records without files are included as well, because leaving them out
// would shift the indexes of those behind them.
std::vector<ConvertRecord> CDlgMultiConvert::Records() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::vector<ConvertRecord> records;
  for (const auto& [key, g] : m_mapGroupByTime) {
    ConvertRecord r;
    r.begin = RecordBegin(*g);
    r.end = RecordEnd(*g);
    r.nFileType = g->item.nCount > 0 ? g->item.nFlags[0] : 0;
    for (int i = 0; i < g->item.nCount; ++i) r.files.push_back({g->item.nChannels[i], g->item.szFiles[i]});
    if (!r.files.empty()) r.folder = std::filesystem::path(r.files[0].path).parent_path().string();
    records.push_back(std::move(r));
  }
  return records;
}

// Opens an editor for the cells a user may change: begin and end of any group row, and the audio
// channel of a checked one. The drop-down offers the channels checked at this moment, so the
// choices are rebuilt at each click.
void CDlgMultiConvert::OnCellSelected(QTreeWidgetItem* item, int column) {
  if (!item) return;
  if (Kind(item) != kGroupRow) return;
  if (column == kColBegin || column == kColEnd) {
    m_pTree->setCurrentItem(item, column);
    m_pTree->editItem(item, column);
  } else if (column == kColAudio && Checked(item)) {
    QStringList choices;
    for (int i = 0; i < item->childCount(); ++i)
      if (Checked(item->child(i))) choices << item->child(i)->text(kColName);
    item->setData(0, kRoleChoices, choices.join('|'));
    m_pTree->setCurrentItem(item, column);
    m_pTree->editItem(item, column);
  }
}

void CDlgMultiConvert::OnCellEditEnded(QTreeWidgetItem* item, int column) {
  if (!item || Kind(item) != kGroupRow) return;
  if (column == kColBegin || column == kColEnd) {
    // The file rows are brought in line with the new range first, since the sizes and times
    // computed next are summed over them.
    AdjustTreeListFileItems(item, column);
    UpdateTreeListGroupData(item);
  }
}

// Handles a toggle of a single row. Children are not changed along with it; select-all is what
// goes through the whole tree.
void CDlgMultiConvert::OnCheckChanged(QTreeWidgetItem* item) {
  const QSignalBlocker block(m_pTree);
  item->setData(0, kRoleChecked, item->checkState(0));
  QTreeWidgetItem* group = item;
  while (group->parent()) group = group->parent();
  // A channel that has just been unchecked can no longer supply the audio. Emptying the cell lets
  // UpdateTreeListGroupData below put in the first channel still checked.
  if (Kind(item) == kChannelRow && !Checked(item) && group->text(kColAudio) == item->text(kColName))
    group->setText(kColAudio, QString());
  ShowKeepEncrypted();
  UpdateTreeListGroupData(group);
}

// Recomputes everything derived in one group from its begin and end cells, which are the source of
// the range. Each file shows the part of its record inside the range, channels add up their files,
// and the group adds up its checked channels. An unchecked group loses its audio channel, and a
// checked one without any gets its first checked channel.
void CDlgMultiConvert::UpdateTreeListGroupData(QTreeWidgetItem* group) {
  if (!group || Kind(group) != kGroupRow) return;
  const QSignalBlocker block(m_pTree);
  if (!Checked(group)) group->setText(kColAudio, QString());
  const int64_t b = ParseTime(group->text(kColBegin)), e = ParseTime(group->text(kColEnd));
  group->setText(kColDuration, DurationText(e - b));
  int64_t groupSize = 0;
  for (int c = 0; c < group->childCount(); ++c) {
    QTreeWidgetItem* channel = group->child(c);
    int64_t channelSize = 0;
    for (int f = 0; f < channel->childCount(); ++f) {
      QTreeWidgetItem* file = channel->child(f);
      const std::string path = file->text(kColName).toStdString();
      const ST_GroupInfo* rec = RecordOfFile(path);
      if (!rec) continue;
      const int64_t rb = RecordBegin(*rec), re = RecordEnd(*rec);
      // A record that merely touches the range still counts, with a duration of 0.
      // AdjustTreeListFileItems applies the same bounds when it drops files, so both tests must
      // stay alike.
      if (re < b || rb > e) continue;
      const int64_t pb = std::max(b, rb), pe = std::min(e, re);
      const auto whole = static_cast<int64_t>(::GetRecordFileSize(path));
      // The size is estimated in proportion to time. A file of 1000 bytes covering 100 seconds,
      // with 50 of them in the range, counts 1000 * 50 / 100 = 500 bytes. Multiplying first
      // matters because 50 / 100 would be 0 in whole numbers. A record without length counts in
      // full, which also avoids dividing by zero.
      const int64_t size = re > rb ? whole * (pe - pb) / (re - rb) : whole;
      file->setText(kColSize, SizeText(size));
      file->setText(kColDuration, DurationText(pe - pb));
      file->setText(kColBegin, TimeText(pb));
      file->setText(kColEnd, TimeText(pe));
      file->setData(kColSize, kRoleData, QVariant::fromValue<qlonglong>(size));
      channelSize += size;
    }
    channel->setText(kColSize, SizeText(channelSize));
    if (Checked(channel)) groupSize += channelSize;
  }
  group->setText(kColSize, SizeText(groupSize));
  if (group->text(kColAudio).isEmpty() && Checked(group))
    for (int c = 0; c < group->childCount(); ++c)
      if (Checked(group->child(c))) {
        group->setText(kColAudio, group->child(c)->text(kColName));
        break;
      }
}

// Makes the file rows match an edited range: files outside it are removed, then neighbouring
// records are added until the range is covered or no further neighbour is found. A range that
// reaches beyond the last record found is cut back to it.
void CDlgMultiConvert::AdjustTreeListFileItems(QTreeWidgetItem* group, int column) {
  const ST_GroupInfo* g = RecordOf(group);
  if (!g) return;
  const QSignalBlocker block(m_pTree);
  const int64_t b = ParseTime(group->text(kColBegin)), e = ParseTime(group->text(kColEnd));
  // An empty or reversed range is refused. Only the edited cell is reset, to the record's own
  // time, and the file rows stay untouched.
  if (b >= e) {
    group->setText(column, TimeText(column == kColBegin ? RecordBegin(*g) : RecordEnd(*g)));
    GetLogFile()->WriteLog(kLogError, "CDlgMultiConvert::AdjustTreeListFileItems: [%s-%d] tmRangeBegin >= tmRangeEnd",
                           group->text(kColName).toStdString().c_str(), column);
    return;
  }
  for (int c = 0; c < group->childCount(); ++c) {
    QTreeWidgetItem* channel = group->child(c);
    // Runs backwards because taking out a child moves the later ones down. takeChild hands over
    // ownership, so the row is deleted here.
    for (int f = channel->childCount() - 1; f >= 0; --f) {
      const ST_GroupInfo* rec = RecordOfFile(channel->child(f)->text(kColName).toStdString());
      if (!rec || RecordEnd(*rec) < b || RecordBegin(*rec) > e) delete channel->takeChild(f);
    }
  }
  const std::vector<ConvertRecord> records = Records();
  const std::vector<int> order = TimeOrder(records);
  const int self = RecordIndexOf(g);
  auto addFiles = [&](int r, bool front) {
    for (const ConvertRecord::File& file : records[r].files) AddFileRow(group, file.channel, file.path, front);
  };
  if (b < RecordBegin(*g)) {
    int cur = self, earliest = self;
    // Walks back one record at a time. With a record from 10:00 to 11:00, a begin of 08:30 and one
    // earlier record starting at 09:00, the first step adds that record's files. The next search
    // finds nothing, and the begin cell is set to 09:00 below.
    while (b < records[cur].begin) {
      const int prev = FindPrevGroup(records, order, cur);
      if (prev < 0) break;
      // Earlier files go in front so that the rows of a channel stay in time order. The walk
      // towards later records appends for the same reason.
      addFiles(prev, true);
      earliest = cur = prev;
    }
    if (b < records[earliest].begin) {
      group->setText(kColBegin, TimeText(records[earliest].begin));
      GetLogFile()->WriteLog(kLogError, "CDlgMultiConvert::AdjustTreeListFileItems: [%s] begin-time out of range",
                             group->text(kColName).toStdString().c_str());
    }
  }
  if (e > RecordEnd(*g)) {
    int cur = self, latest = self;
    // Mirrors the walk above for the end: it continues while the wanted end lies behind the
    // current record, and cuts the cell back to the last end reached.
    while (e > records[cur].end) {
      const int next = FindNextGroup(records, order, cur);
      if (next < 0) break;
      addFiles(next, false);
      latest = cur = next;
    }
    if (e > records[latest].end) {
      group->setText(kColEnd, TimeText(records[latest].end));
      GetLogFile()->WriteLog(kLogError, "CDlgMultiConvert::AdjustTreeListFileItems: [%s] end-time out of range",
                             group->text(kColName).toStdString().c_str());
    }
  }
}

// Shows progress in percent. Outside format conversion the group row takes the value directly. In
// format conversion each channel reports by itself and the group shows the average of its checked
// channels, so 50 and 100 give 75.00%. A value of 0 or less leaves the cell empty.
void CDlgMultiConvert::SetGroupProgress(int groupPos, int channel, double percent) {
  QTreeWidgetItem* group = GroupRowAt(groupPos);
  if (!group) return;
  const QSignalBlocker block(m_pTree);
  auto text = [](double p) { return p <= 0 ? QString() : QString::asprintf("%.02f%%", std::min(p, 100.0)); };
  if (!m_bConvertFormat) {
    group->setText(kColProgress, text(percent));
    return;
  }
  double sum = 0;
  int checked = 0;
  for (int c = 0; c < group->childCount(); ++c) {
    QTreeWidgetItem* ch = group->child(c);
    if (ch->data(0, kRoleData).toInt() == channel) {
      ch->setText(kColProgress, text(percent));
      // Kept as a whole number scaled by 10000, so 25.5 is stored as 255000. The average is built
      // from this, not from the rounded text.
      ch->setData(kColProgress, kRolePercent, static_cast<int>(std::min(percent, 100.0) * 10000));
    }
    if (Checked(ch)) {
      sum += ch->data(kColProgress, kRolePercent).toInt() / 10000.0;
      ++checked;
    }
  }
  group->setText(kColProgress, text(checked ? sum / checked : 0));
}

// Reads the tree and the drop-downs into m_vecRange and returns false if no job results, in which
// case OnOK starts nothing. Progress left from an earlier run is wiped on all rows, also on those
// not checked.
bool CDlgMultiConvert::BuildConvertRanges() {
  m_vecRange.clear();
  m_nOutputQuality = m_pQuality->currentIndex() + 1;
  m_nOutputFormat = m_pFormat->currentIndex() == 1 ? 1 : 0;
  std::vector<ConvertSelection> selections;
  {
    const QSignalBlocker block(m_pTree);
    for (int pos = 0; pos < m_pTree->topLevelItemCount(); ++pos) {
      QTreeWidgetItem* row = m_pTree->topLevelItem(pos);
      row->setText(kColProgress, QString());
      for (int c = 0; c < row->childCount(); ++c) {
        row->child(c)->setText(kColProgress, QString());
        row->child(c)->setData(kColProgress, kRolePercent, 0);
      }
      if (!Checked(row)) continue;
      ConvertSelection sel;
      sel.record = row->data(0, kRoleData).toInt();
      sel.begin = ParseTime(row->text(kColBegin));
      sel.end = ParseTime(row->text(kColEnd));
      for (int c = 0; c < row->childCount(); ++c) {
        QTreeWidgetItem* ch = row->child(c);
        if (!Checked(ch)) continue;
        sel.channels.push_back(ch->data(0, kRoleData).toInt());
        // The audio channel is found by its caption. An empty audio cell matches no channel row,
        // and sel.audioChannel then keeps its initial value.
        if (ch->text(kColName) == row->text(kColAudio)) sel.audioChannel = sel.channels.back();
      }
      selections.push_back(std::move(sel));
    }
  }
  const ConvertMode mode = m_bConvertFormat    ? ConvertMode::kConvertFormat
                           : m_bMergeGroup     ? ConvertMode::kMergeGroupFiles
                           : m_nMergeMode == 0 ? ConvertMode::kMergeAllByTime
                                               : ConvertMode::kMergeAllByOrder;
  // The qualified name is needed because the member function of the same name hides the one in the
  // namespace.
  m_vecRange = lunoq::convert::BuildConvertRanges(Records(), selections, mode);
  return !m_vecRange.empty();
}

void CDlgMultiConvert::OnOK() {
  // The start button stays enabled during a run and serves as the stop button, so the same click
  // asks for confirmation instead of starting a second run.
  if (m_bConverting) {
    if (AskLangText(this, 10055, MB_OKCANCEL) == IDOK) StopConvert();
    return;
  }
  if (BuildConvertRanges()) StartConvert();
}

// Locks the controls, changes the start button's caption and launches the jobs by one of the two
// routes. A failed launch undoes all of that. DoSingleConvert reports most of its failures itself,
// while for the worker run the message is shown here.
bool CDlgMultiConvert::StartConvert() {
  m_pElapsedTimer->start();
  m_startTick.start();
  GetLogFile()->WriteLog(kLogInfo, "CDlgMultiConvert::StartConvert: BEGIN");
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_outputs.clear();
  }
  m_leftOutLines.clear();
  EnableControls(false);
  m_pStart->SetText(LangText(11060));
  if (IsMergeAll()) {
    m_bConverting = DoSingleConvert() ? 1 : 0;
    if (!m_bConverting) {
      m_pElapsedTimer->stop();
      EnableControls(true);
      m_pStart->SetText(LangText(11059));
    }
  } else {
    CSetting* setting = CSetting::GetInstance();
    WorkerRunSettings settings;
    settings.pluginName = ConvertHost()->GetPluginName();
    settings.maxIFrame = setting->GetMaxIFrame();
    settings.keepEncrypted = setting->IsKeepEncrypted() ? 1 : 0;
    settings.outputQuality = m_nOutputQuality;
    settings.outputFormat = m_nOutputFormat;
    settings.autoSplitByFps = setting->IsAutoSplitByFps() ? 1 : 0;
    settings.fpsThreshold = setting->GetAutoSplitByFpsThreshold();
    settings.twoFrameDiffTime = std::max(setting->GetTwoFrameDiffTime(), 0);
    settings.mute = m_pMute->isChecked();
    settings.videoConvert = setting->GetVideoConvert() != 0;
    settings.settingsFile = setting->GetConfigDir() + CSetting::kIniName;
    if (settings.videoConvert)
      setting->GetVideoParam(settings.videoParam, settings.saturation, settings.hue, settings.brightness,
                             settings.contrast);
    // Each password is cut at the field's size, so an entry that fills its field without a closing
    // zero is not read past its end.
    for (const ST_AuthPasswordEntry& p : setting->CopyAuthPasswords())
      settings.passwords.emplace_back(p.text, strnlen(p.text, sizeof(p.text)));
    const std::string folder = MakeTimestampedOutputFolder(setting->m_strOutputPath, std::time(nullptr));
    const std::vector<ConvertRecord> records = Records();
    const std::string ext = m_nOutputFormat == 1 ? ".mp4" : ".avi";
    // Names the output of one job when the worker run asks for it. Folder, records and extension
    // are captured by value, so a call does not depend on the tree or the record tables. An empty
    // result means that no valid folder, group or file was found.
    auto outputPath = [this, folder, records, ext](const ConvertRange& job, size_t) -> std::string {
      if (folder.empty() || job.nGroupPos < 0 || job.nGroupPos >= static_cast<int>(job.groups.size())) return {};
      const ConvertGroup& g = job.groups[job.nGroupPos];
      if (g.nIndex < 0 || g.nIndex >= static_cast<int>(records.size()) || g.files.empty()) return {};
      const ConvertRecord& rec = records[g.nIndex];
      // The folder number matches the row's caption: record index 0 writes to Group1.
      const std::string groupFolder = folder + "Group" + std::to_string(g.nIndex + 1) + "/";
      std::error_code ec;
      std::filesystem::create_directories(groupFolder, ec);
      // The file that supplies the audio also lends its channel and type to the output name. The
      // clamp covers an index outside the list, and the test for empty files above keeps the upper
      // bound from going below 0.
      const int a = std::clamp(AudioFileIndex(job), 0, static_cast<int>(g.files.size()) - 1);
      const ConvertFile& f = g.files[a];
      std::string path = MakeGroupOutputPath(groupFolder, SecondsTime(rec.begin), SecondsTime(rec.end), f.path,
                                             f.nFileType, f.nChannel, ext);
      if (path.empty())
        GetLogFile()->WriteLog(
            kLogError, "CDlgMultiConvert::StartConvertThread: [Group%d] MakeGroupOutputFilePath fail", g.nIndex);
      // m_outputs is shared, so it is changed under the lock here, as it is in the other places
      // that write to it.
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      m_outputs.push_back(path);
      return path;
    };
    m_bConverting = m_workerRun->Start(m_vecRange, settings, outputPath,
                                       [this](const lunoq::convert::WorkerMessage& m) { WorkerMessage(m); })
                        ? 1
                        : 0;
    if (m_bConverting) {
      m_pPollTimer->start();
    } else {
      m_pElapsedTimer->stop();
      EnableControls(true);
      m_pStart->SetText(LangText(11059));
      AskLangText(this, 11081, MB_OK);
    }
  }
  GetLogFile()->WriteLog(kLogInfo, "CDlgMultiConvert::StartConvert: END");
  return m_bConverting != 0;
}

void CDlgMultiConvert::WorkerMessage(const lunoq::convert::WorkerMessage& m) {
  // Group and channel travel packed in one number, the group in the upper 16 bits: 0x00020003
  // means group 2, channel 3. The casts keep the sign, so 0xFFFF becomes -1, for which GroupRowAt
  // finds no row.
  const int group = static_cast<int16_t>((m.user >> 16) & 0xFFFF);
  const int channel = static_cast<int16_t>(m.user & 0xFFFF);
  if (m.type == lunoq::convert::kLeftOutMessage) {
    WorkerLeftOut(group, lunoq::convert::LeftOutSegment(m.value), lunoq::convert::LeftOutChannel(m.value));
  } else if (m.type == 1) {
    if (m.value == 0) {
      SetGroupProgress(group, channel, 100);
    } else if (QTreeWidgetItem* row = GroupRowAt(group)) {
      // Shown failed; the run goes on with the other jobs.
      const QSignalBlocker block(m_pTree);
      row->setText(kColProgress, LangText(11094));
    }
  } else if (m.type == 3) {
    // Progress arrives in ten-thousandths, so a value of 2500 is shown as 25.00%.
    SetGroupProgress(group, channel, m.value / 10000.0 * 100.0);
  }
}

// A worker's recording that did not open: logged now, told with the run's end.
void CDlgMultiConvert::WorkerLeftOut(int group, int segment, int channel) {
  // The job the worker ran is the one its group names; its segments are the job's groups in order.
  std::string path;
  for (const ConvertRange& job : m_vecRange) {
    if (job.nGroupPos < 0 || job.nGroupPos >= static_cast<int>(job.groups.size()) ||
        job.groups[job.nGroupPos].nIndex != group || segment >= static_cast<int>(job.groups.size()))
      continue;
    for (const ConvertFile& f : job.groups[static_cast<size_t>(segment)].files)
      if (f.nChannel == channel) path = f.path;
    break;
  }
  GetLogFile()->WriteLog(kLogError, "CDlgMultiConvert::WorkerMessage: [Group%d] channel %d (%s) left out, it does not open",
                         group + 1, channel + 1, path.c_str());
  m_leftOutLines << LeftOutLine(channel, path);
}

void CDlgMultiConvert::RunFinished() {
  // The count is read before StopConvert stops the run. StopConvert in turn comes before the
  // message box, so the poll timer is already off while the box is open and the end is not
  // reported twice.
  const int failed = m_workerRun->Failed();
  StopConvert();
  QString text = LangText(failed ? 11094 : 11082);
  if (!m_leftOutLines.isEmpty()) text += QStringLiteral("\n") + m_leftOutLines.join(QStringLiteral("\n"));
  lunoq::ui::ShowMessageBox(this, text, QString(), failed || !m_leftOutLines.isEmpty() ? MB_OK | MB_ICONWARNING : MB_OK);
}

// Opens every group of every job as a segment of one convertor and starts it towards a single
// output file. A group that does not open is logged and skipped; the conversion fails only if none
// opens, no output path could be made or the start itself fails. A false return leaves it to
// StartConvert to unlock the controls.
bool CDlgMultiConvert::DoSingleConvert() {
  CSetting* setting = CSetting::GetInstance();
  char plugin[48] = {};
  HostPluginName(plugin);
  m_pProgress->setValue(0);
  GetLogFile()->WriteLog(kLogInfo, "CDlgMultiConvert::DoSingleConvert: converttotal=%zu", m_vecRange.size());
  if (m_mapGroup.empty()) return false;
  m_convertorMulti->CloseMultiConvert();
  m_strMultiOutput.clear();
  int opened = 0;
  for (const ConvertRange& job : m_vecRange)
    for (const ConvertGroup& group : job.groups) {
      char files[16][260] = {};
      int channels[16] = {}, begins[16] = {}, ends[16] = {};
      int count = 0;
      for (const ConvertFile& f : group.files) {
        // The fixed arrays hold sixteen files. The loop also ends at the first path that
        // CopyToField refuses, so the files behind it are not taken either.
        if (count == 16 || !lunoq::CopyToField(files[count], f.path)) break;
        channels[count] = f.nChannel;
        ComputeFileOffsets(f.begin, f.end, group.begin, group.end, &begins[count], &ends[count]);
        ++count;
      }
      // The output is named after the first group that has files, even if that group later fails
      // to open. If no path could be made, the next group tries again.
      if (m_strMultiOutput.empty() && count > 0) {
        const std::string folder = MakeTimestampedOutputFolder(setting->m_strOutputPath, std::time(nullptr));
        m_strMultiOutput =
            folder.empty()
                ? std::string()
                : MakeGroupOutputPath(folder, SecondsTime(group.begin), SecondsTime(group.end), files[0],
                                      group.files[0].nFileType, channels[0], m_nOutputFormat == 1 ? ".mp4" : ".avi");
      }
      if (count > 1 && setting->IsSortByChannel()) {
        // Ascending channels; of two files of one channel the later stays.
        std::map<int, int> byChannel;
        // A later file overwrites an earlier one of the same channel: channels 3, 1, 3 become 1 ->
        // file 1 and 3 -> file 2, leaving two files in ascending order. All four arrays are then
        // rearranged together, since they belong to each other by index.
        for (int i = 0; i < count; ++i) byChannel[channels[i]] = i;
        char sortedFiles[16][260] = {};
        int sortedChannels[16] = {}, sortedBegins[16] = {}, sortedEnds[16] = {};
        int n = 0;
        for (const auto& [ch, i] : byChannel) {
          std::memcpy(sortedFiles[n], files[i], 260);
          sortedChannels[n] = ch;
          sortedBegins[n] = begins[i];
          sortedEnds[n] = ends[i];
          ++n;
        }
        std::memcpy(files, sortedFiles, sizeof(files));
        std::memcpy(channels, sortedChannels, sizeof(channels));
        std::memcpy(begins, sortedBegins, sizeof(begins));
        std::memcpy(ends, sortedEnds, sizeof(ends));
        count = n;
      }
      GetLogFile()->WriteLog(kLogInfo, "CDlgMultiConvert::OpenConvertMultiFiles: [Group%d] nFileNum=%d", group.nIndex,
                             count);
      if (count == 0) continue;
      int widths[16] = {}, heights[16] = {}, segment = -1;
      const int r = m_convertorMulti->OpenMultiConvert(plugin, files, channels, count, m_nOutputFormat == 1 ? 1 : 0, 0,
                                                       widths, heights, setting->GetMaxIFrame(), &segment);
      if (r != 0) {
        GetLogFile()->WriteLog(kLogError, "CDlgMultiConvert::OpenMultiConvert: OpenRecordFile(%d) failed",
                               group.nIndex);
        continue;
      }
      // The offsets apply to the segment number just returned and must be in the same file order
      // as the arrays passed to the open call.
      m_convertorMulti->MultiConvertSetRanges(segment, begins, ends);
      ++opened;
    }
  if (opened == 0 || m_strMultiOutput.empty()) {
    GetLogFile()->WriteLog(kLogError, "CDlgMultiConvert::DoSingleConvert: %s",
                           opened == 0 ? "no group opened" : "no output path");
    m_convertorMulti->CloseMultiConvert();
    AskLangText(this, 11081, MB_OK);
    return false;
  }
  // The channels that do not open are told before the others convert.
  TellLeftOut(this, "CDlgMultiConvert::DoSingleConvert", m_convertorMulti->LeftOut());
  m_convertorMulti->MultiConvertSetKeepEncrypted(setting->IsKeepEncrypted() ? 1 : 0);
  m_convertorMulti->MultiConvertSetOutputQuality(m_nOutputQuality);
  m_convertorMulti->SetConvertMultiCallBack(reinterpret_cast<void*>(static_cast<intptr_t>(kMergedUser)),
                                            &MergedCallback);
  if (setting->IsAutoSplitByFps())
    m_convertorMulti->SetMultiConvertAutoSplitByFps(setting->GetAutoSplitByFpsThreshold());
  GetLogFile()->WriteLog(kLogInfo, "CDlgMultiConvert::DoSingleConvert: m_ConvertorMulti.StartW(%s)",
                         m_strMultiOutput.c_str());
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_outputs.push_back(m_strMultiOutput);
  }
  if (m_convertorMulti->StartMultiConvert(m_strMultiOutput.c_str())) return true;
  // The reason is fetched before the job is closed, as OnConvertMsg also does.
  const std::string reason = m_convertorMulti->FailureText();
  m_convertorMulti->CloseMultiConvert();
  GetLogFile()->WriteLog(kLogError, "CDlgMultiConvert::DoSingleConvert: the start failed: %s", reason.c_str());
  lunoq::ui::ShowMessageBox(
      this, reason.empty() ? LangText(11094) + "(" + LangText(11081) + ")" : FailureMessage(reason), QString(), MB_OK);
  return false;
}

// Receives what MergedCallback posted and frees it on every way out, since the unique_ptr owns it
// from the first line.
intptr_t CDlgMultiConvert::OnConvertMsg(uintptr_t, intptr_t lParam) {
  std::unique_ptr<ST_MultiConvertMsgParam> param(reinterpret_cast<ST_MultiConvertMsgParam*>(lParam));
  if (!param) return 0;
  // Upper bits of 0xFFFF mark the merged job. Any other value is a packed group and channel and
  // takes the same path as the worker messages.
  if ((static_cast<uint32_t>(param->user) >> 16) != 0xFFFF) {
    WorkerMessage({param->type, param->value, param->user});
    return 0;
  }
  if (param->type == 1) {
    // The end of a job that was already stopped may still be waiting in the queue. Without this
    // test it would show a result for a run the user has ended.
    if (!m_bConverting) return 0;
    // Asked before the stop, which closes the job.
    const std::string reason = param->value == 0 ? std::string() : m_convertorMulti->FailureText();
    StopConvert();
    if (param->value == 0) m_pProgress->setValue(10000);
    if (param->value == 0) AskLangText(this, 11082, MB_OK);
    else lunoq::ui::ShowMessageBox(this, FailureMessage(reason), QString(), MB_OK);
  } else if (param->type == 3 && m_bConverting) {
    const int v = std::clamp(param->value, 0, 10000);
    if (v != m_pProgress->value()) m_pProgress->setValue(v);
  }
  return 0;
}

void CDlgMultiConvert::OnTimer(int id) {
  if (id == kElapsedTimer) {
    m_pElapsed->setText(ElapsedText(m_startTick.isValid() ? m_startTick.elapsed() / 1000 : 0));
  } else if (id == kPollTimer && m_workerRun) {
    m_workerRun->Poll();
    // StopConvert clears m_bConverting and stops this timer, so the end of a run is handled once.
    if (m_bConverting && !m_workerRun->IsConverting()) RunFinished();
  }
}

QString CDlgMultiConvert::ElapsedText(int64_t s) {
  if (s < 0) s = 0;
  // Days appear only when there are any: 90061 seconds are 1 day and 3661 seconds, shown as "1
  // 01:01:01".
  const int64_t d = s / 86400, r = s % 86400;
  const int h = static_cast<int>(r / 3600), m = static_cast<int>(r % 3600 / 60), sec = static_cast<int>(r % 60);
  return d == 0 ? QString::asprintf("%02d:%02d:%02d", h, m, sec)
                : QString::asprintf("%lld %02d:%02d:%02d", static_cast<long long>(d), h, m, sec);
}

// Ends a run by whichever route it took. Without a run it only puts the controls back, so it does
// no harm if the run ended while the user was still being asked.
void CDlgMultiConvert::StopConvert() {
  if (m_bConverting) {
    // Cleared first, so that messages still arriving from the merged job are ignored.
    m_bConverting = 0;
    m_pElapsedTimer->stop();
    GetLogFile()->WriteLog(kLogInfo, "CDlgMultiConvert::StopConvert: BEGIN");
    // This gives the same answer as at the start because the mode buttons are disabled while a run
    // is on.
    if (IsMergeAll()) {
      m_convertorMulti.End();
    } else {
      m_pPollTimer->stop();
      // Withdraws every slot; the wait for workers and the start thread is bounded.
      m_workerRun->Stop();
    }
  }
  EnableControls(true);
  m_pStart->SetText(LangText(11059));
  GetLogFile()->WriteLog(kLogInfo, "CDlgMultiConvert::StopConvert: END");
}

// The start, cancel and expand controls are left out on purpose of the lock: start must stay
// usable for stopping, cancel for closing, and expanding rows changes nothing in the jobs.
void CDlgMultiConvert::EnableControls(bool enable) {
  m_pTree->setEnabled(enable);
  for (QWidget* w : std::initializer_list<QWidget*>{
           m_pMute, m_pOutput, m_pBrowse, m_pOpen, m_pSelectAll, m_pKeepEncrypted, m_pXml, m_pModes[0], m_pModes[1],
           m_pModes[2], m_pModes[3], m_pFormatLabel, m_pFormat, m_pQualityLabel, m_pQuality})
    w->setEnabled(enable);
}

void CDlgMultiConvert::OnCancel() {
  if (m_bConverting) {
    // Declining keeps both the run and the dialog. On agreement the run is stopped before the
    // dialog closes.
    if (AskLangText(this, 11113, MB_OKCANCEL) != IDOK) return;
    StopConvert();
  }
  CDlgPopupBase::reject();
}

void CDlgMultiConvert::OnBnClickedBrowse() {
  CSetting* setting = CSetting::GetInstance();
  std::string folder = ConvertHost()->BrowseFolder(this, setting->m_strOutputPath);
  // An empty result leaves the present folder as it is.
  if (folder.empty()) return;
  // The stored path ends in a slash, which is added only if the chosen folder lacks it.
  if (folder.back() != '/') folder += '/';
  m_pOutput->setText(QString::fromStdString(folder));
  setting->SetOutputPath(folder);
}

void CDlgMultiConvert::OnBnClickedOpen() {
  // Override cursors are stacked, so each set needs its matching restore, or the wait cursor would
  // remain for the whole application.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ConvertHost()->ShowInFileManager(CSetting::GetInstance()->m_strOutputPath, false);
  QApplication::restoreOverrideCursor();
}
