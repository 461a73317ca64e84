// The curve panel offscreen: the pages it starts on in both layouts, the
// operation-log entry of every page shown (read back from the log), pages
// outside the range, and the geometry of the pages, the tree and the buttons.
#include <gtest/gtest.h>

#include <QTest>

#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/playback/DlgCurve.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "playback/PlaybackPageSupport.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/windows/WndSpeedCurve.h"

namespace {

using lunoq::test::ScopedSettingsFile;

// The operations written to the log since the reader was made.
class LogReader {
 public:
  LogReader() { m_start = All().size(); }
  std::vector<int> New() {
    std::vector<ST_UserLogInfo> rows = All();
    std::vector<int> out;
    for (size_t i = m_start; i < rows.size(); ++i) out.push_back(rows[i].operation);
    return out;
  }

 private:
  static std::vector<ST_UserLogInfo> All() {
    std::vector<ST_UserLogInfo> rows;
    CSqliteDB::GetInstance()->QueryAllUserLog(rows);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows;
  }
  size_t m_start = 0;
};

TEST(DlgCurveTest, PagesWriteTheirLogCodes) {
  ScopedSettingsFile settings;
  CDlgCurve panel;
  panel.resize(900, 230);
  panel.show();
  struct Case {
    int page;
    int code;  // 0: no entry
  } cases[] = {{0, 0}, {1, 40}, {2, 43}, {3, 41}, {4, 44}, {5, 45}, {6, 46}, {6, 46}, {7, 0}, {-1, 0}};
  int shown = panel.CurrentPage();
  for (const Case& c : cases) {
    LogReader log;
    panel.ShowCurvePage(c.page);
    const std::vector<int> written = log.New();
    if (c.code) {
      ASSERT_EQ(written.size(), 1u) << c.page;
      EXPECT_EQ(written[0], c.code) << c.page;
      EXPECT_EQ(CurvePageLogCode(c.page), c.code);
    } else {
      EXPECT_TRUE(written.empty()) << c.page;
    }
    if (c.page >= 0 && c.page < CDlgCurve::kPageCount) shown = c.page;
    // Exactly one page window is visible (the template and event pages share an id).
    EXPECT_EQ(panel.CurrentPage(), shown) << c.page;
    int visible = 0;
    for (int p = 0; p < CDlgCurve::kPageCount; ++p) visible += panel.PageWindow(p)->isVisibleTo(&panel);
    EXPECT_EQ(visible, 1) << c.page;
  }
}

TEST(DlgCurveTest, StartPagesAndGeometryOfBothLayouts) {
  {
    ScopedSettingsFile settings;
    LogReader log;
    CDlgCurve panel;
    panel.resize(900, 230);
    panel.show();
    EXPECT_FALSE(panel.IsDiskLayout());
    // Page 1 first, then the tree's speed entry shows it again.
    EXPECT_EQ(panel.CurrentPage(), CDlgCurve::kPageSpeed);
    EXPECT_EQ(log.New(), std::vector<int>({40, 40}));
    EXPECT_TRUE(panel.ItemTree()->isVisibleTo(&panel));
    EXPECT_EQ(panel.ItemTree()->geometry(), QRect(14, 10, 180, 230 - 20));
    EXPECT_EQ(panel.SpeedCurve()->geometry(), QRect(204, 2, 900 - 4 - 204, 230 - 4));
    EXPECT_EQ(panel.ChannelStrip()->geometry(), panel.SpeedCurve()->geometry());
    for (int id :
         {CDlgCurve::kIdChannelButton, CDlgCurve::kIdSpeedButton, CDlgCurve::kIdAccelButton, CDlgCurve::kIdIOButton})
      EXPECT_FALSE(panel.Button(id)->isVisibleTo(&panel)) << id;
    // A size without area moves nothing.
    panel.resize(0, 0);
    EXPECT_EQ(panel.SpeedCurve()->geometry(), QRect(204, 2, 900 - 4 - 204, 230 - 4));
  }
  ScopedSettingsFile disk("[UI]\nIsDiskDatUI=1\n");
  LogReader log;
  CDlgCurve panel;
  panel.resize(900, 230);
  panel.show();
  EXPECT_TRUE(panel.IsDiskLayout());
  EXPECT_EQ(log.New(), std::vector<int>({40}));
  EXPECT_EQ(panel.CurrentPage(), CDlgCurve::kPageChannel);
  EXPECT_FALSE(panel.ItemTree()->isVisibleTo(&panel));
  EXPECT_EQ(panel.ChannelStrip()->geometry(), QRect(4, 2, 900 - 8, 230 - 34));
  int x = 9;
  for (int id :
       {CDlgCurve::kIdChannelButton, CDlgCurve::kIdSpeedButton, CDlgCurve::kIdAccelButton, CDlgCurve::kIdIOButton}) {
    EXPECT_EQ(panel.Button(id)->geometry(), QRect(x, 230 - 32 + 5, 80, 21)) << id;
    EXPECT_TRUE(panel.Button(id)->isVisibleTo(&panel)) << id;
    x += 85;
  }
  QTest::mouseClick(panel.Button(CDlgCurve::kIdAccelButton), Qt::LeftButton);
  EXPECT_EQ(panel.CurrentPage(), CDlgCurve::kPageSensor);
  QTest::mouseClick(panel.Button(CDlgCurve::kIdIOButton), Qt::LeftButton);
  EXPECT_EQ(panel.CurrentPage(), CDlgCurve::kPageIO);
}

}  // namespace
