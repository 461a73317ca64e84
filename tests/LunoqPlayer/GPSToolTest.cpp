/*
 * Checks the texts made from GPS and vehicle data, and the rules for recording file names. Gps and
 * NoStatus give zeroed records in which a test sets just the fields it needs. Language ranges make
 * texts read as their IDs, so expected strings show the chosen entry. The map correction callbacks
 * are shared state, so the tests that set them clear them at the end. The recorder tests cover
 * single paths first and then the listing of a folder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "LunoqPlayer/services/GPSTool.h"
#include "LanguageFixture.h"
#include "ServicesTestSupport.h"

namespace {

using lunoq::test::ScopedLanguage;

// Zeroing the record first keeps fields that a test does not set from holding random values.
// Longitude comes first here, but LatLonToHK1980Grid takes latitude first.
ST_BFrameGps Gps(double lng, double lat) {
  ST_BFrameGps g;
  std::memset(&g, 0, sizeof g);
  g.bGpsValid = 1;
  g.lng = lng;
  g.lat = lat;
  return g;
}

ST_BFrameStatus NoStatus() {
  ST_BFrameStatus s;
  std::memset(&s, 0, sizeof s);
  return s;
}

// Eight sectors of 45 degrees are centred on their directions, so the first runs from 338 through
// 0 to 22. The table fits (angle + 22) / 45 modulo 8: 337 gives 7, and 338 gives 8, which wraps to
// 0.
TEST(GpsTool, DirectionIndexTable) {
  struct Case {
    int angle, index;
  } cases[] = {{0, 0}, {22, 0}, {23, 1}, {67, 1}, {68, 2}, {180, 4}, {337, 7}, {338, 0}, {359, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetDirectionIndex(c.angle), c.index) << c.angle;
}

// The text ID is 20077 plus the sector index, so 90 degrees, index 2, gives 20079. A first
// argument of 0 means no valid direction and selects 20085, whatever the angle.
TEST(GpsTool, DirectionTexts) {
  ScopedLanguage language{{{20077, 20085}}};
  EXPECT_EQ(GetDirectionText(90), "T20079");
  EXPECT_EQ(FormatDirectionText(1, 350), "T20077");
  EXPECT_EQ(FormatDirectionText(0, 90), "T20085");
}

TEST(GpsTool, HongKongGridOrigin) {
  int northing = 0, easting = 0;
  // The small terms shift the position so that it falls on the grid's origin, where only the
  // grid's fixed northing and easting remain.
  LatLonToHK1980Grid(22.312133333 - 0.0015277777777777779, 114.178555556 + 0.002444444444444445, northing, easting);
  EXPECT_EQ(northing, 819070);
  EXPECT_EQ(easting, 836694);
  // One kilometre or so north-east of the origin lands north-east on the grid.
  LatLonToHK1980Grid(22.32, 114.19, northing, easting);
  // Both variables still hold the origin's values from the call before, so a conversion that wrote
  // nothing would fail these checks too.
  EXPECT_GT(northing, 819070);
  EXPECT_GT(easting, 836694);
  EXPECT_NEAR(DegToRad(180.0), 3.14159265358979, 1e-12);
}

// The mile text divides by 1.6: 123.45 / 1.6 = 77.16. A divisor of zero or less gives an empty
// text instead of a division.
TEST(GpsTool, SpeedTexts) {
  struct Case {
    int value, mile, divisor;
    const char* text;
  } cases[] = {{12345, 0, 100, "123.45 km/h"}, {12345, 1, 100, "77.16 mp/h"}, {5, 0, 0, ""}, {5, 0, -1, ""}};
  for (const Case& c : cases) EXPECT_EQ(FormatSpeedText(c.value, c.mile, c.divisor), c.text) << c.value;
  EXPECT_DOUBLE_EQ(SpeedToUnit(12345, 0), 123.45);
  // SpeedToUnit uses 1.6093 instead of 1.6, so its result differs slightly from the
  // FormatSpeedText figure for the same speed.
  EXPECT_NEAR(SpeedToUnit(16093, 1), 100.0, 1e-9);

  ScopedLanguage language{{{20077, 20085}}};
  // The value is in tenths of km/h here. The expected 76.43 is 123 / 1.6093; with 123.4 it would
  // be 76.68.
  EXPECT_EQ(FormatSpeedDirectionText(1234, 1, 1, 0), "76.43 mp/h(T20077)");
  EXPECT_EQ(FormatSpeedDirectionText(1234, 0, 0, 0), "123.40 km/h(T20085)");
  EXPECT_EQ(FormatMileageText(12345, 0), "12.35 km");
  // Mileage is in thousandths, and the mile flag changes the unit only: 1500 reads 1.50 without
  // any conversion factor.
  EXPECT_EQ(FormatMileageText(1500, 1), "1.50 mp");
}

// FormatPositionText moves the sign into the W or N label, while FormatLatLonText keeps it in the
// number. The coordinates are exact binary fractions, so the seven decimals carry no rounding
// noise.
TEST(GpsTool, PositionTextsWithoutGrid) {
  GpsTextSettings plain;
  ST_BFrameGps g = Gps(-0.25, 51.25);
  std::string lon, lat, lonLabel, latLabel;
  ASSERT_EQ(FormatPositionText(g, lon, lat, lonLabel, latLabel, plain), 1);
  EXPECT_EQ(lonLabel, "W");
  EXPECT_EQ(lon, "0.2500000");
  EXPECT_EQ(latLabel, "N");
  EXPECT_EQ(lat, "51.2500000");
  ASSERT_EQ(FormatLatLonText(g, lon, lat, plain), 1);
  EXPECT_EQ(lon, "-0.2500000");
  EXPECT_EQ(lat, "51.2500000");

  g.bGpsValid = 0;
  // Without a valid fix the functions return 0 and must leave the caller's strings as they were.
  lon = "untouched";
  EXPECT_EQ(FormatPositionText(g, lon, lat, lonLabel, latLabel, plain), 0);
  EXPECT_EQ(FormatLatLonText(g, lon, lat, plain), 0);
  EXPECT_EQ(lon, "untouched");
}

// The point is the one from the origin test, now as text: whole metres, with mE and mN in place of
// the compass letters.
TEST(GpsTool, PositionTextsOnTheGrid) {
  GpsTextSettings grid;
  grid.hk1980 = 1;
  std::string lon, lat, lonLabel, latLabel;
  ASSERT_EQ(FormatPositionText(Gps(114.178555556 + 0.002444444444444445, 22.312133333 - 0.0015277777777777779), lon,
                               lat, lonLabel, latLabel, grid),
            1);
  EXPECT_EQ(lonLabel, "mE");
  EXPECT_EQ(lon, "836694");
  EXPECT_EQ(latLabel, "mN");
  EXPECT_EQ(lat, "819070");
}

// One callback adds 1 and the other subtracts 1, so the result tells which ran: a first setting of
// 3 picks the adding one, a second setting of 1 the subtracting one, and 9 with 0 neither.
TEST(GpsTool, MapCorrectionIsPassedThrough) {
  SetMapCorrection(
      [](int, double lng, double lat, int, double* outLng, double* outLat) {
        *outLng = lng + 1;
        *outLat = lat + 1;
        // Zero reports success; a callback that returns 1 has its result ignored, as the next test
        // shows.
        return 0;
      },
      [](double lng, double lat, double* outLng, double* outLat) {
        *outLng = lng - 1;
        *outLat = lat - 1;
        return 0;
      });
  std::string lon, lat, lonLabel, latLabel;
  GpsTextSettings type3{3, 0, 0};
  FormatLatLonText(Gps(10, 20), lon, lat, type3);
  EXPECT_EQ(lon, "11.0000000");
  GpsTextSettings fixed{0, 1, 0};
  FormatLatLonText(Gps(10, 20), lon, lat, fixed);
  EXPECT_EQ(lat, "19.0000000");
  GpsTextSettings unfixed{9, 0, 0};
  FormatLatLonText(Gps(10, 20), lon, lat, unfixed);
  EXPECT_EQ(lat, "20.0000000");
  FormatPositionText(Gps(-10, 20), lon, lat, lonLabel, latLabel, fixed);
  EXPECT_EQ(lonLabel, "W");
  EXPECT_EQ(lon, "11.0000000");  // -10 corrected to -11, shown unsigned
  // Left in place, the callbacks would shift positions in later tests of the same process.
  SetMapCorrection(nullptr, nullptr);
}

// These callbacks report failure and never write their outputs, so a caller that read them anyway
// would show undefined numbers. The loop takes both callbacks in turn.
TEST(GpsTool, FailedCorrectionShowsTheUncorrectedPosition) {
  SetMapCorrection([](int, double, double, int, double*, double*) { return 1; },
                   [](double, double, double*, double*) { return 1; });
  std::string lon, lat;
  for (GpsTextSettings settings : {GpsTextSettings{3, 0, 0}, GpsTextSettings{0, 1, 0}}) {
    ASSERT_EQ(FormatLatLonText(Gps(113.25, 23.125), lon, lat, settings), 1);
    EXPECT_EQ(lon, "113.2500000");
    EXPECT_EQ(lat, "23.1250000");
  }
  SetMapCorrection(nullptr, nullptr);
}

TEST(GpsTool, VehicleStatesAndRatio) {
  ScopedLanguage language{{{62006, 62007}, {63000, 63002}}};
  ST_BFrameStatus s = NoStatus();
  s.AccStatus = 1;
  s.Brake = 1;
  // The value 3 sets two bits, and each yields its own text, 63001 and 63002.
  s.Winker = 3;
  std::string list, second;
  BuildVehicleStatusText(Gps(0, 0), s, list, second);
  EXPECT_EQ(list, "T62006,T63000,T63001,T63002");
  EXPECT_EQ(second, "");
  list.clear();
  // The first entry in an empty list gets no comma, and an empty text below adds neither text nor
  // comma.
  AppendAccStatusText(0, list);
  EXPECT_EQ(list, "T62007");
  AppendWithComma(list, "");
  EXPECT_EQ(list, "T62007");

  // The quotient is limited to 0 to 255, and a zero divisor gives 0. Only the low 16 bits of the
  // first number count, taken as signed: 0x10005 becomes 5 instead of reaching 255, and -10 stays
  // negative.
  struct Case {
    int a, b;
    double v;
  } cases[] = {{10, 2, 5}, {-10, 2, 0}, {1000, 1, 255}, {7, 0, 0}, {0x10005, 1, 5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ClampRatioToByte(c.a, c.b), c.v) << c.a << "/" << c.b;
}

TEST(GpsTool, MapPopupEscapesEveryText) {
  ScopedLanguage language{{{20077, 20085}, {62006, 62007}, {63000, 63002}},
                          "10153=Time\n11112=Speed\n11180=Mileage\n11179=Plate\n11111=Driver\n"
                          "10037=Position\n10157=State\n"};
  ST_BFrameGps g = Gps(114.5, 22.5);
  g.usSpeed = 12340;  // 123.40 km/h
  // The angle is in hundredths of a degree: 9000 is 90 degrees, hence T20079 in the expected text.
  g.usGpsAngle = 9000;
  g.drivenDistance = 2500;
  ST_BFrameStatus s = NoStatus();
  s.AccStatus = 1;
  s.SpeedValid = 1;
  lunoq::SystemTime t{2024, 5, 0, 6, 7, 8, 9, 0};
  // The driver is passed before the plate, but the popup shows the plate first. Swapped arguments
  // would show up because the two texts need different escapes.
  std::string html = BuildMapInfoHtml(g, s, t, "<script>alert(1)</script>", "A&B \"x\"", GpsTextSettings{});
  EXPECT_EQ(html,
            "<span class=\"b\">Time:</span>2024-05-06 07:08:09<br/>"
            "<span class=\"b\">Speed:</span>123.40 km/h(T20079)<br/>"
            "<span class=\"b\">Mileage:</span>2.50 km<br/>"
            "<span class=\"b\">Plate:</span>A&amp;B &quot;x&quot;<br/>"
            "<span class=\"b\">Driver:</span>&lt;script&gt;alert(1)&lt;/script&gt;<br/>"
            "<span class=\"b\">Position:</span>22.5000000N, 114.5000000E<br/>"
            "<span class=\"b\">State:</span>T62006<br/>");
  // An invalid fix drops the Position line and a zero distance the Mileage line, as the searches
  // further down check.
  g.bGpsValid = 0;
  g.drivenDistance = 0;
  // Texts outside ASCII pass through the escaping as their UTF-8 bytes.
  html = BuildMapInfoHtml(g, NoStatus(), t, "M\u00fcller", "\u7ca4B-12 <\u65e5>", GpsTextSettings{});
  // The literal is split because a hex escape takes in every hex digit that follows, so the B of
  // the plate would otherwise become part of \xa4.
  EXPECT_NE(html.find("Plate:</span>\xe7\xb2\xa4"
                      "B-12 &lt;\xe6\x97\xa5&gt;<br/>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("Driver:</span>M\xc3\xbcller<br/>"), std::string::npos) << html;
  html = BuildMapInfoHtml(g, NoStatus(), t, "", "", GpsTextSettings{});
  EXPECT_EQ(html.find("Position"), std::string::npos);
  EXPECT_EQ(html.find("Mileage"), std::string::npos);
  EXPECT_NE(html.find("(T20079)"), std::string::npos);  // an all-zero status counts as valid
}

// The name starts after the last slash or backslash and needs a '-' at index 9. An H name is an
// alarm when index 18 holds 'A'; an 'A' at index 22, as in the first case, does not count. For a
// DAT name the last of five pieces decides: 0003 is an alarm, 0002 is not.
TEST(RecorderNames, FileNameRules) {
  struct Case {
    const char* path;
    const char* name;
    bool alarm;
  } cases[] = {
      {"/r/H00000001-240506070809A.avi", "H00000001-240506070809A.avi", false},
      {"/r/H00000001-24050607A809.avi", "H00000001-24050607A809.avi", true},
      {"C:\\r\\H00000001-24050607A809.avi", "H00000001-24050607A809.avi", true},
      {"H00000001-24050607A809.avi", nullptr, false},     // no separator at all
      {"/r/H0000001-240506070809A.avi", nullptr, false},  // no '-' at index 9
      {"/r/short.avi", nullptr, false},
      {"/r/DAT-00001-0000-01-0003.dat", "DAT-00001-0000-01-0003.dat", true},
      {"/r/DAT-00001-0000-01-0002.dat", "DAT-00001-0000-01-0002.dat", false},
      {"/r/DAT-00001-000000000000.dat", "DAT-00001-000000000000.dat", false},  // too few pieces
  };
  for (const Case& c : cases) {
    const char* got = GetRecorderFileName(c.path);
    if (c.name) {
      ASSERT_NE(got, nullptr) << c.path;
      EXPECT_STREQ(got, c.name);
    } else {
      EXPECT_EQ(got, nullptr) << c.path;
    }
    EXPECT_EQ(IsAlarmRecordingName(c.path), c.alarm) << c.path;
  }
}

TEST(RecorderNames, FolderListing) {
  lunoq::test::TempDir dir;
  dir.Write("H00000001-24050607A809.avi", "x");
  dir.Write("H00000001-24050607N809.264", "x");
  dir.Write("H00000001-24050607A809.txt", "x");
  dir.Write("other.avi", "x");
  dir.Write("H00000002-24050607A809.AVI/inner", "x");  // a folder
  std::vector<RecorderPath> all, alarms;
  FindRecorderFiles(dir.Path(), all, 0);
  FindRecorderFiles(dir.Path(), alarms, 1);
  EXPECT_EQ(all.size(), 2u);
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(std::string(alarms[0].data()), dir.Path() + "H00000001-24050607A809.avi");
  std::vector<RecorderPath> none;
  FindRecorderFiles("/nonexistent/", none, 0);
  EXPECT_TRUE(none.empty());

  // A folder outside ASCII lists with its bytes as they are.
  dir.Write("Fahrt M\u00fcller-\u65e5\u672c/H00000003-24050607A809.avi", "x");
  std::vector<RecorderPath> named;
  // This path has no slash at its end, and the expected result shows that one is put in before the
  // file name.
  FindRecorderFiles(dir / "Fahrt M\u00fcller-\u65e5\u672c", named, 1);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(std::string(named[0].data()),
            dir / "Fahrt M\xc3\xbcller-\xe6\x97\xa5\xe6\x9c\xac/H00000003-24050607A809.avi");
}

}  // namespace
