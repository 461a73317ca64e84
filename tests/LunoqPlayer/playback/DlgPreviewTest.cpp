// The thumbnail page offscreen over a fake picture source: paging and the
// page commands, the preview cache (one picture per first-file path, a
// private folder, protected recordings served only after their open passed
// the password check), tile notifications, and the page-load states shared
// between a loading worker and the UI thread.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/playback/DlgPreview.h"
#include "playback/PlaybackPageSupport.h"
#include "LunoqPlayer/skin/CxButton.h"

namespace {

using lunoq::test::MessageSink;
using lunoq::test::TempDir;

// What the fake sources saw, shared by all sources of one test.
struct SourceLog {
  std::mutex mutex;
  std::vector<std::string> opened;
  std::map<std::string, int> results;  // open result by path; 0 by default
  std::atomic<int> pictures{0};
  int durationMs = 61000;

  int Opens(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(std::count(opened.begin(), opened.end(), path));
  }
};

class FakeSource : public IPreviewSource {
 public:
  explicit FakeSource(SourceLog* log) : m_log(log) {}
  int Open(const ST_GroupInfo& group, HWND, int) override {
    std::lock_guard<std::mutex> guard(m_log->mutex);
    m_path = group.item.szFiles[0];
    m_log->opened.push_back(m_path);
    auto it = m_log->results.find(m_path);
    return it == m_log->results.end() ? 0 : it->second;
  }
  bool GetDurationMs(int* ms) override {
    *ms = m_log->durationMs;
    return true;
  }
  bool WriteFirstFrameJpeg(const std::wstring& path) override {
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    ++m_log->pictures;
    return picture.save(QString::fromStdWString(path), "JPG");
  }
  void Close() override {}

 private:
  SourceLog* m_log;
  std::string m_path;
};

ST_GroupInfo MakeGroup(const std::string& path, bool encrypted = false) {
  ST_GroupInfo g{};
  std::strncpy(g.item.szFiles[0], path.c_str(), AVFILE_MAX_PATH - 1);
  g.item.nCount = 1;
  g.item.nFlags[0] = encrypted ? AVFILE_GROUP_FLAG_ENCRYPTED : 0;
  g.item.stStart = lunoq::SystemTime{2024, 5, 0, 6, 10, 0, 0, 0};
  return g;
}

std::string CacheFileOf(const std::string& path) { return MakePreviewCachePath(path, "preview", ".jpg"); }

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

struct PreviewFixture {
  TempDir files;  // the recordings' folder: each test its own paths
  SourceLog log;
  MessageSink main{WM_PREVIEW_PLAY_ITEM, WM_SWITCH_PAGE, WM_MSG_LOAD_PAGES_FINISHED};
  CDlgPreview page;
  std::vector<ST_GroupInfo> groups;

  explicit PreviewFixture(int count) {
    for (int i = 0; i < count; ++i) groups.push_back(MakeGroup(files / ("rec" + std::to_string(i) + ".dat")));
    page.SetSourceFactory([this] { return std::make_unique<FakeSource>(&log); });
    page.SetMainWnd(main.Handle());
    page.SetNotifyWnd(main.Handle(), WM_MSG_LOAD_PAGES_FINISHED);
    page.resize(820, 420);
    page.show();
  }
  int BackgroundTiles() const {
    int n = 0;
    for (int i = 0; i < CDlgPreview::kTiles; ++i) n += page.TileItem(i) == -1;
    return n;
  }
};

TEST(DlgPreviewTest, PagesOfEightAndLoadingPageByPage) {
  PreviewFixture f(9);
  f.page.SetItems(&f.groups);
  EXPECT_EQ(f.page.PageCount(), 2);
  EXPECT_EQ(f.page.CurrentPage(), 1);
  EXPECT_EQ(f.page.CountText(CDlgPreview::kIdPageCount).toStdString(), "2");
  EXPECT_EQ(f.page.CountText(CDlgPreview::kIdGroupCount).toStdString(), "9");

  EXPECT_EQ(f.page.LoadItems(1, -1), 1);
  EXPECT_TRUE(f.page.IsPageLoaded(0));
  EXPECT_FALSE(f.page.IsPageLoaded(1));
  EXPECT_EQ(f.log.pictures.load(), 8);
  // The page's pictures reached the tiles while it waited; the main window hears of the end.
  f.main.Pump();
  EXPECT_EQ(f.BackgroundTiles(), 0);
  ASSERT_FALSE(f.main.Entries().empty());
  EXPECT_EQ(f.main.Entries().back().message, WM_MSG_LOAD_PAGES_FINISHED);
  std::vector<int> loaded;
  EXPECT_EQ(f.page.GetLoadedItems(loaded), 8);
  EXPECT_EQ(loaded.back(), 7);
  // The durations came with the pictures.
  EXPECT_EQ(f.groups[0].item.nDuration, 61000);

  // A second load takes the next page that is not loaded.
  EXPECT_EQ(f.page.LoadItems(1, -1), 1);
  EXPECT_TRUE(f.page.IsPageLoaded(1));
  loaded.clear();
  EXPECT_EQ(f.page.GetLoadedItems(loaded), 9);
  EXPECT_EQ(f.page.LoadItems(1, -1), 0);  // nothing left
  EXPECT_EQ(f.page.LoadItems(0, 0), 0);
  EXPECT_EQ(f.page.LoadItems(2, 1), 0);  // beyond the page count

  // Page 2 shows one picture and seven background tiles.
  f.page.GoToPage(2);
  EXPECT_EQ(f.page.CurrentPage(), 2);
  EXPECT_EQ(f.page.TileItem(0), 8);
  EXPECT_EQ(f.BackgroundTiles(), 7);
  EXPECT_EQ(f.page.TileImage(0).toStdString(), CacheFileOf(f.groups[8].item.szFiles[0]));

  // A new list starts again at page 1 with nothing loaded.
  f.page.SetItems(&f.groups);
  EXPECT_FALSE(f.page.IsPageLoaded(0));
  EXPECT_EQ(f.page.CurrentPage(), 1);
}

TEST(DlgPreviewTest, NullAndEmptyLists) {
  PreviewFixture f(0);
  f.page.SetItems(nullptr);
  EXPECT_EQ(f.page.PageCount(), 0);
  EXPECT_EQ(f.page.CurrentPage(), 0);
  EXPECT_EQ(f.page.CountText(CDlgPreview::kIdGroupCount).toStdString(), "0");
  f.page.SetItems(&f.groups);
  EXPECT_EQ(f.page.PageCount(), 0);
  EXPECT_EQ(f.page.CurrentPage(), 1);
  f.page.GoToPage(1);
  f.page.OnLastPage();
  f.page.OnNextPage();
  EXPECT_EQ(f.page.CurrentPage(), 1);
  EXPECT_TRUE(f.log.opened.empty());
}

TEST(DlgPreviewTest, PageCommands) {
  PreviewFixture f(40);  // 5 pages
  f.page.SetItems(&f.groups);
  f.page.GoToPage(3);
  const size_t opensOnPage3 = f.log.opened.size();
  EXPECT_EQ(opensOnPage3, 8u);
  struct Case {
    const char* typed;
    int page;
    const char* edit;
  } cases[] = {{"3", 3, "3"}, {"0", 1, "1"}, {"999", 5, "5"}, {"-2", 1, "1"}, {"4", 4, "4"}};
  for (const Case& c : cases) {
    f.page.PageEdit()->setText(c.typed);
    QTest::mouseClick(f.page.PageButton(CDlgPreview::kIdGo), Qt::LeftButton);
    EXPECT_EQ(f.page.CurrentPage(), c.page) << c.typed;
    EXPECT_EQ(f.page.PageEdit()->text().toStdString(), c.edit) << c.typed;
  }
  const struct {
    int id;
    int page;
  } steps[] = {{CDlgPreview::kIdPrev, 3}, {CDlgPreview::kIdNext, 4},  {CDlgPreview::kIdLast, 5},
               {CDlgPreview::kIdNext, 5}, {CDlgPreview::kIdFirst, 1}, {CDlgPreview::kIdPrev, 1}};
  for (const auto& s : steps) {
    QTest::mouseClick(f.page.PageButton(s.id), Qt::LeftButton);
    EXPECT_EQ(f.page.CurrentPage(), s.page) << s.id;
  }
  // Each page shown was made once (page 2 never was); going back opens nothing.
  for (int p = 0; p < 5; ++p) EXPECT_EQ(f.page.IsPageLoaded(p), p != 1) << p;
  EXPECT_EQ(f.log.opened.size(), 32u);
}

TEST(DlgPreviewTest, OneCachedPictureForEachFirstFilePath) {
  PreviewFixture f(0);
  const std::string shared = f.files / "same.dat";
  f.groups = {MakeGroup(shared), MakeGroup(shared), MakeGroup(f.files / "voice.WAV"), MakeGroup(f.files / "bad.dat")};
  f.log.results[f.files / "bad.dat"] = 1;
  f.page.SetItems(&f.groups);
  EXPECT_EQ(f.page.LoadItems(1, -1), 1);
  // The first of the two groups made the picture; both name it.
  EXPECT_EQ(f.log.pictures.load(), 1);
  EXPECT_EQ(std::string(f.groups[0].szThumbnail), CacheFileOf(shared));
  EXPECT_EQ(std::string(f.groups[1].szThumbnail), CacheFileOf(shared));
  // An audio file and a file that does not open keep the background; their page is loaded.
  EXPECT_STREQ(f.groups[2].szThumbnail, "");
  EXPECT_STREQ(f.groups[3].szThumbnail, "");
  EXPECT_EQ(f.page.TileItem(2), -1);
  EXPECT_EQ(f.page.TileItem(3), -1);
  EXPECT_TRUE(f.page.IsPageLoaded(0));

  // A later list serves the cached picture without opening the recording.
  std::vector<ST_GroupInfo> again{MakeGroup(shared)};
  f.log.opened.clear();
  ASSERT_EQ(CDlgPreview::S_LoadImageItem(
                &again[0], nullptr, [&] { return std::make_unique<FakeSource>(&f.log); }, nullptr, 1),
            1);
  EXPECT_TRUE(f.log.opened.empty());
  EXPECT_EQ(std::string(again[0].szThumbnail), CacheFileOf(shared));
}

TEST(DlgPreviewTest, ProtectedRecordingsAreShownOnlyAfterTheirPasswordCheck) {
  PreviewFixture f(0);
  const std::string locked = f.files / "locked.dat";
  auto factory = [&] { return std::make_unique<FakeSource>(&f.log); };
  ST_GroupInfo first = MakeGroup(locked, true);
  ASSERT_EQ(CDlgPreview::S_LoadImageItem(&first, nullptr, factory, nullptr, 1), 1);
  EXPECT_EQ(f.log.Opens(locked), 1);
  EXPECT_EQ(f.log.pictures.load(), 1);
  const std::string cache = CacheFileOf(locked);
  ASSERT_TRUE(Exists(cache));

  // The cache folder is this user's alone.
  struct stat st {};
  ASSERT_EQ(stat(std::filesystem::path(cache).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  // A later open goes through the check again; the picture is not decoded again.
  ST_GroupInfo later = MakeGroup(locked, true);
  EXPECT_EQ(CDlgPreview::S_LoadImageItem(&later, nullptr, factory, nullptr, 1), 1);
  EXPECT_EQ(f.log.Opens(locked), 2);
  EXPECT_EQ(f.log.pictures.load(), 1);
  EXPECT_EQ(std::string(later.szThumbnail), cache);

  // Without the password (or without a player) the cached picture is not served.
  f.log.results[locked] = 2;
  ST_GroupInfo refused = MakeGroup(locked, true);
  EXPECT_EQ(CDlgPreview::S_LoadImageItem(&refused, nullptr, factory, nullptr, 1), 0);
  EXPECT_STREQ(refused.szThumbnail, "");
  EXPECT_EQ(CDlgPreview::S_LoadImageItem(&refused, nullptr, {}, nullptr, 1), 0);
  EXPECT_STREQ(refused.szThumbnail, "");

  // Through the page: the refused group's tile keeps the background.
  f.groups = {MakeGroup(locked, true)};
  f.page.SetItems(&f.groups);
  EXPECT_EQ(f.page.LoadItems(1, -1), 1);
  f.main.Pump();
  EXPECT_EQ(f.page.TileItem(0), -1);
  f.page.GoToPage(1);
  EXPECT_EQ(f.page.TileItem(0), -1);
}

TEST(DlgPreviewTest, CacheFolderThatIsNotPrivateIsTightenedOrRefused) {
  PreviewFixture f(0);
  const std::string path = f.files / "open.dat";
  const std::string folder = std::filesystem::path(CacheFileOf(path)).parent_path().string();
  auto factory = [&] { return std::make_unique<FakeSource>(&f.log); };
  // Our own folder with a looser mode is made private again.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ST_GroupInfo g = MakeGroup(path);
  EXPECT_EQ(CDlgPreview::S_LoadImageItem(&g, nullptr, factory, nullptr, 1), 1);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link in the folder's place is never written through.
  const std::string aside = folder + ".aside";
  std::filesystem::rename(folder, aside);
  TempDir elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.Path(), folder);
  ST_GroupInfo other = MakeGroup(f.files / "other.dat");
  f.log.opened.clear();
  EXPECT_EQ(CDlgPreview::S_LoadImageItem(&other, nullptr, factory, nullptr, 1), 0);
  EXPECT_TRUE(f.log.opened.empty());
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
  std::filesystem::remove(folder);
  std::filesystem::rename(aside, folder);
}

TEST(DlgPreviewTest, TileNotifications) {
  PreviewFixture f(3);
  f.page.SetItems(&f.groups);
  f.page.LoadItems(1, -1);
  f.main.Pump();
  f.main.Entries().clear();
  // A picture of another page changes no tile.
  f.page.OnMsgImageLoaded(9, 0);
  // Clicks select; a double-click on a background tile only selects.
  f.page.OnMsgCellNotify(CDlgPreview::kCellClicked, 2);
  EXPECT_EQ(f.page.SelectedTile(), 2);
  f.page.OnMsgCellNotify(CDlgPreview::kCellDoubleClicked, 5);
  EXPECT_EQ(f.page.SelectedTile(), 5);
  EXPECT_TRUE(f.main.Entries().empty());
  // A double-click on a group's tile plays it and shows the playback page.
  QTest::mouseDClick(f.page.Tile(1), Qt::LeftButton);
  EXPECT_EQ(f.page.SelectedTile(), 1);
  ASSERT_EQ(f.main.Entries().size(), 2u);
  EXPECT_EQ(f.main.Entries()[0].message, WM_PREVIEW_PLAY_ITEM);
  EXPECT_EQ(f.main.Entries()[0].wParam, 1002u);
  EXPECT_EQ(f.main.Entries()[0].lParam, 1);
  EXPECT_EQ(f.main.Entries()[1].message, WM_SWITCH_PAGE);
  EXPECT_EQ(f.main.Entries()[1].wParam, 1114u);
}

TEST(DlgPreviewTest, TileGeometry) {
  PreviewFixture f(0);
  f.page.resize(820, 422);
  // Area: 10 px off each side, 22 px pager: 800 x 400, tiles 200 x 200 less 2.
  EXPECT_EQ(f.page.Tile(0)->geometry(), QRect(11, 1, 198, 198));
  EXPECT_EQ(f.page.Tile(5)->geometry(), QRect(211, 201, 198, 198));
  EXPECT_EQ(f.page.PageButton(CDlgPreview::kIdGo)->geometry(), QRect(820 - 30 - 26, 400, 26, 22));
  EXPECT_EQ(f.page.PageEdit()->geometry(), QRect(820 - 30 - 26 - 2 - 26, 400, 26, 22));
}

TEST(DlgPreviewTest, PageStatesHaveOneOwnerAcrossThreads) {
  // Loads on two threads never claim the same page.
  CPreviewPages pages;
  pages.Reset(64);
  const uint64_t generation = pages.Generation();
  std::vector<int> a, b;
  std::thread t1([&] {
    for (int i = 0; i < 32; ++i) {
      auto got = pages.Claim(1, 0, generation);
      a.insert(a.end(), got.begin(), got.end());
    }
  });
  std::thread t2([&] {
    for (int i = 0; i < 32; ++i) {
      auto got = pages.Claim(1, 0, generation);
      b.insert(b.end(), got.begin(), got.end());
    }
  });
  t1.join();
  t2.join();
  std::vector<int> all = a;
  all.insert(all.end(), b.begin(), b.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all.size(), 64u);
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
  // A claimed page is not loaded until its load ends.
  EXPECT_FALSE(pages.IsLoaded(0));
  pages.MarkLoaded({0, 1}, generation);
  EXPECT_EQ(pages.LeadingLoaded(), 2);
  // A load that began before a reset leaves the new list's pages alone.
  std::vector<int> stale = {2, 3};
  pages.Reset(4);
  pages.MarkLoaded(stale, generation);
  EXPECT_EQ(pages.LeadingLoaded(), 0);
  EXPECT_TRUE(pages.Claim(1, 0, generation).empty());

  // A load on a worker of the main window while the UI thread reads the states.
  PreviewFixture f(24);
  f.page.SetItems(&f.groups);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    f.page.LoadItems(3, 0);
    done = true;
  });
  // The UI thread reads the states while the load runs, then waits for it.
  while (f.log.Opens(f.files / "rec0.dat") == 0 && !done) {
    std::vector<int> loaded;
    f.page.GetLoadedItems(loaded);
    f.page.IsPageLoaded(1);
    QCoreApplication::processEvents();
  }
  f.page.StopLoading();
  std::vector<int> loaded;
  EXPECT_EQ(f.page.GetLoadedItems(loaded), 24);
  worker.join();
  EXPECT_EQ(f.log.opened.size(), 24u);
}

}  // namespace
