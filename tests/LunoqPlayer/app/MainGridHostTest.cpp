// The side data road through the program's own pages, offscreen: the grid's
// host hands out the main window's callback, a foreign thread pushes frames
// through it as a channel thread does, the main window's timer drains them,
// and the grid, the curve panel and the map (a fake map library) see every
// section in the frames' order; closing playback clears them again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeMapLibrary.h"
#include "LunoqPlayer/app/MainPages.h"
#include "LunoqPlayer/app/RavelleDlg.h"
#include "ServicesTestSupport.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/accounts/UserMgr.h"
#include "LunoqPlayer/playback/DlgCurve.h"
#include "LunoqPlayer/playback/DlgPanelVideo.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/windows/WndSensor.h"
#include "LunoqPlayer/windows/WndSpeedCurve.h"

namespace {

using lunoq::test::FakeMap;

constexpr int64_t kBaseTime = 1700000000LL * 1000000;
constexpr int kFrames = 40;

// A frame of G-sensor, status and GPS sections, in ascending flag order.
std::vector<uint8_t> MakeFrame(int i) {
  ST_BFrameGSensor g{};
  g.AccelerateX = static_cast<int16_t>(i * 10);
  g.AccelerateY = -5;
  g.AccelerateZ = 100;
  g.Unit = 1;
  ST_BFrameStatus s{};
  s.speed = static_cast<int16_t>(i * 50);
  s.AlarmIn = static_cast<uint8_t>(i & 1);
  ST_BFrameGps p{};
  p.bGpsValid = 1;
  p.usSpeed = static_cast<uint16_t>(i * 500);
  p.usGpsAngle = 9000;
  p.lng = 138.5 + i * 0.001;
  p.lat = -34.9;
  std::vector<uint8_t> frame(4 + sizeof g + sizeof s + sizeof p);
  const uint16_t flags = 0x01 | 0x04 | 0x08, length = static_cast<uint16_t>(frame.size());
  std::memcpy(frame.data(), &flags, 2);
  std::memcpy(frame.data() + 2, &length, 2);
  std::memcpy(frame.data() + 4, &g, sizeof g);
  std::memcpy(frame.data() + 4 + sizeof g, &s, sizeof s);
  std::memcpy(frame.data() + 4 + sizeof g + sizeof s, &p, sizeof p);
  return frame;
}

class SideDataRoad : public ::testing::Test {
 protected:
  SideDataRoad() {
    CSetting::ReleaseInstance();
    CSetting::GetInstance()->Init("");
    CSetting::GetInstance()->SetMapType(1, 1, 0);  // a track is kept
    store = std::make_unique<lunoq::Registry>(folders.root / "registry");
    users = std::make_unique<CUserMgr>(*store, CSetting::GetInstance(), 1000);
    CSqliteDB::GetInstance()->OpenDBAt(folders.root / "data.db");
    lunoq::ui::SetMessageBoxHandler([](const lunoq::ui::MessageBoxRequest&) { return IDOK; });
  }
  ~SideDataRoad() override {
    lunoq::ui::SetMessageBoxHandler({});
    CSqliteDB::ReleaseInstance();
    users.reset();
    CSetting::ReleaseInstance();
  }

  lunoq::test::ProgramFolders folders;
  std::unique_ptr<lunoq::Registry> store;
  std::unique_ptr<CUserMgr> users;
  FakeMap::Scope mapScope;
};

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : FakeMap::calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

TEST_F(SideDataRoad, FramesFromAChannelThreadReachThePanelsAndTheMapInOrder) {
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.show();
  QCoreApplication::processEvents();
  window.resize(1200, 800);
  QCoreApplication::processEvents();
  ASSERT_TRUE(window.Map().HasMap()) << "the video page's map window takes the map";

  auto* page = dynamic_cast<CDlgPanelVideo*>(window.Page(CRavelleDlg::kPageVideo));
  ASSERT_NE(page, nullptr);
  auto* gridPart = dynamic_cast<CPageVideoGrid*>(page->Grid());
  ASSERT_NE(gridPart, nullptr);
  CDlgCurve* curve = page->Curve();
  ASSERT_NE(curve, nullptr);

  // What the grid registers with every player it opens.
  void* user = nullptr;
  AVPLAY_BFrameCallBack callback = gridPart->Grid()->Host().GetBFrameCallBack(&user);
  ASSERT_NE(callback, nullptr);
  ASSERT_EQ(user, &window.SideDataQueue());
  gridPart->Grid()->Host().CreateMapTrack();

  std::thread channel([&] {
    for (int i = 0; i < kFrames; ++i) {
      const std::vector<uint8_t> frame = MakeFrame(i);
      const uint64_t pts = static_cast<uint64_t>(kBaseTime + i * 100000LL);
      callback(0, frame.data(), static_cast<int>(frame.size()), static_cast<unsigned>(pts),
               static_cast<unsigned>(pts >> 32), user);
      if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  channel.join();
  const CWndSensor* sensor = curve->SensorCurves();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sensor->Series(0).size() == static_cast<size_t>(kFrames); }, 10000))
      << sensor->Series(0).size();
  EXPECT_EQ(window.SideDataQueue().Size(), 0u);

  // The G-sensor curve: every frame, in order, with its own time.
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(sensor->Series(0)[static_cast<size_t>(i)].timeStamp, kBaseTime + i * 100000LL) << i;
    EXPECT_EQ(sensor->Series(0)[static_cast<size_t>(i)].value, i * 10) << i;
  }
  // The speed curve: one point a GPS section, rising as the frames did.
  const auto& points = curve->SpeedCurve()->Curve().Points();
  ASSERT_EQ(points.size(), static_cast<size_t>(kFrames));
  for (size_t i = 1; i < points.size(); ++i) EXPECT_GT(points[i].y, points[i - 1].y) << i;

  // The map: the vehicle inserted once, then moved east frame by frame.
  EXPECT_EQ(CallsStartingWith("InsertVehicle").size(), 1u);
  const std::vector<std::string> moves = CallsStartingWith("UpdateVehicle");
  ASSERT_EQ(moves.size(), static_cast<size_t>(kFrames));
  double last = 0;
  for (const std::string& m : moves) {
    const double lng = std::stod(m.substr(std::string("UpdateVehicle 0 ").size()));
    EXPECT_GT(lng, last) << m;
    last = lng;
  }
  // After three updates the track takes the points.
  EXPECT_FALSE(CallsStartingWith("TKPushPoint").empty());
  // The last position is remembered in the settings.
  EXPECT_EQ(CSetting::GetInstance()->ReadText("MAP", "LATITUDE", "").substr(0, 5), "-34.9");

  // Playback closed: vehicle and track go, the sensor curves are empty.
  window.SideDataQueue().Push(0, MakeFrame(1).data(), static_cast<int>(MakeFrame(1).size()), 0, 0);
  gridPart->Grid()->Host().ClearPlaybackInfo();
  EXPECT_EQ(window.SideDataQueue().Size(), 0u);
  EXPECT_TRUE(sensor->Series(0).empty());
  EXPECT_EQ(CallsStartingWith("DeleteVehicle").size(), 1u);
  EXPECT_EQ(CallsStartingWith("TKDeleteTrack").size(), 1u);
}

TEST_F(SideDataRoad, TheMapStartsFromTheSettingsAndAChosenMapTypeRestartsTheProgram) {
  CSetting* settings = CSetting::GetInstance();
  settings->SetMapType(3, 1, 1);
  settings->SetMapPosition("121.5", "31.25");
  std::vector<std::string> asked;
  int answer = IDCANCEL;
  lunoq::ui::SetMessageBoxHandler([&](const lunoq::ui::MessageBoxRequest& r) {
    asked.push_back(r.text.toStdString());
    return answer;
  });
  CRavelleDlg window(std::make_unique<CMainPages>());
  window.show();
  QCoreApplication::processEvents();
  const std::vector<std::string> inits = CallsStartingWith("InitMap");
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0], "InitMap 3 16 121.5 31.25 0 default&searchbox=1 1 [0,1,3,14] 1");
  EXPECT_EQ(CallsStartingWith("SetMapMarkerCB").size(), 2u) << "the map's own, then the window's";

  // Event 8 of the page: an unknown type or the current one asks nothing.
  const wchar_t* const unknown = L"99";
  const wchar_t* const current = L"3";
  const wchar_t* const other = L"1";
  window.OnMapMarker(8, unknown);
  window.OnMapMarker(8, current);
  window.OnMapMarker(102, other);
  QCoreApplication::processEvents();
  EXPECT_TRUE(asked.empty());
  // Another type: refused, nothing changes; accepted, stored with the track
  // and fix switches, and the program restarts.
  window.OnMapMarker(8, other);
  QCoreApplication::processEvents();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(settings->ReadInt("MAP", "TYPE", -1), 3);
  answer = IDOK;
  window.OnMapMarker(8, other);
  QCoreApplication::processEvents();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(settings->ReadInt("MAP", "TYPE", -1), 1);
  EXPECT_EQ(settings->ReadInt("MAP", "TRACKGPS", -1), 1);
  EXPECT_EQ(settings->ReadInt("MAP", "FIXGPS", -1), 1);
  EXPECT_EQ(settings->m_bRestart, 1);
  settings->m_bRestart = 0;
}

}  // namespace
