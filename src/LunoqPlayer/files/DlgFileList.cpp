/*
 * Shows recording groups in three views that share one widget area, a tree, a flat file list and a
 * group list, and runs the commands chosen on them. SetGroupList keeps a pointer to the caller's
 * vector and fills m_fileIndex and m_groupIndex, which map a list row to its group and file. The
 * two flat lists fetch their cells through these tables on demand and sorting reorders just the
 * tables, while the tree holds its own copies of texts and indices. Double clicks and menu
 * commands turn rows back into indices, then send a message to the main window or call m_pActions.
 * Copying runs on a worker thread inside CFileCopyJob, and its callbacks queue their work back to
 * the widget's thread.
 */
#include "LunoqPlayer/files/DlgFileList.h"

#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/services/TextHelpers.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "playcore/EngineApi.h"
#include "LunoqPlayer/services/RecordColor.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

constexpr int kTextLoading = 70005;
constexpr int kTextCopying = 70006;
constexpr int kTextPtsExportFailed = 64066;  // the frame-time export failed
constexpr int kTextNotShown = 10622;         // the file manager could not show the file
constexpr uint32_t kAlternateTreeBk = 0xF9F5F2;  // RGB(242, 245, 249) as COLORREF
constexpr uint32_t kTreeFileBk = 0xFFE9D3;       // RGB(211, 233, 255)
// Kinds sent with WM_FILE_LIST_PLAY. They decide how the second parameter is read: a group index,
// a packed group and file pair, or a pointer to a record.
constexpr uintptr_t kPlayGroup = 1021, kPlayFile = 1036, kPlayRecord = 1037;
constexpr int kSwitchToVideo = 1114;

// A COLORREF keeps red in its lowest byte, the reverse of 0xRRGGBB. For 0xF9F5F2 the shifts give
// red 0xF2 = 242, green 0xF5 = 245 and blue 0xF9 = 249.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// lstat does not follow links, so a dangling symbolic link still counts as an occupied name. Any
// lstat failure counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The order of two rows' texts: shorter first, then by characters.
int CompareTexts(const QString& a, const QString& b) {
  // Comparing lengths first puts plain numbers in numeric order without padding: "9" comes before
  // "10", which a pure character comparison would reverse.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return QString::compare(a, b, Qt::CaseSensitive);
}

// Asks the desktop's file manager to open the folder with the file selected. The call blocks its
// thread for up to 2000 ms.
bool ShowItemsOverDBus(const QString& path) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
  // With no such service on the bus, or after the timeout, the reply is an error message, so the
  // caller can fall back to another way.
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

// ---- copy job -----------------------------------------------------------------------------

CFileCopyJob::CFileCopyJob(std::string folder, std::vector<std::string> sources)
    : m_strFolder(std::move(folder)), m_sources(std::move(sources)) {
  // Later code joins folder and name by plain concatenation, so the slash has to be there. An
  // empty folder stays empty rather than turning into the root directory.
  if (!m_strFolder.empty() && m_strFolder.back() != '/') m_strFolder += '/';
}

// The worker's lambda uses this, and destroying a std::thread that is still joinable ends the
// program, so the thread is joined here. Cancel goes first so that the join need not sit through
// the rest of the list.
CFileCopyJob::~CFileCopyJob() {
  Cancel();
  if (m_thread.joinable()) m_thread.join();
}

// Both callbacks run on the worker thread, so they must not touch widgets directly. Start a job
// once: assigning over a thread that is still joinable calls std::terminate.
void CFileCopyJob::Start(Progress progress, std::function<void(const Result&)> done) {
  m_thread = std::thread([this, progress = std::move(progress), done = std::move(done)] {
    const Result result = Run(progress);
    // Set before the done callback runs. Wait can leave its loop at this point, but its join still
    // holds it until the callback has returned.
    m_bDone = true;
    if (done) done(result);
  });
}

// Polls in steps of 10 ms; a negative timeout waits without limit. A timeout of 25 is checked at
// 0, 10, 20 and 30, so it gives up after about 30 ms. Call it after Start, because the worker sets
// m_bDone, and not from the callbacks, because a thread cannot join itself.
bool CFileCopyJob::Wait(int timeoutMs) {
  for (int waited = 0; !m_bDone; waited += 10) {
    if (timeoutMs >= 0 && waited >= timeoutMs) return false;
    usleep(10000);
  }
  if (m_thread.joinable()) m_thread.join();
  return true;
}

// Finds a name that is neither on disk nor handed out earlier in this run. If "clip.avi" is
// occupied it tries "clip (2).avi", then "clip (3).avi".
std::string CFileCopyJob::FreeName(const std::string& folder, const std::string& name,
                                   const std::set<std::string>& taken) {
  // The extension starts at the last dot, so "a.b.avi" becomes "a.b (2).avi". A name whose only
  // dot comes first, such as ".notes", counts as all stem and becomes ".notes (2)".
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  std::string candidate = name;
  for (int n = 2; Exists(folder + candidate) || taken.count(candidate); ++n)
    candidate = stem + " (" + std::to_string(n) + ")" + ext;
  return candidate;
}

// Copies into target plus ".part" and gives the data its final name at the end. Returns false for
// a cancel as well as for an error; Run tells the two apart by m_bCancel.
bool CFileCopyJob::CopyOne(const std::string& source, const std::string& target) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const std::string partial = target + ".part";
  // O_EXCL refuses a ".part" file that is already there. The early return below then leaves that
  // file untouched, since this call did not create it.
  const int out = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  // The buffer is 1 << 20 = 1048576 bytes, kept on the heap. Cancel is tested once per block, so
  // it takes effect after at most one block of reading and writing.
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    if (m_bCancel) {
      ok = false;
      break;
    }
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came; going round again also tests for a
      // cancel.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may accept fewer bytes than offered, so the loop goes on from the first unwritten
    // byte. A result of 0 counts as failure, which keeps the loop from spinning forever.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    // The break after a failed write leaves just the inner loop; this one ends the reading too.
    if (!ok) break;
  }
  close(in);
  // Some file systems report a delayed write error only at close, so a failing close spoils the
  // copy.
  if (close(out) != 0) ok = false;
  // The final name appears only for a whole copy, and never over a file.
  if (ok && link(partial.c_str(), target.c_str()) != 0) ok = false;
  // After a successful link both names refer to the same data, and this drops the temporary one.
  // After a failure or cancel it removes the incomplete file.
  unlink(partial.c_str());
  return ok;
}

// Works through the sources in order, and one failed file does not stop the rest. After a cancel,
// the interrupted file and those not yet reached appear in neither copied nor failed.
CFileCopyJob::Result CFileCopyJob::Run(const Progress& progress) {
  Result result;
  std::set<std::string> taken;
  for (size_t i = 0; i < m_sources.size(); ++i) {
    if (m_bCancel) {
      result.cancelled = true;
      break;
    }
    const std::string& source = m_sources[i];
    // Reported before the file is copied, with an index counted from 0.
    if (progress) progress(i, m_sources.size(), source);
    const std::string name = FreeName(m_strFolder, FileName(source), taken);
    // The name stays reserved even if the copy fails. With "/a/x.avi" and "/b/x.avi" the second
    // becomes "x (2).avi" whether or not the first reached the disk.
    taken.insert(name);
    if (CopyOne(source, m_strFolder + name)) {
      result.copied.push_back(m_strFolder + name);
    } else if (m_bCancel) {
      // A cancelled file is not an error, so it is neither logged nor added to failed.
      result.cancelled = true;
      break;
    } else {
      GetLogFile()->WriteLog(kLogError, "CFileCopyJob::Run: cannot copy %s to %s", source.c_str(), m_strFolder.c_str());
      result.failed.push_back(source);
    }
  }
  return result;
}

// Keeps the recording's own extension: "/rec/a.avi" with folder "/out" gives "/out/a.avi.pts".
// Both slash kinds separate folders. A path without a separator, or with nothing after the last
// one, gives an empty result, which ExportPts takes as nothing to do.
std::string PtsExportPath(const std::string& recording, const std::string& folder) {
  const size_t slash = recording.find_last_of("/\\");
  if (slash == std::string::npos || slash + 1 >= recording.size()) return {};
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out += '/';
  return out + recording.substr(slash + 1) + ".pts";
}

// ---- the lists ----------------------------------------------------------------------------

CDlgFileList::CDlgFileList(QWidget* parent) : QWidget(parent) {
  // The tab index is passed to SelectView as the view number, so the order of the tabs must agree
  // with the kView constants.
  m_pTabs = new QTabBar(this);
  m_pTabs->addTab(LangText(11160));
  m_pTabs->addTab(LangText(10047));
  m_pTabs->addTab(LangText(10048));
  // Connected after the tabs are added, because the first addTab already emits currentChanged and
  // SelectView would then reach for lists that do not exist yet.
  connect(m_pTabs, &QTabBar::currentChanged, this, [this](int index) { SelectView(index); });

  m_pTree = new QTreeWidget(this);
  m_pTree->setColumnCount(6);
  m_pTree->setHeaderLabels({LangText(10046) + "/" + LangText(10004), LangText(10153), LangText(10156), LangText(10660),
                            LangText(11096), LangText(11100)});
  const int treeWidths[6] = {100, 186, 70, 70, 70, 500};
  for (int c = 0; c < 6; ++c) m_pTree->setColumnWidth(c, treeWidths[c]);
  m_pTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_pTree, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int column) { OnDblclkTreeItem(item, column); });
  connect(m_pTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = m_pTree->itemAt(at);
    if (!item) return;
    // Commands act on the selection, so a right click on an unselected row selects that row alone.
    // A click inside a selection keeps all of it.
    if (!item->isSelected()) {
      m_pTree->clearSelection();
      item->setSelected(true);
    }
    // An item with a parent is a file and gets the file menu; a top-level item is a group.
    ShowMenu(item->parent() != nullptr, m_pTree->viewport()->mapToGlobal(at));
  });
  // UpdateGroup restarts this single-shot timer, so a burst of group updates ends in one repaint
  // after the last of them.
  m_pTreeRepaint = new QTimer(this);
  m_pTreeRepaint->setSingleShot(true);
  m_pTreeRepaint->setInterval(kTreeRepaintTimerMs);
  connect(m_pTreeRepaint, &QTimer::timeout, this, [this] { m_pTree->viewport()->update(); });

  m_pFileList = new CVirtualListCtrl(this);
  m_pGroupList = new CVirtualListCtrl(this);
  // Column order must match the cases in FileCellText. The 0 is a placeholder, since column 0 is
  // titled "#" instead of by a text id.
  const int fileHeaders[8] = {0, 10153, 10156, 10004, 10046, 11096, 10660, 11100};
  const int fileWidths[8] = {40, 190, 80, 80, 80, 80, 80, 500};
  for (int c = 0; c < 8; ++c) m_pFileList->InsertColumn(c, c ? LangText(fileHeaders[c]) : "#", HDF_LEFT, fileWidths[c]);
  // Column order must match the cases in GroupCellText.
  const int groupHeaders[6] = {0, 10152, 11102, 11103, 10156, 10154};
  const int groupWidths[6] = {40, 80, 80, 80, 80, 500};
  for (int c = 0; c < 6; ++c)
    m_pGroupList->InsertColumn(c, c ? LangText(groupHeaders[c]) : "#", HDF_LEFT, groupWidths[c]);
  for (CVirtualListCtrl* list : {m_pFileList, m_pGroupList}) {
    list->SetRowHeight(kRowHeight);
    list->SetSortable(true);
    list->m_pMsgListener = this;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Mouse and context menu events of a scroll area arrive at its viewport, so the filter sits
    // there and not on the list itself.
    list->viewport()->installEventFilter(this);
    // Without tracking, move events come only while a button is held, and the group tooltip would
    // not follow the pointer.
    list->viewport()->setMouseTracking(true);
  }
  // The list holds no text of its own and asks here for each cell. A row outside the table gets an
  // empty text and keeps the lParam and colour it came with.
  m_pFileList->SetDispInfoHandler([this](ST_ListItemEx* item) {
    item->text = FileCellText(item->iItem, item->iSubItem);
    if (item->iItem >= 0 && item->iItem < static_cast<int>(m_fileIndex.size())) {
      const auto [g, f] = m_fileIndex[static_cast<size_t>(item->iItem)];
      item->lParam = static_cast<uintptr_t>(MakeGroupFileParam(g, f));
      item->crText = FileRowColor(g, f);
    }
  });
  m_pGroupList->SetDispInfoHandler([this](ST_ListItemEx* item) {
    item->text = GroupCellText(item->iItem, item->iSubItem);
    if (item->iItem >= 0 && item->iItem < static_cast<int>(m_groupIndex.size())) {
      const int g = m_groupIndex[static_cast<size_t>(item->iItem)];
      item->lParam = static_cast<uintptr_t>(g);
      item->crText = GroupRowColor(g);
    }
  });
  m_pFileList->SetSortRequestHandler([this](int column, bool ascending) { SortFileRows(column, ascending); });
  m_pGroupList->SetSortRequestHandler([this](int column, bool ascending) { SortGroupRows(column, ascending); });
  connect(m_pFileList, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OnDblclkFileRow(index.isValid() ? index.row() : -1); });
  connect(m_pGroupList, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OnDblclkGroupRow(index.isValid() ? index.row() : -1); });

  // Comes last because it shows and hides all three views, which must exist by now.
  SelectView(kViewTree);
}

// The copy job goes with the members, and its destructor joins the worker before the QObject base
// is torn down. Calls still queued for this widget are then dropped by QObject.
CDlgFileList::~CDlgFileList() = default;

// The dialog returns an empty string when the user cancels, and OnCommand tests for that.
QString CDesktopFileListActions::ChooseFolder() { return QFileDialog::getExistingDirectory(m_pParent); }

// The fallback opens the containing folder without selecting the file. False means that both ways
// failed.
bool CDesktopFileListActions::ShowInFileManager(const QString& path) {
  if (ShowItemsOverDBus(path)) return true;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

int CDesktopFileListActions::ExportPts(const char* recording, const char* output) {
  CSetting* settings = CSetting::GetInstance();
  // A negative count is clamped to 0. With no passwords the memcpy is skipped and the engine gets
  // a count of 0.
  std::vector<AVFILEPassword_S> passwords(static_cast<size_t>(std::max(0, settings->GetAuthPasswordCount())));
  if (!passwords.empty())
    memcpy(passwords.data(), settings->GetAuthPasswords(), passwords.size() * sizeof(AVFILEPassword_S));
  return PlayEngine().AVPLAY_ExportPTS(recording, output, passwords.data(), static_cast<int>(passwords.size()));
}

bool CDesktopFileListActions::ConfirmReplace(const QString& path) {
  return lunoq::ui::ShowMessageBox(m_pParent, path + "\n" + LangText(11231), QString(), MB_OKCANCEL) == IDOK;
}

// Returns null when no list is set or the index is out of range. The pointer leads into the
// caller's vector, so it must not be kept across changes to that vector.
const ST_GroupInfo* CDlgFileList::Group(int group) const {
  if (!m_pGroups || group < 0 || group >= static_cast<int>(m_pGroups->size())) return nullptr;
  return &(*m_pGroups)[static_cast<size_t>(group)];
}

// The vector is not copied, so it must outlive its use here, until the next call. Null empties the
// views. The tables are rebuilt in natural order, which discards any earlier sorting.
void CDlgFileList::SetGroupList(const std::vector<ST_GroupInfo>* groups) {
  CShowLoading* loading = CShowLoading::Instance();
  if (loading) loading->SetTextId(kTextLoading);
  m_pGroups = groups;
  m_fileIndex.clear();
  m_groupIndex.clear();
  if (groups) {
    for (size_t g = 0; g < groups->size(); ++g) {
      // Groups with 2 and 3 files give the rows (0,0), (0,1), (1,0), (1,1), (1,2). The second
      // bound keeps f inside the fixed arrays even if nCount is larger.
      for (int f = 0; f < (*groups)[g].item.nCount && f < AVFILE_MAX_GROUP_FILES; ++f)
        m_fileIndex.emplace_back(static_cast<int>(g), f);
      m_groupIndex.push_back(static_cast<int>(g));
    }
  }
  // The counts are set after the tables are filled, so a row the list asks for already has its
  // entry.
  m_pFileList->SetItemCountEx(static_cast<int>(m_fileIndex.size()));
  m_pGroupList->SetItemCountEx(static_cast<int>(m_groupIndex.size()));
  BuildTree();
  SelectView(m_nView);
  if (loading) loading->Finish();
}

// Empties the views alone; m_pGroups and both index tables stay as they are until the next
// SetGroupList.
void CDlgFileList::ClearLists() {
  m_pTree->clear();
  m_pFileList->SetItemCountEx(0);
  m_pGroupList->SetItemCountEx(0);
}

// Refreshes one group after its data changed. The flat lists read their cells on demand and need
// just a repaint, while the tree stores texts and has its file rows rebuilt. The row tables are
// not touched, so a changed number of files calls for SetGroupList.
void CDlgFileList::UpdateGroup(int group) {
  if (!Group(group)) return;
  if (m_pFileList->isVisible() || m_pGroupList->isVisible()) {
    m_pFileList->viewport()->update();
    m_pGroupList->viewport()->update();
  }
  // Tree groups stay in the order of the vector, so the group index is also the position of the
  // top-level item.
  if (group < m_pTree->topLevelItemCount()) {
    QTreeWidgetItem* root = m_pTree->topLevelItem(group);
    // takeChildren detaches the items without deleting them, so they have to be freed here.
    qDeleteAll(root->takeChildren());
    FillTreeGroup(root, group);
    if (m_pTree->isVisible()) m_pTreeRepaint->start();
  }
}

void CDlgFileList::BuildTree() {
  // Painting is held back until the tree is complete, so the rebuild does not draw row by row.
  m_pTree->setUpdatesEnabled(false);
  m_pTree->clear();
  if (m_pGroups) {
    for (int g = 0; g < static_cast<int>(m_pGroups->size()); ++g) {
      // Constructing the item with the tree as parent appends it and hands over ownership.
      auto* root = new QTreeWidgetItem(m_pTree);
      FillTreeGroup(root, g);
    }
  }
  m_pTree->setUpdatesEnabled(true);
}

// Expects a valid group index, because the result of Group is dereferenced unchecked, and a root
// without children, because file rows are appended. The UserRole data holds the group index on the
// root and the file index on a child; GetSelection and OnDblclkTreeItem read it back.
void CDlgFileList::FillTreeGroup(QTreeWidgetItem* root, int g) {
  const ST_GroupInfo& group = *Group(g);
  root->setText(0, LangText(10046) + QString::number(g + 1));
  root->setData(0, Qt::UserRole, g);
  uint64_t bytes = 0;
  for (int f = 0; f < group.item.nCount && f < AVFILE_MAX_GROUP_FILES; ++f)
    bytes += GetRecordFileSize(group.item.szFiles[f]);
  root->setText(1, QString::fromStdString(FormatTimeRange(group.item.stStart, group.item.nDuration / 1000)));
  // Negative durations are clamped before the cast: -5000 / 1000 = -5 would otherwise turn into
  // 4294967291 as a uint32_t.
  root->setText(
      2, QString::fromStdString(FormatDuration(static_cast<uint32_t>(std::max(0, group.item.nDuration / 1000)))));
  // Encodes group g as the negative row -1 - g, so g = 3 is passed as -4 and decoded as -1 - (-4)
  // = 3. That leaves rows from 0 up to mean positions in the sorted list.
  root->setText(3, GroupCellText(-1 - g, -1));
  root->setText(4, QString::fromStdString(FormatFileSize(bytes)));
  const QColor text = FromColorRef(GroupRowColor(g));
  for (int c = 0; c < 6; ++c) {
    root->setForeground(c, text);
    if (g % 2) root->setBackground(c, FromColorRef(kAlternateTreeBk));
  }
  for (int f = 0; f < group.item.nCount && f < AVFILE_MAX_GROUP_FILES; ++f) {
    auto* child = new QTreeWidgetItem(root);
    // Channels are stored from 0 and shown from 1.
    child->setText(0, LangText(10004) + QString::number(group.item.nChannels[f] + 1));
    child->setData(0, Qt::UserRole, f);
    child->setText(3, KindText(group.item.nFlags[f], QString()));
    child->setText(4, QString::fromStdString(FormatFileSize(GetRecordFileSize(group.item.szFiles[f]))));
    child->setText(5, QString::fromUtf8(group.item.szFiles[f]));
    for (int c = 0; c < 6; ++c) {
      child->setBackground(c, FromColorRef(kTreeFileBk));
      child->setForeground(c, FromColorRef(FileRowColor(g, f)));
    }
  }
}

void CDlgFileList::SelectView(int view) {
  // Also drops the -1 that a tab bar reports when it has no current tab.
  if (view < 0 || view > 2) return;
  m_nView = view;
  // Changing the tab emits currentChanged and enters this method again with the same view. By then
  // the index matches, so it goes no deeper.
  if (m_pTabs->currentIndex() != view) m_pTabs->setCurrentIndex(view);
  m_pTree->setVisible(view == kViewTree);
  m_pGroupList->setVisible(view == kViewGroups);
  m_pFileList->setVisible(view == kViewFiles);
}

// All three views get the same rectangle, hidden ones included, so switching views needs no new
// layout. The height is clamped to 0 for a widget lower than its tab bar.
void CDlgFileList::resizeEvent(QResizeEvent*) {
  const int tabHeight = m_pTabs->sizeHint().height();
  m_pTabs->setGeometry(0, 0, width(), tabHeight);
  const QRect below(0, tabHeight, width(), std::max(0, height() - tabHeight));
  m_pTree->setGeometry(below);
  m_pGroupList->setGeometry(below);
  m_pFileList->setGeometry(below);
}

// ---- texts and colours --------------------------------------------------------------------

QString CDlgFileList::KindText(int bits, const QString& detail) {
  // Bit 1 marks an alarm recording and bit 2 an encrypted one. With bits 3 and detail "X" the
  // result is text 10160, then "(X) && ", then text 10052. Without bit 1 the detail is ignored,
  // and with neither bit text 10161 is used.
  if (bits & 1) {
    QString text = detail.isEmpty() ? LangText(10160) : LangText(10160) + "(" + detail + ")";
    if (bits & 2) text += " && " + LangText(10052);
    return text;
  }
  return (bits & 2) ? LangText(10052) : LangText(10161);
}

QString CDlgFileList::FileCellText(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(m_fileIndex.size())) return {};
  const auto [g, f] = m_fileIndex[static_cast<size_t>(row)];
  const ST_GroupInfo* group = Group(g);
  if (!group) return {};
  const AVFILEGroupItem_S& r = group->item;
  switch (column) {
    case 0: {
      // The number belongs to the file and not to the row, so it survives sorting. With groups of
      // 2 and 3 files, file 1 of group 1 gives 1 + 2 + 1 = 4.
      int position = f;
      for (int k = 0; k < g; ++k) position += std::min((*m_pGroups)[static_cast<size_t>(k)].item.nCount, 16);
      return QString::number(position + 1);
    }
    case 1:
      return QString::fromStdString(FormatTimeRange(r.stStart, r.nDuration / 1000));
    case 2:
      return QString::fromStdString(FormatDuration(static_cast<uint32_t>(std::max(0, r.nDuration / 1000))));
    case 3:
      return LangText(10004) + QString::number(r.nChannels[f] + 1);
    case 4:
      return LangText(10046) + QString::number(g + 1);
    case 5:
      return QString::fromStdString(FormatFileSize(GetRecordFileSize(r.szFiles[f])));
    case 6: {
      RecordFileNameParts parts;
      QString detail;
      // A name that does not parse leaves the detail empty, and the kind is then shown without
      // brackets.
      if (ParseRecordFileName(r.szFiles[f], &parts))
        detail = QString::fromStdString(GetDeviceEventText(static_cast<uint32_t>(parts.code)));
      return KindText(r.nFlags[f], detail);
    }
    case 7:
      return QString::fromUtf8(r.szFiles[f]);
    default:
      return {};
  }
}

// Joins the kind, the file count and, once there is one, the play state into a single line.
QString CDlgFileList::GroupDescription(int g) const {
  const ST_GroupInfo* group = Group(g);
  if (!group) return {};
  QString text = KindText(::GetGroupFileTypeFlags(group->item), QString());
  auto join = [&text](const QString& part) {
    if (!text.isEmpty() && !part.isEmpty()) text += ", ";
    text += part;
  };
  join(QString(" %1(%2)").arg(LangText(20118)).arg(group->item.nCount));
  // A bPlayed of 0 adds nothing; kGroupPlayed and any other nonzero value get different texts.
  if (group->bPlayed != 0)
    join(QString(" %1(%2)").arg(LangText(11181), group->bPlayed == kGroupPlayed ? LangText(11117) : LangText(11186)));
  return text;
}

QString CDlgFileList::GroupCellText(int row, int column) const {
  // A negative row names the group itself (the tree's kind column).
  if (row < 0) return KindText(Group(-1 - row) ? ::GetGroupFileTypeFlags(Group(-1 - row)->item) : 0, QString());
  if (row >= static_cast<int>(m_groupIndex.size())) return {};
  // After sorting, the row differs from the group index, so the table gives the real group, and
  // column 0 shows that group's own number.
  const int g = m_groupIndex[static_cast<size_t>(row)];
  const ST_GroupInfo* group = Group(g);
  if (!group) return {};
  const lunoq::SystemTime& b = group->item.stStart;
  int64_t begin = 0, end = 0;
  lunoq::SystemTime endTime{};
  ::GetRecordTimeRange(group->item, &begin, &end, &endTime);
  switch (column) {
    case 0:
      return QString::number(g + 1);
    case 1:
      // Zero padding gives dates and times one fixed width, so sorting them as text is also
      // sorting by time.
      return QString::asprintf("%04d-%02d-%02d", b.wYear, b.wMonth, b.wDay);
    case 2:
      return QString::asprintf("%02d:%02d:%02d", b.wHour, b.wMinute, b.wSecond);
    case 3:
      return QString::asprintf("%02d:%02d:%02d", endTime.wHour, endTime.wMinute, endTime.wSecond);
    case 4:
      return QString::fromStdString(FormatDuration(static_cast<uint32_t>(std::max(0, group->item.nDuration / 1000))));
    case 5:
      return GroupDescription(g);
    default:
      return {};
  }
}

// The alarm bit outranks the encrypted bit when both are set. Without a colour manager or a valid
// group the result is 0, which is black.
uint32_t CDlgFileList::FileRowColor(int g, int f) const {
  CRecordColorMgr* colors = CRecordColorMgr::GetInstance();
  const ST_GroupInfo* group = Group(g);
  if (!colors || !group) return 0;
  const int bits = group->item.nFlags[f];
  if (bits & 1) return colors->GetAlarmRecordColor();
  if (bits & 2) return colors->GetEncryptRecordColor();
  return colors->GetNormalRecordColor();
}

uint32_t CDlgFileList::GroupRowColor(int g) const {
  CRecordColorMgr* colors = CRecordColorMgr::GetInstance();
  const ST_GroupInfo* group = Group(g);
  if (!colors || !group) return 0;
  const int bits = ::GetGroupFileTypeFlags(group->item);
  // A group also takes the alarm colour when its first file's name passes IsRecordFileName, even
  // if no file has the alarm bit. Its row can therefore differ in colour from its files.
  if ((bits & 1) || (group->item.nCount > 0 && IsRecordFileName(group->item.szFiles[0])))
    return colors->GetAlarmRecordColor();
  if (bits & 2) return colors->GetEncryptRecordColor();
  return colors->GetNormalRecordColor();
}

// One line for each file with its channel, counted from 1, and its path. Row -1, the pointer over
// empty space, gives an empty text.
QString CDlgFileList::GroupTipText(int row) const {
  if (row < 0 || row >= static_cast<int>(m_groupIndex.size())) return {};
  const ST_GroupInfo* group = Group(m_groupIndex[static_cast<size_t>(row)]);
  if (!group) return {};
  QString tip;
  for (int f = 0; f < group->item.nCount && f < AVFILE_MAX_GROUP_FILES; ++f)
    tip += QString("[%1%2] %3\r\n")
               .arg(LangText(10004))
               .arg(group->item.nChannels[f] + 1)
               .arg(QString::fromUtf8(group->item.szFiles[f]));
  return tip;
}

// ---- sorting ------------------------------------------------------------------------------

void CDlgFileList::SortFileRows(int column, bool ascending) {
  // The keys are built once, before sorting, since making a cell text can mean reading a file size
  // or walking the earlier groups. They are tied to the old row positions, so m_fileIndex must not
  // change until the order is known.
  std::vector<std::pair<QString, size_t>> keyed;
  keyed.reserve(m_fileIndex.size());
  for (size_t r = 0; r < m_fileIndex.size(); ++r) keyed.emplace_back(FileCellText(static_cast<int>(r), column), r);
  std::vector<std::pair<int, int>> rows = m_fileIndex;
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = CompareTexts(keyed[a].first, keyed[b].first);
    // Equal texts fall back to group and file index. Descending order reverses these ties as well,
    // and an element compared with itself gives false both ways, as std::stable_sort requires.
    const int d = c != 0 ? c : (rows[a] < rows[b] ? -1 : rows[b] < rows[a] ? 1 : 0);
    return ascending ? d < 0 : d > 0;
  });
  // Written from the copy in rows, since filling the table in place would overwrite entries still
  // to be read.
  for (size_t i = 0; i < order.size(); ++i) m_fileIndex[i] = rows[order[i]];
  m_pFileList->viewport()->update();
}

void CDlgFileList::SortGroupRows(int column, bool ascending) {
  // Works like SortFileRows: keys by old position, an order sorted over them, ties decided by
  // group index, then the table rewritten from a copy.
  std::vector<QString> keys;
  for (size_t r = 0; r < m_groupIndex.size(); ++r) keys.push_back(GroupCellText(static_cast<int>(r), column));
  std::vector<int> rows = m_groupIndex;
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = CompareTexts(keys[a], keys[b]);
    const int d = c != 0 ? c : (rows[a] < rows[b] ? -1 : rows[b] < rows[a] ? 1 : 0);
    return ascending ? d < 0 : d > 0;
  });
  for (size_t i = 0; i < order.size(); ++i) m_groupIndex[i] = rows[order[i]];
  m_pGroupList->viewport()->update();
}

// ---- selection and commands ---------------------------------------------------------------

std::map<int, std::set<int>> CDlgFileList::GetSelection() const {
  // Maps each chosen group to its chosen files, read from the current view. Map and set put them
  // in index order, whatever the order of clicks or sorting. An entry is created only along with a
  // file, so no set is empty, and OnCommand relies on that when it dereferences begin().
  std::map<int, std::set<int>> chosen;
  if (m_nView == kViewFiles) {
    for (const QModelIndex& index : m_pFileList->selectionModel()->selectedRows()) {
      if (index.row() >= static_cast<int>(m_fileIndex.size())) continue;
      const auto [g, f] = m_fileIndex[static_cast<size_t>(index.row())];
      chosen[g].insert(f);
    }
  } else if (m_nView == kViewGroups) {
    for (const QModelIndex& index : m_pGroupList->selectionModel()->selectedRows()) {
      if (index.row() >= static_cast<int>(m_groupIndex.size())) continue;
      const int g = m_groupIndex[static_cast<size_t>(index.row())];
      // A group row stands for all its files; a group without files adds no entry.
      if (const ST_GroupInfo* group = Group(g))
        for (int f = 0; f < group->item.nCount && f < AVFILE_MAX_GROUP_FILES; ++f) chosen[g].insert(f);
    }
  } else {
    for (QTreeWidgetItem* item : m_pTree->selectedItems()) {
      if (QTreeWidgetItem* parent = item->parent()) {
        chosen[parent->data(0, Qt::UserRole).toInt()].insert(item->data(0, Qt::UserRole).toInt());
        continue;
      }
      const int g = item->data(0, Qt::UserRole).toInt();
      // A selected group counts as all its files unless some of its own file rows are selected
      // too. With the group and its files 1 and 2 selected, the result is {1, 2}.
      bool childChosen = false;
      for (int c = 0; c < item->childCount(); ++c)
        if (item->child(c)->isSelected()) childChosen = true;
      if (!childChosen)
        for (int c = 0; c < item->childCount(); ++c) chosen[g].insert(item->child(c)->data(0, Qt::UserRole).toInt());
    }
  }
  return chosen;
}

// Builds a record with just the chosen files, packed from slot 0: files {1, 3} land in slots 0 and
// 1. Start and duration remain those of the whole group. An invalid group gives a zeroed record
// with nCount 0.
AVFILEGroupItem_S CDlgFileList::RecordOfChosenFiles(int g, const std::set<int>& files) const {
  AVFILEGroupItem_S record{};
  const ST_GroupInfo* group = Group(g);
  if (!group) return record;
  record.stStart = group->item.stStart;
  record.nDuration = group->item.nDuration;
  record.ioName = group->item.ioName;
  for (int f : files) {
    if (f < 0 || f >= group->item.nCount || record.nCount >= AVFILE_MAX_GROUP_FILES) continue;
    const int k = record.nCount++;
    record.nChannels[k] = group->item.nChannels[f];
    record.nFlags[k] = group->item.nFlags[f];
    // Copies the whole fixed-size buffer, terminator included.
    memcpy(record.szFiles[k], group->item.szFiles[f], sizeof(record.szFiles[k]));
    memcpy(record.szPictures[k], group->item.szPictures[f], sizeof(record.szPictures[k]));
  }
  return record;
}

// Without a main window the request is dropped. The page switch is sent first, so it comes before
// the play message.
void CDlgFileList::Play(uintptr_t kind, intptr_t param, AVFILEGroupItem_S* record) {
  if (!m_hMain) return;
  SendMessage(m_hMain, WM_SWITCH_PAGE, kSwitchToVideo, 0);
  // The record is a local variable of OnCommand, so its pointer must be used before this call
  // returns. That is why it is sent, which waits for the handler, while the other kinds carry
  // plain values and can be posted.
  if (kind == kPlayRecord) SendMessage(m_hMain, WM_FILE_LIST_PLAY, kPlayRecord, reinterpret_cast<intptr_t>(record));
  else PostMessage(m_hMain, WM_FILE_LIST_PLAY, kind, param);
}

// Runs a menu command on the current selection and does nothing when that is empty.
void CDlgFileList::OnCommand(int id) {
  const std::map<int, std::set<int>> chosen = GetSelection();
  if (chosen.empty()) return;
  // The two play commands talk to the main window and work without m_pActions; the others depend
  // on it.
  if (!m_pActions && id != kCmdPlayFiles && id != kCmdPlayGroup) {
    GetLogFile()->WriteLog(kLogError, "CDlgFileList::OnCommand: no actions for command %d", id);
    return;
  }
  switch (id) {
    case kCmdPlayFiles:
      if (chosen.size() == 1) {
        Play(kPlayFile, MakeGroupFileParam(chosen.begin()->first, *chosen.begin()->second.begin()));
      } else {
        AVFILEGroupItem_S record = RecordOfChosenFiles(chosen.begin()->first, chosen.begin()->second);
        Play(kPlayRecord, 0, &record);
      }
      break;
    case kCmdPlayGroup:
      // Plays one group, the selected one with the lowest index.
      Play(kPlayGroup, chosen.begin()->first);
      break;
    case kCmdConvert:
    case kCmdMerge: {
      std::vector<std::pair<int, AVFILEGroupItem_S>> groups;
      // Convert and merge take the same list, one record for each group holding just its chosen
      // files; the flag passed to MultiConvert tells them apart.
      for (const auto& [g, files] : chosen) groups.emplace_back(g, RecordOfChosenFiles(g, files));
      m_pActions->MultiConvert(groups, id == kCmdMerge);
      break;
    }
    case kCmdCopy: {
      const QString folder = m_pActions->ChooseFolder();
      // A cancelled dialog gives an empty path; that, and a path that is not a directory, ends the
      // command quietly.
      if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
      // The paths are copied into strings, so the worker thread does not read the group list,
      // which may change meanwhile.
      std::vector<std::string> paths;
      for (const auto& [g, files] : chosen)
        for (int f : files) paths.emplace_back(Group(g)->item.szFiles[f]);
      StartCopy(folder, std::move(paths));
      break;
    }
    case kCmdExportPts: {
      const QString folder = m_pActions->ChooseFolder();
      if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
      // Exports a single recording, the lowest chosen file of the lowest chosen group.
      ExportPts(folder, Group(chosen.begin()->first)->item.szFiles[*chosen.begin()->second.begin()]);
      break;
    }
    case kCmdShowInFolder: {
      const QString path =
          QString::fromUtf8(Group(chosen.begin()->first)->item.szFiles[*chosen.begin()->second.begin()]);
      if (!m_pActions->ShowInFileManager(path)) {
        // No file manager took it (none on the session bus, no opener).
        GetLogFile()->WriteLog(kLogError, "CDlgFileList::OnCommand: %s not shown in a file manager",
                               path.toUtf8().constData());
        lunoq::ui::ShowMessageBox(this, LangText(kTextNotShown) + "\n" + path, QString(), MB_OK | MB_ICONWARNING);
      }
      break;
    }
    default:
      break;
  }
}

void CDlgFileList::StartCopy(const QString& folder, std::vector<std::string> paths) {
  // One copy at a time: a new one waits for the one before.
  if (m_pCopyJob) m_pCopyJob->Wait(-1);
  m_pCopyJob = std::make_unique<CFileCopyJob>(folder.toStdString(), std::move(paths));
  QPointer<CDlgFileList> self(this);
  m_pCopyJob->Start(
      [this, self](size_t i, size_t n, const std::string&) {
        // This lambda runs on the worker, so the text change is queued to the widget's own thread.
        // The index counts from 0, so the first of three files shows as [1/3].
        QMetaObject::invokeMethod(
            this,
            [i, n] {
              if (CShowLoading* loading = CShowLoading::Instance())
                loading->SetText(QString("%1 [%2/%3]").arg(LangText(kTextCopying)).arg(i + 1).arg(n).toStdString());
            },
            Qt::QueuedConnection);
      },
      [this](const CFileCopyJob::Result& result) {
        // The result is captured by value because the worker's own copy is gone by the time the
        // queued call runs.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
              // The loading display is closed after a cancel as well, and before the message box,
              // which lists all failed files together.
              if (CShowLoading* loading = CShowLoading::Instance()) loading->Finish();
              if (!result.failed.empty()) {
                QString text = LangText(11232);
                for (const std::string& f : result.failed) text += "\n" + QString::fromStdString(f);
                lunoq::ui::ShowMessageBox(this, text, QString(), MB_OK | MB_ICONWARNING);
              }
            },
            Qt::QueuedConnection);
      });
}

// Runs on the calling thread and asks before replacing an existing file. A result other than 0
// from the engine is logged and shown.
void CDlgFileList::ExportPts(const QString& folder, const std::string& recording) {
  const std::string output = PtsExportPath(recording, folder.toStdString());
  if (output.empty()) return;
  if (Exists(output) && !m_pActions->ConfirmReplace(QString::fromStdString(output))) return;
  // A short job: the engine reads the recording's frame times once.
  const int result = m_pActions->ExportPts(recording.c_str(), output.c_str());
  if (result != 0) {
    GetLogFile()->WriteLog(kLogError, "CDlgFileList::ExportPts: %s -> %s failed (%d)", recording.c_str(),
                           output.c_str(), result);
    lunoq::ui::ShowMessageBox(this, LangText(kTextPtsExportFailed) + "\n" + QString::fromStdString(output), QString(),
                              MB_OK | MB_ICONWARNING);
  }
}

void CDlgFileList::ShowMenu(bool fileMenu, const QPoint& at) {
  QMenu menu(this);
  // The id is captured by value, since the parameter is gone by the time an entry is chosen.
  auto add = [&](int id, const QString& text) {
    QAction* action = menu.addAction(text);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  };
  add(kCmdShowInFolder, LangText(10621));
  if (fileMenu) {
    add(kCmdPlayFiles, LangText(10006));
    add(kCmdPlayGroup, LangText(10006) + " " + LangText(10046));
    add(kCmdExportPts, LangText(10681));
  } else {
    add(kCmdPlayGroup, LangText(10006));
  }
  add(kCmdCopy, LangText(10678));
  add(kCmdMerge, LangText(11230));
  add(kCmdConvert, LangText(11004));
  // Blocks until the menu closes, so the menu can live on the stack. The chosen command runs while
  // exec is still active and reads the selection at that moment.
  menu.exec(at);
}

bool CDlgFileList::eventFilter(QObject* watched, QEvent* e) {
  CVirtualListCtrl* list = watched == m_pFileList->viewport()    ? m_pFileList
                           : watched == m_pGroupList->viewport() ? m_pGroupList
                                                                 : nullptr;
  if (list && e->type() == QEvent::ContextMenu) {
    auto* menuEvent = static_cast<QContextMenuEvent*>(e);
    const QModelIndex index = list->indexAt(menuEvent->pos());
    if (index.isValid()) {
      // The same rule as in the tree: an unselected row replaces the selection, a selected one
      // keeps it.
      if (!list->selectionModel()->isRowSelected(index.row(), QModelIndex())) list->selectRow(index.row());
      ShowMenu(list == m_pFileList, menuEvent->globalPos());
    }
    // Handled even when no row was hit, so the event goes no further.
    return true;
  }
  if (list == m_pGroupList && e->type() == QEvent::MouseMove) {
    auto* move = static_cast<QMouseEvent*>(e);
    const QString tip = GroupTipText(m_pGroupList->indexAt(move->position().toPoint()).row());
    // Shown again only when the text changes, which avoids a new tooltip at each move within a
    // row. An empty text hides the tooltip.
    if (tip != QToolTip::text()) QToolTip::showText(move->globalPosition().toPoint(), tip, m_pGroupList);
  }
  return QWidget::eventFilter(watched, e);
}

// The row is looked up in m_groupIndex, so the right group plays after sorting too.
void CDlgFileList::OnDblclkGroupRow(int row) {
  if (row < 0 || row >= static_cast<int>(m_groupIndex.size())) return;
  GetLogFile()->WriteLog(kLogInfo, "CDlgFileList::OnDblclkListGroup");
  Play(kPlayGroup, m_groupIndex[static_cast<size_t>(row)]);
}

void CDlgFileList::OnDblclkFileRow(int row) {
  if (row < 0 || row >= static_cast<int>(m_fileIndex.size())) return;
  GetLogFile()->WriteLog(kLogInfo, "CDlgFileList::OnDblclkListFile");
  const auto [g, f] = m_fileIndex[static_cast<size_t>(row)];
  Play(kPlayFile, MakeGroupFileParam(g, f));
}

void CDlgFileList::OnDblclkTreeItem(QTreeWidgetItem* item, int column) {
  if (!item) return;
  if (QTreeWidgetItem* parent = item->parent()) {
    Play(kPlayFile, MakeGroupFileParam(parent->data(0, Qt::UserRole).toInt(), item->data(0, Qt::UserRole).toInt()));
  } else if (column > 0) {
    Play(kPlayGroup, item->data(0, Qt::UserRole).toInt());
  }
}

// Tells the group loader which group is at the top of the visible area. The row goes through the
// index table, so a sorted list reports the group really shown there. rowAt gives -1 when no row
// is at the top, and nothing is reported then.
void CDlgFileList::OnVScroll(CXListCtrl* list) {
  if (!m_pActions) return;  // a list shown alone has no group loader
  const int top = list->rowAt(0);
  if (top < 0) return;
  if (list == m_pFileList && top < static_cast<int>(m_fileIndex.size()))
    m_pActions->SetGroupLoadCursor(m_fileIndex[static_cast<size_t>(top)].first);
  else if (list == m_pGroupList && top < static_cast<int>(m_groupIndex.size()))
    m_pActions->SetGroupLoadCursor(m_groupIndex[static_cast<size_t>(top)]);
}
