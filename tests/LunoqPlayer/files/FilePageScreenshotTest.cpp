// The file page as a user meets it, offscreen: the top bar over the file
// panel, whose source selector shows the channels and dates that the real
// engine's search of three recorder day folders (written by our .dat
// writer) found, with the group list of those groups beside the channel
// strip and the thumbnail page. Written as screenshots/file_page.png in
// the build folder and checked by sampled pixels.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/app/SourceSearch.h"
#include "LunoqPlayer/app/QuietSearchHost.h"
#include "LunoqPlayer/files/DlgFileList.h"
#include "LunoqPlayer/files/DlgFileType.h"
#include "LunoqPlayer/files/DlgPanelFile.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/playback/DlgPreview.h"
#include "LunoqPlayer/playback/DlgTop.h"
#include "playback/PlaybackPageSupport.h"
#include "playcore/playcore.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "tools/DatWriter.h"

namespace fs = std::filesystem;

namespace {

using lunoq::test::ScopedSettingsFile;
using lunoq::test::TempDir;

// What the search hands to the file page, as the main window passes it on.
class PageHost : public CQuietSearchHost {
 public:
  explicit PageHost(CDlgPanelFile* panel) : m_panel(panel) {}
  void NotifySearchDone(const std::vector<int>& channels) override { m_panel->FileType()->NotifySearchDone(&channels); }
  void SetDateRange(const lunoq::SystemTime& first, const lunoq::SystemTime& last) override {
    m_panel->FileType()->SetDateRange(first, last);
  }
  void FillViews(const std::vector<ST_GroupInfo>& list) override {
    shown = list;
    m_panel->FileType()->FileList()->SetGroupList(&shown);
    m_panel->Preview()->SetItems(&shown);
    m_panel->ChannelStrip()->SetGroupList(&shown);
  }
  void ShowUnreadable(const std::vector<UnreadableRecording>& files) override { unreadable = files; }
  std::vector<ST_GroupInfo> shown;
  std::vector<UnreadableRecording> unreadable;

 private:
  CDlgPanelFile* m_panel;
};

SearchSettings PlainSettings() { return SearchSettings{}; }

TEST(FilePageScreenshotTest, SelectorAndGroupListOfARecorderFolder) {
  ScopedSettingsFile settings;
  CLanguage::ReleaseInstance();
  CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english");

  // Three recorder day folders of two channels, two files a channel.
  TempDir data, program;
  std::string folders;
  for (int day = 0; day < 3; ++day) {
    lunoq::datgen::RecorderFolderSpec spec;
    spec.files = 4;
    spec.channels = 2;
    spec.seconds = 2;
    spec.startTime = (1694773230LL + day * 86400LL + day * 3600LL) * 1000000;
    const std::string folder = data / ("rec/2023-09-1" + std::to_string(5 + day) + "/");
    std::string error;
    ASSERT_TRUE(lunoq::datgen::WriteRecorderFolder(folder, spec, &error)) << error;
    folders += (folders.empty() ? "" : ";") + folder;
  }
  // The engine with the .dat plug-in alone, and no machine disk to scan.
  fs::copy_file(std::string(LUNOQ_PROGRAM_FOLDER) + "/recplug_dat.so", program / "recplug_dat.so");
  chmod((program / "recplug_dat.so").c_str(), 0755);
  const std::string saved = std::getenv("LUNOQ_PROGRAM_DIR") ? std::getenv("LUNOQ_PROGRAM_DIR") : "";
  setenv("LUNOQ_PROGRAM_DIR", program.Path().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(AVPLAY_InitializeEx(1), 0);
  setenv("LUNOQ_PROGRAM_DIR", saved.c_str(), 1);

  QWidget main;
  main.resize(1366, 768);
  auto* top = new CDlgTop(&main);
  top->setGeometry(0, 0, 1366, 44);
  top->SetActiveTab(0);
  auto* panel = new CDlgPanelFile(&main);
  panel->setGeometry(0, 44, 1366, 768 - 44);
  panel->SetTopBar(top);

  CGroupLists lists;
  CEngineSearch engine;
  PageHost host(panel);
  CSourceSearch search(&lists, &engine, &host);
  search.SetSettingsSource(&PlainSettings);
  search.SearchFolders(SplitPathList(folders));
  search.OnSearchResultsReady();
  search.RefreshGroupLists(true);  // what the job's curve message does
  AVPLAY_UnInitialize();
  ASSERT_EQ(host.shown.size(), 3u) << search.PluginName() << " groups " << lists.GetGroupCount();
  EXPECT_STREQ(search.PluginName(), "recplug_dat.so");

  CDlgFileType* selector = panel->FileType();
  selector->OnTypeButton(CDlgFileType::kIdFirstType + 2);
  main.show();
  selector->LayoutControls();
  QTest::qWait(150);

  const QImage shot = main.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QDir().mkpath(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots"));
  EXPECT_TRUE(shot.save(QStringLiteral(LUNOQ_BUILD_FOLDER "/screenshots/file_page.png")));

  // The search's channels became channel boxes, its dates the pickers' range.
  EXPECT_EQ(selector->ChannelButtons().size(), lists.FoundChannels().size());
  lunoq::SystemTime begin{}, end{};
  selector->GetTimeRange(&begin, &end);
  EXPECT_EQ((std::vector<int>{begin.wMonth, begin.wDay, end.wDay}), (std::vector<int>{9, 15, 17}));
  // The group list holds the three groups; the selector's page colour and
  // its right edge line are in place.
  EXPECT_EQ(selector->FileList()->Tree()->topLevelItemCount(), 3);
  const QPoint origin = selector->mapTo(&main, QPoint(0, 0));
  const QPoint pageSpot = origin + QPoint(selector->width() - 6, selector->SearchButton()->y() + 4);
  EXPECT_EQ(shot.pixelColor(pageSpot), QColor(232, 235, 241));
  EXPECT_EQ(shot.pixelColor(origin + QPoint(selector->width() - 1, 10)), QColor(112, 112, 112));
  EXPECT_TRUE(selector->TypeButton(2)->isChecked());
  CLanguage::ReleaseInstance();
}

}  // namespace
