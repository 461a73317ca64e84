/*
 * Checks the path side data takes from a recording to the panels. A frame is checked for length,
 * queued by the engine's callback on a channel thread, drained on the receiving thread within a
 * time budget, cut into sections and sent on as messages. CSideDataDispatcher turns those messages
 * into calls on the map and the panels, which FakeMap and RecordingViews write down as text. A
 * frame starts with a 4-byte head holding the flags in its first two bytes, and its sections
 * follow in a fixed order. Clocks are passed in, so tests of budgets and ages do not have to wait.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "FakeMapLibrary.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/SideDataQueue.h"

namespace {

using lunoq::test::FakeMap;

// A frame packed by the shared writer, in the frame's own order.
std::vector<uint8_t> Frame(const SideDataSections& sections) {
  std::vector<uint8_t> out(SIDEDATA_MAX_FRAME + 24);
  out.resize(BuildSideDataFrame(sections, out.data(), out.size()));
  return out;
}

// Makes a frame of zeros with just the flags set. A length below 2 leaves no room for them, so the
// copy is skipped.
std::vector<uint8_t> Head(uint16_t flags, size_t length) {
  std::vector<uint8_t> out(length, 0);
  if (length >= 2) std::memcpy(out.data(), &flags, 2);
  return out;
}

// A frame needs the 4 bytes of its head plus the room of the sections its flags name, and at least
// 5 bytes in all. Flags 0x4D name sections of 24, 28, 44 and 16 bytes, so 116 bytes pass and 115
// fail.
TEST(SideData, LengthCheck) {
  struct Case {
    uint16_t flags;
    size_t length;
    bool valid;
  } cases[] = {
      {0x00, 4, false},
      {0x08, 4, false},
      {0x00, 5, true},
      {0x09, 4 + 44 + 24, true},
      {0x09, 4 + 44 + 23, false},
      {0x08, 4 + 44, true},
      {0x04, 4 + 27, false},
      {0x40, 4 + 16, true},
      {0x4D, 4 + 44 + 24 + 28 + 16, true},
      {0x4D, 4 + 44 + 24 + 28 + 15, false},
      {0x80, 5, true},                 // the boxes are checked where they are read
      {0x0B, 4 + 44 + 24 + 24, true},  // the acceleration section takes its room
      {0x0B, 4 + 44 + 24, false},
      {0x30, 5, true},  // bits without a section take none
  };
  for (const Case& c : cases) {
    auto frame = Head(c.flags, c.length);
    EXPECT_EQ(IsBFrameLengthValid(frame.data(), static_cast<int>(frame.size())), c.valid)
        << std::hex << c.flags << std::dec << " " << c.length;
  }
  EXPECT_FALSE(IsBFrameLengthValid(nullptr, 100));
  auto frame = Head(0, 8);
  EXPECT_FALSE(IsBFrameLengthValid(frame.data(), -1));  // not "huge" when taken as unsigned
}

// One message as HandleBFrame sent it, with the section's pointer turned into its offset in the
// frame.
struct Sent {
  uint32_t message;
  size_t offset;
  int64_t time;
};

TEST(SideData, SectionsInTheFramesOrder) {
  SideDataSections s;
  s.flags = SIDEDATA_GPS | SIDEDATA_GSENSOR;
  s.gsensor.AccelerateX = 7;
  s.gps.usSpeed = 321;
  CBFrameQueue queue;
  auto frame = Frame(s);
  ASSERT_EQ(frame.size(), 4u + 24 + 44);
  // The last two arguments are the low and high 32 bits of the time, joined to 0x189ABCDEF.
  ASSERT_TRUE(queue.Push(0, frame.data(), static_cast<int>(frame.size()), 0x89ABCDEF, 0x1));
  ST_BFrameItem item;
  ASSERT_TRUE(queue.Pop(&item));
  std::vector<Sent> sent;
  HandleBFrame(item, [&](uint32_t m, uintptr_t w, intptr_t l) {
    sent.push_back({m, static_cast<size_t>(reinterpret_cast<const uint8_t*>(w) - item.data.data()),
                    *reinterpret_cast<int64_t*>(l)});
    return intptr_t(1);
  });
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].message, WM_MSG_SENSOR_INFO);
  EXPECT_EQ(sent[0].offset, 4u);
  EXPECT_EQ(sent[1].message, WM_MSG_GPS_INFO);
  EXPECT_EQ(sent[1].offset, 28u);
  EXPECT_EQ(sent[1].time, 0x189ABCDEFLL);
  ST_BFrameGps gps;
  // Offset 28 need not be aligned for the struct, so it is copied out instead of read through a
  // cast pointer.
  std::memcpy(&gps, item.data.data() + 28, sizeof gps);
  EXPECT_EQ(gps.usSpeed, 321);
}

// The count is held to 0 to 12, so 40 becomes 12 and -3 becomes 0. The last case is 197 bytes
// long, one short of the whole box section, so no struct can be copied from it.
TEST(SideData, BoxCountsAndShortBoxSections) {
  struct Case {
    int16_t count;
    size_t cut;  // bytes taken off the end
    int logged;
  } cases[] = {{5, 0, 5}, {40, 0, 12}, {-3, 0, 0}, {5, 1, 0}};
  for (const Case& c : cases) {
    SideDataSections s;
    s.flags = SIDEDATA_AIBOXES;
    s.boxes.count = c.count;
    auto frame = Frame(s);
    ASSERT_EQ(frame.size(), 4u + 194);
    frame.resize(frame.size() - c.cut);
    ST_BFrameItem item;
    // The item is filled by hand, without Push. The handler passed below is empty, so the call
    // relies on box sections sending no message.
    item.data = frame;
    // The boxes only reach the log; the count read is what HandleBFrame takes.
    EXPECT_EQ(HandleBFrame(item, {}), 0);
    ST_BFrameAiBoxes boxes{};
    if (c.cut == 0) {
      std::memcpy(&boxes, frame.data() + 4, sizeof boxes);
      EXPECT_EQ(SideDataBoxCount(boxes), c.logged);
    }
  }
}

TEST(SideData, DrainStopsAtItsBudget) {
  CBFrameQueue queue;
  auto frame = Head(SIDEDATA_GYRO, 4 + 16);
  // The index serves as the time, so the handled times show which frames were taken and in what
  // order.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue.Push(0, frame.data(), 20, i, 0));
  uint64_t now = 1000;
  auto clock = [&] { return now; };
  std::vector<int64_t> handled;
  auto send = [&](uint32_t, uintptr_t, intptr_t l) {
    handled.push_back(*reinterpret_cast<int64_t*>(l));
    now += 10;  // every section takes 10 ms
    return intptr_t(1);
  };
  // The budget is checked before each frame: 0, 10 and 20 ms are below 25, and at 30 the drain
  // stops. A frame already begun is finished even when it runs over.
  EXPECT_EQ(DrainBFrameQueue(queue, 25, send, clock), 3);  // at 0, 10 and 20 ms
  EXPECT_EQ(queue.Size(), 7u);
  EXPECT_EQ(DrainBFrameQueue(queue, 25, send, clock), 3);
  EXPECT_EQ(handled, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
  // An empty queue ends the drain at once.
  CBFrameQueue empty;
  EXPECT_EQ(DrainBFrameQueue(empty, 25, send, clock), 0);
}

TEST(SideData, FramesFromAnotherThreadKeepTheirOrder) {
  CBFrameQueue queue;
  constexpr int kFrames = 2000;
  // Through the engine's callback, as a channel thread calls it.
  std::thread engine([&] {
    auto frame = Head(SIDEDATA_GYRO, 20);
    for (int i = 0; i < kFrames; ++i) MainBFrameCallBack(1, frame.data(), 20, static_cast<uint32_t>(i), 0, &queue);
  });
  std::vector<int64_t> seen;
  auto send = [&](uint32_t, uintptr_t, intptr_t l) {
    seen.push_back(*reinterpret_cast<int64_t*>(l));
    return intptr_t(1);
  };
  // The clock stands still, so the budget never runs out and each drain ends when the queue is
  // empty.
  uint64_t fake = 0;
  // Ends only when all frames have arrived, so the queue's default bound has to hold whatever lead
  // the producer gets.
  while (seen.size() < kFrames) {
    DrainBFrameQueue(queue, 25, send, [&] { return fake; });
    std::this_thread::yield();
  }
  engine.join();
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_EQ(queue.DroppedCount(), 0u);
}

TEST(SideData, QueueIsBoundedAndDropsTheOldest) {
  // With room for four frames, pushing ten drops 0 to 5 and keeps 6 to 9. Push still returns true
  // when it drops an old frame to make room.
  CBFrameQueue queue(4);
  auto frame = Head(SIDEDATA_GYRO, 20);
  for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(queue.Push(0, frame.data(), 20, i, 0));
  EXPECT_EQ(queue.Size(), 4u);
  EXPECT_EQ(queue.DroppedCount(), 6u);
  ST_BFrameItem item;
  ASSERT_TRUE(queue.Pop(&item));
  EXPECT_EQ(item.llTime, 6);
  // Refused frames are neither queued nor counted as dropped.
  EXPECT_FALSE(queue.Push(0, frame.data(), 4, 0, 0));
  // The refused frame has only its 4-byte head, one byte short of the least allowed. The size is 3
  // because of the Pop above.
  EXPECT_EQ(queue.Size(), 3u);
  queue.Clear();
  EXPECT_EQ(queue.Size(), 0u);
}

// The panels' calls as text.
class RecordingViews : public CNoSideDataViews {
 public:
  std::vector<std::string> calls;
  ST_BFrameStatus lastMapStatus{};
  bool track = false;
  void SetSpeed(int speed) override { calls.push_back("SetSpeed " + std::to_string(speed)); }
  void SetMapPosition(const std::string& lng, const std::string&) override { calls.push_back("SetMapPosition " + lng); }
  void SpeedAddSpeedInfo(int64_t time, int speed, int unit) override {
    calls.push_back("AddSpeed " + std::to_string(time) + " " + std::to_string(speed) + " " + std::to_string(unit));
  }
  // The value is unsigned, so a temperature of -2 is recorded as 65534.
  void AddTemperature(int64_t, uint16_t value) override { calls.push_back("AddTemperature " + std::to_string(value)); }
  void SetGpsPosition(const std::string& lng, const std::string&, int angle) override {
    calls.push_back("SetGpsPosition " + lng + " " + std::to_string(angle));
  }
  void SetDirection(int index) override { calls.push_back("SetDirection " + std::to_string(index)); }
  // Fills slot 0 with the terminal's id, 2 with the plate and 3 with the driver, from which the
  // dispatcher builds the vehicle's text.
  bool GetTerminalInfo(AVFILETerminalInfo_S* out) override {
    std::strcpy(out->szText[0], terminalId.c_str());
    std::strcpy(out->szText[2], plate.c_str());
    std::strcpy(out->szText[3], "Driver");
    return true;
  }
  std::string terminalId = "T1", plate = "Bus 7";
  void EventSetTerminalText(const std::string& name, const std::string& text) override {
    calls.push_back("Terminal " + name + " " + text);
  }
  bool IsTrackGps() override { return track; }
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_map.InitMap(1, nullptr, "0", "0"));
    // Leaves only the calls that a test causes itself.
    FakeMap::calls.clear();
  }
  ST_BFrameGps ValidGps() {
    ST_BFrameGps gps{};
    gps.bGpsValid = 1;
    gps.lng = 114.25;
    gps.lat = 22.5;
    gps.usGpsAngle = 9000;
    return gps;
  }
  // The status the map's info text got is not visible through the fake; the
  // dispatcher's kept status is what it handed over.
  FakeMap::Scope m_fake;
  // Members are destroyed in reverse order, so the map goes before the fake library it calls into,
  // and the dispatcher, declared last, before the map and views it points to.
  CGMap m_map;
  RecordingViews m_views;
  uint64_t m_now = 100000;
  CSideDataDispatcher m_dispatch{&m_views, &m_map, [this] { return m_now; }};
};

TEST_F(Dispatch, StaleStatusIsZeroedAfter5000Ms) {
  ST_BFrameStatus status{};
  status.AccStatus = 1;
  status.speed = 123;
  // The limit itself still counts as fresh: at exactly 5000 ms the status is kept, one more zeroes
  // it. Each round sends the status again, so the ages do not add up.
  for (uint64_t gap : {5000u, 5001u}) {
    m_dispatch.OnMsgStatusInfo(status, 0);
    m_now += gap;
    m_dispatch.OnMsgGpsInfo(ValidGps(), 0);
    EXPECT_EQ(m_dispatch.KeptStatus().AccStatus, gap == 5000 ? 1 : 0) << gap;
  }
}

TEST_F(Dispatch, SpeedAndStatusHandlers) {
  ST_BFrameStatus status{};
  status.speed = -15;
  status.SpeedUnit = 1;
  status.Temperature = -2;
  EXPECT_EQ(m_dispatch.OnMsgStatusInfo(status, 77), 1);
  // -15 becomes -1: the last digit is dropped towards zero, where rounding down would give -2.
  EXPECT_EQ(m_dispatch.LastSpeed(), -1);
  EXPECT_EQ(m_dispatch.LastSpeedUnit(), 1);
  EXPECT_NE(std::find(m_views.calls.begin(), m_views.calls.end(), "SetSpeed -1"), m_views.calls.end());
  EXPECT_NE(std::find(m_views.calls.begin(), m_views.calls.end(), "AddTemperature 65534"), m_views.calls.end());
}

// The vehicle's name: the plate with the terminal's id in brackets, or
// whichever of the two the recording holds; an empty text stays empty.
TEST_F(Dispatch, TheVehicleNameIsThePlateAndTheTerminalIdThatAreThere) {
  struct Case {
    std::string id, plate, shown;
  };
  const Case cases[] = {
      {"T1", "Bus 7", "Terminal Bus 7(T1) Driver"},
      {"T1", "", "Terminal T1 Driver"},
      {"", "Bus 7", "Terminal Bus 7 Driver"},
      {"", "", "Terminal  Driver"},
  };
  for (const Case& c : cases) {
    // Without this a line left from the case before could satisfy the search.
    m_views.calls.clear();
    m_views.terminalId = c.id;
    m_views.plate = c.plate;
    m_dispatch.OnMsgGpsInfo(ValidGps(), 0);
    EXPECT_NE(std::find(m_views.calls.begin(), m_views.calls.end(), c.shown), m_views.calls.end())
        << c.id << "/" << c.plate;
  }
}

TEST_F(Dispatch, GpsReachesMapPanelsAndCurves) {
  FakeMap::loadComplete = 0;
  ST_BFrameGps gps = ValidGps();
  gps.usSpeed = 456;
  m_views.track = true;
  EXPECT_EQ(m_dispatch.OnMsgGpsInfo(gps, 5000000), 1);
  EXPECT_NE(std::find(m_views.calls.begin(), m_views.calls.end(), "Terminal Bus 7(T1) Driver"), m_views.calls.end());
  EXPECT_NE(std::find(m_views.calls.begin(), m_views.calls.end(), "SetDirection 2"), m_views.calls.end());
  EXPECT_NE(std::find(m_views.calls.begin(), m_views.calls.end(), "SetMapPosition 114.2500000"), m_views.calls.end());
  // The curves get the raw GPS speed, 456, while the map line below shows 0.00 km/h because no
  // status has come in yet.
  EXPECT_NE(std::find(m_views.calls.begin(), m_views.calls.end(), "AddSpeed 5000000 456 0"), m_views.calls.end());
  // With tracking on, the point joins the track before the vehicle is moved.
  EXPECT_EQ(FakeMap::calls.front(), "TKInsertTrack");
  EXPECT_NE(std::find(FakeMap::calls.begin(), FakeMap::calls.end(),
                      "UpdateVehicle 0 114.2500000 22.5000000 2 0 0.00 km/h []"),
            FakeMap::calls.end());
}

TEST_F(Dispatch, InvalidFixLeavesTheMapAlone) {
  ST_BFrameGps gps = ValidGps();
  // The coordinates stay good, so the flag alone must keep them off the map.
  gps.bGpsValid = 0;
  m_dispatch.OnMsgGpsInfo(gps, 1);
  EXPECT_TRUE(FakeMap::calls.empty());
  EXPECT_EQ(std::find(m_views.calls.begin(), m_views.calls.end(), "SetMapPosition 114.2500000"), m_views.calls.end());
  // The curves still get the section.
  EXPECT_NE(std::find(m_views.calls.begin(), m_views.calls.end(), "AddSpeed 1 0 0"), m_views.calls.end());
}

TEST_F(Dispatch, ResizeCentresTheMapOnce) {
  m_dispatch.RequestMapCentre();
  // The request is used up by the first GPS message; the second must not centre the map again.
  for (int i = 0; i < 2; ++i) m_dispatch.OnMsgGpsInfo(ValidGps(), i);
  int centres = 0;
  for (auto& c : FakeMap::calls) centres += c == "SetCenter 114.2500000 22.5000000 16 0";
  EXPECT_EQ(centres, 1);
}

TEST_F(Dispatch, MessagesThroughTheQueue) {
  SideDataSections s;
  s.flags = SIDEDATA_STATUS | SIDEDATA_GPS;
  s.status.speed = 500;
  s.gps = ValidGps();
  auto frame = Frame(s);
  CBFrameQueue queue;
  ASSERT_TRUE(queue.Push(0, frame.data(), static_cast<int>(frame.size()), 42, 0));
  auto send = [&](uint32_t m, uintptr_t w, intptr_t l) { return m_dispatch.DispatchSection(m, w, l); };
  // Counts frames, not messages: this one frame sends a status and a GPS message, but the result
  // is 1.
  EXPECT_EQ(DrainBFrameQueue(queue, 25, send, DefaultMillisClock()), 1);
  // The status came first in the frame, so the map shows its speed.
  EXPECT_NE(std::find(FakeMap::calls.begin(), FakeMap::calls.end(),
                      "UpdateVehicle 0 114.2500000 22.5000000 2 0 5.00 km/h []"),
            FakeMap::calls.end());
  // Clearing the playback also has to take the vehicle off the map, or it would stay at its last
  // position.
  m_dispatch.ClearPlaybackInfo(queue);
  EXPECT_EQ(FakeMap::calls.back(), "DeleteVehicle 0");
}

}  // namespace
