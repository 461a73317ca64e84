// The speed and G-sensor curves over one hour of side data from our
// recorder writer, read back and written as a screenshot
// (screenshots/curves.png in the build folder).
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include "LunoqPlayer/skin/SkinColor.h"
#include "tools/DatWriter.h"
#include "LunoqPlayer/windows/WndSensor.h"
#include "LunoqPlayer/windows/WndSpeedCurve.h"

namespace {

constexpr int64_t kBaseUs = 1'000'000;  // the recording's first time stamp

struct Section {
  int64_t time = 0;
  ST_BFrameGps gps{};
  ST_BFrameGSensor gsensor{};
};

// One recorder block every 15 s over the hour, converted as the plug-ins do.
std::vector<Section> OneHourOfSideData() {
  std::vector<Section> out;
  for (int s = 0; s < 3600; s += 15) {
    lunoq::datgen::RecorderSideSample sample;
    sample.time = kBaseUs + int64_t(s) * 1'000'000;
    sample.hasGSensor = true;
    const double a = s / 240.0;
    sample.gsensor[0] = static_cast<int16_t>(std::lround(800 * std::sin(a)));
    sample.gsensor[1] = static_cast<int16_t>(std::lround(-400 + 300 * std::cos(a * 1.3)));
    sample.gsensor[2] = 100;
    sample.gsensor[3] = 100;  // unit: 100 per G
    sample.hasGps = true;
    sample.gpsSpeedUnitCode = 1;  // the recorder's km/h code (inverted on reading)
    sample.gpsSpeed = static_cast<uint16_t>(std::lround(100.0 * (s < 2400 ? s / 20.0 : 120 - (s - 2400) / 12.0)));
    sample.latitude = 48.1;
    sample.longitude = 11.5;
    const std::vector<uint8_t> block = lunoq::datgen::BuildRecorderSideBlock(sample);
    uint8_t frame[SIDEDATA_MAX_FRAME];
    size_t length = 0;
    if (!BuildSideDataFrame(block.data(), block.size(), frame, sizeof frame, &length)) continue;
    Section section;
    section.time = RecorderSideDataTime(block.data(), block.size());
    GetSideDataSection(frame, length, SIDEDATA_GPS, &section.gps, sizeof section.gps);
    GetSideDataSection(frame, length, SIDEDATA_GSENSOR, &section.gsensor, sizeof section.gsensor);
    out.push_back(section);
  }
  return out;
}

TEST(WndCurveScreenshotTest, SpeedAndGSensorOverAnHourOfSideData) {
  const std::vector<Section> sections = OneHourOfSideData();
  ASSERT_EQ(sections.size(), 240u);
  ASSERT_EQ(sections[4].time, kBaseUs + 60'000'000);
  ASSERT_EQ(sections[4].gps.cSpeedUnit, 0);
  ASSERT_EQ(sections[4].gsensor.Unit, 100);

  QWidget panel;
  panel.resize(760, 360);
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* speed = new CWndSpeedCurve(&panel);
  auto* gsensor = new CWndSensor(&panel);
  layout->addWidget(speed);
  layout->addWidget(gsensor);
  panel.show();

  AVFILEFileInfo_S info{};
  info.stStart = lunoq::SystemTime{2026, 5, 0, 14, 10, 0, 0, 0};
  info.nDuration = 3600 * 1000;
  info.llFirstTime = kBaseUs;
  speed->ClearData();
  speed->SetTimeInfo(&info);
  speed->UpdateTimeAxis();
  gsensor->m_nTotalMs = info.nDuration;
  gsensor->SetTimeInfo(&info);
  gsensor->UpdateTimeAxis();
  for (const Section& s : sections) {
    speed->AddSpeedInfo(s.time, s.gps.usSpeed, s.gps.cSpeedUnit);
    gsensor->AddGSensorInfo(s.time, &s.gsensor);
  }
  // The fastest point (120 km/h) fits 5 rows; the G lines cross the middle.
  EXPECT_EQ(speed->Curve().GetXMax(), 150);
  EXPECT_EQ(speed->TimeScale().GetLevel(), 3);
  EXPECT_EQ(gsensor->TimeScale().GetLevel(), 3);

  // The zoom level label goes after its 500 ms.
  QTRY_VERIFY_WITH_TIMEOUT(!speed->IsHintVisible() && !gsensor->IsHintVisible(), 30000);
  const QImage shot = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const std::string build = std::getenv("LUNOQ_BUILD_DIR") ? std::getenv("LUNOQ_BUILD_DIR") : ".";
  QDir().mkpath(QString::fromStdString(build + "/screenshots"));
  EXPECT_TRUE(shot.save(QString::fromStdString(build + "/screenshots/curves.png")));

  // The G-sensor's x line (blue) reaches below the middle line.
  const QPoint origin = gsensor->pos();
  const RECT g = gsensor->GraphRect();
  const QRgb x = ToQColor(0xE61414).rgb();
  int below = 0, above = 0;
  const int middle = (g.top + g.bottom) / 2;
  for (int px = g.left + 1; px < g.right - 1; ++px)
    for (int py = g.top; py < g.bottom; ++py)
      if (shot.pixel(origin.x() + px, origin.y() + py) == x) (py > middle ? below : above)++;
  EXPECT_GT(below, 50);
  EXPECT_GT(above, 50);
  // The speed line is drawn in the graph area.
  const RECT sg = speed->GraphRect();
  int line = 0;
  for (int py = sg.top + 1; py < sg.bottom - 1; ++py)
    line += shot.pixel(speed->pos().x() + (sg.left + sg.right) / 2, speed->pos().y() + py) == qRgb(0xAE, 0xAE, 0xAE);
  EXPECT_GE(line, 1);
}

}  // namespace
