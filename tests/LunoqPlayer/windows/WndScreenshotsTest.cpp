// Screenshots of the temperature curve over an hour of side data from our
// recorder writer, the channel record bars of a day with three channels and
// the pickers with 20 items (screenshots/*.png in the build folder), each
// checked by sampled pixels.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTest>

#include <unistd.h>

#include <cmath>

#include "MessageRecorder.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/skin/SkinColor.h"
#include "tools/DatWriter.h"
#include "LunoqPlayer/windows/WndChannelRecord.h"
#include "LunoqPlayer/windows/WndCurveTemplate.h"
#include "LunoqPlayer/windows/WndPicker.h"

namespace {

// Draws the temperature curve, the channel record bars and the picker strip from fixed data, saves
// each grab as a PNG and samples pixels whose colour follows from that data. The temperatures make
// a round trip: each value is written into a recorder side block, wrapped in a frame and read back
// before the curve gets it. Sample times are microseconds counted from kBaseUs, which the curve
// receives as the recording's first time. Grabs are converted to RGB32 before sampling, so alpha
// plays no part in the comparisons.
constexpr int64_t kBaseUs = 1'000'000;

// Writes below LUNOQ_BUILD_DIR, or below the current directory when that is unset, and returns
// false if the image can't be saved.
bool SaveShot(const QImage& shot, const char* name) {
  const char* env = std::getenv("LUNOQ_BUILD_DIR");
  const std::string build = env ? env : ".";
  QDir().mkpath(QString::fromStdString(build + "/screenshots"));
  return shot.save(QString::fromStdString(build + "/screenshots/" + name));
}

// The temperature of one status section every 20 s over the hour, read back
// out of the side-data frames as the main window reads them.
std::vector<std::pair<int64_t, int>> TemperaturesOfAnHour() {
  std::vector<std::pair<int64_t, int>> out;
  for (int s = 0; s < 3600; s += 20) {
    lunoq::datgen::RecorderSideSample sample;
    sample.time = kBaseUs + int64_t(s) * 1'000'000;
    sample.hasStatus = true;
    sample.status[3] = 1;  // temperature valid
    // A wave on a falling line: s = 0 gives 35, and the last sample, s = 3580, gives 35 - 9.3 -
    // 19.9, rounded to 6.
    sample.temperature = static_cast<int16_t>(std::lround(35 + 30 * std::sin(s / 600.0) - s / 180.0));
    const std::vector<uint8_t> block = lunoq::datgen::BuildRecorderSideBlock(sample);
    uint8_t frame[SIDEDATA_MAX_FRAME];
    size_t length = 0;
    // A sample whose frame can't be built or read is left out; the caller notices by expecting
    // 3600 / 20 = 180 values.
    if (!BuildSideDataFrame(block.data(), block.size(), frame, sizeof frame, &length)) continue;
    ST_BFrameStatus status{};
    if (!GetSideDataSection(frame, length, SIDEDATA_STATUS, &status, sizeof status)) continue;
    out.emplace_back(RecorderSideDataTime(block.data(), block.size()), status.Temperature);
  }
  return out;
}

TEST(WndScreenshotsTest, TemperatureCurveOverAnHourOfSideData) {
  const auto temperatures = TemperaturesOfAnHour();
  ASSERT_EQ(temperatures.size(), 180u);
  ASSERT_EQ(temperatures[3].first, kBaseUs + 60'000'000);
  CWndCurveTemplate wnd;
  wnd.resize(760, 200);
  wnd.SetMode(CWndCurveTemplate::kModeTemperature);
  wnd.show();
  AVFILEFileInfo_S info{};
  info.stStart = lunoq::SystemTime{2026, 5, 0, 14, 14, 10, 0, 0};
  info.nDuration = 3600 * 1000;
  info.llFirstTime = kBaseUs;
  wnd.ClearData();
  wnd.SetTimeInfo(&info);
  wnd.UpdateTimeAxis();
  for (const auto& [time, value] : temperatures) wnd.AddTemperature(time, value);
  EXPECT_EQ(wnd.TimeScale().GetLevel(), 3);
  EXPECT_EQ(wnd.Curve(1).GetPointCount(), 180);
  // x is the second of the day: 14:10:00 is 51000, and 3580 s more make 54580.
  EXPECT_EQ(wnd.Curve(1).Points().back().x, 14 * 3600 + 10 * 60 + 3580);
  // The grab has to wait for the hint to go, or it would be part of the picture.
  QTRY_VERIFY_WITH_TIMEOUT(!wnd.IsHintVisible(), 30000);
  const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(SaveShot(shot, "temperature.png"));

  // The last point's marker lies where its value maps on the -10..100 grid.
  const RECT g = wnd.GraphRect();
  const int last = wnd.Curve(1).Points().back().y;
  // The grid spans 110 degrees from bottom to top, so 45 would lie halfway, at 55 / 110. The
  // search allows 4 rows either way for rounding and the marker's size.
  const int y = static_cast<int>(g.bottom - (last + 10) * double(g.bottom - g.top) / 110);
  const QRgb marker = ToQColor(0xFA8C64).rgb();
  bool found = false;
  for (int py = y - 4; py <= y + 4 && !found; ++py)
    for (int px = g.right - 40; px < g.right; ++px)
      if (shot.pixel(px, py) == marker) found = true;
  EXPECT_TRUE(found) << "marker near y " << y;
}

TEST(WndScreenshotsTest, ChannelRecordBarsOfADayWithThreeChannels) {
  CSetting* setting = CSetting::GetInstance();
  std::vector<ST_GroupInfo> groups;
  auto add = [&groups](int hour, int minute, int minutes, std::vector<std::pair<int, int>> files) {
    ST_GroupInfo g{};
    g.item.stStart =
        lunoq::SystemTime{2026, 5, 0, 14, static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), 0, 0};
    g.item.nDuration = minutes * 60 * 1000;
    g.item.nCount = static_cast<int>(files.size());
    for (size_t f = 0; f < files.size(); ++f) {
      g.item.nChannels[f] = files[f].first;
      g.item.nFlags[f] = files[f].second;
    }
    groups.push_back(g);
  };
  add(0, 30, 90, {{0, 0}, {1, 0}, {2, 0}});
  add(6, 0, 120, {{0, 0}, {1, 0}});
  add(9, 15, 20, {{0, 1}, {1, 1}, {2, 1}});  // an alarm
  add(13, 0, 180, {{2, 2}});                 // encrypted
  add(18, 40, 150, {{0, 0}, {1, 0}, {2, 0}});
  add(23, 30, 60, {{1, 0}});  // cut at midnight
  // The pointers are taken after the last push_back, since a growing vector moves its groups and
  // would leave earlier pointers dangling.
  std::vector<ST_GroupInfo*> list;
  for (ST_GroupInfo& g : groups) list.push_back(&g);

  CWndChannelRecord wnd;
  wnd.resize(760, 230);
  wnd.show();
  wnd.SetChannelCount(3);
  wnd.m_nSelectedDay = 20260514;
  wnd.SetGroupList(&list);
  wnd.BuildBars();
  EXPECT_EQ(wnd.Row(0).Cells().size(), 4u);
  // The 23:30 group would end at 84600 + 3600 = 88200 and is cut to 86400. The summary below has
  // one cell for each file of each group: 3 + 2 + 3 + 1 + 3 + 1 = 13.
  EXPECT_EQ(wnd.Row(1).Cells().back().end, 86400);
  EXPECT_EQ(wnd.Summary().Cells().size(), 13u);
  const QImage shot = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(SaveShot(shot, "channel_record.png"));

  const RECT g = wnd.GraphRect();
  // One band above the channel rows shares the height, so channel index 2 is sampled in band 3, at
  // half the band's height.
  const int h = (g.bottom - g.top) / (wnd.GetRowsPerPage() + 1);
  auto xAt = [&g](int second) { return g.left + (g.right - g.left) * second / 86400; };
  auto colourAt = [&](int row, int second) { return QColor(shot.pixel(xAt(second), g.top + row * h + h / 2)); };
  EXPECT_EQ(colourAt(3, 14 * 3600), ToQColor(setting->GetEncryptRecordColor()));  // channel 3
  EXPECT_EQ(colourAt(1, 9 * 3600 + 25 * 60), ToQColor(setting->GetAlarmRecordColor()));
  EXPECT_EQ(colourAt(2, 7 * 3600), ToQColor(setting->GetNormalRecordColor()));
  EXPECT_EQ(colourAt(3, 7 * 3600), ToQColor(CWndChannelRecord::RowBackground(2)));  // nothing on channel 3
}

TEST(WndScreenshotsTest, PickersWithTwentyItems) {
  const std::string dir = ::testing::TempDir() + "pickers_" + std::to_string(::getpid());
  QDir().mkpath(QString::fromStdString(dir));
  CWndPickerManager manager;
  manager.resize(1000, 108);
  manager.show();
  manager.RemoveAll();
  for (int i = 0; i < 20; ++i) {
    QImage picture(160, 90, QImage::Format_RGB32);
    // Steps of 18 take the hue from 0 to 342, so no two pictures share a colour and a sample tells
    // which one was drawn.
    picture.fill(QColor::fromHsv(i * 18, 120, 200));
    {
      // The inner block ends the painter before the picture is saved.
      QPainter p(&picture);
      p.setPen(Qt::white);
      p.setFont(QFont(QStringLiteral("DejaVu Sans"), 28, QFont::Bold));
      p.drawText(picture.rect(), Qt::AlignCenter, QString::number(i + 1));
    }
    const std::string path = dir + "/cell" + std::to_string(i) + ".png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    ST_PickerItem item;
    item.nGroupIndex = i;
    item.strCaption =
        QString::asprintf("%02d:%02d-%02d:%02d", 8 + i / 3, (i % 3) * 20, 8 + i / 3, (i % 3) * 20 + 15).toStdString();
    item.nNumber = i % 4;
    item.SetPicturePath(path);
    manager.AddItem(item);
  }
  manager.SelectItem(2);
  manager.SetPageCount(0);
  ASSERT_TRUE(manager.IsSliderShown());
  const QImage shot = manager.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(SaveShot(shot, "pickers.png"));
  // The third picture, the selection frame round it and the scroll bar's thumb.
  const CWndPicker* strip = manager.Picker();
  const int w = strip->GetCellWidth();
  // Cell 2 starts at 2 * w. The point 20 pixels in from its corner shows the plain fill, clear of
  // the centred number; the selection frame is read on the cell's left edge.
  EXPECT_EQ(shot.pixel(2 * w + 20, 20), QColor::fromHsv(2 * 18, 120, 200).rgb());
  EXPECT_EQ(QColor(shot.pixel(2 * w, 40)), QApplication::palette().color(QPalette::Highlight));
  const QRect bar = manager.Slider()->geometry();
  // With 0 as the first cell the thumb lies at the left end, so the left sample hits the thumb and
  // the right one the empty track.
  EXPECT_EQ(QColor(shot.pixel(bar.left() + 30, bar.center().y())), QColor(195, 218, 233));
  EXPECT_EQ(QColor(shot.pixel(bar.right() - 30, bar.center().y())), QColor(242, 242, 242));
  QDir(QString::fromStdString(dir)).removeRecursively();
}

}  // namespace
