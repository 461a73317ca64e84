// The side-data frame: section offsets and the conversion of recorder blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "recplug_common/AVFileDefine.h"
#include "tools/DatWriter.h"

using namespace lunoq::datgen;

namespace {

// Builds recorder side blocks with the .dat writer, converts them into side-data frames and reads
// the sections back out. A frame is a 4-byte head of flags and length followed by packed sections,
// so a section's place depends on which lower flag bits are set. Convert runs a block through the
// conversion and keeps the result flag, the length and the frame together; the tests then read
// fields through Flags, Length, Gps or GetSideDataSection. Field values, cut or short input,
// buffers that are too small and out-of-range box counts are each tried against that path.
struct Converted {
  bool ok = false;
  size_t length = 0;
  uint8_t frame[SIDEDATA_MAX_FRAME] = {};
  // Copied out with memcpy because the frame is a plain byte array, which promises no alignment
  // for a 16-bit read.
  uint16_t Flags() const {
    uint16_t f;
    std::memcpy(&f, frame, 2);
    return f;
  }
  uint16_t Length() const {
    uint16_t l;
    std::memcpy(&l, frame + 2, 2);
    return l;
  }
  // Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a fatal
  // assertion. If the section is absent the test is marked failed and the caller gets a zeroed
  // struct.
  ST_BFrameGps Gps() const {
    ST_BFrameGps g{};
    EXPECT_TRUE(GetSideDataSection(frame, length, SIDEDATA_GPS, &g, sizeof g));
    return g;
  }
};

// The capacity passed is the full SIDEDATA_MAX_FRAME, so a failure here comes from the block and
// not from lack of room.
Converted Convert(const std::vector<uint8_t>& block) {
  Converted c;
  c.ok = BuildSideDataFrame(block.data(), block.size(), c.frame, sizeof c.frame, &c.length);
  return c;
}

}  // namespace

// An offset is the 4-byte head plus the sizes of the present sections with lower flags. With 0x0D
// the G-sensor takes 24 bytes and the status 28, so GPS starts at 4 + 24 + 28 = 56; with 0x09 the
// status is absent and GPS moves up to 28. A section whose flag is not set answers -1.
TEST(SideData, SectionOffsetsFollowTheLowerFlags) {
  struct Case {
    uint16_t flags;
    uint16_t flag;
    int offset;
  } cases[] = {
      {0x0D, SIDEDATA_GSENSOR, 4}, {0x0D, SIDEDATA_STATUS, 28},
      {0x0D, SIDEDATA_GPS, 56},    {0x09, SIDEDATA_GPS, 28},
      {0xCD, SIDEDATA_GYRO, 100},  {0xCD, SIDEDATA_AIBOXES, 116},
      {0x80, SIDEDATA_AIBOXES, 4}, {0x0D, SIDEDATA_GYRO, -1},
      {0xFF, SIDEDATA_ACCEL, 28},  {0xFF, SIDEDATA_GPS, 80},
      {0x0A, SIDEDATA_GPS, 28},    {0x0A, SIDEDATA_ACCEL, 4},
      {0x37, SIDEDATA_STATUS, 52}, {0x37, 0x10, -1},  // bits without sections are ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SideDataSectionOffset(c.flags, c.flag), c.offset) << std::hex << c.flags << " " << c.flag;
  }
}

// Rows that convert all contain GPS, because the loop reads that section back for each of them.
// Lengths follow from the sections: 4 + 24 + 44 = 72 for G-sensor and GPS, 4 + 44 = 48 for GPS
// alone.
TEST(SideData, ConversionTable) {
  RecorderSideSample gpsOnly;
  gpsOnly.hasGps = true;
  gpsOnly.latitude = 22.5;
  gpsOnly.longitude = 114.25;
  RecorderSideSample gsGps = gpsOnly;
  gsGps.hasGSensor = true;
  RecorderSideSample skippedGps = gpsOnly;
  // The skipped section takes up room in the block but gets no flag in the frame. The reader must
  // still step over it, or GPS would be read from the wrong place.
  skippedGps.hasSkipped = true;
  RecorderSideSample all = gsGps;
  all.hasStatus = true;
  all.hasGyro = true;
  all.hasBoxes = true;
  RecorderSideSample none;
  RecorderSideSample skippedOnly;
  // A block whose sections all go unconverted counts as a failure, just like one with no sections,
  // rather than giving a frame with an empty body.
  skippedOnly.hasSkipped = true;

  struct Case {
    const char* what;
    RecorderSideSample sample;
    bool ok;
    uint16_t flags;
    size_t length;
  } cases[] = {
      {"G-sensor and GPS", gsGps, true, 0x09, 72},
      {"skipped section and GPS", skippedGps, true, 0x08, 48},
      {"every section", all, true, 0xCD, SIDEDATA_MAX_FRAME},
      {"no section", none, false, 0, 0},
      {"only the skipped section", skippedOnly, false, 0, 0},
  };
  for (const Case& c : cases) {
    Converted out = Convert(BuildRecorderSideBlock(c.sample));
    EXPECT_EQ(out.ok, c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(out.Flags(), c.flags) << c.what;
    EXPECT_EQ(out.length, c.length) << c.what;
    EXPECT_EQ(out.Length(), c.length) << c.what;
    ST_BFrameGps g = out.Gps();
    // The unary plus makes a temporary value, so gtest binds its reference to that and not to a
    // struct member; a char-sized field would also print as a number.
    EXPECT_EQ(+g.bGpsValid, 1) << c.what;
    EXPECT_NEAR(+g.lat, 22.5, 1e-9) << c.what;
    EXPECT_NEAR(+g.lng, 114.25, 1e-9) << c.what;
  }
}

TEST(SideData, GSensorStatusAndGpsFields) {
  RecorderSideSample s;
  s.hasGSensor = true;
  s.gsensor[0] = -5;
  s.gsensor[1] = 6;
  s.gsensor[2] = 1000;
  s.gsensor[3] = 2;
  s.hasStatus = true;
  const uint8_t status[6] = {1, 0, 2, 1, 0, 1};
  std::memcpy(s.status, status, 6);
  s.statusSpeedUnitCode = 0;
  s.alarmIn = 0x81;
  s.temperature = -12;
  s.statusSpeed = 655;
  s.hasGps = true;
  s.latitude = -22.5;  // 22 degrees 30 minutes south
  // 114 degrees, 3 minutes and 30.5 seconds west is about -114.05847. It has no exact binary form,
  // hence the tolerance when it is checked, while -22.5 is exact.
  s.longitude = -(114 + 3.0 / 60 + 30.5 / 3600);
  s.direction = 271;
  s.gpsSpeed = 88;
  s.gpsSpeedUnitCode = 3;
  s.engineSpeed = 2500;
  s.hasMileage = true;
  s.mileage = 987654;
  Converted out = Convert(BuildRecorderSideBlock(s));
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.Flags(), 0x0D);
  // 4 for the head, 24 for the G-sensor, 28 for the status and 44 for GPS.
  ASSERT_EQ(out.length, 100u);
  ST_BFrameGSensor g{};
  ASSERT_TRUE(GetSideDataSection(out.frame, out.length, SIDEDATA_GSENSOR, &g, sizeof g));
  EXPECT_EQ(+g.AccelerateX, -5);
  EXPECT_EQ(+g.AccelerateZ, 1000);
  EXPECT_EQ(+g.Unit, 2);
  ST_BFrameStatus st{};
  ASSERT_TRUE(GetSideDataSection(out.frame, out.length, SIDEDATA_STATUS, &st, sizeof st));
  EXPECT_EQ(+st.AccStatus, 1);
  EXPECT_EQ(+st.Winker, 2);
  EXPECT_EQ(+st.SpeedValid, 1);
  EXPECT_EQ(+st.SpeedUnit, 1);  // code 0 becomes 1
  EXPECT_EQ(+st.AlarmIn, 0x81);
  EXPECT_EQ(+st.Temperature, -12);
  EXPECT_EQ(+st.speed, 655);
  ST_BFrameGps gps = out.Gps();
  EXPECT_EQ(+gps.bGpsValid, 1);
  EXPECT_DOUBLE_EQ(+gps.lat, -22.5);
  EXPECT_NEAR(+gps.lng, s.longitude, 1e-9);
  EXPECT_EQ(+gps.usGpsAngle, 271);
  EXPECT_EQ(+gps.usSpeed, 88);
  EXPECT_EQ(+gps.cSpeedUnit, 0);  // a non-zero code becomes 0
  EXPECT_EQ(+gps.nSpinHz, 2500);
  EXPECT_EQ(+gps.drivenDistance, 987654);
}

// With a fix of 'V' the position and the direction come out as zero even though the block holds
// values for them. Engine speed survives along with speed and mileage.
TEST(SideData, FixOtherThanAKeepsOnlySpeedAndMileage) {
  RecorderSideSample s;
  s.hasGps = true;
  s.fix = 'V';
  s.latitude = 22.5;
  s.longitude = 114.0;
  s.direction = 45;
  s.gpsSpeed = 30;
  s.engineSpeed = 900;
  s.hasMileage = true;
  s.mileage = 77;
  ST_BFrameGps g = Convert(BuildRecorderSideBlock(s)).Gps();
  EXPECT_EQ(+g.bGpsValid, 0);
  EXPECT_EQ(+g.lat, 0.0);
  EXPECT_EQ(+g.lng, 0.0);
  EXPECT_EQ(+g.usGpsAngle, 0);
  EXPECT_EQ(+g.usSpeed, 30);
  EXPECT_EQ(+g.cSpeedUnit, 1);
  EXPECT_EQ(+g.nSpinHz, 900);
  EXPECT_EQ(+g.drivenDistance, 77);
}

// The mileage is the last 4 bytes, after a 12-byte head and 96 bytes of position. It counts only
// if both the block's own length field and the bytes actually passed in cover it; otherwise it
// reads as 0 and the rest of the GPS section still converts.
TEST(SideData, MileageNeedsTheBlockToReachIt) {
  RecorderSideSample s;
  s.hasGps = true;
  s.hasMileage = true;
  s.mileage = 5;
  std::vector<uint8_t> block = BuildRecorderSideBlock(s);
  ASSERT_EQ(block.size(), 12u + 96 + 4);
  EXPECT_EQ(Convert(block).Gps().drivenDistance, 5);
  // The block's own length stops short of the mileage.
  std::vector<uint8_t> shortLength = block;
  // 111 instead of 112: a single missing byte is enough to drop the mileage.
  const uint16_t len = static_cast<uint16_t>(block.size() - 1);
  std::memcpy(shortLength.data() + 2, &len, 2);
  EXPECT_EQ(Convert(shortLength).Gps().drivenDistance, 0);
  // The payload ends before the mileage although the length field claims it.
  std::vector<uint8_t> cut(block.begin(), block.end() - 2);
  EXPECT_EQ(Convert(cut).Gps().drivenDistance, 0);
}

// A section that is cut short is left out while the complete ones before it are kept. The cut
// keeps the 12-byte head, 8 bytes of G-sensor and 20 of the position.
TEST(SideData, SectionsPastThePayloadAreNotRead) {
  RecorderSideSample s;
  s.hasGSensor = true;
  s.hasGps = true;
  std::vector<uint8_t> block = BuildRecorderSideBlock(s);
  // Cut inside the position section: only the G-sensor section is converted.
  std::vector<uint8_t> cut(block.begin(), block.begin() + 12 + 8 + 20);
  Converted out = Convert(cut);
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.Flags(), SIDEDATA_GSENSOR);
  EXPECT_EQ(out.length, 28u);
  // One byte less than the block head, so nothing can be converted.
  std::vector<uint8_t> head(block.begin(), block.begin() + 11);
  EXPECT_FALSE(Convert(head).ok);
  // Starts at a non-zero value to prove that a failed conversion resets the length.
  size_t length = 99;
  uint8_t small[8];
  EXPECT_FALSE(BuildSideDataFrame(block.data(), block.size(), small, sizeof small, &length));
  EXPECT_EQ(length, 0u);
}

// The count comes from the recording and is used to walk a fixed array of boxes, so it is held
// between 0 and 12: 200 gives 12 and -4 gives 0.
TEST(SideData, BoxCountIsBounded) {
  ST_BFrameAiBoxes boxes{};
  struct Case {
    int16_t count;
    int taken;
  } cases[] = {{0, 0}, {3, 3}, {12, 12}, {200, 12}, {-4, 0}};
  for (const Case& c : cases) {
    boxes.count = c.count;
    EXPECT_EQ(SideDataBoxCount(boxes), c.taken) << c.count;
  }
  RecorderSideSample s;
  s.hasBoxes = true;
  const int16_t count = 200;
  // Plants the count at byte 192 of the raw section, so that the bound is also tried on a value
  // that went through the conversion.
  std::memcpy(s.boxes + 192, &count, 2);
  Converted out = Convert(BuildRecorderSideBlock(s));
  ASSERT_TRUE(out.ok);
  ST_BFrameAiBoxes got{};
  ASSERT_TRUE(GetSideDataSection(out.frame, out.length, SIDEDATA_AIBOXES, &got, sizeof got));
  EXPECT_EQ(SideDataBoxCount(got), 12);
}

TEST(SideData, BlockTime) {
  RecorderSideSample s;
  s.hasGSensor = true;
  s.time = 1694773230123456;
  std::vector<uint8_t> block = BuildRecorderSideBlock(s);
  EXPECT_EQ(RecorderSideDataTime(block.data(), block.size()), s.time);
  // A block shorter than its 12-byte head has no time and answers 0.
  EXPECT_EQ(RecorderSideDataTime(block.data(), 11), 0);
}

// This overload takes filled sections instead of a recorder block and returns the length, with 0
// for failure. G-sensor-sized ACCEL comes before GPS because its flag is lower, whatever order the
// fields were filled in: 4 + 24 + 44 = 72.
TEST(SideData, SectionsArePackedInFlagOrderWhateverTheFiller) {
  SideDataSections sections;
  sections.flags = SIDEDATA_GPS | SIDEDATA_ACCEL | 0x10;
  sections.gps.lat = 31.5;
  sections.accel.AccelerateZ = -7;
  uint8_t frame[SIDEDATA_MAX_FRAME + 24];
  const size_t length = BuildSideDataFrame(sections, frame, sizeof frame);
  ASSERT_EQ(length, 72u);
  AVFILESideData_S head;
  std::memcpy(&head, frame, sizeof head);
  EXPECT_EQ(head.usDataType, SIDEDATA_GPS | SIDEDATA_ACCEL) << "a bit without a section is dropped";
  EXPECT_EQ(head.usDataLen, 72);
  ST_BFrameGSensor accel{};
  ST_BFrameGps gps{};
  ASSERT_TRUE(GetSideDataSection(frame, length, SIDEDATA_ACCEL, &accel, sizeof accel));
  ASSERT_TRUE(GetSideDataSection(frame, length, SIDEDATA_GPS, &gps, sizeof gps));
  EXPECT_EQ(accel.AccelerateZ, -7);
  EXPECT_DOUBLE_EQ(gps.lat, 31.5);
  // One byte short of the 72 needed.
  EXPECT_EQ(BuildSideDataFrame(sections, frame, 71), 0u) << "a frame that does not fit is not written";
}
