/*
 * Shows a group list as pages of thumbnail tiles and makes missing pictures on background threads.
 * GoToPage has LoadItems claim a page in CPreviewPages and run one loader thread per group;
 * S_LoadImageItem finds or writes the cached JPEG and stores its path in the group. Each success
 * is posted to the UI thread, which fills the tile if its page is still current. Loaders hold
 * plain pointers into the list, so a new list is taken only after StopLoading has waited for loads
 * running on workers. Page states have their own mutex, and a generation number discards results
 * that belong to an earlier list.
 */
#include "LunoqPlayer/playback/DlgPreview.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include <sys/stat.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "helper/LogFile.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/playback/AVPlayer.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/windows/WndImg.h"
#include "LunoqPlayer/windows/WndPreview.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

// The longest single wait, in milliseconds, before the UI thread handles events again while
// loaders run.
constexpr int kLoaderWaitStepMs = 10;
constexpr int kCols = 4, kRows = 2;
constexpr int kPagerButton = 26;
constexpr int kPagerRightMargin = 30;
constexpr int kPagerGap = 2;
constexpr int kLabelWidth = 50, kLabelHeight = 18;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ThumbnailOf(const ST_GroupInfo& item) {
  return std::string(item.szThumbnail, strnlen(item.szThumbnail, sizeof item.szThumbnail));
}

void StoreThumbnail(ST_GroupInfo* item, const std::string& path, CMutexLock* lock) {
  // GoToPage copies the path under the same lock, so it cannot read a half-written one.
  CAutoLock guard(lock);
  // Zeroing the whole array and copying at most one byte less than its size keeps the text
  // terminated; a longer path is cut.
  std::memset(item->szThumbnail, 0, sizeof item->szThumbnail);
  std::strncpy(item->szThumbnail, path.c_str(), sizeof item->szThumbnail - 1);
}

bool HasWavExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be. "A.WAV" and "a.wav" both match.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".wav";
}

// Sets the last-access time to now, keeping the modification time.
void TouchAccessTime(const std::string& path) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_OMIT;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A folder of this user that no one else may enter; our own looser folder is tightened.
bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder fails the directory test.
  // Ownership is checked before chmod is tried.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  // The mask 077 holds the group and other bits: mode 0755 leaves 055, so the folder is set to
  // 0700, while 0700 leaves 0 and is kept.
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

// ---- page states --------------------------------------------------------------------------

void CPreviewPages::Reset(int pageCount) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_states.assign(pageCount > 0 ? static_cast<size_t>(pageCount) : 0, kNotLoaded);
  // Raised even when the page count stays the same, so a load begun for the previous list can no
  // longer claim or mark pages of the new one.
  ++m_generation;
}

int CPreviewPages::PageCount() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return static_cast<int>(m_states.size());
}

// A load takes this number once and passes it to both Claim and MarkLoaded.
uint64_t CPreviewPages::Generation() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_generation;
}

// Searching and marking happen under one lock, so two loads never get the same page. The limit
// counts claimed pages, not pages passed over: with page 0 loaded, 2 claimed, and 1 and 3 open,
// Claim(2, 0) returns 1 and 3.
std::vector<int> CPreviewPages::Claim(int pages, int startPage, uint64_t generation) {
  std::lock_guard<std::mutex> guard(m_mutex);
  std::vector<int> claimed;
  if (generation != m_generation) return claimed;
  for (int p = std::max(startPage, 0);
       p < static_cast<int>(m_states.size()) && static_cast<int>(claimed.size()) < pages; ++p) {
    if (m_states[p] != kNotLoaded) continue;
    m_states[p] = kClaimed;
    claimed.push_back(p);
  }
  return claimed;
}

void CPreviewPages::MarkLoaded(const std::vector<int>& pages, uint64_t generation) {
  std::lock_guard<std::mutex> guard(m_mutex);
  // A load that ends after Reset is ignored; its page numbers belong to the earlier list.
  if (generation != m_generation) return;
  for (int p : pages)
    if (p >= 0 && p < static_cast<int>(m_states.size())) m_states[p] = kLoaded;
}

bool CPreviewPages::IsLoaded(int page) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  // Pages count from zero here, and a page that is only claimed is not yet loaded.
  return page >= 0 && page < static_cast<int>(m_states.size()) && m_states[page] == kLoaded;
}

// Counts loaded pages up to the first gap: loaded, loaded, claimed, loaded gives 2.
int CPreviewPages::LeadingLoaded() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  int n = 0;
  while (n < static_cast<int>(m_states.size()) && m_states[n] == kLoaded) ++n;
  return n;
}

// ---- the cache ---------------------------------------------------------------------------

bool IsProtectedGroup(const ST_GroupInfo& group) {
  // The clamp keeps the loop inside the flag array. One encrypted file is enough to make the whole
  // group protected.
  const int count = std::clamp(group.item.nCount, 0, AVFILE_MAX_GROUP_FILES);
  for (int i = 0; i < count; ++i)
    if (group.item.nFlags[i] & AVFILE_GROUP_FLAG_ENCRYPTED) return true;
  return false;
}

// Returns the cache file's folder with a trailing slash, or an empty string when it may not be
// used. For "/a/b/x.jpg" both "/a/b" and "/a" must be private, because whoever can write in the
// parent could replace the folder.
std::string CheckPreviewFolder(const std::string& cacheFile) {
  const size_t slash = cacheFile.rfind('/');
  if (slash == std::string::npos) return std::string();
  const std::string folder = cacheFile.substr(0, slash);
  const size_t up = folder.rfind('/');
  if (!IsPrivateFolder(folder) || up == std::string::npos || !IsPrivateFolder(folder.substr(0, up))) {
    GetLogFile()->WriteLog(kLogError, "CDlgPreview::CheckPreviewFolder: %s is not a private folder of this user",
                           folder.c_str());
    return std::string();
  }
  return folder + "/";
}

namespace {

// One loader at a time makes a given cache file: the loaders of two groups
// with one first file (or of two lists at once) would otherwise both open the
// recording and write the same file together. A second loader waits for the
// first and then finds the picture made.
class CCacheFileClaim {
 public:
  explicit CCacheFileClaim(std::string path) : m_path(std::move(path)) {
    std::unique_lock<std::mutex> lock(State().mutex);
    // The condition is tested under the lock and again after every wake-up, so of several waiters
    // for one path only one goes on to insert it.
    State().changed.wait(lock, [this] { return State().making.count(m_path) == 0; });
    State().making.insert(m_path);
  }
  ~CCacheFileClaim() {
    {
      std::lock_guard<std::mutex> lock(State().mutex);
      State().making.erase(m_path);
    }
    // All waiters are woken because they may want different paths; waking just one could pick a
    // thread whose file is still being made.
    State().changed.notify_all();
  }
  CCacheFileClaim(const CCacheFileClaim&) = delete;
  CCacheFileClaim& operator=(const CCacheFileClaim&) = delete;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> making;
  };
  // One state for the whole process. C++ initialises a local static once, even when several
  // threads arrive together.
  static Shared& State() {
    static Shared shared;
    return shared;
  }
  std::string m_path;
};

}  // namespace

// Runs on a loader thread and returns 1 when the group's picture is ready, 0 otherwise. The item
// must stay in place until it returns.
int CDlgPreview::S_LoadImageItem(ST_GroupInfo* item, HWND window, const PreviewSourceFactory& factory,
                                 CMutexLock* groupLock, int checkPassword) {
  if (!item || item->item.nCount <= 0) return 0;
  const std::string first(item->item.szFiles[0], strnlen(item->item.szFiles[0], AVFILE_MAX_PATH));
  // 1. The cache file of the first file's path, in a folder only this user enters.
  const std::string cache = MakePreviewCachePath(first, "preview", ".jpg");
  if (CheckPreviewFolder(cache).empty()) return 0;
  // Held until the function returns, so the test for the file and its writing cannot be split by
  // another loader of the same recording.
  const CCacheFileClaim claim(cache);
  const bool protectedGroup = IsProtectedGroup(*item);

  // 2. A cached picture of an open recording costs no player. A protected
  // recording's picture is served only after its open passed the check.
  if (!protectedGroup && IsRegularFile(cache)) {
    // The path is stored again because this group may not have it yet, even though the picture was
    // made for another group or an earlier list.
    StoreThumbnail(item, cache, groupLock);
    TouchAccessTime(cache);
    return 1;
  }

  // 3.-4. Open the first file.
  std::unique_ptr<IPreviewSource> source = factory ? factory() : nullptr;
  // Without a factory only pictures already in the cache can be shown.
  if (!source) return 0;
  const int opened = source->Open(*item, window, checkPassword);
  if (opened != 0) {
    GetLogFile()->WriteLog(kLogError, "CDlgPreview::S_LoadImageItem file:%s, GetFirstFramBmp Open file error",
                           first.c_str());
    return 0;
  }
  // 5. Audio files have no picture.
  if (HasWavExtension(first)) {
    source->Close();
    return 0;
  }
  // 6. The duration, when it is still unknown.
  int tries = 0, total = 0;
  {
    // The values are copied and the lock released, so asking the player for the duration does not
    // block other users of the group list.
    CAutoLock guard(groupLock);
    tries = item->nLoadTries;
    total = item->item.nDuration;
  }
  int ms = 0;
  // The player is asked only while the duration is unknown and fewer than three tries are
  // recorded.
  if (total <= 0 && tries < 3 && source->GetDurationMs(&ms)) {
    CAutoLock guard(groupLock);
    item->item.nDuration = ms;
  }
  // 7. A protected recording whose check passed may use its cached picture.
  int result = 0;
  // Reached only after Open returned 0, so a group that failed the check gets no picture even if
  // one is cached.
  if (protectedGroup && IsRegularFile(cache)) {
    TouchAccessTime(cache);
    result = 1;
  } else {
    // Both parts must hold: the source reports success and the file really exists.
    result = source->WriteFirstFrameJpeg(lunoq::Utf8ToWide(cache)) && IsRegularFile(cache) ? 1 : 0;
  }
  // Stored whatever the result is, so a stored path does not prove that the picture exists;
  // GoToPage tests the file before it fills a tile.
  StoreThumbnail(item, cache, groupLock);
  source->Close();
  return result;
}

namespace {

class CEnginePreviewSource : public IPreviewSource {
 public:
  explicit CEnginePreviewSource(const std::string& plugin) {
    char name[48] = {};
    // At most 47 characters are copied, and the zeroed array supplies the terminator.
    std::strncpy(name, plugin.c_str(), sizeof name - 1);
    m_player.SetPluginName(name);
  }
  int Open(const ST_GroupInfo& group, HWND window, int checkPassword) override {
    // The first entry takes the tile's window and the remaining ones start as null.
    HWND windows[AVFILE_MAX_GROUP_FILES] = {window};
    int channels[AVFILE_MAX_GROUP_FILES] = {};
    std::memcpy(channels, group.item.nChannels, sizeof channels);
    return m_player.OpenRecordFile(group.item.szFiles, channels, windows, 1, checkPassword, 0);
  }
  bool GetDurationMs(int* ms) override {
    AVFILEFileInfo_S info{};
    // On failure the caller's value is left untouched.
    if (!m_player.GetFileInfo(&info)) return false;
    *ms = info.nDuration;
    return true;
  }
  bool WriteFirstFrameJpeg(const std::wstring& path) override { return m_player.GetFirstFrameJpeg(path.c_str()); }
  void Close() override { m_player.CloseFile(); }

 private:
  CAVPlayer m_player;
};

}  // namespace

// The plugin name is asked for whenever a source is made, not once here, so a change reaches the
// next loader. The call happens on loader threads, several at a time, so pluginName must allow
// that.
PreviewSourceFactory MakeEnginePreviewSources(std::function<std::string()> pluginName) {
  return [pluginName = std::move(pluginName)]() -> std::unique_ptr<IPreviewSource> {
    return std::make_unique<CEnginePreviewSource>(pluginName ? pluginName() : std::string());
  };
}

// ---- tiles --------------------------------------------------------------------------------

// ---- the page -----------------------------------------------------------------------------

CDlgPreview::CDlgPreview(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  // Taken on the UI thread and kept, so loaders can post to the page without touching the widget.
  m_hSelf = lunoq::ui::HandleOf(this);
  lunoq::ui::AddMessage(this, WM_PREVIEW_IMAGE_LOADED, &CDlgPreview::OnMsgImageLoaded);
  lunoq::ui::AddMessage(this, WM_PREVIEW_CELL_NOTIFY, &CDlgPreview::OnMsgCellNotify);
  lunoq::ui::AddMessage(this, WM_PREVIEW_FINISHED, &CDlgPreview::OnMsgPreviewFinished);
  InitControls();
}

// A load on a worker still uses the members of this page, so it has to end before they are
// destroyed.
CDlgPreview::~CDlgPreview() { StopLoading(); }

void CDlgPreview::InitControls() {
  for (int i = 0; i < kTiles; ++i) {
    m_tiles[i] = new CWndPreview(this);
    lunoq::ui::SetControlId(m_tiles[i], kIdFirstTile + i);
    m_tiles[i]->SetCaption(std::string());
    m_tiles[i]->SetGroupIndex(i);
    // Kept so that LoadItems can give each loader a window without calling into a tile from
    // another thread.
    m_tileWindows[i] = m_tiles[i]->IsImageLoaded();
  }
  ResetCells();

  const std::string folder = CSetting::GetInstance()->GetAppDir() + "Theme/panel_file/";
  const std::string normal = folder + "btn_normal.jpg", pressed = folder + "btn_sel_small.jpg";
  // The order matters: the connections below pick the buttons by their index in this table.
  const struct {
    int id;
    QString text;
    int tip;
  } buttons[5] = {{kIdPrev, QStringLiteral("<"), 11172},
                  {kIdNext, QStringLiteral(">"), 11173},
                  {kIdFirst, QStringLiteral("|<"), 11170},
                  {kIdLast, QStringLiteral(">|"), 11171},
                  {kIdGo, LangText(11177), 11174}};
  for (int i = 0; i < 5; ++i) {
    auto* button = new CCxTextButton(this);
    lunoq::ui::SetControlId(button, buttons[i].id);
    button->LoadImages(normal.c_str(), pressed.c_str());
    button->SetText(buttons[i].text);
    button->setToolTip(LangText(buttons[i].tip));
    m_buttons[i] = button;
  }
  connect(m_buttons[0], &QPushButton::clicked, this, [this] { OnPrevPage(); });
  connect(m_buttons[1], &QPushButton::clicked, this, [this] { OnNextPage(); });
  connect(m_buttons[2], &QPushButton::clicked, this, [this] { OnFirstPage(); });
  connect(m_buttons[3], &QPushButton::clicked, this, [this] { OnLastPage(); });
  connect(m_buttons[4], &QPushButton::clicked, this, [this] { OnGoPage(); });

  m_pPageEdit = new QLineEdit(this);
  lunoq::ui::SetControlId(m_pPageEdit, kIdPageEdit);
  // ShowCounts writes to entries 1 and 3 by index, so the two count labels must keep these
  // positions.
  const std::pair<int, QString> labels[4] = {{kIdGroupsLabel, LangText(11175)},
                                             {kIdGroupCount, QString()},
                                             {kIdPagesLabel, LangText(11176)},
                                             {kIdPageCount, QString()}};
  for (int i = 0; i < 4; ++i) {
    m_labels[i] = new QLabel(labels[i].second, this);
    lunoq::ui::SetControlId(m_labels[i], labels[i].first);
  }
}

QWidget* CDlgPreview::Tile(int i) const { return i >= 0 && i < kTiles ? m_tiles[i] : nullptr; }
int CDlgPreview::TileItem(int i) const { return i >= 0 && i < kTiles ? m_tiles[i]->GetItemIndex() : -1; }
QString CDlgPreview::TileImage(int i) const {
  return i >= 0 && i < kTiles ? m_tiles[i]->Picture()->ImagePath() : QString();
}

CCxTextButton* CDlgPreview::PageButton(int id) const {
  for (CCxTextButton* b : m_buttons)
    if (b && lunoq::ui::ControlId(b) == id) return b;
  return nullptr;
}

QString CDlgPreview::CountText(int id) const {
  for (QLabel* l : m_labels)
    if (l && lunoq::ui::ControlId(l) == id) return l->text();
  return QString();
}

void CDlgPreview::ResetCells() {
  const QString background =
      QString::fromStdString(CSetting::GetInstance()->GetAppDir()) + QStringLiteral("Theme/video_bk_small.bmp");
  for (CWndPreview* tile : m_tiles) {
    tile->LoadImage(background.toStdString());
    // -1 marks an empty tile, and a double click on it then plays nothing.
    tile->SetItemIndex(-1);
    tile->SetGroupInfo(nullptr, 0);
  }
}

void CDlgPreview::ShowCounts() {
  const int items = m_pItems ? static_cast<int>(m_pItems->size()) : 0;
  m_labels[3]->setText(QString::asprintf("%d", m_nPageCount));
  m_labels[1]->setText(QString::asprintf("%d", items));
}

void CDlgPreview::RefreshPageEdit() { m_pPageEdit->setText(QString::number(m_nCurrentPage)); }

// Text that is not a number gives 0, which OnGoPage raises to page 1.
int CDlgPreview::ReadPageEdit() const { return m_pPageEdit->text().trimmed().toInt(); }

void CDlgPreview::SetItems(std::vector<ST_GroupInfo>* items) {
  if (!items) {
    m_pItems = nullptr;
    m_nPageCount = 0;
    m_nCurrentPage = 0;
    m_pages.Reset(0);
    ShowCounts();
    RefreshPageEdit();
    return;
  }
  // Must come before the list is changed, since worker loads still hold pointers into the present
  // one.
  StopLoading();
  m_pItems = items;
  // Rounded up so that a last, partly filled page counts: with kTiles at 8, 17 groups give (17 +
  // 7) / 8 = 3 pages and an empty list gives 0.
  m_nPageCount = static_cast<int>((items->size() + kTiles - 1) / kTiles);
  m_pages.Reset(m_nPageCount);
  m_nCurrentPage = 1;
  ShowCounts();
  RefreshPageEdit();
}

void CDlgPreview::StopLoading() {
  // A worker returns at once; waiting there could mean waiting for its own load to end.
  if (QThread::currentThread() != thread()) return;
  // Messages are served during the wait, so other handlers of this page can run before it returns.
  lunoq::ui::PumpingWait([this] { return m_nLoadsRunning.load() == 0; }, -1);
}

// Loads up to that many pages from startPage, which counts from zero, and returns once their
// loaders have ended: 1 if a loader was started, otherwise 0.
int CDlgPreview::LoadItems(int pages, int startPage) {
  // A load on a worker is waited for by StopLoading on the UI thread.
  const bool worker = QThread::currentThread() != thread();
  if (worker) ++m_nLoadsRunning;
  // Lowers the count on every way out, after the loaders are joined. A load on the UI thread is
  // not counted.
  struct Done {
    std::atomic<int>* count;
    ~Done() {
      if (count) --*count;
    }
  } done{worker ? &m_nLoadsRunning : nullptr};
  const int pageCount = m_pages.PageCount();
  // A range that runs past the end is refused whole, not shortened: of 5 pages, 2 from page 3 are
  // accepted and 3 from page 3 are not.
  if (pages <= 0 || startPage > pageCount || pages + startPage > pageCount) return 0;
  std::vector<ST_GroupInfo>* items = m_pItems;
  if (!items) return 0;
  CShowLoading* overlay = CShowLoading::Instance();
  if (overlay) overlay->SetTextId(70005);

  // 3. Claim the pages, one loader thread a group of each.
  const uint64_t generation = m_pages.Generation();
  const std::vector<int> claimed = m_pages.Claim(pages, startPage < 0 ? 0 : startPage, generation);
  const int checkPassword = CSetting::GetInstance()->m_nCheckPasswordFlag;
  std::atomic<int> running{0};
  std::vector<std::thread> loaders;
  const HWND self = m_hSelf;
  for (int page : claimed) {
    for (int i = page * kTiles; i < page * kTiles + kTiles && i < static_cast<int>(items->size()); ++i) {
      ST_GroupInfo* item = &(*items)[i];
      const HWND window = m_tileWindows[i % kTiles];
      // Raised before the thread starts; otherwise a quick loader could lower it first and the
      // count would be wrong.
      ++running;
      try {
        // All is captured by value except running, which may be a reference because every thread
        // is joined before this function returns.
        loaders.emplace_back([=, &running, factory = m_sourceFactory, lock = m_pGroupLock] {
          if (S_LoadImageItem(item, window, factory, lock, checkPassword) == 1)
            PostMessage(self, WM_PREVIEW_IMAGE_LOADED, static_cast<uintptr_t>(i), 0);
          --running;
        });
      } catch (const std::system_error&) {
        --running;  // a loader that cannot start is dropped
      }
    }
  }

  // 4. Wait for the loaders; the UI thread shows their pictures meanwhile.
  if (!loaders.empty() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
    while (running.load() > 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, kLoaderWaitStepMs);
      lunoq::ui::PumpingWait([&running] { return running.load() == 0; }, kLoaderWaitStepMs);
    }
  }
  // On the UI thread the loaders are practically done by now; on a worker this is the actual wait.
  for (std::thread& t : loaders) t.join();

  // 5. Every claimed page counts as loaded, whether or not its pictures came.
  m_pages.MarkLoaded(claimed, generation);
  if (loaders.empty()) {
    if (overlay) overlay->Finish();
    return 0;
  }
  // Sent after MarkLoaded, so a receiver that calls GetLoadedItems already sees the new pages.
  if (m_hNotify) PostMessage(m_hNotify, m_nNotifyMessage, 0, 0);
  if (overlay) overlay->Finish();
  return 1;
}

// Appends to out without clearing it and returns its whole size. Only pages before the first gap
// count: with kTiles at 8, 20 groups and pages 0 and 1 loaded, it adds 0 to 15.
int CDlgPreview::GetLoadedItems(std::vector<int>& out) const {
  const int items = m_pItems ? static_cast<int>(m_pItems->size()) : 0;
  const int leading = m_pages.LeadingLoaded();
  for (int p = 0; p < leading; ++p)
    for (int i = p * kTiles; i < std::min(p * kTiles + kTiles, items); ++i) out.push_back(i);
  return static_cast<int>(out.size());
}

void CDlgPreview::EnableButtons(bool enable) {
  for (CCxTextButton* b : m_buttons) b->setEnabled(enable);
}

void CDlgPreview::FillTile(int i) {
  const ST_GroupInfo& item = (*m_pItems)[i];
  CWndPreview* tile = m_tiles[i % kTiles];
  tile->LoadImage(ThumbnailOf(item));
  tile->SetItemIndex(i);
  tile->SetGroupInfo(&item, 0);
}

intptr_t CDlgPreview::OnMsgImageLoaded(uintptr_t index, intptr_t) {
  const int i = static_cast<int>(index);
  if (!m_pItems || i < 0 || i >= static_cast<int>(m_pItems->size())) return 0;
  // The message may arrive after the user has moved on. Pages are numbered from one here: with
  // kTiles at 8, index 9 gives 1 and is shown only on page 2.
  if (i / kTiles != m_nCurrentPage - 1) return 0;
  FillTile(i);
  return 0;
}

void CDlgPreview::GoToPage(int page) {
  if (page < 1 || page > m_nPageCount || !m_pItems) return;
  CShowLoading* overlay = CShowLoading::Instance();
  if (overlay) overlay->SetTextId(70005);
  // Set before loading starts, so that OnMsgImageLoaded accepts this page's pictures as they
  // arrive.
  m_nCurrentPage = page;
  ResetCells();
  // Page states count from zero, hence page - 1. A page loaded earlier starts no loaders and is
  // filled by the loop below.
  if (!m_pages.IsLoaded(page - 1)) LoadItems(1, page - 1);
  // The overlay and the loaders serve the UI thread's messages meanwhile: a
  // new search may have taken the list away.
  if (!m_pItems) {
    if (overlay) overlay->Finish();
    return;
  }
  const int items = static_cast<int>(m_pItems->size());
  for (int i = kTiles * (page - 1); i < std::min(kTiles * page, items); ++i) {
    std::string thumbnail;
    {
      CAutoLock guard(m_pGroupLock);
      // Copied under the lock, which is released before the slower file test.
      thumbnail = ThumbnailOf((*m_pItems)[i]);
    }
    if (IsRegularFile(thumbnail)) FillTile(i);
  }
  if (overlay) overlay->Finish();
}

void CDlgPreview::OnPrevPage() {
  // Discards a number that was typed but not confirmed, so the box shows the real page even when
  // nothing moves.
  RefreshPageEdit();
  const int page = std::max(1, m_nCurrentPage - 1);
  if (page < m_nCurrentPage) GoToPage(page);
  RefreshPageEdit();
}

void CDlgPreview::OnNextPage() {
  RefreshPageEdit();
  const int page = std::min(m_nPageCount, m_nCurrentPage + 1);
  if (m_nCurrentPage < page) GoToPage(page);
  RefreshPageEdit();
}

void CDlgPreview::OnFirstPage() {
  RefreshPageEdit();
  if (m_nCurrentPage != 1) GoToPage(1);
  RefreshPageEdit();
}

void CDlgPreview::OnLastPage() {
  RefreshPageEdit();
  if (m_nCurrentPage != m_nPageCount) GoToPage(m_nPageCount);
  RefreshPageEdit();
}

void CDlgPreview::OnGoPage() {
  const int before = m_nCurrentPage;
  int page = ReadPageEdit();
  // The lower limit comes first: in a list of 7 pages "abc" leads to page 1 and 99 to page 7. With
  // no pages the result is 0, which GoToPage refuses.
  if (page <= 0) page = 1;
  if (page > m_nPageCount) page = m_nPageCount;
  if (page != before) GoToPage(page);
  RefreshPageEdit();
}

void CDlgPreview::SelectCell(int tile) {
  if (tile < 0 || tile >= kTiles || tile == m_nSelectedTile) return;
  // The previous tile is released before the new one is marked, so SelectCell leaves one tile
  // selected.
  m_tiles[m_nSelectedTile]->SetSelected(0);
  m_tiles[tile]->SetSelected(1);
  m_nSelectedTile = tile;
}

intptr_t CDlgPreview::OnMsgCellNotify(uintptr_t code, intptr_t tile) {
  const int t = static_cast<int>(tile);
  if (code == kCellClicked) {
    SelectCell(t);
  } else if (code == kCellDoubleClicked) {
    SelectCell(t);
    const int item = TileItem(t);
    if (item >= 0 && m_hMain) {
      // SendMessage returns only after its handler has run, so the item is handed over before the
      // page is switched.
      SendMessage(m_hMain, WM_PREVIEW_PLAY_ITEM, 1002, item);
      SendMessage(m_hMain, WM_SWITCH_PAGE, 1114, 0);
      WriteOperationLog(4);
    }
  }
  return 0;
}

intptr_t CDlgPreview::OnMsgPreviewFinished(uintptr_t, intptr_t) {
  EnableButtons(true);
  return 0;
}

void CDlgPreview::LayoutCells() {
  if (!m_tiles[0] || rect().isEmpty()) return;
  const QRect area(10, 0, width() - 20, height() - kPagerHeight);
  const int w = area.width() / kCols, h = area.height() / kRows;
  for (int k = 0; k < kTiles; ++k) {
    // Each cell loses 2 pixels as a gap. At a width of 1000 the step is 980 / 4 = 245, so tile 5,
    // in column 1 of row 1, starts at x 256 and is 243 wide.
    m_tiles[k]->setGeometry(area.left() + 1 + (k % kCols) * w, area.top() + 1 + (k / kCols) * h, w - 2, h - 2);
    m_tiles[k]->show();
  }
  LayoutPager();
}

void CDlgPreview::LayoutPager() {
  const int top = height() - kPagerHeight;
  int x = width() - kPagerRightMargin;
  // Works from right to left, with x as the right edge of the next control. At a width of 1000 the
  // go button starts at 944 and the page box at 916.
  auto place = [&](QWidget* w, int width, int dy, int h) {
    x -= width;
    w->setGeometry(x, top + dy, width, h);
    x -= kPagerGap;
  };
  place(PageButton(kIdGo), kPagerButton, 0, kPagerHeight);
  place(m_pPageEdit, kPagerButton, 0, kPagerHeight);
  // Listed in reverse because of that direction; on screen they read first, previous, next, last.
  for (int id : {kIdLast, kIdNext, kIdPrev, kIdFirst}) place(PageButton(id), kPagerButton, 0, kPagerHeight);
  for (int i = 3; i >= 0; --i) place(m_labels[i], kLabelWidth, 4, kLabelHeight);
}

void CDlgPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutCells();
}

void CDlgPreview::keyPressEvent(QKeyEvent* event) {
  // Swallowed here, since the base class would pass these keys on to the parent window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
  QWidget::keyPressEvent(event);
}
